// dosver: prints the DOS version of this host and ends with its major number as exit code.
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "utils/common/program_options.h"
#include "utils/dosver/dosver_rules.h"

#include <cstdlib>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

constexpr const char* program = "dosver";

dosver::dos_version host_version() {
    const char* override_text = std::getenv("TARV_DOS_VERSION");
    // An empty variable counts as unset and falls through to the kernel release.
    if (override_text != nullptr && *override_text != '\0') {
        auto v = dosver::parse_version_override(override_text);
        // This call has to end the program, because the next line reads v without another check.
        if (!v) dos::dos_fail(program, dos::err_invalid_numeric_format, "reading TARV_DOS_VERSION", override_text);
        return *v;
    }
    utsname u {};
    // When uname fails the version is 0.0, from the defaults of dos_version.
    if (uname(&u) != 0) return {};
    return dosver::version_from_release(u.release);
}

const utils::ProgramText text = {
    program,
    "",
    "Prints \"This is DOS version MAJOR.MINOR\" and exits with the major number. On this host\n"
    "the version is the kernel release's major and minor numbers, or $TARV_DOS_VERSION.\n",
};

}  // namespace

int main(int argc, char** argv) {
    // Options come first, so --help works even with an invalid override in the environment.
    if (int status = utils::answer_program_options(argc, argv, text); status >= 0) return status;
    dosver::dos_version v = host_version();
    std::string line = dosver::version_line(v);
    // A failed write ends with the error's code, so the major number is returned only after the
    // line went out.
    if (int rc = dos::dos_write_all(STDOUT_FILENO, line.data(), line.size()); rc != 0)
        dos::dos_fail(program, rc, "write of standard output");
    return v.major;
}
