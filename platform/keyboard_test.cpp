/*
 * Pushes keys past the bound of a KeyQueue and compares what stays, to show that the oldest keys
 * go first and that no 0 is parted from its scan code by a drop.
 */
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <string>

namespace pc {
namespace {

std::string drain(KeyQueue& q) {
    std::string s;
    while (q.key_waiting()) s += char(q.take_key());
    return s;
}

TEST(KeyQueue, TypeAheadKeepsTheLastFifteenKeys) {
    KeyQueue q;
    q.max_keys = TYPE_AHEAD_KEYS;
    const std::string paste = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (char c : paste) q.push(uint8_t(c));
    q.push(27);
    EXPECT_EQ(q.keys(), 15u);
    // 36 pasted keys and the Esc make 37, so 22 are dropped, A to V.
    EXPECT_EQ(q.dropped, paste.size() + 1 - 15);
    EXPECT_EQ(drain(q), "WXYZ0123456789\x1b") << "the newest 14 of the paste, then the Esc";
}

TEST(KeyQueue, AnExtendedKeyIsOneKeyAndIsNeverCut) {
    struct Case {
        const char* name;
        std::vector<uint8_t> in;
        size_t taken_first;   // codes the program takes before the pushes of `more`
        std::vector<uint8_t> more;
        std::vector<uint8_t> left;
    };
    // In the third case the taken 0 leaves 31, A, B, which is two keys. C fills the queue, and D
    // then drops A from behind the 31.
    const Case cases[] = {
        {"pairs count as one key each", {0, 31, 0, 59, 'A'}, 0, {}, {0, 31, 0, 59, 'A'}},
        {"the oldest pair goes whole", {0, 31, 'A', 'B'}, 0, {'C'}, {'A', 'B', 'C'}},
        {"a started key keeps its scan code", {0, 31, 'A', 'B'}, 1, {'C', 'D'}, {31, 'B', 'C', 'D'}},
        {"a 0 and its scan code pushed apart", {'A', 'B', 'C'}, 0, {0, 88}, {'B', 'C', 0, 88}},
    };
    for (const Case& c : cases) {
        KeyQueue q;
        q.max_keys = 3;
        q.push_codes(c.in);
        for (size_t i = 0; i < c.taken_first; ++i) q.take_key();
        // Two single pushes test the moment between them: the 0 alone is a fourth key and drops A,
        // then 88 completes it and the count stays at three.
        if (c.more.size() == 2 && c.more[0] == 0) {
            q.push(0);
            q.push(c.more[1]);
        } else {
            q.push_codes(c.more);
        }
        std::vector<uint8_t> left(q.codes.begin(), q.codes.end());
        EXPECT_EQ(left, c.left) << c.name;
    }
}

TEST(KeyQueue, WithoutABoundNothingIsDropped) {
    KeyQueue q;
    // max_keys is left at 0, which keeps push_key out of its dropping loop.
    for (int i = 0; i < 400; ++i) q.push('A');
    EXPECT_EQ(q.keys(), 400u);
    EXPECT_EQ(q.dropped, 0u);
}

}  // namespace
}  // namespace pc
