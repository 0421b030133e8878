// The address engine's behaviour: starting and stepping the scan, judging the replies byte by
// byte, writing the new address, resetting the camera and checking its power-on text.
#include "protocol/AddressEngine.h"

#include <algorithm>
#include <iterator>

#include "protocol/AddressText.h"
#include "protocol/CameraFrames.h"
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

// Byte 0, the command in byte 2 and a zero length in byte 3: the part every reply shares.
bool StoredReplyHeaderIs(std::uint8_t command) {
    return g_rxBuffer[FRAME_POS_START] == REPLY_START && g_rxBuffer[FRAME_POS_COMMAND] == command &&
           g_rxBuffer[FRAME_POS_LENGTH] == 0x00;
}

// The write and reset replies: five bytes, the header, and 0x00 in byte 4.
bool StoredDoneReplyIs(std::uint8_t command) {
    return g_rxCount >= RX_JUDGE_COUNT && StoredReplyHeaderIs(command) &&
           g_rxBuffer[REPLY_POS_STATUS] == 0x00;
}

// Only positions below g_rxCount are looked at: older bytes past a restart are not evidence.
bool StoredBytesHoldPowerOnMark() {
    for (int p = 0; p + (POWER_ON_MARK_LENGTH - 1) < g_rxCount; ++p) {
        if (std::equal(std::begin(POWER_ON_MARK), std::end(POWER_ON_MARK), g_rxBuffer + p)) return true;
    }
    return false;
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
    case TIMER_SCAN:
        ScanStep();
        return true;
    case TIMER_RESET_DELAY:
        HostKillTimer(TIMER_RESET_DELAY);
        // The camera needs this long after its write reply before it accepts the reset.
        HostPause(RESET_PAUSE_MS);
        SendResetFrame();
        return true;
    case TIMER_BANNER:
        CheckPowerOnText();
        return true;
    default:
        return false;
    }
}

// ---- Scan ----

void CAddressEngine::StartScan() {
    m_strReceive.clear();
    m_bDeviceFound = ENGINE_FALSE;
    ClearRxBuffer();
    g_scanIndex = 0;
    g_queryFrame[FRAME_POS_ADDRESS] = 0;
    HostSendBytes(g_queryFrame, QUERY_FRAME_LENGTH);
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
            HostMessageBox(ENGINE_BOX_MODIFY_FAILED, ENGINE_MB_WARNING);
        } else if (m_bDeviceFound != ENGINE_TRUE && m_bQueryPending == ENGINE_TRUE) {
            m_bQueryPending = ENGINE_FALSE;
            HostEnableButton(BUTTON_QUERY, true);
            HostEnableButton(BUTTON_MODIFY, true);
            HostMessageBox(ENGINE_BOX_QUERY_FAILED, ENGINE_MB_WARNING);
        }
        g_phase = PHASE_IDLE;
        return;
    }
    g_queryFrame[FRAME_POS_ADDRESS] = static_cast<std::uint8_t>(g_scanIndex & 0xFF);
    HostSendBytes(g_queryFrame, QUERY_FRAME_LENGTH);
    g_phase = PHASE_QUERY;
    HostSetTimer(TIMER_SCAN, PERIOD_SCAN_MS);
}

// ---- Write and reset ----

void CAddressEngine::SendWriteFrame() {
    ClearRxBuffer();
    const int rowIndex = HostGetNewAddressIndex();
    g_writeFrame[FRAME_POS_ADDRESS] = m_nCurrentAddress;
    g_writeFrame[WRITE_FRAME_POS_NEW_ADDRESS] = static_cast<std::uint8_t>(rowIndex & 0xFF);
    HostSendBytes(g_writeFrame, WRITE_FRAME_LENGTH);
    g_phase = PHASE_WRITE;
    HostSetTimer(TIMER_WRITE_WAIT, PERIOD_WRITE_WAIT_MS);
    HostTrace(FormatTraceIndex(rowIndex).c_str());
}

void CAddressEngine::SendResetFrame() {
    ClearRxBuffer();
    g_resetFrame[FRAME_POS_ADDRESS] = m_nCurrentAddress;
    HostSendBytes(g_resetFrame, RESET_FRAME_LENGTH);
    // No timer: the reset reply may take as long as the camera needs.
    g_phase = PHASE_RESET;
}

// ---- Receive buffer ----

void CAddressEngine::ClearRxBuffer() {
    CRxLockHold hold(*this);
    g_rxCount = 0;
    std::fill(std::begin(g_rxBuffer), std::end(g_rxBuffer), RX_EMPTY_FILL);
}

void CAddressEngine::StoreRxByte(std::uint8_t byte) {
    CRxLockHold hold(*this);
    // A full buffer restarts at position 0 without erasing the older bytes; only positions
    // below the count are ever judged. The count never leaves 0..RX_BUFFER_SIZE.
    if (g_rxCount >= RX_BUFFER_SIZE || g_rxCount < 0) g_rxCount = 0;
    g_rxBuffer[g_rxCount] = byte;
    ++g_rxCount;
}

std::intptr_t CAddressEngine::OnPortRxChar(std::uintptr_t wParam, std::intptr_t /*lParam: port*/) {
    const auto byte = static_cast<std::uint8_t>(wParam & 0xFF);
    StoreRxByte(byte);
    m_strReceive += FormatReceivedByte(byte);
    if (g_rxCount < RX_JUDGE_COUNT) return 0;
    ActOnPhase();
    HostRefresh();
    return 0;
}

void CAddressEngine::ActOnPhase() {
    switch (g_phase) {
    case PHASE_QUERY:
        JudgeQueryReply();
        break;
    case PHASE_WRITE:
        JudgeWriteReply();
        break;
    case PHASE_RESET:
        JudgeResetReply();
        break;
    case PHASE_IDLE:
        ArmPowerOnCheck();
        break;
    default:  // PHASE_HOLD: stored and shown, not judged
        break;
    }
}

void CAddressEngine::JudgeQueryReply() {
    // Any five stored bytes end the scan, whether or not they become a valid reply.
    HostKillTimer(TIMER_SCAN);
    if (g_rxCount < QUERY_REPLY_LENGTH || !StoredReplyHeaderIs(CMD_QUERY)) return;

    g_phase = PHASE_IDLE;
    // The address comes from the reply, not from the frame last sent: a reply that arrives after
    // the next frame went out still names its own camera.
    m_nCurrentAddress = g_rxBuffer[FRAME_POS_ADDRESS];
    m_bDeviceFound = ENGINE_TRUE;
    m_strCurrentAddress = FormatCameraAddress(m_nCurrentAddress);
    HostSetStatus(ENGINE_TEXT_QUERY_OK);
    if (m_bQueryPending == ENGINE_TRUE) {
        m_bQueryPending = ENGINE_FALSE;
    } else if (m_bModifyPending == ENGINE_TRUE) {
        m_bModifyPending = ENGINE_FALSE;
        HostSetTimer(TIMER_WRITE_DELAY, PERIOD_WRITE_DELAY_MS);
    }
    SetButtons(true);
    ClearRxBuffer();
}

void CAddressEngine::JudgeWriteReply() {
    HostKillTimer(TIMER_WRITE_WAIT);
    if (!StoredDoneReplyIs(CMD_WRITE_ADDRESS)) return;
    g_phase = PHASE_HOLD;
    HostSetTimer(TIMER_RESET_DELAY, PERIOD_RESET_DELAY_MS);
    ClearRxBuffer();
}

void CAddressEngine::JudgeResetReply() {
    HostKillTimer(TIMER_RESET_DELAY);
    if (!StoredDoneReplyIs(CMD_RESET)) return;
    g_phase = PHASE_IDLE;
    HostSetStatus(ENGINE_TEXT_MODIFY_OK);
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
    HostSetStatus(StoredBytesHoldPowerOnMark() ? ENGINE_TEXT_POWER_ON_OK : ENGINE_TEXT_BAUD_SUSPECT);
    ClearRxBuffer();
    g_phase = PHASE_IDLE;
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

void CAddressEngine::OnHostPortClosed() {
    ClearRxBuffer();
    KillEngineTimers();
    g_phase = PHASE_IDLE;
    ResetOperationState();
    SetButtons(false);
}

void CAddressEngine::OnHostPortOpened() {
    m_strReceive.clear();
    HostRefresh();
    SetButtons(true);
}
