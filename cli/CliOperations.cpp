// The three operations of the command line over the engine, and how a stall is put in words.
#include "cli/CliOperations.h"

#include "cli/BusReplies.h"
#include "cli/LineExchange.h"
#include "cli/MoveCheck.h"

#include "platform/TextCodec.h"
#include "protocol/AddressText.h"

#include <algorithm>
#include <cstdio>

namespace {

// The engine's stored bytes: only where no event tells what it made of them (a reply that stays
// short, or one that never comes, is not decided by the engine).
std::vector<std::uint8_t> StoredBytes() {
    const int n = g_rxCount < 0 ? 0 : (g_rxCount > RX_BUFFER_SIZE ? RX_BUFFER_SIZE : g_rxCount);
    return std::vector<std::uint8_t>(g_rxBuffer, g_rxBuffer + n);
}

bool Stalled(CCliHost& host) { return host.NowMs() - host.LastProgressMs() >= STALL_LIMIT_MS; }

// Bytes of a reply shown in a message at most: a flood must not make a message of megabytes.
constexpr std::size_t SHOWN_BYTES_LIMIT = 32;

// Runs the loop until done() or a stall. Returns the loop's result (RUN_DONE also for a stall).
int RunStep(CCliHost& host, const std::function<bool()>& done, bool* stalled) {
    *stalled = false;
    const int r = host.Pump([&] { return done() || (*stalled = Stalled(host)); }, -1);
    if (r == CHeadlessWindow::RUN_DONE && done()) *stalled = false;
    return r;
}

CliOutcome Begin(CCliHost& host, const char* command) {
    CliOutcome o;
    o.command = command;
    (void)host;
    return o;
}

void Finish(CCliHost& host, CliOutcome* o, std::int64_t startMs) { FinishOutcome(host, o, startMs); }

// The reply the operation awaits, from the engine's frames sent so far.
ReplyKind Awaited(const CCliHost& host) {
    const CCliHost::SentFrames& s = host.Sent();
    return s.resetTo >= 0 ? ReplyKind::Reset : s.writeTo >= 0 ? ReplyKind::Write : ReplyKind::Query;
}

// Why the operation stalled: the reply the engine ruled out, or the bytes it was left with.
std::string WhyStalled(const CCliHost& host) {
    const ReplyKind awaited = Awaited(host);
    const CCliHost::OperationEvents& e = host.Events();
    if (e.rejected && e.rejectedReply == awaited) return DescribeStall(awaited, e.rejectedBytes, true);
    return DescribeStall(awaited, StoredBytes(), false);
}

void SetStalled(CCliHost& host, CliOutcome* o) {
    o->result = RESULT_STALLED;
    o->exitCode = EXIT_FAILED;
    o->message = "Stalled: " + WhyStalled(host) + " (no progress for 1 s).";
}

void SetInterrupted(CliOutcome* o, const std::string& during) {
    o->result = RESULT_INTERRUPTED;
    o->exitCode = EXIT_FAILED;
    o->message = "Interrupted " + during + ".";
}

std::string PowerOnOf(const CCliHost::Verdict& verdict) {
    return verdict.result == PowerOnResult::Recognised ? POWER_ON_OK : POWER_ON_BAUD_SUSPECT;
}

// The engine's scan for a query or a modify ended without a camera: the port gone, Ctrl-C, a stall,
// or no answer at any address. `unharmed` says what the ending leaves as it was. False when a camera
// was found: the operation goes on.
bool ScanEndedWithout(CCliHost& host, int r, bool stalled, const std::string& unharmed, CliOutcome* o) {
    if (host.Events().found >= 0) return false;
    if (r == CCliHost::RUN_PORT_LOST || host.PortLost()) {
        o->lastAddress = g_scanIndex;
        SetPortLost(o, "during the scan, at address " + std::to_string(g_scanIndex) + "; " + unharmed);
    } else if (r == CHeadlessWindow::RUN_QUIT || host.IsQuitting()) {
        SetInterrupted(o, "during the scan, at address " + std::to_string(g_scanIndex));
    } else if (stalled) {
        SetStalled(host, o);
    } else {
        o->result = RESULT_NOT_FOUND;
        o->exitCode = EXIT_FAILED;
        o->message = "No camera answered at any address 0..255";
        o->message += (o->command == std::string("modify") ? "; nothing was written. " : ". ") + SilenceHint(host);
    }
    return true;
}

// Runs the engine's scan until it finds a camera or gives up. False when it ended without one (o
// then holds why).
bool Scan(CCliHost& host, const std::string& unharmed, CliOutcome* o) {
    bool stalled = false;
    const auto& e = host.Events();
    const int r = RunStep(
        host, [&] { return e.found >= 0 || e.scanFailed; }, &stalled);
    return !ScanEndedWithout(host, r, stalled, unharmed, o);
}

// How long the monitor sleeps at most when nothing comes, and how soon a reported port failure is
// looked at again: the channel judges whether the device is gone only after it has reported it.
constexpr int IDLE_LOOK_MS = 1000;
constexpr int FAILURE_RECHECK_MS = 20;

// The monitor's wait: asleep until something comes (bytes, the engine's timers, a port failure,
// Ctrl-C, the end of --seconds), not woken on a period, as a line may stay quiet for hours. Ends
// with RUN_TIMEOUT, RUN_QUIT or RUN_PORT_LOST.
int WatchLine(CCliHost& host, int limitMs) {
    host.KillTimer(TIMER_CLI_WATCH);  // a monitor makes no progress to judge
    const std::int64_t end = limitMs >= 0 ? host.NowMs() + limitMs : -1;
    std::size_t failures = host.PortErrorCount();
    bool recheck = false;
    for (;;) {
        if (host.PortLost()) return CCliHost::RUN_PORT_LOST;
        if (host.IsQuitting()) return CHeadlessWindow::RUN_QUIT;
        std::int64_t wait = recheck ? FAILURE_RECHECK_MS : IDLE_LOOK_MS;
        if (end >= 0) {
            const std::int64_t left = end - host.NowMs();
            if (left <= 0) return CHeadlessWindow::RUN_TIMEOUT;
            wait = std::min(wait, left);
        }
        host.PumpOnce(int(wait));
        const std::size_t now = host.PortErrorCount();
        recheck = now != failures;
        failures = now;
    }
}

}  // namespace

void FinishOutcome(CCliHost& host, CliOutcome* o, std::int64_t startMs) {
    o->elapsedMs = host.NowMs() - startMs;
    o->status = Cp936ToUtf8(host.LastStatus());
    o->rxHex = host.ReceivedHex();
    o->rxBytes = host.ReceivedCount();
    o->verdicts.clear();
    for (const CCliHost::Verdict& v : host.Verdicts()) o->verdicts.push_back(Cp936ToUtf8(v.text));
    o->portErrors.clear();
    for (const std::string& e : host.PortErrors()) o->portErrors.push_back(Cp936ToUtf8(e));
    o->echoSeen = host.EchoSeen();
}

std::string SilenceHint(const CCliHost& host) {
    if (host.BytesHeard() == 0) return "No byte came back: check the wiring, the camera's power and the A/B lines.";
    return std::to_string(host.BytesHeard()) +
           " byte(s) came back, none of them a valid reply: a wrong baud rate, or the A and B lines swapped.";
}

void SetPortLost(CliOutcome* o, const std::string& where) {
    o->result = RESULT_PORT_LOST;
    o->exitCode = EXIT_PORT_LOST;
    o->message = "The port went away " + where + ".";
}

std::string ModifyProgressText(const CCliHost& host, int foundAt) {
    const CCliHost::SentFrames& s = host.Sent();
    if (s.writeTo < 0) return "after the camera was found at " + AddressText(foundAt) + ", before anything was written";
    const std::string write = "the address write (new address " + AddressText(s.newAddress) + ")";
    if (s.resetTo < 0)
        return "after " + write + " was sent to " + AddressText(s.writeTo) +
               ", before the reset: the camera answers at " + AddressText(s.writeTo) + " until it restarts";
    return "after " + write + " and the reset were sent to " + AddressText(s.resetTo) + ": the camera may answer at " +
           AddressText(s.newAddress) + " now";
}

std::string DescribeStall(ReplyKind awaited, const std::vector<std::uint8_t>& all, bool rejected) {
    const bool cut = all.size() > SHOWN_BYTES_LIMIT;
    const std::vector<std::uint8_t> stored(all.begin(), cut ? all.begin() + SHOWN_BYTES_LIMIT : all.end());
    const std::string got = stored.empty() ? "" : ": " + HexBytes(stored) + (cut ? " ..." : "");
    switch (awaited) {
    case ReplyKind::Query:
        if (!rejected && all.size() < ReplyLength(ReplyKind::Query))
            return "the query reply was too short (" + std::to_string(all.size()) + " bytes" + got + ")";
        return "the query reply was not valid" + got;
    case ReplyKind::Write:
        return stored.empty() ? "no reply to the address write" : "wrong reply to the address write" + got;
    case ReplyKind::Reset: return stored.empty() ? "no reply to the reset" : "wrong reply to the reset" + got;
    }
    return "";
}

CliOutcome RunQuery(CCliHost& host) {
    CliOutcome o = Begin(host, "query");
    const std::int64_t start = host.NowMs();
    host.ForgetOperation();
    host.NoteProgress();
    host.OnQuery();
    if (Scan(host, "no camera had answered", &o)) {
        o.result = RESULT_FOUND;
        o.address = host.Events().found;
        o.message = "Camera found at address " + AddressText(o.address) + ".";
        // A camera is silent after its reply. On a line that goes on carrying bytes the "reply" may be
        // no more than a pattern in the noise, and no camera is named on it.
        const ExchangeResult after = WaitForQuiet(host, QUIET_AFTER_REPLY_MS);
        if (after.portLost) {
            SetPortLost(&o, "after a reply from " + AddressText(o.address));
        } else if (after.neverQuiet) {
            o.result = RESULT_LINE_BUSY;
            o.exitCode = EXIT_FAILED;
            o.message = "The line never went quiet after a reply from " + AddressText(o.address) +
                        ": noise, a wrong rate or a device that streams; the reply may be a pattern in that noise.";
            o.address = -1;
        }
    }
    Finish(host, &o, start);
    return o;
}

namespace {

// An accepted write or reset reply that names another camera than the one found.
bool NamesAnother(const CCliHost::Acknowledgement& reply, int address) {
    return reply.came && reply.replyAddress != address;
}

void SetForeignReply(CliOutcome* o, const char* what, const CCliHost::Acknowledgement& reply,
                     const std::string& after) {
    o->result = RESULT_FOREIGN_REPLY;
    o->exitCode = EXIT_FAILED;
    o->message = std::string("The reply to the ") + what + " named " + AddressText(reply.replyAddress) +
                 ", not the camera found at " + AddressText(o->address) + " (" + HexBytes(reply.bytes) +
                 "): another camera answered, so the move is not confirmed; stopped " + after + ".";
}

// The reset went out but its reply never came right (missing, late, or the power-on text in its
// place): whether the camera moved is found out by asking it at the new address.
void ConfirmAfterReset(CCliHost& host, CliOutcome* o, int newAddress) {
    const std::string why = WhyStalled(host);
    const std::string sent = ModifyProgressText(host, o->address);
    host.Console().Note(why + ": asking " + std::to_string(newAddress) + " whether the camera moved");
    bool powerOn = host.PowerOnSeen();
    const auto never = [](const Bytes&) { return false; };
    ExchangeResult x;
    if (!powerOn) {
        x = Listen(host, POWER_ON_WAIT_MS, [](const Bytes& b) { return HoldsPowerOnText(b); });
        powerOn = HoldsPowerOnText(x.received);
    }
    if (!x.Ended()) x = Listen(host, PERIOD_BANNER_MS, never);  // the rest of the text, as the engine waits
    MoveResult m;
    if (!x.Ended()) m = VerifyMove(host, o->address, newAddress);
    if (x.portLost || m.portLost) return SetPortLost(o, sent);
    if (x.interrupted || m.interrupted) return SetInterrupted(o, sent);
    o->powerOn = powerOn ? POWER_ON_OK : "";
    if (m.verified) {
        o->result = RESULT_MODIFIED;
        o->exitCode = EXIT_OK;
        o->message = "Camera at " + AddressText(o->address) + " now answers at " + AddressText(newAddress) + " (" +
                     why + "; a query at " + std::to_string(newAddress) + " confirmed the move).";
        return;
    }
    o->result = RESULT_UNKNOWN;
    o->exitCode = EXIT_FAILED;
    o->message = "Not confirmed: " + why + ", and " + (x.neverQuiet ? "the line never went quiet" : m.message) +
                 ". Stopped " + sent + "; query the bus to find it (try " + std::to_string(newAddress) + " and " +
                 std::to_string(o->address) + ").";
}

}  // namespace

CliOutcome RunModify(CCliHost& host, int newAddress, std::int64_t powerOnWaitMs) {
    CliOutcome o = Begin(host, "modify");
    o.newAddress = newAddress;
    const std::int64_t start = host.NowMs();
    host.SetNewAddress(newAddress);
    host.ForgetOperation();
    host.NoteProgress();
    host.OnModify();
    if (!Scan(host, "nothing was written", &o)) {
        Finish(host, &o, start);
        return o;
    }
    const CCliHost::OperationEvents& e = host.Events();
    o.address = e.found;

    // The write and the reset: done when the engine accepts the reset reply. A write reply that
    // names another camera ends it at once, before the reset goes out (closing the port stops the
    // timers).
    const auto foreignWrite = [&] { return NamesAnother(e.write, o.address); };
    bool stalled = false;
    const int r = RunStep(
        host, [&] { return e.reset.came || foreignWrite(); }, &stalled);
    if (r == CCliHost::RUN_PORT_LOST) {
        SetPortLost(&o, ModifyProgressText(host, o.address));
    } else if (r == CHeadlessWindow::RUN_QUIT) {
        SetInterrupted(&o, ModifyProgressText(host, o.address));
    } else if (foreignWrite()) {
        SetForeignReply(&o, "address write", e.write, ModifyProgressText(host, o.address));
    } else if (stalled && host.Sent().resetTo >= 0) {
        ConfirmAfterReset(host, &o, newAddress);
    } else if (stalled) {
        SetStalled(host, &o);
    } else if (NamesAnother(e.reset, o.address)) {
        SetForeignReply(&o, "reset", e.reset, ModifyProgressText(host, o.address));
    }
    if (!o.result.empty()) {
        Finish(host, &o, start);
        return o;
    }
    o.result = RESULT_MODIFIED;
    o.message = "Camera at " + AddressText(o.address) + " now answers at " + AddressText(newAddress) + ".";

    // The camera restarts and sends its power-on text; wait for the engine's verdict on it.
    const std::size_t verdictsBefore = host.Verdicts().size();
    auto verdictCame = [&] { return host.Verdicts().size() > verdictsBefore; };
    const int waited =
        powerOnWaitMs > 0 ? host.Pump(verdictCame, int(powerOnWaitMs)) : RunStep(host, verdictCame, &stalled);
    if (waited == CCliHost::RUN_PORT_LOST) {
        const std::string moved = o.message;
        SetPortLost(&o, "while waiting for the power-on text");
        o.message = moved + " " + o.message;
        Finish(host, &o, start);
        return o;
    }
    if (host.Verdicts().size() > verdictsBefore) {
        o.powerOn = PowerOnOf(host.Verdicts().back());
        o.message += " Power-on: " + Cp936ToUtf8(host.Verdicts().back().text);
    } else {
        o.message += " No power-on text came after the reset.";
    }
    Finish(host, &o, start);
    return o;
}

CliOutcome RunMonitor(CCliHost& host, double seconds) {
    CliOutcome o = Begin(host, "monitor");
    const std::int64_t start = host.NowMs();
    const int limit = seconds > 0 ? int(seconds * 1000) : -1;
    host.GatherReceive();
    const int r = WatchLine(host, limit);
    // At the end of --seconds every byte that came before it is shown. Ctrl-C and a port that went
    // away end at once.
    host.EndGathering(r == CHeadlessWindow::RUN_TIMEOUT);
    o.result = RESULT_MONITORED;
    if (!host.Verdicts().empty()) o.powerOn = PowerOnOf(host.Verdicts().back());
    o.message = host.Verdicts().empty()
                    ? "No power-on text was checked."
                    : std::to_string(host.Verdicts().size()) +
                          " power-on check(s); the last: " + Cp936ToUtf8(host.Verdicts().back().text);
    if (r == CCliHost::RUN_PORT_LOST) {
        const std::string checked = o.message;
        char after[32];
        std::snprintf(after, sizeof after, "%.1f", double(host.NowMs() - start) / 1000.0);
        SetPortLost(&o, std::string("after ") + after + " s of monitoring");
        o.message += " " + checked;
    }
    Finish(host, &o, start);
    return o;
}
