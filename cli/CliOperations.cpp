// The three operations of the command line over the engine, and how a stall is put in words.
#include "cli/CliOperations.h"

#include "cli/BusReplies.h"

#include "platform/TextCodec.h"
#include "protocol/AddressText.h"
#include "protocol/CameraFrames.h"
#include "protocol/EngineTexts.h"

#include <cstring>

namespace {

std::vector<std::uint8_t> StoredBytes() {
    const int n = g_rxCount < 0 ? 0 : (g_rxCount > RX_BUFFER_SIZE ? RX_BUFFER_SIZE : g_rxCount);
    return std::vector<std::uint8_t>(g_rxBuffer, g_rxBuffer + n);
}

bool Stalled(CCliHost& host) { return host.NowMs() - host.LastProgressMs() >= STALL_LIMIT_MS; }

// Runs the loop until done() or a stall. Returns the loop's result (RUN_DONE also for a stall).
int RunStep(CCliHost& host, const std::function<bool()>& done, bool* stalled) {
    *stalled = false;
    const int r = host.RunUntil([&] { return done() || (*stalled = Stalled(host)); }, -1);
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

std::string DescribeStall(std::int32_t phase, const std::vector<std::uint8_t>& stored) {
    const std::string got = stored.empty() ? "" : ": " + HexBytes(stored);
    switch (phase) {
    case PHASE_QUERY:
        if (stored.size() < std::size_t(QUERY_REPLY_LENGTH))
            return "the query reply was too short (" + std::to_string(stored.size()) + " bytes" + got + ")";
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
    } else if (r == CHeadlessWindow::RUN_QUIT) {
        SetInterrupted(&o, "during the scan, at address " + std::to_string(g_scanIndex));
    } else if (stalled) {
        SetStalled(&o);
    } else {
        o.result = RESULT_NOT_FOUND;
        o.exitCode = EXIT_FAILED;
        o.message = "No camera answered at any address 0..255.";
    }
    Finish(host, &o, start);
    return o;
}

CliOutcome RunModify(CCliHost& host, int newAddress, std::int64_t powerOnWaitMs) {
    CliOutcome o = Begin(host, "modify");
    o.newAddress = newAddress;
    const std::int64_t start = host.NowMs();
    const std::size_t boxesBefore = host.Boxes().size();
    host.SetNewAddress(newAddress);
    host.NoteProgress();
    host.OnModify();

    bool stalled = false;
    int r = RunStep(host, [&] { return host.m_bModifyPending != ENGINE_TRUE; }, &stalled);
    if (host.m_bDeviceFound != ENGINE_TRUE) {
        if (r == CHeadlessWindow::RUN_QUIT) {
            SetInterrupted(&o, "during the scan, at address " + std::to_string(g_scanIndex));
        } else if (stalled) {
            SetStalled(&o);
        } else {
            o.result = RESULT_NOT_FOUND;
            o.exitCode = EXIT_FAILED;
            o.message = "No camera answered at any address 0..255; nothing was written.";
        }
        Finish(host, &o, start);
        return o;
    }
    o.address = host.m_nCurrentAddress;

    // The write and the reset: done when the engine shows its success box.
    r = RunStep(host, [&] { return BoxShown(host, ENGINE_BOX_MODIFY_DONE, boxesBefore); }, &stalled);
    if (r == CHeadlessWindow::RUN_QUIT || stalled) {
        if (r == CHeadlessWindow::RUN_QUIT)
            SetInterrupted(&o, "after the camera was found at " + AddressText(o.address));
        else
            SetStalled(&o);
        Finish(host, &o, start);
        return o;
    }
    o.result = RESULT_MODIFIED;
    o.message = "Camera at " + AddressText(o.address) + " now answers at " + AddressText(newAddress) + ".";

    // The camera restarts and sends its power-on text; wait for the engine's verdict on it.
    const std::size_t verdictsBefore = host.Verdicts().size();
    auto verdictCame = [&] { return host.Verdicts().size() > verdictsBefore; };
    if (powerOnWaitMs > 0)
        host.RunUntil(verdictCame, int(powerOnWaitMs));
    else
        RunStep(host, verdictCame, &stalled);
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
    host.RunUntil([] { return false; }, limit);
    o.result = RESULT_MONITORED;
    if (!host.Verdicts().empty()) o.powerOn = PowerOnOf(host.Verdicts().back());
    o.message = host.Verdicts().empty()
                    ? "No power-on text was checked."
                    : std::to_string(host.Verdicts().size()) + " power-on check(s); the last: " +
                          Cp936ToUtf8(host.Verdicts().back());
    Finish(host, &o, start);
    return o;
}
