// The main dialog: construction, data exchange, initialisation, the open/close step, Clear and
// Help, the system menu, the minimised icon, and the engine's host operations.
#include "app/ZarvikDlg.h"

#include <cstdlib>

#include "app/AboutDlg.h"
#include "app/DialogTexts.h"
#include "app/IconPlacement.h"
#include "app/res/LinkSettings.h"
#include "app/res/resource.h"

namespace {

// What the open step passes to the port besides the port number and the baud rate.
constexpr char PORT_PARITY = 'N';
constexpr UINT PORT_DATA_BITS = 8;
constexpr UINT PORT_STOP_BITS = 1;
constexpr UINT PORT_SEND_BUFFER_SIZE = 1024;

constexpr UINT SYSCOMMAND_ID_MASK = 0xFFF0;  // the low four bits of a system command are the system's

}  // namespace

BEGIN_MESSAGE_MAP(CZarvikDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDC_BTN_OPEN, OnOpenPort)
ON_WM_TIMER()
ON_MESSAGE(WM_PORT_RXCHAR, OnPortRxChar)
ON_BN_CLICKED(IDC_BTN_MODIFY, OnModify)
ON_BN_CLICKED(IDC_BTN_QUERY, OnQuery)
ON_BN_CLICKED(IDC_BTN_CLEAR, OnClearText)
ON_BN_CLICKED(IDC_BTN_HELP, OnShowHelp)
END_MESSAGE_MAP()

CZarvikDlg::CZarvikDlg(CWnd* pParent)
    : CDialog(IDD_ZARVIK_DIALOG, pParent), m_receive(this, IDC_EDIT_RECEIVE, m_strReceive) {
    m_strCurrentAddress.clear();
    m_nCurrentAddress = 0;
    m_bQueryPending = FALSE;
    m_bModifyPending = FALSE;
    m_bDeviceFound = FALSE;
    m_bPortOpen = FALSE;
    m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
    InitializeCriticalSection(&m_rxLock);
}

CZarvikDlg::~CZarvikDlg() {
    // The window is gone by now, so no handler can take the lock any more. m_port is destroyed
    // after every other member: its destructor ends the monitor thread and closes the port.
    DeleteCriticalSection(&m_rxLock);
}

// ---- Data exchange ----

void CZarvikDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CB_NEWADDRESS, m_cbNewAddress);
    DDX_Control(pDX, IDC_STATIC_STATUS, m_staticStatus);
    DDX_Control(pDX, IDC_BTN_OPEN, m_btnOpen);
    DDX_Control(pDX, IDC_CB_BAUD, m_cbBaud);
    DDX_Control(pDX, IDC_CB_PORT, m_cbPort);
    m_receive.Exchange(pDX);
    ExchangeCurrentAddress(pDX);
    DDX_Control(pDX, IDC_STATIC_LINK, m_link);
}

void CZarvikDlg::ExchangeCurrentAddress(CDataExchange* pDX) {
    // Edit 1013 is read-only, so while the text is the one written last there is nothing to do;
    // the refresh runs for every received byte, and reading the control back each time is costly.
    if (!pDX->m_bSaveAndValidate && m_bCurrentAddressShown && m_strCurrentAddressShown == m_strCurrentAddress) return;
    CString currentAddress(m_strCurrentAddress);
    DDX_Text(pDX, IDC_EDIT_CURRENTADDRESS, currentAddress);
    if (pDX->m_bSaveAndValidate) m_strCurrentAddress = currentAddress.str();
    m_strCurrentAddressShown = m_strCurrentAddress;
    m_bCurrentAddressShown = pDX->PrepareCtrl(IDC_EDIT_CURRENTADDRESS) != nullptr;
}

void CZarvikDlg::RefreshReceiveNow() {
    m_receive.SetWriteAtOnce(true);
    UpdateData(FALSE);
    m_receive.SetWriteAtOnce(false);
}

// ---- Initialisation ----

BOOL CZarvikDlg::OnInitDialog() {
    // Fills the three lists, then refreshes, which binds the control members and the link.
    if (!CDialog::OnInitDialog()) return FALSE;
    m_receive.PrepareControl();

    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_SYS_ABOUT, strAboutMenu);
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    InitControls();

    m_link.SetTarget(ZARVIK_LINK_URL);
    m_link.SetUnderlined(TRUE);
    // NULL where the system has no hand cursor: the link then loads its fallback.
    m_link.SetHotCursor(::LoadCursor(nullptr, IDC_HAND));

    return TRUE;  // the focus goes to the first tab stop, the open button
}

void CZarvikDlg::InitControls() {
    m_cbPort.SelectString(-1, dialogtext::kDefaultPort);
    m_cbBaud.SelectString(-1, dialogtext::kDefaultBaud);
    m_cbNewAddress.SelectString(-1, dialogtext::kDefaultNewAddress);
    GetDlgItem(IDC_BTN_MODIFY)->EnableWindow(FALSE);
    GetDlgItem(IDC_BTN_QUERY)->EnableWindow(FALSE);
}

void CZarvikDlg::UpdateControlStates() {
    if (m_bPortOpen) {
        GetDlgItem(IDC_CB_PORT)->EnableWindow(FALSE);
        GetDlgItem(IDC_CB_BAUD)->EnableWindow(FALSE);
        GetDlgItem(IDC_BTN_QUERY)->EnableWindow(TRUE);
        GetDlgItem(IDC_BTN_MODIFY)->EnableWindow(TRUE);
    } else {
        GetDlgItem(IDC_CB_PORT)->EnableWindow(TRUE);
        GetDlgItem(IDC_CB_BAUD)->EnableWindow(TRUE);
        GetDlgItem(IDC_BTN_QUERY)->EnableWindow(FALSE);
        GetDlgItem(IDC_BTN_MODIFY)->EnableWindow(FALSE);
        ResetOperationState();  // the current address 0, the three flags FALSE
    }
}

// ---- Open and close ----

void CZarvikDlg::OnOpenPort() {
    CString caption;
    GetDlgItem(IDC_BTN_OPEN)->GetWindowText(caption);
    if (caption != dialogtext::kClosePort) {
        m_nPortNr = m_cbPort.GetCurSel() + 1;
        CString baudRow;
        m_cbBaud.GetLBText(m_cbBaud.GetCurSel(), baudRow);
        m_nBaud = std::atoi(baudRow);
        ASSERT_FILE("ZarvikDlg", m_nBaud != 0);

        if (m_port.OpenPort(this, static_cast<UINT>(m_nPortNr), static_cast<UINT>(m_nBaud), PORT_PARITY, PORT_DATA_BITS,
                            PORT_STOP_BITS, EV_RXCHAR, PORT_SEND_BUFFER_SIZE)) {
            m_port.StartMonitor();
            m_bPortOpen = TRUE;
            m_btnOpen.SetWindowText(dialogtext::kClosePort);
            CString status;
            status.Format(dialogtext::kStatusOpenedFormat, m_nPortNr, m_nBaud);
            m_staticStatus.SetWindowText(status);
            m_strReceive.clear();
            RefreshReceiveNow();
        } else {
            AfxMessageBox(dialogtext::kPortUnavailable, MB_OK);
            ResetToClosed();
        }
    } else {
        ResetToClosed();
        StopForPortClosed();  // the engine's timers 1 to 5, then PHASE_IDLE
    }
    UpdateControlStates();
}

void CZarvikDlg::ResetToClosed() {
    m_bPortOpen = FALSE;
    m_btnOpen.SetWindowText(dialogtext::kOpenPort);
    m_port.SignalStop();
    m_staticStatus.SetWindowText(dialogtext::kStatusClosed);
    ClearRxBuffer();
}

// ---- Clear and Help ----

void CZarvikDlg::OnClearText() {
    m_strReceive.clear();
    RefreshReceiveNow();
}

void CZarvikDlg::OnShowHelp() {
    m_strReceive = dialogtext::kHelpText;
    RefreshReceiveNow();
}

// ---- Query and Modify ----

// The engine's operations, and after a lost device the box of the failure that lost it once more
// for this operation: the port still reads as open, and the scan would otherwise run into nothing
// and end as "no camera". The scan runs on under the box as it does under the channel's own boxes.
// The refreshed bytes still gathered are written first: the scan empties the receive text, and
// the display is to show the text of its last refresh until the next one.
void CZarvikDlg::OnQuery() {
    m_receive.WritePending();
    CAddressEngine::OnQuery();
    ShowDeviceLostAgain();
}

void CZarvikDlg::OnModify() {
    m_receive.WritePending();
    CAddressEngine::OnModify();
    ShowDeviceLostAgain();
}

void CZarvikDlg::ShowDeviceLostAgain() {
    if (m_port.IsDeviceLost()) m_port.ShowDeviceLostError();
}

// ---- System menu, painting, dragging ----

void CZarvikDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    if ((nID & SYSCOMMAND_ID_MASK) == IDM_SYS_ABOUT) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CZarvikDlg::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        const int cxIcon = ::GetSystemMetrics(SM_CXICON);
        const int cyIcon = ::GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        const IconOrigin at = CenteredIconOrigin(rect.Width(), rect.Height(), cxIcon, cyIcon);
        dc.DrawIcon(at.x, at.y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CZarvikDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

void CZarvikDlg::OnTimer(UINT_PTR nIDEvent) {
    if (m_receive.OnTimer(nIDEvent)) return;
    if (!CAddressEngine::OnTimer(static_cast<unsigned>(nIDEvent))) CDialog::OnTimer(nIDEvent);
}

// ---- Host operations of the engine ----

void CZarvikDlg::HostSendBytes(const std::uint8_t* data, int count) { m_port.SendBytes(data, count); }

void CZarvikDlg::HostSetTimer(unsigned id, unsigned periodMs) { SetTimer(id, periodMs); }

void CZarvikDlg::HostKillTimer(unsigned id) { KillTimer(id); }

void CZarvikDlg::HostSetStatus(const char* text) { m_staticStatus.SetWindowText(text); }

void CZarvikDlg::HostEnableButton(EngineButton button, bool enable) {
    GetDlgItem(button == BUTTON_QUERY ? IDC_BTN_QUERY : IDC_BTN_MODIFY)->EnableWindow(enable ? TRUE : FALSE);
}

void CZarvikDlg::HostMessageBox(const char* text, unsigned type) { AfxMessageBox(text, MB_OK | type); }

void CZarvikDlg::HostRefresh() { UpdateData(FALSE); }

int CZarvikDlg::HostGetNewAddressIndex() { return m_cbNewAddress.GetCurSel(); }

void CZarvikDlg::HostPause(unsigned ms) { ::Sleep(ms); }

void CZarvikDlg::HostTrace(const char* line) {
    TRACE("%s", line);
    (void)line;  // release builds log nothing
}

void CZarvikDlg::HostLockRx() { EnterCriticalSection(&m_rxLock); }

void CZarvikDlg::HostUnlockRx() { LeaveCriticalSection(&m_rxLock); }
