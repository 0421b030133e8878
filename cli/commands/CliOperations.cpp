// The three operations of the command line over the engine, and how a stall is put in words.
#include "cli/commands/CliOperations.h"

#include "cli/host/HostOutcome.h"

#include "cli/bus/BusReplies.h"
#include "cli/commands/Survey.h"
#include "cli/scan/BusScan.h"
#include "cli/scan/LineExchange.h"

#include "platform/TextCodec.h"
#include "protocol/AddressText.h"
#include "protocol/EngineTexts.h"

#include <algorithm>
#include <cstdio>

namespace {

CliOutcome Begin(const char* command) {
    CliOutcome o;
    o.command = command;
    return o;
}

std::string PowerOnOf(const CCliHost::Verdict& verdict) {
    return verdict.traffic                               ? POWER_ON_OTHER_TRAFFIC
           : verdict.result == PowerOnResult::Recognised ? POWER_ON_OK
                                                         : POWER_ON_BAUD_SUSPECT;
}

// How long the monitor sleeps at most when nothing comes, and how soon a reported port failure is
// looked at again: the channel judges whether the device is gone only after it has reported it.
constexpr int IDLE_LOOK_MS = 1000;
constexpr int FAILURE_RECHECK_MS = 20;

// The monitor's wait: asleep until something comes (bytes, the engine's timers, a port failure,
// Ctrl-C, the end of --seconds), not woken on a period, as a line may stay quiet for hours. Ends
// with RUN_TIMEOUT, RUN_QUIT or RUN_PORT_LOST.
int WatchLine(CCliHost& host, int limitMs) {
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

void SetNoCamera(const CCliHost& host, const ScanResult& s, CliOutcome* o) {
    o->exitCode = EXIT_FAILED;
    if (s.echoStop) {
        o->result = RESULT_ECHO;
        o->message = EchoAdvice();
    } else if (!s.faults.empty()) {
        const SurveyFault& f = s.faults.front();
        const Bytes& b = s.faultBytes.front();
        const bool shorter = b.size() < ReplyLength(ReplyKind::Query) &&
                             CheckReply(ReplyKind::Query, b.data(), b.size()) == ReplyCheck::Incomplete;
        o->result = RESULT_STALLED;
        o->message =
            "Stalled: " +
            (shorter ? "the query reply was too short (" + std::to_string(b.size()) + " bytes: " + f.rxHex + ")"
                     : "the query reply was not valid: " + f.rxHex) +
            ", each of the " + std::to_string(STEP_ASKS_LIMIT) + " times " + std::to_string(f.address) +
            " was asked: " + FaultText(f.address) + ".";
    } else if (!s.unconfirmed.empty() && o->command == std::string("modify")) {
        o->result = RESULT_UNCONFIRMED;
        o->message = "Unconfirmed: a reply naming " + std::to_string(s.unconfirmed.front()) +
                     " did not come again when asked on a quiet line; nothing was written.";
    } else {
        o->result = RESULT_NOT_FOUND;
        o->message = "No camera answered at any address 0..255. " + SilenceHint(host);
    }
}

CliOutcome RunQuery(CCliHost& host) {
    CliOutcome o = Begin("query");
    const std::int64_t start = host.NowMs();
    if (ListenFirst(host, &o)) {
        host.ShowStatus(ENGINE_TEXT_QUERYING);
        const ScanResult s = ScanBus(host, {host.ScanStepMs(), true});
        if (s.cut.Ended()) {
            o.lastAddress = s.reached;
            SetCutShort(&o, s.cut,
                        "during the scan, at address " + std::to_string(s.reached) + "; no camera had answered");
        } else if (!s.cameras.empty()) {
            const ScanCamera& c = s.cameras.front();
            host.ShowStatus(ENGINE_TEXT_QUERY_OK);
            o.result = RESULT_FOUND;
            o.address = c.address;
            o.message =
                "Camera found at address " + AddressText(c.address) + "." + (c.note.empty() ? "" : " (" + c.note + ")");
        } else {
            SetNoCamera(host, s, &o);
            host.ShowBox(ENGINE_BOX_QUERY_FAILED);
        }
    }
    NoteLine(host, &o);
    FinishOutcome(host, &o, start);
    return o;
}

CliOutcome RunMonitor(CCliHost& host, double seconds) {
    CliOutcome o = Begin("monitor");
    const std::int64_t start = host.NowMs();
    const int limit = seconds > 0 ? int(seconds * 1000) : -1;
    host.RecordLine();
    host.GatherReceive();
    const int r = WatchLine(host, limit);
    // At the end of --seconds every byte that came before it is shown. Ctrl-C and a port that went
    // away end at once.
    host.EndGathering(r == CHeadlessWindow::RUN_TIMEOUT);
    host.EndLineRecord();
    o.result = RESULT_MONITORED;
    if (!host.Verdicts().empty()) o.powerOn = PowerOnOf(host.Verdicts().back());
    const auto words = [&host](const CCliHost::Verdict& v) {
        return v.traffic ? std::string(CCliHost::OtherTrafficWords()) : host.Console().PowerOnText(v.result, v.text);
    };
    o.message = host.Verdicts().empty() ? "No power-on text was checked."
                                        : std::to_string(host.Verdicts().size()) +
                                              " power-on check(s); the last: " + words(host.Verdicts().back());
    if (r == CCliHost::RUN_PORT_LOST) {
        const std::string checked = o.message;
        char after[32];
        std::snprintf(after, sizeof after, "%.1f", double(host.NowMs() - start) / 1000.0);
        SetPortLost(&o, std::string("after ") + after + " s of monitoring");
        o.message += " " + checked;
    }
    NoteLine(host, &o);
    // The bytes a monitor shows are its point; the line is worth words only where it carried
    // another device's frames.
    o.sayLine = host.Line().Structured();
    FinishOutcome(host, &o, start);
    return o;
}
