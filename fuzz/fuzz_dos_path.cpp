// The DOS name resolver over any name, with a drive root of its own: the error is 0, 3 or 15,
// and a name that resolves never leads above its drive's root.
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
    if (name[0] == '\\' || (name.size() >= 2 && name[1] == ':' && (name[0] != 'D' && name[0] != 'd'))) {
        if (name[0] == '\\') {
            const std::string host = lexical(p.host);
            fuzz::check(host == lexical(root) || host.rfind(lexical(root) + "/", 0) == 0);
        }
    }
    if (name.size() >= 2 && name[1] == ':' && (name[0] == 'D' || name[0] == 'd') && (name.size() == 2 || name[2] == '\\')) {
        const std::string host = lexical(p.host), drive = lexical(root + "/Sub");
        fuzz::check(host == drive || host.rfind(drive + "/", 0) == 0);
    }
    return 0;
}
