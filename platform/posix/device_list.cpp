/*
 * Looks through a /dev tree for serial devices and turns the result into text for the user.
 * find_serial_devices resolves both COM settings first, then gathers the by-id links and the tty
 * names, and marks an entry with a port when both resolve to the same file. format_device_list
 * takes those entries with the same com array and adds a sentence for a port that none of them
 * carries. A directory that cannot be opened or a link that leads nowhere just adds no entry.
 */
#include "platform/posix/device_list.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "platform/posix/net_serial.h"

namespace host {

namespace {

// The names come in directory order, so callers sort them; a directory that cannot be opened gives
// an empty list.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

// ttyUSB2 before ttyUSB10: the name's text, then its trailing number as a number.
bool natural_less(const std::string& a, const std::string& b) {
    // "ttyUSB10" splits into "ttyUSB" and 10, "ttyUSB2" into "ttyUSB" and 2, so 2 sorts first. A
    // name without trailing digits gets -1 and comes before number 0.
    auto split = [](const std::string& s) {
        size_t i = s.size();
        while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
        long n = i < s.size() ? std::strtol(s.c_str() + i, nullptr, 10) : -1;
        return std::make_pair(s.substr(0, i), n);
    };
    auto x = split(a), y = split(b);
    if (x.first != y.first) return x.first < y.first;
    if (x.second != y.second) return x.second < y.second;
    // "ttyS1" and "ttyS01" split alike; the whole text then decides, so different names never
    // compare as equal.
    return a < b;
}

std::string real_path(const std::string& path) {
    std::string out;
    // Given a null buffer, realpath allocates the result, which is freed here once copied. A path
    // that does not resolve leaves "".
    if (char* r = ::realpath(path.c_str(), nullptr)) {
        out = r;
        free(r);
    }
    return out;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The serial core gives every ttyS a "type"; 0 (PORT_UNKNOWN) means no UART answered there.
bool uart_backs(const std::string& root, const std::string& name) {
    std::ifstream in(root + "/sys/class/tty/" + name + "/type");
    int type = 0;
    // A missing or unreadable type file makes the extraction fail, which counts as no UART, just
    // like a 0.
    return in >> type && type != 0;
}

std::vector<std::string> with_prefix(const std::vector<std::string>& names, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& n : names)
        if (n.size() > prefix.size() && n.compare(0, prefix.size(), prefix) == 0) out.push_back(n);
    std::sort(out.begin(), out.end(), natural_less);
    return out;
}

const char* com_label(int com) { return com == 1 ? "COM1" : com == 2 ? "COM2" : "-"; }

}  // namespace

std::vector<SerialDeviceEntry> find_serial_devices(const std::string& root, const std::string com[2]) {
    std::string com_real[2];
    for (int p = 0; p < 2; ++p) com_real[p] = real_path(com[p]);
    // Comparing resolved paths lets a link and its target match the same port. The check for empty
    // keeps an unresolved path from matching a COM setting that did not resolve either. COM1 is
    // tried first and wins if both ports name one device.
    auto com_of = [&](const std::string& path) {
        const std::string r = real_path(path);
        for (int p = 0; p < 2; ++p)
            if (!r.empty() && r == com_real[p]) return p + 1;
        return 0;
    };

    std::vector<SerialDeviceEntry> out;
    const std::string by_id = root + "/dev/serial/by-id";
    std::vector<std::string> links = names_in(by_id);
    std::sort(links.begin(), links.end());
    for (const std::string& n : links) {
        const std::string path = by_id + "/" + n;
        std::string target = real_path(path);
        if (target.empty()) continue;  // a link left behind by an adapter that is gone
        out.push_back({path, target, com_of(path)});
    }
    const std::vector<std::string> dev = names_in(root + "/dev");
    for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
        for (const std::string& n : with_prefix(dev, prefix)) {
            // The prefix "ttyS" also fits names like "ttySAC0"; its fifth character is 'A', not a
            // digit, so it is dropped here.
            if (std::string(prefix) == "ttyS" && (n.size() < 5 || !std::isdigit(static_cast<unsigned char>(n[4]))))
                continue;
            if (std::string(prefix) == "ttyS" && !uart_backs(root, n)) continue;
            const std::string path = root + "/dev/" + n;
            if (!exists(path)) continue;
            // A device already listed through its by-id link appears again under its plain name,
            // with the same port number.
            out.push_back({path, "", com_of(path)});
        }
    }
    return out;
}

std::string format_device_list(const std::vector<SerialDeviceEntry>& devices, const std::string com[2]) {
    std::string s;
    if (devices.empty()) s += "No serial devices found (looked for /dev/serial/by-id/*, ttyUSB*, ttyACM*, ttyS*).\n";
    bool shown[2] = {false, false};
    for (const SerialDeviceEntry& d : devices) {
        std::string label = com_label(d.com);
        // Padding to six characters lines the paths up after both "COM1" and "-".
        label.resize(6, ' ');
        s += label + d.path;
        if (!d.target.empty()) s += " -> " + d.target;
        s += "\n";
        if (d.com) shown[d.com - 1] = true;
    }
    for (int p = 0; p < 2; ++p) {
        if (shown[p]) continue;
        std::string name = com_label(p + 1);
        // "sim" and network addresses are tested before exists, which would look for them as files
        // and report them as not present.
        if (com[p] == "sim") s += name + " is sim, the built-in simulated controller.\n";
        else if (is_net_device(com[p])) s += name + " is " + com[p] + ", a serial port on the network.\n";
        else if (!exists(com[p])) s += name + " is " + com[p] + ", which is not present.\n";
        else s += name + " is " + com[p] + ".\n";
    }
    s += "Choose a device with --com1 DEV or --com2 DEV (or TARV_COM1=DEV, TARV_COM2=DEV).\n";
    return s;
}

}  // namespace host
