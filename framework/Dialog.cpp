// CDialog: creation from the template resource, the modal loop, the initial lists and data exchange.
#include "framework/Dialog.h"

#include <cstring>

#include "framework/AfxDebug.h"
#include "framework/AfxText.h"
#include "framework/DlgInit.h"
#include "framework/WinApp.h"

namespace {
// Resource type of the dialog-initialisation data.
const LPCWSTR RT_DLGINIT_W = MAKEINTRESOURCEW(240);
constexpr WORD EXTENDED_TEMPLATE_SIGNATURE = 0xFFFF;

// memcpy reads the word at any alignment; the caller must have checked that two bytes are there.
WORD ReadWord(const unsigned char* data, size_t offset) {
    WORD value;
    std::memcpy(&value, data + offset, sizeof(value));
    return value;
}

// The template's position is (0, 0): the framework centres such a dialog when it opens.
bool TemplateAtOrigin(const void* resource, size_t size) {
    const unsigned char* data = static_cast<const unsigned char*>(resource);
    // DLGTEMPLATEEX: dlgVer, signature, helpID, exStyle, style, cDlgItems, x, y, ...
    // DLGTEMPLATE:   style, dwExtendedStyle, cdit, x, y, ...
    size_t xOffset = 10;
    // x lies behind 4 + 4 + 2 = 10 bytes in the plain template and behind 2 + 2 + 4 + 4 + 4 + 2 =
    // 18 in the extended one, which is told apart by its second word.
    if (size >= 4 && ReadWord(data, 2) == EXTENDED_TEMPLATE_SIGNATURE) xOffset = 18;
    // x and y take four bytes; a resource too short for them counts as not at the origin.
    if (size < xOffset + 4) return false;
    return ReadWord(data, xOffset) == 0 && ReadWord(data, xOffset + 2) == 0;
}

bool IsInputMessage(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST);
}

// GetKeyState sets the top bit of its SHORT while a key is down, so a value of 0 or more means the
// key is up.
bool NoModifierDown() {
    return ::GetKeyState(VK_SHIFT) >= 0 && ::GetKeyState(VK_CONTROL) >= 0 && ::GetKeyState(VK_MENU) >= 0;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Data exchange

HWND CDataExchange::PrepareCtrl(int nIDC) {
    HWND hControl = m_pDlgWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC) : nullptr;
    if (!hControl) Fail("no such control", nIDC);
    return hControl;
}

// Only records the failure: the exchanges that follow still run, and UpdateData reports it at the
// end.
void CDataExchange::Fail(const char* what, int nIDC) {
    TRACE("Data exchange failed for control %d: %s.\n", nIDC, what);
    m_bFailed = TRUE;
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    // DoDataExchange runs at every UpdateData, but a control is bound once; later passes stop
    // here.
    if (rControl.m_hWnd) return;
    HWND hControl = pDX->PrepareCtrl(nIDC);
    if (hControl && !rControl.SubclassWindow(hControl)) pDX->Fail("the control is already bound to an object", nIDC);
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    HWND hControl = pDX->PrepareCtrl(nIDC);
    if (!hControl) return;
    CWnd* pControl = CWnd::FromHandle(hControl);
    if (pDX->m_bSaveAndValidate) {
        pControl->GetWindowText(value);
        return;
    }
    CString shown;
    pControl->GetWindowText(shown);
    // Writing only a text that differs spares an unchanged control a needless update and change
    // notification.
    if (shown != value) pControl->SetWindowText(value);
}

// ---------------------------------------------------------------------------------------------
// The dialog

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() {
    // Destroys the window only while the handle still maps to this object.
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) ::DestroyWindow(m_hWnd);
}

// The parent given to the constructor comes first, then the main window unless that is this
// dialog. Null leaves the dialog without an owner.
HWND CDialog::FindOwnerWindow() const {
    HWND hOwner = nullptr;
    if (m_pParentWnd && m_pParentWnd->m_hWnd) {
        hOwner = m_pParentWnd->m_hWnd;
    } else {
        CWnd* pMain = AfxGetMainWnd();
        if (pMain && pMain != this && pMain->m_hWnd) hOwner = pMain->m_hWnd;
    }
    // A popup's owner is a top-level window.
    return hOwner ? ::GetAncestor(hOwner, GA_ROOT) : nullptr;
}

// Creates the dialog as a modeless window and makes it modal itself, by disabling the owner and
// pumping messages until EndDialog raises the flag or the window is gone. Returns the value given
// to EndDialog, or -1 when it is already running, has no template or cannot be created.
INT_PTR CDialog::DoModal() {
    if (m_hWnd) return -1;  // already running
    HINSTANCE hInstance = AfxGetResourceHandle();
    HRSRC hResource = ::FindResourceW(hInstance, MAKEINTRESOURCEW(m_nIDTemplate), MAKEINTRESOURCEW(5) /*RT_DIALOG*/);
    HGLOBAL hTemplate = hResource ? ::LoadResource(hInstance, hResource) : nullptr;
    const void* pTemplate = hTemplate ? ::LockResource(hTemplate) : nullptr;
    if (!pTemplate) {
        TRACE("Dialog template %u not found.\n", m_nIDTemplate);
        return -1;
    }
    // Must be known before creation, since WM_INITDIALOG arrives inside the create call and
    // HandleInitDialog reads it.
    m_bCenterOnInit = TemplateAtOrigin(pTemplate, ::SizeofResource(hInstance, hResource));

    HWND hOwner = FindOwnerWindow();
    bool reenableOwner = false;
    // An owner that is already disabled, for instance by an outer modal run, stays so afterwards;
    // only a disable made here is undone.
    if (hOwner && ::IsWindowEnabled(hOwner)) {
        ::EnableWindow(hOwner, FALSE);
        reenableOwner = true;
    }
    // Reset before creation, because OnInitDialog may call EndDialog while the create call is
    // still running.
    m_bEndModal = FALSE;
    m_nModalResult = -1;
    HWND hDialog = ::CreateDialogIndirectParamW(hInstance, static_cast<LPCDLGTEMPLATEW>(pTemplate), hOwner,
                                                &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
    // DialogProc binds the window to this object during creation; a null m_hWnd here means that
    // there is no bound window to run.
    if (!hDialog || !m_hWnd) {
        TRACE("Dialog %u could not be created.\n", m_nIDTemplate);
        if (hDialog && ::IsWindow(hDialog)) ::DestroyWindow(hDialog);
        if (reenableOwner) ::EnableWindow(hOwner, TRUE);
        return -1;
    }

    // A dialog ended during initialisation skips the loop and goes straight to the teardown with
    // its result.
    if (!m_bEndModal) {
        if (!::IsWindowVisible(m_hWnd)) ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
        m_bInModalLoop = TRUE;
        MSG msg;
        while (!m_bEndModal && m_hWnd) {
            BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
            if (got == -1) break;
            if (got == 0) {
                // WM_QUIT ends this run and every run around it.
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                // A result already set by EndDialog takes precedence over IDCANCEL.
                if (!m_bEndModal) m_nModalResult = IDCANCEL;
                break;
            }
            if (!WalkPreTranslateTree(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
        m_bInModalLoop = FALSE;
    }

    // Hide first and give the owner back its input before the window goes, so activation returns to it.
    if (m_hWnd)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    if (reenableOwner) ::EnableWindow(hOwner, TRUE);
    // Activation moves only if the dialog has it or no window of this thread does, so another
    // active window keeps it.
    if (hOwner && ::IsWindow(hOwner) && (::GetActiveWindow() == m_hWnd || !::GetActiveWindow()))
        ::SetActiveWindow(hOwner);
    if (m_hWnd) ::DestroyWindow(m_hWnd);
    return m_nModalResult;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM, LPARAM lParam) {
    // Only the first setup happens here. lParam carries the object pointer that DoModal passed to
    // the create call, and FALSE leaves other messages to the dialog's default handling.
    if (message != WM_INITDIALOG) return FALSE;
    CDialog* pDialog = reinterpret_cast<CDialog*>(lParam);
    if (!pDialog || !pDialog->SubclassWindow(hWnd)) return FALSE;
    return pDialog->HandleInitDialog();
}

BOOL CDialog::HandleInitDialog() {
    BOOL setFocus = OnInitDialog();
    // Centring comes after OnInitDialog, so a size changed there is taken into account.
    if (m_bCenterOnInit && m_hWnd && !m_bEndModal) CenterWindow();
    return setFocus;
}

// Does not destroy the window: DoModal does that once its loop sees the flag, so a handler may
// still use the controls after this call.
void CDialog::EndDialog(int nResult) {
    m_nModalResult = nResult;
    m_bEndModal = TRUE;
    if (m_hWnd) ::PostMessageW(m_hWnd, WM_NULL, 0, 0);  // wakes the modal loop
}

// TRUE copies from the controls into the members, FALSE the other way. One failed control makes
// the result FALSE, but values exchanged before it are not rolled back.
BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    if (!m_hWnd) return FALSE;
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return !dx.m_bFailed;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::OnInitDialog() {
    // The lists are filled before the exchange, so DoDataExchange already finds their rows.
    // Failure in either step makes DoModal return -1.
    if (!ExecuteDlgInit(m_nIDTemplate)) {
        TRACE("Warning: the initial lists of dialog %u could not be applied.\n", m_nIDTemplate);
        EndDialog(-1);
        return FALSE;
    }
    if (!UpdateData(FALSE)) {
        TRACE("Warning: data exchange failed while dialog %u initialised.\n", m_nIDTemplate);
        EndDialog(-1);
        return FALSE;
    }
    // TRUE lets the dialog manager set the initial focus; an override that sets its own returns
    // FALSE.
    return TRUE;
}

// Replays the resource's records in order as add-string messages to the controls. The first bad
// record stops it, and rows added before that remain.
BOOL CDialog::ExecuteDlgInit(UINT nIDTemplate) {
    HINSTANCE hInstance = AfxGetResourceHandle();
    HRSRC hResource = ::FindResourceW(hInstance, MAKEINTRESOURCEW(nIDTemplate), RT_DLGINIT_W);
    if (!hResource) return TRUE;  // no initial lists
    HGLOBAL hData = ::LoadResource(hInstance, hResource);
    const void* pData = hData ? ::LockResource(hData) : nullptr;
    std::vector<DlgInitRecord> records;
    if (!pData || !ParseDlgInit(pData, ::SizeofResource(hInstance, hResource), &records)) {
        TRACE("Malformed DLGINIT resource %u.\n", nIDTemplate);
        return FALSE;
    }
    for (const DlgInitRecord& record : records) {
        UINT message;
        if (record.nMessage == DLGINIT_CB_ADDSTRING)
            message = CB_ADDSTRING;
        else if (record.nMessage == DLGINIT_LB_ADDSTRING)
            message = LB_ADDSTRING;
        else {
            TRACE("DLGINIT %u: unknown message 0x%04X for control %u.\n", nIDTemplate, record.nMessage, record.nIDC);
            return FALSE;
        }
        HWND hControl = ::GetDlgItem(m_hWnd, record.nIDC);
        if (!hControl) {
            TRACE("DLGINIT %u: no control %u.\n", nIDTemplate, record.nIDC);
            return FALSE;
        }
        // A row is the text up to its terminator (or the whole record when it has none).
        size_t length = record.data.find('\0');
        if (length == std::string::npos) length = record.data.size();
        std::wstring row = AfxWideFromText(record.data.data(), static_cast<int>(length));
        LRESULT added = ::SendMessageW(hControl, message, 0, reinterpret_cast<LPARAM>(row.c_str()));
        // Row indexes start at 0, so only a negative answer is a failure.
        if (added < 0) {  // CB_ERR / CB_ERRSPACE and their list-box twins
            TRACE("DLGINIT %u: control %u refused a row.\n", nIDTemplate, record.nIDC);
            return FALSE;
        }
    }
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) {
        TRACE("Data exchange failed: the dialog stays open.\n");
        return;
    }
    EndDialog(IDOK);
}

// Skips UpdateData, so what was typed since the last exchange does not reach the members.
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
    if (!m_hWnd || !IsInputMessage(pMsg->message)) return FALSE;
    // The loop fetches messages for all the thread's windows; input outside this dialog and its
    // descendants is left alone.
    if (pMsg->hwnd != m_hWnd && !::IsChild(m_hWnd, pMsg->hwnd)) return FALSE;
    // F1 without Shift, Ctrl or Alt is the help command.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_F1 && NoModifierDown()) {
        ::SendMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0);
        return TRUE;
    }
    // IsDialogMessageW handles keys such as Tab, Enter and Esc and dispatches what it accepts, so
    // TRUE means the message must not be dispatched again.
    return ::IsDialogMessageW(m_hWnd, pMsg);
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode) {
    // The dialog's own map chain goes first; what it leaves, such as an ID_HELP without an entry
    // there, goes to the application object.
    if (CWnd::OnCmdMsg(nID, nCode)) return TRUE;
    CWinApp* pApp = AfxGetApp();
    return pApp ? pApp->OnCmdMsg(nID, nCode) : FALSE;
}
