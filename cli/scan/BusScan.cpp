// The scan loop over the addresses, the asks of one address, and the ending of a scan cut short.
#include "cli/scan/BusScan.h"

#include "cli/bus/ReplyAttribution.h"
#include "cli/host/HostOutcome.h"
#include "cli/scan/WireStep.h"
#include "protocol/CameraFrames.h"

#include <algorithm>

namespace {

// The queries that a reply may still answer: the last ASKED_KEPT (a long step's window reaches them),
// and every one within twice the late allowance, however short the steps (at a 2 ms wire step the
// allowance reaches a hundred and twenty steps back).
constexpr std::size_t ASKED_KEPT = 16;

// Entries stand in sending order, so dropping stops at the first one worth keeping. An entry goes
// only when it is too old and at least ASKED_KEPT remain: of 20 entries, all too old, five are
// dropped, 15 stay and the new query makes 16.
void Remember(std::vector<AskedQuery>* asked, int address, std::int64_t sentMs) {
    const std::int64_t keepFrom = sentMs - 2 * LATE_REPLY_ALLOWANCE_MS;
    std::size_t drop = 0;
    while (asked->size() - drop >= ASKED_KEPT && (*asked)[drop].sentMs < keepFrom) ++drop;
    asked->erase(asked->begin(), asked->begin() + std::ptrdiff_t(drop));
    asked->push_back({address, sentMs});
}

ScanCamera CameraOf(const BurstVerdict& v) {
    ScanCamera c;
    c.address = v.address;
    c.version = v.version;
    // Cuts the stray bytes off both ends of the burst: ten bytes with one before and two after
    // leave the seven of the reply. ScanBus compares these bytes when it confirms a camera, so
    // strays must not be among them.
    c.reply.assign(v.burst.bytes.begin() + std::ptrdiff_t(v.before.size()),
                   v.burst.bytes.end() - std::ptrdiff_t(v.after.size()));
    c.glitch = v.after;
    if (!v.before.empty()) c.note = "stray byte(s) before the reply: " + HexBytes(v.before);
    if (!v.after.empty())
        c.note += (c.note.empty() ? "" : "; ") + std::string("stray byte(s) after the reply: ") + HexBytes(v.after);
    return c;
}

// Everything of a step that is no credited reply goes to the line record.
void RecordOthers(CCliHost& host, const StepJudgement& j, int step) {
    for (const BurstVerdict& o : j.others) {
        if (o.kind == BurstKind::Garbled) continue;  // judged by the asks of the address
        host.Line().AddForeign(o.burst);
        if (o.kind == BurstKind::UnaskedReply) {
            host.Line().AddAnomaly(UnaskedReplyText(o, step));
            host.Console().Note(UnaskedReplyText(o, step) + ": not taken for a camera");
        }
    }
}

bool Has(const std::vector<ScanCamera>& cams, int address) {
    return std::any_of(cams.begin(), cams.end(), [address](const ScanCamera& c) { return c.address == address; });
}

}  // namespace

// Each ask is judged against the queries made in this call only. The loop ends early on a credited
// reply, on a cut, or on silence without other traffic; a garbled or disturbed ask is repeated.
// After the last ask, clear and garbled still tell what the latest undisturbed ask showed.
AskResult AskAddress(CCliHost& host, int address, unsigned windowMs) {
    AskResult a;
    std::vector<AskedQuery> asked;
    const std::int64_t gap = QuietGapMs(host.Baud());
    for (int ask = 0; ask < STEP_ASKS_LIMIT; ++ask) {
        const ExchangeResult x = Exchange(host, CameraQueryFrame(std::uint8_t(address)), windowMs,
                                          ReplyLength(ReplyKind::Query), ExchangeEnd::WhenComplete);
        a.received = x.received;
        if (x.Ended()) {
            a.cut = x;
            return a;
        }
        Remember(&asked, address, x.sentMs);
        const StepJudgement j = JudgeStep(x.heard, asked, windowMs, gap);
        RecordOthers(host, j, address);
        // Credit needs this address's reply to be the only one in the step, with nothing garbled
        // beside it.
        for (const BurstVerdict& r : j.replies)
            if (r.address == address && j.replies.size() == 1 && !j.garbled) {
                a.answered = true;
                a.camera = CameraOf(r);
            }
        if (a.answered) return a;
        // Foreign bytes or a late reply may have hidden the answer, so such an ask proves nothing
        // about the address and leaves clear as it was.
        if (!j.foreign && !j.lateReply) {
            a.clear = true;
            a.garbled = j.garbled;
            if (!j.garbled) return a;  // silent on a quiet line
        }
    }
    return a;
}

ScanResult ScanBus(CCliHost& host, const ScanPlan& plan) {
    ScanResult s;
    std::vector<AskedQuery> asked;
    const std::int64_t gap = QuietGapMs(host.Baud());
    // Sends queries of its own and may set s.cut, so the callers check s.cut.Ended() right after
    // it. An address that fails here goes to unconfirmed but not to cameras, so a later reply from
    // it is tried again.
    const auto confirm = [&](const ScanCamera& found) {
        // The same reply to a second query on a quiet line: a pattern in noise does not come twice.
        const AskResult again = AskAddress(host, found.address, VERIFY_WINDOW_MS);
        if (again.cut.Ended()) {
            s.cut = again.cut;
            return;
        }
        if (again.answered && again.camera.reply == found.reply) {
            ScanCamera c = found;
            if (c.note.empty()) c.note = again.camera.note;
            s.cameras.push_back(c);
            host.NoteValidReply();
            host.Console().Note("camera at " + AddressText(c.address) + "  " + c.version +
                                (c.note.empty() ? "" : " (" + c.note + ")"));
            return;
        }
        // AskAddress sets clear only for an ask without foreign or late traffic, which is what
        // separates "silence" from "only other traffic".
        const std::string why = again.answered ? "a different reply (" + HexBytes(again.camera.reply) + ")"
                                : again.clear  ? "silence"
                                               : "only other traffic";
        const std::string text = "a reply naming " + std::to_string(found.address) + " (" + HexBytes(found.reply) +
                                 ") was not repeated when asked again (" + why + "): not a camera";
        host.Line().AddAnomaly(text);
        host.Console().Note(text);
        s.unconfirmed.push_back(found.address);
    };
    // The address advances only at the bottom of the loop, so that a collided step can repeat it;
    // asks and garbledAsks count for the current address alone.
    int address = 0;
    int asks = 0;
    int garbledAsks = 0;
    Bytes lastGarbled;
    for (; address < CAMERA_ADDRESS_COUNT;) {
        // Set before the exchange, so a scan cut short names the address it was asking.
        s.reached = address;
        host.Console().ScanProgress(address);
        const Bytes query = CameraQueryFrame(std::uint8_t(address));
        // With judgeBefore, bytes heard while waiting for a quiet line are kept in x rather than
        // recorded as foreign, so a late reply to an earlier address is still judged below.
        const ExchangeResult x =
            plan.wire ? WireExchange(host, query, *plan.wire)
                      : Exchange(host, query, plan.stepMs, ReplyLength(ReplyKind::Query), ExchangeEnd::AfterWindow,
                                 /*judgeBefore=*/true);
        if (x.Ended()) {
            s.cut = x;
            return s;
        }
        // Our own frames would be judged as bus traffic, so the scan stops before it looks at
        // them.
        if (host.EchoSeen() && !host.DropsEcho()) {
            s.echoStop = true;
            return s;
        }
        // Must precede JudgeStep, which can match a reply only to queries in the list.
        Remember(&asked, address, x.sentMs);
        ++asks;
        const StepJudgement j = JudgeStep(x.heard, asked, plan.stepMs, gap);
        RecordOthers(host, j, address);
        // Replies to earlier queries are handled here too, each under the address it names. Known
        // cameras are skipped, so a repeated reply is not confirmed twice.
        for (const BurstVerdict& r : j.replies) {
            if (r.address != address) host.Console().Note("the reply of " + std::to_string(r.address) + " came late");
            if (Has(s.cameras, r.address)) continue;
            confirm(CameraOf(r));
            if (s.cut.Ended()) return s;
            // An unconfirmed reply leaves cameras empty, so the scan goes on past it.
            if (plan.stopAtFirst && !s.cameras.empty()) return s;
        }
        // A fault needs every ask of the address to count here: four garbled asks out of four make
        // one, three out of four do not.
        if (j.garbled && !j.foreign) {
            ++garbledAsks;
            lastGarbled = x.received;
        }
        // Repeats the same address after asks one to three; the fourth falls through and is
        // settled below.
        if (j.Collided() && asks < STEP_ASKS_LIMIT) continue;  // asked again once the line is quiet
        if (!j.ownReply && !Has(s.cameras, address)) {
            if (asks > 0 && garbledAsks == asks) {
                s.faults.push_back({address, HexBytes(lastGarbled)});
                s.faultBytes.push_back(lastGarbled);
                host.Console().Note(FaultText(address) + " (" + HexBytes(lastGarbled) + ")");
                if (plan.stopAtFirst) return s;  // something answers here: a camera to look at, not to pass
            } else if (j.Collided()) {
                s.unasked.push_back(address);
                host.Console().Note("address " + std::to_string(address) + ": every ask was hit by other traffic");
            }
        }
        ++address;
        asks = garbledAsks = 0;
    }
    // A late reply to the last addresses still counts; there is no later step to catch it. The grace
    // is as many steps as a reply may be late inside the scan, and what the adapter may hold.
    const unsigned graceMs = plan.wire ? plan.wire->GraceMs() : LATE_LOOKBACK_STEPS * plan.stepMs;
    // Sends nothing. The asked list still holds the recent queries with their times, so a late
    // reply can be matched to its own.
    const ExchangeResult late = ListenForAnswer(host, graceMs, ReplyLength(ReplyKind::Query));
    if (late.Ended()) {
        s.cut = late;
        return s;
    }
    const StepJudgement j = JudgeStep(late.heard, asked, LATE_REPLY_ALLOWANCE_MS, gap);
    RecordOthers(host, j, CAMERA_ADDRESS_COUNT - 1);
    for (const BurstVerdict& r : j.replies) {
        if (Has(s.cameras, r.address)) continue;
        confirm(CameraOf(r));
        if (s.cut.Ended() || (plan.stopAtFirst && !s.cameras.empty())) return s;
    }
    return s;
}

std::int64_t ScanBoundMs(unsigned stepMs, unsigned baud) {
    const std::int64_t step = stepMs + QuietGapMs(baud) + UNFINISHED_WAIT_MS / 2;
    // Room for eight confirmations that each use all four asks: 8 * 4 * 70 = 2240 ms, plus 32
    // quiet gaps.
    const std::int64_t confirms = 8 * STEP_ASKS_LIMIT * (VERIFY_WINDOW_MS + QuietGapMs(baud));
    return 2 * CAMERA_ADDRESS_COUNT * step + confirms + LATE_REPLY_GRACE_MS + NEVER_QUIET_LIMIT_MS;
}

// Call it only when x.Ended() holds: whatever is not a lost port, an interrupt or a timeout is
// reported as a busy line. The text of where is placed inside a sentence, so it must read on from
// "Interrupted" and carry no full stop.
void SetCutShort(CliOutcome* o, const ExchangeResult& x, const std::string& where) {
    if (x.portLost) return SetPortLost(o, where);
    o->exitCode = EXIT_FAILED;
    if (x.interrupted) {
        o->result = RESULT_INTERRUPTED;
        o->message = "Interrupted " + where + ".";
    } else if (x.timedOut) {
        o->result = RESULT_TIMED_OUT;
        o->message = "The command's time ran out " + where + ".";
    } else {
        o->result = RESULT_LINE_BUSY;
        o->message = "The line never went quiet " + where + ": noise, a wrong rate or a device that streams.";
    }
}

namespace {
// Leaves *o untouched when the listen ran its course.
bool Listened(const ExchangeResult& heard, CliOutcome* o) {
    if (heard.Ended()) SetCutShort(o, heard, "before the first query; nothing was sent");
    return !heard.Ended();
}
}  // namespace

bool ListenFirst(CCliHost& host, CliOutcome* o) { return Listened(ListenBeforeTalking(host), o); }

bool ListenFirst(CCliHost& host, CliOutcome* o, std::int64_t listenMs, std::int64_t quietMs) {
    return Listened(ListenBeforeTalking(host, listenMs, quietMs), o);
}

void NoteLine(const CCliHost& host, CliOutcome* o) {
    o->line = host.Line().Summary();
    o->hasLine = true;
}

// Works on its own copy of the outcome, so the caller must use the returned one.
CliOutcome Finished(CCliHost& host, CliOutcome o, std::int64_t startMs) {
    NoteLine(host, &o);
    FinishOutcome(host, &o, startMs);
    return o;
}
