// The simulated camera and its line: what each frame gets back, when, and what the knobs change.
#include "camsim/CameraBus.h"
#include "camsim/LineGarble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Ten bits at 38400 baud take 260.4 us, and the whole number 260 is used. The exact due times
// below hold just as long as the bus steps by the same rounded value.
constexpr std::int64_t BYTE_US_38400 = 260;  // 10 bits at 38400 baud
// Ten seconds in microseconds, long enough for a reply, a reboot and the power-on text to drain
// completely.
constexpr std::int64_t LONG_AFTER = 10'000'000;

const Bytes VERSION = {'Z', 'R', 'V', 'K', '-', '1', ' ', '1', '.', '0', '0'};

// Built at its full size in one go: growing a 5-byte vector by insert makes GCC 12 at -O3 warn of
// a memcpy out of bounds (-Warray-bounds, a false positive of that compiler).
Bytes QueryReply(std::uint8_t a) {
    // 5 head bytes and 11 of text make 16, the length that the truncation and timing cases count
    // on.
    Bytes r(5 + VERSION.size());
    const std::uint8_t head[] = {0x76, a, 0x11, 0x00, std::uint8_t(VERSION.size())};
    std::copy(std::begin(head), std::end(head), r.begin());
    std::copy(VERSION.begin(), VERSION.end(), r.begin() + 5);
    return r;
}
Bytes Query(std::uint8_t a) { return {0x56, a, 0x11, 0x00}; }
// The fourth byte counts the bytes after it: 0x05 covers 04 01 00 06 and the new address m. A
// query or reset has 0x00 there and ends at once.
Bytes Write(std::uint8_t a, std::uint8_t m) { return {0x56, a, 0x31, 0x05, 0x04, 0x01, 0x00, 0x06, m}; }
Bytes Reset(std::uint8_t a) { return {0x56, a, 0x26, 0x00}; }
Bytes Banner() {
    const std::string b = CAMSIM_DEFAULT_BANNER;
    return Bytes(b.begin(), b.end());
}
// Meant for cutting: an n above the size of a would pad with zeros instead, so n has to stay
// within it.
Bytes Head(Bytes a, std::size_t n) {
    a.resize(n);
    return a;
}
// The left part is taken by value, so calls can be nested and the caller's bytes stay as they
// were.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Sends a frame at atUs (one byte time per byte) and collects everything the line carries before
// untilUs.
Bytes Exchange(CCameraBus& bus, const Bytes& frame, std::int64_t atUs = 0, std::int64_t untilUs = -1) {
    // These are the times at which the bytes are heard, so a 4-byte query sent at 0 is complete at
    // 3 x 260 = 780 us, and an undelayed reply is due from then on.
    for (std::size_t i = 0; i < frame.size(); ++i) bus.Receive(frame[i], atUs + std::int64_t(i) * BYTE_US_38400);
    // A negative untilUs stands for ten seconds after the start. A byte due exactly at the bound
    // is taken too, so a caller that wants to stop short of a moment passes that moment less 1.
    // Later frames may be sent at times before this bound: the bus is drained ahead of them.
    return bus.TakeDue(untilUs < 0 ? atUs + LONG_AFTER : untilUs);
}

struct FrameCase {
    const char* name;
    Bytes in;
    Bytes expected;
};

TEST(CameraModel, AnswersEachFrameAsTheProtocolSays) {
    // The payload row works through the length byte: 0x04 claims the next four bytes, which happen
    // to spell a query for 18. A parser that looked for 0x56 inside a payload would answer it. In
    // the row with unknown parameters, 0x02 replaces 0x01 and the last reply byte turns from 0x00
    // to 0x01.
    const FrameCase cases[] = {
        {"query to its address", Query(18), QueryReply(18)},
        {"query to another address", Query(17), {}},
        {"write of a new address", Write(18, 5), {0x76, 18, 0x31, 0x00, 0x00}},
        {"write with unknown parameters",
         {0x56, 18, 0x31, 0x05, 0x04, 0x02, 0x00, 0x06, 5},
         {0x76, 18, 0x31, 0x00, 0x01}},
        {"reset, then the power-on text", Reset(18), Cat({0x76, 18, 0x26, 0x00, 0x00}, Banner())},
        {"garbage, then a query", Cat({0x00, 0x11, 0xFF, 0x76}, Query(18)), QueryReply(18)},
        {"a query inside another address's frame is payload", {0x56, 3, 0x40, 0x04, 0x56, 18, 0x11, 0x00}, {}},
        {"a command it does not know", {0x56, 18, 0x36, 0x01, 0x00}, {}},
    };
    for (const FrameCase& c : cases) {
        // A new bus for each row, since a written address or a half-heard frame would otherwise
        // carry over into the next one.
        CCameraBus bus({18}, CameraKnobs{});
        EXPECT_EQ(Exchange(bus, c.in), c.expected) << c.name;
    }
}

TEST(CameraModel, RepliesAtTheBaudsByteTimeAfterTheDelay) {
    CameraKnobs knobs;
    knobs.replyDelayMs = 5;
    CCameraBus bus({18}, knobs);
    const Bytes q = Query(18);
    for (std::size_t i = 0; i < q.size(); ++i) bus.Receive(q[i], std::int64_t(i) * BYTE_US_38400);
    // The query's fourth byte is heard at 780 us, so with the 5 ms delay the first reply byte is
    // due at 5780. Nothing comes at 5779, one byte at 5780, three more by 6560, and the other 12
    // of the 16 after that.
    const std::int64_t last = 3 * BYTE_US_38400;
    std::int64_t due = 0;
    ASSERT_TRUE(bus.NextDue(&due));
    EXPECT_EQ(due, last + 5000);
    EXPECT_TRUE(bus.TakeDue(last + 4999).empty());
    EXPECT_EQ(bus.TakeDue(last + 5000).size(), 1u);
    EXPECT_EQ(bus.TakeDue(last + 5000 + 3 * BYTE_US_38400).size(), 3u);
    EXPECT_EQ(bus.TakeDue(LONG_AFTER).size(), 12u);
    // With the queue drained NextDue returns false, which tells a runner that there is nothing to
    // wake up for.
    EXPECT_FALSE(bus.NextDue(&due));
}

TEST(CameraModel, PowerOnTextFollowsTheResetReplyAfterTheReboot) {
    CCameraBus bus({18}, CameraKnobs{});
    const std::int64_t last = 3 * BYTE_US_38400;
    // The reply's five bytes start at 780 us and the last one ends at 780 + 5 x 260 = 2080. The
    // reboot is counted from that end, not from the moment the reset was heard.
    const std::int64_t replyEnd = last + 5 * BYTE_US_38400;
    const Bytes reply = Exchange(bus, Reset(18), 0, replyEnd + CAMSIM_REBOOT_US - 1);
    EXPECT_EQ(reply, Bytes({0x76, 18, 0x26, 0x00, 0x00}));
    EXPECT_EQ(bus.TakeDue(replyEnd + CAMSIM_REBOOT_US), Bytes{'\r'});
}

TEST(CameraModel, NewAddressTakesEffectAtTheNextReset) {
    CCameraBus bus({18}, CameraKnobs{});
    std::int64_t t = 0;
    // Adds before it returns, so the first frame goes out at one second and each later one a
    // second after the one before.
    auto next = [&] { return t += 1'000'000; };
    Exchange(bus, Write(18, 5), next());
    EXPECT_EQ(Exchange(bus, Query(18), next()), QueryReply(18)) << "still 18 before the reset";
    EXPECT_TRUE(Exchange(bus, Query(5), next()).empty());
    // The result is dropped on purpose, but the call still has to drain the reset reply and the
    // power-on text, or they would stand in front of the answer to the next query.
    Exchange(bus, Reset(18), next());
    EXPECT_EQ(Exchange(bus, Query(5), next()), QueryReply(5));
    EXPECT_TRUE(Exchange(bus, Query(18), next()).empty());
    EXPECT_EQ(bus.Addresses(), Bytes{5});
}

// The knob is set through a plain function pointer, so the lambdas in the table can't capture
// anything.
struct KnobCase {
    const char* name;
    void (*set)(CameraKnobs&);
    Bytes in;
    Bytes expected;
};

TEST(CameraModel, KnobsMisbehaveAsAsked) {
    // Rows that need to show what a knob leaves alone send more than one frame: stray bytes must
    // be missing before the second reply, while a glitch byte must be there again. The write rows
    // follow up with a query, because the reply alone does not show which address the camera now
    // has.
    const KnobCase cases[] = {
        {"stray bytes before the first reply only",
         [](CameraKnobs& k) {
             k.stray = {0xAA, 0x55};
         },
         Cat(Query(18), Query(18)), Cat(Cat({0xAA, 0x55}, QueryReply(18)), QueryReply(18))},
        {"truncated query reply", [](CameraKnobs& k) { k.truncate = 15; }, Query(18), Head(QueryReply(18), 15)},
        {"extra bytes after the query reply", [](CameraKnobs& k) { k.extra = 3; }, Query(18),
         Cat(QueryReply(18), {0, 0, 0})},
        {"bad write reply, and the address is kept", [](CameraKnobs& k) { k.badWriteReply = true; },
         Cat(Write(18, 5), Query(18)), Cat({0x76, 18, 0x31, 0x00, 0x01}, QueryReply(18))},
        {"no write reply, and the address is still taken", [](CameraKnobs& k) { k.noWriteReply = true; },
         Cat(Cat(Write(18, 5), Reset(18)), Query(5)), Cat(Cat({0x76, 18, 0x26, 0x00, 0x00}, Banner()), QueryReply(5))},
        {"no reset reply, the power-on text still comes", [](CameraKnobs& k) { k.noResetReply = true; }, Reset(18),
         Banner()},
        {"own banner",
         [](CameraKnobs& k) { k.banner = "hello"; },
         Reset(18),
         {0x76, 18, 0x26, 0x00, 0x00, 'h', 'e', 'l', 'l', 'o'}},
        {"echo of every byte heard", [](CameraKnobs& k) { k.echo = true; }, Query(17), Query(17)},
        {"a glitch byte before every reply", [](CameraKnobs& k) { k.glitch = {0x00}; }, Cat(Query(18), Write(18, 5)),
         Cat(Cat({0x00}, QueryReply(18)), {0x00, 0x76, 18, 0x31, 0x00, 0x00})},
        {"write and reset replies that name another address", [](CameraKnobs& k) { k.doneReplyAddress = 0; },
         Cat(Write(18, 5), Reset(18)), Cat({0x76, 0, 0x31, 0x00, 0x00, 0x76, 0, 0x26, 0x00, 0x00}, Banner())},
    };
    for (const KnobCase& c : cases) {
        CameraKnobs knobs;
        c.set(knobs);
        CCameraBus bus({18}, knobs);
        // Frames a second apart, so that each one's answer is complete before the next.
        Bytes got;
        std::int64_t t = 0;
        // Cuts the row's bytes into frames so that each can be sent by itself. Bytes after the
        // last complete frame would never reach the bus, so a row's input has to end with a whole
        // frame.
        CFrameParser cut;
        Bytes frame;
        for (std::uint8_t b : c.in) {
            frame.push_back(b);
            CameraFrame f;
            if (cut.Feed(b, 0, &f)) {
                // Exchange drains ten seconds ahead, so the text after a reset is collected before
                // the next frame is sent. That fixes the order in the expected bytes: reset reply,
                // banner, then the answer to the query.
                const Bytes part = Exchange(bus, frame, t += 1'000'000);
                got.insert(got.end(), part.begin(), part.end());
                frame.clear();
            }
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(CameraModel, AnotherMasterPollsItsSlaveAtItsPeriod) {
    CameraKnobs knobs;
    knobs.foreign.pollerPeriodMs = 100;
    // No cameras on this bus, so whatever the line carries comes from the other master and its
    // slave.
    CCameraBus bus({}, knobs);
    // The polls are timed from this call, so it comes before NextDue is asked.
    bus.Start(0);
    std::int64_t due = -1;
    ASSERT_TRUE(bus.NextDue(&due));
    EXPECT_EQ(due, POLLER_FIRST_US) << "the bus wakes its runner for the first poll";
    // Three polls in 250 ms after the first, each a Modbus request and its slave's answer.
    const Bytes line = bus.TakeDue(POLLER_FIRST_US + 250'000);
    // The polls fall 0, 100 and 200 ms after the first. The window of 250 ms leaves the third one
    // 50 ms to finish and ends before the fourth at 300 ms.
    const Bytes exchange = Cat(POLLER_REQUEST, POLLER_ANSWER);
    EXPECT_EQ(line, Cat(Cat(exchange, exchange), exchange));
}

TEST(CameraModel, NoiseIsSeededAndSometimesShapedLikeAReply) {
    // Each call builds its own bus, so two runs with one seed share no state and have to match
    // byte for byte.
    const auto noise = [](std::uint32_t seed) {
        CameraKnobs knobs;
        knobs.foreign.noise = true;
        knobs.foreign.seed = seed;
        CCameraBus bus({}, knobs);
        bus.Start(0);
        return bus.TakeDue(20'000'000);
    };
    const Bytes a = noise(7);
    EXPECT_EQ(a, noise(7)) << "a run can be repeated";
    EXPECT_NE(a, noise(8));
    // Seven bursts a second make about 140 in 20 s, so 500 bytes is a low bound of under four
    // bytes a burst.
    EXPECT_GT(a.size(), 500u) << "about 7 bursts a second for 20 s";
    std::size_t replyShaped = 0;
    // The address byte a[i + 1] may be anything. The bound is written as i + 3 < size because size
    // - 3 would wrap round on a short vector.
    for (std::size_t i = 0; i + 3 < a.size(); ++i) replyShaped += a[i] == 0x76 && a[i + 2] == 0x11 && a[i + 3] == 0x00;
    EXPECT_GT(replyShaped, 20u) << "the pattern a camera's reply starts with";
}

TEST(CameraModel, PowerOnKnobSendsTheBannerAtStart) {
    CameraKnobs knobs;
    knobs.powerOn = true;
    CCameraBus bus({18}, knobs);
    knobs.powerOnDelayMs = 700;
    CCameraBus later({18}, knobs);
    bus.Start(0);
    later.Start(0);
    EXPECT_EQ(bus.TakeDue(LONG_AFTER), Banner());
    // One microsecond before the 700 ms are over, so any byte here would mean that the delay was
    // cut short.
    EXPECT_TRUE(later.TakeDue(699'999).empty());
    EXPECT_EQ(later.TakeDue(LONG_AFTER), Banner());
    CCameraBus quiet({18}, CameraKnobs{});
    quiet.Start(0);
    EXPECT_TRUE(quiet.TakeDue(LONG_AFTER).empty());
}

TEST(CameraModel, LateCameraIsDeafUntilPluggedInThenPowersOn) {
    CameraKnobs knobs;
    knobs.plugInMs = 2000;
    // The third argument lists the cameras that are missing until plugInMs has passed; the first
    // lists those there from the start.
    CCameraBus bus({5}, knobs, {18});
    bus.Start(0);
    // Stops 1 us before the plug-in at 2 s, so the banner can't slip into this result.
    EXPECT_EQ(Exchange(bus, Query(18), 0, 1'999'999), Bytes{}) << "not there yet: no reply, no banner";
    EXPECT_EQ(Exchange(bus, Query(5), 100'000, 1'999'999), QueryReply(5)) << "the camera present from the start";
    EXPECT_EQ(bus.TakeDue(2'500'000), Banner()) << "power-on text when plugged in";
    EXPECT_EQ(Exchange(bus, Query(18), 3'000'000), QueryReply(18));
}

TEST(CameraModel, SeveralCamerasEachAnswerTheirOwnAddress) {
    CCameraBus bus({0, 18, 255}, CameraKnobs{});
    // The address doubles as the start time in seconds: 0, 18 and 255, each later than the drain
    // before it. 0 and 255 are the ends of the address range, and 300 s for the last query lies
    // after them all.
    for (std::uint8_t a : {0, 18, 255}) EXPECT_EQ(Exchange(bus, Query(a), a * 1'000'000LL), QueryReply(a));
    EXPECT_TRUE(Exchange(bus, Query(1), 300'000'000).empty());
}

TEST(CameraModel, TwoCamerasAtOneAddressInterleaveTheirReplies) {
    CCameraBus bus({18, 18}, CameraKnobs{});
    Bytes expected;
    // Both cameras start at the same moment and run at the same byte time, so their bytes fall due
    // in pairs. The bus passes on both bytes of a pair: 32 bytes in all.
    for (std::uint8_t b : QueryReply(18)) expected.insert(expected.end(), {b, b});
    EXPECT_EQ(Exchange(bus, Query(18)), expected);
}

TEST(CameraModel, FrameThatStallsIsAbandonedAtTheNextStart) {
    CCameraBus bus({18}, CameraKnobs{});
    bus.Receive(0x56, 0);
    bus.Receive(18, BYTE_US_38400);  // the rest of this frame was lost
    // If the old bytes were kept, the new 0x56 would count as the command and the 18 as a payload
    // length, and the camera would sit waiting for 18 more bytes without answering the query.
    EXPECT_EQ(Exchange(bus, Query(18), CAMSIM_FRAME_GAP_US * 2), QueryReply(18));
}

TEST(CameraModel, OneCameraKeepsItsOwnTimingAndTheWireRecordsATalkOver) {
    CameraKnobs knobs;
    knobs.quirks = {{18, 3000, 0}, {5, 0, 100}};  // 18 answers 3 ms late, 5 leaves 100 us between bytes
    CCameraBus bus({5, 18}, knobs);
    // The tool's bytes on the wire one after another from t = 0: the frame is heard at its end.
    const Bytes q = Query(18);
    // Each byte is handed over at time 0 and the wire itself puts them in a row. That differs from
    // Receive, which is told when each byte was heard.
    for (std::uint8_t b : q) EXPECT_FALSE(bus.ReceiveOnWire(b, 0));
    // The end of the fourth byte, 4 x 260 = 1040 us, so the late reply is due at 4040.
    const std::int64_t heardAt = std::int64_t(q.size()) * BYTE_US_38400;
    std::int64_t due = 0;
    ASSERT_TRUE(bus.NextDue(&due));
    EXPECT_EQ(due, heardAt + 3000) << "3 ms late";
    // A byte of the tool's while the reply is on the wire is a talk-over; one after its end is not.
    EXPECT_TRUE(bus.ReceiveOnWire(0x00, heardAt + 3000 + 5 * BYTE_US_38400));
    // The talk-over is counted, but the reply still arrives whole.
    EXPECT_EQ(bus.TakeDue(LONG_AFTER), QueryReply(18));
    EXPECT_FALSE(bus.ReceiveOnWire(0x00, LONG_AFTER));
    EXPECT_EQ(bus.TalkOvers(), 1u);

    // Camera 5's 16 bytes take 16 x (260 + 100) us.
    const std::int64_t from = 2 * LONG_AFTER;
    // Sent through Receive, so the frame is complete at its last given time, 780 us after the
    // start, not one byte time later as on the wire above.
    for (std::size_t i = 0; i < q.size(); ++i) bus.Receive(Query(5)[i], from + std::int64_t(i) * BYTE_US_38400);
    const std::int64_t start = from + 3 * BYTE_US_38400;
    // Bytes are due every 360 us, so the sixteenth comes at start + 15 x 360 = start + 5400. One
    // microsecond earlier there are 15.
    EXPECT_EQ(bus.TakeDue(start + 15 * (BYTE_US_38400 + 100) - 1).size(), 15u);
    EXPECT_EQ(bus.TakeDue(start + 15 * (BYTE_US_38400 + 100)).size(), 1u);
    // The end of its last byte ends the transmission: the pause that would follow it is no part of it.
    EXPECT_FALSE(bus.ReceiveOnWire(0x00, start + 15 * (BYTE_US_38400 + 100) + BYTE_US_38400));
    EXPECT_EQ(bus.TalkOvers(), 1u);
}

TEST(LineGarble, WrongSpeedNeverLeavesAFrameOrALetter) {
    // An int counter, because a std::uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        const std::uint8_t g = GarbleByte(std::uint8_t(b));
        // 0x56 starts a frame to a camera and 0x76 a reply. They are also the letters V and v, so
        // the letter check below covers them a second time.
        EXPECT_NE(g, 0x56);
        EXPECT_NE(g, 0x76);
        EXPECT_FALSE((g >= 'A' && g <= 'Z') || (g >= 'a' && g <= 'z')) << b;
    }
    EXPECT_TRUE(SpeedsDiffer(38400, 9600));
    EXPECT_FALSE(SpeedsDiffer(38400, 38400));
    EXPECT_FALSE(SpeedsDiffer(38400, 0)) << "an unknown speed garbles nothing";
}

}  // namespace
