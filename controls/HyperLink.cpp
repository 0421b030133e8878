// CHyperLink: attach, colours by state, hot tracking, cursor, tooltip relay and the opening of the
// target (shell first, then the registered web-page program).
#include "controls/HyperLink.h"

#include <string>
#include <vector>

#include "controls/HyperLinkLogic.h"

namespace {
// Usage errors of this control name its source file in the assertion box.
constexpr const char* SOURCE_NAME = "HYPERLINK";
// The tooltip's single tool. AddTool and UpdateTipText must pass the same id, or a new target
// would not reach the tip.
constexpr UINT_PTR TOOL_ID = 1;
constexpr COLORREF INITIAL_NORMAL_COLOR = RGB(0, 0, 238);
constexpr COLORREF INITIAL_FOLLOWED_COLOR = RGB(85, 26, 139);
// A marker for SetColors, not a colour: RGB() leaves the top byte zero, so no colour it makes can
// equal this value.
constexpr COLORREF SYSTEM_HIGHLIGHT = static_cast<COLORREF>(-1);
// RDW_UPDATENOW paints before RedrawWindow returns, so the state that CtlColor reads must be set
// before the call.
constexpr UINT REDRAW_NOW = RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW;
// The help viewer that carries the classic hand cursor, and that cursor's resource id.
constexpr const wchar_t* HELP_VIEWER = L"\\winhlp32.exe";
constexpr WORD HELP_VIEWER_HAND_CURSOR = 106;
constexpr const char* HTM_TYPE_KEY = ".htm";
// WinExec's result for a program that started.
constexpr int STARTED_STATUS = 33;

// Closes a registry key when it goes out of scope.
class CRegKeyHold {
public:
    CRegKeyHold() = default;
    ~CRegKeyHold() {
        if (m_hKey) ::RegCloseKey(m_hKey);
    }
    // A copy would close the same key a second time.
    CRegKeyHold(const CRegKeyHold&) = delete;
    CRegKeyHold& operator=(const CRegKeyHold&) = delete;
    HKEY m_hKey = nullptr;
};

// Frees a module loaded for its resources when it goes out of scope.
class CModuleHold {
public:
    explicit CModuleHold(HMODULE hModule) : m_hModule(hModule) {}
    ~CModuleHold() {
        if (m_hModule) ::FreeLibrary(m_hModule);
    }
    CModuleHold(const CModuleHold&) = delete;
    CModuleHold& operator=(const CModuleHold&) = delete;
    HMODULE m_hModule;
};

// WinExec's contract over CreateProcessW (WinExec has no wide form): > 31 when the program started,
// else 0 (out of resources) or the system error when it is below 32, ERROR_BAD_FORMAT otherwise.
int RunCommandLine(const std::string& command, int nShowCmd) {
    std::wstring wide = AfxWideFromText(command.c_str(), static_cast<int>(command.size()));
    // CreateProcessW may write into its command line, so it gets a writable, terminated copy and
    // not the string's own buffer.
    std::vector<wchar_t> commandLine(wide.begin(), wide.end());
    commandLine.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(nShowCmd);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        DWORD error = ::GetLastError();
        // Keeps failures below the success range: error 2 (file not found) is returned as it is,
        // while 740 (elevation required) would read as a success and becomes ERROR_BAD_FORMAT, 11.
        return error < 32 ? static_cast<int>(error) : ERROR_BAD_FORMAT;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return STARTED_STATUS;
}
}  // namespace

// Clicks and colour requests go to the parent window first and are reflected back to the control,
// so the dialog needs no code for them. A static control reports clicks only with SS_NOTIFY, which
// PreSubclassWindow adds to the style.
BEGIN_MESSAGE_MAP(CHyperLink, CStatic)
ON_CONTROL_REFLECT(STN_CLICKED, OnLinkClick)
ON_WM_CTLCOLOR_REFLECT()
ON_WM_SETCURSOR()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CHyperLink::CHyperLink()
    : m_clrNormal(INITIAL_NORMAL_COLOR),
      m_clrFollowed(INITIAL_FOLLOWED_COLOR),
      m_clrHot(::GetSysColor(COLOR_HIGHLIGHT)),
      m_bHot(FALSE),
      m_bFollowed(FALSE),
      m_bUnderlined(TRUE),
      m_bFitToText(TRUE),
      m_hHotCursor(nullptr) {}

CHyperLink::~CHyperLink() { m_fontLink.DeleteObject(); }

// ---------------------------------------------------------------------------------------------
// Attach

void CHyperLink::PreSubclassWindow() {
    ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(GetStyle() | SS_NOTIFY));

    CString text;
    GetWindowText(text);
    // Caption and target stand in for each other: without a target the caption is what gets
    // opened, and without a caption the target is shown. A target given through SetTarget before
    // the window existed is kept.
    if (m_strTarget.IsEmpty()) m_strTarget = text;
    if (text.IsEmpty()) {
        ASSERT_FILE(SOURCE_NAME, !m_strTarget.IsEmpty());
        SetWindowText(m_strTarget);
    }

    // The link font: the control's own font at height 14 (at 96 DPI; scaled by the screen's DPI
    // as the dialog's font is, so it keeps its size beside the dialog's texts), underlined as set.
    LOGFONT lf{};
    CFont* pFont = GetFont();
    if (!pFont || !pFont->GetLogFont(&lf)) {
        // No current font: start from the system's GUI font.
        CFont::FromHandle(static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)))->GetLogFont(&lf);
    }
    int dpi = 0;
    if (HDC dc = ::GetDC(m_hWnd)) {
        dpi = ::GetDeviceCaps(dc, LOGPIXELSY);
        ::ReleaseDC(m_hWnd, dc);
    }
    lf.lfHeight = hyperlink::LinkFontHeight(dpi);
    lf.lfUnderline = static_cast<BYTE>(m_bUnderlined);
    // The window uses the font without owning it, so the font is a member that lives as long as
    // the control.
    if (m_fontLink.CreateFontIndirect(&lf)) SetFont(&m_fontLink, TRUE);

    // Comes after the font is made, since the text is measured with it, and before the client
    // rectangle is read for the tooltip's tool.
    ResizeToText();
    LoadFallbackCursor();

    CRect client;
    GetClientRect(&client);
    if (m_tip.Create(this, 0)) m_tip.AddTool(this, m_strTarget, &client, TOOL_ID);

    CStatic::PreSubclassWindow();
}

// ---------------------------------------------------------------------------------------------
// Messages

HBRUSH CHyperLink::CtlColor(CDC* pDC, UINT nCtlColor) {
    ASSERT_FILE(SOURCE_NAME, nCtlColor == CTLCOLOR_STATIC);
    pDC->SetTextColor(
        hyperlink::ChooseTextColor(m_bHot != FALSE, m_bFollowed != FALSE, m_clrNormal, m_clrFollowed, m_clrHot));
    // A transparent text background and the null brush let the dialog's own background show
    // through. The brush is still a non-null handle, which tells MFC that the reflected message
    // was handled here.
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

void CHyperLink::OnMouseMove(UINT nFlags, CPoint point) {
    CStatic::OnMouseMove(nFlags, point);
    // Hot tracking has two states. The first move over the control makes it hot and takes the
    // mouse capture; while hot, moves inside change nothing, and the first one outside the client
    // area ends the state.
    if (m_bHot) {
        CRect client;
        GetClientRect(&client);
        if (client.PtInRect(point)) return;
        // Cleared before the redraw, which paints at once and takes its colour from this flag.
        m_bHot = FALSE;
        ::ReleaseCapture();
        RedrawWindow(nullptr, nullptr, REDRAW_NOW);
    } else {
        m_bHot = TRUE;
        RedrawWindow(nullptr, nullptr, REDRAW_NOW);
        // With the capture the control also gets the moves outside its window; without it, it
        // would not learn here that the mouse had left and would stay in the hot colour.
        SetCapture();
    }
}

BOOL CHyperLink::OnSetCursor(CWnd*, UINT, UINT) {
    if (!m_hHotCursor) return FALSE;
    ::SetCursor(m_hHotCursor);
    // TRUE ends the handling of WM_SETCURSOR, so the cursor just set is not replaced.
    return TRUE;
}

BOOL CHyperLink::PreTranslateMessage(MSG* pMsg) {
    // The tooltip sees the mouse only through the messages relayed here. Its window is tested
    // because creating it may have failed.
    if (m_tip.m_hWnd) m_tip.RelayEvent(pMsg);
    return CStatic::PreTranslateMessage(pMsg);
}

void CHyperLink::OnLinkClick() {
    int status = OpenTarget(m_strTarget, SW_SHOW);
    // HINSTANCE_ERROR is 32 and results above it mean success, both from the shell and from
    // RunCommandLine, whose 33 just passes.
    m_bFollowed = status > HINSTANCE_ERROR;
    if (!m_bFollowed) {
        ::MessageBeep(MB_ICONEXCLAMATION);
        ShowOpenError(status);
    } else {
        SetFollowed(TRUE);
    }
}

// ---------------------------------------------------------------------------------------------
// Opening the target

int CHyperLink::OpenTarget(const CString& strTarget, int nShowCmd) {
    std::wstring target = AfxWideFromText(strTarget);
    // ShellExecuteW returns a plain number dressed as an HINSTANCE, hence the cast through
    // INT_PTR.
    int status = static_cast<int>(
        reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, nShowCmd)));
    if (status > HINSTANCE_ERROR) return status;

    // The shell refused: run the program registered for web pages with the target on its line.
    CString fileType;
    // Two lookups lead to the program: the default value of .htm names a file type, and that
    // type's open key holds the command template. If either fails, the shell's own status is
    // returned, so the user is told of the first failure.
    if (ReadRegDefault(HKEY_CLASSES_ROOT, HTM_TYPE_KEY, fileType) != ERROR_SUCCESS) return status;
    CString commandKey = fileType + hyperlink::OPEN_COMMAND_SUFFIX;
    CString commandTemplate;
    if (ReadRegDefault(HKEY_CLASSES_ROOT, commandKey, commandTemplate) != ERROR_SUCCESS) return status;
    std::string command;
    if (!hyperlink::BuildFallbackCommand(commandTemplate.str(), strTarget.str(), hyperlink::COMMAND_CAPACITY,
                                         &command)) {
        TRACE("Hyperlink: the command for the target does not fit %u bytes.\n",
              static_cast<unsigned>(hyperlink::COMMAND_CAPACITY));
        return hyperlink::STATUS_COMMAND_TOO_LONG;
    }
    return RunCommandLine(command, nShowCmd);
}

LONG CHyperLink::ReadRegDefault(HKEY hKeyRoot, const char* lpszKey, CString& strValue) {
    // Emptied first, so that a failed read leaves no old value behind. The result is a Win32 error
    // code, ERROR_SUCCESS when strValue was filled.
    strValue.Empty();
    CRegKeyHold key;
    LONG opened = ::RegOpenKeyExW(hKeyRoot, AfxWideFromText(lpszKey).c_str(), 0, KEY_QUERY_VALUE, &key.m_hKey);
    if (opened != ERROR_SUCCESS) return opened;

    DWORD type = 0;
    DWORD size = 0;
    // The first query asks only for type and size; the second one fetches the data.
    LONG read = ::RegQueryValueExW(key.m_hKey, nullptr, nullptr, &type, nullptr, &size);
    if (read != ERROR_SUCCESS) return read;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
    // One zeroed character more than the data needs, and the second query is not told of it: for
    // 10 bytes the buffer has 6 characters and the stated capacity is 10 bytes. The last character
    // thus stays free for the terminator. Should the value grow between the queries, the second
    // fails with ERROR_MORE_DATA.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    DWORD capacity = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
    read = ::RegQueryValueExW(key.m_hKey, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &capacity);
    if (read != ERROR_SUCCESS) return read;
    buffer.back() = L'\0';  // a stored value need not end with a terminator
    std::string value = AfxTextFromWide(buffer.data());
    // The limit counts bytes of the converted text with its terminator, not the wide characters
    // stored.
    if (value.size() + 1 > hyperlink::REG_VALUE_CAPACITY) return ERROR_MORE_DATA;  // too long: unreadable
    strValue = CString(value);
    return ERROR_SUCCESS;
}

void CHyperLink::ShowOpenError(int nStatus) {
    std::string message = hyperlink::OpenErrorMessage(nStatus);
    AfxMessageBox(message.c_str(), MB_ICONEXCLAMATION);
}

// ---------------------------------------------------------------------------------------------
// Size and cursor

void CHyperLink::ResizeToText() {
    // The property setters may run before the window exists; the fitting is then left to
    // PreSubclassWindow.
    if (!::IsWindow(m_hWnd) || !m_bFitToText) return;
    CRect rect;
    GetWindowRect(&rect);
    // GetWindowRect gives screen coordinates, but SetWindowPos places a child window in its
    // parent's client coordinates.
    if (::GetParent(m_hWnd)) GetParent()->ScreenToClient(&rect);

    CString text;
    GetWindowText(text);
    CDC* pDC = GetDC();
    if (!pDC) return;
    // A DC fresh from GetDC does not carry the control's font, so the link font is selected for
    // the measuring, or the extent would be that of another font.
    CFont* pPrevious = m_fontLink.m_hObject ? pDC->SelectObject(&m_fontLink) : nullptr;
    CSize extent = pDC->GetTextExtent(text);
    // The link font must be out of the DC before the release, as SetUnderlined may delete it
    // later.
    if (pPrevious) pDC->SelectObject(pPrevious);
    ReleaseDC(pDC);

    hyperlink::LinkRect fitted =
        hyperlink::FitRectToText({rect.left, rect.top, rect.right, rect.bottom}, extent.cx, extent.cy, GetStyle());
    SetWindowPos(nullptr, fitted.left, fitted.top, fitted.right - fitted.left, fitted.bottom - fitted.top,
                 SWP_NOZORDER);
}

void CHyperLink::LoadFallbackCursor() {
    // A cursor already set with SetHotCursor is kept.
    if (m_hHotCursor) return;
    wchar_t directory[MAX_PATH];
    UINT length = ::GetWindowsDirectoryW(directory, MAX_PATH);
    // 0 is a failure, and a length of MAX_PATH or more means that the buffer was too small and
    // holds no usable path.
    if (length == 0 || length >= MAX_PATH) return;
    std::wstring path = std::wstring(directory, length) + HELP_VIEWER;
    // Loaded for its resources only: none of the viewer's code runs.
    CModuleHold viewer(::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!viewer.m_hModule) return;
    HCURSOR hCursor = ::LoadCursorW(viewer.m_hModule, MAKEINTRESOURCEW(HELP_VIEWER_HAND_CURSOR));
    // The loaded cursor belongs to the module, which is freed on return, so the control keeps a
    // copy. If a step fails the handle stays null and OnSetCursor sets nothing.
    if (hCursor) m_hHotCursor = static_cast<HCURSOR>(::CopyIcon(static_cast<HICON>(hCursor)));
}

// ---------------------------------------------------------------------------------------------
// Properties

void CHyperLink::SetTarget(const CString& strTarget) {
    m_strTarget = strTarget;
    // Before the window exists storing the target is enough: PreSubclassWindow gives it to the
    // tooltip.
    if (!::IsWindow(m_hWnd)) return;
    ResizeToText();
    m_tip.UpdateTipText(m_strTarget, this, TOOL_ID);
}

void CHyperLink::SetColors(COLORREF crNormal, COLORREF crFollowed, COLORREF crHot) {
    m_clrNormal = crNormal;
    m_clrFollowed = crFollowed;
    // The marker is resolved here, so painting gets a real colour from m_clrHot.
    m_clrHot = (crHot == SYSTEM_HIGHLIGHT) ? ::GetSysColor(COLOR_HIGHLIGHT) : crHot;
    if (::IsWindow(m_hWnd)) Invalidate(TRUE);
}

void CHyperLink::SetFollowed(BOOL bFollowed) {
    m_bFollowed = bFollowed;
    if (::IsWindow(m_hWnd)) Invalidate(TRUE);
}

void CHyperLink::SetHotCursor(HCURSOR hCursor) {
    // The handle is stored without a copy, so the caller must keep the cursor valid while the
    // control may show it. Null asks for the fallback cursor.
    m_hHotCursor = hCursor;
    if (!m_hHotCursor) LoadFallbackCursor();
}

void CHyperLink::SetUnderlined(BOOL bUnderlined) {
    m_bUnderlined = bUnderlined;
    if (!::IsWindow(m_hWnd)) return;
    LOGFONT lf{};
    CFont* pFont = GetFont();
    // The current font is read before it is deleted below, because it is normally m_fontLink
    // itself; only the underline changes, and height and face carry over.
    if (pFont) pFont->GetLogFont(&lf);
    lf.lfUnderline = static_cast<BYTE>(bUnderlined);
    // A CFont that still holds a handle cannot take a new one, so the old font goes first.
    m_fontLink.DeleteObject();
    if (m_fontLink.CreateFontIndirect(&lf)) SetFont(&m_fontLink, TRUE);
    Invalidate(TRUE);
}

void CHyperLink::SetFitToText(BOOL bFitToText) {
    m_bFitToText = bFitToText;
    // Turning the fit on resizes at once; turning it off leaves the present size, as ResizeToText
    // then returns early.
    if (::IsWindow(m_hWnd)) ResizeToText();
}
