// The serial devices present on this host, for --list: the /dev/serial/by-id/ links with the
// devices they point at first, then ttyUSB*, ttyACM*, and the ttyS* that a UART really backs
// (the kernel makes ttyS0-ttyS31 whether or not there is hardware; its sysfs "type" is 0 then).
// Each with the COM port it is under the current options. Reads the file system only.
//
// Operations: find_serial_devices format_device_list
#pragma once
#include <string>
#include <vector>

namespace host {

struct SerialDeviceEntry {
    std::string path;    // the name to give --com1 / --com2 ("/dev/ttyUSB0", a by-id link)
    std::string target;  // where a by-id link points ("/dev/ttyUSB0"), else ""
    int com = 0;         // 1 or 2 when COM1 or COM2 is this device, else 0
};

// `root` stands in for "/" (a test's tree; "" for this host's own /dev and /sys). `com` are the
// devices of COM1 and COM2 as the options give them; a link and its target count as one device.
std::vector<SerialDeviceEntry> find_serial_devices(const std::string& root, const std::string com[2]);

// The text --list prints: one line per device ("COM1  /dev/serial/by-id/... -> /dev/ttyUSB0",
// "-     /dev/ttyS0"), then a line for a COM port whose device is not among them, then how to
// choose another (it looks only at whether a COM device exists).
std::string format_device_list(const std::vector<SerialDeviceEntry>& devices, const std::string com[2]);

}  // namespace host
