// The worked sequences of the engine: a Query that finds its camera, a Query and a Modify that
// find none, a Modify from one address to another, and the power-on check.
#include "tests/protocol/EngineFixture.h"

namespace {

using Ms = CFakeHost::Ms;

// Each case presses a button or delivers raw bytes on the fake host, moves its clock forward and
// compares the recorded calls, frames, times and texts with exact values. Time passes only when a
// case advances it, so a scan step of 30 ms can be checked to the millisecond. The parameterised
// suites run one body over both kinds of failed scan, several address pairs and several power-on
// texts. Where a box appears, a hook reads the engine's globals while it is open, because some of
// them change only after it closes.
TEST_F(EngineTest, QueryFindsCameraAt18AfterScanningEveryLowerAddress) {
    CFakeCamera camera(18);
    camera.Attach(host);
    host.OnQuery();

    // The press: buttons off (Query first), the first frame, the scan timer, then the status.
    ASSERT_GE(host.calls.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(host.calls.begin(), host.calls.begin() + 5),
              (std::vector<std::string>{"button query off", "button modify off", "send 56 00 11 00", "timer set 3",
                                        std::string("status ") + ENGINE_TEXT_QUERYING}));
    EXPECT_EQ(g_phase, PHASE_QUERY);
    EXPECT_EQ(host.TimerDue(TIMER_SCAN), 30u);
    EXPECT_EQ(host.refreshes.size(), 0u);

    host.AdvanceBy(2000);

    // Address 18 is asked at 18 * 30 = 540 ms. The clock ran on to 2000 ms, time for some 48 more
    // steps, so exactly 19 frames proves that the scan stopped.
    ASSERT_EQ(host.frames.size(), 19u);
    for (int k = 0; k <= 18; ++k) {
        EXPECT_EQ(host.frames[k].bytes, QueryFrame(k)) << "frame " << k;
        EXPECT_EQ(host.frames[k].time, static_cast<Ms>(30 * k)) << "frame " << k;
    }
    // Bytes 5 to 16 refresh the display; the first refresh already shows all five bytes.
    ASSERT_EQ(host.refreshes.size(), 12u);
    EXPECT_EQ(host.refreshes.front().receive, "76 12 11 00 A4 ");
    EXPECT_EQ(host.refreshes.back().receive, "76 12 11 00 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF ");
    // The refresh for the sixteenth byte is also the one made on acceptance, so it shows the whole
    // reply together with the address just stored.
    EXPECT_EQ(host.refreshes.back().currentAddress, "018  (0x12)");

    // Acceptance: scan stopped, status, both buttons on (Query first), display refreshed.
    const std::vector<std::string> tail(host.calls.end() - 5, host.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"timer kill 3", std::string("status ") + ENGINE_TEXT_QUERY_OK,
                                              "button query on", "button modify on", "refresh"}));
    EXPECT_EQ(Statuses(), (std::vector<std::string>{ENGINE_TEXT_QUERYING, ENGINE_TEXT_QUERY_OK}));
    EXPECT_EQ(host.m_nCurrentAddress, 18);
    EXPECT_EQ(host.m_strCurrentAddress, "018  (0x12)");
    EXPECT_EQ(host.m_bQueryPending, ENGINE_FALSE);
    EXPECT_EQ(host.m_bDeviceFound, ENGINE_TRUE);
    EXPECT_EQ(g_phase, PHASE_IDLE);
    EXPECT_EQ(g_rxCount, 0);
    // An emptied buffer holds 0xFF in every byte, not zero.
    EXPECT_TRUE(std::all_of(std::begin(g_rxBuffer), std::end(g_rxBuffer), [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(host.queryEnabled && host.modifyEnabled);
    EXPECT_FALSE(host.TimerArmedAny());
    EXPECT_TRUE(host.boxes.empty());
}

// What one kind of failed scan should leave behind. The two button entries are the calls just
// before the box, in order: the button of the pressed operation comes back on first.
struct ScanFailureCase {
    const char* name;
    bool modify;
    const char* status;
    const char* box;
    const char* firstEnabled;
    const char* secondEnabled;
    const char* event;
};

class ScanFailure : public EngineTest, public ::testing::WithParamInterface<ScanFailureCase> {};

TEST_P(ScanFailure, ShowsWarningBoxAfter256StepsAndGoesIdleOnlyWhenClosed) {
    const ScanFailureCase& c = GetParam();
    // Starting values that the expectations below reject, so the case also fails if the box never
    // opens.
    std::int32_t phaseWhileOpen = -1;
    bool buttonsOnWhileOpen = false;
    std::size_t eventsWhileOpen = 99;
    host.onBox = [&](CFakeHost& h, const CFakeHost::Box&) {
        phaseWhileOpen = g_phase;
        buttonsOnWhileOpen = h.queryEnabled && h.modifyEnabled;
        eventsWhileOpen = h.events.size();
    };
    host.m_strReceive = "FF FF ";  // bytes shown before the press
    c.modify ? host.OnModify() : host.OnQuery();
    host.AdvanceBy(10000);

    ASSERT_EQ(host.frames.size(), 256u);
    EXPECT_EQ(host.frames.back().bytes, QueryFrame(255));
    // Address 255 is asked at 255 * 30 = 7650 ms, and the box follows one step later at 7680 ms,
    // so the last address gets as long to answer as the others.
    EXPECT_EQ(host.frames.back().time, 7650u);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, c.box);
    EXPECT_EQ(host.boxes[0].type, ENGINE_MB_WARNING);
    EXPECT_EQ(host.boxes[0].time, 7680u);
    const long boxAt = IndexOfCall(std::string("box ") + c.box);
    // IndexOfCall gives -1 for a missing entry; stopping here keeps the two lookups below from
    // using a negative index.
    ASSERT_GE(boxAt, 2);
    EXPECT_EQ(host.calls[boxAt - 2], c.firstEnabled);
    EXPECT_EQ(host.calls[boxAt - 1], c.secondEnabled);

    EXPECT_EQ(phaseWhileOpen, PHASE_QUERY);
    // With the buttons already on, a new press can reach the engine while the box is open and the
    // phase is still PHASE_QUERY.
    EXPECT_TRUE(buttonsOnWhileOpen);
    EXPECT_EQ(g_phase, PHASE_IDLE);
    EXPECT_EQ(g_scanIndex, 0);
    EXPECT_EQ(host.m_bQueryPending, ENGINE_FALSE);
    EXPECT_EQ(host.m_bModifyPending, ENGINE_FALSE);
    EXPECT_EQ(host.LastStatus(), c.status);
    EXPECT_FALSE(host.TimerArmedAny());
    // Nothing came, so the display was never refreshed: it still shows the text from before the
    // press, though the engine's own text was emptied.
    EXPECT_TRUE(host.refreshes.empty());
    EXPECT_EQ(host.m_strReceive, "");
    // The failure is told once, just before its box.
    EXPECT_EQ(host.timeline, (std::vector<std::string>{std::string("status ") + c.status,
                                                       std::string("event ") + c.event, std::string("box ") + c.box}));
    EXPECT_EQ(eventsWhileOpen, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    QueryAndModify, ScanFailure,
    ::testing::Values(ScanFailureCase{"Query", false, ENGINE_TEXT_QUERYING, ENGINE_BOX_QUERY_FAILED, "button query on",
                                      "button modify on", "scan-failed query"},
                      ScanFailureCase{"Modify", true, ENGINE_TEXT_MODIFYING, ENGINE_BOX_MODIFY_FAILED,
                                      "button modify on", "button query on", "scan-failed modify"}),
    [](const ::testing::TestParamInfo<ScanFailureCase>& info) { return std::string(info.param.name); });

// The address the camera starts with and the one the Modify gives it.
struct ModifyCase {
    int from;
    int to;
};

class ModifyAddress : public EngineTest, public ::testing::WithParamInterface<ModifyCase> {};

// Follows one Modify through its whole chain: scan to n, reply, delay, write, reply, delay, pause,
// reset, done box, power-on text. Each expected time is built from the one before it, so the first
// mismatch shows which link moved.
TEST_P(ModifyAddress, WritesResetsAndReportsThePowerOnText) {
    const int n = GetParam().from;
    const int m = GetParam().to;
    CFakeCamera camera(static_cast<std::uint8_t>(n));
    camera.Attach(host);
    host.newAddressIndex = m;
    std::int32_t phaseInBox = -1;
    int storedInBox = -1;
    bool powerOnHeldBack = false;
    host.onBox = [&](CFakeHost& h, const CFakeHost::Box&) {
        phaseInBox = g_phase;
        h.AdvanceBy(500);  // the operator takes a while; the camera's text waits in the port
        // Read after the 500 ms wait inside the box: the five bytes of the reset reply must still
        // be in the buffer, with nothing added to them.
        storedInBox = g_rxCount;
        powerOnHeldBack = h.DeliveriesPending();
    };
    host.OnModify();
    EXPECT_EQ(host.LastStatus(), ENGINE_TEXT_MODIFYING);
    // Allows 30 ms for each address below n and 2000 ms for the rest; for n = 200 that is 8000 ms.
    host.AdvanceBy(30 * n + 2000);

    // Address n is asked at 30 * n ms, and its whole reply is expected at one moment, replyDelay
    // later.
    const Ms accepted = 30 * n + camera.replyDelay;
    const auto* write = FirstFrameWithCommand(0x31);
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(write->bytes, WriteFrame(n, m));
    EXPECT_EQ(write->time, accepted + PERIOD_WRITE_DELAY_MS);
    EXPECT_EQ(host.traces, (std::vector<std::string>{"index -- " + std::to_string(m) + "\r\n"}));

    const auto* reset = FirstFrameWithCommand(0x26);
    ASSERT_NE(reset, nullptr);
    // The reset still goes to the old address n, although the camera has already acknowledged m.
    EXPECT_EQ(reset->bytes, ResetFrame(n));
    const Ms writeReplied = write->time + camera.replyDelay;
    ASSERT_EQ(host.pauses.size(), 1u);
    EXPECT_EQ(host.pauses[0].ms, RESET_PAUSE_MS);
    // The pause starts when the reset delay runs out, and the reset frame leaves only after the
    // pause, so its time includes both.
    EXPECT_EQ(host.pauses[0].time, writeReplied + PERIOD_RESET_DELAY_MS);
    EXPECT_EQ(reset->time, writeReplied + PERIOD_RESET_DELAY_MS + RESET_PAUSE_MS);
    // The scan sends n + 1 frames, for addresses 0 to n; the write and the reset make n + 3. From
    // 18 that is 19 + 2 = 21.
    EXPECT_EQ(host.frames.size(), static_cast<std::size_t>(n + 3));  // the scan, the write, the reset

    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, ENGINE_BOX_MODIFY_DONE);
    EXPECT_EQ(host.boxes[0].type, ENGINE_MB_INFORMATION);
    EXPECT_EQ(phaseInBox, PHASE_IDLE);
    EXPECT_EQ(storedInBox, 5);  // emptied only after the box
    EXPECT_TRUE(powerOnHeldBack);
    const long boxAt = IndexOfCall(std::string("box ") + ENGINE_BOX_MODIFY_DONE);
    ASSERT_GE(boxAt, 0);
    ASSERT_LT(boxAt + 2, static_cast<long>(host.calls.size()));
    EXPECT_EQ(host.calls[boxAt - 1], std::string("status ") + ENGINE_TEXT_MODIFY_OK);
    EXPECT_EQ(host.calls[boxAt + 1], "button modify on");
    EXPECT_EQ(host.calls[boxAt + 2], "refresh");

    // A Modify shows the query's success text too, because it first finds the camera with the same
    // scan. The last text comes from the bytes the camera sends after its reset.
    EXPECT_EQ(Statuses(), (std::vector<std::string>{ENGINE_TEXT_MODIFYING, ENGINE_TEXT_QUERY_OK, ENGINE_TEXT_MODIFY_OK,
                                                    ENGINE_TEXT_POWER_ON_OK}));
    EXPECT_EQ(host.m_nCurrentAddress, n);  // a Modify does not change the address shown
    EXPECT_EQ(host.m_strCurrentAddress, FormatCameraAddress(static_cast<std::uint8_t>(n)));
    EXPECT_EQ(camera.address, m);
    EXPECT_EQ(host.m_bModifyPending, ENGINE_FALSE);
    EXPECT_EQ(host.m_bQueryPending, ENGINE_FALSE);
    EXPECT_EQ(g_phase, PHASE_IDLE);
    EXPECT_TRUE(host.queryEnabled && host.modifyEnabled);
    EXPECT_FALSE(host.TimerArmedAny());
}

// The pairs cover both ends of the address range, a long scan followed by a move to a lower
// address, and a camera given the address it already has, which is still written and reset.
INSTANTIATE_TEST_SUITE_P(Addresses, ModifyAddress,
                         ::testing::Values(ModifyCase{18, 42}, ModifyCase{0, 255}, ModifyCase{200, 3},
                                           ModifyCase{7, 7}),
                         [](const ::testing::TestParamInfo<ModifyCase>& info) {
                             return "From" + std::to_string(info.param.from) + "To" + std::to_string(info.param.to);
                         });

TEST_F(EngineTest, SecondModifyFindsCameraUnderItsNewAddressAndWritesToIt) {
    CFakeCamera camera(4);
    camera.Attach(host);
    host.newAddressIndex = 9;
    host.OnModify();
    host.AdvanceBy(3000);
    ASSERT_EQ(camera.address, 9);

    // Without this, FirstFrameWithCommand would find the write and reset of the first Modify.
    host.ClearRecords();
    host.newAddressIndex = 2;
    host.OnModify();
    host.AdvanceBy(3000);
    // The scan finds the camera at 9, and that address stays stored although the camera ends up at
    // 2.
    EXPECT_EQ(host.m_nCurrentAddress, 9);
    const auto* write = FirstFrameWithCommand(0x31);
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(write->bytes, WriteFrame(9, 2));
    const auto* reset = FirstFrameWithCommand(0x26);
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->bytes, ResetFrame(9));
    EXPECT_EQ(camera.address, 2);
}

// The bytes are a std::string because some cases contain zero bytes, which would end a plain C
// string early.
struct PowerOnCase {
    const char* name;
    std::string bytes;
    const char* status;
};

class PowerOnCheck : public EngineTest, public ::testing::WithParamInterface<PowerOnCase> {};

TEST_P(PowerOnCheck, ReportsWhetherInitCameWithin300msOfTheFifthByte) {
    const Bytes bytes = Text(GetParam().bytes);
    ASSERT_GE(bytes.size(), 5u);
    // Four bytes are one too few to start the check: they cause no refresh, no timer and no change
    // of phase.
    host.Receive(Bytes(bytes.begin(), bytes.begin() + 4));
    EXPECT_TRUE(host.refreshes.empty());
    EXPECT_EQ(g_phase, PHASE_IDLE);
    EXPECT_FALSE(host.TimerArmedAny());

    host.ReceiveByte(bytes[4]);
    // The fifth byte moves the engine to PHASE_HOLD and starts the wait, whatever the bytes are.
    EXPECT_EQ(g_phase, PHASE_HOLD);
    ASSERT_TRUE(host.TimerArmed(TIMER_BANNER));
    EXPECT_EQ(host.TimerDue(TIMER_BANNER), PERIOD_BANNER_MS);
    ASSERT_EQ(host.refreshes.size(), 1u);
    std::string five;
    for (int i = 0; i < 5; ++i) five += FormatReceivedByte(bytes[i]);
    EXPECT_EQ(host.refreshes[0].receive, five);

    host.Receive(Bytes(bytes.begin() + 5, bytes.end()));  // later bytes are stored and shown
    // One refresh for the fifth byte and one for each byte after it: the ten bytes of "Init
    // End\r\n" give 6.
    EXPECT_EQ(host.refreshes.size(), bytes.size() - 4);
    // Stops one millisecond early to show that no verdict comes before the period is over, even
    // when the text is already complete.
    host.AdvanceBy(PERIOD_BANNER_MS - 1);
    EXPECT_TRUE(host.statuses.empty());
    host.AdvanceBy(1);
    EXPECT_EQ(Statuses(), std::vector<std::string>{GetParam().status});
    EXPECT_EQ(g_rxCount, 0);
    EXPECT_EQ(g_phase, PHASE_IDLE);
    EXPECT_FALSE(host.TimerArmedAny());
}

// "xyInit" ends exactly with the word, which catches a search that stops one position too soon.
// The two noise texts pass their lengths, 7 and 6, because they contain zero bytes. The blank and
// lower-case texts show that the word must be unbroken and match in case.
INSTANTIATE_TEST_SUITE_P(
    Texts, PowerOnCheck,
    ::testing::Values(PowerOnCase{"InitEnd", "Init End\r\n", ENGINE_TEXT_POWER_ON_OK},
                      PowerOnCase{"InitInTheLastFourBytes", "xyInit", ENGINE_TEXT_POWER_ON_OK},
                      PowerOnCase{"InitAfterNoise", std::string("\x00\xff\x76Init", 7), ENGINE_TEXT_POWER_ON_OK},
                      PowerOnCase{"InitBrokenByABlank", "Ini t End", ENGINE_TEXT_BAUD_SUSPECT},
                      PowerOnCase{"LowerCaseInit", "init end", ENGINE_TEXT_BAUD_SUSPECT},
                      PowerOnCase{"WrongBaudNoise", std::string("\x80\x00\xf8\x80\x00\xf8", 6),
                                  ENGINE_TEXT_BAUD_SUSPECT}),
    [](const ::testing::TestParamInfo<PowerOnCase>& info) { return std::string(info.param.name); });

// The verdict on "abcde" empties the buffer, so the later "Init" starts a new count and cannot
// change it.
TEST_F(EngineTest, InitArrivingAfterTheCheckRanIsNotCounted) {
    host.Receive(Text("abcde"));
    host.AdvanceBy(PERIOD_BANNER_MS);
    host.Receive(Text("Init"));  // four bytes into the emptied buffer: nothing armed
    host.AdvanceBy(1000);
    EXPECT_EQ(Statuses(), std::vector<std::string>{ENGINE_TEXT_BAUD_SUSPECT});
    // The four bytes stay stored and count towards the next five.
    EXPECT_EQ(g_rxCount, 4);
    EXPECT_EQ(g_phase, PHASE_IDLE);
}

}  // namespace
