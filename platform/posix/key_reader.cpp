#include "platform/posix/key_reader.h"

#include <algorithm>

namespace host {

namespace {

// The length of the UTF-8 character a lead byte opens, or 0 for a byte no character starts with.
size_t utf8_length(uint8_t b) {
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

bool continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The code point of the `len`-byte character at s (its bytes checked already), or -1 for an
// overlong form, a surrogate or a value past U+10FFFF.
long utf8_value(const uint8_t* s, size_t len) {
    static const uint8_t lead_mask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    static const long least[5] = {0, 0, 0x80, 0x800, 0x10000};
    long v = s[0] & lead_mask[len];
    for (size_t i = 1; i < len; ++i) v = (v << 6) | (s[i] & 0x3F);
    if (v < least[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return -1;
    return v;
}

}  // namespace

void KeyReader::bind(const std::string& sequence, uint32_t key) {
    if (sequence.size() < 2 || sequence[0] != '\033') return;
    for (auto& b : bindings_)
        if (b.first == sequence) {
            b.second = key;
            return;
        }
    bindings_.emplace_back(sequence, key);
    std::stable_sort(bindings_.begin(), bindings_.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

uint32_t KeyReader::bound(const std::string& sequence) const {
    for (const auto& b : bindings_)
        if (b.first == sequence) return b.second;
    return 0;
}

void KeyReader::feed(const uint8_t* data, size_t n) { held_.append(reinterpret_cast<const char*>(data), n); }

bool KeyReader::partial() const {
    if (held_.empty()) return false;
    if (utf8_) {
        // A lead byte among the last three without all its continuation bytes after it.
        const size_t n = held_.size();
        for (size_t back = 1; back <= 3 && back <= n; ++back) {
            const uint8_t b = uint8_t(held_[n - back]);
            if (continuation(b)) continue;
            const size_t len = utf8_length(b);
            if (len > back) return true;
            break;
        }
    }
    const size_t esc = held_.rfind('\033');
    if (esc == std::string::npos || held_.size() - esc > 16) return false;
    const std::string tail = held_.substr(esc);
    if (tail.size() == 1) return true;
    for (const auto& b : bindings_)
        if (b.first.size() > tail.size() && b.first.compare(0, tail.size(), tail) == 0) return true;
    // An escape sequence whose final byte has not come yet: CSI or SS3, then parameters.
    if (tail[1] != '[' && tail[1] != 'O') return false;
    for (size_t i = 2; i < tail.size(); ++i)
        if (uint8_t(tail[i]) < 0x20 || uint8_t(tail[i]) > 0x3F) return false;
    return true;
}

std::vector<TermKey> KeyReader::take() {
    std::vector<TermKey> keys;
    const auto* s = reinterpret_cast<const uint8_t*>(held_.data());
    const size_t n = held_.size();
    for (size_t i = 0; i < n;) {
        if (s[i] == 0x1B) {
            const auto hit = std::find_if(bindings_.begin(), bindings_.end(), [&](const auto& b) {
                return b.first.size() <= n - i && held_.compare(i, b.first.size(), b.first) == 0;
            });
            if (hit != bindings_.end()) {
                keys.push_back({true, hit->second});
                i += hit->first.size();
                continue;
            }
        }
        if (!utf8_ || s[i] < 0x80) {
            keys.push_back({false, s[i]});
            ++i;
            continue;
        }
        // A byte that starts no character, or a character cut short or malformed, is no key.
        const size_t len = utf8_length(s[i]);
        size_t have = 1;
        while (have < len && i + have < n && continuation(s[i + have])) ++have;
        if (len != 0 && have == len) {
            const long v = utf8_value(s + i, len);
            if (v >= 0) keys.push_back({false, uint32_t(v)});
        }
        i += have;
    }
    held_.clear();
    return keys;
}

}  // namespace host
