// The bytes the user's terminal sends, cut into keys: the sequences bound to function keys (the
// terminal's terminfo entry and the console's own bindings), then characters, in UTF-8 or,
// outside a UTF-8 locale, a byte each. Pure: the console reads the terminal and waits for the
// rest of a sequence that came cut short; decode_keys makes DOS codes of what this gives.
//
// Operations: bind bound feed partial take
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/key_decode.h"

namespace host {

class KeyReader {
  public:
    explicit KeyReader(bool utf8) : utf8_(utf8) {}

    // Binds `sequence` to function key `key`, replacing what it was bound to. Only sequences
    // that start with Esc and have more after it are bound: a single byte is a character.
    void bind(const std::string& sequence, uint32_t key);
    // The key `sequence` is bound to, or 0.
    uint32_t bound(const std::string& sequence) const;

    void feed(const uint8_t* data, size_t n);
    // True when what is held ends in the middle of a key: an Esc, the start of a bound or an
    // escape sequence, a UTF-8 character cut short. The rest may still be on its way.
    bool partial() const;
    // Every key held, in order, as one burst; what was cut short goes out as it stands.
    std::vector<TermKey> take();

  private:
    bool utf8_;
    std::vector<std::pair<std::string, uint32_t>> bindings_;  // longest first
    std::string held_;
};

}  // namespace host
