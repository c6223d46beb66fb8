// Every utility answers --help and --version, and refuses any other "--" argument with a
// usage message and status 2, before it touches a file or starts anything.
#include "testing/run_program.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace {

using tarv_testing::entries_of;
using tarv_testing::read_all;
using tarv_testing::write_all;

// Every file of a directory with its bytes.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    // The map sorts by name, so two snapshots compare equal whatever order the entries were listed
    // in. An added, removed or changed file makes them differ.
    std::map<std::string, std::string> files;
    for (const auto& name : entries_of(dir)) files[name] = read_all(dir + "/" + name);
    return files;
}

// Each program runs with each argument list in a directory filled with files it might act on. The
// directory must be the same afterwards, whatever the answer was.
TEST(UtilityOptions, AnsweredBeforeAnythingIsTouched) {
    struct {
        std::vector<std::string> args;
        int status;
        const char* out_starts;  // "" for no output on stdout
        bool usage_on_stderr;
    } cases[] = {
        {{"--help"}, 0, "Usage: ", false},
        {{"--help", "--version"}, 0, "Usage: ", false},
        {{"--version", "--help"}, 0, "Usage: ", false},
        {{"--version"}, 0, "", false},
        {{"--versio"}, 2, "", true},
        {{"--"}, 2, "", true},
        {{"--help", "--bogus"}, 2, "", true},
        {{"NEW.CFG", "NAME.CFG", "--x"}, 2, "", true},
        {{"--version", "NEW.CFG", "NAME.CFG"}, 0, "", false},
    };
    for (const char* program : {"autoclean", "bakcopy", "dosver"}) {
        for (const auto& c : cases) {
            // A new directory for each run keeps the leftovers of one case from affecting the
            // next.
            tarv_testing::TempDir root;
            write_all(root / "autoexec.bat", "GO2 STEP\r\nREM keep\r\n");
            write_all(root / "12345678.123", "old work copy");
            write_all(root / "NAME.CFG", "target");
            write_all(root / "NAME.000", "backup 000");
            write_all(root / "NEW.CFG", "new");
            // The argument must be taken as an option even when a file of that very name exists.
            write_all(root / "--version", "a file named like an option");
            std::string script = root / "command.sh";
            // If a program starts the command interpreter named by COMSPEC, this script leaves a
            // file "started" behind, and the comparison of snapshots shows it.
            write_all(script, "#!/bin/sh\necho started > \"$TARV_DRIVE_ROOT/started\"\n");
            chmod(script.c_str(), 0755);
            // Taken only after the last file is written, or the setup itself would count as a
            // change.
            const auto before = snapshot(root.path);

            auto r = tarv_testing::run_program(tarv_testing::bin_path(program), c.args, root.path,
                                               {"TARV_DRIVE_ROOT=" + root.path, "COMSPEC=" + script});
            std::string what = std::string(program) + " " + (c.args.empty() ? "" : c.args[0]) +
                               (c.args.size() > 1 ? " " + c.args[1] : "");
            EXPECT_EQ(r.exit_code, c.status) << what;
            EXPECT_EQ(snapshot(root.path), before) << what;
            // Help rows are those with an expected start. rfind with position 0 finds a match only
            // at the very beginning, so this is a prefix test.
            if (*c.out_starts != '\0') {
                EXPECT_EQ(r.out.rfind(c.out_starts + std::string(program), 0), 0u) << what << r.out;
                EXPECT_NE(r.out.find("--version"), std::string::npos) << what;
            }
            // Status 0 without an expected start marks the version rows, whose output begins with
            // the program name itself.
            if (c.status == 0 && *c.out_starts == '\0') {
                EXPECT_EQ(r.out.rfind(program, 0), 0u) << what << r.out;  // the version line
                EXPECT_EQ(r.out.back(), '\n') << what;
            }
            if (c.usage_on_stderr) {
                EXPECT_EQ(r.out, "") << what;
                EXPECT_NE(r.err.find("Usage: " + std::string(program)), std::string::npos) << what << r.err;
            } else {
                // Help and version are successful answers and leave stderr empty.
                EXPECT_EQ(r.err, "") << what;
            }
        }
    }
}

}  // namespace
