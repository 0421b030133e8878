// The three operations of the command line over the engine, and how a stall is put in words.
#include "cli/CliOperations.h"

#include "cli/BusReplies.h"
#include "cli/LineExchange.h"
#include "cli/MoveCheck.h"

#include "platform/TextCodec.h"
#include "protocol/AddressText.h"
#include "protocol/CameraFrames.h"
#include "protocol/EngineTexts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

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

void SetStalled(CliOutcome* o) {
    o->result = RESULT_STALLED;
    o->exitCode = EXIT_FAILED;
    o->message = "Stalled: " + DescribeStall(g_phase, StoredBytes()) + " (no progress for 1 s).";
}

void SetInterrupted(CliOutcome* o, const std::string& during) {
    o->result = RESULT_INTERRUPTED;
    o->exitCode = EXIT_FAILED;
    o->message = "Interrupted " + during + ".";
}

bool BoxShown(CCliHost& host, const char* text, std::size_t from) {
    for (std::size_t i = from; i < host.Boxes().size(); ++i)
        if (host.Boxes()[i] == text) return true;
    return false;
}

std::string PowerOnOf(const std::string& verdict) {
    if (verdict == ENGINE_TEXT_POWER_ON_OK) return POWER_ON_OK;
    if (verdict == ENGINE_TEXT_BAUD_SUSPECT) return POWER_ON_BAUD_SUSPECT;
    return "";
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
    std::size_t failures = host.PortErrors().size();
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
        const std::size_t now = host.PortErrors().size();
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
    for (const std::string& v : host.Verdicts()) o->verdicts.push_back(Cp936ToUtf8(v));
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
    return "after " + write + " and the reset were sent to " + AddressText(s.resetTo) +
           ": the camera may answer at " + AddressText(s.newAddress) + " now";
}

std::string DescribeStall(std::int32_t phase, const std::vector<std::uint8_t>& all) {
    const bool cut = all.size() > SHOWN_BYTES_LIMIT;
    const std::vector<std::uint8_t> stored(all.begin(), cut ? all.begin() + SHOWN_BYTES_LIMIT : all.end());
    const std::string got = stored.empty() ? "" : ": " + HexBytes(stored) + (cut ? " ..." : "");
    switch (phase) {
    case PHASE_QUERY:
        if (all.size() < std::size_t(QUERY_REPLY_LENGTH))
            return "the query reply was too short (" + std::to_string(all.size()) + " bytes" + got + ")";
        return "the query reply was not valid" + got;
    case PHASE_WRITE:
        return stored.empty() ? "no reply to the address write" : "wrong reply to the address write" + got;
    case PHASE_RESET:
        return stored.empty() ? "no reply to the reset" : "wrong reply to the reset" + got;
    default:
        return "the camera stopped answering" + got;
    }
}

CliOutcome RunQuery(CCliHost& host) {
    CliOutcome o = Begin(host, "query");
    const std::int64_t start = host.NowMs();
    host.NoteProgress();
    host.OnQuery();
    bool stalled = false;
    const int r = RunStep(host, [&] { return host.m_bQueryPending != ENGINE_TRUE; }, &stalled);
    if (host.m_bDeviceFound == ENGINE_TRUE) {
        o.result = RESULT_FOUND;
        o.address = host.m_nCurrentAddress;
        o.message = "Camera found at address " + AddressText(o.address) + ".";
    } else if (r == CCliHost::RUN_PORT_LOST || host.PortLost()) {
        o.lastAddress = g_scanIndex;
        SetPortLost(&o, "during the scan, at address " + std::to_string(g_scanIndex) + "; no camera had answered");
    } else if (r == CHeadlessWindow::RUN_QUIT || host.IsQuitting()) {
        SetInterrupted(&o, "during the scan, at address " + std::to_string(g_scanIndex));
    } else if (stalled) {
        SetStalled(&o);
    } else {
        o.result = RESULT_NOT_FOUND;
        o.exitCode = EXIT_FAILED;
        o.message = "No camera answered at any address 0..255. " + SilenceHint(host);
    }
    Finish(host, &o, start);
    return o;
}

namespace {

bool NamesAnother(const std::vector<std::uint8_t>& reply, int address) {
    return reply.size() > std::size_t(FRAME_POS_ADDRESS) && reply[FRAME_POS_ADDRESS] != address;
}

void SetForeignReply(CliOutcome* o, const char* what, const std::vector<std::uint8_t>& reply, const std::string& after) {
    o->result = RESULT_FOREIGN_REPLY;
    o->exitCode = EXIT_FAILED;
    o->message = std::string("The reply to the ") + what + " named " + AddressText(reply[FRAME_POS_ADDRESS]) +
                 ", not the camera found at " + AddressText(o->address) + " (" + HexBytes(reply) +
                 "): another camera answered, so the move is not confirmed; stopped " + after + ".";
}

// The reset went out but its reply never came right (missing, late, or the power-on text in its
// place): whether the camera moved is found out by asking it at the new address.
void ConfirmAfterReset(CCliHost& host, CliOutcome* o, int newAddress) {
    const std::vector<std::uint8_t> stored = StoredBytes();
    const std::string why = DescribeStall(PHASE_RESET, stored);
    const std::string sent = ModifyProgressText(host, o->address);
    host.Console().Note(why + ": asking " + std::to_string(newAddress) + " whether the camera moved");
    bool powerOn = host.PowerOnSeen();
    const auto never = [](const Bytes&) { return false; };
    ExchangeResult x;
    if (!powerOn) {
        x = Listen(host, POWER_ON_WAIT_MS, HoldsPowerOnMark);
        powerOn = HoldsPowerOnMark(x.received);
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
        o->message = "Camera at " + AddressText(o->address) + " now answers at " + AddressText(newAddress) +
                     " (" + why + "; a query at " + std::to_string(newAddress) + " confirmed the move).";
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
    const std::size_t boxesBefore = host.Boxes().size();
    host.SetNewAddress(newAddress);
    host.ForgetSentFrames();
    host.NoteProgress();
    host.OnModify();

    bool stalled = false;
    int r = RunStep(host, [&] { return host.m_bModifyPending != ENGINE_TRUE; }, &stalled);
    if (host.m_bDeviceFound != ENGINE_TRUE) {
        if (r == CCliHost::RUN_PORT_LOST) {
            o.lastAddress = g_scanIndex;
            SetPortLost(&o, "during the scan, at address " + std::to_string(g_scanIndex) + "; nothing was written");
        } else if (r == CHeadlessWindow::RUN_QUIT) {
            SetInterrupted(&o, "during the scan, at address " + std::to_string(g_scanIndex));
        } else if (stalled) {
            SetStalled(&o);
        } else {
            o.result = RESULT_NOT_FOUND;
            o.exitCode = EXIT_FAILED;
            o.message = "No camera answered at any address 0..255; nothing was written. " + SilenceHint(host);
        }
        Finish(host, &o, start);
        return o;
    }
    o.address = host.m_nCurrentAddress;

    // The write and the reset: done when the engine shows its success box. A write reply that names
    // another camera ends it at once, before the reset goes out (closing the port stops the timers).
    const auto foreignWrite = [&] { return NamesAnother(host.WriteReply(), o.address); };
    r = RunStep(host, [&] { return BoxShown(host, ENGINE_BOX_MODIFY_DONE, boxesBefore) || foreignWrite(); },
                &stalled);
    if (r == CCliHost::RUN_PORT_LOST) {
        SetPortLost(&o, ModifyProgressText(host, o.address));
    } else if (r == CHeadlessWindow::RUN_QUIT) {
        SetInterrupted(&o, ModifyProgressText(host, o.address));
    } else if (foreignWrite()) {
        SetForeignReply(&o, "address write", host.WriteReply(), ModifyProgressText(host, o.address));
    } else if (stalled && host.Sent().resetTo >= 0) {
        ConfirmAfterReset(host, &o, newAddress);
    } else if (stalled) {
        SetStalled(&o);
    } else if (NamesAnother(host.ResetReply(), o.address)) {
        SetForeignReply(&o, "reset", host.ResetReply(), ModifyProgressText(host, o.address));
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
    const int waited = powerOnWaitMs > 0 ? host.Pump(verdictCame, int(powerOnWaitMs)) : RunStep(host, verdictCame, &stalled);
    if (waited == CCliHost::RUN_PORT_LOST) {
        const std::string moved = o.message;
        SetPortLost(&o, "while waiting for the power-on text");
        o.message = moved + " " + o.message;
        Finish(host, &o, start);
        return o;
    }
    if (host.Verdicts().size() > verdictsBefore) {
        o.powerOn = PowerOnOf(host.Verdicts().back());
        o.message += " Power-on: " + Cp936ToUtf8(host.Verdicts().back());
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
    const int r = WatchLine(host, limit);
    o.result = RESULT_MONITORED;
    if (!host.Verdicts().empty()) o.powerOn = PowerOnOf(host.Verdicts().back());
    o.message = host.Verdicts().empty()
                    ? "No power-on text was checked."
                    : std::to_string(host.Verdicts().size()) + " power-on check(s); the last: " +
                          Cp936ToUtf8(host.Verdicts().back());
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
