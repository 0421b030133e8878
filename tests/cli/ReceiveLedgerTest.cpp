// What the command line keeps of the received bytes: the latest of them over any number, what came
// back since the port opened, and the burst under way.
#include "cli/host/ReceiveLedger.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes the low byte of each number in [from, to) as two digits and a space: 254 to 257 gives "FE
// FF 00 ". An empty range gives "".
std::string HexOf(std::uint64_t from, std::uint64_t to) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::uint64_t i = from; i < to; ++i) {
        const unsigned b = unsigned(i & 0xFF);
        hex += digits[b >> 4];
        hex += digits[b & 0x0F];
        hex += ' ';
    }
    return hex;
}

TEST(ReceiveLedger, KeepsTheLatestBytesAndCountsThemAll) {
    // Kept: 4. The store is trimmed once it holds 8: the cases sit around each trim.
    for (std::uint64_t n : {0u, 1u, 4u, 5u, 7u, 8u, 9u, 12u, 13u, 300u}) {
        CReceiveLedger ledger(4);
        for (std::uint64_t i = 0; i < n; ++i) ledger.Received(std::uint8_t(i));
        // The condition keeps the unsigned n - 4 from wrapping for short inputs. For n = 300 the
        // numbers 296 to 299 are expected, which is "28 29 2A 2B ".
        EXPECT_EQ(ledger.LatestHex(), HexOf(n > 4 ? n - 4 : 0, n)) << n << " bytes";
        EXPECT_EQ(ledger.Count(), n);
    }
}

TEST(ReceiveLedger, WhatCameBackIsCountedPerPortAndTheLatestBytesRunOn) {
    CReceiveLedger ledger(4);
    for (char c : std::string("In")) {
        ledger.Received(std::uint8_t(c));
        ledger.Heard(std::uint8_t(c));
    }
    for (char c : std::string("it")) ledger.Received(std::uint8_t(c));  // our echo: received, not heard
    EXPECT_FALSE(ledger.PowerOnSeen());
    EXPECT_EQ(ledger.HeardCount(), 2u);
    // These four are heard but not received, so Count() stays at 4. The heard bytes now read
    // "InInit", and the power-on text must be found despite the false start.
    ledger.Heard('I');
    ledger.Heard('n');
    ledger.Heard('i');
    ledger.Heard('t');
    EXPECT_TRUE(ledger.PowerOnSeen());
    EXPECT_TRUE(ledger.HeardCamera());

    // Starts a burst just before the port is opened anew, to show that PortOpened drops it.
    ledger.AddToBurst(0x01, 5);
    ledger.PortOpened();
    EXPECT_EQ(ledger.HeardCount(), 0u);
    EXPECT_FALSE(ledger.PowerOnSeen());
    EXPECT_FALSE(ledger.HeardCamera());
    EXPECT_FALSE(ledger.BurstUnderWay());
    EXPECT_EQ(ledger.Count(), 4u) << "the result's bytes span every port of the command";
    EXPECT_EQ(ledger.LatestHex(), "49 6E 69 74 ");

    // A valid reply alone is enough for a camera to count as heard; it does not stand in for the
    // power-on text.
    ledger.NoteValidReply();
    EXPECT_TRUE(ledger.HeardCamera());
    EXPECT_FALSE(ledger.PowerOnSeen());
}

TEST(ReceiveLedger, ABurstEndsAtTheGapAndKeepsAtMostItsBoundOfBytes) {
    CReceiveLedger ledger(4);
    EXPECT_FALSE(ledger.BurstEndedBy(1000, 5)) << "no burst under way";
    // Six bytes arrive at 10 to 15 ms, two more than the bound of 4, each with its own time as its
    // value.
    for (std::int64_t t = 10; t < 16; ++t) ledger.AddToBurst(std::uint8_t(t), t);
    // The gap is counted from the last byte at 15: 19 leaves 4 ms, too short, while 20 leaves
    // exactly 5 and ends the burst.
    EXPECT_FALSE(ledger.BurstEndedBy(19, 5));
    EXPECT_TRUE(ledger.BurstEndedBy(20, 5));
    const Burst b = ledger.TakeBurst();
    EXPECT_EQ(b.startMs, 10);
    EXPECT_EQ(b.endMs, 15) << "the bytes past the bound still extend it";
    EXPECT_EQ(b.bytes, (std::vector<std::uint8_t>{10, 11, 12, 13}));
    EXPECT_FALSE(ledger.BurstUnderWay());
    // Begins after TakeBurst has emptied the ledger, so nothing of the first burst may carry over
    // into this start time.
    ledger.AddToBurst(0x20, 40);
    EXPECT_EQ(ledger.TakeBurst().startMs, 40) << "the next burst starts at its own first byte";
}

}  // namespace
