// The machine beneath the programs: one record of references to the platform services, passed
// by reference to every procedure that needs one. Also the keyboard reads that wait (through
// the clock's idle()) and the DOS standard output.
#pragma once
#include <cstdint>
#include <string>

#include "clock.h"
#include "keyboard.h"
#include "screen.h"
#include "serial.h"

namespace pc {

// Where the DOS standard output goes: the console (at the screen cursor, into the model),
// or the host's standard output when it is not the user's terminal.
struct StdOut {
    virtual ~StdOut() = default;
    virtual void write(const char* text) = 0;
};

// Asked by every wait for a key: set when the host was told to stop (SIGTERM, SIGHUP, the
// terminal going away). Programs leave through their exit sequence when they see it.
struct StopFlag {
    volatile bool requested = false;
};

struct Pc {
    Screen& screen;
    Keyboard& keyboard;
    Clock& clock;
    SerialDriver& serial;
    StdOut& out;
    StopFlag& stop;
    // Set by read_key while the scan code of the extended key whose 0 it gave is still to come.
    bool scan_code_next = false;
};

// True when a key code is waiting (the code stays waiting). Never blocks.
bool key_waiting(Pc& pc);
// Waits for a key code without echo: 1-127 as they are, 128-255 as -128..-1; an extended key
// gives 0 on one call and its scan code on the next. A stop request ends the wait with Esc
// (27): every dialog unwinds from there on the stop flag and the program reaches its exit.
int16_t read_key(Pc& pc);
// Waits for one whole key, for a prompt that any key ends ("Strike any key"), and gives its
// first code. An extended key is taken with its scan code, and a scan code that another reader
// left behind (it took the 0 and went on) is dropped first: no key is ever shared between two
// readers, so the 24 of an Alt-O cannot reach the controller as Ctrl-X after a panel took 0.
int16_t wait_any_key(Pc& pc);

}  // namespace pc
