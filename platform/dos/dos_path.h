// DOS file names to host paths, for every program of the kit; reads directories, changes nothing.
// '\' and '/' separate directories; a leading '\' is the drive root ($TARV_DRIVE_ROOT, else "/"),
// a leading '/' a host path; "X:" is $TARV_DRIVE_X (error 15 when unset). Case-blind lookup below.
#pragma once
#include <string>
#include <string_view>

namespace dos {

struct DosPath {
    int error = 0;     // 0; 15 when the drive letter has no directory on this host; 3 for a
                       // name that climbs above its drive's root with ".."
    std::string host;  // the host path (relative names stay relative)
};

// Each component that exists in another case on disk resolves to that entry (an exact match
// first, else the only case-blind match); other components keep the spelling given. Below a
// drive's root "." and ".." are taken from the name itself; a relative name may climb only as
// far as the drive root above the current directory. Pure apart from reading directories.
DosPath dos_resolve(std::string_view dos_name);

// ASCII letters compared without regard to case, as DOS compares file names.
bool dos_name_equal(std::string_view a, std::string_view b);

// The directory part of a host path: "." for a bare name, "/" for a name in the root.
std::string host_directory_of(const std::string& host_path);

}  // namespace dos
