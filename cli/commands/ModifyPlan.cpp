// The phases of a move, in the order they run, each ending the plan where its outcome says so.
#include "cli/commands/ModifyPlan.h"

#include "cli/bus/ReplyAttribution.h"
#include "cli/commands/CliOperations.h"
#include "cli/scan/LineExchange.h"
#include "platform/TextCodec.h"
#include "protocol/AddressEngine.h"
#include "protocol/EngineTexts.h"

namespace {

std::string Arrow(int from, int to) { return std::to_string(from) + " -> " + std::to_string(to); }

// What a move had sent when it stopped, for the words of every ending after the write.
std::string SentText(int from, int to, bool resetSent) {
    const std::string write = "the address write (new address " + AddressText(to) + ")";
    if (!resetSent)
        return "after " + write + " was sent to " + AddressText(from) + ", before the reset: the camera answers at " +
               AddressText(from) + " until it restarts";
    return "after " + write + " and the reset were sent to " + AddressText(from) + ": the camera may answer at " +
           AddressText(to) + " now";
}

MoveOutcome Ending(const char* result, const std::string& message, bool written) {
    MoveOutcome m;
    m.result = result;
    m.exitCode = EXIT_FAILED;
    m.message = message;
    m.headline = message;
    m.written = written;
    return m;
}

// An exchange cut short (port, Ctrl-C, bound, busy line): the move ends, saying what was sent.
MoveOutcome CutShort(const ExchangeResult& x, const std::string& where, bool written) {
    CliOutcome o;
    SetCutShort(&o, x, where);
    MoveOutcome m = Ending(o.result.c_str(), o.message, written);
    m.exitCode = o.exitCode;
    return m;
}

// The bytes of a wait that are no camera's reply go to the line record.
void RecordForeign(CCliHost& host, const Heard& heard) {
    for (const Burst& b : CutBursts(heard, QuietGapMs(host.Baud()))) host.Line().AddForeign(b);
}

std::string Describe(ReplyKind kind, const StatusReplyRead& r) {
    const char* what = kind == ReplyKind::Write ? "the address write" : "the reset";
    if (!r.came) {
        Bytes others;
        for (const HeardByte& h : r.others) others.push_back(h.byte);
        return others.empty() ? std::string("no reply to ") + what
                              : std::string("no reply to ") + what + " (other bytes: " + HexBytes(others) + ")";
    }
    return r.done ? "" : std::string("wrong reply to ") + what + ": " + HexBytes(r.reply) + " (the camera refused it)";
}

}  // namespace

MoveOutcome MoveCamera(CCliHost& host, const ScanCamera& camera, int to, const MoveChecks& checks) {
    const int from = camera.address;
    const std::int64_t gap = QuietGapMs(host.Baud());

    // 1. The new address: no camera may answer there (a move onto its own address changes nothing).
    //    Bound: STEP_ASKS_LIMIT asks of VERIFY_WINDOW_MS.
    if (checks.checkTarget && to != from) {
        const AskResult t = AskAddress(host, to, VERIFY_WINDOW_MS);
        if (t.cut.Ended())
            return CutShort(t.cut, "while " + std::to_string(to) + " was asked; nothing was written", false);
        if (t.answered || t.garbled)
            return Ending(RESULT_REFUSED,
                          "Address " + std::to_string(to) + " is already held by a camera on the bus (" +
                              HexBytes(t.answered ? t.camera.reply : t.received) +
                              "): refused, nothing was written; --force writes it all the same.",
                          false);
        if (!t.clear)
            return Ending(RESULT_UNCONFIRMED,
                          "Address " + std::to_string(to) +
                              " could not be asked on a quiet line (other traffic hit every ask): nothing was written.",
                          false);
    }

    // 2. The write, onto a quiet line; its reply names any address (byte 1 is not fixed). Bound: the
    //    wait for a quiet line, MOVE_REPLY_WINDOW_MS.
    //    A reply hit by other traffic is asked for again by the same write (the camera takes the same
    //    address twice), STEP_ASKS_LIMIT times at most.
    StatusReplyRead wr;
    bool written = false;
    for (int ask = 0; ask < STEP_ASKS_LIMIT; ++ask) {
        const ExchangeResult w =
            Exchange(host, CameraWriteFrame(std::uint8_t(from), std::uint8_t(to)), MOVE_REPLY_WINDOW_MS,
                     ReplyLength(ReplyKind::Write), ExchangeEnd::WhenComplete);
        if (w.sentMs < 0 && !written && w.neverQuiet)
            return Ending(RESULT_UNCONFIRMED,
                          "Unconfirmed: the line never went quiet for the address write; nothing was written.", false);
        if (w.sentMs < 0 && !written) return CutShort(w, "before the address write; nothing was written", false);
        written = true;
        if (w.Ended()) return CutShort(w, SentText(from, to, false), true);
        wr = ReadStatusReply(ReplyKind::Write, w.heard, gap);
        RecordForeign(host, wr.others);
        if (wr.came || wr.others.empty()) break;
        host.Console().Note("the reply to the address write was hit by other traffic: written again");
    }
    if (!wr.done)
        return Ending(RESULT_STALLED,
                      "Stalled: " + Describe(ReplyKind::Write, wr) + "; stopped " + SentText(from, to, false) + ".",
                      true);

    // 3. The spacing the camera is given between the write and the reset, as the dialog gives it.
    const ExchangeResult pause =
        Listen(host, PERIOD_RESET_DELAY_MS + RESET_PAUSE_MS, [](const Bytes&) { return false; });
    RecordForeign(host, pause.heard);
    if (pause.Ended()) return CutShort(pause, SentText(from, to, false), true);

    // 4. The reset, onto a quiet line. A missing or wrong reply is noted; the verification decides.
    const ExchangeResult r = Exchange(host, CameraResetFrame(std::uint8_t(from)), MOVE_REPLY_WINDOW_MS,
                                      ReplyLength(ReplyKind::Reset), ExchangeEnd::WhenComplete);
    if (r.sentMs < 0) return CutShort(r, SentText(from, to, false), true);
    if (r.Ended()) return CutShort(r, SentText(from, to, true), true);
    const StatusReplyRead rr = ReadStatusReply(ReplyKind::Reset, r.heard, gap);
    const std::string resetNote = Describe(ReplyKind::Reset, rr);
    if (rr.done) {
        host.ShowStatus(ENGINE_TEXT_MODIFY_OK);
        host.ShowBox(ENGINE_BOX_MODIFY_DONE);
    }

    // 5. The power-on text, from the bytes after the reset only: up to POWER_ON_WAIT_MS for "Init",
    //    then the rest of the text (a pause of the power-on check's length). Waited for in every
    //    branch, so that it cannot fall into the verification or the next command.
    Heard up = rr.came ? rr.after : rr.others;
    const auto holdsInit = [&up](const Bytes& more) {
        Bytes all;
        for (const HeardByte& h : up) all.push_back(h.byte);
        all.insert(all.end(), more.begin(), more.end());
        return HoldsPowerOnText(all);
    };
    ExchangeResult text = Listen(host, POWER_ON_WAIT_MS, holdsInit);
    up.insert(up.end(), text.heard.begin(), text.heard.end());
    if (!text.Ended() && holdsInit({})) {
        // The rest of the text, for as long as the power-on check waits; a line that carries other
        // traffic need not go quiet meanwhile.
        const ExchangeResult rest = Listen(host, PERIOD_BANNER_MS, [](const Bytes&) { return false; });
        up.insert(up.end(), rest.heard.begin(), rest.heard.end());
        text = rest;
    }
    if (text.Ended()) return CutShort(text, SentText(from, to, true) + ", while waiting for its power-on text", true);
    // The text is what came after the reset, other devices' frames aside.
    Bytes upBytes;
    for (const Burst& b : CutBursts(up, gap)) {
        if (IsModbusRtu(b.bytes)) {
            host.Line().AddForeign(b);
            continue;
        }
        upBytes.insert(upBytes.end(), b.bytes.begin(), b.bytes.end());
    }
    const bool init = HoldsPowerOnText(upBytes);
    if (!init && !upBytes.empty()) RecordForeign(host, up);
    if (!upBytes.empty()) host.ShowStatus(init ? ENGINE_TEXT_POWER_ON_OK : ENGINE_TEXT_BAUD_SUSPECT);

    // 6. The verification: the camera answers at the new address (and, asked for, no longer at the old).
    MoveOutcome m;
    m.written = true;
    m.powerOn = init ? POWER_ON_OK : upBytes.empty() ? "" : POWER_ON_BAUD_SUSPECT;
    const std::string powerOnWords =
        init ? " Power-on: " + host.Console().PowerOnText(PowerOnResult::Recognised, ENGINE_TEXT_POWER_ON_OK)
        : upBytes.empty()
            ? std::string(" No power-on text came after the reset.")
            : " Power-on: " + host.Console().PowerOnText(PowerOnResult::BaudSuspect, ENGINE_TEXT_BAUD_SUSPECT) + " (" +
                  HexBytes(upBytes) + ")";
    const AskResult atNew = AskAddress(host, to, VERIFY_WINDOW_MS);
    if (atNew.cut.Ended()) return CutShort(atNew.cut, SentText(from, to, true), true);
    m.moved = atNew.answered;
    const std::string resetWords =
        resetNote.empty() ? "" : " (" + resetNote + "; a query at " + std::to_string(to) + " confirmed the move)";
    if (!m.moved) {
        const std::string why = atNew.garbled ? FaultText(to) + " (" + HexBytes(atNew.received) + ")"
                                : atNew.clear ? "the new address " + std::to_string(to) + " does not answer"
                                              : "other traffic hit every query at " + std::to_string(to);
        m.result = checks.verifyOld ? RESULT_NOT_VERIFIED : RESULT_UNKNOWN;
        m.headline = Arrow(from, to) + " not verified: " + why;
        m.message = (checks.verifyOld ? Arrow(from, to) + " not verified: " : "Not confirmed: ") + why +
                    (resetNote.empty() ? "" : "; " + resetNote) + ". Stopped " + SentText(from, to, true) +
                    "; query the bus to find it (try " + std::to_string(to) + " and " + std::to_string(from) + ")." +
                    powerOnWords;
        return m;
    }
    if (!checks.verifyOld || from == to) {
        m.result = checks.verifyOld ? RESULT_VERIFIED : RESULT_MODIFIED;
        m.verified = checks.verifyOld;
        m.exitCode = EXIT_OK;
        m.headline = Arrow(from, to) + (checks.verifyOld ? " verified" : " moved");
        m.message = (checks.verifyOld
                         ? Arrow(from, to) + " verified." + resetWords
                         : "Camera at " + AddressText(from) + " now answers at " + AddressText(to) + "." + resetWords) +
                    powerOnWords;
        return m;
    }
    const AskResult atOld = AskAddress(host, from, VERIFY_WINDOW_MS);
    if (atOld.cut.Ended()) return CutShort(atOld.cut, SentText(from, to, true), true);
    m.verified = atOld.clear && !atOld.answered && !atOld.garbled;
    m.result = m.verified ? RESULT_VERIFIED : RESULT_NOT_VERIFIED;
    m.exitCode = m.verified ? EXIT_OK : EXIT_FAILED;
    m.headline = m.verified ? Arrow(from, to) + " verified"
                 : !atOld.clear
                     ? Arrow(from, to) + " not verified: other traffic hit every query at the old address"
                     : Arrow(from, to) + " not verified: the old address " + std::to_string(from) + " still answers";
    m.message = m.verified     ? Arrow(from, to) + " verified." + resetWords + powerOnWords
                : !atOld.clear ? Arrow(from, to) + " not verified: other traffic hit every query at the old address " +
                                     std::to_string(from) + "." + powerOnWords
                               : Arrow(from, to) + " not verified: the old address " + std::to_string(from) +
                                     " still answers (" + HexBytes(atOld.received) + ")." + powerOnWords;
    return m;
}

std::int64_t MoveBoundMs(unsigned baud) {
    const std::int64_t quiet = NEVER_QUIET_LIMIT_MS;  // each send may wait this long for a quiet line
    const std::int64_t ask = STEP_ASKS_LIMIT * (VERIFY_WINDOW_MS + UNFINISHED_WAIT_MS + QuietGapMs(baud));
    return 3 * ask + 2 * (MOVE_REPLY_WINDOW_MS + UNFINISHED_WAIT_MS) + PERIOD_RESET_DELAY_MS + RESET_PAUSE_MS +
           POWER_ON_WAIT_MS + PERIOD_BANNER_MS + quiet;
}

CliOutcome RunModifyTo(CCliHost& host, int newAddress, bool verify, bool force) {
    CliOutcome o;
    o.command = "modify";
    o.newAddress = newAddress;
    const std::int64_t start = host.NowMs();

    // Listen before talking. Bound: LISTEN_BEFORE_TALK_MS, and NEVER_QUIET_LIMIT_MS for a quiet line.
    if (!ListenFirst(host, &o)) return Finished(host, o, start);

    // Find, and confirm: the scan stops at the first camera that answers a second query alike.
    // Bound: the scan's (ScanBoundMs).
    host.ShowStatus(ENGINE_TEXT_MODIFYING);
    const ScanResult s = ScanBus(host, {host.ScanStepMs(), true});
    if (s.cut.Ended()) {
        o.lastAddress = s.reached;
        SetCutShort(&o, s.cut, "during the scan, at address " + std::to_string(s.reached) + "; nothing was written");
        return Finished(host, o, start);
    }
    if (s.cameras.empty()) {
        SetNoCamera(host, s, &o);
        host.ShowBox(ENGINE_BOX_MODIFY_FAILED);
        if (o.result == RESULT_NOT_FOUND) o.message += " Nothing was written.";
        return Finished(host, o, start);
    }
    const ScanCamera& camera = s.cameras.front();
    o.address = camera.address;
    host.ShowStatus(ENGINE_TEXT_QUERY_OK);

    // Check the new address, write, reset, power-on, verify: MoveCamera. Bound: MoveBoundMs.
    const MoveOutcome m = MoveCamera(host, camera, newAddress, {!force, verify});
    o.result = m.result;
    o.exitCode = m.exitCode;
    o.message = m.message;
    o.powerOn = m.powerOn;
    return Finished(host, o, start);
}

CliOutcome RunModify(CCliHost& host, int newAddress) { return RunModifyTo(host, newAddress, false, false); }
