// The command interpreter: command mode's line editing, the tables of value commands, toggles
// and named commands with their handlers, the set and adjust modes. Answers through the
// controller's output (answer, emit, echo) and opens a transfer on the menu key.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kxsim/controller.h"
#include "kxsim/controller_internal.h"

namespace kxsim {

namespace {

// Commands that list one parameter, set it, or both (nullptr: not offered).
struct ValueCommand {
    const char* list;
    const char* set;
    // Zero-based position in the drive's working values, also passed to value_line. The L* listing
    // prints it plus one, so the gain behind LP and SP, index 0, appears there as 01.
    int index;
};
// clang-format off
const ValueCommand VALUE_COMMANDS[] = {
    {"LP", "SP", 0},    {"LI", "SI", 1},    {"LN", "SN", 2},    {"LW", "SW", 3},
    {"LZ", "SZ", 4},    {"LD", nullptr, 5}, {"LLA", "SLA", 6},  {"LLM", "SLM", 7},
    {"LTA", "STA", 8},  {"LTM", "STM", 9},  {"LA", "SA", 10},   {"LE", "SE", 11},
    {"LJ", "SJ", 12},   {nullptr, "OR", 13}, {nullptr, "OT", 14}, {nullptr, "OGN", 15},
    {nullptr, "OGT", 16}, {nullptr, "OGP", 17}, {nullptr, "OEL", 18}, {nullptr, "OEA", 19},
    {nullptr, "OI", 27}, {nullptr, "OF", 28},
};
// clang-format on

// Options that switch a setting on and off.
struct Toggle {
    const char* name;
    int index;
};
// run_command flips these between 0 and 1. They take no argument, so "OM 1" is refused as unknown
// before this table is searched.
const Toggle TOGGLES[] = {{"OM", 21}, {"OD", 22}, {"OA", 23}, {"OC", 24}, {"OO", 25}, {"OL", 26}};

// The order in which S* asks for its values; a drive's set_all_step is the position in this array.
// SET_ALL_COUNT has to equal the number of entries, because run_line stops on that count and not
// on the array's size.
const int SET_ALL_ORDER[] = {P_GAIN, I_GAIN, RPM, BANDWIDTH, DAMPING};
constexpr int SET_ALL_COUNT = 5;

const char* const HELP_TEXT =
    "H  help, + more help, - less help\r\n"
    "LH list commands, SH set commands, ?H enquiries, OH options\r\n"
    "I P gain adjust modes, J observer inertia adjust mode\r\n"
    "C store in EEPROM, Ctrl-X reset, D re-initialize\r\n"
    "MI MO MB MV MT motor commands\r\n";
const char* const LIST_HELP =
    "LP LI LN L- L* LH LM LW LZ LD\r\n"
    "LLA LLM LTA LTM LA LE LJ\r\n";
const char* const SET_HELP =
    "S* SP SI SN SW SZ SH\r\n"
    "SLA SLM STA STM SA SE SJ\r\n"
    "SP 123 sets at once; SP alone asks for the value\r\n";
const char* const ENQUIRY_HELP = "?M ?B ?L ?P ?V ?F ?S ?H\r\n";
const char* const OPTION_HELP =
    "OR OT OGN OGT OGP OEL OEA OEO\r\n"
    "OM OD OA OC OO OL OI OZ OF\r\n";
const char* const UNKNOWN = "? Unknown command\r\n";
const char* const BAD_VALUE = "? Bad value\r\n";

// Strips spaces at both ends and raises ASCII letters only. Inner spaces stay, since run_command
// splits the name from its argument at the first one.
std::string upper_trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(' ');
    // A line of nothing but spaces counts as empty. Without this return, substr would be given
    // npos as its start and throw.
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(' ');
    std::string t = s.substr(a, b - a + 1);
    for (char& c : t)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return t;
}

// A whole signed decimal in 16 bits; false for anything else.
bool parse_value(const std::string& s, int16_t& v) {
    // v is written only on success, so a caller that gets false still has its old value.
    if (s.empty()) return false;
    size_t i = s[0] == '-' ? 1 : 0;
    // A lone "-" has no digits and is refused. At most five digits are taken, leading zeros
    // included, so "00012" passes and "000012" does not; n therefore never exceeds 99999 and
    // cannot overflow.
    if (i == s.size() || s.size() - i > 5) return false;
    long n = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        n = n * 10 + (s[i] - '0');
    }
    if (s[0] == '-') n = -n;
    // Tested after the sign is applied, because the range is not symmetric: "-32768" passes while
    // "32768" is refused.
    if (n < -32768 || n > 32767) return false;
    v = static_cast<int16_t>(n);
    return true;
}

std::string on_off(int v) { return v ? "ON" : "OFF"; }

}  // namespace

// Takes one typed byte: echoes it, edits the drive's line, and hands the line to run_line on CR.
// The value prompts share this editing, so the keys with a special meaning are tested together
// with the mode.
void Controller::command_mode(Drive& d, uint8_t b) {
    // The menu key opens a transfer only at the command prompt. At a value prompt it goes through
    // the ordinary handling below.
    if (d.mode == Mode::COMMAND && b == tarv::MENU_KEY) {
        echo(b, true, 0);
        // A half-typed command is dropped, and the transfer's progress fields start from zero
        // before its first byte arrives.
        d.line.clear();
        d.mode = Mode::TRANSFER;
        d.transfer_byte = 0;
        d.upload_next = 0;
        d.upload_a = 0;
        return;
    }
    echo(b, false, 0);
    // Only the first character of a line switches the help messages. Later in a line the sign is
    // text, as in "L-", and at a value prompt a leading '-' starts a negative number.
    if (d.mode == Mode::COMMAND && d.line.empty() && (b == '+' || b == '-')) {
        d.help = b == '+';
        answer(d, d.help ? "Help messages ON\r\n" : "");
        return;
    }
    if (b == CR) {
        run_line(d);
        return;
    }
    if (b == BS) {
        // The test is needed because pop_back on an empty string is undefined.
        if (!d.line.empty()) d.line.pop_back();
        return;
    }
    if (b < 0x20) return;  // other control characters are echoed and ignored
    // Characters past the limit are not stored but remembered as an overflow, so that run_line
    // refuses the whole line instead of running its shortened beginning.
    if (d.line.size() < size_t(COMMAND_LINE_MAX)) d.line += char(b);
    else d.line_overflow = true;
}

// Carries out a finished line; the mode decides whether the text is a command or the answer to a
// prompt. The line and its overflow mark are cleared first, so each way out leaves them ready for
// the next line.
void Controller::run_line(Drive& d) {
    std::string text = upper_trimmed(d.line);
    bool overflow = d.line_overflow;
    d.line.clear();
    d.line_overflow = false;
    if (overflow) {
        // An overlong line also abandons a pending prompt, whichever it was, and no value changes.
        d.mode = Mode::COMMAND;
        answer(d, "? Line too long\r\n");
        return;
    }
    int16_t v = 0;
    switch (d.mode) {
    case Mode::SET_VALUE:
        // The mode goes back before the text is looked at, so a bad value ends the prompt too. An
        // empty answer keeps the old value and lists it.
        d.mode = Mode::COMMAND;
        if (text.empty()) return answer(d, value_line(d, d.target));
        if (!parse_value(text, v)) return answer(d, BAD_VALUE);
        d.working[d.target] = v;
        return answer(d, value_line(d, d.target));
    case Mode::SET_ALL:
        // An empty answer keeps this parameter and moves on to the next. A bad value ends the
        // whole sequence, but the values entered before it stay set.
        if (!text.empty()) {
            if (!parse_value(text, v)) {
                d.mode = Mode::COMMAND;
                return answer(d, BAD_VALUE);
            }
            d.working[SET_ALL_ORDER[d.set_all_step]] = v;
        }
        // The step counts from 0, so after the fifth answer it goes from 4 to 5 and the sequence
        // ends; before that, the increased step selects the next parameter to ask for.
        if (++d.set_all_step < SET_ALL_COUNT) {
            emit("\r\n" + value_line(d, SET_ALL_ORDER[d.set_all_step]) + "New value ? ");
            return;
        }
        d.mode = Mode::COMMAND;
        return answer(d, "Tuning parameters set\r\n");
    case Mode::ADJUST_SET:
        // Whether the value is good, bad or left empty, the drive returns to the adjust keys and
        // not to the command prompt.
        d.mode = Mode::ADJUST;
        if (!text.empty() && !parse_value(text, v)) {
            emit("\r\n" + std::string(BAD_VALUE) + d.adjust_key + ": ");
            return;
        }
        if (!text.empty()) d.working[d.target] = v;
        emit("\r\n" + value_line(d, d.target) + d.adjust_key + ": ");
        return;
    default:
        run_command(d, text);
    }
}

// The commands without an argument, each a name and its handler. Handlers are members of a
// friend of the controller so that they answer through its output queue.
struct CommandHandlers {
    // Declared ahead because Handler takes an Entry and Entry holds a Handler.
    struct Entry;
    using Handler = void (*)(Controller& c, Drive& d, const Entry& e);
    struct Entry {
        const char* name;
        Handler handler;
        const char* text;  // the fixed answer of a `canned` entry
    };
    // The size is known only from the definition below the handlers. run_command loops over the
    // table, so that definition has to come before it.
    static const Entry TABLE[];

    static void canned(Controller& c, Drive& d, const Entry& e) { c.answer(d, e.text); }
    static void list_all(Controller& c, Drive& d, const Entry&) {
        std::string s;
        for (int i = 0; i < tarv::PARAMETER_COUNT; ++i) {
            char num[8];
            // Two digits at least: index 0 gives "01 " and index 9 gives "10 ".
            std::snprintf(num, sizeof num, "%.2d ", i + 1);
            s += num + c.value_line(d, i);
        }
        c.answer(d, s);
    }
    static void list_motor(Controller& c, Drive& d, const Entry&) {
        std::string s;
        for (int i = MOTOR_FIRST; i <= MOTOR_LAST; ++i) s += c.value_line(d, i);
        c.answer(d, s);
    }
    static void list_setup(Controller& c, Drive& d, const Entry&) {
        std::string s = std::string("Controller ") + (c.opt_.series == 1 ? "KX20" : "KX30") +
                        ", Axis " + std::to_string(d.working[AXIS]) + "\r\n";
        s += std::string(d.working[CONTROL_MODE] ? "Torque" : "Velocity") + " Mode\r\n";
        s += c.value_line(d, 13) + c.value_line(d, 14);
        // The toggles of TOGGLES except index 24, OC.
        for (int i : {21, 22, 23, 25, 26})
            s += std::string(PARAMETERS[i].label) + " " + on_off(d.working[i]) + "\r\n";
        s += "Encoder Simulation " + on_off(d.working[ENCODER_SIM]) + "\r\n";
        s += c.value_line(d, 18) + c.value_line(d, INPUT_OFFSET);
        c.answer(d, s);
    }
    static void set_all(Controller& c, Drive& d, const Entry&) {
        // The first prompt and step 0 name the same entry of SET_ALL_ORDER, so the next line typed
        // is stored in the parameter just shown.
        d.mode = Mode::SET_ALL;
        d.set_all_step = 0;
        c.emit("\r\n" + c.value_line(d, SET_ALL_ORDER[0]) + "New value ? ");
    }
    static void limits(Controller& c, Drive& d, const Entry&) {
        // The speed and torque lines are fixed text; only the limit switch line follows a setting.
        c.answer(d, std::string("Speed Limit NOT ACTIVE\r\nTorque Limit NOT ACTIVE\r\n") +
                        "Limit Switches " + (d.working[LIMIT_SWITCHES] ? "CLEAR" : "OFF") + "\r\n");
    }
    static void status(Controller& c, Drive& d, const Entry&) {
        c.answer(d, std::string("Motor ") + (d.motor_on ? "ENABLED" : "DISABLED") + "\r\nBrake " +
                        on_off(d.brake) + "\r\n" +
                        (d.working[CONTROL_MODE] ? "Torque" : "Velocity") + " Mode\r\n" +
                        (d.working[MANUAL_MODE] ? "Manual" : "Automatic") + " Reference\r\n");
    }
    static void encoder_off(Controller& c, Drive& d, const Entry&) {
        d.working[ENCODER_SIM] = 0;
        c.answer(d, "Encoder Simulation OFF\r\n");
    }
    static void zero_offset(Controller& c, Drive& d, const Entry&) {
        d.working[INPUT_OFFSET] = 0;
        c.answer(d, "Automatic offset adjust done\r\n" + c.value_line(d, INPUT_OFFSET));
    }
    static void adjust(Controller& c, Drive& d, const Entry& e) {
        const std::string name = e.name;
        d.mode = Mode::ADJUST;
        // The command's letter doubles as the prompt that is repeated after each adjust key.
        d.adjust_key = name[0];
        d.target = name == "I" ? I_GAIN : name == "P" ? P_GAIN : INERTIA;
        const char* title = name == "J" ? "Observer Inertia Adjust Mode\r\n"
                            : name == "I" ? "Integral Gain Adjust Mode\r\n"
                                          : "Proportional Gain Adjust Mode\r\n";
        c.emit("\r\n" + std::string(title) + c.value_line(d, d.target) + d.adjust_key + ": ");
    }
    static void store(Controller& c, Drive& d, const Entry&) {
        // Commands change only the working values; this copies them to the EEPROM all at once. The
        // byte count is that of eeprom, so working must have the same element type and be no
        // smaller.
        std::memcpy(d.eeprom, d.working, sizeof d.eeprom);
        c.answer(d, "Values stored in EEPROM\r\n");
    }
    static void reinitialize(Controller& c, Drive& d, const Entry&) {
        // Kept across the reset, so D leaves the help messages switched as they were.
        bool help = d.help;
        c.reset_drive(d, true);
        d.help = help;
        c.answer(d, "Drive re-initialized\r\n");
    }
    static void motor_in(Controller& c, Drive& d, const Entry&) {
        d.motor_on = true;
        c.answer(d, "Motor ENABLED\r\n");
    }
    static void motor_out(Controller& c, Drive& d, const Entry&) {
        d.motor_on = false;
        c.answer(d, "Motor DISABLED\r\n");
    }
    static void brake(Controller& c, Drive& d, const Entry&) {
        d.brake = !d.brake;
        c.answer(d, "Brake " + on_off(d.brake) + "\r\n");
    }
    static void control_mode(Controller& c, Drive& d, const Entry& e) {
        const std::string name = e.name;
        // Serves both MV and MT; the entry's name decides, giving 1 for MT and 0 for MV.
        d.working[CONTROL_MODE] = name == "MT";
        c.answer(d, std::string(name == "MT" ? "Torque" : "Velocity") + " Mode\r\n");
    }
};

// clang-format off
const CommandHandlers::Entry CommandHandlers::TABLE[] = {
    {"H",  canned, HELP_TEXT},    {"LH", canned, LIST_HELP},   {"SH", canned, SET_HELP},
    {"?H", canned, ENQUIRY_HELP}, {"OH", canned, OPTION_HELP},
    {"?M", canned, "Motor Temperature = 00038 deg C\r\n"},
    {"?B", canned, "Bridge Temperature = 00041 deg C\r\n"},
    {"?P", canned, "Shaft Position = 00000\r\n"},
    {"?V", canned, "Shaft Velocity = 00000 RPM\r\n"},
    {"?F", canned, "No Faults\r\n"},
    {"L*", list_all, nullptr},    {"LM", list_motor, nullptr}, {"L-", list_setup, nullptr},
    {"S*", set_all, nullptr},     {"?L", limits, nullptr},     {"?S", status, nullptr},
    {"OEO", encoder_off, nullptr}, {"OZ", zero_offset, nullptr},
    {"I",  adjust, nullptr},      {"P",  adjust, nullptr},     {"J",  adjust, nullptr},
    {"C",  store, nullptr},       {"D",  reinitialize, nullptr},
    {"MI", motor_in, nullptr},    {"MO", motor_out, nullptr},  {"MB", brake, nullptr},
    {"MV", control_mode, nullptr}, {"MT", control_mode, nullptr},
};
// clang-format on

// A command line: a value command (list, set, or set asking for the value), else a toggle,
// else a name of the command table; anything else is unknown.
void Controller::run_command(Drive& d, const std::string& cmd) {
    if (cmd.empty()) return answer(d, "");
    // "SP  -5" gives the name "SP" and the argument "-5". Without a space, substr takes the whole
    // text as the name.
    size_t space = cmd.find(' ');
    std::string name = cmd.substr(0, space);
    std::string arg = space == std::string::npos ? "" : upper_trimmed(cmd.substr(space + 1));

    for (const ValueCommand& c : VALUE_COMMANDS) {
        // A list command with an argument, such as "LP 5", does not match here and ends as
        // unknown.
        if (c.list && name == c.list && arg.empty()) return answer(d, value_line(d, c.index));
        if (c.set && name == c.set) return set_command(d, c.index, arg);
    }
    // Only the set commands take an argument, so from here on one makes the command unknown.
    if (!arg.empty()) return answer(d, UNKNOWN);
    for (const Toggle& t : TOGGLES) {
        if (name != t.name) continue;
        // Any value other than 0 counts as on and becomes 0.
        d.working[t.index] = d.working[t.index] ? 0 : 1;
        if (t.index == CONTROL_MODE)
            return answer(d, std::string(d.working[t.index] ? "Torque" : "Velocity") + " Mode\r\n");
        return answer(d, std::string(PARAMETERS[t.index].label) + " " + on_off(d.working[t.index]) +
                             "\r\n");
    }
    for (const CommandHandlers::Entry& e : CommandHandlers::TABLE)
        if (name == e.name) return e.handler(*this, d, e);
    answer(d, UNKNOWN);
}

// A set command: without a value it asks for one; with a value it sets and lists it.
void Controller::set_command(Drive& d, int index, const std::string& arg) {
    if (arg.empty()) {
        d.mode = Mode::SET_VALUE;
        d.target = index;
        emit("\r\n" + value_line(d, index) + "New value ? ");
        return;
    }
    int16_t v;
    if (!parse_value(arg, v)) return answer(d, BAD_VALUE);
    // Both ends are allowed: 300 is set, 301 is refused and the old offset stays.
    if (index == INPUT_OFFSET && (v < -300 || v > 300))
        return answer(d, "? Value out of range -300 to 300\r\n");
    d.working[index] = v;
    answer(d, value_line(d, index));
}

// Each key acts at once, without Enter, on the parameter chosen by I, P or J, which is then listed
// again with the prompt. Changes go to the working value directly, so leaving with E keeps them.
void Controller::adjust_mode(Drive& d, uint8_t b) {
    echo(b, false, 0);
    uint8_t key = (b >= 'a' && b <= 'z') ? uint8_t(b - 'a' + 'A') : b;
    // Held as an int so that one step past either end can be computed and then clamped: U at 32767
    // stays at 32767 instead of wrapping to a negative value.
    int v = d.working[d.target];
    const std::string mode_prompt = std::string(1, d.adjust_key) + ": ";
    switch (key) {
    case 'U': d.working[d.target] = int16_t(std::min(v + 1, 32767)); break;
    case 'D': d.working[d.target] = int16_t(std::max(v - 1, -32768)); break;
    case 'Z': d.working[d.target] = 0; break;
    // Changes nothing; the shared ending below lists the value.
    case 'L': case CR: break;
    case 'S':
        d.mode = Mode::ADJUST_SET;
        // The new value is typed into the same line buffer that commands use, so it must start
        // empty; run_line's ADJUST_SET case then reads it.
        d.line.clear();
        emit("\r\nNew value ? ");
        return;
    case 'E':
        d.mode = Mode::COMMAND;
        answer(d, "");
        return;
    default:
        emit("\r\n? Keys: U D Z S L E\r\n" + mode_prompt);
        return;
    }
    emit("\r\n" + value_line(d, d.target) + mode_prompt);
}

}  // namespace kxsim
