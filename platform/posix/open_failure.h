// Why a serial device could not be opened, in plain words: the status for an errno, the facts
// looked up for a refused open (the device's group and mode, the user's groups) and the
// sentence told to the user. Calls stat and the passwd and group databases.
#pragma once
#include <string>

#include "platform/serial.h"

namespace host {

// The plain-words reason for a failed open (pure; the driver fills in what it looked up).
struct OpenFailure {
    int status = pc::OPEN_OK;
    int port = 0;                 // 0 COM1, 1 COM2
    std::string path;
    int err = 0;                  // errno of the failing call
    std::string group;            // the device's group (denied)
    std::string user;             // who we are (denied)
    bool user_in_group_db = false;    // /etc/group lists the user (or it is the primary group)
    bool process_in_group = false;    // this process has the group now
    std::string mode;             // "crw-rw----" (denied)
    std::string what_it_is;       // "a regular file", "a directory" (not serial)
};
std::string open_failure_words(const OpenFailure& f);

// The open status for the errno of a failed open() of a device.
int open_status_for(int err);
// Fills group, user, mode and the two membership flags for a device that refused us.
void fill_permission_facts(OpenFailure& f);
// "a regular file", "a directory", ... for what stands at path, or "".
std::string what_it_is(const std::string& path);

}  // namespace host
