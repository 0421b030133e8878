// The power-on mark in a stream: whole, inside other text, split over reads, after false starts.
#include "protocol/PowerOnMatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The result is that of this one call: true if the mark was completed within this text. An empty
// string becomes a call with size 0.
bool FeedText(CPowerOnMatcher& m, const std::string& text) {
    return m.Feed(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(PowerOnMatcher, SeesTheMarkHoweverTheReadsCutIt) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        std::vector<bool> completes;  // by each read
    };
    const std::vector<Case> cases = {
        {"whole", {"Init"}, {true}},
        {"inside the power-on text", {"\r\nVer 1.0\r\nInit End\r\n"}, {true}},
        {"one byte per read", {"I", "n", "i", "t"}, {false, false, false, true}},
        {"split in two", {"xxIn", "it End"}, {false, true}},
        {"an empty read between the halves", {"In", "", "it"}, {false, false, true}},
        {"a false start, then the mark", {"IniInit"}, {true}},
        {"a false start ended by the next read's first byte", {"Ini", "Init"}, {false, true}},
        {"the first byte doubled", {"IInit"}, {true}},
        {"a broken start is not taken up again", {"Ini", "x", "t"}, {false, false, false}},
        {"a gap inside", {"Ini t"}, {false}},
        {"letters in another case", {"init", "INIT"}, {false, false}},
        {"cut short at the end", {"xxIni"}, {false}},
        {"twice in one read", {"InitInit"}, {true}},
        {"once per read", {"Init", "Init"}, {true, true}},
        {"stays seen after other bytes", {"Init", "xyz"}, {true, false}},
    };
    // Both matchers are new for each case, because a partial match carries over from read to read
    // and would leak into the next case.
    for (const Case& c : cases) {
        CPowerOnMatcher batches;
        CPowerOnMatcher bytes;
        bool expectSeen = false;
        // Each case needs as many entries in completes as in reads, since one index serves both.
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            EXPECT_EQ(FeedText(batches, c.reads[i]), c.completes[i]) << c.name << ", read " << i;
            // Once true it stays true: for "Init" then "xyz" the reads give true and false, yet
            // Seen() must still hold.
            expectSeen = expectSeen || c.completes[i];
            bool byByte = false;
            // Feed stands left of the || so that it runs for every byte; the other way round, the
            // bytes after a completed mark would be skipped.
            for (char ch : c.reads[i]) byByte = bytes.Feed(std::uint8_t(ch)) || byByte;
            EXPECT_EQ(byByte, c.completes[i]) << c.name << ", read " << i << " byte by byte";
        }
        EXPECT_EQ(batches.Seen(), expectSeen) << c.name;
        EXPECT_EQ(bytes.Seen(), expectSeen) << c.name;
    }
}

TEST(PowerOnMatcher, ResetForgetsTheMarkAndAPartialMatch) {
    CPowerOnMatcher m;
    ASSERT_TRUE(FeedText(m, "Init"));
    m.Reset();
    EXPECT_FALSE(m.Seen());
    FeedText(m, "In");
    m.Reset();
    // Had the "In" outlived the reset, these two bytes would complete the mark.
    EXPECT_FALSE(FeedText(m, "it"));
    EXPECT_FALSE(m.Seen());
}

}  // namespace
