#include "terminal/terminal_settings.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"

namespace terminal {

namespace {

// Digits of |value| without a sign: whole numbers as integers, others with up to seven
// significant digits and no leading zero before the point (".5"), as the console shows them.
std::string magnitude_digits(double value) {
    double a = std::fabs(value);
    char buf[64];
    // Whole below 1e15, tested without floor(): one call would bring in all of libm's pages.
    if (a < 1e15 && a == double(int64_t(a))) {
        std::snprintf(buf, sizeof buf, "%.0f", a);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.7g", a);
    std::string s = buf;
    if (s.size() > 1 && s[0] == '0' && s[1] == '.') s.erase(0, 1);
    return s;
}

// The digits of |value| for the file: its seven significant digits written out in plain digits
// and a point, never an exponent, so that the line reads back as the same number
// (2000000000000000, not 2e+15; .5 as the console writes it).
std::string plain_digits(double value) {
    char e[32];
    std::snprintf(e, sizeof e, "%.6e", std::fabs(value));  // d.dddddde+XX
    const std::string mantissa = std::string(1, e[0]) + std::string(e + 2, 6);
    const int exponent = std::atoi(std::strchr(e, 'e') + 1);
    std::string whole, fraction;
    if (exponent >= 0) {
        const size_t point = size_t(exponent) + 1;
        whole = point >= mantissa.size() ? mantissa + std::string(point - mantissa.size(), '0')
                                         : mantissa.substr(0, point);
        if (point < mantissa.size()) fraction = mantissa.substr(point);
    } else {
        fraction = std::string(size_t(-exponent - 1), '0') + mantissa;
    }
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (whole.empty() && fraction.empty()) return "0";
    return fraction.empty() ? whole : whole + "." + fraction;
}

// Length of the number text at t[i]: an optional sign, digits with an optional point and
// fraction, and an optional exponent (E or D, as other writers of such files put it);
// digits counts the mantissa's digits.
size_t number_length(std::string_view t, size_t i, size_t& digits) {
    size_t start = i;
    digits = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    }
    if (digits > 0 && i < t.size() && std::strchr("EeDd", t[i]) != nullptr) {
        size_t j = i + 1;
        if (j < t.size() && (t[j] == '-' || t[j] == '+')) ++j;
        size_t exp_start = j;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
        if (j > exp_start) i = j;
    }
    return i - start;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\r' || c == '\n'; }

void skip_blanks(std::string_view t, size_t& i) {
    while (i < t.size() && is_blank(t[i])) ++i;
}

void skip_line_end(std::string_view t, size_t& i) {
    if (i < t.size() && t[i] == '\r') ++i;
    if (i < t.size() && t[i] == '\n') ++i;
}

}  // namespace

std::string number_form(double value) {
    return std::string(value < 0 ? "-" : " ") + magnitude_digits(value) + " ";
}

double held_number(double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.7g", value);
    return std::strtod(buf, nullptr);
}

std::string settings_line(const TerminalSettings& settings) {
    std::string line = settings.com_port < 0 ? "-" : "";
    line += plain_digits(settings.com_port);
    // A quoted item ends at its next quote, so a name holding one (only an unquoted item can
    // give it, and such a name has no comma, no line end and no leading blank) goes out bare.
    if (settings.series_name.find('"') != std::string::npos) line += "," + settings.series_name + "\r\n";
    else line += ",\"" + settings.series_name + "\"\r\n";
    return line;
}

int16_t parse_settings(std::string_view t, TerminalSettings& settings) {
    size_t i = 0;
    skip_blanks(t, i);
    if (i >= t.size()) return ERR_INPUT_PAST_END;

    size_t digits = 0;
    size_t length = number_length(t, i, digits);
    if (digits == 0) return ERR_BAD_NUMBER;
    std::string number(t.substr(i, length));
    for (char& c : number)
        if (c == 'D' || c == 'd') c = 'E';
    i += length;
    // Held to the seven significant digits of the number form, so that what the screens show
    // is the value compared with the table: " 1 " is exactly 1.
    double port = held_number(std::strtod(number.c_str(), nullptr));
    if (!std::isfinite(port)) return ERR_BAD_NUMBER;

    skip_blanks(t, i);
    if (i >= t.size()) return ERR_INPUT_PAST_END;
    if (t[i] == ',') ++i;
    else if (is_line_end(t[i])) skip_line_end(t, i);
    else return ERR_BAD_NUMBER;

    skip_blanks(t, i);
    if (i >= t.size()) return ERR_INPUT_PAST_END;
    std::string series;
    if (t[i] == '"') {
        ++i;
        while (i < t.size() && t[i] != '"' && !is_line_end(t[i])) series += t[i++];
    } else {
        while (i < t.size() && t[i] != ',' && !is_line_end(t[i])) series += t[i++];
    }
    settings.com_port = port;
    settings.series_name = series;
    return 0;
}

int16_t read_settings_file(const std::string& dos_name, TerminalSettings& settings) {
    dos::DosPath path = dos::dos_resolve(dos_name);
    if (path.error) return int16_t(path.error);
    int fd = -1;
    if (int rc = dos::dos_open_regular(path.host, O_RDONLY, fd); rc != 0) return int16_t(rc);
    std::string text;
    char buf[512];
    int16_t rc = 0;
    // The two items sit at the start of the file; a few KB are more than any settings line.
    while (text.size() < 4096) {
        ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) continue;
            rc = int16_t(dos::dos_read_error(errno));
            break;
        }
        if (got == 0) break;
        text.append(buf, size_t(got));
    }
    close(fd);
    if (rc) return rc;
    return parse_settings(text, settings);
}

int16_t write_settings_file(const std::string& dos_name, const TerminalSettings& settings) {
    dos::DosPath path = dos::dos_resolve(dos_name);
    if (path.error) return int16_t(path.error);
    std::string line = settings_line(settings);
    return int16_t(dos::dos_write_file_atomic(path.host, line.data(), line.size()));
}

}  // namespace terminal
