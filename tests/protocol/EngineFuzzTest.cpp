// Drives the engine with a seeded stream of random events (bytes biased towards frames and
// replies, presses, timer expiries, boxes that re-enter the engine, port closes and opens) and
// checks its invariants after every event, nested ones included.
// ZARVIK_FUZZ_EVENTS sets the number of events (default 100000), ZARVIK_FUZZ_SEED the seed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include "protocol/CameraFrames.h"
#include "protocol/EngineTexts.h"
#include "tests/protocol/FakeCamera.h"
#include "tests/protocol/FakeHost.h"

namespace {

// Drives a CFakeHost with randomly chosen events and keeps the text of the first broken rule,
// which ends the run. Run draws top-level events through RandomEvent, while hooks placed on the
// host bring its boxes, sent frames and engine events back into the same fuzzer, so one event can
// set off others inside it. Check compares the engine's globals and the host's counters with their
// allowed values; CheckTimeline looks at the recorded order of statuses, boxes and events, then
// empties it. One generator supplies the random choices, so the same build with the same seed and
// event count repeats its run.
constexpr long DEFAULT_EVENTS = 100000;
constexpr std::uint64_t DEFAULT_SEED = 0x5A52564B;  // "ZRVK"
constexpr int MAX_BOX_NESTING = 3;
constexpr std::size_t MAX_PENDING_DELIVERIES = 2000;

// Base 0 lets the value be decimal, hex or octal: "0x10" gives 16 and "010" gives 8. Unset or
// empty text, trailing characters as in "12k", zero and negative numbers all give the fallback. A
// number too large for long is clamped by strtol and still accepted.
long EnvNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 0);
    return (end && *end == '\0' && value > 0) ? value : fallback;
}

bool IsKnownPhase(std::int32_t phase) {
    return phase == PHASE_QUERY || phase == PHASE_WRITE || phase == PHASE_RESET || phase == PHASE_IDLE ||
           phase == PHASE_HOLD;
}

// The flags are plain integers, so a third value is possible and would slip past code that
// compares with only one of the two.
bool IsFlag(std::int32_t flag) { return flag == ENGINE_TRUE || flag == ENGINE_FALSE; }

// Holds the host by reference and puts lambdas that capture this into it, so the fuzzer must stay
// where it was built and the host must raise no hook after the fuzzer is gone.
class CEngineFuzzer {
public:
    CEngineFuzzer(CFakeHost& host, std::uint64_t seed) : m_host(host), m_rng(seed), m_camera(0) {
        m_host.logCalls = false;
        m_host.afterEvent = [this](CFakeHost&) { Check("nested event"); };
        m_host.onBox = [this](CFakeHost&, const CFakeHost::Box&) { OnBox(); };
        m_host.onSend = [this](CFakeHost& h, const CFakeHost::SentFrame& frame) { OnSend(h, frame); };
        m_host.onEvent = [this](CFakeHost&, const EngineEvent& e) { OnEvent(e); };
    }

    // Runs `events` top-level events; returns the first broken invariant, or an empty string.
    std::string Run(long events) {
        // m_event counts top-level events only. A rule broken inside a box is therefore reported
        // under the event that opened the box.
        for (m_event = 0; m_event < events && m_failure.empty(); ++m_event) {
            RandomEvent();
            Check("event");
            // Runs only between top-level events. The rules look at the neighbours of an entry, so
            // reading and emptying the timeline halfway through an event could cut a pair in two.
            CheckTimeline();
            if (!m_host.LockBalanced()) Fail("lock unbalanced between events");
            // True for events 0, 256, 512 and so on, which keeps the host's records from growing
            // with the length of the run.
            if ((m_event & 0xFF) == 0) m_host.ClearRecords();
        }
        return m_failure;
    }

    // These totals do not steer the run; the test prints them and uses some to prove that the
    // stream got deep enough.
    long queryAccepted = 0, modifyDone = 0, powerOnOk = 0, baudSuspect = 0, failureBoxes = 0, restarts = 0,
         writesSent = 0, resetsSent = 0, boxReentries = 0, closes = 0;
    // OnEvent uses the kind as an index without a range check, so a new kind needs a larger array
    // here, and the loop at the end of the test then demands that the stream reaches it.
    long eventsOfKind[7] = {};  // by EngineEventKind

private:
    CFakeHost& m_host;
    std::mt19937_64 m_rng;
    // Hears only the frames OnSend passes on, which is how replies get lost, delayed or malformed.
    CFakeCamera m_camera;
    long m_event = 0;
    std::string m_failure;

    // Gives 0 to below - 1, so below must be positive. Chance(85) is true for the draws 0 to 84.
    int Pick(int below) { return static_cast<int>(m_rng() % static_cast<std::uint64_t>(below)); }
    bool Chance(int percent) { return Pick(100) < percent; }
    std::uint8_t RandomByte() { return static_cast<std::uint8_t>(m_rng()); }

    // Keeps the first failure, because later ones may only follow from it. Nothing is thrown: the
    // event in progress runs on, and the loops in Run and OnBox stop when they see the text.
    void Fail(const std::string& what) {
        if (!m_failure.empty()) return;
        std::ostringstream text;
        text << what << " at event " << m_event << " (phase " << g_phase << ", count " << g_rxCount << ", scan index "
             << g_scanIndex << ")";
        m_failure = text.str();
    }

    void Check(const char* where) {
        // A count equal to RX_BUFFER_SIZE is allowed, since the buffer may stay full until the
        // next byte. The tally at the end of this method adds one for each check that sees it
        // full, so a single fill can count more than once.
        if (g_rxCount < 0 || g_rxCount > RX_BUFFER_SIZE) Fail(std::string("receive count out of range after ") + where);
        if (!IsKnownPhase(g_phase)) Fail(std::string("unknown phase after ") + where);
        if (g_scanIndex < 0 || g_scanIndex > 255) Fail(std::string("scan index out of range after ") + where);
        if (m_host.lockDepth != 0) Fail(std::string("lock still held after ") + where);
        if (m_host.maxLockDepth > 1) Fail("lock taken re-entrantly");
        if (m_host.hostCallsUnderLock != 0) Fail("host operation called with the lock held");
        if (m_host.unlockWithoutLock != 0) Fail("unlock without lock");
        if (m_host.nonZeroRxResults != 0) Fail("OnPortRxChar returned non-zero");
        if (!IsFlag(m_host.m_bQueryPending) || !IsFlag(m_host.m_bModifyPending) || !IsFlag(m_host.m_bDeviceFound)) {
            Fail("flag neither TRUE nor FALSE");
        }
        if (g_rxCount == RX_BUFFER_SIZE) ++restarts;  // the next byte restarts the count
    }

    // Each event's data agrees with the engine's state at the moment it is told.
    void OnEvent(const EngineEvent& e) {
        ++eventsOfKind[static_cast<int>(e.kind)];
        const auto stored = static_cast<std::size_t>(g_rxCount);
        switch (e.kind) {
        case EngineEventKind::ScanFound:
            // The acceptance must be complete before it is told: address stored, device flag set,
            // phase idle and receive count back at 0.
            if (e.address != m_host.m_nCurrentAddress || g_phase != PHASE_IDLE ||
                m_host.m_bDeviceFound != ENGINE_TRUE || g_rxCount != 0)
                Fail("scan-found disagrees with the engine");
            // The phase is already idle here, so the armed delay timer is the sign that the Modify
            // will go on to its write.
            if (e.operation == EngineOperation::Modify && !m_host.TimerArmed(TIMER_WRITE_DELAY))
                Fail("scan-found for a Modify without the write scheduled");
            if (e.operation == EngineOperation::Query && m_host.m_bQueryPending == ENGINE_TRUE)
                Fail("scan-found for a Query that stays pending");
            break;
        case EngineEventKind::ScanFailed:
            // The failure is told while the phase is still PHASE_QUERY; the engine goes idle only
            // after the warning box closes.
            if (g_phase != PHASE_QUERY || m_host.m_bDeviceFound == ENGINE_TRUE) Fail("scan-failed outside a scan");
            break;
        case EngineEventKind::ReplyRejected: {
            // The reply awaited follows from the phase: Write and Reset have their own, and any
            // other phase counts as waiting for a query reply.
            const ReplyKind awaited = g_phase == PHASE_WRITE   ? ReplyKind::Write
                                      : g_phase == PHASE_RESET ? ReplyKind::Reset
                                                               : ReplyKind::Query;
            // The sizes are compared before std::equal, so it reads no more of g_rxBuffer than was
            // stored. The last condition judges the same bytes again and must also find them
            // invalid.
            if (e.reply != awaited || e.bytes.size() != stored || stored < 5 ||
                !std::equal(e.bytes.begin(), e.bytes.end(), g_rxBuffer) ||
                CheckReply(e.reply, e.bytes.data(), e.bytes.size()) != ReplyCheck::Invalid)
                Fail("reply-rejected disagrees with the stored bytes");
            break;
        }
        case EngineEventKind::WriteAcknowledged:
            // Both addresses are compared with the write frame the engine keeps: the camera
            // written to and the address it was given. The reset must already be scheduled.
            if (g_phase != PHASE_HOLD || !m_host.TimerArmed(TIMER_RESET_DELAY) ||
                e.newAddress != g_writeFrame[WRITE_FRAME_POS_NEW_ADDRESS] ||
                e.address != g_writeFrame[FRAME_POS_ADDRESS])
                Fail("write-acknowledged disagrees with the engine");
            break;
        case EngineEventKind::ResetAcknowledged:
            if (g_phase != PHASE_IDLE || e.address != g_resetFrame[FRAME_POS_ADDRESS])
                Fail("reset-acknowledged disagrees with the engine");
            break;
        case EngineEventKind::PowerOnVerdict:
            // LastStatus is read during the event, so the engine has to show the status text first
            // and tell the verdict second.
            if (g_phase != PHASE_IDLE || g_rxCount != 0 ||
                m_host.LastStatus() !=
                    (e.powerOn == PowerOnResult::Recognised ? ENGINE_TEXT_POWER_ON_OK : ENGINE_TEXT_BAUD_SUSPECT))
                Fail("power-on verdict disagrees with its status text");
            break;
        case EngineEventKind::PortClosed:
            // Relies on the engine's timer ids being consecutive, with these two as the lowest and
            // highest; a timer outside that range would go unchecked.
            for (unsigned id = TIMER_WRITE_WAIT; id <= TIMER_BANNER; ++id)
                if (m_host.TimerArmed(id)) Fail("port-closed with an engine timer still armed");
            if (g_phase != PHASE_IDLE) Fail("port-closed outside PHASE_IDLE");
            break;
        }
    }

    // Statuses, boxes and events pair up: every outcome's text or box comes with its event, in order.
    void CheckTimeline() {
        const std::vector<std::string>& t = m_host.timeline;
        // An index past the end gives an empty string, so a missing neighbour fails the comparison
        // instead of reading out of bounds.
        const auto at = [&t](std::size_t i) { return i < t.size() ? t[i] : std::string(); };
        const auto starts = [](const std::string& entry, const std::string& head) { return entry.rfind(head, 0) == 0; };
        const std::string status = "status ", box = "box ";
        for (std::size_t i = 0; i < t.size(); ++i) {
            const std::string& x = t[i];
            const std::string before = i > 0 ? t[i - 1] : std::string();
            // The rules run in both directions: a status without its event fails here, and an
            // event without its status fails in the next check.
            if (x == status + ENGINE_TEXT_QUERY_OK && !starts(at(i + 1), "event scan-found "))
                Fail("query accepted, not told");
            if (starts(x, "event scan-found ") && before != status + ENGINE_TEXT_QUERY_OK)
                Fail("scan-found without its status");
            // For a failed scan the event comes first and the box directly after it, so the box
            // looks back one entry and the event looks ahead one.
            if (x == box + ENGINE_BOX_QUERY_FAILED && before != "event scan-failed query")
                Fail("query failure box untold");
            if (x == "event scan-failed query" && at(i + 1) != box + ENGINE_BOX_QUERY_FAILED)
                Fail("query failure told, no box");
            if (x == box + ENGINE_BOX_MODIFY_FAILED && before != "event scan-failed modify")
                Fail("modify failure box untold");
            if (x == "event scan-failed modify" && at(i + 1) != box + ENGINE_BOX_MODIFY_FAILED)
                Fail("modify failure told, no box");
            // A finished Modify leaves three entries in a row: status, event, box. Whatever
            // happens while the box is open must be recorded after them, not between them.
            if (x == status + ENGINE_TEXT_MODIFY_OK &&
                !(starts(at(i + 1), "event reset-acknowledged ") && at(i + 2) == box + ENGINE_BOX_MODIFY_DONE))
                Fail("modify done without its event and box");
            if (x == box + ENGINE_BOX_MODIFY_DONE && !starts(before, "event reset-acknowledged "))
                Fail("done box untold");
            if (starts(x, "event reset-acknowledged ") && before != status + ENGINE_TEXT_MODIFY_OK)
                Fail("reset told, no status");
            const bool ok = x == status + ENGINE_TEXT_POWER_ON_OK, suspect = x == status + ENGINE_TEXT_BAUD_SUSPECT;
            if (ok && at(i + 1) != "event power-on recognised") Fail("power-on ok not told");
            if (suspect && at(i + 1) != "event power-on baud-suspect") Fail("baud suspect not told");
            if (starts(x, "event power-on ") && before != status + ENGINE_TEXT_POWER_ON_OK &&
                before != status + ENGINE_TEXT_BAUD_SUSPECT)
                Fail("power-on told without its status");
        }
        // Each top-level event starts with an empty timeline, so a sequence has to begin and end
        // within one event.
        m_host.timeline.clear();
        m_host.events.clear();
    }

    void OnSend(CFakeHost& host, const CFakeHost::SentFrame& frame) {
        const auto& b = frame.bytes;
        const bool query = b.size() == 4 && b[2] == CMD_QUERY && b[3] == 0x00;
        const bool write = b.size() == 9 && b[2] == CMD_WRITE_ADDRESS && b[3] == 0x05 && b[4] == 0x04 && b[5] == 0x01 &&
                           b[6] == 0x00 && b[7] == 0x06;
        const bool reset = b.size() == 4 && b[2] == CMD_RESET && b[3] == 0x00;
        if (b.empty() || b[0] != FRAME_START || !(query || write || reset)) Fail("malformed frame sent");
        if (write) ++writesSent;
        if (reset) ++resetsSent;
        if (host.DeliveriesPending() && Chance(50)) return;  // a busy line: the camera misses it
        if (Chance(85)) {
            // 0 to 44 ms. A scan step takes 30 ms, so some replies arrive after the next address
            // has been asked.
            m_camera.replyDelay = static_cast<CFakeHost::Ms>(Pick(45));
            m_camera.writeStatus = Chance(90) ? 0x00 : RandomByte();
            // The other lengths run from 14 to 23 bytes, which gives replies that are cut short
            // and replies with bytes to spare.
            m_camera.queryReplyLength = Chance(85) ? QUERY_REPLY_LENGTH : 14 + Pick(10);
            m_camera.OnFrame(host, b);
        }
    }

    // Runs while the engine waits inside its box call and draws 0 to 3 further events, which may
    // open boxes themselves. The depth limit ends that recursion.
    void OnBox() {
        if (m_host.boxDepth > MAX_BOX_NESTING) return;
        const int nested = Pick(4);
        for (int i = 0; i < nested && m_failure.empty(); ++i) {
            ++boxReentries;
            RandomEvent();
        }
    }

    CFakeHost::Bytes RandomChunk() {
        CFakeHost::Bytes bytes;
        switch (Pick(9)) {
        case 0: bytes.push_back(RandomByte()); break;
        case 1: {
            // A reply from a random address, so it matches the address being scanned only by
            // chance.
            CFakeCamera other(RandomByte());
            other.queryReplyLength = Chance(80) ? QUERY_REPLY_LENGTH : 10 + Pick(14);
            bytes = other.QueryReply();
            break;
        }
        case 2:
            bytes = {REPLY_START, RandomByte(), CMD_WRITE_ADDRESS, 0x00,
                     static_cast<std::uint8_t>(Chance(80) ? 0 : RandomByte())};
            break;
        case 3:
            bytes = {REPLY_START, RandomByte(), CMD_RESET, 0x00,
                     static_cast<std::uint8_t>(Chance(80) ? 0 : RandomByte())};
            break;
        case 4: {
            const std::string text = Chance(70) ? "Init End\r\n" : "xInitx";
            bytes.assign(text.begin(), text.end());
            break;
        }
        case 5:
            bytes.resize(static_cast<std::size_t>(1 + Pick(4)), 0x76);  // fewer than five: nothing judged
            break;
        case 6:
        case 7:
            // The loop includes 0, so this adds 1 to 40 bytes; the long burst below adds 241 to
            // 320 in the same way.
            for (int i = Pick(40); i >= 0; --i) bytes.push_back(RandomByte());
            break;
        default:
            if (Chance(10)) {
                for (int i = 240 + Pick(80); i >= 0; --i) bytes.push_back(RandomByte());  // past the restart
            } else {
                bytes.push_back(RandomByte());
            }
            break;
        }
        return bytes;
    }

    void RandomEvent() {
        // The bounds are cumulative: the width of a band is its percentage, as in 38 to 62 for 24
        // percent short clock steps. Changing one bound also changes the share of the next band.
        const int roll = Pick(100);
        if (roll < 28) {
            m_host.Receive(RandomChunk());
        } else if (roll < 38) {
            // With deliveries waiting and no receive handler running, a draw of 0 or 1 out of 2000
            // skips the delivery; in the other cases one is added.
            if (m_host.InsideRxHandler() || !m_host.DeliveriesPending() ||
                Pick(static_cast<int>(MAX_PENDING_DELIVERIES)) > 1) {
                m_host.DeliverAfter(static_cast<CFakeHost::Ms>(Pick(200)), RandomChunk(), Chance(30) ? 1 : 0);
            }
        } else if (roll < 62) {
            m_host.AdvanceBy(static_cast<CFakeHost::Ms>(Pick(120)));
        } else if (roll < 64) {
            // 1000 to 8999 ms, against 7680 ms for 256 steps of 30 ms, so only the longer draws
            // cover a full scan from its start.
            m_host.AdvanceBy(static_cast<CFakeHost::Ms>(1000 + Pick(8000)));  // lets a whole scan run out
        } else if (roll < 70) {
            // One press in ten ignores a disabled button, so the engine's rules must hold without
            // help from the buttons.
            if (m_host.queryEnabled || Chance(10)) m_host.OnQuery();
        } else if (roll < 76) {
            if (m_host.modifyEnabled || Chance(10)) m_host.OnModify();
        } else if (roll < 81) {
            m_host.OnTimer(static_cast<unsigned>(Pick(8)));  // a stray or early expiry, or a foreign id
        } else if (roll < 84) {
            ++closes;
            m_host.OnHostPortClosed();
            m_host.DropDeliveries();
        } else if (roll < 88) {
            // Drawn without looking at whether the port was closed, so openings can follow one
            // another.
            m_host.OnHostPortOpened();
        } else if (roll < 90) {
            m_host.m_strReceive.clear();  // the Clear button
        } else if (roll < 93) {
            // One time in ten the index ranges from -300 to 299, which includes values that fit no
            // address byte.
            m_host.newAddressIndex = Chance(90) ? Pick(256) : Pick(600) - 300;
        } else if (roll < 96) {
            // Half of the moves put the camera at the address being scanned, which helps scans
            // succeed and reach the write and the reset.
            m_camera.address = Chance(50) ? g_scanIndex & 0xFF : RandomByte();  // another camera on the line
        } else {
            // The first four bytes of a query reply, one short of the five at which a reply is
            // judged, so later bytes decide what becomes of it.
            m_host.Receive({REPLY_START, static_cast<std::uint8_t>(g_scanIndex), CMD_QUERY, 0x00});
        }
        Tally();
    }

    // Runs after nested events as well, and empties both lists so that nothing is counted twice.
    void Tally() {
        for (const auto& s : m_host.statuses) {
            if (s.text == ENGINE_TEXT_QUERY_OK)
                ++queryAccepted;
            else if (s.text == ENGINE_TEXT_MODIFY_OK)
                ++modifyDone;
            else if (s.text == ENGINE_TEXT_POWER_ON_OK)
                ++powerOnOk;
            else if (s.text == ENGINE_TEXT_BAUD_SUSPECT)
                ++baudSuspect;
        }
        for (const auto& b : m_host.boxes) {
            if (b.type == ENGINE_MB_WARNING) ++failureBoxes;
        }
        m_host.statuses.clear();
        m_host.boxes.clear();
    }
};

TEST(EngineFuzz, InvariantsHoldAfterEveryRandomEvent) {
    const long events = EnvNumber("ZARVIK_FUZZ_EVENTS", DEFAULT_EVENTS);
    // Zero is not a usable seed, because EnvNumber answers it with the default.
    const auto seed = static_cast<std::uint64_t>(EnvNumber("ZARVIK_FUZZ_SEED", static_cast<long>(DEFAULT_SEED)));
    CFakeHost host;
    CEngineFuzzer fuzzer(host, seed);
    const auto start = std::chrono::steady_clock::now();
    const std::string failure = fuzzer.Run(events);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The seed is printed because a failing run can be repeated only with the same seed and at
    // least as many events.
    EXPECT_EQ(failure, "") << "seed " << seed;
    EXPECT_TRUE(host.LockBalanced());

    std::printf(
        "fuzz: %ld events, seed %llu, %.2f s; accepted %ld, modified %ld, power-on %ld/%ld, "
        "failure boxes %ld, restarts %ld, writes %ld, resets %ld, box re-entries %ld, closes %ld\n",
        events, static_cast<unsigned long long>(seed), seconds, fuzzer.queryAccepted, fuzzer.modifyDone,
        fuzzer.powerOnOk, fuzzer.baudSuspect, fuzzer.failureBoxes, fuzzer.restarts, fuzzer.writesSent,
        fuzzer.resetsSent, fuzzer.boxReentries, fuzzer.closes);
    // The stream must reach the deep paths, or the invariants above were checked on shallow ones.
    if (events >= DEFAULT_EVENTS) {
        EXPECT_GT(fuzzer.queryAccepted, 0);
        EXPECT_GT(fuzzer.modifyDone, 0);
        EXPECT_GT(fuzzer.powerOnOk, 0);
        EXPECT_GT(fuzzer.baudSuspect, 0);
        EXPECT_GT(fuzzer.failureBoxes, 0);
        EXPECT_GT(fuzzer.restarts, 0);
        EXPECT_GT(fuzzer.boxReentries, 0);
        for (long n : fuzzer.eventsOfKind) EXPECT_GT(n, 0) << "every kind of event was told and checked";
    }
}

}  // namespace
