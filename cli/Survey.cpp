// The survey loop over the 256 addresses, and its outcome in words.
#include "cli/Survey.h"

#include "cli/CliOperations.h"
#include "cli/LineExchange.h"
#include "cli/LinePacing.h"
#include "platform/TextCodec.h"
#include "protocol/CameraFrames.h"  // the address range

#include <algorithm>

namespace {

// A reply this many steps late is still taken for the camera that sent it (a slow camera, a loaded
// machine, an adapter that holds bytes back), and the step it fell into is asked again.
constexpr int LATE_LOOKBACK_STEPS = 8;
// After a power-on text the line must rest this long before the survey goes on: the text comes in
// bursts, and its tail must not fall into the next step.
constexpr std::int64_t POWER_ON_SETTLE_MS = 100;

bool Listed(const CliOutcome& o, int address) {
    for (const SurveyCamera& c : o.cameras)
        if (c.address == address) return true;
    for (const SurveyFault& f : o.faults)
        if (f.address == address) return true;
    return false;
}

std::string AddressList(const std::vector<int>& addresses) {
    std::string s;
    for (int a : addresses) s += (s.empty() ? "" : ", ") + std::to_string(a);
    return s;
}

// The first judgement of an address stands: a camera asked again may answer twice.
void Record(CCliHost& host, CliOutcome* o, int address, const Bytes& reply) {
    if (Listed(*o, address)) return;
    const QueryVerdict v = JudgeQueryAnswer(std::uint8_t(address), reply);
    if (v.answer == QueryAnswer::Camera) {
        o->cameras.push_back({address, v.version, v.glitch.empty() ? "" : HexBytes(v.glitch)});
        host.NoteValidReply();
        host.Console().Note("camera at " + AddressText(address) + "  " + v.version +
                            (v.glitch.empty() ? "" : " (and one stray byte: " + HexBytes(v.glitch) + ")"));
    } else if (v.answer == QueryAnswer::Fault) {
        o->faults.push_back({address, HexBytes(reply)});
        host.Console().Note(FaultText(address) + " (" + HexBytes(reply) + ")");
    }
}

std::string SummaryOf(CliOutcome o);

void Summarise(CliOutcome* o) {
    std::sort(o->cameras.begin(), o->cameras.end(),
              [](const SurveyCamera& a, const SurveyCamera& b) { return a.address < b.address; });
    std::sort(o->faults.begin(), o->faults.end(),
              [](const SurveyFault& a, const SurveyFault& b) { return a.address < b.address; });
    std::vector<int> cams, faults;
    for (const SurveyCamera& c : o->cameras) cams.push_back(c.address);
    for (const SurveyFault& f : o->faults) faults.push_back(f.address);
    std::string s = cams.empty() ? "No camera answered cleanly"
                                 : std::to_string(cams.size()) + " camera(s) answered: " + AddressList(cams);
    if (!faults.empty()) s += "; " + FaultText(faults.front());
    for (std::size_t i = 1; i < faults.size(); ++i) s += ", " + std::to_string(faults[i]);
    o->message = s + ".";
}

std::string SummaryOf(CliOutcome o) {  // a copy: the summary alone is wanted
    Summarise(&o);
    return o.message;
}

}  // namespace

std::string EchoAdvice() {
    return "The adapter echoes every byte it sends (our own frame came back): run again with --echo.";
}

CliOutcome RunSurvey(CCliHost& host, unsigned stepMs) {
    CliOutcome o;
    o.command = "survey";
    const std::int64_t start = host.NowMs();
    int address = 0;
    int askedAgain = -1;
    ExchangeResult cut;  // how the survey was cut short, if it was
    for (; address < CAMERA_ADDRESS_COUNT; ++address) {
        host.Console().ScanProgress(address);
        const ExchangeResult x = Exchange(host, CameraQueryFrame(std::uint8_t(address)), stepMs,
                                          ReplyLength(ReplyKind::Query), ExchangeEnd::AfterWindow);
        if (x.Ended()) {
            cut = x;
            break;
        }
        if (host.EchoSeen() && !host.DropsEcho()) break;
        if (HoldsPowerOnText(x.received) && !BeginsLikeReply(x.received)) {
            // A camera powered on during this step: its text is no answer, so the step is asked again.
            host.Console().Note("power-on text during the step of " + std::to_string(address) + ": asked again");
            const ExchangeResult settled = WaitForQuiet(host, POWER_ON_SETTLE_MS);
            if (settled.Ended()) {
                cut = settled;
                break;
            }
            if (askedAgain != address) {
                askedAgain = address;
                --address;
            }
            continue;
        }
        const std::vector<Bytes> replies = SplitReplies(x.received);
        bool lateSeen = false;
        for (const Bytes& reply : replies)
            lateSeen = lateSeen || LateReplyOwner(std::uint8_t(address), reply, LATE_LOOKBACK_STEPS) >= 0;
        // A late reply filled this step: the address is asked once more, and judged then.
        const bool askAgain = lateSeen && askedAgain != address;
        for (const Bytes& reply : replies) {
            const int late = LateReplyOwner(std::uint8_t(address), reply, LATE_LOOKBACK_STEPS);
            if (late >= 0) host.Console().Note("the reply of " + std::to_string(late) + " came late");
            if (late >= 0 || !askAgain) Record(host, &o, late >= 0 ? late : address, reply);
        }
        if (askAgain) {
            askedAgain = address;
            --address;
        }
    }
    if (!cut.Ended()) {
        // A late reply to the last addresses still counts; there is no later step to catch it.
        const ExchangeResult late = ListenForAnswer(host, LATE_REPLY_GRACE_MS, ReplyLength(ReplyKind::Query));
        if (late.Ended()) cut = late;
        for (const Bytes& reply : SplitReplies(late.received)) {
            const int owner = LateReplyOwner(std::uint8_t(CAMERA_ADDRESS_COUNT - 1), reply, LATE_LOOKBACK_STEPS);
            const bool last = BeginsLikeReply(reply) && ReplyAddressByte(reply) == CAMERA_ADDRESS_COUNT - 1;
            if (owner >= 0 || last) Record(host, &o, last ? CAMERA_ADDRESS_COUNT - 1 : owner, reply);
        }
    }
    Summarise(&o);
    FinishOutcome(host, &o, start);
    const int reached = address < CAMERA_ADDRESS_COUNT ? address : CAMERA_ADDRESS_COUNT - 1;
    if (cut.portLost) {
        o.lastAddress = reached;
        SetPortLost(&o, "during the survey, at address " + std::to_string(reached));
        o.message += " So far: " + SummaryOf(o);
    } else if (cut.neverQuiet) {
        o.result = RESULT_LINE_BUSY;
        o.exitCode = EXIT_FAILED;
        o.lastAddress = reached;
        o.message = "The line never went quiet (at address " + std::to_string(reached) +
                    "): noise, a wrong rate or a device that streams. So far: " + SummaryOf(o);
    } else if (cut.interrupted) {
        o.result = RESULT_INTERRUPTED;
        o.exitCode = EXIT_FAILED;
        o.message = "Interrupted during the survey, at address " + std::to_string(address) + ". So far: " + o.message;
    } else if (o.echoSeen && !host.DropsEcho()) {
        o.result = RESULT_ECHO;
        o.exitCode = EXIT_FAILED;
        o.message = EchoAdvice();
    } else if (o.cameras.empty() && o.faults.empty()) {
        o.result = RESULT_NOT_FOUND;
        o.exitCode = EXIT_FAILED;
        o.message = "No camera answered at any address 0..255. " + SilenceHint(host);
    } else {
        o.result = RESULT_SURVEYED;
        o.exitCode = o.faults.empty() ? EXIT_OK : EXIT_FAILED;
    }
    FinishOutcome(host, &o, start);
    return o;
}
