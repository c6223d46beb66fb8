// The simulated servo controller at the far end of the line: one drive, or an RS485 bus of
// drives 1-6 of which the selected one answers. It owns the drives' 64 EEPROM parameters, their
// command language, the parameter transfer protocols and the fault switches; it calls nothing
// but the wire protocol helpers. Time is whatever the line passes to receive().
//
// Command mode: every character is echoed as received, then a line is gathered until CR and
// answered with text lines ended by CR LF and the prompt "> " (after a hint line while help
// is raised). '+' and '-' on an empty line, Ctrl-T (a transfer) and Ctrl-X (reset, no echo)
// act at once. In the adjust modes (I, P, J) the keys U D Z S L E act at once.
// Parameters: the set commands change the working values, C stores them into EEPROM, D and
// Ctrl-X reload them from EEPROM; an upload reports the EEPROM, a download writes both.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/sim/line_device.h"
#include "protocol/wire.h"

namespace kxsim {

constexpr int DRIVE_COUNT = 6;
constexpr int COMMAND_LINE_MAX = 40;  // characters of a command line kept; more are echoed and refused
// Bounds of what the controller holds, whatever it is sent and however long it runs: the bytes
// waiting to go onto the line (a long listing fits many times over; what overflows is dropped
// and counted, as a UART's full buffer would lose it) and the logs of the bytes received and
// sent (the first LOG_MAX bytes are kept, the rest only counted).
constexpr size_t OUTPUT_MAX = 8192;
constexpr size_t LOG_MAX = size_t(1) << 20;

// What the bounds turned away since construction.
struct Overflow {
    int64_t output_dropped = 0;  // answer bytes that found the output queue full
    int64_t received_unlogged = 0;
    int64_t sent_unlogged = 0;
};

struct Options {
    int series = 2;                   // 1 KX20 (110 baud), 2 KX30 (9600 baud)
    uint32_t baud = 0;                // 0: the series' rate; the line's speed replaces it
    bool rs485 = false;               // a bus of drives 1-6 selected by Ctrl-S digit CR
    int drive = 1;                    // the drive selected at start on the bus (0: none)
    bool download_echo_upper = false; // echo the download command 'd' as 'D'
    int64_t processing_us = -1;       // delay before an answer's first byte; -1: char time / 4
    // Value and checksum lines of an upload end with CR LF, as every other line does (on a
    // KX20 the LF is still on the wire when the PC sends its next request); false: CR alone.
    bool upload_line_feed = true;
    size_t log_max = LOG_MAX;         // bytes kept of each of the received and sent logs
};

// Fault switches, all off by default. Byte indexes count from 0 in received().
struct Faults {
    bool no_echo = false;           // nothing received is echoed
    bool wrong_echo = false;        // every echo is a wrong character
    int64_t wrong_echo_at = -1;     // the echo of this received byte is wrong
    int64_t silent_from = -1;       // from this received byte on, nothing at all is sent
    int64_t slow_us = 0;            // extra gap before every output byte
    int noise_every = 0;            // a junk byte after every n bytes sent (0: none)
    int bad_count = 0;              // the next n download count lines carry a wrong digit
    int bad_checksum = 0;           // the next n upload checksum lines are wrong by one
    // The echo of byte n of a transfer (the menu key is byte 0, then every byte received until
    // the transfer ends; a download of six-character texts puts character k of parameter p,
    // 1-based, at 2 + 8 * (p - 1) + k, the CR being k = 6) is missing, or wrong if so set.
    int transfer_echo_at = -1;
    bool transfer_echo_wrong = false;
    // Silence (as silent_from) once parameter n (1-64) of a transfer has gone: after its value
    // line in an upload, after its 'Y' in a download.
    int silent_after_parameter = 0;
};

enum class Mode { COMMAND, SET_VALUE, SET_ALL, ADJUST, ADJUST_SET, TRANSFER, DOWNLOAD_TEXT,
                  DOWNLOAD_VERDICT };

struct Drive {
    int16_t eeprom[tarv::PARAMETER_COUNT];
    int16_t working[tarv::PARAMETER_COUNT];
    bool help = true;
    bool motor_on = false;
    bool brake = true;
    Mode mode = Mode::COMMAND;
    std::string line;
    bool line_overflow = false;
    int target = -1;        // the parameter a set or adjust mode works on
    int set_all_step = 0;   // position in the S* walk
    char adjust_key = 0;    // 'I', 'P' or 'J'
    int upload_next = 0;    // the next parameter an upload 'U' reports
    int upload_a = 0;       // 'A's since the last checksum
    int download_next = 0;  // the parameter the download text is for
    int transfer_byte = 0;  // bytes received since the menu key
};

class Controller : public sim::LineDevice {
  public:
    explicit Controller(Options options = {});

    // sim::LineDevice
    void receive(uint8_t byte, int64_t now_us) override;
    bool peek_output(uint8_t& byte, int64_t& ready_us) override;
    void pop_output() override;
    void line_speed(uint32_t baud) override;

    Faults& faults() { return faults_; }
    const Options& options() const { return opt_; }
    // Every byte received, and every byte sent (junk included), since construction, up to
    // the options' log_max bytes each; overflow() counts the rest.
    const std::string& received() const { return received_; }
    const std::string& sent() const { return sent_; }
    int64_t received_count() const { return byte_index_ + 1; }
    const Overflow& overflow() const { return overflow_; }
    size_t output_size() const { return out_.size(); }

    // Parameter index 0-63 of drive 1-6 (a single controller is drive 1). Out of range: 0.
    int16_t eeprom(int index, int drive = 1) const;
    int16_t working(int index, int drive = 1) const;
    // Sets the EEPROM value and the working value alike (a preset or a test's setting).
    void set_eeprom(int index, int16_t value, int drive = 1);
    // The EEPROM as a 128-byte parameter image, low byte first.
    void eeprom_image(uint8_t out[tarv::PARAMETER_FILE_SIZE], int drive = 1) const;
    static int16_t default_value(int index);

    int selected() const { return selected_; }  // the drive that answers (0: none)
    const Drive& drive_state(int drive = 1) const { return drives_[clamp_drive(drive) - 1]; }
    int64_t char_time_us() const;
    bool output_pending() const { return !out_.empty(); }

  private:
    struct Out {
        uint8_t byte;
        int64_t ready_us;
    };
    static int clamp_drive(int d) { return d < 1 ? 1 : d > DRIVE_COUNT ? DRIVE_COUNT : d; }
    void reset_drive(Drive& d, bool from_eeprom);
    bool bus_selection(uint8_t b);
    void handle(Drive& d, uint8_t b);
    void command_mode(Drive& d, uint8_t b);
    void run_line(Drive& d);
    void run_command(Drive& d, const std::string& cmd);
    void set_command(Drive& d, int index, const std::string& arg);
    friend struct CommandHandlers;  // the handlers of the command table
    void adjust_mode(Drive& d, uint8_t b);
    void transfer_mode(Drive& d, uint8_t b);
    void download_text(Drive& d, uint8_t b);
    void download_verdict(Drive& d, uint8_t b);
    // Starts the silence of silent_after_parameter; `answered`: this byte's answer still goes.
    void end_of_parameter(int parameter, bool answered);
    void echo(uint8_t b, bool in_transfer, int transfer_byte);
    void emit(const std::string& text);
    void emit_byte(uint8_t b);
    void queue_output(uint8_t b, int64_t ready_us);
    void answer(Drive& d, const std::string& lines);  // CR LF, the lines, the prompt
    std::string prompt(const Drive& d) const;
    std::string banner() const;
    std::string value_line(const Drive& d, int index) const;

    Options opt_;
    Faults faults_;
    uint32_t baud_;
    Drive drives_[DRIVE_COUNT];
    int selected_ = 1;
    int select_state_ = 0;  // 0 idle, 1 after Ctrl-S, 2 after the digit
    int select_digit_ = 0;
    std::deque<Out> out_;
    int64_t now_ = 0;         // time of the byte being answered
    bool answer_started_ = false;
    int64_t last_ready_ = 0;
    int64_t byte_index_ = -1; // index of the byte being answered among all bytes received
    uint32_t noise_seed_ = 12345;
    int since_noise_ = 0;
    std::string received_, sent_;
    Overflow overflow_;
};

}  // namespace kxsim
