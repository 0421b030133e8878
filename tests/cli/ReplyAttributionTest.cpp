// The attribution rule (a burst is a camera's reply only when it answers a query we sent) and what
// the line record makes of the rest: Modbus RTU framing, a rhythm, the line's state.
#include "cli/bus/LineRecord.h"
#include "cli/bus/ReplyAttribution.h"

#include <gtest/gtest.h>

namespace {

Bytes Reply(std::uint8_t a) {
    Bytes r = {0x76, a, 0x11, 0x00, 0x0B};
    for (char c : std::string("ZRVK-1 1.00")) r.push_back(std::uint8_t(c));
    return r;
}
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes Interleaved(const Bytes& a) {
    Bytes r;
    for (std::uint8_t b : a) r.insert(r.end(), {b, b});
    return r;
}
Burst BurstAt(std::int64_t startMs, const Bytes& bytes) { return {startMs, startMs + 1, bytes, {}}; }
// Bytes heard from atMs on, four to a millisecond, as a pty delivers a reply at 38400 baud.
void HearAt(Heard* heard, std::int64_t atMs, const Bytes& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) heard->push_back({bytes[i], atMs + std::int64_t(i / 4)});
}

Bytes Head(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}
Bytes Tail(const Bytes& b, std::size_t from) { return Bytes(b.begin() + std::ptrdiff_t(from), b.end()); }
const Bytes CUT_REPLY = Head(Reply(17), 9);
const Bytes POLL = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
const Bytes POLL_ANSWER = {0x01, 0x03, 0x02, 0x00, 0x2A, 0x39, 0x9B};

TEST(ReplyAttribution, ABurstIsACameraOnlyWhenItAnswersAQueryWeSent) {
    // Queries to 16 at t=1000 and to 17 at t=1030: 16's window has its late allowance.
    const std::vector<AskedQuery> asked = {{16, 1000}, {17, 1030}};
    struct Case {
        const char* name;
        std::int64_t startMs;
        Bytes bytes;
        BurstKind kind;
        int address;
        std::size_t before, after;
    };
    const Case cases[] = {
        {"a clean reply to the last query", 1032, Reply(17), BurstKind::Reply, 17, 0, 0},
        {"a late reply to the query before", 1032, Reply(16), BurstKind::Reply, 16, 0, 0},
        {"one glitch byte before the reply", 1032, Cat({0x00}, Reply(17)), BurstKind::Reply, 17, 1, 0},
        {"two glitch bytes before the reply", 1032, Cat({0xFF, 0x00}, Reply(17)), BurstKind::Reply, 17, 2, 0},
        {"two bytes after it: the line settling", 1032, Cat(Reply(17), {0x00, 0xFF}), BurstKind::Reply, 17, 0, 2},
        {"three bytes before it: part of a longer frame", 1032, Cat({1, 2, 3}, Reply(17)), BurstKind::Foreign, -1, 0,
         0},
        // Reply-like at the start of the window, but no single reply: not a camera, asked again.
        {"three bytes after it: part of a longer frame", 1032, Cat(Reply(17), {1, 2, 3}), BurstKind::Garbled, -1, 0, 0},
        {"a second reply begins after it", 1032, Cat(Reply(17), {0x76}), BurstKind::Garbled, -1, 0, 0},
        {"names an address nobody asked", 1032, Reply(101), BurstKind::UnaskedReply, 101, 0, 0},
        {"begins before its query went out", 1029, Reply(17), BurstKind::UnaskedReply, 17, 0, 0},
        {"later than the late allowance", 1000 + LATE_REPLY_ALLOWANCE_MS + 1, Reply(16), BurstKind::UnaskedReply, 16, 0,
         0},
        {"a foreign frame that holds the pattern", 1032, Cat(Cat(POLL, Reply(16)), POLL_ANSWER), BurstKind::Foreign, -1,
         0, 0},
        {"two cameras answering together", 1031, Interleaved(Reply(17)), BurstKind::Garbled, -1, 0, 0},
        {"a reply cut short", 1031, CUT_REPLY, BurstKind::Garbled, -1, 0, 0},
        {"a poll that began in the window", 1031, POLL, BurstKind::Foreign, -1, 0, 0},
    };
    for (const Case& c : cases) {
        const BurstVerdict v = AttributeBurst(BurstAt(c.startMs, c.bytes), asked, 30);
        EXPECT_EQ(v.kind, c.kind) << c.name;
        if (c.address >= 0) {
            EXPECT_EQ(v.address, c.address) << c.name;
        }
        if (c.kind == BurstKind::Reply) {
            EXPECT_EQ(v.before.size(), c.before) << c.name;
            EXPECT_EQ(v.after.size(), c.after) << c.name;
            EXPECT_EQ(v.version, "ZRVK-1 1.00") << c.name;
        }
    }
}

TEST(ReplyAttribution, AStepHitByOtherTrafficIsAskedAgainUnlessItsOwnReplyStandsApart) {
    const std::int64_t gap = 10;
    const std::vector<AskedQuery> asked = {{40, 1000}};
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, Bytes>> bursts;
        bool ownReply, collided;
    };
    const Case cases[] = {
        {"silence", {}, false, false},
        {"its own reply", {{1001, Reply(40)}}, true, false},
        {"its own reply, a poll after a silence", {{1001, Reply(40)}, {1020, POLL}}, true, false},
        {"a poll in its window", {{1005, POLL}}, false, true},
        {"a poll running into the reply", {{1001, Cat(POLL, Reply(40))}}, false, true},
        {"replies colliding", {{1001, Interleaved(Reply(40))}}, false, true},
        {"a reply of an address not asked", {{1001, Reply(7)}}, false, true},
        // A host that came late to the rest of a reply (a loaded machine) leaves a silence inside
        // it that the line never had: still the camera's reply. A rest past the wait for a reply
        // under way is not.
        {"its own reply, the rest read 20 ms late",
         {{1001, Head(Reply(40), 3)}, {1021, Tail(Reply(40), 3)}},
         true,
         false},
        {"a reply's head, the rest 80 ms later", {{1001, Head(Reply(40), 3)}, {1081, Tail(Reply(40), 3)}}, false, true},
    };
    for (const Case& c : cases) {
        Heard heard;
        for (const auto& b : c.bursts) HearAt(&heard, b.first, b.second);
        const StepJudgement j = JudgeStep(heard, asked, 30, gap);
        EXPECT_EQ(j.ownReply, c.ownReply) << c.name;
        EXPECT_EQ(j.Collided(), c.collided) << c.name;
    }
    // Bursts are cut at silences of the quiet gap, never inside a reply that comes in pieces.
    Heard heard;
    HearAt(&heard, 100, POLL);
    HearAt(&heard, 100 + gap + 2, Reply(40));
    const std::vector<Burst> bursts = CutBursts(heard, gap);
    ASSERT_EQ(bursts.size(), 2u);
    EXPECT_EQ(bursts[0].bytes, POLL);
    EXPECT_EQ(bursts[1].bytes, Reply(40));
}

TEST(LineRecord, ModbusFramesAndARhythmAreRecognised) {
    EXPECT_EQ(ModbusCrc(POLL.data(), 6), 0x0A84);
    EXPECT_TRUE(IsModbusRtu(POLL));
    EXPECT_TRUE(IsModbusRtu(Cat(POLL, POLL_ANSWER))) << "a request and its answer in one burst";
    EXPECT_FALSE(IsModbusRtu(Reply(18)));
    EXPECT_FALSE(IsModbusRtu(Cat(POLL, {0x01, 0x03})));

    struct Case {
        const char* name;
        std::vector<std::int64_t> starts;
        std::int64_t rhythm;
    };
    const Case cases[] = {
        {"every 100 ms", {0, 100, 201, 300, 399}, 100},
        {"every 250 ms, one lost in a step of ours", {0, 250, 750, 1000, 1250}, 250},
        {"two bursts are no rhythm", {0, 100}, 0},
        {"noise", {0, 37, 190, 230, 400, 433}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(RhythmMs(c.starts), c.rhythm) << c.name;
}

TEST(LineRecord, TheLineIsQuietCarriesTrafficOrIsNeverQuiet) {
    CLineRecord quiet;
    EXPECT_EQ(quiet.Summary().state, LINE_QUIET);
    EXPECT_EQ(quiet.Summary().Words(), "");

    CLineRecord polled;
    for (int i = 0; i < 5; ++i) polled.AddForeign(BurstAt(100 * i, Cat(POLL, POLL_ANSWER)));
    const LineSummary s = polled.Summary();
    EXPECT_EQ(s.state, LINE_TRAFFIC);
    EXPECT_EQ(s.bytes, 75u);
    EXPECT_EQ(s.bursts, 5u);
    EXPECT_EQ(s.rhythmMs, 100);
    EXPECT_TRUE(s.modbus);
    EXPECT_TRUE(polled.Structured());
    EXPECT_EQ(s.sample, "01 03 00 00 00 01 84 0A 01 03 02 00 2A 39 9B");
    EXPECT_NE(s.Words().find("75 byte(s) in 5 burst(s) of 15 bytes, Modbus RTU"), std::string::npos) << s.Words();
    EXPECT_NE(s.Words().find("one every 100 ms"), std::string::npos) << s.Words();

    CLineRecord garbage;  // a camera's text at a wrong rate: one burst, no structure
    garbage.AddForeign(BurstAt(0, {0x86, 0x85, 0xAB, 0xB2, 0xB9, 0x90, 0x98}));
    EXPECT_FALSE(garbage.Structured());
    garbage.SetNeverQuiet();
    EXPECT_EQ(garbage.Summary().state, LINE_NEVER_QUIET);
}

}  // namespace
