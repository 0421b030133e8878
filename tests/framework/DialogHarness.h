// Test harness for the framework's dialogs: runs a dialog modally and calls the test body from inside
// its own message loop, then ends it; records message boxes instead of showing them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/Afx.h"

// Ends a dialog whose body hangs, so a broken test fails instead of stalling the run.
constexpr UINT_PTR HARNESS_SAFETY_TIMER = 0x7A01;
constexpr UINT HARNESS_SAFETY_MS = 30000;
constexpr int HARNESS_TIMED_OUT = 0x7A02;
constexpr UINT WM_HARNESS_RUN_BODY = WM_APP + 0x101;

class CHarnessDialog : public CDialog {
public:
    using Body = std::function<void(CHarnessDialog&)>;

    CHarnessDialog(UINT nIDTemplate, Body body, CWnd* pParent = nullptr)
        : CDialog(nIDTemplate, pParent), m_body(std::move(body)) {}

    std::function<void(CDataExchange*)> m_exchange;  // the dialog's data exchange
    std::function<void(MSG*)> m_preTranslateSeen;    // sees every message this dialog pre-translates
    int m_endCode = IDOK;                            // what DoModal returns after the body
    bool m_bKeepRunning = false;                     // the body leaves the ending to a later message
    BOOL m_bInitResult = FALSE;

    BOOL OnInitDialog() override {
        m_bInitResult = CDialog::OnInitDialog();
        SetTimer(HARNESS_SAFETY_TIMER, HARNESS_SAFETY_MS);
        PostMessage(WM_HARNESS_RUN_BODY);
        return m_bInitResult;
    }

    BOOL PreTranslateMessage(MSG* pMsg) override {
        if (m_preTranslateSeen) m_preTranslateSeen(pMsg);
        return CDialog::PreTranslateMessage(pMsg);
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        CDialog::DoDataExchange(pDX);
        if (m_exchange) m_exchange(pDX);
    }

    afx_msg LRESULT OnRunBody(WPARAM, LPARAM) {
        if (m_body) m_body(*this);
        if (!m_bKeepRunning) EndDialog(m_endCode);
        return 0;
    }

    afx_msg void OnTimer(UINT_PTR nIDEvent) {
        if (nIDEvent == HARNESS_SAFETY_TIMER) {
            EndDialog(HARNESS_TIMED_OUT);
            return;
        }
        CDialog::OnTimer(nIDEvent);
    }

    DECLARE_MESSAGE_MAP()

private:
    Body m_body;
};

// Records every message box of the framework and answers it with `m_answer`.
class CBoxRecorder {
public:
    CBoxRecorder() {
        m_previous = AfxSetMessageBoxHook([this](const AfxMessageBoxRequest& request) {
            m_boxes.push_back(request);
            return m_answer;
        });
    }
    ~CBoxRecorder() { AfxSetMessageBoxHook(m_previous); }
    CBoxRecorder(const CBoxRecorder&) = delete;
    CBoxRecorder& operator=(const CBoxRecorder&) = delete;

    std::vector<AfxMessageBoxRequest> m_boxes;
    int m_answer = IDOK;

private:
    AfxMessageBoxHook m_previous;
};

// The executable's base name, as the application title must read.
inline std::string ModuleBaseName() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path);
    size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name = name.substr(slash + 1);
    size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos) name.resize(dot);
    return AfxTextFromWide(name.c_str());
}

inline std::wstring WindowTextW(HWND hWnd) {
    wchar_t buffer[512] = {};
    ::GetWindowTextW(hWnd, buffer, 512);
    return buffer;
}
