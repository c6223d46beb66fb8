// The DOS name resolver over any name, with a drive root of its own: the error is 0, 3 or 15,
// and a name that resolves never leads above its drive's root (rooted, on a drive, or relative
// to a current directory below the root).
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/dos/dos_path.h"

namespace {

std::string root;

// The path with "." and ".." taken away as the file system would take them.
std::string lexical(const std::string& p) { return std::filesystem::path(p).lexically_normal().string(); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/fuzz-dos-path-XXXXXX";
    if (!mkdtemp(dir)) return 0;
    root = dir;
    std::filesystem::create_directories(root + "/Sub/Deeper");
    std::filesystem::create_directories(root + "/work");
    std::FILE* f = std::fopen((root + "/Sub/File.Txt").c_str(), "w");
    if (f) std::fclose(f);
    setenv("TARV_DRIVE_ROOT", root.c_str(), 1);
    setenv("TARV_DRIVE_D", (root + "/Sub").c_str(), 1);
    unsetenv("TARV_DRIVE_Q");
    if (chdir((root + "/work").c_str()) != 0) root.clear();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (root.empty()) return 0;
    const std::string name(reinterpret_cast<const char*>(data), size);
    const dos::DosPath p = dos::dos_resolve(name);
    fuzz::check(p.error == 0 || p.error == 3 || p.error == 15);
    if (p.error != 0 || name.empty()) return 0;
    const auto under = [](const std::string& host, const std::string& top) {
        const std::string h = lexical(host), t = lexical(top);
        return h == t || h.rfind(t + "/", 0) == 0;
    };
    if (name[0] == '\\') fuzz::check(under(p.host, root));
    const bool on_d = name.size() >= 2 && name[1] == ':' && (name[0] == 'D' || name[0] == 'd');
    if (on_d && (name.size() == 2 || name[2] == '\\')) fuzz::check(under(p.host, root + "/Sub"));
    // A relative name, from the current directory root/work, climbs no higher than the root.
    const bool relative = name[0] != '\\' && name[0] != '/' && !(name.size() >= 2 && name[1] == ':');
    if (relative && !p.host.empty() && p.host[0] != '/') fuzz::check(under(root + "/work/" + p.host, root));
    return 0;
}
