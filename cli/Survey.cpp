// The survey loop over the 256 addresses, and its outcome in words.
#include "cli/Survey.h"

#include "cli/CliOperations.h"
#include "cli/LineExchange.h"
#include "platform/TextCodec.h"
#include "protocol/CameraFrames.h"

namespace {

std::string AddressList(const std::vector<int>& addresses) {
    std::string s;
    for (int a : addresses) s += (s.empty() ? "" : ", ") + std::to_string(a);
    return s;
}

void Summarise(CliOutcome* o) {
    std::vector<int> cams, faults;
    for (const SurveyCamera& c : o->cameras) cams.push_back(c.address);
    for (const SurveyFault& f : o->faults) faults.push_back(f.address);
    std::string s = cams.empty() ? "No camera answered cleanly"
                                 : std::to_string(cams.size()) + " camera(s) answered: " + AddressList(cams);
    if (!faults.empty()) s += "; " + FaultText(faults.front());
    for (std::size_t i = 1; i < faults.size(); ++i) s += ", " + std::to_string(faults[i]);
    o->message = s + ".";
}

}  // namespace

std::string EchoAdvice() {
    return "The adapter echoes every byte it sends (our own frame came back): run again with --echo.";
}

CliOutcome RunSurvey(CCliHost& host, unsigned stepMs) {
    CliOutcome o;
    o.command = "survey";
    o.survey = true;
    const std::int64_t start = host.NowMs();
    int address = 0;
    bool interrupted = false;
    for (; address < CAMERA_ADDRESS_COUNT; ++address) {
        host.Console().ScanProgress(address);
        const ExchangeResult x = Exchange(host, QueryFrameFor(std::uint8_t(address)), stepMs);
        if (x.interrupted) {
            interrupted = true;
            break;
        }
        if (host.EchoSeen() && !host.DropsEcho()) break;
        const QueryVerdict v = JudgeQueryAnswer(std::uint8_t(address), x.received);
        if (v.answer == QueryAnswer::Camera) {
            o.cameras.push_back({address, v.version});
            host.Console().Note("camera at " + AddressText(address) + "  " + v.version);
        } else if (v.answer == QueryAnswer::Fault) {
            o.faults.push_back({address, HexBytes(x.received)});
            host.Console().Note(FaultText(address) + " (" + HexBytes(x.received) + ")");
        }
    }
    Summarise(&o);
    FinishOutcome(host, &o, start);
    if (interrupted) {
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
        o.message = "No camera answered at any address 0..255.";
    } else {
        o.result = RESULT_SURVEYED;
        o.exitCode = o.faults.empty() ? EXIT_OK : EXIT_FAILED;
    }
    FinishOutcome(host, &o, start);
    return o;
}
