// Shared test support: a fresh temporary directory, removed with everything in it when the
// object goes. Header-only; the standard library and POSIX mkdtemp.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace tarv_testing {

struct TempDir {
    std::string path;  // empty when no directory could be made

    explicit TempDir(const std::string& prefix = "tarv") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~TempDir() {
        if (path.empty()) return;
        // A test may leave a folder it made unreadable or read-only; give it back first.
        std::error_code ec;
        namespace fs = std::filesystem;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool made() const { return !path.empty(); }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string operator/(const std::string& name) const { return file(name); }
};

}  // namespace tarv_testing
