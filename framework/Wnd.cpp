// CWnd: binding of handles to objects, the window procedure, message-map dispatch with reflection,
// pre-translation and the thin wrappers over the window functions.
#include "framework/Wnd.h"

#include <map>
#include <unordered_map>
#include <memory>
#include <vector>

#include "framework/AfxText.h"
#include "framework/Gdi.h"
#include "framework/Menu.h"

namespace {
// Temporary wrappers are swept of dead windows once the table grows past this.
constexpr size_t TEMP_SWEEP_SIZE = 64;

// The message being handled on this thread, for Default().
struct CurrentMessage {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};
thread_local CurrentMessage t_current;

std::map<HWND, std::unique_ptr<CWnd>>& TempWindows() {
    thread_local std::map<HWND, std::unique_ptr<CWnd>> temps;
    return temps;
}

void SweepDeadTemps() {
    auto& temps = TempWindows();
    for (auto it = temps.begin(); it != temps.end();) {
        if (!::IsWindow(it->first)) {
            it->second->m_hWnd = nullptr;
            it = temps.erase(it);
        } else {
            ++it;
        }
    }
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Binding

namespace {
// Holds an SRW lock, shared or exclusive, for a scope.
template <bool Exclusive>
struct SrwHold {
    explicit SrwHold(SRWLOCK& lock) : m_lock(lock) {
        if (Exclusive)
            ::AcquireSRWLockExclusive(&m_lock);
        else
            ::AcquireSRWLockShared(&m_lock);
    }
    ~SrwHold() {
        if (Exclusive)
            ::ReleaseSRWLockExclusive(&m_lock);
        else
            ::ReleaseSRWLockShared(&m_lock);
    }
    SrwHold(const SrwHold&) = delete;
    SrwHold& operator=(const SrwHold&) = delete;
    SRWLOCK& m_lock;
};
using SharedHold = SrwHold<false>;
using ExclusiveHold = SrwHold<true>;

// Which object each bound window belongs to. The window procedure looks its object up for every
// message (a serial stream brings one per byte), so the table lives in our own memory: a window
// property or any other per-window query is a round trip to the window server under Wine. One
// table for the process, since an object may be released on a thread other than its window's.
class CBindingTable {
public:
    CWnd* Find(HWND hWnd) {
        SharedHold hold(m_lock);
        auto it = m_bound.find(hWnd);
        return it == m_bound.end() ? nullptr : it->second;
    }
    // False when the window is bound already.
    bool Insert(HWND hWnd, CWnd* pWnd) {
        ExclusiveHold hold(m_lock);
        return m_bound.emplace(hWnd, pWnd).second;
    }
    // Removes the entry only when it is `pWnd`'s.
    void Remove(HWND hWnd, const CWnd* pWnd) {
        ExclusiveHold hold(m_lock);
        auto it = m_bound.find(hWnd);
        if (it != m_bound.end() && it->second == pWnd) m_bound.erase(it);
    }

private:
    SRWLOCK m_lock = SRWLOCK_INIT;
    std::unordered_map<HWND, CWnd*> m_bound;
};

CBindingTable& BoundWindows() {
    // Built on first use and never destroyed, so that a static CWnd may bind or be released at any
    // time of the program's start or end.
    static CBindingTable* table = new CBindingTable;
    return *table;
}
}  // namespace

CWnd::~CWnd() {
    if (m_hWnd && ::IsWindow(m_hWnd) && FromHandlePermanent(m_hWnd) == this) {
        if (m_bCreatedHere)
            DestroyWindow();
        else if (m_pfnSuper)
            UnsubclassWindow();
        else
            Detach();
    }
    // A window that went without its WM_NCDESTROY passing through us leaves its entry behind.
    if (m_hWnd) BoundWindows().Remove(m_hWnd, this);
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    if (!hWnd) return nullptr;
    return BoundWindows().Find(hWnd);
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    if (!hWnd) return nullptr;
    if (CWnd* bound = FromHandlePermanent(hWnd)) return bound;
    auto& temps = TempWindows();
    auto it = temps.find(hWnd);
    if (it != temps.end()) return it->second.get();
    if (temps.size() >= TEMP_SWEEP_SIZE) SweepDeadTemps();
    auto wrapper = std::make_unique<CWnd>();
    wrapper->m_hWnd = hWnd;  // not bound: no property, no subclassing
    CWnd* result = wrapper.get();
    temps.emplace(hWnd, std::move(wrapper));
    return result;
}

BOOL CWnd::Attach(HWND hWnd) {
    if (!hWnd || m_hWnd || !::IsWindow(hWnd)) return FALSE;
    if (!BoundWindows().Insert(hWnd, this)) return FALSE;
    m_hWnd = hWnd;
    // A temporary wrapper of this window stays valid for whoever holds it; FromHandle now finds us.
    return TRUE;
}

HWND CWnd::Detach() {
    HWND hWnd = m_hWnd;
    if (hWnd) BoundWindows().Remove(hWnd, this);
    m_hWnd = nullptr;
    return hWnd;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
    if (!Attach(hWnd)) return FALSE;
    PreSubclassWindow();
    WNDPROC previous =
        reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    if (!previous) {
        Detach();
        return FALSE;
    }
    m_pfnSuper = previous;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    if (!pParent || !pParent->m_hWnd) return FALSE;
    HWND hControl = ::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID));
    return hControl ? SubclassWindow(hControl) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    if (m_hWnd && m_pfnSuper) ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

BOOL CWnd::CreateEx(DWORD dwExStyle, const wchar_t* className, const char* windowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu) {
    if (m_hWnd) return FALSE;
    std::wstring name = AfxWideFromText(windowName);
    HWND hWnd = ::CreateWindowExW(dwExStyle, className, windowName ? name.c_str() : nullptr, dwStyle, x, y, nWidth,
                                  nHeight, hWndParent, nIDorHMenu, ::GetModuleHandleW(nullptr), nullptr);
    if (!hWnd) return FALSE;
    if (!Attach(hWnd)) {
        ::DestroyWindow(hWnd);
        return FALSE;
    }
    m_pfnSuper =
        reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    m_bCreatedHere = true;
    return TRUE;
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    HWND hWnd = m_hWnd;
    BOOL ok = ::DestroyWindow(hWnd);
    // A window that was bound without our procedure gets no WM_NCDESTROY here: unbind it now.
    if (ok && m_hWnd == hWnd) Detach();
    return ok;
}

void CWnd::PreSubclassWindow() {}

void CWnd::PostNcDestroy() {}

// ---------------------------------------------------------------------------------------------
// Byte batches from another thread

namespace {
// A batch of bytes for one window, each to be handled as (message, byte, lParam). It lives on the
// sending thread's stack, with the bytes, for as long as its ::SendMessageW lasts.
struct ByteBatch {
    UINT message;
    const BYTE* bytes;
    std::size_t count;
    LPARAM lParam;
    bool (*stopped)(void*);
    void* context;
};

// The framework's own message that carries a batch (lParam: the ByteBatch). A registered message,
// so it is never one of the application's (theirs lie below 0xC000); 0 if it could not be registered.
UINT ByteBatchMessage() {
    static const UINT message = ::RegisterWindowMessageW(L"Zarvik.Framework.ByteBatch");
    return message;
}

// The batches whose senders are waiting right now. Any program may send any message to a window, so
// the window procedure takes a batch message's lParam as a record only when it is one of these.
class CBatchesInFlight {
public:
    void Add(const ByteBatch* batch) {
        ExclusiveHold hold(m_lock);
        m_batches.push_back(batch);
    }
    void Remove(const ByteBatch* batch) {
        ExclusiveHold hold(m_lock);
        for (auto it = m_batches.begin(); it != m_batches.end(); ++it) {
            if (*it == batch) {
                m_batches.erase(it);
                return;
            }
        }
    }
    bool Contains(LPARAM lParam) {
        SharedHold hold(m_lock);
        for (const ByteBatch* batch : m_batches)
            if (reinterpret_cast<LPARAM>(batch) == lParam) return true;
        return false;
    }

private:
    SRWLOCK m_lock = SRWLOCK_INIT;
    std::vector<const ByteBatch*> m_batches;  // one per port whose monitor thread is sending
};

CBatchesInFlight& BatchesInFlight() {
    static CBatchesInFlight* batches = new CBatchesInFlight;  // never destroyed, as the binding table
    return *batches;
}
}  // namespace

std::size_t CWnd::HandOverBytes(UINT message, const BYTE* bytes, std::size_t count, LPARAM lParam,
                                bool (*stopped)(void*), void* context) {
    const HWND hWnd = m_hWnd;
    if (count == 0 || hWnd == nullptr) return 0;  // no window (any more): nothing is delivered
    const UINT batchMessage = ByteBatchMessage();
    if (batchMessage == 0 || ::GetWindowThreadProcessId(hWnd, nullptr) == ::GetCurrentThreadId())
        return CMessageTarget::HandOverBytes(message, bytes, count, lParam, stopped, context);
    // One round trip to the window's thread for the whole batch, instead of one per byte.
    ByteBatch batch{message, bytes, count, lParam, stopped, context};
    BatchesInFlight().Add(&batch);
    const LRESULT delivered = ::SendMessageW(hWnd, batchMessage, 0, reinterpret_cast<LPARAM>(&batch));
    BatchesInFlight().Remove(&batch);
    // Our procedure delivers at least the first byte. 0 from a live window: the window runs another
    // procedure (or its object let it go), which gets the bytes one message each, as it always did.
    if (delivered == 0 && ::IsWindow(hWnd))
        return CMessageTarget::HandOverBytes(message, bytes, count, lParam, stopped, context);
    return static_cast<std::size_t>(delivered);
}

// ---------------------------------------------------------------------------------------------
// Dispatch

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
    if (!pWnd) return ::DefWindowProcW(hWnd, message, wParam, lParam);

    CurrentMessage saved = t_current;
    t_current = CurrentMessage{message, wParam, lParam};
    LRESULT result = 0;
    if (message == ByteBatchMessage() && message != 0 && BatchesInFlight().Contains(lParam)) {
        // A batch from another thread: its bytes through WindowProc, one message each, in order. It
        // ends before a byte when the stop says so, or when a handler destroyed the window or
        // released its object; the result is how many were delivered.
        const ByteBatch& batch = *reinterpret_cast<const ByteBatch*>(lParam);
        std::size_t done = 0;
        for (; done < batch.count; ++done) {
            if (done > 0) {
                if (CWnd::FromHandlePermanent(hWnd) != pWnd) break;
                if (batch.stopped != nullptr && batch.stopped(batch.context)) break;
            }
            const WPARAM byte = static_cast<WPARAM>(batch.bytes[done]);
            t_current = CurrentMessage{batch.message, byte, batch.lParam};
            pWnd->WindowProc(batch.message, byte, batch.lParam);
        }
        result = static_cast<LRESULT>(done);
    } else if (message == WM_NCDESTROY) {
        // Unbind first: the object hears nothing more from a window that is going.
        WNDPROC super = pWnd->m_pfnSuper;
        if (super) ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(super));
        pWnd->m_pfnSuper = nullptr;
        pWnd->m_bCreatedHere = false;
        pWnd->Detach();
        result = super ? ::CallWindowProcW(super, hWnd, message, wParam, lParam)
                       : ::DefWindowProcW(hWnd, message, wParam, lParam);
        pWnd->PostNcDestroy();
    } else {
        result = pWnd->WindowProc(message, wParam, lParam);
    }
    t_current = saved;
    return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *pResult = 0;
            return TRUE;
        }
        return FALSE;
    }
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        CWnd* pChild = FromHandlePermanent(reinterpret_cast<HWND>(lParam));
        if (pChild && pChild != this &&
            pChild->OnChildNotify(WM_REFLECT_BASE + WM_CTLCOLOR, wParam,
                                  static_cast<LPARAM>(message - WM_CTLCOLORMSGBOX), pResult))
            return TRUE;
    }
    return DispatchMapMessage(message, wParam, lParam, pResult);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    HWND hControl = reinterpret_cast<HWND>(lParam);
    if (hControl) {
        CWnd* pChild = FromHandlePermanent(hControl);
        LRESULT ignored = 0;
        if (pChild && pChild != this && pChild->OnChildNotify(WM_REFLECT_BASE + WM_COMMAND, wParam, lParam, &ignored))
            return TRUE;
    }
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam));
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_REFLECT_BASE + WM_COMMAND)
        return DispatchReflectedCommand(HIWORD(wParam), wParam, lParam, pResult);
    return DispatchMapMessage(message, wParam, lParam, pResult);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() { return DefWindowProc(t_current.message, t_current.wParam, t_current.lParam); }

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CWnd::WalkPreTranslateTree(MSG* pMsg) {
    for (HWND hWnd = pMsg->hwnd; hWnd;) {
        CWnd* pWnd = FromHandlePermanent(hWnd);
        if (pWnd && pWnd->PreTranslateMessage(pMsg)) return TRUE;
        if (!(::GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD)) break;  // the top-level window ends the walk
        hWnd = ::GetParent(hWnd);
    }
    return FALSE;
}

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnPaint() { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnDestroy() { Default(); }

// ---------------------------------------------------------------------------------------------
// Messages

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

void CWnd::ServiceSentMessages() {
    MSG msg;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::SendDlgItemMessage(int nID, UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendDlgItemMessageW(m_hWnd, nID, message, wParam, lParam);
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer) {
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }

// ---------------------------------------------------------------------------------------------
// Text

void CWnd::SetWindowText(const char* text) { ::SetWindowTextW(m_hWnd, AfxWideFromText(text).c_str()); }

int CWnd::GetWindowText(CString& rString) const {
    int length = ::GetWindowTextLengthW(m_hWnd);
    std::vector<wchar_t> buffer(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
    int copied = ::GetWindowTextW(m_hWnd, buffer.data(), static_cast<int>(buffer.size()));
    rString = CString(AfxTextFromWide(buffer.data(), copied > 0 ? copied : 0));
    return rString.GetLength();
}

int CWnd::GetWindowTextLength() const {
    CString text;
    return GetWindowText(text);  // in bytes of code page 936, as the text is held
}

void CWnd::SetDlgItemText(int nID, const char* text) { ::SetDlgItemTextW(m_hWnd, nID, AfxWideFromText(text).c_str()); }

int CWnd::GetDlgItemText(int nID, CString& rString) const {
    HWND hControl = ::GetDlgItem(m_hWnd, nID);
    if (!hControl) {
        rString.Empty();
        return 0;
    }
    return FromHandle(hControl)->GetWindowText(rString);
}

// ---------------------------------------------------------------------------------------------
// State and geometry

BOOL CWnd::EnableWindow(BOOL bEnable) { return ::EnableWindow(m_hWnd, bEnable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
CWnd* CWnd::GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
void CWnd::Invalidate(BOOL bErase) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }

BOOL CWnd::RedrawWindow(LPCRECT lpRectUpdate, HRGN hRgnUpdate, UINT flags) {
    return ::RedrawWindow(m_hWnd, lpRectUpdate, hRgnUpdate, flags);
}

CWnd* CWnd::SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
void CWnd::GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
void CWnd::GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }
void CWnd::ScreenToClient(LPPOINT lpPoint) const { ::ScreenToClient(m_hWnd, lpPoint); }
void CWnd::ClientToScreen(LPPOINT lpPoint) const { ::ClientToScreen(m_hWnd, lpPoint); }

void CWnd::ScreenToClient(LPRECT lpRect) const {
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(lpRect), 2);
}

void CWnd::ClientToScreen(LPRECT lpRect) const {
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(lpRect), 2);
}

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
    return ::SetWindowPos(m_hWnd, pWndInsertAfter ? pWndInsertAfter->m_hWnd : nullptr, x, y, cx, cy, nFlags);
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}

void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint) {
    MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, bRepaint);
}

void CWnd::CenterWindow(CWnd* pAlternateOwner) {
    CRect window;
    GetWindowRect(&window);
    if (GetStyle() & WS_CHILD) {
        HWND hParent = ::GetParent(m_hWnd);
        CRect area;
        ::GetClientRect(hParent, &area);
        int x = area.left + (area.Width() - window.Width()) / 2;
        int y = area.top + (area.Height() - window.Height()) / 2;
        SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    HWND hCenter = pAlternateOwner ? pAlternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoW(::MonitorFromWindow(hCenter ? hCenter : m_hWnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
    CRect work(monitor.rcWork);
    CRect around = work;
    if (hCenter && ::IsWindowVisible(hCenter) && !::IsIconic(hCenter)) ::GetWindowRect(hCenter, &around);
    int x = around.left + (around.Width() - window.Width()) / 2;
    int y = around.top + (around.Height() - window.Height()) / 2;
    // Keep the whole window on the work area where it fits.
    if (x + window.Width() > work.right) x = work.right - window.Width();
    if (y + window.Height() > work.bottom) y = work.bottom - window.Height();
    if (x < work.left) x = work.left;
    if (y < work.top) y = work.top;
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
    DWORD style = GetStyle();
    DWORD newStyle = (style & ~dwRemove) | dwAdd;
    if (style == newStyle) return FALSE;
    ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(newStyle));
    if (nFlags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    return TRUE;
}

CFont* CWnd::GetFont() const {
    HFONT hFont = reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
    return hFont ? CFont::FromHandle(hFont) : nullptr;
}

void CWnd::SetFont(CFont* pFont, BOOL bRedraw) {
    ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(pFont ? pFont->m_hObject : nullptr),
                   MAKELPARAM(bRedraw, 0));
}

CDC* CWnd::GetDC() {
    HDC hDC = ::GetDC(m_hWnd);
    return hDC ? new CDC(hDC) : nullptr;
}

int CWnd::ReleaseDC(CDC* pDC) {
    if (!pDC) return 0;
    int released = ::ReleaseDC(m_hWnd, pDC->m_hDC);
    delete pDC;
    return released;
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    return reinterpret_cast<HICON>(
        ::SendMessageW(m_hWnd, WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) const { return CMenu::FromHandle(::GetSystemMenu(m_hWnd, bRevert)); }
