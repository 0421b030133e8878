// The console of zarvik-cli: every text of the system converted to UTF-8 here, at the edge.
#include "cli/host/CliConsole.h"

#include "platform/TextCodec.h"
#include "protocol/AddressText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Keeps two outputs apart: messages for the user on stderr, received bytes and results on stdout.
// Bytes gather as text in m_byteText and other text passes through m_pending; WritePending sends
// both, bytes first. The first failure latches m_outFailed, after which stdout text is only
// counted in m_unwritten. Line takes m_lock itself, while Write and WritePending need it already
// held.
constexpr int LAST_ADDRESS = 255;
// Wide enough to wipe "address 255 of 255" (18 characters); the last return leaves the cursor at
// the start of the line.
constexpr char PROGRESS_BLANK[] = "\r                        \r";
}  // namespace

CCliConsole::CCliConsole(bool liveBytes, CliLanguage language, CliVerbosity verbosity)
    : m_liveBytes(liveBytes),
      m_progress(StderrIsTerminal() && verbosity == CliVerbosity::Normal),
      m_language(language),
      m_verbosity(verbosity),
      m_start(std::chrono::steady_clock::now()) {}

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
    // Emptied before the write is tried, so the buffer has room again whatever the outcome and
    // nothing is sent twice.
    m_byteTextUsed = 0;
    if (m_outFailed) {
        m_unwritten += bytes + m_pending.size();
        m_pending.clear();
        return false;
    }
    if (bytes == 0 && m_pending.empty()) return true;
    // The bytes came before the text.
    std::string error;
    std::size_t written = 0;
    bool ok = WriteStdout(m_byteText, bytes, m_giveUp, &written, &error);
    // Losses cover both parts: with 30 characters of bytes of which 12 went out, and 5 of text
    // behind them, lost is 18 + 5 = 23.
    std::size_t lost = bytes - written;
    if (ok) {
        ok = WriteStdout(m_pending.data(), m_pending.size(), m_giveUp, &written, &error);
        lost = m_pending.size() - written;
    } else {
        lost += m_pending.size();
    }
    m_pending.clear();
    if (ok) return true;
    m_unwritten += lost;
    m_outError = error;
    m_outFailed = true;
    // Runs with m_lock held, and the mutex is not recursive: a callback that calls Line, Out or
    // OutputError on this thread would deadlock. The error and the flag are set first, so
    // OutputFailed() already reads true in it.
    if (m_onBroken) m_onBroken();
    return false;
}

bool CCliConsole::Write(const char* utf8) {
    if (m_outFailed) {
        m_unwritten += std::strlen(utf8);
        return false;
    }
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

void CCliConsole::Status(const char* engineText) {
    if (m_verbosity != CliVerbosity::Quiet) Line(EngineTextWords(engineText, m_language));
}
void CCliConsole::Box(const char* engineText) {
    if (m_verbosity != CliVerbosity::Quiet) Line(EngineTextWords(engineText, m_language));
}
void CCliConsole::PortError(const std::string& utf8) { Line(utf8); }
void CCliConsole::Note(const std::string& utf8) {
    if (m_verbosity != CliVerbosity::Quiet) Line(utf8);
}

void CCliConsole::ScanProgress(int address) {
    if (!m_progress) return;
    std::lock_guard<std::mutex> hold(m_lock);
    // No newline, so the next address overwrites this one; m_progressShown makes Line wipe it
    // before printing.
    std::fprintf(stderr, "\raddress %d of %d", address, LAST_ADDRESS);
    std::fflush(stderr);
    m_progressShown = true;
}

void CCliConsole::VerboseLine(const char* direction, const std::string& hex) {
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    char stamp[32];
    // Seconds since construction on the steady clock, which clock changes do not move: 1.5 s gives
    // "[     1.500] ".
    std::snprintf(stamp, sizeof stamp, "[%10.3f] ", s);
    std::string line = std::string(stamp) + direction + " " + hex;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    Line(line);
}

void CCliConsole::FrameSent(const std::uint8_t* data, int count) {
    if (m_verbosity != CliVerbosity::Verbose) return;
    std::string hex;
    for (int i = 0; i < count; ++i) AppendReceivedByte(&hex, data[i]);
    VerboseLine("TX", hex);
}

void CCliConsole::ByteHeard(std::uint8_t byte) {
    // Gathers only when verbose, so otherwise m_heard stays empty and BatchHeard returns at once.
    if (m_verbosity == CliVerbosity::Verbose) AppendReceivedByte(&m_heard, byte);
}

void CCliConsole::BatchHeard() {
    if (m_heard.empty()) return;
    VerboseLine("RX", m_heard);
    m_heard.clear();
}

bool CCliConsole::ReceivedByte(std::uint8_t byte) {
    if (!m_liveBytes) return false;
    if (m_outFailed) {
        m_unwritten += 3;
        return false;
    }
    WriteReceivedByte(m_byteText + m_byteTextUsed, byte);
    m_byteTextUsed += 3;
    m_bytesOpen = true;
    // The size is a multiple of 3, so the text fills it exactly and equality is enough. The flush
    // empties the buffer even on failure, which keeps the next write in bounds.
    if (m_byteTextUsed == BYTE_TEXT_SIZE) FlushBytes();
    return m_byteTextUsed != 0;
}

void CCliConsole::FlushBytes() {
    if (m_byteTextUsed == 0) return;
    std::lock_guard<std::mutex> hold(m_lock);
    WritePending();
}

std::string CCliConsole::PowerOnText(PowerOnResult result, const std::string& cp936) const {
    return PowerOnWords(result, cp936, m_language);
}

void CCliConsole::Verdict(PowerOnResult result, const std::string& cp936) {
    if (m_liveBytes) VerdictLine(PowerOnText(result, cp936));
}

void CCliConsole::VerdictLine(const std::string& utf8) {
    if (!m_liveBytes) return;
    std::lock_guard<std::mutex> hold(m_lock);
    // m_bytesOpen outlives a flush, as it tells whether the line on stdout still lacks its
    // newline, not whether bytes wait.
    Write(((m_bytesOpen ? "\n" : "") + utf8 + "\n").c_str());
    m_bytesOpen = false;
}

void CCliConsole::Finish() {
    std::lock_guard<std::mutex> hold(m_lock);
    ClearProgress();
    // With no byte line open the empty text writes nothing, so a second call adds no blank line.
    Write(m_bytesOpen ? "\n" : "");
    m_bytesOpen = false;
}
