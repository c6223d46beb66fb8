// The wire side of both parameter transfers, apart from any panel: the upload's 64 requests
// with the checksum and its retries, the download's 64 texts with their counts, the reply and
// count lines, and the parameter file read and written whole (atomically). The full-screen
// transfers and the scripted ones run these same steps; what they show goes through a
// TransferWatch. Calls the link, the shared transfer steps and the DOS file layer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "tarvterm/core/tarv.h"
#include "protocol/wire.h"

namespace tarv {

// The bytes of one upload, in the order the file holds them.
struct UploadBuffer {
    uint8_t bytes[PARAMETER_FILE_SIZE] = {};
    int16_t count = 0;
};

constexpr size_t PARAMETER_LINE_MAX = 41;  // characters kept of a value reply line
constexpr size_t CHECKSUM_LINE_MAX = 9;    // characters kept of the checksum reply line

// What a transfer tells the one who runs it. Every member may be empty.
struct TransferWatch {
    // The controller took the transfer command (its echo came): the exchange proper begins.
    std::function<void()> started;
    // Parameter n (1-64) went across with value v (an upload: as received, the checksum not
    // yet judged; a download: accepted by the controller's count).
    std::function<void(int n, int16_t v)> parameter_done;
    // The controller's checksum disagreed with the sum of the values: true runs the 64
    // requests again (the menu key is not sent again), false ends the upload with 205.
    // Empty: ask again for as long as the checksums differ.
    std::function<bool()> checksum_mismatch;
};

// Adds one byte at the count: 0, or 207 with the buffer full (nothing added).
int16_t upload_append(UploadBuffer& buffer, uint8_t byte);

// A reply line's value: the number text of the line read as a 16-bit value. False (value 0)
// when the line holds no digit.
bool reply_value(const char* line, int16_t& value);

// Reads a reply line up to its CR into line (max characters kept, the rest of the line dropped,
// NUL-terminated; line holds max + 1 bytes): 0, or 206 after a silence.
int16_t read_reply_line(Tarv& t, char* line, size_t max);

// Takes the controller's count line (five spaces in a row, then a digit, then CR) and gives the
// digit's value in count: 0, or 206 after a silence.
int16_t read_count_line(Tarv& t, int& count);

// The upload on the wire, from the menu key to the 'Y' after a matching checksum; buffer then
// holds the 128 bytes. Gives 0, 202/208 (link), 203 (wrong echo), 206 (no echo or no reply),
// 207 (buffer full), or 205 when watch.checksum_mismatch declined another pass.
int16_t upload_exchange(Tarv& t, uint8_t menu_key, UploadBuffer& buffer, const TransferWatch& watch);

// The download on the wire, from the menu key to the controller's closing line feed, of the
// 128 bytes of a parameter file. Gives 0 when all 64 parameters were accepted, else 202/208
// (link), 203 (wrong echo) or 206 (no echo, or a silence where the controller should answer).
int16_t download_exchange(Tarv& t, uint8_t menu_key, const uint8_t file[PARAMETER_FILE_SIZE],
                          const TransferWatch& watch);

// Reads the first 128 bytes of the parameter file at host_path into file. Gives the number of
// bytes read (128 for a usable file, fewer for a short one), or -1 when it cannot be read.
int read_parameter_file(const std::string& host_path, uint8_t file[PARAMETER_FILE_SIZE]);

// Replaces the file at host_path with the 128 bytes of a complete upload, in one atomic
// rename: 0, or the DOS error number of the failure (the old file is then as it was).
int save_parameter_file(const std::string& host_path, const UploadBuffer& buffer);

}  // namespace tarv
