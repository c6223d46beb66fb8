/*
 * Checks how KeyReader cuts terminal bytes into keys, when it reports a key cut short, and how its
 * bindings are replaced and looked up. The table-driven tests build a fresh reader for each case
 * through one shared set of bindings, so no held bytes leak from one case into the next. Bytes go
 * in with feed, and what take gives back is compared key by key with the expected list.
 */
#include "platform/posix/key_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace host {
namespace {

TermKey ch(uint32_t c) { return {false, c}; }
TermKey fn(uint32_t k) { return {true, k}; }

// Bindings as xterm's terminfo entry gives them (kf1 SS3 P, kf5 CSI 15 ~, kcuu1 SS3 A) and one
// that is a prefix of another (CSI 1 ~ and CSI 1 1 ~, as the console binds Home and PuTTY's F1).
KeyReader xterm_like(bool utf8) {
    KeyReader r(utf8);
    r.bind("\033OP", fkey::F(1));
    r.bind("\033[15~", fkey::F(5));
    r.bind("\033OA", fkey::UP);
    r.bind("\033[1~", fkey::HOME);
    r.bind("\033[11~", fkey::F(1));
    r.bind("\177", fkey::BACKSPACE);  // a single byte stays a character
    return r;
}

// Feeds the bytes in one piece, so a case shows what a whole burst yields; take then clears what
// is held.
std::vector<TermKey> read_all(KeyReader& r, const std::string& bytes) {
    r.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return r.take();
}

// Compares lengths first, so the loop can index both lists with one counter.
bool same(const std::vector<TermKey>& a, const std::vector<TermKey>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].function != b[i].function || a[i].code != b[i].code) return false;
    return true;
}

TEST(KeyReader, CutsBytesIntoKeys) {
    struct Case {
        const char* name;
        bool utf8;
        std::string bytes;
        std::vector<TermKey> keys;
    };
    // A three-byte case traced: E2 96 88 gives 0x2000 | 0x580 | 0x08 = 0x2588. ED A0 80 gives
    // 0xD800, a surrogate, so its three bytes are skipped together and only the c comes out.
    const Case cases[] = {
        {"plain text", true, "ab", {ch('a'), ch('b')}},
        {"bound sequences between characters", true, "x\033OPy\033[15~", {ch('x'), fn(fkey::F(1)), ch('y'), fn(fkey::F(5))}},
        {"the longest binding wins", true, "\033[11~\033[1~", {fn(fkey::F(1)), fn(fkey::HOME)}},
        {"an unbound sequence comes as its characters", true, "\033[1;5A", {ch(27), ch('['), ch('1'), ch(';'), ch('5'), ch('A')}},
        {"Esc then a bound sequence (Alt with the key)", true, "\033\033OA", {ch(27), fn(fkey::UP)}},
        {"a single-byte binding is still a character", true, "\177", {ch(0x7F)}},
        {"a lone Esc", true, "\033", {ch(27)}},
        {"two-byte UTF-8", true, "\xc3\xa9", {ch(0xE9)}},
        {"three-byte UTF-8", true, "\xe2\x96\x88", {ch(0x2588)}},
        {"four-byte UTF-8", true, "\xf0\x9f\x98\x80", {ch(0x1F600)}},
        {"a stray continuation byte is no key", true, "\x80" "a", {ch('a')}},
        {"an overlong form is no key", true, "\xc0\xaf" "b", {ch('b')}},
        {"a surrogate is no key", true, "\xed\xa0\x80" "c", {ch('c')}},
        {"a character cut short by another", true, "\xc3" "d", {ch('d')}},
        {"outside UTF-8 a byte is a character", false, "\xe9\xa3", {ch(0xE9), ch(0xA3)}},
        {"outside UTF-8 sequences still bind", false, "\033OP\xe9", {fn(fkey::F(1)), ch(0xE9)}},
    };
    for (const Case& c : cases) {
        KeyReader r = xterm_like(c.utf8);
        EXPECT_TRUE(same(read_all(r, c.bytes), c.keys)) << c.name;
        EXPECT_TRUE(r.take().empty()) << c.name << ": nothing is held after take";
    }
}

TEST(KeyReader, PartialWhileAKeyMayStillBeComing) {
    struct Case {
        std::string bytes;
        bool partial;
    };
    // For E2 96 the backward scan skips 96 and finds E2 two bytes from the end; it opens three, so
    // the key is partial. In Esc [ 1 ; 5 A the A lies above 0x3F and ends the sequence, so it is
    // not.
    const Case cases[] = {
        {"", false},
        {"a", false},
        {"\033", true},           // Esc, or the start of a sequence
        {"a\033", true},
        {"\033O", true},          // SS3 without its final byte
        {"\033[1", true},         // a prefix of a binding
        {"\033[1;5", true},       // an escape sequence whose final byte has not come
        {"\033[1;5A", false},
        {"\033OP", false},        // a whole binding
        {"\033x", false},         // Alt-x
        {"\033[15~a", false},
        {"\xc3", true},           // UTF-8 cut short
        {"\xe2\x96", true},
        {"\xe2\x96\x88", false},
        {"\xc3\xa9", false},
    };
    for (const Case& c : cases) {
        KeyReader r = xterm_like(true);
        r.feed(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(r.partial(), c.partial) << testing::PrintToString(c.bytes);
    }
    // The same C3 byte that is partial in the table is complete here, because the UTF-8 scan is
    // skipped.
    KeyReader latin(false);
    latin.feed(reinterpret_cast<const uint8_t*>("\xc3"), 1);
    EXPECT_FALSE(latin.partial()) << "outside UTF-8 a high byte is a whole character";
}

TEST(KeyReader, BindReplacesAndBoundTells) {
    KeyReader r(true);
    EXPECT_EQ(r.bound("\033OH"), 0u);
    r.bind("\033OH", fkey::HOME);
    r.bind("\033OH", fkey::END);
    // The second bind must overwrite the first entry: lookups stop at the first match, so an
    // appended duplicate would leave HOME in force.
    EXPECT_EQ(r.bound("\033OH"), fkey::END);
    EXPECT_TRUE(same(read_all(r, "\033OH"), {fn(fkey::END)}));
    r.bind("", fkey::UP);
    r.bind("x", fkey::UP);
    EXPECT_EQ(r.bound("x"), 0u);
}

}  // namespace
}  // namespace host
