// The engine's host on the command line: the headless loop is its window, CSerialPort its port, the
// console its status line and boxes. It also notes when the engine last made progress, so that an
// operation the dialog would leave to the operator can be given up.
#pragma once

#include "cli/CliConsole.h"
#include "cli/EchoFilter.h"
#include "platform/HeadlessLoop.h"
#include "protocol/AddressEngine.h"
#include "serial/SerialPort.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The CLI's own timers, outside the engine's ids 1..5: one wakes the loop so that progress can be
// judged, one ends the steps of the CLI's own exchanges on the line.
constexpr UINT TIMER_CLI_WATCH = 100;
constexpr UINT TIMER_CLI_STEP = 101;
// Armed by the first received byte that waits to be printed: the gathered bytes are written when it
// fires, that is once the loop has nothing else queued, and never later than its period.
constexpr UINT TIMER_CLI_FLUSH = 102;
constexpr UINT CLI_FLUSH_MS = 10;
// How many of the latest received bytes are kept for the result (rx_hex); the count is kept whole.
constexpr std::size_t RX_TAIL_BYTES = 4096;
// A time before any byte: the line has been quiet since ever.
constexpr std::int64_t LONG_AGO_MS = -1000000;

class CCliHost : public CHeadlessWindow, public CAddressEngine {
public:
    explicit CCliHost(CCliConsole* console);
    ~CCliHost() override;

    // Opens device (a path, or COMn on Windows) at baud and starts the monitor thread. False with
    // *error when the port cannot be opened or configured.
    bool Open(const std::string& device, unsigned portnr, unsigned baud, std::string* error);
    // Stops the monitor thread (serving its last message) and puts the engine in its closed state.
    void Close();

    void SetNewAddress(int address) { m_newAddress = address; }
    unsigned Baud() const { return m_baud; }

    // --fast: the engine's scan steps last stepMs instead of its own period (0: its own), and a
    // step never ends while the line is still carrying bytes.
    void SetFastScan(unsigned stepMs) { m_fastStepMs = stepMs; }
    // --echo: our own frames coming back from the adapter are dropped before anything sees them.
    // Without it they are only recognised, so that the flag can be suggested.
    void SetDropEcho(bool drop) { m_dropEcho = drop; }
    bool DropsEcho() const { return m_dropEcho; }
    bool EchoSeen() const { return m_echo.EchoSeen(); }
    CCliConsole& Console() { return *m_console; }

    // While a listener is set the received bytes go to it and not to the engine: the CLI's own
    // exchanges (survey, verification, batch addressing) with the engine left idle.
    void SetRawListener(std::function<void(std::uint8_t)> listener) { m_rawListener = std::move(listener); }
    // Sends a frame of the CLI's own, as the engine's frames are sent.
    void SendFrame(const std::vector<std::uint8_t>& frame);
    // The loop's time of the last byte received, an echo included.
    std::int64_t LastLineActivityMs() const { return m_lastRxMs; }
    bool EchoInProgress() const { return m_echo.InProgress(); }
    std::int64_t LastProgressMs() const { return m_lastProgressMs; }
    void NoteProgress() { m_lastProgressMs = NowMs(); }

    // What the host saw. Texts are code page 936.
    const std::string& LastStatus() const { return m_status; }
    const std::vector<std::string>& Boxes() const { return m_boxes; }
    const std::vector<std::string>& Verdicts() const { return m_verdicts; }
    // "%02X " for each of the last RX_TAIL_BYTES bytes received, and how many were received in all.
    std::string ReceivedHex() const;
    std::uint64_t ReceivedCount() const { return m_rxCount; }
    std::vector<std::string> PortErrors();
    bool ButtonEnabled(EngineButton b) const { return b == BUTTON_QUERY ? m_queryEnabled : m_modifyEnabled; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void HostSendBytes(const std::uint8_t* data, int count) override;
    void HostSetTimer(unsigned id, unsigned periodMs) override;
    void HostKillTimer(unsigned id) override;
    void HostSetStatus(const char* text) override;
    void HostEnableButton(EngineButton button, bool enable) override;
    void HostMessageBox(const char* text, unsigned type) override;
    void HostRefresh() override;
    int HostGetNewAddressIndex() override;
    void HostPause(unsigned ms) override;
    void HostTrace(const char* line) override;
    // Every engine entry point runs on the loop's thread, and the monitor thread reaches the engine
    // only through a synchronous message to that thread: the receive buffer has one user, so the
    // lock is a no-op here.
    void HostLockRx() override {}
    void HostUnlockRx() override {}

private:
    void Transmit(const std::uint8_t* data, int count);
    void ReceivedByte(std::uint8_t byte);  // kept for the result and gathered for printing
    bool LineBusy() const;

    CCliConsole* m_console;
    CSerialPort m_port;
    bool m_open = false;
    int m_newAddress = -1;
    unsigned m_baud = 0;
    unsigned m_fastStepMs = 0;
    bool m_dropEcho = false;
    CEchoFilter m_echo;
    std::function<void(std::uint8_t)> m_rawListener;
    std::int64_t m_lastRxMs = LONG_AGO_MS;  // nothing heard yet
    std::int64_t m_lastProgressMs = 0;
    std::string m_status;
    std::vector<std::string> m_boxes;
    std::vector<std::string> m_verdicts;
    std::vector<std::uint8_t> m_rxTail;  // the latest bytes: at most 2 * RX_TAIL_BYTES, trimmed in steps
    std::uint64_t m_rxCount = 0;
    bool m_flushArmed = false;
    bool m_queryEnabled = false;
    bool m_modifyEnabled = false;
    std::mutex m_errorLock;  // the failure sink is called on the monitor thread too
    std::vector<std::string> m_portErrors;
};
