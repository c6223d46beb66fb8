#include "platform/dos/dos_path.h"

#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dos {

namespace {

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool entry_exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The on-disk spelling of component name in directory dir: exact match, else the one
// case-blind match; the given spelling when there is none or more than one.
// found is set when the component exists in some spelling.
std::string match_component(const std::string& dir, const std::string& name, bool& found) {
    std::string joined = dir.empty() ? name : (dir.back() == '/' ? dir + name : dir + "/" + name);
    if (entry_exists(joined)) {
        found = true;
        return name;
    }
    found = false;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return name;
    std::string match;
    int matches = 0;
    while (dirent* e = readdir(d)) {
        if (dos_name_equal(e->d_name, name)) {
            match = e->d_name;
            ++matches;
        }
    }
    closedir(d);
    if (matches == 1) {
        found = true;
        return match;
    }
    return name;
}

// How far a relative name climbs above the current directory at its deepest ("..\..\X" 2).
int levels_climbed(const std::vector<std::string>& parts) {
    int depth = 0, lowest = 0;
    for (const auto& part : parts) {
        if (part == "..") --depth;
        else if (part != ".") ++depth;
        if (depth < lowest) lowest = depth;
    }
    return -lowest;
}

// True when a relative name climbing `levels` from the current directory would leave the drive
// root that holds it (the current directory lies on the drive of $TARV_DRIVE_ROOT, else "/").
bool climbs_above_drive_root(int levels) {
    if (levels == 0) return false;
    const char* root_env = std::getenv("TARV_DRIVE_ROOT");
    char* root = realpath(root_env != nullptr && *root_env != '\0' ? root_env : "/", nullptr);
    char* cwd = getcwd(nullptr, 0);
    bool above = false;
    if (root != nullptr && cwd != nullptr) {
        std::string r = root, c = cwd;
        if (r == "/") r.clear();
        if (c == r || (c.size() > r.size() && c.compare(0, r.size(), r) == 0 && c[r.size()] == '/')) {
            int depth = 0;
            for (size_t k = r.size(); k < c.size(); ++k) depth += c[k] == '/';
            above = levels > depth;
        }
    }
    std::free(root);
    std::free(cwd);
    return above;
}

// The components of a name between its separators.
std::vector<std::string> components_of(std::string_view rest) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && is_separator(rest[i])) ++i;
        size_t start = i;
        while (i < rest.size() && !is_separator(rest[i])) ++i;
        if (i > start) parts.emplace_back(rest.substr(start, i - start));
    }
    return parts;
}

// Below a drive's root, "." and ".." act on the name itself, as DOS takes them; false for a
// ".." at the root ("path not found": no name leaves its drive).
bool resolve_dots(std::vector<std::string>& parts) {
    std::vector<std::string> kept;
    for (auto& part : parts) {
        if (part == ".") continue;
        if (part != "..") kept.push_back(std::move(part));
        else if (kept.empty()) return false;
        else kept.pop_back();
    }
    parts = std::move(kept);
    return true;
}

}  // namespace

bool dos_name_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

DosPath dos_resolve(std::string_view dos_name) {
    DosPath out;
    std::string_view rest = dos_name;
    std::string base;  // "" for a name relative to the current directory
    bool has_base = false;
    bool on_drive = false;  // the name starts at a drive's root: '\' or "X:"

    if (rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
        std::string var = "TARV_DRIVE_";
        var += ascii_upper(rest[0]);
        const char* dir = std::getenv(var.c_str());
        if (dir == nullptr || *dir == '\0') {
            out.error = 15;
            return out;
        }
        base = dir;
        has_base = on_drive = true;
        rest.remove_prefix(2);
    } else if (!rest.empty() && rest[0] == '\\') {
        const char* root = std::getenv("TARV_DRIVE_ROOT");
        base = (root != nullptr && *root != '\0') ? root : "/";
        has_base = on_drive = true;
    } else if (!rest.empty() && rest[0] == '/') {
        base = "/";
        has_base = true;
    }

    std::vector<std::string> parts = components_of(rest);
    const bool leaves_drive = on_drive ? !resolve_dots(parts)
                                       : !has_base && climbs_above_drive_root(levels_climbed(parts));
    if (leaves_drive) {
        out.error = 3;
        return out;
    }

    std::string host = base;
    bool scanning = true;  // stop reading directories once a component does not exist
    for (const auto& part : parts) {
        std::string spelled = part;
        if (scanning && part != "." && part != "..") {
            bool found = false;
            spelled = match_component(host, part, found);
            scanning = found;
        }
        if (!host.empty() && host.back() != '/') host += '/';
        host += spelled;
    }
    if (host.empty() && has_base) host = base;
    out.host = host;
    return out;
}

std::string host_directory_of(const std::string& host_path) {
    auto slash = host_path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return host_path.substr(0, slash);
}

}  // namespace dos
