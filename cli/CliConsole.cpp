// The console of zarvik-cli: every text of the system converted to UTF-8 here, at the edge.
#include "cli/CliConsole.h"

#include "cli/PortErrorWords.h"
#include "platform/TextCodec.h"
#include "protocol/AddressText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int LAST_ADDRESS = 255;
// Wide enough to cover the longest progress text, "address 255 of 255" (18 characters); the last
// \r puts the cursor back at the line's start.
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

bool CCliConsole::WritePending() {
    const std::size_t bytes = m_byteTextUsed;
    // Emptied before the outcome is known: a failed write drops its bytes, so the next
    // ReceivedByte starts again at the front of the array.
    m_byteTextUsed = 0;
    if (m_outFailed) {
        m_pending.clear();
        return false;
    }
    if (bytes == 0 && m_pending.empty()) return true;
    // Cleared so that a stale code from an earlier call is not reported as the cause; if the
    // failure sets none, the text is "write error".
    errno = 0;
    // The bytes came before the text.
    const bool written = std::fwrite(m_byteText, 1, bytes, stdout) == bytes &&
                         std::fwrite(m_pending.data(), 1, m_pending.size(), stdout) == m_pending.size() &&
                         std::fflush(stdout) == 0;
    m_pending.clear();
    if (written) return true;
    m_outError = errno != 0 ? std::strerror(errno) : "write error";
    m_outFailed = true;
    std::clearerr(stdout);
    // Runs with m_lock held, and the mutex is not recursive: the callback must not call Line, Out
    // or OutputError, or it would deadlock.
    if (m_onBroken) m_onBroken();
    return false;
}

bool CCliConsole::Write(const char* utf8) {
    if (m_outFailed) return false;
    m_pending += utf8;
    return WritePending();
}

bool CCliConsole::Out(const std::string& utf8) {
    std::lock_guard<std::mutex> hold(m_lock);
    return Write(utf8.c_str());
}

std::string CCliConsole::OutputError() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_outError;
}

void CCliConsole::Status(const std::string& cp936) { Line(Cp936ToUtf8(cp936)); }
void CCliConsole::Box(const std::string& cp936) { Line(Cp936ToUtf8(cp936)); }
void CCliConsole::PortError(const std::string& cp936) { Line(PortFailureLine(Cp936ToUtf8(cp936))); }
void CCliConsole::Note(const std::string& utf8) { Line(utf8); }

void CCliConsole::ScanProgress(int address) {
    if (!m_progress) return;
    std::lock_guard<std::mutex> hold(m_lock);
    std::fprintf(stderr, "\raddress %d of %d", address, LAST_ADDRESS);
    std::fflush(stderr);
    m_progressShown = true;
}

bool CCliConsole::ReceivedByte(std::uint8_t byte) {
    if (!m_liveBytes || m_outFailed) return false;
    WriteReceivedByte(m_byteText + m_byteTextUsed, byte);
    m_byteTextUsed += 3;
    m_bytesOpen = true;
    // The size is a multiple of 3, so the count meets it exactly, at the 10923rd byte; the flush
    // then leaves nothing waiting and the result is false.
    if (m_byteTextUsed == BYTE_TEXT_SIZE) FlushBytes();
    return m_byteTextUsed != 0;
}

void CCliConsole::FlushBytes() {
    // Read without the lock because only the loop's thread changes this count.
    if (m_byteTextUsed == 0) return;
    std::lock_guard<std::mutex> hold(m_lock);
    WritePending();
}

void CCliConsole::Verdict(const std::string& cp936) {
    if (!m_liveBytes) return;
    std::lock_guard<std::mutex> hold(m_lock);
    // m_bytesOpen stays true after a flush, since the printed line still has no end. Bytes 49 6E
    // and then a verdict give "49 6E ", a newline, the verdict and a newline.
    Write(((m_bytesOpen ? "\n" : "") + Cp936ToUtf8(cp936) + "\n").c_str());
    m_bytesOpen = false;
}

void CCliConsole::Finish() {
    std::lock_guard<std::mutex> hold(m_lock);
    ClearProgress();
    Write(m_bytesOpen ? "\n" : "");
    m_bytesOpen = false;
}
