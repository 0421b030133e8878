// The command line's own rules for the bus: scan-step and quiet-gap arithmetic, the echo filter,
// and how the answer to a query is judged on a bus of several cameras.
#include "cli/bus/BusReplies.h"
#include "cli/bus/EchoFilter.h"
#include "cli/bus/LinePacing.h"
#include "cli/scan/WireStep.h"

#include <gtest/gtest.h>

namespace {

Bytes CleanReply(std::uint8_t a) {
    // 0x0B is the length of the 11 characters that follow, which makes 16 bytes in all.
    Bytes r = {0x76, a, 0x11, 0x00, 0x0B};
    for (char c : std::string("ZRVK-1 1.00")) r.push_back(std::uint8_t(c));
    return r;
}

// Two cameras answering the same frame at once: their bytes interleave one by one.
Bytes Interleaved(const Bytes& a) {
    Bytes r;
    for (std::uint8_t b : a) r.insert(r.end(), {b, b});
    // Both cameras send the same bytes here, so each byte simply appears twice and a 16-byte reply
    // becomes 32.
    return r;
}

TEST(LinePacing, FastStepCarriesAQueryAndAReplyPlusTheMargin) {
    struct Case {
        unsigned baud, stepMs, quietMs;
    };
    // (4 + 16) x 10 / baud + 1.5 ms, rounded up; the quiet gap is 3 byte times, at least 10 ms.
    const Case cases[] = {{9600, 23, 10}, {19200, 12, 10}, {38400, 7, 10}, {57600, 5, 10}, {115200, 4, 10}};
    for (const Case& c : cases) {
        EXPECT_EQ(FastStepMs(c.baud), c.stepMs) << c.baud;
        EXPECT_EQ(QuietGapMs(c.baud), c.quietMs) << c.baud;
        // Checks the rounding against the formula in whole microseconds. 57600 is the tightest
        // row: 3472 + 1500 = 4972 us against a step of 5000.
        EXPECT_GE(FastStepMs(c.baud) * 1000, FAST_STEP_BYTES * 10 * 1000000 / c.baud + FAST_MARGIN_US) << c.baud;
    }
    // 256 addresses at 7 ms each take 1792 ms.
    EXPECT_LE(256 * FastStepMs(38400), 2000u) << "a survey at 38400 fits in 2 s";
}

TEST(WireStep, PacesByTheWireAndCountsTheAdaptersHoldWhereTheHostWaits) {
    struct Case {
        unsigned baud;
        int holdMs;           // 0 none, -1 not known
        double turnaroundMs;  // < 0: the default
        std::int64_t exchangeUs;
        bool endsEarly;
        std::int64_t silentUs;  // the early end
        unsigned graceMs, listenMs;
    };
    // The README's table: 12 byte times of turn-around within 1..4 ms; the grace 8 exchanges and the
    // hold; the listen before the first query the quiet gap and the hold (16 ms where not known).
    const Case cases[] = {
        {9600, 0, -1, 24840, true, 9710, 199, 10},   {38400, 0, -1, 8352, true, 4937, 67, 10},
        {38400, 16, -1, 8352, false, 4937, 83, 26},  {38400, -1, -1, 8352, false, 4937, 83, 26},
        {38400, 0, 11, 16220, true, 12805, 130, 10}, {115200, 0, -1, 2784, true, 1979, 23, 10},
        {115200, 16, -1, 2784, false, 1979, 39, 26},
    };
    for (const Case& c : cases) {
        const WireStep s = PlanWireStep(c.baud, c.holdMs, c.turnaroundMs);
        const std::string at = std::to_string(c.baud) + " baud, hold " + std::to_string(c.holdMs);
        EXPECT_EQ(s.ExchangeUs(), c.exchangeUs) << at;
        // A step may end early just where the hold is known to be 0. An unknown hold counts as 16
        // ms and gives the same plan as a real one of 16.
        EXPECT_EQ(s.EndsEarly(), c.endsEarly) << at;
        // The value is filled in even for rows that may not end early, so EndsEarly has to be
        // asked before it is used.
        EXPECT_EQ(s.SilentUs(), c.silentUs) << at;
        // Eight exchanges of 8352 us are 66.8 ms, rounded up to 67; with a hold of 16 ms that
        // makes 83.
        EXPECT_EQ(s.GraceMs(), c.graceMs) << at;
        EXPECT_EQ(s.ListenMs(), c.listenMs) << at;
    }
}

TEST(EchoFilter, DropsOnlyOurOwnFrameComingBack) {
    struct Case {
        const char* name;
        Bytes sent, received;
        std::vector<bool> echoed;
        bool seen;
    };
    // The filter decides byte by byte and can't take an answer back. In the row with the cut echo
    // the first two bytes are already dropped when 0x76 breaks the match; 0x76 itself passes, and
    // no echo counts as seen.
    const Bytes q = {0x56, 0x12, 0x11, 0x00};
    const Case cases[] = {
        {"whole echo, then the reply", q, {0x56, 0x12, 0x11, 0x00, 0x76, 0x12}, {1, 1, 1, 1, 0, 0}, true},
        {"no echo: the reply alone", q, {0x76, 0x12, 0x11, 0x00}, {0, 0, 0, 0}, false},
        {"an echo cut short is not a whole echo", q, {0x56, 0x12, 0x76}, {1, 1, 0}, false},
        {"the same bytes again are not a second echo",
         q,
         {0x56, 0x12, 0x11, 0x00, 0x56, 0x12},
         {1, 1, 1, 1, 0, 0},
         true},
    };
    for (const Case& c : cases) {
        CEchoFilter f;
        f.Sent(c.sent.data(), int(c.sent.size()));
        std::vector<bool> got;
        for (std::uint8_t b : c.received) got.push_back(f.Feed(b));
        EXPECT_EQ(got, c.echoed) << c.name;
        EXPECT_EQ(f.EchoSeen(), c.seen) << c.name;
    }
}

TEST(EchoFilter, KeepsUpWhenEchoesComeLateOrGoMissing) {
    // The frames differ first in their second byte. In the row where the first echo is lost, 0x56
    // fits both frames and 0x70 then rules out the older one, so the filter has to move on to the
    // newer frame without letting a byte through.
    const Bytes a = {0x56, 0x6F, 0x11, 0x00}, b = {0x56, 0x70, 0x11, 0x00};
    struct Case {
        const char* name;
        Bytes received;
    };
    const Case cases[] = {
        {"the echo of the frame before comes late, then ours", {0x56, 0x6F, 0x11, 0x00, 0x56, 0x70, 0x11, 0x00}},
        {"the echo of the frame before was discarded", {0x56, 0x70, 0x11, 0x00}},
    };
    for (const Case& c : cases) {
        CEchoFilter f;
        f.Sent(a.data(), 4);
        f.Sent(b.data(), 4);
        for (std::uint8_t x : c.received) EXPECT_TRUE(f.Feed(x)) << c.name;
        // The skipped frame must be forgotten too. If it were still awaited, the sender would go
        // on holding the line for an echo that isn't coming.
        EXPECT_FALSE(f.InProgress()) << c.name << ": nothing more awaited";
        EXPECT_FALSE(f.Feed(0x76)) << c.name << ": the reply is not echo";
    }
}

TEST(EchoFilter, AnEchoingAdapterHoldsTheLineUntilTheEchoIsBack) {
    const Bytes q = {0x56, 0x12, 0x11, 0x00};
    CEchoFilter f;
    f.Sent(q.data(), 4);
    // Without this, an adapter that does not echo would have its sender wait after the very first
    // frame. One whole echo has to come back before InProgress can report true.
    EXPECT_FALSE(f.InProgress()) << "not known to echo yet";
    for (std::uint8_t x : q) f.Feed(x);
    f.Sent(q.data(), 4);
    EXPECT_TRUE(f.InProgress()) << "known to echo: our frame may still be on the line";
    f.Feed(0x56);
    EXPECT_TRUE(f.InProgress());
    // The remaining three of the four bytes; the hold ends with the last of them, not with the
    // first match.
    for (std::uint8_t x : {0x12, 0x11, 0x00}) f.Feed(std::uint8_t(x));
    EXPECT_FALSE(f.InProgress());
}

TEST(EchoFilter, AnAdapterThatNeverEchoesKeepsABoundedWait) {
    const Bytes q = {0x56, 0x12, 0x11, 0x00};
    CEchoFilter f;
    for (int i = 0; i < 300; ++i) f.Sent(q.data(), 4);
    EXPECT_FALSE(f.Feed(0x76)) << "a reply ends every wait at once";
    // 0x56 begins each of the 300 frames sent, so it would be dropped here if even one of them
    // were still awaited.
    EXPECT_FALSE(f.Feed(0x56)) << "nothing is awaited any more";
}

TEST(EchoFilter, NothingSentNothingDropped) {
    CEchoFilter f;
    // 0x56 is how our own frames begin, but with none sent it has to pass through like any other
    // byte.
    EXPECT_FALSE(f.Feed(0x56));
    EXPECT_FALSE(f.EchoSeen());
}

TEST(BusReplies, QueryAnswersAreCleanSilentOrFaults) {
    struct Case {
        const char* name;
        Bytes received;
        QueryAnswer answer;
    };
    // The variants differ from a good reply in one respect each. A single odd byte at the end is
    // forgiven, giving 17 bytes, unless it is 0x76, which could be the start of a second camera's
    // reply. Two extra bytes, 18 in all, are a fault whatever they are.
    Bytes extra = CleanReply(18);
    extra.push_back(0x00);
    Bytes twoExtra = extra;
    twoExtra.push_back(0x00);
    Bytes otherWithGlitch = CleanReply(17);
    otherWithGlitch.push_back(0xFF);
    Bytes cut = CleanReply(18);
    cut.pop_back();
    Bytes secondStart = CleanReply(18);
    secondStart.push_back(0x76);
    Bytes otherCommand = CleanReply(18);
    // Index 2 is the command byte, so the length and the address are still right and the command
    // alone makes it a fault.
    otherCommand[2] = 0x31;
    const Case cases[] = {
        {"one whole reply", CleanReply(18), QueryAnswer::Camera},
        {"nothing", {}, QueryAnswer::Silent},
        {"cut short", cut, QueryAnswer::Fault},
        {"two cameras interleaved", Interleaved(CleanReply(18)), QueryAnswer::Fault},
        {"from another address", CleanReply(17), QueryAnswer::Fault},
        {"one stray byte after a whole reply: a camera and a glitch", extra, QueryAnswer::Camera},
        {"two bytes too many", twoExtra, QueryAnswer::Fault},
        {"a second reply begins after a whole one: not a glitch", secondStart, QueryAnswer::Fault},
        {"a glitch after a reply from another address", otherWithGlitch, QueryAnswer::Fault},
        {"a cut reply padded to 17 bytes", Bytes(17, 0x76), QueryAnswer::Fault},
        {"not a query reply", otherCommand, QueryAnswer::Fault},
        {"garbled at a wrong baud", Bytes(16, 0xBB), QueryAnswer::Fault},
    };
    for (const Case& c : cases) EXPECT_EQ(JudgeQueryAnswer(18, c.received).answer, c.answer) << c.name;
    EXPECT_EQ(JudgeQueryAnswer(18, extra).glitch, Bytes{0x00}) << "the glitch byte is kept for the listing";
    EXPECT_EQ(JudgeQueryAnswer(18, extra).version, "ZRVK-1 1.00");
    EXPECT_TRUE(JudgeQueryAnswer(18, CleanReply(18)).glitch.empty());
}

TEST(BusReplies, VersionTextIsThePrintablePartAfterTheLengthByte) {
    EXPECT_EQ(JudgeQueryAnswer(18, CleanReply(18)).version, "ZRVK-1 1.00");
    // 'A' stands where the length byte 0x0B would be, so the text has to start at index 4. The
    // eight blanks fill the reply up to 16 bytes and are cut from the end of the version.
    Bytes r = {0x76, 18, 0x11, 0x00, 'A', 'B', 0x01, 'C', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    EXPECT_EQ(JudgeQueryAnswer(18, r).version, "AB.C") << "no length byte; unprintable bytes marked, blanks cut";
}

TEST(BusReplies, RepliesInTurnAreCutApartButInterleavedOnesAreNot) {
    const Bytes two = [] {
        Bytes b = CleanReply(5);
        const Bytes six = CleanReply(6);
        b.insert(b.end(), six.begin(), six.end());
        return b;
    }();
    EXPECT_EQ(SplitReplies(two), (std::vector<Bytes>{CleanReply(5), CleanReply(6)}));
    EXPECT_EQ(SplitReplies(CleanReply(5)), std::vector<Bytes>{CleanReply(5)});
    // The 32 bytes are exactly as long as two replies, so length alone can't decide where to cut:
    // each half has to be a query reply by itself.
    EXPECT_EQ(SplitReplies(Interleaved(CleanReply(18))), std::vector<Bytes>{Interleaved(CleanReply(18))});
    Bytes torn = two;
    torn[18] = 0x99;  // the second one is not a query reply: the whole stays one (faulty) piece
    EXPECT_EQ(SplitReplies(torn), std::vector<Bytes>{torn});
    // Empty input gives one empty piece, not an empty list, so a loop over the pieces still runs
    // once and can judge the silence.
    EXPECT_EQ(SplitReplies({}), std::vector<Bytes>{Bytes{}});
}

TEST(BusReplies, ALateReplyIsTakenForTheCameraThatSentIt) {
    struct Case {
        const char* name;
        std::uint8_t asked;
        Bytes received;
        int owner;
    };
    // The last argument of the call below is how many addresses back a reply may come from: 13 - 5
    // = 8 is still accepted, 14 - 5 = 9 is not. Three bytes are enough to name the sender, while a
    // lone 0x76 carries no address. An address after the one asked can't be a late answer.
    const Case cases[] = {
        {"one step late", 6, CleanReply(5), 5},
        {"eight steps late", 13, CleanReply(5), 5},
        {"too late to tell", 14, CleanReply(5), -1},
        {"cut short, still late", 6, {0x76, 5, 0x11}, 5},
        {"its own reply", 5, CleanReply(5), -1},
        {"from a later address", 5, CleanReply(6), -1},
        {"two cameras interleaved", 200, Interleaved(CleanReply(18)), -1},
        {"not a reply", 6, {0x56, 5, 0x11, 0x00}, -1},
        {"a lone byte", 6, {0x76}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(LateReplyOwner(c.asked, c.received, 8), c.owner) << c.name;
}

TEST(BusReplies, BytesAreShownAsHexWithoutATrailingBlank) {
    // A value below 0x10 keeps its leading zero, so each byte takes two digits.
    EXPECT_EQ(HexBytes({0x76, 0x0A}), "76 0A");
    EXPECT_EQ(HexBytes({}), "");
}

}  // namespace
