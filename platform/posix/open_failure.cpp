/*
 * Turns a failed open of a serial device into a sentence that tells the user what to do. The errno
 * becomes a status through open_status_for; fill_permission_facts and what_it_is look up the
 * details that the denied and not-serial sentences use. open_failure_words looks up nothing about
 * the device and works from the OpenFailure alone, so the caller must fill the record first.
 */
#include "platform/posix/open_failure.h"

#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace host {

namespace {

const char* com_name(int port) { return port == 1 ? "COM2" : "COM1"; }

// The mask 0400 moves right one bit per letter, from owner read to others' execute: a character
// device with mode 0660 gives "crw-rw----".
std::string mode_string(mode_t m) {
    std::string s = S_ISCHR(m) ? "c" : S_ISDIR(m) ? "d" : S_ISBLK(m) ? "b" : "-";
    const char* rwx = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) s += (m & (0400 >> i)) ? rwx[i] : '-';
    return s;
}

}  // namespace

// ENOENT shares a status with the errnos of a device that is there but does not answer;
// open_failure_words separates them again by err.
int open_status_for(int err) {
    switch (err) {
        case ENOENT: case ENXIO: case ENODEV: case EIO: return pc::OPEN_NO_DEVICE;
        case EACCES: case EPERM: case EROFS: return pc::OPEN_DENIED;
        case EBUSY: return pc::OPEN_BUSY;
        case EISDIR: return pc::OPEN_NOT_SERIAL;
        default: return pc::OPEN_FAILED;
    }
}

// Needs f.path. If stat fails nothing is filled, and the empty group later selects the short "ask
// the administrator" sentence.
void fill_permission_facts(OpenFailure& f) {
    struct stat st;
    if (stat(f.path.c_str(), &st) != 0) return;
    f.mode = mode_string(st.st_mode);
    if (group* g = getgrgid(st.st_gid)) {
        f.group = g->gr_name;
        if (passwd* pw = getpwuid(getuid())) {
            f.user = pw->pw_name;
            // A primary group stands in the passwd entry and often not in the group's member list,
            // so both are looked at.
            if (pw->pw_gid == st.st_gid) f.user_in_group_db = true;
            for (char** m = g->gr_mem; m && *m; ++m)
                if (f.user == *m) f.user_in_group_db = true;
        }
    }
    gid_t groups[256];
    int n = getgroups(256, groups);
    // POSIX leaves open whether getgroups reports the effective group, so it is tested by itself.
    // If getgroups fails, n is -1 and the loop below does nothing.
    if (getegid() == st.st_gid) f.process_in_group = true;
    for (int i = 0; i < n; ++i)
        if (groups[i] == st.st_gid) f.process_in_group = true;
    if (f.user.empty()) f.user = "you";
}

// stat follows links, so a /dev/serial/by-id name is judged by its target. The character device
// answer relies on the caller having found that it is no terminal.
std::string what_it_is(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "";
    if (S_ISREG(st.st_mode)) return "a regular file";
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (S_ISFIFO(st.st_mode)) return "a pipe";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode)) return "a character device that is not a terminal";
    return "";
}

std::string open_failure_words(const OpenFailure& f) {
    std::string who = std::string(com_name(f.port)) + " (" + f.path + "): ";
    std::string flag = f.port == 1 ? "--com2" : "--com1";
    std::string env = f.port == 1 ? "TARV_COM2" : "TARV_COM1";
    switch (f.status) {
        case pc::OPEN_NO_DEVICE:
            if (f.err == ENOENT)
                return who + "the device does not exist. Plug in the serial adapter, or name the "
                             "right device with " + flag + " DEV or " + env +
                       "=DEV (see ls /dev/serial/by-id/).";
            return who + "the device is there but no serial hardware answers (" + std::strerror(f.err) +
                   "). Check the adapter, or name another device with " + flag + " DEV or " + env +
                   "=DEV.";
        case pc::OPEN_DENIED: {
            std::string s = who + "permission denied.";
            if (f.group.empty()) return s + " Ask the administrator for access to the device.";
            s += " The device belongs to group '" + f.group + "' (" + f.mode + ")";
            // The order matters. A process that already holds the group was refused by the mode,
            // so joining the group would not help. When only the database lists the user, as after
            // usermod in a running session, a new login is enough; only then is usermod advised.
            if (f.process_in_group)
                return s + ", you are in that group, but the device's permissions do not let the group "
                           "read and write it.";
            if (f.user_in_group_db)
                return s + " and " + f.user + " is in that group, but this login started before it was "
                       "added: log out and in again (or run 'newgrp " + f.group + "').";
            return s + " and " + f.user + " is not in that group. Add yourself with\n  sudo usermod -aG " +
                   f.group + " $USER\nthen log out and in again (or run 'newgrp " + f.group + "').";
        }
        case pc::OPEN_BUSY:
            return who + "busy: another program holds the port (a terminal program such as picocom, "
                         "minicom or screen, or another copy of this one). Close it and try again.";
        case pc::OPEN_NOT_SERIAL:
            return who + "not a serial device" + (f.what_it_is.empty() ? "" : " (it is " + f.what_it_is + ")") +
                   ". Name a serial port such as /dev/ttyUSB0 with " + flag + " DEV or " + env + "=DEV.";
        // Leaves out the usual prefix, because com_name calls every port but 1 COM1.
        case pc::OPEN_BAD_PORT:
            return "there is no such port: only COM1 and COM2 exist.";
        case pc::OPEN_FAILED:
            return who + "cannot be opened: " + std::strerror(f.err) + ".";
        default:
            return "";
    }
}

}  // namespace host
