// The survey: the scan of every address under the attribution rule, and its outcome in words.
#include "cli/commands/Survey.h"

#include "cli/host/HostOutcome.h"
#include "cli/scan/BusScan.h"
#include "cli/scan/LineExchange.h"
#include "cli/scan/WireStep.h"
#include "platform/TextCodec.h"

#include <algorithm>

namespace {

std::string AddressList(const std::vector<int>& addresses) {
    std::string s;
    for (int a : addresses) s += (s.empty() ? "" : ", ") + std::to_string(a);
    return s;
}

// Builds the message from up to three parts: cameras, garbled addresses, and addresses where no
// query got through. It sorts the lists inside the outcome itself, so later readers of them get
// ascending addresses too. The caller may still replace the message.
void Summarise(CliOutcome* o, const std::vector<int>& unasked) {
    std::sort(o->cameras.begin(), o->cameras.end(),
              [](const SurveyCamera& a, const SurveyCamera& b) { return a.address < b.address; });
    std::sort(o->faults.begin(), o->faults.end(),
              [](const SurveyFault& a, const SurveyFault& b) { return a.address < b.address; });
    std::vector<int> cams, faults;
    for (const SurveyCamera& c : o->cameras) cams.push_back(c.address);
    for (const SurveyFault& f : o->faults) faults.push_back(f.address);
    std::string s = cams.empty() ? "No camera answered cleanly"
                                 : std::to_string(cams.size()) + " camera(s) answered: " + AddressList(cams);
    // Only the lowest fault gets the full wording and the rest follow as bare numbers: faults at
    // 7, 9 and 12 read as FaultText(7) followed by ", 9, 12".
    if (!faults.empty()) s += "; " + FaultText(faults.front());
    for (std::size_t i = 1; i < faults.size(); ++i) s += ", " + std::to_string(faults[i]);
    if (!unasked.empty())
        s += "; other traffic hit every query at " + AddressList(unasked) + " (" + std::to_string(STEP_ASKS_LIMIT) +
             " asks each)";
    o->message = s + ".";
}

}  // namespace

std::string EchoAdvice() {
    return "The adapter echoes every byte it sends (our own frame came back): run again with --echo.";
}

namespace {

// listenMs < 0: the listen of every command (ListenFirst); else until no byte has come for listenMs.
CliOutcome SurveyWith(CCliHost& host, const ScanPlan& plan, std::int64_t listenMs) {
    CliOutcome o;
    o.command = "survey";
    const std::int64_t start = host.NowMs();
    if (!(listenMs < 0 ? ListenFirst(host, &o) : ListenFirst(host, &o, listenMs, listenMs)))
        return Finished(host, o, start);
    const ScanResult s = ScanBus(host, plan);
    for (const ScanCamera& c : s.cameras) o.cameras.push_back({c.address, c.version, HexBytes(c.glitch)});
    o.faults = s.faults;
    Summarise(&o, s.unasked);
    if (s.cut.Ended()) {
        // SetCutShort puts its own words in the message, so the summary is kept first and added
        // back: cameras found before the cut are still reported.
        const std::string soFar = o.message;
        o.lastAddress = s.reached;
        SetCutShort(&o, s.cut, "during the survey, at address " + std::to_string(s.reached));
        o.message += " So far: " + soFar;
    } else if (s.echoStop) {
        o.result = RESULT_ECHO;
        o.exitCode = EXIT_FAILED;
        o.message = EchoAdvice();
    } else if (o.cameras.empty() && o.faults.empty()) {
        o.result = RESULT_NOT_FOUND;
        o.exitCode = EXIT_FAILED;
        o.message = "No camera answered at any address 0..255. " + SilenceHint(host);
    } else {
        o.result = RESULT_SURVEYED;
        // A survey that ran to its end still exits as failed if an address was garbled or never
        // cleanly asked: cameras at 3 and 8 with a fault at 5 give RESULT_SURVEYED with
        // EXIT_FAILED.
        o.exitCode = o.faults.empty() && s.unasked.empty() ? EXIT_OK : EXIT_FAILED;
    }
    return Finished(host, o, start);
}

}  // namespace

CliOutcome RunSurvey(CCliHost& host, unsigned stepMs) { return SurveyWith(host, {stepMs, false}, -1); }

CliOutcome RunSurvey(CCliHost& host, const WireStep& step) {
    // Rounded up to whole milliseconds, so the step is not shorter than the exchange: 12300 us
    // gives 13 ms, 12000 us stays 12.
    ScanPlan plan{unsigned((step.ExchangeUs() + 999) / 1000), false};
    // The plan points at the caller's step, which stays valid because the scan is over before this
    // function returns.
    plan.wire = &step;
    return SurveyWith(host, plan, step.ListenMs());
}
