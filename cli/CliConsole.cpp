// The console of zarvik-cli: every text of the system converted to UTF-8 here, at the edge.
#include "cli/CliConsole.h"

#include "platform/TextCodec.h"
#include "protocol/AddressText.h"

#include <cstdio>
#include <cstdlib>

namespace {
constexpr int LAST_ADDRESS = 255;
constexpr char PROGRESS_BLANK[] = "\r                        \r";
}  // namespace

CCliConsole::CCliConsole(bool liveBytes) : m_liveBytes(liveBytes), m_progress(StderrIsTerminal()) {}

void CCliConsole::ClearProgress() {
    if (!m_progressShown) return;
    std::fputs(PROGRESS_BLANK, stderr);
    m_progressShown = false;
}

void CCliConsole::Line(const std::string& utf8) {
    std::lock_guard<std::mutex> hold(m_lock);
    ClearProgress();
    std::fprintf(stderr, "%s\n", utf8.c_str());
    std::fflush(stderr);
}

void CCliConsole::Status(const std::string& cp936) { Line(Cp936ToUtf8(cp936)); }
void CCliConsole::Box(const std::string& cp936) { Line(Cp936ToUtf8(cp936)); }
void CCliConsole::PortError(const std::string& cp936) { Line(Cp936ToUtf8(cp936)); }
void CCliConsole::Note(const std::string& utf8) { Line(utf8); }

void CCliConsole::ScanProgress(int address) {
    if (!m_progress) return;
    std::lock_guard<std::mutex> hold(m_lock);
    std::fprintf(stderr, "\raddress %d of %d", address, LAST_ADDRESS);
    std::fflush(stderr);
    m_progressShown = true;
}

void CCliConsole::ReceivedByte(std::uint8_t byte) {
    if (!m_liveBytes) return;
    std::lock_guard<std::mutex> hold(m_lock);
    std::fputs(FormatReceivedByte(byte).c_str(), stdout);
    std::fflush(stdout);
    m_bytesOpen = true;
}

void CCliConsole::Verdict(const std::string& cp936) {
    if (!m_liveBytes) return;
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_bytesOpen) std::fputs("\n", stdout);
    std::printf("%s\n", Cp936ToUtf8(cp936).c_str());
    std::fflush(stdout);
    m_bytesOpen = false;
}

void CCliConsole::Finish() {
    std::lock_guard<std::mutex> hold(m_lock);
    ClearProgress();
    if (m_bytesOpen) {
        std::fputs("\n", stdout);
        std::fflush(stdout);
        m_bytesOpen = false;
    }
}
