/*
 * Splits argv in one pass from left to right into a settings record and the leftover arguments,
 * which stay as the original pointers. An option is stored and its value converted as soon as it
 * is met, while its name also goes into a list. Once the pass ends without an error, that list is
 * checked against the chosen action, so a setting may stand before or after the action it belongs
 * to. The first error ends the pass and is the one reported. Callers must look at the error text
 * first, because a refused number or word leaves -1 in its field.
 */
#include "tarvterm/batch/batch_options.h"

#include <cstdlib>

namespace tarv {

namespace {

// A whole decimal number in lo..hi, or -1.
int small_number(const std::string& s, int lo, int hi) {
    // At most six characters keep the number within int, as atoi is undefined for a value it
    // cannot represent. "000003" gives 3. A sign fails the digit test, so with lo at 0 or above -1
    // can only mean a refusal.
    if (s.empty() || s.size() > 6) return -1;
    for (char c : s)
        if (c < '0' || c > '9') return -1;
    int v = std::atoi(s.c_str());
    return v >= lo && v <= hi ? v : -1;
}

// An option where a value should be: the value is missing.
bool is_option(const char* arg) { return arg[0] == '-' && arg[1] == '-'; }

// An exact, case-sensitive match, giving the position or -1. The order of the words at a call thus
// decides the stored number: "rs485-rts-active" stands second and gives comm_mode 1.
int word_index(const std::string& s, std::initializer_list<const char*> words) {
    int i = 0;
    for (const char* w : words) {
        if (s == w) return i;
        ++i;
    }
    return -1;
}

// Checks what goes with what once every option is read.
std::string combination_error(const BatchOptions& o, const std::vector<std::string>& given) {
    // With INTERFACE both are false, so without an action the transfer settings and --csv are
    // refused, while --rs485-auto passes.
    const bool transfer = o.action == BatchAction::UPLOAD || o.action == BatchAction::DOWNLOAD;
    const bool file_tool = o.action == BatchAction::SHOW || o.action == BatchAction::DIFF;
    for (const std::string& g : given) {
        const bool transfer_only = g == "--mode" || g == "--series" || g == "--port" ||
                                   g == "--drive" || g == "--retries" || g == "--overwrite";
        if (transfer_only && !transfer) return "option '" + g + "' goes with --upload or --download";
        if (g == "--overwrite" && o.action == BatchAction::DOWNLOAD)
            return "option '--overwrite' goes with --upload";
        if (g == "--retries" && o.action == BatchAction::DOWNLOAD)
            return "option '--retries' goes with --upload";
        if (g == "--csv" && !file_tool) return "option '--csv' goes with --show or --diff";
        if (g == "--rs485-auto" && file_tool) return "option '--rs485-auto' does not go with " +
                                                     std::string(o.action == BatchAction::SHOW ? "--show" : "--diff");
    }
    return "";
}

}  // namespace

// `rest` holds argv's own pointers, so the argument strings must outlive the result.
BatchOptions take_batch_options(int argc, char** argv, const char* program) {
    BatchOptions o;
    const std::string prog = program ? program : "tarvterm";
    const std::string try_help = "\nTry '" + prog + " --help'.";
    std::vector<std::string> given;
    if (argc > 0) o.rest.push_back(argv[0]);
    // Keeps the first message only. In "--show A --diff B" the second action fails first, and the
    // missing second file that is found right after it does not replace that message.
    auto fail = [&](const std::string& why) {
        if (o.error.empty()) o.error = prog + ": " + why + try_help;
    };
    // An action already set counts as a second one, even when the same option is given twice.
    auto set_action = [&](BatchAction a, const std::string& opt) {
        if (o.action != BatchAction::INTERFACE) fail("only one of --upload, --download, --show and --diff at a time (" + opt + ")");
        o.action = a;
    };
    for (int i = 1; i < argc && o.error.empty(); ++i) {
        std::string a = argv[i] ? argv[i] : "";
        std::string value;
        const size_t eq = a.find('=');
        // Only a word that begins with "--" is split, at its first '=': "--upload=a=b" gives the
        // name "--upload" and the value "a=b". Otherwise name equals a, which is what inline_value
        // tests.
        const std::string name = a.rfind("--", 0) == 0 && eq != std::string::npos ? a.substr(0, eq) : a;
        const bool inline_value = name != a;
        static const char* const WITH_VALUE[] = {"--upload", "--download", "--show", "--diff", "--mode",
                                                 "--series", "--port", "--drive", "--retries"};
        static const char* const FLAGS[] = {"--csv", "--overwrite", "--rs485-auto"};
        bool takes_value = false, flag = false;
        for (const char* w : WITH_VALUE) takes_value |= name == w;
        for (const char* w : FLAGS) flag |= name == w;
        // An unknown word is passed on unsplit, with its '=' part; a separate value after it takes
        // the same way on the next turn.
        if (!takes_value && !flag) {
            o.rest.push_back(argv[i]);
            continue;
        }
        given.push_back(name);
        if (flag) {
            if (inline_value) fail("option '" + name + "' takes no value");
            else if (name == "--csv") o.csv = true;
            else if (name == "--overwrite") o.overwrite = true;
            else o.rs485_auto = true;
            continue;
        }
        // A separate value is used up by advancing i. A word starting with "--" is left in place,
        // so "--upload --drive 3" reports a missing value; a single '-' is let through, so "-1"
        // reaches the range check of --retries.
        if (inline_value) value = a.substr(eq + 1);
        else if (i + 1 < argc && argv[i + 1] && !is_option(argv[i + 1])) value = argv[++i];
        if (value.empty()) {
            fail("option '" + name + "' needs a value");
            break;
        }
        if (name == "--upload" || name == "--download" || name == "--show" || name == "--diff") {
            set_action(name == "--upload"     ? BatchAction::UPLOAD
                       : name == "--download" ? BatchAction::DOWNLOAD
                       : name == "--show"     ? BatchAction::SHOW
                                              : BatchAction::DIFF,
                       name);
            o.name = value;
            // The second file of --diff is a separate word, also after the form --diff=A.
            if (name != "--diff") continue;
            if (i + 1 >= argc || !argv[i + 1] || !*argv[i + 1] || is_option(argv[i + 1])) fail("option '--diff' needs two files");
            else o.other = argv[++i];
        } else if (name == "--mode") {
            o.comm_mode = word_index(value, {"rs232", "rs485-rts-active", "rs485-rts-inactive"});
            if (o.comm_mode < 0) fail("--mode is rs232, rs485-rts-active or rs485-rts-inactive, not '" + value + "'");
        } else if (name == "--series") {
            const int s = word_index(value, {"kx20", "kx30"});
            // The stored numbers start at 1: "kx20" is at index 0 and gives 1.
            o.series = s < 0 ? -1 : s + 1;
            if (s < 0) fail("--series is kx20 or kx30, not '" + value + "'");
        } else if (name == "--port") {
            o.port = small_number(value, 1, 2);
            if (o.port < 0) fail("--port is 1 or 2, not '" + value + "'");
        } else if (name == "--drive") {
            o.drive = small_number(value, 1, 6);
            if (o.drive < 0) fail("--drive is a drive number 1-6, not '" + value + "'");
        } else {
            // --retries gets here by elimination, so a new entry in WITH_VALUE needs its own
            // branch above.
            o.retries = small_number(value, 0, 1000);
            if (o.retries < 0) fail("--retries is a number 0-1000, not '" + value + "'");
        }
    }
    if (o.error.empty()) {
        std::string why = combination_error(o, given);
        if (!why.empty()) fail(why);
    }
    return o;
}

// The ranges and the default of 3 are plain text here; a change to the parser's limits or to
// BatchOptions has to be repeated in these lines.
std::string batch_usage() {
    return "\nWithout the full-screen interface:\n"
           "  --upload NAME     the controller's 64 parameters into NAME.PRS\n"
           "  --download NAME   NAME.PRS into the controller\n"
           "    --mode rs232|rs485-rts-active|rs485-rts-inactive, --series kx20|kx30,\n"
           "    --port 1|2      the line (default: as TARVTERM.CFG says)\n"
           "    --drive N       select drive N (1-6) of an RS485 bus first, none at the end\n"
           "    --retries N     passes again after a bad checksum (default 3)\n"
           "    --overwrite     replace an existing NAME.PRS\n"
           "  --show FILE.PRS   the 64 parameters, one per line (number, value)\n"
           "  --diff A.PRS B.PRS  the parameters that differ (number, value in A, value in B);\n"
           "                    exit 0 when none differ, 1 when some do\n"
           "  --csv             --show and --diff as comma-separated values\n"
           "  --rs485-auto      on a network port (tcp://HOST:PORT, rfc2217://HOST:PORT), an RS485\n"
           "                    converter that switches direction by itself: RTS is left alone\n";
}

}  // namespace tarv
