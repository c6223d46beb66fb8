/*
 * Moves 64 parameters between the controller and a 128-byte buffer, sending one echoed character
 * at a time, and reads or writes that buffer on disk. An upload repeats whole passes until the
 * checksums agree or the watch declines, while a download repeats a single parameter until the
 * controller's count agrees. The first error ends either exchange, and both clear transfer_active
 * before returning.
 */
#include "tarvterm/transfer/exchange.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/dos/dos_file.h"
#include "tarvterm/core/errors.h"
#include "tarvterm/link/link.h"
#include "tarvterm/transfer/transfer_steps.h"

namespace tarv {

namespace {

// One pass of the 64 requests and the checksum. Gives 0 with matched set when the controller's
// checksum agreed, else the error that ended the pass.
int16_t upload_pass(Tarv& t, UploadBuffer& buffer, const TransferWatch& watch, bool& matched) {
    matched = false;
    // Each value is at least -32768, so 64 of them stay within 2,097,152 either way and the 32-bit
    // sum cannot overflow.
    int32_t sum = 0;
    (void)t.pc.serial.port_get_char(t.port_handle);
    char line[PARAMETER_LINE_MAX + 1];
    for (int n = 0; n < PARAMETER_COUNT; ++n) {
        brief_pause(t);
        if (int16_t err = send_echoed(t, UPLOAD_REQUEST)) return err;
        if (int16_t err = read_reply_line(t, line, PARAMETER_LINE_MAX)) return err;
        int16_t v = 0;
        reply_value(line, v);  // a line without a digit counts as 0; the checksum judges it
        sum += v;
        uint8_t pair[2];
        put_parameter(pair, 0, v);
        if (int16_t err = upload_append(buffer, pair[0])) return err;
        if (int16_t err = upload_append(buffer, pair[1])) return err;
        if (watch.parameter_done) watch.parameter_done(n + 1, v);
    }
    const int16_t checksum = upload_checksum(sum);
    if (int16_t err = send_echoed(t, UPLOAD_SUM_REQUEST)) return err;
    if (int16_t err = send_echoed(t, UPLOAD_SUM_REQUEST)) return err;
    if (int16_t err = read_reply_line(t, line, CHECKSUM_LINE_MAX)) return err;
    int16_t reported = 0;
    // A checksum line without a digit confirms nothing: it counts as a mismatch.
    matched = reply_value(line, reported) && reported == checksum;
    return 0;
}

// One parameter: its text and CR until the controller's count agrees, then 'Y'.
int16_t send_parameter(Tarv& t, int16_t value) {
    char text[8];
    // Value 123 goes as a space and 00123, 6 characters, so the count to match is 7. -32768 goes
    // as --32768 and gives 8, still a single digit as read_count_line needs; with its NUL that
    // text fills all 8 bytes.
    const int length = parameter_text(value, text) + 1;  // the CR counts
    for (;;) {
        for (const char* p = text; *p; ++p)
            if (int16_t err = send_echoed(t, uint8_t(*p))) return err;
        if (int16_t err = send_echoed(t, 0x0D)) return err;
        int count = 0;
        if (int16_t err = read_count_line(t, count)) return err;
        int16_t err = 0;
        send_char(t, count == length ? ACCEPT : REJECT, 0, err);
        if (err != 0 || count == length) return err;
    }
}

}  // namespace

int16_t upload_append(UploadBuffer& buffer, uint8_t byte) {
    if (buffer.count >= PARAMETER_FILE_SIZE) return E_BUFFER;
    buffer.bytes[buffer.count++] = byte;
    return 0;
}

bool reply_value(const char* line, int16_t& value) {
    char text[NUMBER_TEXT_MAX + 1];
    number_text(line, text);
    return number_value(text, value);
}

int16_t read_reply_line(Tarv& t, char* line, size_t max) {
    // One deadline spans the whole line, so bytes that keep arriving without a CR cannot keep
    // renewing the wait.
    const int64_t deadline = step_deadline(t);
    size_t n = 0;
    for (;;) {
        uint8_t c = 0;
        int16_t err = receive_awaited(t, c, deadline);
        if (err != 0) {
            line[n] = 0;
            return err;
        }
        if (c == 0x0D) break;
        // Characters beyond max are still taken off the line, or they would be read as the start
        // of the next reply.
        if (n < max) line[n++] = char(c);
    }
    line[n] = 0;
    return 0;
}

int16_t read_count_line(Tarv& t, int& count) {
    const int64_t deadline = step_deadline(t);
    uint8_t c = 0;
    // Any other byte resets the run: after three spaces and an x, five more spaces are needed.
    // Spaces beyond the fifth are skipped by the digit loop below.
    for (int spaces = 0; spaces < 5;) {
        if (int16_t err = receive_awaited(t, c, deadline)) return err;
        spaces = c == ' ' ? spaces + 1 : 0;
    }
    do {
        if (int16_t err = receive_awaited(t, c, deadline)) return err;
    } while (c < '0' || c > '9');
    count = c - '0';
    return await_char(t, 0x0D, deadline);
}

int16_t upload_exchange(Tarv& t, uint8_t menu_key, UploadBuffer& buffer, const TransferWatch& watch) {
    t.transfer_active = 1;
    buffer.count = 0;
    brief_pause(t);
    // Bytes from before the menu key are dropped, since one left waiting could be taken for its
    // echo.
    t.pc.serial.port_flush_rx(t.port_handle);
    int16_t err = send_echoed(t, menu_key);
    if (err == 0 && watch.started) watch.started();
    while (err == 0) {
        bool matched = false;
        err = upload_pass(t, buffer, watch, matched);
        if (err != 0) break;
        if (matched) {
            brief_pause(t);
            err = send_echoed(t, ACCEPT);
            break;
        }
        if (watch.checksum_mismatch && !watch.checksum_mismatch()) err = E_CHECKSUM;
        // A full pass appends 128 bytes, so without this reset the first append of the next pass
        // would fail with E_BUFFER.
        buffer.count = 0;
    }
    t.transfer_active = 0;
    return err;
}

int16_t download_exchange(Tarv& t, uint8_t menu_key, const uint8_t file[PARAMETER_FILE_SIZE],
                          const TransferWatch& watch) {
    t.transfer_active = 1;
    t.pc.serial.port_flush_rx(t.port_handle);
    int16_t err = send_echoed(t, menu_key);
    if (err == 0) err = send_echoed(t, DOWNLOAD_COMMAND, 'D');
    if (err == 0 && watch.started) watch.started();
    for (int n = 0; n < PARAMETER_COUNT && err == 0; ++n) {
        err = await_char(t, DOWNLOAD_REQUEST);
        const int16_t v = parameter_at(file, n);
        if (err == 0) err = send_parameter(t, v);
        if (err == 0 && watch.parameter_done) watch.parameter_done(n + 1, v);
    }
    // The 64th accepted parameter does not finish the exchange: the closing line feed must arrive
    // too, or the result is an error.
    if (err == 0) err = await_char(t, 0x0A);
    t.transfer_active = 0;
    return err;
}

int read_parameter_file(const std::string& host_path, uint8_t file[PARAMETER_FILE_SIZE]) {
    int fd = -1;
    if (dos::dos_open_regular(host_path, O_RDONLY, fd) != 0) return -1;  // a file only, no FIFO
    int got = 0;
    // One read may deliver only part of the file. A 100-byte file gives 100 and then 0, so the
    // result is 100; a longer file stops at 128.
    while (got < PARAMETER_FILE_SIZE) {
        ssize_t n = read(fd, file + got, size_t(PARAMETER_FILE_SIZE - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            got = -1;
            break;
        }
        if (n == 0) break;
        got += int(n);
    }
    close(fd);
    return got;
}

int save_parameter_file(const std::string& host_path, const UploadBuffer& buffer) {
    // The full array is written whatever count says, so a caller must pass the buffer only after
    // upload_exchange gave 0.
    return dos::dos_write_file_atomic(host_path, buffer.bytes, sizeof buffer.bytes);
}

}  // namespace tarv
