/*
 * Finds Alt scan codes and keeps a queue in which taking, counting and dropping agree on where a
 * key starts: a 0 and the code behind it are one key. Taking a 0 sets tail_, and until the next
 * take the front code is neither counted nor dropped.
 */
#include "keyboard.h"

namespace pc {

uint8_t alt_letter_scan_code(int letter) {
    static const uint8_t codes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                      49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    letter = ascii_upper(letter);
    if (letter < 'A' || letter > 'Z') return 0;
    return codes[letter - 'A'];
}

uint8_t KeyQueue::take_key() {
    uint8_t c = codes.front();
    codes.pop_front();
    // A 0 taken as a scan code ends its key and must not start another, so the old tail_ is tested
    // too.
    tail_ = !tail_ && c == 0;
    return c;
}

size_t KeyQueue::keys() const {
    size_t n = 0;
    for (size_t i = tail_ ? 1 : 0; i < codes.size(); ++n) i += (codes[i] == 0 && i + 1 < codes.size()) ? 2 : 1;
    return n;
}

void KeyQueue::push_key(const uint8_t* key, size_t n) {
    codes.insert(codes.end(), key, key + n);
    // The new key is already in, so the oldest goes. A 0 pushed alone counts as one key; its scan
    // code then joins it and drops nothing more.
    while (max_keys > 0 && keys() > max_keys) {
        const size_t first = tail_ ? 1 : 0;
        const size_t len = (codes[first] == 0 && first + 1 < codes.size()) ? 2 : 1;
        codes.erase(codes.begin() + long(first), codes.begin() + long(first + len));
        ++dropped;
    }
}

void KeyQueue::push_codes(const std::vector<uint8_t>& in) {
    for (size_t i = 0; i < in.size();) {
        const size_t len = (in[i] == 0 && i + 1 < in.size()) ? 2 : 1;
        push_key(&in[i], len);
        i += len;
    }
}

}  // namespace pc
