// What zarvik-cli writes while it works: status lines and box texts on stderr (UTF-8, in the user's
// language), the scan's progress when stderr is a terminal, with --verbose every frame sent and
// received with its time, and, in monitor mode, the received bytes on stdout as they come.
// Received bytes are gathered and written in one go when their owner flushes them (a batch that ends
// after they waited a while, or a line gone quiet) or when a bound of text has gathered; every other
// text on stdout goes out at once, after the bytes before it. Every write to stdout is checked, and
// waits for a slow reader only while the command may still run: once stdout fails (full, closed, its
// reader gone, or a reader that stopped reading when the command was told to end) nothing more is
// written there, and the running command is told to stop.
#pragma once

#include "cli/host/CliWords.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// How much zarvik-cli says on stderr: errors only, the status lines as well, or every frame too.
enum class CliVerbosity { Quiet, Normal, Verbose };

class CCliConsole {
public:
    // liveBytes: received bytes go to stdout as "%02X " as they arrive (monitor, text output).
    explicit CCliConsole(bool liveBytes, CliLanguage language = CliLanguage::English,
                         CliVerbosity verbosity = CliVerbosity::Normal);

    CliLanguage Language() const { return m_language; }
    CliVerbosity Verbosity() const { return m_verbosity; }
    void Status(const char* engineText);      // one line on stderr, in the language
    void Box(const char* engineText);         // one line on stderr, in the language
    void PortError(const std::string& utf8);  // one line on stderr (any thread), also when quiet
    void Note(const std::string& utf8);       // one line on stderr
    void ScanProgress(int address);           // "address k of 255", overwritten in place
    // --verbose: a frame sent, and the bytes of a batch received, each line with the time since start.
    void FrameSent(const std::uint8_t* data, int count);
    void ByteHeard(std::uint8_t byte);
    void BatchHeard();
    // Gathers "%02X " for the byte (monitor, text output). True when bytes wait for FlushBytes().
    // The received bytes, the verdicts and Out() belong to one thread (the loop's).
    bool ReceivedByte(std::uint8_t byte);
    bool BytesWaiting() const { return m_byteTextUsed != 0; }
    void FlushBytes();  // writes the gathered bytes
    // monitor: ends the byte line, the verdict on stdout in the language.
    void Verdict(PowerOnResult result, const std::string& cp936);
    void VerdictLine(const std::string& utf8);  // the same place for the CLI's own words
    std::string PowerOnText(PowerOnResult result, const std::string& cp936) const;
    void Finish();                      // ends an open progress or byte line
    bool Out(const std::string& utf8);  // text on stdout as it is; false when it failed

    // Called (on the writing thread) the first time stdout fails.
    void OnOutputBroken(std::function<void()> stop) { m_onBroken = std::move(stop); }
    // While a write waits for stdout to take more, this is asked about every 50 ms: true gives the
    // write up (an interrupt, the end of the command's time), and stdout counts as failed.
    void GiveUpWritingWhen(std::function<bool()> giveUp) { m_giveUp = std::move(giveUp); }
    bool OutputFailed() const { return m_outFailed; }
    std::string OutputError();                                    // why, in words ("" while stdout works)
    std::uint64_t UnwrittenBytes() const { return m_unwritten; }  // output dropped since it failed

private:
    void Line(const std::string& utf8);
    void VerboseLine(const char* direction, const std::string& hex);
    void ClearProgress();
    bool Write(const char* utf8);                             // stdout, after the gathered bytes; m_lock held
    bool WritePending();                                      // the gathered text on stdout; m_lock held
    static constexpr std::size_t BYTE_TEXT_SIZE = 3 * 10923;  // about 32 KiB of "%02X "

    std::mutex m_lock;
    const bool m_liveBytes;
    const bool m_progress;
    const CliLanguage m_language;
    const CliVerbosity m_verbosity;
    const std::chrono::steady_clock::time_point m_start;
    bool m_progressShown = false;
    bool m_bytesOpen = false;
    std::string m_pending;            // gathered for stdout, not yet written; m_lock
    char m_byteText[BYTE_TEXT_SIZE];  // received bytes not yet written (the loop's thread)
    std::size_t m_byteTextUsed = 0;
    std::string m_heard;  // --verbose: the batch being received, "%02X " (the loop's thread)
    std::function<void()> m_onBroken;
    std::function<bool()> m_giveUp;
    std::atomic<bool> m_outFailed{false};
    std::atomic<std::uint64_t> m_unwritten{0};
    std::string m_outError;
};

// The terminal backends (cli/posix, cli/win32).
bool StderrIsTerminal();
// UTF-8 output where the console needs to be told; a write to a closed pipe fails, never kills.
void PrepareConsoleOutput();
// Writes all of data to stdout, waiting for it to take more as long as giveUp() (asked about every
// 50 ms) says false. False with *error and *written (what went out) when it failed or gave up.
bool WriteStdout(const char* data, std::size_t size, const std::function<bool()>& giveUp, std::size_t* written,
                 std::string* error);
