// The controller's frame: the parameter table, the drives' state and its accessors, the output
// queue with the timing and noise faults, echo, and the input path (the RS485 bus selection,
// then the drive's mode). Calls the command interpreter and the transfer engines.
#include "kxsim/controller.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kxsim/controller_internal.h"

namespace kxsim {

// Parameters 1-64 in the order the transfers carry them.
// clang-format off
const Parameter PARAMETERS[tarv::PARAMETER_COUNT] = {
    {"Proportional Gain", 120}, {"Integral Gain", 50}, {"RPM at 10V", 3000},
    {"Filter Bandwidth", 200}, {"Filter Damping", 70}, {"Axis number", 1},
    {"Automatic Speed Limit", 3300}, {"Manual Speed Limit", 1000},
    {"Automatic Torque Limit", 100}, {"Manual Torque Limit", 50}, {"Max Acceleration", 5000},
    {"Limit Switch Braking Deceleration", 8000}, {"Observer Inertia", 25},
    {"Reference Source", 0}, {"IT Limit", 150}, {"Generator Speed", 500},
    {"Generator Torque", 20}, {"Generator Period", 1000}, {"Encoder Lines", 1024},
    {"Encoder Offset", 0}, {"Encoder Simulation", 1}, {"Manual Mode", 0},
    {"Thermal Protection", 1}, {"Reference Filter", 0}, {"Control Mode", 0}, {"Observer", 0},
    {"Limit Switches", 1}, {"Input Offset", 0}, {"Front Panel Options", 0}, {"Motor Poles", 8},
    {"Rated Current", 60}, {"Peak Current", 180}, {"Rated Speed", 3000},
    {"Winding Resistance", 120}, {"Winding Inductance", 45}, {"Torque Constant", 55},
    {"Thermal Time Constant", 1200},
    {"Parameter 38", 0}, {"Parameter 39", 0}, {"Parameter 40", 0}, {"Parameter 41", 0},
    {"Parameter 42", 0}, {"Parameter 43", 0}, {"Parameter 44", 0}, {"Parameter 45", 0},
    {"Parameter 46", 0}, {"Parameter 47", 0}, {"Parameter 48", 0}, {"Parameter 49", 0},
    {"Parameter 50", 0}, {"Parameter 51", 0}, {"Parameter 52", 0}, {"Parameter 53", 0},
    {"Parameter 54", 0}, {"Parameter 55", 0}, {"Parameter 56", 0}, {"Parameter 57", 0},
    {"Parameter 58", 0}, {"Parameter 59", 0}, {"Parameter 60", 0}, {"Parameter 61", 0},
    {"Parameter 62", 0}, {"Parameter 63", 0}, {"Parameter 64", 0},
};
// clang-format on

Controller::Controller(Options options) : opt_(options) {
    // Any series other than 1 becomes 2, so every later test for 1 has just two outcomes.
    if (opt_.series != 1) opt_.series = 2;
    // baud_ must never be zero because char_time_us divides by it. An unset rate falls back to the
    // model's own, and line_speed ignores a zero for the same reason.
    baud_ = opt_.baud ? opt_.baud : (opt_.series == 1 ? 110 : 9600);
    for (Drive& d : drives_) {
        // The factory values must be in eeprom before the reset, which copies them into the
        // working set.
        for (int i = 0; i < tarv::PARAMETER_COUNT; ++i) d.eeprom[i] = PARAMETERS[i].value;
        reset_drive(d, true);
    }
    // The bus accepts the same 0 to 9 here as in a selection sequence. 0 and 7 to 9 are legal but
    // leave no drive answering.
    selected_ = opt_.rs485 ? std::clamp(opt_.drive, 0, 9) : 1;
}

int16_t Controller::default_value(int index) {
    return index >= 0 && index < tarv::PARAMETER_COUNT ? PARAMETERS[index].value : 0;
}

// A character is 11 bits on the line, and the division rounds up to a whole microsecond: 100000 at
// 110 baud, 1146 at 9600 (1145.83 before rounding).
int64_t Controller::char_time_us() const { return (11LL * 1000000 + baud_ - 1) / baud_; }

void Controller::line_speed(uint32_t baud) {
    if (baud) baud_ = baud;
}

// The two arguments are treated differently out of range: a bad index reads as 0, while a bad
// drive number is moved to the nearest real drive, so 9 reads drive 6.
int16_t Controller::eeprom(int index, int drive) const {
    if (index < 0 || index >= tarv::PARAMETER_COUNT) return 0;
    return drives_[clamp_drive(drive) - 1].eeprom[index];
}

int16_t Controller::working(int index, int drive) const {
    if (index < 0 || index >= tarv::PARAMETER_COUNT) return 0;
    return drives_[clamp_drive(drive) - 1].working[index];
}

// Writing both copies keeps the value across a later reset, which reloads working from eeprom. A
// bad index is ignored.
void Controller::set_eeprom(int index, int16_t value, int drive) {
    if (index < 0 || index >= tarv::PARAMETER_COUNT) return;
    Drive& d = drives_[clamp_drive(drive) - 1];
    d.eeprom[index] = value;
    d.working[index] = value;
}

void Controller::eeprom_image(uint8_t out[tarv::PARAMETER_FILE_SIZE], int drive) const {
    const Drive& d = drives_[clamp_drive(drive) - 1];
    for (int i = 0; i < tarv::PARAMETER_COUNT; ++i) tarv::put_parameter(out, i, d.eeprom[i]);
}

// With from_eeprom false, unsaved working values survive. The transfer positions, set_all_step and
// adjust_key are not cleared here, so code entering those modes can't count on finding them at
// zero.
void Controller::reset_drive(Drive& d, bool from_eeprom) {
    if (from_eeprom) std::memcpy(d.working, d.eeprom, sizeof d.working);
    d.help = true;
    d.motor_on = false;
    d.brake = true;
    d.mode = Mode::COMMAND;
    d.line.clear();
    d.line_overflow = false;
    d.target = -1;
}

// --- output ------------------------------------------------------------------------------

bool Controller::peek_output(uint8_t& byte, int64_t& ready_us) {
    // With nothing queued, both outputs stay unwritten. The byte remains at the front until
    // pop_output, so a repeated peek gives the same one.
    if (out_.empty()) return false;
    byte = out_.front().byte;
    ready_us = out_.front().ready_us;
    return true;
}

void Controller::pop_output() {
    if (!out_.empty()) out_.pop_front();
}

void Controller::emit_byte(uint8_t b) {
    // The test is on the index of the received byte, so silence covers the whole answer to that
    // byte, and neither the timing nor the noise state advances.
    if (faults_.silent_from >= 0 && byte_index_ >= faults_.silent_from) return;
    // The slow fault spaces whole characters apart, so the gap shows on any line speed.
    const int64_t step = faults_.slow_us > 0 ? char_time_us() + faults_.slow_us : 0;
    int64_t ready;
    if (!answer_started_) {
        // Zero is a real setting and means no delay; only a negative value picks the quarter
        // character, 286 us at 9600 baud.
        int64_t delay = opt_.processing_us >= 0 ? opt_.processing_us : char_time_us() / 4;
        ready = now_ + delay + faults_.slow_us;
        // If an earlier answer is still queued, this one may not become ready before it, which
        // keeps the ready times in queue order.
        if (!out_.empty()) ready = std::max(ready, last_ready_ + step);
        answer_started_ = true;
    } else {
        // Without the slow fault step is 0, so the rest of the answer shares the first byte's
        // ready time and the reader has to space the characters. With slow_us at 5000 and 9600
        // baud, step is 6146 us.
        ready = last_ready_ + step;
    }
    last_ready_ = ready;
    queue_output(b, ready);
    // Junk goes straight to queue_output, so it is not counted towards the next junk byte and
    // can't trigger more. Its value is 1 to 127, never NUL.
    if (faults_.noise_every > 0 && ++since_noise_ >= faults_.noise_every) {
        since_noise_ = 0;
        noise_seed_ = noise_seed_ * 1103515245u + 12345u;
        queue_output(uint8_t(1 + (noise_seed_ >> 16) % 127), ready);
    }
}

// A byte dropped by a full queue never reaches the sent log either, so sent_ holds only what was
// really queued.
void Controller::queue_output(uint8_t b, int64_t ready_us) {
    if (out_.size() >= OUTPUT_MAX) {
        ++overflow_.output_dropped;
        return;
    }
    out_.push_back({b, ready_us});
    if (sent_.size() < opt_.log_max) sent_ += char(b);
    else ++overflow_.sent_unlogged;
}

void Controller::emit(const std::string& text) {
    for (unsigned char c : text) emit_byte(c);
}

std::string Controller::prompt(const Drive& d) const {
    return d.help ? "Enter command, H for help.\r\n> " : "> ";
}

void Controller::answer(Drive& d, const std::string& lines) {
    emit("\r\n" + lines + prompt(d));
}

std::string Controller::banner() const {
    std::string s = opt_.series == 1 ? "KX20" : "KX30";
    s += " BRUSHLESS SERVO CONTROLLER V3.10\r\n";
    if (opt_.rs485) s += "DRIVE " + std::to_string(selected_) + " ";
    return s + "READY\r\n";
}

// The sign is printed apart from the digits so that five digits always follow it: -7 gives
// "-00007". Widening to int first lets -32768 be negated without overflow. The value shown is the
// working one, not the EEPROM's.
std::string Controller::value_line(const Drive& d, int index) const {
    int v = d.working[index];
    char buf[80];
    std::snprintf(buf, sizeof buf, "%s = %s%.5d\r\n", PARAMETERS[index].label, v < 0 ? "-" : "",
                  v < 0 ? -v : v);
    return buf;
}

// no_echo wins over the other echo faults. A wrong echo is '#', except that a received '#' comes
// back as '$', so the echo always differs from the byte.
void Controller::echo(uint8_t b, bool in_transfer, int transfer_byte) {
    if (faults_.no_echo) return;
    bool wrong = faults_.wrong_echo || byte_index_ == faults_.wrong_echo_at;
    if (in_transfer && transfer_byte == faults_.transfer_echo_at) {
        if (!faults_.transfer_echo_wrong) return;
        wrong = true;
    }
    emit_byte(wrong ? (b == '#' ? '$' : '#') : b);
}

// --- input -------------------------------------------------------------------------------

void Controller::receive(uint8_t byte, int64_t now_us) {
    if (received_.size() < opt_.log_max) received_ += char(byte);
    else ++overflow_.received_unlogged;
    // The index starts at -1 and moves before any handling, so the first byte is 0 when the fault
    // switches are compared with it.
    ++byte_index_;
    now_ = now_us;
    answer_started_ = false;
    if (opt_.rs485) {
        // Selection is looked at before the check for a selected drive; otherwise a bus with no
        // drive selected could never be given one.
        if (bus_selection(byte)) return;
        if (selected_ < 1 || selected_ > DRIVE_COUNT) return;
    }
    handle(drives_[(opt_.rs485 ? selected_ : 1) - 1], byte);
}

// Every drive on the bus listens for Ctrl-S, a digit and CR; none echoes them. A sequence
// broken off gives its last byte to the selected drive as ordinary input.
bool Controller::bus_selection(uint8_t b) {
    if (select_state_ == 0) {
        if (b != CTRL_S) return false;
        select_state_ = 1;
        return true;
    }
    if (select_state_ == 1) {
        select_state_ = 0;
        if (b < '0' || b > '9') return false;
        // The digit is only held until CR arrives, so a broken sequence leaves the old selection
        // in force.
        select_digit_ = b - '0';
        select_state_ = 2;
        return true;
    }
    select_state_ = 0;
    if (b != CR) return false;
    // Switching resets nothing: a drive left in the middle of a line or a transfer is still there
    // when it is selected again.
    selected_ = select_digit_;
    if (selected_ >= 1 && selected_ <= DRIVE_COUNT) answer(drives_[selected_ - 1], "");
    return true;
}

void Controller::handle(Drive& d, uint8_t b) {
    // This comes before the mode switch so that Ctrl-X gets out of every mode. The reset runs
    // first because the prompt depends on the help flag it raises.
    if (b == CTRL_X) {  // a reset: no echo, the banner and a fresh prompt
        reset_drive(d, true);
        emit("\r\n" + banner() + prompt(d));
        return;
    }
    switch (d.mode) {
    case Mode::TRANSFER: transfer_mode(d, b); return;
    case Mode::DOWNLOAD_TEXT: download_text(d, b); return;
    case Mode::DOWNLOAD_VERDICT: download_verdict(d, b); return;
    case Mode::ADJUST: adjust_mode(d, b); return;
    // COMMAND, SET_VALUE, SET_ALL and ADJUST_SET all arrive here; d.mode still tells them apart.
    default: command_mode(d, b); return;
    }
}

}  // namespace kxsim
