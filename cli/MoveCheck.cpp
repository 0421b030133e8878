// The verification queries and the CLI's own write-and-reset sequence.
#include "cli/MoveCheck.h"

#include "cli/CliOperations.h"
#include "cli/LineExchange.h"
#include "protocol/AddressEngine.h"

namespace {

// Moves a camera to another address and proves the move by asking the new address, then the old
// one. MoveCamera sends the write and the reset itself, while RunModifyVerified leaves them to
// RunModify; both end in VerifyMove. RunModifyTo stands before the modify and first asks whether
// the new address is taken. Frames sent from here go through Exchange, which waits for a quiet
// line, and in the move and verify steps CutShort turns an exchange that ended early into a result
// the caller returns at once.
std::string Arrow(int from, int to) { return std::to_string(from) + " -> " + std::to_string(to); }

MoveResult Failed(int from, int to, const std::string& why) {
    MoveResult m;
    m.message = Arrow(from, to) + " not verified: " + why;
    return m;
}

// Kept apart from Failed so that RunModifyVerified can report an interrupt as such and not as a
// move that went wrong.
MoveResult Interrupted(int from, int to) {
    MoveResult m;
    m.interrupted = true;
    m.message = Arrow(from, to) + " interrupted";
    return m;
}

// An exchange cut short: Ctrl-C, the port gone, or a line that never went quiet.
bool CutShort(const ExchangeResult& x, int from, int to, MoveResult* m) {
    // *m is written only when true is returned; after false the caller must not use it.
    if (!x.Ended()) return false;
    if (x.interrupted) {
        *m = Interrupted(from, to);
    } else if (x.portLost) {
        *m = Failed(from, to, "the port went away");
        // Set after the assignment, which replaces the whole result.
        m->portLost = true;
    } else {
        *m = Failed(from, to, "the line never went quiet");
    }
    return true;
}

}  // namespace

// The new address comes first: if it is silent or its answer is faulty, the old one is not asked.
// Addresses are cut to one byte for the frame, so both must lie in 0 to 255.
MoveResult VerifyMove(CCliHost& host, int from, int to) {
    const ExchangeResult atNew = Exchange(host, CameraQueryFrame(std::uint8_t(to)), VERIFY_WINDOW_MS,
                                          ReplyLength(ReplyKind::Query), ExchangeEnd::WhenComplete);
    MoveResult cut;
    if (CutShort(atNew, from, to, &cut)) return cut;
    const QueryVerdict v = JudgeQueryAnswer(std::uint8_t(to), atNew.received);
    if (v.answer == QueryAnswer::Silent)
        return Failed(from, to, "the new address " + std::to_string(to) + " does not answer");
    if (v.answer == QueryAnswer::Fault) return Failed(from, to, FaultText(to) + " (" + HexBytes(atNew.received) + ")");
    // For a move onto its own address, such as 5 -> 5, the camera would rightly answer the second
    // query, so that query is left out.
    if (from != to) {
        // Silence is the answer wanted here, and it counts only once the whole window has passed.
        // Even a single byte, not just a whole reply, fails the move.
        const ExchangeResult atOld = Exchange(host, CameraQueryFrame(std::uint8_t(from)), VERIFY_WINDOW_MS,
                                              ReplyLength(ReplyKind::Query), ExchangeEnd::AfterWindow);
        if (CutShort(atOld, from, to, &cut)) return cut;
        if (!atOld.received.empty())
            return Failed(
                from, to,
                "the old address " + std::to_string(from) + " still answers (" + HexBytes(atOld.received) + ")");
    }
    MoveResult m;
    m.verified = true;
    m.message = Arrow(from, to) + " verified";
    return m;
}

// Each step needs the one before: no reset without a good write reply, no verification without a
// good reset reply. The new address is not asked before the write, so the caller must know it is
// free.
MoveResult MoveCamera(CCliHost& host, int from, int to) {
    const ExchangeResult w = Exchange(host, CameraWriteFrame(std::uint8_t(from), std::uint8_t(to)),
                                      MOVE_REPLY_WINDOW_MS, ReplyLength(ReplyKind::Write), ExchangeEnd::WhenComplete);
    MoveResult cut;
    if (CutShort(w, from, to, &cut)) return cut;
    if (!IsDoneReply(ReplyKind::Write, w.received))
        return Failed(from, to,
                      w.received.empty() ? "no reply to the address write"
                                         : "wrong reply to the address write: " + HexBytes(w.received));
    // The engine's own spacing between the write reply and the reset.
    const auto never = [](const Bytes&) { return false; };
    // Only an early end matters here; the bytes heard during the pause are dropped.
    if (CutShort(Listen(host, PERIOD_RESET_DELAY_MS + RESET_PAUSE_MS, never), from, to, &cut)) return cut;
    // The reset still goes to the old address, although the write has been acknowledged.
    const ExchangeResult r = Exchange(host, CameraResetFrame(std::uint8_t(from)), MOVE_REPLY_WINDOW_MS,
                                      ReplyLength(ReplyKind::Reset), ExchangeEnd::WhenComplete);
    if (CutShort(r, from, to, &cut)) return cut;
    if (!IsDoneReply(ReplyKind::Reset, r.received))
        return Failed(
            from, to,
            r.received.empty() ? "no reply to the reset" : "wrong reply to the reset: " + HexBytes(r.received));
    // The camera restarts: its power-on text, then the line quiet for as long as the engine's
    // power-on check waits, before it is asked anything.
    const ExchangeResult up = Listen(host, POWER_ON_WAIT_MS, [](const Bytes& b) { return HoldsPowerOnText(b); });
    if (CutShort(up, from, to, &cut)) return cut;
    if (CutShort(Listen(host, PERIOD_BANNER_MS, never), from, to, &cut)) return cut;
    MoveResult m = VerifyMove(host, from, to);
    // A remark only: it is added to whatever VerifyMove said and leaves verified as it was.
    if (!HoldsPowerOnText(up.received)) m.message += " (no power-on text after the reset)";
    return m;
}

CliOutcome RunModifyVerified(CCliHost& host, int newAddress) {
    const std::int64_t start = host.NowMs();
    CliOutcome o = RunModify(host, newAddress, POWER_ON_WAIT_MS);
    // Anything but a completed modify is returned as it stands, with no verification query sent.
    if (o.result != RESULT_MODIFIED) return o;
    const MoveResult m = VerifyMove(host, o.address, newAddress);
    // An interrupt or a lost port during the check keeps its own result, so it is not mistaken for
    // a camera that failed to move.
    o.result = m.verified      ? RESULT_VERIFIED
               : m.interrupted ? RESULT_INTERRUPTED
               : m.portLost    ? RESULT_PORT_LOST
                               : RESULT_NOT_VERIFIED;
    o.exitCode = m.verified ? EXIT_OK : m.portLost ? EXIT_PORT_LOST : EXIT_FAILED;
    // Keep what the modify said about the power-on text; the verification replaces its claim that
    // the camera now answers at the new address (its first sentence).
    const std::size_t firstSentence = o.message.find(". ");
    // The cut starts at the blank after the first full stop: "A. B." leaves " B.", which follows
    // the new sentence with its space. A message of one sentence is replaced whole.
    o.message = m.message + "." + (firstSentence == std::string::npos ? "" : o.message.substr(firstSentence + 1));
    FinishOutcome(host, &o, start);
    return o;
}

// With force the new address is not asked at all, and the modify starts at once.
CliOutcome RunModifyTo(CCliHost& host, int newAddress, bool verify, bool force) {
    if (!force) {
        const std::int64_t start = host.NowMs();
        CliOutcome o;
        o.command = "modify";
        o.newAddress = newAddress;
        const ExchangeResult x = Exchange(host, CameraQueryFrame(std::uint8_t(newAddress)), VERIFY_WINDOW_MS,
                                          ReplyLength(ReplyKind::Query), ExchangeEnd::WhenComplete);
        // This comes before the test of the bytes: an exchange cut short proves neither a free
        // address nor a taken one, so nothing is written.
        if (x.Ended()) {
            if (x.portLost) {
                SetPortLost(&o, "while " + std::to_string(newAddress) + " was asked; nothing was written");
            } else {
                o.result = x.interrupted ? RESULT_INTERRUPTED : RESULT_LINE_BUSY;
                o.exitCode = EXIT_FAILED;
                o.message = x.interrupted
                                ? "Interrupted while " + std::to_string(newAddress) + " was asked; nothing was written."
                                : "The line never went quiet: noise, a wrong rate or a device that streams; nothing "
                                  "was written.";
            }
            FinishOutcome(host, &o, start);
            return o;
        }
        if (!x.received.empty()) {
            // Something answers at the new address. Only the camera that the modify would move
            // may hold it (a move onto its own address changes nothing).
            const CliOutcome found = RunQuery(host);
            // If 7 is wanted and answers, a query that finds 7 lets the modify go on; one that
            // finds 3, or no camera, leads to the refusal.
            if (found.result != RESULT_FOUND || found.address != newAddress) {
                if (found.result == RESULT_PORT_LOST || found.result == RESULT_INTERRUPTED) {
                    // The copy overwrites the fields set above, so the command and the new address
                    // are put back.
                    o = found;
                    o.command = "modify";
                    o.newAddress = newAddress;
                    return o;
                }
                o.result = RESULT_REFUSED;
                o.exitCode = EXIT_FAILED;
                o.address = found.address;
                o.message = "Address " + std::to_string(newAddress) + " is already held by a camera on the bus (" +
                            HexBytes(x.received) + "): refused, nothing was written; --force writes it all the same.";
                FinishOutcome(host, &o, start);
                return o;
            }
        }
    }
    // Reached with force, with a silent new address, or when the camera found already holds it.
    return verify ? RunModifyVerified(host, newAddress) : RunModify(host, newAddress);
}
