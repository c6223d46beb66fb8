// dosver's version texts: an override that parses reads back from its own "major.minor", any
// kernel release gives a version, and the line always has the one shape.
#include <string>

#include "fuzz/fuzz_input.h"
#include "utils/dosver/dosver_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto v = dosver::parse_version_override(text)) {
        auto again = dosver::parse_version_override(std::to_string(v->major) + "." + std::to_string(v->minor));
        fuzz::check(again && again->major == v->major && again->minor == v->minor);
    }
    const dosver::dos_version r = dosver::version_from_release(text);
    const std::string line = dosver::version_line(r);
    const std::string want = "This is DOS version " + std::to_string(r.major) + "." + std::to_string(r.minor);
    fuzz::check(line.compare(0, want.size(), want) == 0);
    return 0;
}
