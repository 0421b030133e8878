// The engine's edge cases: where a camera is found, the replies that stall a scan, the buffer's
// restart, wrong write and reset replies, the power-on timer during a scan, closing the port in
// the middle of a Modify, and timer ids that are not the engine's.
#include "tests/protocol/EngineFixture.h"

namespace {

using Ms = CFakeHost::Ms;

// A valid 16-byte query reply naming `address`.
CFakeHost::Bytes QueryReply(int address) {
    // This camera is never attached to a host; it only builds the reply bytes. The cast keeps the
    // low 8 bits, so `address` is meant to be 0 to 255.
    CFakeCamera camera(static_cast<std::uint8_t>(address));
    return camera.QueryReply();
}

// One camera and the expected result of a Query against it. With ownAddress false the reply names
// replyByte1 instead of cameraAt, and expectedAddress follows the reply.
struct FoundCase {
    const char* name;
    int cameraAt;
    Ms replyDelay;
    bool ownAddress;
    int replyByte1;
    int expectedAddress;
    // Counts the query frames sent before the reply stops the scan. Frames go out every 30 ms from
    // address 0, so a camera at 5 that answers after 2 ms gives six (0 to 5), while a camera at 0
    // that answers after 40 ms lets the frame at 30 ms out first and gives two.
    std::size_t expectedFrames;
};

class CameraFound : public EngineTest, public ::testing::WithParamInterface<FoundCase> {};

TEST_P(CameraFound, TakesTheAddressFromReplyByte1) {
    const FoundCase& c = GetParam();
    CFakeCamera camera(static_cast<std::uint8_t>(c.cameraAt));
    camera.replyDelay = c.replyDelay;
    camera.answerWithOwnAddress = c.ownAddress;
    camera.replyAddress = static_cast<std::uint8_t>(c.replyByte1);
    camera.Attach(host);
    host.OnQuery();
    // A full scan lasts 256 x 30 = 7680 ms. Running past that point means a scan that failed to
    // stop would show up in the frame count or as a failure box.
    host.AdvanceBy(10000);
    EXPECT_EQ(host.frames.size(), c.expectedFrames);
    EXPECT_EQ(host.m_nCurrentAddress, c.expectedAddress);
    EXPECT_EQ(host.m_strCurrentAddress, FormatCameraAddress(static_cast<std::uint8_t>(c.expectedAddress)));
    EXPECT_EQ(host.LastStatus(), ENGINE_TEXT_QUERY_OK);
    EXPECT_TRUE(host.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, CameraFound,
                         ::testing::Values(
                             // The frame StartScan sends finds address 0; a reply inside 30 ms means no scan step runs.
                             FoundCase{"Address0ReplyWithin30ms", 0, 10, true, 0, 0, 1},
                             // A reply that comes after the next frame went out still names its own camera.
                             FoundCase{"Address0ReplyAfterNextFrame", 0, 40, true, 0, 0, 2},
                             FoundCase{"ReplyByte1DiffersFromAddressSent", 5, 2, false, 0x63, 0x63, 6}),
                         [](const ::testing::TestParamInfo<FoundCase>& info) { return std::string(info.param.name); });

// The scan reaches address 5 at 150 ms and the reply names 0x63. The scan index still says 5
// afterwards, so the write frame has to be built from the address in the reply, not from that
// index.
TEST_F(EngineTest, ModifyWritesToTheAddressNamedInTheReplyNotTheLastOneTried) {
    CFakeCamera camera(5);
    camera.answerWithOwnAddress = false;
    camera.replyAddress = 0x63;
    camera.Attach(host);
    host.newAddressIndex = 1;
    host.OnModify();
    host.AdvanceBy(1000);
    EXPECT_EQ(g_scanIndex, 5);
    const auto* write = FirstFrameWithCommand(0x31);
    // Ends the test here if no write frame was sent, since the next line dereferences the pointer.
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(write->bytes, WriteFrame(0x63, 1));
}

// The buttons keep both from being pending at once; should a host set both, the Query's flag is
// the one an accepted reply clears and the Modify's the one a failed scan reports.
TEST_F(EngineTest, WithBothFlagsSetAReplyEndsTheQueryAndAFailedScanReportsTheModify) {
    CFakeCamera camera(2);
    camera.Attach(host);
    // Set directly, because calling OnModify would start a scan of its own.
    host.m_bModifyPending = ENGINE_TRUE;
    host.OnQuery();
    host.AdvanceBy(1000);
    EXPECT_EQ(host.m_bQueryPending, ENGINE_FALSE);
    EXPECT_EQ(host.m_bModifyPending, ENGINE_TRUE);
    EXPECT_EQ(FirstFrameWithCommand(0x31), nullptr);

    // The Modify flag left by the first scan means this second Query again runs with both flags
    // set. With nobody answering, the failure comes 7680 ms after OnQuery.
    host.onSend = nullptr;  // no camera now
    host.OnQuery();
    host.AdvanceBy(10000);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, ENGINE_BOX_MODIFY_FAILED);
    // The mirror of the first half: the failed scan clears the Modify flag alone and leaves the
    // Query flag standing.
    EXPECT_EQ(host.m_bModifyPending, ENGINE_FALSE);
    EXPECT_EQ(host.m_bQueryPending, ENGINE_TRUE);
}

class LateReplyAt255 : public EngineTest, public ::testing::WithParamInterface<bool> {};

// The frame for address 255 goes out at 255 x 30 = 7650 ms, the scan gives up and opens its box at
// 7680, and the reply is due at about 7690. The engine therefore handles the reply while its own
// call that opened the box has not yet returned.
TEST_P(LateReplyAt255, IsAcceptedWhileTheFailureBoxIsOpenAndSchedulesNoWrite) {
    const bool modify = GetParam();
    CFakeCamera camera(255);
    camera.replyDelay = 40;  // the fifth byte comes after the scan's last 30 ms
    camera.Attach(host);
    std::int32_t phaseAtOpen = -1;
    std::string statusInBox;
    std::string addressInBox;
    // Advancing the clock inside the callback plays the part of a message loop running under an
    // open box. Status and address are copied here, so the checks below see what was shown before
    // the box closed.
    host.onBox = [&](CFakeHost& h, const CFakeHost::Box&) {
        phaseAtOpen = g_phase;
        h.AdvanceBy(200);
        statusInBox = h.LastStatus();
        addressInBox = h.m_strCurrentAddress;
    };
    modify ? host.OnModify() : host.OnQuery();
    host.AdvanceBy(10000);

    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, modify ? ENGINE_BOX_MODIFY_FAILED : ENGINE_BOX_QUERY_FAILED);
    // The phase is still PHASE_QUERY when the box opens, which is why the late bytes are judged as
    // a query reply. It must be idle only once everything is over, as checked below.
    EXPECT_EQ(phaseAtOpen, PHASE_QUERY);
    EXPECT_EQ(statusInBox, ENGINE_TEXT_QUERY_OK);
    EXPECT_EQ(addressInBox, "255  (0xFF)");
    EXPECT_EQ(host.m_bDeviceFound, ENGINE_TRUE);
    EXPECT_EQ(host.frames.size(), 256u);  // no write frame
    EXPECT_EQ(FirstFrameWithCommand(0x31), nullptr);
    EXPECT_EQ(g_phase, PHASE_IDLE);
    EXPECT_TRUE(host.queryEnabled && host.modifyEnabled);
    // In a Modify that is still pending, an accepted reply is followed by a delayed write. No
    // armed timer here shows that this late one scheduled nothing.
    EXPECT_FALSE(host.TimerArmedAny());
    // Told: the failure, then inside the box the reply, which belongs to no operation any more.
    EXPECT_EQ(host.EventNames(),
              (std::vector<std::string>{modify ? "scan-failed modify" : "scan-failed query", "scan-found none 255"}));
    ASSERT_EQ(host.events.size(), 2u);
    EXPECT_EQ(host.events[1].boxDepth, 1);
}

INSTANTIATE_TEST_SUITE_P(QueryAndModify, LateReplyAt255, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Modify" : "Query");
                         });

struct StallCase {
    const char* name;
    CFakeHost::Bytes bytes;
    bool headerIsWrong;  // then no later byte can turn the buffer into a reply
};

class ScanStall : public EngineTest, public ::testing::WithParamInterface<StallCase> {};

// Frames go out at 0 and 30 ms and the next is due at 60. The bytes at 45 ms bring the count to
// five, which stops the scan timer, and nothing starts it again: no third frame, no failure box,
// and both buttons stay off.
TEST_P(ScanStall, FiveBytesStopTheScanAndTheOperationWaitsUntilThePortReopens) {
    host.OnQuery();
    host.DeliverAt(45, GetParam().bytes);  // after the frame for address 1
    host.AdvanceBy(10000);

    EXPECT_EQ(host.frames.size(), 2u);
    EXPECT_FALSE(host.TimerArmed(TIMER_SCAN));
    EXPECT_EQ(g_phase, PHASE_QUERY);
    EXPECT_EQ(host.m_bQueryPending, ENGINE_TRUE);
    EXPECT_FALSE(host.queryEnabled || host.modifyEnabled);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(Statuses(), std::vector<std::string>{ENGINE_TEXT_QUERYING});
    // The first four bytes refresh nothing and every later one refreshes once. The 15-byte reply
    // gives 11 refreshes, and four stray bytes before a 16-byte reply give 16.
    EXPECT_EQ(host.refreshes.size(), GetParam().bytes.size() - 4);

    // The 15-byte case is left out because its header is right: the first byte of another reply
    // would be its sixteenth and would complete it.
    if (GetParam().headerIsWrong) {
        // A good reply afterwards is judged against the same first bytes and changes nothing.
        host.Receive(QueryReply(1));
        EXPECT_EQ(g_phase, PHASE_QUERY);
        EXPECT_NE(host.LastStatus(), ENGINE_TEXT_QUERY_OK);
    }

    host.OnHostPortClosed();
    host.OnHostPortOpened();
    EXPECT_TRUE(host.queryEnabled && host.modifyEnabled);
    EXPECT_EQ(g_phase, PHASE_IDLE);
}

// The prefix is taken by value, so the joined bytes are built in a copy and the caller's vector is
// left alone.
CFakeHost::Bytes WithPrefix(CFakeHost::Bytes prefix, const CFakeHost::Bytes& reply) {
    prefix.insert(prefix.end(), reply.begin(), reply.end());
    return prefix;
}
// Cuts the end off when length is below the reply's size; a greater length would append zero bytes
// instead.
CFakeHost::Bytes Truncated(CFakeHost::Bytes reply, std::size_t length) {
    reply.resize(length);
    return reply;
}
// There is no range check, so pos must be below the reply's size. The cases here use positions 0,
// 2 and 3 of a 16-byte reply.
CFakeHost::Bytes Patched(CFakeHost::Bytes reply, std::size_t pos, std::uint8_t value) {
    reply[pos] = value;
    return reply;
}

// The header is judged at fixed positions from the first stored byte, with no search for a start
// byte further in. One stray 0x00 moves 0x76 to position 1 and spoils the whole reply behind it.
// The patched cases each break one header byte: 0, 2 or 3.
INSTANTIATE_TEST_SUITE_P(
    Replies, ScanStall,
    ::testing::Values(StallCase{"FifteenByteReply", Truncated(QueryReply(1), 15), false},
                      StallCase{"FiveStrayBytes", {0x00, 0x01, 0x02, 0x03, 0x04}, true},
                      StallCase{"OneStrayByteBeforeReply", WithPrefix({0x00}, QueryReply(1)), true},
                      StallCase{"FourStrayBytesBeforeReply", WithPrefix({0xFF, 0xFE, 0x76, 0x01}, QueryReply(1)), true},
                      StallCase{"WrongStartByte", Patched(QueryReply(1), 0, 0x56), true},
                      StallCase{"WrongCommand", Patched(QueryReply(1), 2, 0x31), true},
                      StallCase{"NonZeroLength", Patched(QueryReply(1), 3, 0x01), true}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

struct TailCase {
    const char* name;
    std::string tail;
    const char* status;  // nullptr: nothing reported
};

class LongReplyTail : public EngineTest, public ::testing::WithParamInterface<TailCase> {};

// The frame for address 3 goes out at 90 ms and the reply comes at 95. Its sixteenth byte
// completes it and empties the buffer, so the tail is stored from position 0 with the engine idle.
// Five tail bytes arm the power-on check, four do not.
TEST_P(LongReplyTail, ArrivesInTheEmptiedBufferAndFeedsThePowerOnCheck) {
    host.OnQuery();
    CFakeHost::Bytes reply = QueryReply(3);
    reply.insert(reply.end(), GetParam().tail.begin(), GetParam().tail.end());
    host.DeliverAt(95, reply);
    host.AdvanceBy(2000);

    EXPECT_EQ(host.m_nCurrentAddress, 3);
    // The five-byte tails expect 0, because the check empties the buffer when it fires. "Init"
    // expects 4: no check was armed, so its bytes stay stored.
    EXPECT_EQ(g_rxCount, static_cast<int>(GetParam().tail.size()) % RX_JUDGE_COUNT == 0 && GetParam().tail.size() >= 5
                             ? 0
                             : static_cast<int>(GetParam().tail.size()));
    if (GetParam().status) {
        EXPECT_EQ(Statuses(),
                  (std::vector<std::string>{ENGINE_TEXT_QUERYING, ENGINE_TEXT_QUERY_OK, GetParam().status}));
    } else {
        EXPECT_EQ(Statuses(), (std::vector<std::string>{ENGINE_TEXT_QUERYING, ENGINE_TEXT_QUERY_OK}));
    }
    EXPECT_EQ(g_phase, PHASE_IDLE);
    EXPECT_FALSE(host.TimerArmedAny());
}

INSTANTIATE_TEST_SUITE_P(Tails, LongReplyTail,
                         ::testing::Values(TailCase{"FiveBytesWithoutInit", std::string("\x01\x02\x03\x04\x05", 5),
                                                    ENGINE_TEXT_BAUD_SUSPECT},
                                           TailCase{"FiveBytesHoldingInit", "Init!", ENGINE_TEXT_POWER_ON_OK},
                                           TailCase{"FourBytesArmNothing", "Init", nullptr}),
                         [](const ::testing::TestParamInfo<TailCase>& info) { return std::string(info.param.name); });

TEST_F(EngineTest, The251stByteRestartsAtPosition0AndInitSplitAcrossTheRestartIsNotFound) {
    CFakeHost::Bytes bytes(248, 0x00);
    const std::string stale = "Init";  // stored before the restart: past the count, not evidence
    // These land at positions 200 to 203, where they remain in memory after the restart.
    std::copy(stale.begin(), stale.end(), bytes.begin() + 200);
    bytes.push_back('I');
    bytes.push_back('n');
    host.Receive(bytes);
    EXPECT_EQ(g_rxCount, RX_BUFFER_SIZE);
    const std::size_t refreshesAtFull = host.refreshes.size();
    // 250 bytes less the first four, which are too few to judge, give 246 refreshes.
    EXPECT_EQ(refreshesAtFull, 246u);

    // The buffer is full, so these two go to positions 0 and 1, while the "In" they would complete
    // sits at 248 and 249.
    host.Receive(Text("it"));
    EXPECT_EQ(g_rxCount, 2);
    EXPECT_EQ(g_rxBuffer[0], 'i');
    EXPECT_EQ(g_rxBuffer[1], 't');
    EXPECT_EQ(g_rxBuffer[2], 0x00);  // older bytes are not erased
    EXPECT_EQ(g_rxBuffer[249], 'n');
    host.Receive(Text("xy"));
    EXPECT_EQ(host.refreshes.size(), refreshesAtFull);  // nothing judged below five
    host.ReceiveByte('z');
    EXPECT_EQ(g_rxCount, 5);
    EXPECT_EQ(host.refreshes.size(), refreshesAtFull + 1);

    // The check sees only the five counted bytes, "itxyz". Neither the old "Init" further up nor
    // the one split between the end and the start of the buffer counts, so the verdict is the
    // suspect baud rate.
    host.AdvanceBy(PERIOD_BANNER_MS);
    EXPECT_EQ(Statuses(), std::vector<std::string>{ENGINE_TEXT_BAUD_SUSPECT});
}

// Shared by the write and reset suites, since both replies are judged on five bytes and differ in
// the command byte: 0x31 for write, 0x26 for reset.
struct DoneReplyCase {
    const char* name;
    CFakeHost::Bytes reply;
    bool accepted;
};

class WriteReply : public EngineTest, public ::testing::WithParamInterface<DoneReplyCase> {};

// No scan runs here, so the camera's address has to be set by hand before the write frame is sent.
TEST_P(WriteReply, OnlyAnAcceptedOneLeadsToTheResetFrame) {
    host.m_nCurrentAddress = 7;
    host.newAddressIndex = 9;
    host.SendWriteFrame();
    ASSERT_EQ(host.frames.size(), 1u);
    EXPECT_EQ(g_phase, PHASE_WRITE);
    // The clock still stands at 0, so the due time equals the period itself.
    EXPECT_EQ(host.TimerDue(TIMER_WRITE_WAIT), PERIOD_WRITE_WAIT_MS);

    host.Receive(GetParam().reply);
    // Holds for rejected replies too: five bytes end the wait whatever they say. After a rejection
    // no timer is left, and the engine stays in the write phase.
    EXPECT_FALSE(host.TimerArmed(TIMER_WRITE_WAIT));
    host.AdvanceBy(5000);

    if (GetParam().accepted) {
        ASSERT_EQ(host.frames.size(), 2u);
        // The reset is addressed to 7, the address the write frame was sent to, and not to the new
        // address 9.
        EXPECT_EQ(host.frames[1].bytes, ResetFrame(7));
        // The reply came at time 0, so the frame's time is simply the delay plus the pause, 60 +
        // 100 = 160 ms.
        EXPECT_EQ(host.frames[1].time, PERIOD_RESET_DELAY_MS + RESET_PAUSE_MS);
        EXPECT_EQ(g_phase, PHASE_RESET);
    } else {
        EXPECT_EQ(host.frames.size(), 1u);
        EXPECT_EQ(g_phase, PHASE_WRITE);
        EXPECT_TRUE(host.pauses.empty());
    }
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_TRUE(host.statuses.empty());
    EXPECT_FALSE(host.TimerArmedAny());
}

// Byte 1 is not compared: 0xEE passes although the frame went to 7. Each rejected case changes one
// of the other four bytes.
INSTANTIATE_TEST_SUITE_P(Replies, WriteReply,
                         ::testing::Values(DoneReplyCase{"Accepted", {0x76, 0x07, 0x31, 0x00, 0x00}, true},
                                           DoneReplyCase{"AnyByte1Accepted", {0x76, 0xEE, 0x31, 0x00, 0x00}, true},
                                           DoneReplyCase{"Byte4NotZero", {0x76, 0x07, 0x31, 0x00, 0x01}, false},
                                           DoneReplyCase{"ResetCommand", {0x76, 0x07, 0x26, 0x00, 0x00}, false},
                                           DoneReplyCase{"LengthNotZero", {0x76, 0x07, 0x31, 0x05, 0x00}, false},
                                           DoneReplyCase{"FrameStartByte", {0x56, 0x07, 0x31, 0x00, 0x00}, false}),
                         [](const ::testing::TestParamInfo<DoneReplyCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(EngineTest, MissingWriteReplyLeavesTheEngineWaitingInTheWritePhase) {
    host.SendWriteFrame();
    host.AdvanceBy(5000);
    EXPECT_EQ(host.frames.size(), 1u);
    EXPECT_EQ(g_phase, PHASE_WRITE);
    EXPECT_EQ(CountCalls("timer kill 1"), 1u);  // the wait expired once and stopped itself
    EXPECT_FALSE(host.TimerArmedAny());
}

class ResetReply : public EngineTest, public ::testing::WithParamInterface<DoneReplyCase> {};

// As with the write, the frame is sent directly. Acceptance has to show the status and one
// information box and leave the engine idle with an empty buffer; a rejection shows nothing and
// leaves the phase as it was.
TEST_P(ResetReply, OnlyAnAcceptedOneReportsSuccess) {
    host.m_nCurrentAddress = 7;
    host.SendResetFrame();
    EXPECT_EQ(host.frames[0].bytes, ResetFrame(7));
    EXPECT_EQ(g_phase, PHASE_RESET);
    EXPECT_FALSE(host.TimerArmedAny());  // the reset reply has no time limit

    host.Receive(GetParam().reply);
    host.AdvanceBy(5000);
    if (GetParam().accepted) {
        EXPECT_EQ(Statuses(), std::vector<std::string>{ENGINE_TEXT_MODIFY_OK});
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].type, ENGINE_MB_INFORMATION);
        EXPECT_EQ(g_phase, PHASE_IDLE);
        EXPECT_EQ(g_rxCount, 0);
    } else {
        EXPECT_TRUE(host.statuses.empty());
        EXPECT_TRUE(host.boxes.empty());
        EXPECT_EQ(g_phase, PHASE_RESET);
    }
}

// The accepted reply names 0x01 although the reset went to 7, so byte 1 is ignored here as well.
INSTANTIATE_TEST_SUITE_P(Replies, ResetReply,
                         ::testing::Values(DoneReplyCase{"Accepted", {0x76, 0x01, 0x26, 0x00, 0x00}, true},
                                           DoneReplyCase{"Byte4NotZero", {0x76, 0x07, 0x26, 0x00, 0x10}, false},
                                           DoneReplyCase{"WriteCommand", {0x76, 0x07, 0x31, 0x00, 0x00}, false}),
                         [](const ::testing::TestParamInfo<DoneReplyCase>& info) {
                             return std::string(info.param.name);
                         });

// Two timers overlap: the power-on check armed by "noise" and the scan started at 10 ms. The check
// may drop stored bytes and reset the phase, but it must not stop the scan timer.
TEST_F(EngineTest, PowerOnTimerFiringDuringAScanDropsThePartialReplyAndTheScanGoesOn) {
    CFakeCamera camera(40);
    host.Receive(Text("noise"));  // arms the power-on check at t = 0, due at 300
    camera.Attach(host);
    host.AdvanceTo(10);
    host.OnQuery();                                 // scan steps at 40, 70, ..., 280, 310
    host.DeliverAt(297, {0x76, 0x09, 0x11, 0x00});  // the start of a reply, stored
    host.AdvanceTo(299);
    EXPECT_TRUE(host.TimerArmed(TIMER_BANNER));
    // Four, not nine: "noise" was gone before the partial reply came. One more byte would have
    // reached five and stopped the scan.
    EXPECT_EQ(g_rxCount, 4);
    host.AdvanceTo(300);
    EXPECT_EQ(host.LastStatus(), ENGINE_TEXT_BAUD_SUSPECT);
    EXPECT_EQ(g_phase, PHASE_IDLE);
    EXPECT_EQ(g_rxCount, 0);
    host.AdvanceTo(310);
    // The scan step itself sets the phase back to query. The frame at 310 ms is for address (310 -
    // 10) / 30 = 10.
    EXPECT_EQ(g_phase, PHASE_QUERY);
    EXPECT_EQ(host.frames.back().bytes, QueryFrame(10));

    // Address 40 is tried at 10 + 40 x 30 = 1210 ms, well inside this span.
    host.AdvanceBy(2000);
    EXPECT_EQ(host.m_nCurrentAddress, 40);
    EXPECT_EQ(host.LastStatus(), ENGINE_TEXT_QUERY_OK);
}

class CloseDuringModify : public EngineTest, public ::testing::WithParamInterface<Ms> {};

// Camera at 3, replies 2 ms after each frame: accepted at 92, write at 152, write reply at 154,
// reset delay ends at 214, reset frame at 314 after the pause.
TEST_P(CloseDuringModify, StopsEveryTimerAndSendsNothingMore) {
    CFakeCamera camera(3);
    camera.Attach(host);
    host.newAddressIndex = 8;
    host.OnModify();
    host.AdvanceTo(GetParam());
    const std::string shownAddress = host.m_strCurrentAddress;
    const std::size_t framesAtClose = host.frames.size();
    // Clears what the Modify recorded so far, so that the exact list of calls below holds those of
    // the close alone.
    host.ClearRecords();

    host.OnHostPortClosed();
    // All five timers are killed whichever of them was armed, and before the buttons go off.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"timer kill 1", "timer kill 2", "timer kill 3", "timer kill 4",
                                                    "timer kill 5", "button query off", "button modify off"}));
    EXPECT_EQ(g_phase, PHASE_IDLE);
    EXPECT_EQ(g_rxCount, 0);
    EXPECT_EQ(host.m_nCurrentAddress, 0);
    // The OR is zero only if all three flags are clear.
    EXPECT_EQ(host.m_bQueryPending | host.m_bModifyPending | host.m_bDeviceFound, ENGINE_FALSE);
    // Closing zeroes the numeric address but leaves the displayed text, so the two differ from
    // here on.
    EXPECT_EQ(host.m_strCurrentAddress, shownAddress);

    // A reply may already be queued, such as the write reply due at 154 ms when the port closes at
    // 153.
    host.DropDeliveries();  // the port is closed: nothing more arrives
    host.AdvanceBy(10000);
    EXPECT_TRUE(host.frames.empty()) << "after " << framesAtClose << " frames";
    EXPECT_FALSE(host.TimerArmedAny());
}

// In order: during the scan, while the write is scheduled, while its reply is awaited, during the
// reset delay, and after the reset frame.
INSTANTIATE_TEST_SUITE_P(Moments, CloseDuringModify, ::testing::Values(50, 120, 153, 180, 315),
                         [](const ::testing::TestParamInfo<Ms>& info) {
                             return "At" + std::to_string(info.param) + "ms";
                         });

TEST_F(EngineTest, OpeningThePortEmptiesTheReceiveTextAndEnablesBothButtons) {
    host.OnHostPortClosed();
    host.m_strReceive = "76 01 ";
    host.ClearRecords();
    host.OnHostPortOpened();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"refresh", "button query on", "button modify on"}));
    // The refresh already shows the empty text, so the text has to be cleared before the refresh
    // is made.
    EXPECT_EQ(host.refreshes[0].receive, "");
    EXPECT_EQ(g_phase, PHASE_IDLE);
}

// A false return tells the host that the id is its own to handle. The engine must then have
// touched nothing, so the running scan keeps its phase and timer.
TEST_F(EngineTest, TimerIdsOtherThanOneToFiveAreLeftToTheHost) {
    host.OnQuery();
    host.ClearRecords();
    for (unsigned id : {0u, 6u, 7u, 1000u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(host.OnTimer(id)) << id;
    }
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(g_phase, PHASE_QUERY);
    EXPECT_TRUE(host.TimerArmed(TIMER_SCAN));
    // Comes last because these calls run the real handlers, which can change the state checked
    // above. They are made directly, without waiting for any timer to fall due.
    for (unsigned id = 1; id <= 5; ++id) EXPECT_TRUE(host.OnTimer(id)) << id;
}

struct RowCase {
    int row;
    std::uint8_t byte8;
};

class NewAddressRow : public EngineTest, public ::testing::WithParamInterface<RowCase> {};

// Rows -1 and 255 both put 0xFF into byte 8. The trace line is formatted from the full row number,
// not from the byte.
TEST_P(NewAddressRow, GoesIntoByte8AsItsLow8BitsAndIntoTheTraceLine) {
    host.newAddressIndex = GetParam().row;
    host.SendWriteFrame();
    ASSERT_EQ(host.frames.size(), 1u);
    EXPECT_EQ(host.frames[0].bytes[8], GetParam().byte8);
    EXPECT_EQ(host.traces, std::vector<std::string>{FormatTraceIndex(GetParam().row)});
}

INSTANTIATE_TEST_SUITE_P(Rows, NewAddressRow,
                         ::testing::Values(RowCase{0, 0x00}, RowCase{42, 0x2A}, RowCase{255, 0xFF}, RowCase{-1, 0xFF}));

}  // namespace
