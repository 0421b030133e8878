// The camera address protocol engine: the frames, phases, timers, receive buffer, reply checks and
// power-on check of Query and Modify. It reaches the world only through the host operations below,
// so the dialog, the command line and the tests can each host it. Standard library only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/CameraReplies.h"

// ---- Phases (g_phase) ----
constexpr std::int32_t PHASE_QUERY = 0;   // a scan is under way; stored bytes are judged as a query reply
constexpr std::int32_t PHASE_WRITE = 1;   // the write-address frame is out
constexpr std::int32_t PHASE_RESET = 2;   // the reset frame is out
constexpr std::int32_t PHASE_IDLE = 254;  // no operation; the fifth stored byte arms the power-on check
constexpr std::int32_t PHASE_HOLD = 255;  // waiting for a timer; bytes are stored and shown, not judged

// ---- Timers: ids and periods (ms); each is used one-shot ----
constexpr unsigned TIMER_WRITE_WAIT = 1;
constexpr unsigned TIMER_WRITE_DELAY = 2;
constexpr unsigned TIMER_SCAN = 3;
constexpr unsigned TIMER_RESET_DELAY = 4;
constexpr unsigned TIMER_BANNER = 5;
constexpr unsigned PERIOD_WRITE_WAIT_MS = 100;
constexpr unsigned PERIOD_WRITE_DELAY_MS = 60;
constexpr unsigned PERIOD_SCAN_MS = 30;
constexpr unsigned PERIOD_RESET_DELAY_MS = 60;
constexpr unsigned PERIOD_BANNER_MS = 300;
constexpr unsigned RESET_PAUSE_MS = 100;  // the UI thread blocks this long before the reset frame

// ---- Receive buffer ----
constexpr int RX_BUFFER_SIZE = 250;
constexpr std::uint8_t RX_EMPTY_FILL = 0xFF;  // what ClearRxBuffer writes into every position

// ---- The dialog's BOOL values: flags are set to these and tested for ENGINE_TRUE ----
constexpr std::int32_t ENGINE_TRUE = 1;
constexpr std::int32_t ENGINE_FALSE = 0;

// ---- Message box types (the Win32 values) ----
constexpr unsigned ENGINE_MB_WARNING = 0x00;      // type 0: the warning icon
constexpr unsigned ENGINE_MB_INFORMATION = 0x40;  // MB_ICONINFORMATION

// ---- The two buttons the engine enables and disables ----
enum EngineButton { BUTTON_QUERY, BUTTON_MODIFY };  // controls 1011 and 1009 of the dialog

// ---- What happened, told to the host beside the boxes and texts it shows ----
enum class EngineEventKind {
    ScanFound,          // a query reply was accepted
    ScanFailed,         // the 256th step passed without a reply, with a Query or a Modify pending
    ReplyRejected,      // the stored bytes can never become the reply awaited (once per reply)
    WriteAcknowledged,  // the write reply was accepted: the reset follows
    ResetAcknowledged,  // the reset reply was accepted: the Modify is done
    PowerOnVerdict,     // the power-on check ran
    PortClosed,         // the port closed while an operation was under way
};

// The operation an event belongs to, from the pending flags when it happened.
enum class EngineOperation { None, Query, Modify };

enum class PowerOnResult { Recognised, BaudSuspect };

struct EngineEvent {
    EngineEventKind kind = EngineEventKind::ScanFound;
    // ScanFound: the operation that the reply ends (Query) or carries on (Modify), None for a reply
    // with no flag pending (a late one while the failure box is open). ScanFailed: the operation
    // that failed. PortClosed: the operation cut short (None: a scan step with no flag pending).
    EngineOperation operation = EngineOperation::None;
    // ScanFound: the address found (byte 1 of the reply). WriteAcknowledged, ResetAcknowledged:
    // the address the frame went to.
    int address = -1;
    int replyAddress = -1;               // WriteAcknowledged, ResetAcknowledged: byte 1 of the reply
    int newAddress = -1;                 // WriteAcknowledged: the address written (byte 8 of the write frame)
    ReplyKind reply = ReplyKind::Query;  // ReplyRejected: the reply awaited
    std::vector<std::uint8_t> bytes;     // ReplyRejected: the bytes stored when it was judged
    PowerOnResult powerOn = PowerOnResult::BaudSuspect;  // PowerOnVerdict
    std::int32_t phase = PHASE_IDLE;                     // PortClosed: the phase the close ended
};

// ---- A frame the engine sent, told to the host after its bytes ----
enum class FrameKind { Query, Write, Reset };

struct EngineFrame {
    FrameKind kind = FrameKind::Query;
    int address = -1;     // the camera it goes to (byte 1)
    int newAddress = -1;  // Write: the address written (byte 8); -1 for the others
};

// ---- Process-wide state ----
extern std::uint8_t g_queryFrame[4];  // 56 aa 11 00
extern std::uint8_t g_writeFrame[9];  // 56 aa 31 05 04 01 00 06 nn
extern std::uint8_t g_resetFrame[4];  // 56 aa 26 00
extern std::int32_t g_phase;
extern std::uint8_t g_rxBuffer[RX_BUFFER_SIZE];
extern std::int32_t g_rxCount;
extern std::int32_t g_scanIndex;

// Puts the process-wide state back to its initial values (for the tests' fixtures).
void ResetEngineGlobals();

class CAddressEngine {
public:
    CAddressEngine() = default;
    virtual ~CAddressEngine() = default;
    CAddressEngine(const CAddressEngine&) = delete;
    CAddressEngine& operator=(const CAddressEngine&) = delete;

    // Entry points, all on the host's UI thread.
    void OnQuery();
    void OnModify();
    // Timer ids 1 to 5 are handled here and return true; any other id returns false and the host
    // passes it to its default handling.
    bool OnTimer(unsigned nIDEvent);
    // wParam: the received byte; lParam: the port number (unused). Always returns 0.
    std::intptr_t OnPortRxChar(std::uintptr_t wParam, std::intptr_t lParam);

    // Internal operations, public so that hosts and tests can drive and inspect them.
    void StartScan();
    void SendWriteFrame();
    void SendResetFrame();
    void ClearRxBuffer();
    void ScanStep();          // expiry of TIMER_SCAN: the frame for the next address, or the end
    void CheckPowerOnText();  // expiry of TIMER_BANNER: looks for "Init" among the stored bytes

    // What a host does to the engine's state when its port closes or opens. The dialog may call
    // the pieces itself in its own order; the command line and the tests call the whole steps.
    // Closed: ClearRxBuffer, KillEngineTimers, PHASE_IDLE, ResetOperationState, then the Query
    // and the Modify button disabled. m_strCurrentAddress keeps its text.
    void OnHostPortClosed();
    // The engine's own part of a close, for a host that sets its controls and flags itself:
    // timers 1 to 5 stopped, PHASE_IDLE, and PortClosed told if an operation was under way.
    void StopForPortClosed();
    // Opened: m_strReceive emptied and the display refreshed, then the Query and the Modify
    // button enabled. g_phase is left as it is (PHASE_IDLE after every close).
    void OnHostPortOpened();
    void KillEngineTimers();     // timers 1 to 5, in that order
    void ResetOperationState();  // m_nCurrentAddress 0; the three flags FALSE

    // State held by the dialog. The flags are TRUE (1) or FALSE (0) and tested for 1.
    std::int32_t m_bQueryPending = 0;
    std::int32_t m_bModifyPending = 0;
    std::int32_t m_bDeviceFound = 0;
    std::uint8_t m_nCurrentAddress = 0;
    std::string m_strCurrentAddress;  // "%03d  (0x%02X)"
    std::string m_strReceive;         // "%02X " per received byte

protected:
    // Host operations. Texts are code page 936 bytes.
    virtual void HostSendBytes(const std::uint8_t* data, int count) = 0;  // copies, returns at once
    virtual void HostSetTimer(unsigned id, unsigned periodMs) = 0;        // re-arming restarts it
    virtual void HostKillTimer(unsigned id) = 0;                          // stopping a stopped one: no-op
    virtual void HostSetStatus(const char* text) = 0;                     // status line
    virtual void HostEnableButton(EngineButton button, bool enable) = 0;
    // Modal box with an OK button; the host's message loop runs meanwhile and may re-enter the engine.
    virtual void HostMessageBox(const char* text, unsigned type) = 0;
    virtual void HostRefresh() = 0;                // writes m_strReceive and m_strCurrentAddress to the display
    virtual int HostGetNewAddressIndex() = 0;      // selected row of the new-address list, -1 for none
    virtual void HostPause(unsigned ms) = 0;       // blocks the UI thread
    virtual void HostTrace(const char* line) = 0;  // debug line (debug builds only, the host decides)
    virtual void HostLockRx() = 0;                 // m_rxLock
    virtual void HostUnlockRx() = 0;
    // What happened, once per outcome (EngineEvent). Called where the engine decides, after the
    // status text that goes with it and before the box that shows it. The dialog needs none of
    // it, so by default it does nothing.
    virtual void HostEngineEvent(const EngineEvent& event) { (void)event; }
    // Which frame went out, once HostSendBytes has taken its bytes: a host that needs to know reads
    // it here rather than from the bytes or the buffer they came from. By default nothing.
    virtual void HostFrameSent(const EngineFrame& frame) { (void)frame; }

private:
    class CRxLockHold;  // holds m_rxLock for one scope (AddressEngine.cpp)

    void SendEngineFrame(FrameKind kind, const std::uint8_t* frame, int count);  // then HostFrameSent
    void StoreRxByte(std::uint8_t byte);
    void ActOnPhase();
    void JudgeQueryReply();
    void JudgeWriteReply();
    void JudgeResetReply();
    void ArmPowerOnCheck();
    void SetButtons(bool enable);                        // Query, then Modify
    bool RejectOnce(ReplyKind reply, ReplyCheck check);  // ReplyRejected, once per buffer fill and phase
    EngineOperation PendingOperation() const;

    // Only for the events: they change nothing the engine does.
    bool m_bModifyUnderway = false;  // a Modify between its accepted query reply and its reset reply
    std::uint32_t m_nRxFill = 0;     // counts emptyings and restarts of the receive buffer
    std::uint32_t m_nRejectedFill = 0;
    std::int32_t m_nRejectedPhase = -1;
};
