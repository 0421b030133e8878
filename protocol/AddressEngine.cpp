// The address engine's behaviour: starting and stepping the scan, judging the replies byte by
// byte, writing the new address, resetting the camera and checking its power-on text.
#include "protocol/AddressEngine.h"

#include <algorithm>
#include <iterator>

#include "protocol/AddressText.h"
#include "protocol/CameraFrames.h"
#include "protocol/CameraReplies.h"
#include "protocol/EngineTexts.h"

// Holds m_rxLock for one store or one emptying. No other host operation is called while it is
// held, so a message box's nested loop never finds the lock taken.
class CAddressEngine::CRxLockHold {
public:
    explicit CRxLockHold(CAddressEngine& engine) : m_engine(engine) { m_engine.HostLockRx(); }
    ~CRxLockHold() { m_engine.HostUnlockRx(); }
    CRxLockHold(const CRxLockHold&) = delete;
    CRxLockHold& operator=(const CRxLockHold&) = delete;

private:
    CAddressEngine& m_engine;
};

namespace {

std::size_t StoredCount() { return static_cast<std::size_t>(g_rxCount < 0 ? 0 : g_rxCount); }

ReplyCheck CheckStored(ReplyKind kind) { return CheckReply(kind, g_rxBuffer, StoredCount()); }

EngineEvent MakeEvent(EngineEventKind kind, EngineOperation operation = EngineOperation::None) {
    EngineEvent event;
    event.kind = kind;
    event.operation = operation;
    return event;
}

}  // namespace

// ---- Buttons ----

void CAddressEngine::OnQuery() {
    m_bQueryPending = ENGINE_TRUE;
    SetButtons(false);
    StartScan();
    HostSetStatus(ENGINE_TEXT_QUERYING);
}

void CAddressEngine::OnModify() {
    m_bModifyPending = ENGINE_TRUE;
    SetButtons(false);
    StartScan();
    HostSetStatus(ENGINE_TEXT_MODIFYING);
}

void CAddressEngine::SetButtons(bool enable) {
    HostEnableButton(BUTTON_QUERY, enable);
    HostEnableButton(BUTTON_MODIFY, enable);
}

// ---- Timers ----

bool CAddressEngine::OnTimer(unsigned nIDEvent) {
    switch (nIDEvent) {
    case TIMER_WRITE_WAIT:
        // A write reply that never comes leaves the engine in PHASE_WRITE; the operator starts over.
        HostKillTimer(TIMER_WRITE_WAIT);
        return true;
    case TIMER_WRITE_DELAY:
        HostKillTimer(TIMER_WRITE_DELAY);
        SendWriteFrame();
        return true;
    case TIMER_SCAN: ScanStep(); return true;
    case TIMER_RESET_DELAY:
        HostKillTimer(TIMER_RESET_DELAY);
        // The camera needs this long after its write reply before it accepts the reset.
        HostPause(RESET_PAUSE_MS);
        SendResetFrame();
        return true;
    case TIMER_BANNER: CheckPowerOnText(); return true;
    default: return false;
    }
}

// ---- Sending ----

void CAddressEngine::SendEngineFrame(FrameKind kind, const std::uint8_t* frame, int count) {
    // Read before the send: a host may handle bytes inside it, and the engine then reuses its templates.
    EngineFrame sent;
    sent.kind = kind;
    sent.address = frame[FRAME_POS_ADDRESS];
    if (kind == FrameKind::Write) sent.newAddress = frame[WRITE_FRAME_POS_NEW_ADDRESS];
    HostSendBytes(frame, count);
    HostFrameSent(sent);
}

// ---- Scan ----

void CAddressEngine::StartScan() {
    m_bModifyUnderway = false;  // a Modify stalled in its write or reset ends here
    m_strReceive.clear();
    m_bDeviceFound = ENGINE_FALSE;
    ClearRxBuffer();
    g_scanIndex = 0;
    g_queryFrame[FRAME_POS_ADDRESS] = 0;
    SendEngineFrame(FrameKind::Query, g_queryFrame, QUERY_FRAME_LENGTH);
    g_phase = PHASE_QUERY;
    HostSetTimer(TIMER_SCAN, PERIOD_SCAN_MS);
}

void CAddressEngine::ScanStep() {
    HostKillTimer(TIMER_SCAN);
    ++g_scanIndex;
    if (g_scanIndex >= CAMERA_ADDRESS_COUNT) {
        g_scanIndex = 0;
        // The box's nested loop goes on handling bytes and timers: a late reply is still accepted
        // in PHASE_QUERY while it is open, so the phase changes only once it has been closed.
        if (m_bDeviceFound != ENGINE_TRUE && m_bModifyPending == ENGINE_TRUE) {
            m_bModifyPending = ENGINE_FALSE;
            HostEnableButton(BUTTON_MODIFY, true);
            HostEnableButton(BUTTON_QUERY, true);
            HostEngineEvent(MakeEvent(EngineEventKind::ScanFailed, EngineOperation::Modify));
            HostMessageBox(ENGINE_BOX_MODIFY_FAILED, ENGINE_MB_WARNING);
        } else if (m_bDeviceFound != ENGINE_TRUE && m_bQueryPending == ENGINE_TRUE) {
            m_bQueryPending = ENGINE_FALSE;
            HostEnableButton(BUTTON_QUERY, true);
            HostEnableButton(BUTTON_MODIFY, true);
            HostEngineEvent(MakeEvent(EngineEventKind::ScanFailed, EngineOperation::Query));
            HostMessageBox(ENGINE_BOX_QUERY_FAILED, ENGINE_MB_WARNING);
        }
        g_phase = PHASE_IDLE;
        return;
    }
    g_queryFrame[FRAME_POS_ADDRESS] = static_cast<std::uint8_t>(g_scanIndex & 0xFF);
    SendEngineFrame(FrameKind::Query, g_queryFrame, QUERY_FRAME_LENGTH);
    g_phase = PHASE_QUERY;
    HostSetTimer(TIMER_SCAN, PERIOD_SCAN_MS);
}

// ---- Write and reset ----

void CAddressEngine::SendWriteFrame() {
    ClearRxBuffer();
    const int rowIndex = HostGetNewAddressIndex();
    g_writeFrame[FRAME_POS_ADDRESS] = m_nCurrentAddress;
    g_writeFrame[WRITE_FRAME_POS_NEW_ADDRESS] = static_cast<std::uint8_t>(rowIndex & 0xFF);
    SendEngineFrame(FrameKind::Write, g_writeFrame, WRITE_FRAME_LENGTH);
    g_phase = PHASE_WRITE;
    m_bModifyUnderway = true;
    HostSetTimer(TIMER_WRITE_WAIT, PERIOD_WRITE_WAIT_MS);
    HostTrace(FormatTraceIndex(rowIndex).c_str());
}

void CAddressEngine::SendResetFrame() {
    ClearRxBuffer();
    g_resetFrame[FRAME_POS_ADDRESS] = m_nCurrentAddress;
    SendEngineFrame(FrameKind::Reset, g_resetFrame, RESET_FRAME_LENGTH);
    // No timer: the reset reply may take as long as the camera needs.
    g_phase = PHASE_RESET;
    m_bModifyUnderway = true;
}

// ---- Receive buffer ----

void CAddressEngine::ClearRxBuffer() {
    CRxLockHold hold(*this);
    ++m_nRxFill;
    g_rxCount = 0;
    std::fill(std::begin(g_rxBuffer), std::end(g_rxBuffer), RX_EMPTY_FILL);
}

void CAddressEngine::StoreRxByte(std::uint8_t byte) {
    CRxLockHold hold(*this);
    // A full buffer restarts at position 0 without erasing the older bytes; only positions
    // below the count are ever judged. The count never leaves 0..RX_BUFFER_SIZE.
    if (g_rxCount >= RX_BUFFER_SIZE || g_rxCount < 0) {
        g_rxCount = 0;
        ++m_nRxFill;
    }
    g_rxBuffer[g_rxCount] = byte;
    ++g_rxCount;
}

std::intptr_t CAddressEngine::OnPortRxChar(std::uintptr_t wParam, std::intptr_t /*lParam: port*/) {
    const auto byte = static_cast<std::uint8_t>(wParam & 0xFF);
    StoreRxByte(byte);
    AppendReceivedByte(&m_strReceive, byte);
    if (g_rxCount < RX_JUDGE_COUNT) return 0;
    ActOnPhase();
    HostRefresh();
    return 0;
}

void CAddressEngine::ActOnPhase() {
    switch (g_phase) {
    case PHASE_QUERY: JudgeQueryReply(); break;
    case PHASE_WRITE: JudgeWriteReply(); break;
    case PHASE_RESET: JudgeResetReply(); break;
    case PHASE_IDLE: ArmPowerOnCheck(); break;
    default:  // PHASE_HOLD: stored and shown, not judged
        break;
    }
}

void CAddressEngine::JudgeQueryReply() {
    // Any five stored bytes end the scan, whether or not they become a valid reply.
    HostKillTimer(TIMER_SCAN);
    if (!RejectOnce(ReplyKind::Query, CheckStored(ReplyKind::Query))) return;

    g_phase = PHASE_IDLE;
    // The address comes from the reply, not from the frame last sent: a reply that arrives after
    // the next frame went out still names its own camera.
    m_nCurrentAddress = g_rxBuffer[FRAME_POS_ADDRESS];
    m_bDeviceFound = ENGINE_TRUE;
    m_strCurrentAddress = FormatCameraAddress(m_nCurrentAddress);
    HostSetStatus(ENGINE_TEXT_QUERY_OK);
    EngineEvent found = MakeEvent(EngineEventKind::ScanFound, PendingOperation());
    found.address = m_nCurrentAddress;
    if (m_bQueryPending == ENGINE_TRUE) {
        m_bQueryPending = ENGINE_FALSE;
    } else if (m_bModifyPending == ENGINE_TRUE) {
        m_bModifyPending = ENGINE_FALSE;
        m_bModifyUnderway = true;
        HostSetTimer(TIMER_WRITE_DELAY, PERIOD_WRITE_DELAY_MS);
    }
    SetButtons(true);
    ClearRxBuffer();
    HostEngineEvent(found);
}

void CAddressEngine::JudgeWriteReply() {
    HostKillTimer(TIMER_WRITE_WAIT);
    if (!RejectOnce(ReplyKind::Write, CheckStored(ReplyKind::Write))) return;
    EngineEvent acknowledged = MakeEvent(EngineEventKind::WriteAcknowledged, EngineOperation::Modify);
    acknowledged.address = m_nCurrentAddress;
    acknowledged.replyAddress = ReplyAddressByte(g_rxBuffer, StoredCount());
    acknowledged.newAddress = g_writeFrame[WRITE_FRAME_POS_NEW_ADDRESS];
    g_phase = PHASE_HOLD;
    HostSetTimer(TIMER_RESET_DELAY, PERIOD_RESET_DELAY_MS);
    ClearRxBuffer();
    HostEngineEvent(acknowledged);
}

void CAddressEngine::JudgeResetReply() {
    HostKillTimer(TIMER_RESET_DELAY);
    if (!RejectOnce(ReplyKind::Reset, CheckStored(ReplyKind::Reset))) return;
    EngineEvent acknowledged = MakeEvent(EngineEventKind::ResetAcknowledged, EngineOperation::Modify);
    acknowledged.address = m_nCurrentAddress;
    acknowledged.replyAddress = ReplyAddressByte(g_rxBuffer, StoredCount());
    m_bModifyUnderway = false;
    g_phase = PHASE_IDLE;
    HostSetStatus(ENGINE_TEXT_MODIFY_OK);
    HostEngineEvent(acknowledged);
    // Opened from inside the received-byte handler: the monitor thread waits for it, so the
    // camera's power-on text reaches the engine only after the buffer below has been emptied.
    HostMessageBox(ENGINE_BOX_MODIFY_DONE, ENGINE_MB_INFORMATION);
    HostEnableButton(BUTTON_MODIFY, true);
    ClearRxBuffer();
}

// ---- Power-on check ----

void CAddressEngine::ArmPowerOnCheck() {
    g_phase = PHASE_HOLD;
    HostSetTimer(TIMER_BANNER, PERIOD_BANNER_MS);
}

void CAddressEngine::CheckPowerOnText() {
    HostKillTimer(TIMER_BANNER);
    const bool recognised = HoldsPowerOnText(g_rxBuffer, StoredCount());
    HostSetStatus(recognised ? ENGINE_TEXT_POWER_ON_OK : ENGINE_TEXT_BAUD_SUSPECT);
    ClearRxBuffer();
    g_phase = PHASE_IDLE;
    EngineEvent verdict = MakeEvent(EngineEventKind::PowerOnVerdict);
    verdict.powerOn = recognised ? PowerOnResult::Recognised : PowerOnResult::BaudSuspect;
    HostEngineEvent(verdict);
}

// ---- Port closed and opened ----

void CAddressEngine::KillEngineTimers() {
    for (unsigned id : {TIMER_WRITE_WAIT, TIMER_WRITE_DELAY, TIMER_SCAN, TIMER_RESET_DELAY, TIMER_BANNER}) {
        HostKillTimer(id);
    }
}

void CAddressEngine::ResetOperationState() {
    m_nCurrentAddress = 0;
    m_bQueryPending = ENGINE_FALSE;
    m_bModifyPending = ENGINE_FALSE;
    m_bDeviceFound = ENGINE_FALSE;
}

void CAddressEngine::StopForPortClosed() {
    const std::int32_t phase = g_phase;
    const bool underway = m_bQueryPending == ENGINE_TRUE || m_bModifyPending == ENGINE_TRUE || m_bModifyUnderway ||
                          phase == PHASE_QUERY || phase == PHASE_WRITE || phase == PHASE_RESET;
    EngineEvent closed =
        MakeEvent(EngineEventKind::PortClosed, m_bModifyUnderway ? EngineOperation::Modify : PendingOperation());
    closed.phase = phase;
    KillEngineTimers();
    g_phase = PHASE_IDLE;
    m_bModifyUnderway = false;
    if (underway) HostEngineEvent(closed);
}

void CAddressEngine::OnHostPortClosed() {
    ClearRxBuffer();
    StopForPortClosed();
    ResetOperationState();
    SetButtons(false);
}

void CAddressEngine::OnHostPortOpened() {
    m_strReceive.clear();
    HostRefresh();
    SetButtons(true);
}

// ---- Events ----

// Judged from the fifth byte on, a reply that fails does so at once and for good (until the buffer
// is emptied or restarts, or the phase changes): it is told once, the first time.
bool CAddressEngine::RejectOnce(ReplyKind reply, ReplyCheck check) {
    if (check == ReplyCheck::Valid) return true;
    if (check == ReplyCheck::Invalid && (m_nRejectedFill != m_nRxFill || m_nRejectedPhase != g_phase)) {
        m_nRejectedFill = m_nRxFill;
        m_nRejectedPhase = g_phase;
        EngineEvent rejected = MakeEvent(EngineEventKind::ReplyRejected);
        rejected.reply = reply;
        rejected.bytes.assign(g_rxBuffer, g_rxBuffer + StoredCount());
        HostEngineEvent(rejected);
    }
    return false;
}

// As an accepted query reply decides: with both flags set, the Query is the one it ends.
EngineOperation CAddressEngine::PendingOperation() const {
    if (m_bQueryPending == ENGINE_TRUE) return EngineOperation::Query;
    if (m_bModifyPending == ENGINE_TRUE) return EngineOperation::Modify;
    return EngineOperation::None;
}
