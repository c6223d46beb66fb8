// tarvterm without its full-screen interface, end to end: the real binary's --upload and
// --download against the real kxsim on a pseudo-terminal (RS232, and an RS485 bus with drive 3
// selected), its exit codes and messages, and --show/--diff on the files an upload wrote.
// No tmux: the runs are plain processes, so these tests run side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sys/stat.h>

#include "testing/kxsim_process.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using tarv_testing::Kxsim;
using tarv_testing::TempDir;
using tarv_testing::run_program;
using tarv_testing::run_result;

// A run still going after 150 s is ended (exit_code -1): a wait that never ends fails its test.
// A download at KX30 speed takes about a minute on the wire (64 texts, paced per character).
run_result tarvterm(const TempDir& dir, const std::string& device, const std::vector<std::string>& args) {
    // The device goes in through the environment, which makes it the weaker choice: a `--com1` in
    // `args` wins over it, as the second upload in the show and diff test relies on. Runs that use
    // no line pass a word such as "unused" here.
    std::vector<std::string> env = {"TARV_COM1=" + device};
    // getenv gives null for an unset variable, and a std::string cannot be built from null, so the
    // entry is added only when there is a value to hand on.
    if (const char* locks = std::getenv("TARV_LOCK_DIR")) env.push_back(std::string("TARV_LOCK_DIR=") + locks);
    return run_program(tarv_testing::bin_path("tarvterm"), args, dir.path, env, -1, -1, 150);
}

// The 128-byte image of 64 values, low byte first.
std::string image_of(const std::vector<int16_t>& values) {
    std::string bytes;
    for (int16_t v : values) {
        // Going through uint16_t keeps the sign out of the shift below, so both halves are plain
        // bit patterns: -5 is 0xFFFB and gives FB FF, -32768 is 0x8000 and gives 00 80.
        bytes += char(uint16_t(v) & 0xFF);
        bytes += char(uint16_t(v) >> 8);
    }
    return bytes;
}

// kxsim arguments presetting parameters 1..n to `values` (with `flag`, one drive only).
std::vector<std::string> presets(const std::vector<int16_t>& values, const std::string& flag = "--param",
                                 const std::string& drive = "") {
    std::vector<std::string> args;
    // Parameters count from 1 and the vector from 0, hence i + 1. {123, -5} becomes `--param 1=123
    // --param 2=-5`; with the drive prefix "3:" the first value -32768 becomes `3:1=-32768`.
    // Parameters past the end of `values` get no argument, so tests compare those with the
    // simulator's dump instead.
    for (size_t i = 0; i < values.size(); ++i) {
        args.push_back(flag);
        args.push_back(drive + std::to_string(i + 1) + "=" + std::to_string(values[i]));
    }
    return args;
}

// `a` is taken by value and extended, so the shared option lists below can be passed on either
// side and stay unchanged for the next test.
std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> RS232_KX30 = {"--mode", "rs232", "--series", "kx30", "--port", "1"};
// A pseudo-terminal has no modem lines and reads CTS as not asserted: the level the RS485 RTS
// inactive mode expects before it sends.
const std::vector<std::string> RS485_KX30 = {"--mode", "rs485-rts-inactive", "--series", "kx30", "--port", "1"};

// The upload from a KX20 at its 110 baud (each character 100 ms on the line, both ways), the
// controller ending its value and checksum lines with CR LF or with CR alone. With CR LF each
// line feed is still on the wire when the next request goes out; after the 64th value the
// first 'A' goes out without a pause and the line feed comes while its echo is awaited.
class ScriptedKx20Upload : public ::testing::TestWithParam<bool> {};

// The parameter picks the line end: true leaves the simulator at its CR LF, false adds
// `--upload-cr`. Both must give the same file, so the expectations do not depend on it.
TEST_P(ScriptedKx20Upload, At110BaudTheFileHoldsTheControllersParameters) {
    TempDir dir;
    const std::string dump = dir.file("eeprom.bin");
    std::vector<std::string> args = cat({"--kx20", "--dump", dump}, presets({123, -5, -32768}));
    if (!GetParam()) args.push_back("--upload-cr");
    Kxsim kx(args);
    ASSERT_FALSE(kx.device.empty());
    run_result r = tarvterm(dir, kx.device, {"--upload", "PUMP1", "--mode", "rs232", "--series", "kx20", "--port", "1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "PUMP1.PRS: 64 parameters uploaded; the checksum matched.\n");
    // Stopped before the dump is read, so the comparison is not made with a file the simulator may
    // still be writing.
    kx.stop();
    const std::string file = tarv_testing::read_all(dir.file("PUMP1.PRS"));
    ASSERT_EQ(file.size(), 128u);
    // The length 6 is needed because the literal holds zero bytes; without it the string would end
    // after \x7B. The pairs are 123 (0x007B), -5 (0xFFFB) and -32768 (0x8000), low byte first,
    // written out here by hand rather than through image_of.
    EXPECT_EQ(file.substr(0, 6), std::string("\x7B\x00\xFB\xFF\x00\x80", 6));
    // This covers the 61 parameters that were not preset, whose values the test does not know.
    EXPECT_EQ(file, tarv_testing::read_all(dump));
}

// The lambda names the two runs CrLf and Cr instead of 0 and 1. Googletest accepts only letters,
// digits and underscores in such names, and they must differ.
INSTANTIATE_TEST_SUITE_P(LineEnds, ScriptedKx20Upload, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "CrLf" : "Cr"; });

TEST(ScriptedTransfer, UploadOnRs232WritesTheEepromAndShowAndDiffReadTheFiles) {
    TempDir dir;
    const std::string dump = dir.file("eeprom.bin");
    // The presets take in both ends of the 16-bit range, zero and two negative numbers, so a lost
    // sign or swapped bytes would show in the file, the listing and the differences alike.
    Kxsim kx(cat({"--series", "2", "--dump", dump}, presets({123, -5, -32768, 32767, 0, -1})));
    ASSERT_FALSE(kx.device.empty());

    run_result r = tarvterm(dir, kx.device, cat({"--upload", "PUMP1"}, RS232_KX30));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "PUMP1.PRS: 64 parameters uploaded; the checksum matched.\n");
    // Not a terminal: one line per parameter.
    EXPECT_NE(r.err.find("parameter 1 of 64: 123 received\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("parameter 3 of 64: -32768 received\n"), std::string::npos) << r.err;
    // Only the start of the line is checked, since parameter 64 is not preset and its value is not
    // fixed by this test.
    EXPECT_NE(r.err.find("parameter 64 of 64: "), std::string::npos) << r.err;
    kx.stop();
    const std::string file = tarv_testing::read_all(dir.file("PUMP1.PRS"));
    ASSERT_EQ(file.size(), 128u);
    EXPECT_EQ(file, tarv_testing::read_all(dump));
    EXPECT_EQ(file.substr(0, 12), image_of({123, -5, -32768, 32767, 0, -1}));

    run_result show = tarvterm(dir, "unused", {"--show", "PUMP1.PRS"});
    EXPECT_EQ(show.exit_code, 0) << show.err;
    // The number is right-aligned in two columns and the value in six, with a space between;
    // -32768 fills its column exactly.
    const std::string listed = " 1    123\n 2     -5\n 3 -32768\n 4  32767\n 5      0\n 6     -1\n";
    EXPECT_EQ(show.out.substr(0, listed.size()), listed);
    EXPECT_EQ(std::count(show.out.begin(), show.out.end(), '\n'), 64);
    // The name is in lower case although the upload wrote PUMP1.PRS: the program has to find the
    // file all the same. The CSV has one line more than the plain listing, its header.
    run_result csv = tarvterm(dir, "unused", {"--show", "pump1.prs", "--csv"});
    EXPECT_EQ(csv.exit_code, 0) << csv.err;
    const std::string listed_csv = "parameter,value\n1,123\n2,-5\n3,-32768\n4,32767\n5,0\n";
    EXPECT_EQ(csv.out.substr(0, listed_csv.size()), listed_csv);
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 65);

    // A second controller with parameters 3 and 4 swapped.
    Kxsim other(cat({"--series", "2"}, presets({123, -5, 32767, -32768, 0, -1})));
    std::vector<std::string> args = cat({"--upload", "PUMP2"}, RS232_KX30);
    // TARV_COM1 is "unused" in this run, so it can only succeed if `--com1` takes precedence over
    // the variable.
    args.insert(args.end(), {"--com1", other.device});
    run_result second = tarvterm(dir, "unused", args);
    ASSERT_EQ(second.exit_code, 0) << second.err;

    run_result diff = tarvterm(dir, "unused", {"--diff", "PUMP1.PRS", "PUMP2.PRS"});
    // Status 1 means that the files differ and 0 that they are alike, as with the diff command, so
    // a script can tell without reading the output. Trouble with a file gives 2, which the
    // refusals test checks.
    EXPECT_EQ(diff.exit_code, 1) << diff.err;
    EXPECT_EQ(diff.out, " 3 -32768  32767\n 4  32767 -32768\n");
    run_result diff_csv = tarvterm(dir, "unused", {"--diff", "PUMP1.PRS", "PUMP2.PRS", "--csv"});
    EXPECT_EQ(diff_csv.out, "parameter,a,b\n3,-32768,32767\n4,32767,-32768\n");
    run_result same = tarvterm(dir, "unused", {"--diff", "PUMP1.PRS", "PUMP1.PRS"});
    EXPECT_EQ(same.exit_code, 0) << same.err;
    EXPECT_EQ(same.out, "");
}

TEST(ScriptedTransfer, DownloadOnRs232PutsTheFileIntoTheEeprom) {
    TempDir dir;
    const std::string dump = dir.file("eeprom.bin");
    Kxsim kx({"--series", "2", "--dump", dump});
    ASSERT_FALSE(kx.device.empty());
    std::vector<int16_t> values;
    // Each parameter gets a value of its own, so one stored in the wrong place would show. The
    // last is 63 * 1021 - 32768 = 31555, which still fits int16_t.
    for (int i = 0; i < 64; ++i) values.push_back(int16_t(i * 1021 - 32768));
    // The series starts at -32768 but stops short of the upper limit, so the second value,
    // otherwise -31747, is replaced to have both extremes in the download.
    values[1] = 32767;
    const std::string image = image_of(values);
    tarv_testing::write_all(dir.file("NEW.PRS"), image);

    run_result r = tarvterm(dir, kx.device, cat({"--download", "NEW"}, RS232_KX30));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "NEW.PRS: 64 parameters downloaded; the controller acknowledged every value.\n");
    EXPECT_NE(r.err.find("parameter 1 of 64: -32768 acknowledged\n"), std::string::npos) << r.err;
    kx.stop();
    EXPECT_EQ(tarv_testing::read_all(dump), image);
}

// The bus is started with `--drive 1`, while the presets, the dump and the upload name drive 3. An
// upload that ignored its own `--drive` would therefore bring back other values than the four
// preset here.
TEST(ScriptedTransfer, UploadFromDrive3OfAnRs485Bus) {
    TempDir dir;
    const std::string dump = dir.file("drive3.bin");
    const std::vector<int16_t> drive3 = {-32768, 32767, 333, -3};
    Kxsim kx(cat({"--series", "2", "--rs485", "--drive", "1", "--dump", dump, "--dump-drive", "3"},
                 presets(drive3, "--drive-param", "3:")));
    ASSERT_FALSE(kx.device.empty());

    run_result r = tarvterm(dir, kx.device, cat({"--upload", "D3", "--drive", "3"}, RS485_KX30));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    kx.stop();
    const std::string file = tarv_testing::read_all(dir.file("D3.PRS"));
    EXPECT_EQ(file, tarv_testing::read_all(dump));
    EXPECT_EQ(file.substr(0, 8), image_of(drive3)) << "not drive 3's parameters";
}

TEST(ScriptedTransfer, DownloadIntoDrive3OfAnRs485Bus) {
    TempDir dir;
    const std::string dump = dir.file("drive3.bin");
    Kxsim kx({"--series", "2", "--rs485", "--drive", "1", "--dump", dump, "--dump-drive", "3"});
    ASSERT_FALSE(kx.device.empty());
    std::vector<int16_t> values(64, 0);
    // Values 3000 to 3062 stay in order and distinct, and the last parameter then gets -32768, so
    // the lowest value is also tried at the very end of a transfer.
    for (int i = 0; i < 64; ++i) values[size_t(i)] = int16_t(3000 + i);
    values[63] = -32768;
    tarv_testing::write_all(dir.file("D3.PRS"), image_of(values));

    run_result r = tarvterm(dir, kx.device, cat({"--download", "D3", "--drive", "3"}, RS485_KX30));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    kx.stop();
    EXPECT_EQ(tarv_testing::read_all(dump), image_of(values));
}

// One retry makes two passes, and five bad checksums are asked for, more than the passes can use
// up. The run therefore has to give up by its own limit, not because a good checksum came.
TEST(ScriptedTransfer, ChecksumFaultIsRetriedThenGivenUpWith205) {
    TempDir dir;
    Kxsim kx({"--series", "2", "--bad-checksums", "5"});
    ASSERT_FALSE(kx.device.empty());
    // The old file has the full, valid size and `--overwrite` permits replacing it, so only the
    // failed transfer can be the reason that it survives.
    tarv_testing::write_all(dir.file("OLD.PRS"), std::string(128, 'x'));

    run_result r = tarvterm(dir, kx.device, cat({"--upload", "OLD", "--overwrite", "--retries", "1"}, RS232_KX30));
    EXPECT_EQ(r.exit_code, 205);
    EXPECT_NE(r.err.find("Pass 2 of 2."), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Pass 3"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tarvterm: error 205: Bad checksum in uploading from KDU.\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tarv_testing::read_all(dir.file("OLD.PRS")), std::string(128, 'x')) << "an old file stays as it was";
}

TEST(ScriptedTransfer, SilentControllerEndsInBoundedTimeWith206) {
    for (const char* action : {"--upload", "--download"}) {
        TempDir dir;
        Kxsim kx({"--series", "2", "--silent"});
        ASSERT_FALSE(kx.device.empty());
        // The same file serves both directions: it is the source of the download and the old file
        // that the failed upload must leave alone.
        tarv_testing::write_all(dir.file("P.PRS"), std::string(128, '\0'));
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> args = cat({action, "P"}, RS232_KX30);
        // Without this the upload would be refused with status 1 because P.PRS exists, and the
        // time-out would never be reached.
        if (std::string(action) == "--upload") args.push_back("--overwrite");
        run_result r = tarvterm(dir, kx.device, args);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.exit_code, 206) << action << r.err;
        EXPECT_NE(r.err.find("tarvterm: error 206: Time out error in transmission, please check the serial cable.\n"),
                  std::string::npos) << action << r.err;
        // The bound lies well below the 150 s at which the helper ends a run, so a program that
        // gives up too slowly fails here even though it does end with 206.
        EXPECT_LT(seconds, 20.0) << action;
        EXPECT_EQ(tarv_testing::read_all(dir.file("P.PRS")), std::string(128, '\0')) << action;
    }
}

// What is refused before anything goes to the controller, with the status and words it gives.
TEST(ScriptedTransfer, RefusalsBeforeTheLineIsUsed) {
    TempDir dir;
    // KEEP is a valid target that must not be touched; SHORT and LONG miss the required 128 bytes
    // by one on either side, and BUSY is a directory under a parameter file's name.
    tarv_testing::write_all(dir.file("KEEP.PRS"), std::string(128, 'k'));
    tarv_testing::write_all(dir.file("SHORT.PRS"), std::string(127, 's'));
    tarv_testing::write_all(dir.file("LONG.PRS"), std::string(129, 'l'));
    std::filesystem::create_directory(dir.file("BUSY.PRS"));
    ASSERT_EQ(mkfifo(dir.file("PIPE.PRS").c_str(), 0644), 0);  // open() would wait on it for good
    // `words` need only occur somewhere in the error output. The statuses fall into groups: 2 for
    // a wrong command line, 1 for a file or set-up that is refused, and the program's own error
    // number (102, 104, 200) where it has one.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* words;
    } cases[] = {
        {cat({"--upload", "KEEP"}, RS232_KX30), 1, "KEEP.PRS exists; --overwrite replaces it"},
        {cat({"--upload", "Q:PUMP"}, RS232_KX30), 1, "Q:PUMP.PRS cannot be written (invalid drive)"},
        {cat({"--upload", "BUSY", "--overwrite"}, RS232_KX30), 1, "BUSY.PRS cannot be written (access denied)"},
        {cat({"--upload", "PIPE", "--overwrite"}, RS232_KX30), 1, "PIPE.PRS cannot be written (access denied)"},
        {cat({"--download", "PIPE"}, RS232_KX30), 104, "error 104: Data file does not exist\ntarvterm: PIPE.PRS"},
        {{"--show", "PIPE.PRS"}, 1, "PIPE.PRS: not a regular file"},
        {cat({"--download", "NONE"}, RS232_KX30), 104, "error 104: Data file does not exist\ntarvterm: NONE.PRS"},
        {cat({"--download", "SHORT"}, RS232_KX30), 1, "SHORT.PRS is too short: 127 of 128 bytes"},
        {cat({"--upload", "X", "--drive", "2"}, RS232_KX30), 102, "error 102: Invalid command for RS232 Mode."},
        {{"--upload", "X"}, 1, "no TARVTERM.CFG here"},
        {cat({"--upload", "X"}, {"--mode", "rs232", "--series", "kx30", "--port", "2"}), 200,
         "error 200: Program is unable to initialise the serial port specified."},
        {{"--show", "SHORT.PRS"}, 1, "SHORT.PRS: has 127 bytes; a parameter file has exactly 128"},
        {{"--show", "LONG.PRS"}, 1, "LONG.PRS: has 129 bytes; a parameter file has exactly 128"},
        {{"--show", "NONE.PRS"}, 1, "NONE.PRS: No such file or directory"},
        {{"--diff", "KEEP.PRS", "LONG.PRS"}, 2, "LONG.PRS: has 129 bytes"},
        {{"--upload"}, 2, "option '--upload' needs a value"},
        {{"--upload", "A", "--download", "B"}, 2, "only one of --upload, --download, --show and --diff"},
        {{"--show", "KEEP.PRS", "--drive", "3"}, 2, "option '--drive' goes with --upload or --download"},
        {{"--upload", "A", "--mode", "rs422"}, 2, "--mode is rs232, rs485-rts-active or rs485-rts-inactive"},
        {{"--upload", "A", "--series", "kx40"}, 2, "--series is kx20 or kx30"},
        {{"--upload", "A", "--drive", "7"}, 2, "--drive is a drive number 1-6"},
        {{"--csv"}, 2, "option '--csv' goes with --show or --diff"},
        {{"--diff", "KEEP.PRS"}, 2, "option '--diff' needs two files"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // Port 2 gets a device that does not exist, like port 1 below, so the port 2 case ends
        // with 200. Being appended, the option also follows the bare `--upload` and the one-file
        // `--diff`: both must still report what they lack instead of taking `--com2` as a file
        // name.
        args.insert(args.end(), {"--com2", dir.file("no-such-device")});
        run_result r = tarvterm(dir, dir.file("no-such-device"), args);
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        EXPECT_EQ(r.exit_code, c.status) << shown << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << shown << r.err;
        EXPECT_EQ(r.out, "") << shown;
    }
    EXPECT_EQ(tarv_testing::read_all(dir.file("KEEP.PRS")), std::string(128, 'k'));

    TempDir fifo_dir;  // a FIFO in TARVTERM.CFG's place is no configuration, and never opened
    ASSERT_EQ(mkfifo(fifo_dir.file("TARVTERM.CFG").c_str(), 0644), 0);
    // No `--mode` is given, so the configuration is needed. An absent one gives status 1 in the
    // table above; one that is there but cannot be read gives 204.
    run_result r = tarvterm(fifo_dir, fifo_dir.file("no-such-device"), {"--upload", "X"});
    EXPECT_EQ(r.exit_code, 204) << r.err;
    EXPECT_NE(r.err.find("TARVTERM.CFG cannot be read"), std::string::npos) << r.err;
}

}  // namespace

namespace {

TEST(ScriptedTransfer, TerminateSignalEndsTheUploadWithoutAFileAndWith143) {
    TempDir dir;
    Kxsim kx({"--series", "2"});
    ASSERT_FALSE(kx.device.empty());
    int err_pipe[2];
    ASSERT_EQ(pipe(err_pipe), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // A child that cannot start leaves through _exit, which skips the test program's exit
        // handlers and buffered output. 126 and 127 cannot be mistaken for the 143 expected below.
        if (chdir(dir.path.c_str()) != 0) _exit(126);
        setenv("TARV_COM1", kx.device.c_str(), 1);
        dup2(err_pipe[1], 2);
        close(err_pipe[0]);
        execl(tarv_testing::bin_path("tarvterm").c_str(), "tarvterm", "--upload", "HALF", "--mode", "rs232", "--series", "kx30",
              "--port", "1", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent must give up its write end: as long as it is open, read never reports the end of
    // the pipe and the loops below would wait for good.
    close(err_pipe[1]);
    // Once parameter 5 has come, the transfer is under way.
    std::string err;
    char buf[256];
    // The search is over everything gathered so far, as one read may end in the middle of a line.
    // A program that ends early closes the pipe and breaks the loop.
    while (err.find("parameter 5 of 64") == std::string::npos) {
        ssize_t n = read(err_pipe[0], buf, sizeof buf);
        if (n <= 0) break;
        err.append(buf, size_t(n));
    }
    kill(pid, SIGTERM);
    // Reading on until the pipe closes collects the closing message, and comes before waitpid so
    // that the program cannot block on a full pipe while the test waits for it.
    for (ssize_t n; (n = read(err_pipe[0], buf, sizeof buf)) > 0;) err.append(buf, size_t(n));
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // The program has to catch the signal and exit by itself with 128 + 15 = 143. Had SIGTERM
    // simply killed it, WIFEXITED would be false, though a shell would show 143 for that too.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 143);
    EXPECT_NE(err.find("tarvterm: stopped by a signal before the transfer ended; HALF.PRS was not written"),
              std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("HALF.PRS")));
}

// On a terminal, progress is one bar rewritten in place: parameter n of 64, time taken, time left.
TEST(ScriptedTransfer, ProgressIsABarOnATerminal) {
    TempDir dir;
    Kxsim kx({"--series", "2"});
    ASSERT_FALSE(kx.device.empty());
    // tmux supplies the terminal that a plain run lacks. The sleep keeps the pane open after the
    // program has ended, so the last bar and the closing message can still be captured.
    tarv_testing::Tmux tmux("sh -c " + tarv_testing::shell_quote("cd " + dir.path + " && TARV_COM1=" + kx.device + " " +
                                               tarv_testing::bin_path("tarvterm") +
                                               " --upload BAR --mode rs232 --series kx30 --port 1; exec sleep 60"));
    std::string screen;
    ASSERT_TRUE(tmux.wait_for("] parameter 64 of 64, ", 40, &screen)) << screen;
    // The text stops after "0:" because the seconds taken vary from run to run; the time left is
    // fixed at 0:00 once the last parameter is in.
    EXPECT_NE(screen.find("[################################] parameter 64 of 64, 0:"), std::string::npos) << screen;
    EXPECT_NE(screen.find(" elapsed, 0:00 left"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("parameter 63 of 64"), std::string::npos) << "one bar, rewritten: " << screen;
    ASSERT_TRUE(tmux.wait_for("BAR.PRS: 64 parameters uploaded; the checksum matched.", 15, &screen)) << screen;
}

}  // namespace
