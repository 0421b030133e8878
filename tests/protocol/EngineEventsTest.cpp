// What the engine tells its host: each outcome once, with its data, at its place among the status
// texts and boxes, also when a box re-enters the engine. (The scan failures and the late reply in
// the failure box are checked with their sequences, in the sequence and edge tests.)
#include "tests/protocol/EngineFixture.h"

namespace {

using Ms = CFakeHost::Ms;
using Bytes = CFakeHost::Bytes;

// Builds the form in which the fake host writes a status text to its timeline, so expected lists
// compare as whole strings.
std::string StatusEntry(const char* text) { return std::string("status ") + text; }
std::string BoxEntry(const char* text) { return std::string("box ") + text; }

// The timeline leaves out buttons and refreshes, so the order around the event is read from the
// call log. With queries 30 ms apart, camera 18 is asked at 540 ms and answers at 542, well inside
// the 2000 ms.
TEST_F(EngineTest, AcceptedQueryReplyIsToldOnceAfterTheButtonsAndBeforeTheRefresh) {
    CFakeCamera camera(18);
    camera.Attach(host);
    host.OnQuery();
    host.AdvanceBy(2000);

    ASSERT_EQ(host.EventNames(), std::vector<std::string>{"scan-found query 18"});
    const auto& e = host.events[0];
    // The event stores the size of the call log at its moment: callIndex - 1 is the last call
    // before it and callIndex the first one after. An event with no later call would index past
    // the end, hence the hard stop.
    ASSERT_LT(e.callIndex, host.calls.size());
    EXPECT_EQ(host.calls[e.callIndex - 1], "button modify on");
    EXPECT_EQ(host.calls[e.callIndex], "refresh");
    EXPECT_EQ(host.timeline,
              (std::vector<std::string>{StatusEntry(ENGINE_TEXT_QUERYING), StatusEntry(ENGINE_TEXT_QUERY_OK),
                                        "event scan-found query 18"}));
}

// One full Modify from 18 to 42, checked as a single ordered list. Both acknowledgements carry
// reply byte 18, because the camera answers the reset under its old address and only then takes
// the new one.
TEST_F(EngineTest, ModifyTellsFoundWrittenResetAndThePowerOnVerdictAfterTheBoxCloses) {
    CFakeCamera camera(18);
    camera.Attach(host);
    host.newAddressIndex = 42;
    Ms boxClosedAt = 0;
    host.onBox = [&](CFakeHost& h, const CFakeHost::Box&) {
        // The fake host holds scheduled bytes back while a received byte is being handled, but the
        // clock and the timers run on. The power-on text, due 50 ms after the reset reply, is
        // therefore overdue when the box returns and is delivered only then.
        h.AdvanceBy(500);  // the camera's power-on text waits in the port meanwhile
        boxClosedAt = h.Now();
    };
    host.OnModify();
    host.AdvanceBy(3000);

    EXPECT_EQ(host.timeline,
              (std::vector<std::string>{StatusEntry(ENGINE_TEXT_MODIFYING), StatusEntry(ENGINE_TEXT_QUERY_OK),
                                        "event scan-found modify 18", "event write-acknowledged 18 to 42 reply 18",
                                        StatusEntry(ENGINE_TEXT_MODIFY_OK), "event reset-acknowledged 18 reply 18",
                                        BoxEntry(ENGINE_BOX_MODIFY_DONE), StatusEntry(ENGINE_TEXT_POWER_ON_OK),
                                        "event power-on recognised"}));
    ASSERT_EQ(host.events.size(), 4u);
    EXPECT_EQ(host.events[2].boxesBefore, 0u) << "the reset is told before its box";
    EXPECT_EQ(host.events[3].boxesBefore, 1u);
    // Depth 0 together with one earlier box shows that the verdict came after the box had
    // returned, not from inside it.
    EXPECT_EQ(host.events[3].boxDepth, 0);
    EXPECT_GT(host.events[3].time, boxClosedAt);
}

// The camera stays silent on write and reset so that the test can supply replies with foreign
// address bytes. 0xEE is told as reply 238 and 0x00 as reply 0, while the address used stays 7:
// the reply's address byte is reported, not compared.
TEST_F(EngineTest, WriteAndResetAcknowledgementsNameTheReplyByteAndTheAddressesUsed) {
    CFakeCamera camera(7);
    camera.answersWrite = false;
    camera.answersReset = false;
    camera.Attach(host);
    host.newAddressIndex = -1;  // no row selected: byte 8 carries 0xFF
    host.OnModify();
    // Query 7 goes out at 210 ms, its reply is accepted at 212 and the write follows 60 ms later
    // at 272. At 310 the engine is thus waiting for the write reply.
    host.AdvanceBy(30 * 7 + 100);
    ASSERT_EQ(g_phase, PHASE_WRITE);
    host.Receive({0x76, 0xEE, 0x31, 0x00, 0x00});
    // The write reply arrives at 310, the reset delay ends at 370 and the 100 ms pause puts the
    // reset frame at 470, so 510 lies past it.
    host.AdvanceBy(200);
    ASSERT_EQ(g_phase, PHASE_RESET);
    host.Receive({0x76, 0x00, 0x26, 0x00, 0x00});

    EXPECT_EQ(host.EventNames(),
              (std::vector<std::string>{"scan-found modify 7", "write-acknowledged 7 to 255 reply 238",
                                        "reset-acknowledged 7 reply 0"}));
}

TEST_F(EngineTest, WithBothFlagsSetTheReplyIsToldForTheQueryAndTheWriteStillFollows) {
    CFakeCamera camera(2);
    camera.Attach(host);
    host.OnModify();
    host.OnQuery();
    host.AdvanceBy(3000);
    EXPECT_EQ(host.EventNames(), std::vector<std::string>{"scan-found query 2"});
    // A plain Modify sends its write 60 ms after acceptance, so null after 3000 ms means that no
    // write frame went out at all.
    EXPECT_EQ(FirstFrameWithCommand(0x31), nullptr) << "the Query ended; the Modify's flag stays set";
}

// The reply the engine is waiting for when the bytes of a case arrive.
enum class Awaiting { Query, Write, Reset };

struct RejectCase {
    const char* name;
    Awaiting awaiting;
    Bytes bytes;
    std::vector<std::string> events;
    // Empty when no rejection is expected, which also skips the check of the bytes.
    Bytes stored;  // the bytes the rejection carries
};

class RejectedReply : public EngineTest, public ::testing::WithParamInterface<RejectCase> {};

// Write and reset frames are sent directly, without a scan before them, so each case starts at the
// reply it is about. Receive does not advance the clock, so no timer runs and the outcome comes
// from the byte handler alone.
TEST_P(RejectedReply, IsToldOnceWithTheBytesJudged) {
    const RejectCase& c = GetParam();
    switch (c.awaiting) {
    case Awaiting::Query: host.OnQuery(); break;
    case Awaiting::Write: host.SendWriteFrame(); break;
    case Awaiting::Reset: host.SendResetFrame(); break;
    }
    host.Receive(c.bytes);
    EXPECT_EQ(host.EventNames(), c.events);
    if (!c.stored.empty()) {
        ASSERT_EQ(host.events.size(), 1u);
        EXPECT_EQ(host.events[0].event.bytes, c.stored);
    }
}

// A query reply of full length: four header bytes and twelve of filler, 16 in all.
Bytes Reply16(std::uint8_t address) {
    Bytes r = {0x76, address, 0x11, 0x00};
    r.resize(16, 0x20);
    return r;
}

// Drops the last byte of its own copy; the argument must not be empty.
Bytes Short(Bytes b) {
    b.pop_back();
    return b;
}

Bytes With(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Rejections carry the first five bytes received, whatever follows: two stray bytes push the real
// header to position 2, and the engine does not search for it there. The cases cut to 15 and to 4
// bytes expect no event, since a reply that is merely incomplete is not a wrong one. The names
// become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Replies, RejectedReply,
    ::testing::Values(RejectCase{"StrayBytesBeforeTheQueryReply",
                                 Awaiting::Query,
                                 With({0xFF, 0xFE}, Reply16(1)),
                                 {"reply-rejected query"},
                                 {0xFF, 0xFE, 0x76, 0x01, 0x11}},
                      RejectCase{"WrongCommandInTheQueryReply",
                                 Awaiting::Query,
                                 With({0x76, 0x01, 0x26, 0x00}, Bytes(12, 0x20)),
                                 {"reply-rejected query"},
                                 {0x76, 0x01, 0x26, 0x00, 0x20}},
                      RejectCase{"QueryReplyOf15BytesIsNeverJudgedWrong", Awaiting::Query, Short(Reply16(1)), {}, {}},
                      RejectCase{"WriteReplyWithAFailureStatus",
                                 Awaiting::Write,
                                 {0x76, 0x07, 0x31, 0x00, 0x01, 0x00, 0x00},
                                 {"reply-rejected write"},
                                 {0x76, 0x07, 0x31, 0x00, 0x01}},
                      RejectCase{"ResetReplyOfTheWriteCommand",
                                 Awaiting::Reset,
                                 {0x76, 0x07, 0x31, 0x00, 0x00},
                                 {"reply-rejected reset"},
                                 {0x76, 0x07, 0x31, 0x00, 0x00}},
                      RejectCase{"ResetReplyCutAtFourBytes", Awaiting::Reset, {0x76, 0x07, 0x26, 0x00}, {}, {}}),
    [](const ::testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

// Bytes 6 to 250 bring no second event, so one wrong reply is told once however long it runs on.
// The second fill uses 0x01 instead of 0x00 to prove that the later event carries new bytes and
// not the old ones.
TEST_F(EngineTest, ARejectedQueryReplyIsToldAgainOnlyAfterTheBufferRestarts) {
    host.OnQuery();
    host.Receive(Bytes(250, 0x00));  // judged wrong at the fifth byte, then filled up
    EXPECT_EQ(host.EventNames(), std::vector<std::string>{"reply-rejected query"});
    host.Receive(Bytes(5, 0x01));  // the restart: positions 0 to 4 are judged afresh
    EXPECT_EQ(host.EventNames(), (std::vector<std::string>{"reply-rejected query", "reply-rejected query"}));
    EXPECT_EQ(host.events[1].event.bytes, Bytes(5, 0x01));
}

struct CloseCase {
    const char* name;
    bool modify;
    // Absolute virtual time of the close, counted from the start of the operation at 0.
    Ms at;
    std::vector<std::string> events;  // told by the close
};

class CloseEvent : public EngineTest, public ::testing::WithParamInterface<CloseCase> {};

// Camera at 3, replies 2 ms after each frame: accepted at 92, write at 152, write reply at 154,
// reset delay ends at 214, reset frame at 314 after the pause, power-on verdict by 1000.
TEST_P(CloseEvent, IsToldOnlyWhenAnOperationWasUnderWay) {
    const CloseCase& c = GetParam();
    CFakeCamera camera(3);
    camera.Attach(host);
    host.newAddressIndex = 8;
    c.modify ? host.OnModify() : host.OnQuery();
    host.AdvanceTo(c.at);
    // Events told before the close are counted here and skipped below, so only what the close
    // itself adds is compared.
    const std::size_t before = host.events.size();
    // Read before the close, because the event must name the phase that was under way, whatever
    // the close leaves in the global.
    const std::int32_t phase = g_phase;

    host.OnHostPortClosed();
    const std::vector<std::string> names = host.EventNames();
    // EventNames returns a new vector on each call, so both iterators have to come from the one
    // kept in names.
    EXPECT_EQ(std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(before), names.end()), c.events);
    if (!c.events.empty()) {
        EXPECT_EQ(host.events.back().event.phase, phase);
    }
}

// Each moment falls inside one step: 120 between acceptance at 92 and the write at 152, 153 before
// the write reply at 154, 180 before the reset delay ends at 214, and 315 between the reset frame
// at 314 and its reply at 316. A change to the engine's delays or to the camera's reply delay
// moves these windows.
INSTANTIATE_TEST_SUITE_P(Moments, CloseEvent,
                         ::testing::Values(CloseCase{"QueryScan", false, 50, {"port-closed query"}},
                                           CloseCase{"QueryDone", false, 500, {}},
                                           CloseCase{"ModifyScan", true, 50, {"port-closed modify"}},
                                           CloseCase{"ModifyWriteScheduled", true, 120, {"port-closed modify"}},
                                           CloseCase{"ModifyWriteSent", true, 153, {"port-closed modify"}},
                                           CloseCase{"ModifyResetScheduled", true, 180, {"port-closed modify"}},
                                           CloseCase{"ModifyResetSent", true, 315, {"port-closed modify"}},
                                           CloseCase{"ModifyDone", true, 1000, {}}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

// A host that also keeps which frame the engine said it sent, and how many frames had gone out then.
class CFrameTellingHost : public CFakeHost {
public:
    struct Told {
        EngineFrame frame;
        std::size_t framesSent;
    };
    std::vector<Told> told;

protected:
    // The base host records a frame before this is called, so the count already includes the frame
    // being told: 1 for the first.
    void HostFrameSent(const EngineFrame& frame) override { told.push_back({frame, frames.size()}); }
};

// "q7", "w7>42", "r7": a told frame, or the frame its bytes make.
std::string FrameName(const EngineFrame& f) {
    // A negative new address means that the frame has none, and the ">" part is left out.
    const char* kind = f.kind == FrameKind::Query ? "q" : f.kind == FrameKind::Write ? "w" : "r";
    return kind + std::to_string(f.address) + (f.newAddress >= 0 ? ">" + std::to_string(f.newAddress) : "");
}
// Gives the same notation from the raw bytes, so told and sent lists compare directly. Byte 8 is
// read only for a write, as the query and reset frames are just four bytes long.
std::string FrameName(const Bytes& b) {
    const char* kind = b[2] == CMD_QUERY ? "q" : b[2] == CMD_WRITE_ADDRESS ? "w" : "r";
    return kind + std::to_string(b[1]) + (b[2] == CMD_WRITE_ADDRESS ? ">" + std::to_string(b[8]) : "");
}

// The host is a derived one, so the shared fixture and its lock checks at teardown do not apply
// here. With no row selected the told frame must say 255, the byte really sent, and not the index
// -1.
TEST(EngineFrames, EachFrameIsToldOnceRightAfterItsBytesWithItsKindAndAddresses) {
    struct Case {
        int newAddressIndex;
        const char* written;
    };
    for (const Case c : {Case{42, "w3>42"}, Case{-1, "w3>255"}}) {
        CFrameTellingHost host;
        CFakeCamera camera(3);
        camera.Attach(host);
        host.newAddressIndex = c.newAddressIndex;
        host.OnModify();
        host.AdvanceBy(3000);

        std::vector<std::string> told;
        for (std::size_t i = 0; i < host.told.size(); ++i) {
            told.push_back(FrameName(host.told[i].frame));
            // Exactly i + 1 frames out means that a frame is told after its own bytes and before
            // the next frame's.
            EXPECT_EQ(host.told[i].framesSent, i + 1) << "told once its bytes were sent: " << told.back();
        }
        std::vector<std::string> sent;
        for (const auto& f : host.frames) sent.push_back(FrameName(f.bytes));
        EXPECT_EQ(told, (std::vector<std::string>{"q0", "q1", "q2", "q3", c.written, "r3"}));
        EXPECT_EQ(told, sent) << "the bytes say what was told";
    }
}

// The callback runs inside the send of query 0, so query 1 is sent and told before that send
// returns. Query 0 must still be told as 0: reading the address back from the shared template
// after the send would give "q1" twice.
TEST(EngineFrames, AFrameSentFromInsideTheSendIsToldFirstAndTheOuterKeepsItsAddress) {
    CFrameTellingHost host;
    bool stepped = false;
    host.onSend = [&](CFakeHost& h, const CFakeHost::SentFrame&) {
        // ScanStep sends too and so calls this callback again; without the guard it would recurse.
        if (stepped) return;
        stepped = true;
        h.ScanStep();  // the next query goes out from the same template before the first is told
    };
    host.StartScan();
    ASSERT_EQ(host.told.size(), 2u);
    EXPECT_EQ(FrameName(host.told[0].frame), "q1");
    EXPECT_EQ(FrameName(host.told[1].frame), "q0");
}

TEST_F(EngineTest, ClosingWhileThePowerOnCheckIsArmedTellsNothing) {
    host.Receive(Text("Init "));
    // Without an armed check the two empty results below would prove nothing.
    ASSERT_TRUE(host.TimerArmed(TIMER_BANNER));
    host.OnHostPortClosed();
    EXPECT_TRUE(host.events.empty());
    // Gives a timer left running the time to fire and tell a verdict.
    host.AdvanceBy(1000);
    EXPECT_TRUE(host.events.empty()) << "the check was stopped with the port";
}

}  // namespace
