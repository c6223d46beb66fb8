// The version dosver reports: the running kernel's release "major.minor..." or an override
// "major.minor" (each 0-255), and the line that shows it. Pure; no host calls.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dosver {

struct dos_version {
    uint8_t major = 0;
    uint8_t minor = 0;
};

// Exactly "major.minor": decimal digits on both sides, each 0-255; nothing otherwise.
std::optional<dos_version> parse_version_override(std::string_view text);

// The leading "major.minor" of a kernel release such as "6.1.0-18-amd64"; numbers above 255
// are held at 255, missing ones read as 0.
dos_version version_from_release(std::string_view release);

// "This is DOS version " major "." minor CR LF.
std::string version_line(dos_version v);

}  // namespace dosver
