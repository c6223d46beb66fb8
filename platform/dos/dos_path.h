// DOS file names to host paths, for every program of the kit. '\' and '/' both separate
// directories; a leading '\' starts at the DOS drive root ($TARV_DRIVE_ROOT, else "/"), a leading
// '/' is a host absolute path; "X:" maps to $TARV_DRIVE_X, and without that variable the name
// gives error 15 (invalid drive). Each component that exists in another case on disk resolves
// to that entry (an exact match first, else a unique case-blind match); others keep their spelling.
// Reads directories only; changes nothing.
#pragma once
#include <string>
#include <string_view>

namespace dos {

struct DosPath {
    int error = 0;     // 0, or 15 when the drive letter has no directory on this host
    std::string host;  // the host path (relative names stay relative)
};

DosPath dos_resolve(std::string_view dos_name);

// ASCII letters compared without regard to case, as DOS compares file names.
bool dos_name_equal(std::string_view a, std::string_view b);

}  // namespace dos
