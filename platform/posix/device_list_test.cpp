/*
 * Checks the search against a temporary directory tree and the text against entries written by
 * hand. Tree builds its files in the constructor and removes them in the destructor, so each test
 * that uses one starts with its own copy. Ordinary files can play the devices because the search
 * goes by names, link targets and the sysfs type, and opens no device.
 */
#include "platform/posix/device_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace host {
namespace {

namespace fs = std::filesystem;

// A stand-in for "/" with the devices and sysfs entries a laptop with adapters has.
struct Tree {
    fs::path root;
    Tree() {
        char tmpl[] = "/tmp/tarv-devs-XXXXXX";
        // mkdtemp writes the final name over the X's, so the template has to be a writable array.
        root = mkdtemp(tmpl);
        fs::create_directories(root / "dev/serial/by-id");
        // ttyUSB10 is there to tell numeric order from text order. ttySAC0 shares the ttyS prefix
        // without being one, and the last three names fit none of the prefixes searched for.
        for (const char* n : {"ttyUSB0", "ttyUSB1", "ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "ttyS2",
                              "ttySAC0", "tty0", "console", "ttyprintk"})
            std::ofstream(root / "dev" / n);
        uart("ttyS0", "4");  // a 16550A
        uart("ttyS1", "0");  // a placeholder without hardware
        // ttyS2 has no sysfs entry at all
        fs::create_symlink("../../ttyUSB1", root / "dev/serial/by-id/usb-FTDI_FT232R_KX-if00-port0");
        // ttyUSB9 is never created, so this link leads nowhere and must not be listed.
        fs::create_symlink("../../ttyUSB9", root / "dev/serial/by-id/usb-Gone_Adapter-if00-port0");
    }
    ~Tree() {
        std::error_code ec;
        // The error_code form reports a failure without throwing, which a destructor must not do.
        fs::remove_all(root, ec);
    }
    void uart(const char* name, const char* type) {
        fs::create_directories(root / "sys/class/tty" / name);
        std::ofstream(root / "sys/class/tty" / name / "type") << type << "\n";
    }
    std::string dev(const std::string& n) const { return (root / "dev" / n).string(); }
};

TEST(DeviceList, ByIdLinksFirstThenAdaptersThenRealUarts) {
    Tree t;
    const std::string link = t.dev("serial/by-id/usb-FTDI_FT232R_KX-if00-port0");
    const std::string com[2] = {link, "sim"};
    std::vector<SerialDeviceEntry> got = find_serial_devices(t.root.string(), com);
    // The search reports resolved targets, so the expected path is resolved too, in case the
    // temporary directory is itself reached through a link.
    const std::string real_usb1 = fs::canonical(t.dev("ttyUSB1")).string();
    struct Want {
        std::string path, target;
        int com;
    } want[] = {
        {link, real_usb1, 1},
        {t.dev("ttyUSB0"), "", 0},
        {t.dev("ttyUSB1"), "", 1},  // the link's target is the same device
        {t.dev("ttyUSB2"), "", 0},
        {t.dev("ttyUSB10"), "", 0},
        {t.dev("ttyACM0"), "", 0},
        {t.dev("ttyS0"), "", 0},
    };
    // Stops the test on a wrong count, before the loop could index past the end of want.
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].path, want[i].path) << i;
        EXPECT_EQ(got[i].target, want[i].target) << i;
        EXPECT_EQ(got[i].com, want[i].com) << i;
    }
}

TEST(DeviceList, EitherNameOfADeviceSelectsIt) {
    Tree t;
    const std::string com[2] = {t.dev("ttyS0"), t.dev("ttyUSB1")};
    std::vector<SerialDeviceEntry> got = find_serial_devices(t.root.string(), com);
    // One live link, four ttyUSB devices, ttyACM0 and ttyS0 make seven.
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0].com, 2) << "the by-id link of COM2's device";
    // Index 2 is ttyUSB1, after the link and ttyUSB0; index 6 is ttyS0, the last entry. COM2 is
    // given by its plain name here, yet the link at index 0 carries it too.
    EXPECT_EQ(got[2].com, 2);
    EXPECT_EQ(got[6].com, 1);
}

TEST(DeviceList, TextShowsEachDeviceWithItsPortAndTheMissingOnes) {
    // COM1 gets no closing sentence because the entries carry its number, whether or not the path
    // exists on the machine running the test. No entry has com 2, so COM2's path is looked up and
    // found absent.
    const std::string com[2] = {"/dev/serial/by-id/usb-KX-port0", "/nonexistent/ttyS1"};
    std::vector<SerialDeviceEntry> devices = {
        {"/dev/serial/by-id/usb-KX-port0", "/dev/ttyUSB0", 1},
        {"/dev/ttyUSB0", "", 1},
        {"/dev/ttyS0", "", 0},
    };
    EXPECT_EQ(format_device_list(devices, com),
              "COM1  /dev/serial/by-id/usb-KX-port0 -> /dev/ttyUSB0\n"
              "COM1  /dev/ttyUSB0\n"
              "-     /dev/ttyS0\n"
              "COM2 is /nonexistent/ttyS1, which is not present.\n"
              "Choose a device with --com1 DEV or --com2 DEV (or TARV_COM1=DEV, TARV_COM2=DEV).\n");

    // With no entries neither port counts as shown, so both get a sentence.
    const std::string sim[2] = {"/nonexistent/ttyS0", "sim"};
    EXPECT_EQ(format_device_list({}, sim),
              "No serial devices found (looked for /dev/serial/by-id/*, ttyUSB*, ttyACM*, ttyS*).\n"
              "COM1 is /nonexistent/ttyS0, which is not present.\n"
              "COM2 is sim, the built-in simulated controller.\n"
              "Choose a device with --com1 DEV or --com2 DEV (or TARV_COM1=DEV, TARV_COM2=DEV).\n");

    const std::string net[2] = {"tcp://127.0.0.1:4001", "rfc2217://lab-server:7000"};
    const std::string text = format_device_list({}, net);
    EXPECT_NE(text.find("COM1 is tcp://127.0.0.1:4001, a serial port on the network.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("COM2 is rfc2217://lab-server:7000, a serial port on the network.\n"), std::string::npos) << text;
}

TEST(DeviceList, AnEmptyTreeListsNothing) {
    char tmpl[] = "/tmp/tarv-devs-XXXXXX";
    fs::path root = mkdtemp(tmpl);
    // The COM settings only label what the search finds; they add no entries of their own.
    const std::string com[2] = {"/dev/ttyS0", "/dev/ttyS1"};
    EXPECT_TRUE(find_serial_devices(root.string(), com).empty());
    fs::remove_all(root);
}

}  // namespace
}  // namespace host
