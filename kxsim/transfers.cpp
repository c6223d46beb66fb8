// The parameter transfer engines: the upload (a value per 'U', the checksum after two 'A's)
// and the download (request, text, count, verdict), with the faults that act on them. Calls
// the controller's output and hands any other byte back to the command interpreter.
#include <algorithm>
#include <string>

#include "kxsim/controller.h"
#include "kxsim/controller_internal.h"

namespace kxsim {

void Controller::end_of_parameter(int parameter, bool answered) {
    if (faults_.silent_after_parameter > 0 && parameter == faults_.silent_after_parameter)
        faults_.silent_from = answered ? byte_index_ + 1 : byte_index_;
}

void Controller::transfer_mode(Drive& d, uint8_t b) {
    ++d.transfer_byte;
    if (b == tarv::UPLOAD_REQUEST) {
        echo(b, true, d.transfer_byte);
        if (d.upload_next >= tarv::PARAMETER_COUNT) d.upload_next = 0;
        char text[8];
        tarv::parameter_text(d.eeprom[d.upload_next++], text);
        emit(std::string(text) + (opt_.upload_line_feed ? "\r\n" : "\r"));
        end_of_parameter(d.upload_next, true);
        return;
    }
    if (b == tarv::UPLOAD_SUM_REQUEST) {
        echo(b, true, d.transfer_byte);
        if (++d.upload_a < 2) return;
        int32_t sum = 0;
        for (int16_t v : d.eeprom) sum += v;
        int16_t check = tarv::upload_checksum(sum);
        if (faults_.bad_checksum > 0) {
            --faults_.bad_checksum;
            check = check == 32767 ? 0 : int16_t(check + 1);
        }
        char text[8];
        tarv::parameter_text(check, text);
        emit(std::string(text) + (opt_.upload_line_feed ? "\r\n" : "\r"));
        d.upload_a = 0;
        d.upload_next = 0;  // a retry asks for every parameter again
        return;
    }
    if (b == tarv::ACCEPT) {
        echo(b, true, d.transfer_byte);
        d.mode = Mode::COMMAND;
        answer(d, "");
        return;
    }
    if (b == tarv::DOWNLOAD_COMMAND || b == 'D') {
        echo(opt_.download_echo_upper ? 'D' : b, true, d.transfer_byte);
        d.mode = Mode::DOWNLOAD_TEXT;
        d.download_next = 0;
        d.line.clear();
        emit_byte(tarv::DOWNLOAD_REQUEST);
        return;
    }
    // Anything else ends the transfer and counts as ordinary input.
    d.mode = Mode::COMMAND;
    command_mode(d, b);
}

void Controller::download_text(Drive& d, uint8_t b) {
    ++d.transfer_byte;
    echo(b, true, d.transfer_byte);
    if (b != CR) {
        if (d.line.size() < size_t(COMMAND_LINE_MAX)) d.line += char(b);
        return;
    }
    int count = std::min(int(d.line.size()) + 1, 9);
    if (faults_.bad_count > 0) {
        --faults_.bad_count;
        count = count == 9 ? 8 : count + 1;
    }
    emit("     " + std::string(1, char('0' + count)) + "\r");
    d.mode = Mode::DOWNLOAD_VERDICT;
}

void Controller::download_verdict(Drive& d, uint8_t b) {
    ++d.transfer_byte;
    if (b == tarv::REJECT) {  // the same text comes again, without a new request
        d.line.clear();
        d.mode = Mode::DOWNLOAD_TEXT;
        return;
    }
    if (b != tarv::ACCEPT) {
        d.line.clear();
        d.mode = Mode::COMMAND;
        command_mode(d, b);
        return;
    }
    char number[tarv::NUMBER_TEXT_MAX + 1];
    tarv::number_text(d.line.c_str(), number);
    int16_t v;
    if (tarv::number_value(number, v)) {
        d.eeprom[d.download_next] = v;
        d.working[d.download_next] = v;
    }
    d.line.clear();
    ++d.download_next;
    end_of_parameter(d.download_next, false);
    if (d.download_next < tarv::PARAMETER_COUNT) {
        d.mode = Mode::DOWNLOAD_TEXT;
        emit_byte(tarv::DOWNLOAD_REQUEST);
        return;
    }
    d.mode = Mode::COMMAND;
    emit_byte(LF);
    answer(d, "");
}

}  // namespace kxsim
