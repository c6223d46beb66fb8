// The character link to the controller: the tick timer, receive_char and send_char (pacing,
// RS485 direction control with RTS, CTS wait, local echo, the controller's echo), the wait for
// the prompt "> ", and the drive deselection at exit. Calls the serial driver and the clock only
// (and write_text for a shown prompt wait). Errors go into the caller's variable.
#pragma once
#include <cstdint>

#include "tarvterm/core/tarv.h"

namespace tarv {

void timer_start(Tarv& t);
uint16_t timer_elapsed(Tarv& t);
// Waits until `ticks` tick edges have passed since now (a pause that idles).
void pause_ticks(Tarv& t, uint16_t ticks);

// The longest a prompt wait lasts in all, however often characters keep it going: a line
// that babbles without ever sending "> " must not hold a menu, a drive selection or the exit.
// It is 3 s, or the time of PROMPT_WAIT_LIMIT_CHARS characters at the line's speed when that is
// longer: at 110 baud a reply of a few lines (the answer to '+' is three) takes over 5 s.
constexpr int64_t PROMPT_WAIT_LIMIT_US = 3000000;
constexpr int64_t PROMPT_WAIT_LIMIT_CHARS = 120;
int64_t prompt_wait_limit_us(const Tarv& t);

// One character within `timeout` ticks, or 0. err is always set to 0. A stop request ends the
// wait at once (what is already waiting is still given).
uint8_t receive_char(Tarv& t, uint16_t timeout, int16_t& err);

// Sends ch; gives the controller's reply within `timeout` ticks (0: no reply awaited, then
// the local echo on RS485 or a byte that was waiting on RS232), or 0. err: 0, 202 or 208.
// A line feed met while an echo of another character is awaited is dropped.
// During a transfer a stop request sends nothing more (the result is 0, as for no echo).
uint8_t send_char(Tarv& t, uint8_t ch, uint16_t timeout, int16_t& err);
// Takes characters (each within `timeout` ticks) until "> ", a timeout, or prompt_wait_limit_us()
// in all; shows them if asked.
void wait_for_prompt(Tarv& t, uint16_t timeout, bool show);
// Ctrl-S '0' CR between prompt waits: no drive selected. Gives the error of the CR.
int16_t deselect_drive(Tarv& t);

}  // namespace tarv
