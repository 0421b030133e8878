// CDialog: a dialog from a template resource, run modally by a message loop of our own (so every
// message passes PreTranslateMessage), with the initial lists of its DLGINIT resource and data
// exchange between members and controls.
#pragma once

#include "framework/AfxString.h"
#include "framework/Wnd.h"

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

    BOOL m_bSaveAndValidate;  // TRUE: controls to members; FALSE: members to controls
    CWnd* m_pDlgWnd;
    BOOL m_bFailed = FALSE;  // a control was missing or could not be bound

    // The control's handle, or null after recording the failure (with a TRACE naming the id).
    HWND PrepareCtrl(int nIDC);
    void Fail(const char* what, int nIDC);
};

// Binds control `nIDC` to `rControl` by subclassing, once (later exchanges leave it bound).
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// Text of control `nIDC` <-> `value`. Writing skips a control that already shows the same text, so
// a refresh does not move the caret or scroll position needlessly.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);

class CDialog : public CWnd {
public:
    // `pParentWnd` null: the owner is the application's main window, when there is one other than
    // this dialog.
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Runs the dialog modally: returns the code given to EndDialog, or -1 when the dialog cannot be
    // created (no template, or creation failed).
    virtual INT_PTR DoModal();
    // Ends the modal run after the current message; the window is destroyed by DoModal.
    void EndDialog(int nResult);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // Fills the controls from the template's DLGINIT resource, then UpdateData(FALSE); when either
    // fails, ends the dialog with -1 and returns FALSE. TRUE: the dialog manager focuses the first
    // tab stop.
    virtual BOOL OnInitDialog();
    virtual void OnOK();      // UpdateData(TRUE), then EndDialog(IDOK)
    virtual void OnCancel();  // EndDialog(IDCANCEL)

    BOOL PreTranslateMessage(MSG* pMsg) override;
    // Commands the dialog's map does not handle go on to the application object (ID_HELP).
    BOOL OnCmdMsg(UINT nID, int nCode) override;

    UINT GetTemplateID() const { return m_nIDTemplate; }

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    // Sends each record of the DLGINIT resource `nIDTemplate` to its control; FALSE (with a TRACE)
    // on a malformed resource, an unknown message or a control that refuses a row.
    BOOL ExecuteDlgInit(UINT nIDTemplate);

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

    DECLARE_MESSAGE_MAP()

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    HWND FindOwnerWindow() const;
    BOOL HandleInitDialog();

    BOOL m_bInModalLoop = FALSE;
    BOOL m_bEndModal = FALSE;
    int m_nModalResult = -1;
    BOOL m_bCenterOnInit = FALSE;  // the template's position is (0, 0)
};
