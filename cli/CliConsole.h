// What zarvik-cli writes while it works: status lines and box texts on stderr (UTF-8), the scan's
// progress when stderr is a terminal, and, in monitor mode, the received bytes on stdout as they come.
// Received bytes are gathered and written in one go when their owner flushes them (a batch that ends
// after they waited a while, or a line gone quiet) or when a bound of text has gathered; every other
// text on stdout goes out at once, after the bytes before it. Every write to stdout is checked: once
// stdout fails (full, closed, its reader gone) nothing more is written there, and the running command
// is told to stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class CCliConsole {
public:
    // liveBytes: received bytes go to stdout as "%02X " as they arrive (monitor, text output).
    explicit CCliConsole(bool liveBytes);

    void Status(const std::string& cp936);     // one line on stderr
    void Box(const std::string& cp936);        // one line on stderr
    void PortError(const std::string& cp936);  // one line on stderr (any thread)
    void Note(const std::string& utf8);        // one line on stderr
    void ScanProgress(int address);            // "address k of 255", overwritten in place
    // Gathers "%02X " for the byte (monitor, text output). True when bytes wait for FlushBytes().
    // The received bytes, the verdicts and Out() belong to one thread (the loop's).
    bool ReceivedByte(std::uint8_t byte);
    bool BytesWaiting() const { return m_byteTextUsed != 0; }
    void FlushBytes();                       // writes the gathered bytes
    void Verdict(const std::string& cp936);  // monitor: ends the byte line, the verdict on stdout
    void Finish();                           // ends an open progress or byte line
    bool Out(const std::string& utf8);       // text on stdout as it is; false when it failed

    // Called (on the writing thread) the first time stdout fails.
    void OnOutputBroken(std::function<void()> stop) { m_onBroken = std::move(stop); }
    bool OutputFailed() const { return m_outFailed; }
    std::string OutputError();  // why, in words ("" while stdout works)

private:
    void Line(const std::string& utf8);
    void ClearProgress();
    bool Write(const char* utf8);                             // stdout, after the gathered bytes; m_lock held
    bool WritePending();                                      // the gathered text on stdout; m_lock held
    static constexpr std::size_t BYTE_TEXT_SIZE = 3 * 10923;  // about 32 KiB of "%02X "

    std::mutex m_lock;
    const bool m_liveBytes;
    const bool m_progress;
    bool m_progressShown = false;
    bool m_bytesOpen = false;
    std::string m_pending;            // gathered for stdout, not yet written; m_lock
    char m_byteText[BYTE_TEXT_SIZE];  // received bytes not yet written (the loop's thread)
    std::size_t m_byteTextUsed = 0;
    std::function<void()> m_onBroken;
    std::atomic<bool> m_outFailed{false};
    std::string m_outError;
};

// The terminal backends (cli/posix, cli/win32).
bool StderrIsTerminal();
// UTF-8 output where the console needs to be told; a write to a closed pipe fails, never kills.
void PrepareConsoleOutput();
