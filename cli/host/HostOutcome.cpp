// What every outcome takes from the host, and the words for silence and for a lost port.
#include "cli/host/HostOutcome.h"

#include "platform/TextCodec.h"

void FinishOutcome(CCliHost& host, CliOutcome* o, std::int64_t startMs) {
    o->elapsedMs = host.NowMs() - startMs;
    o->status = Cp936ToUtf8(host.LastStatus());
    o->rxHex = host.ReceivedHex();
    o->rxBytes = host.ReceivedCount();
    o->verdicts.clear();
    for (const CCliHost::Verdict& v : host.Verdicts())
        o->verdicts.push_back(v.traffic ? std::string(CCliHost::OtherTrafficWords()) : Cp936ToUtf8(v.text));
    o->portErrors = host.PortErrors();
    o->echoSeen = host.EchoSeen();
}

std::string SilenceHint(const CCliHost& host) {
    if (host.BytesHeard() == 0) return "No byte came back: check the wiring, the camera's power and the A/B lines.";
    // Traffic with a structure is another device's, at the right rate: the camera is silent.
    if (host.Line().Structured())
        return "The line carries other traffic, but no camera answered: check the camera's power and its rate.";
    return std::to_string(host.BytesHeard()) +
           " byte(s) came back, none of them a valid reply: a wrong baud rate, noise, or the A and B lines swapped.";
}

void SetPortLost(CliOutcome* o, const std::string& where) {
    o->result = RESULT_PORT_LOST;
    o->exitCode = EXIT_PORT_LOST;
    o->message = "The port went away " + where + ".";
}
