// CAboutDlg: the About box (template 100), opened from the main dialog's system menu.
#pragma once

#include "framework/Afx.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    DECLARE_MESSAGE_MAP()
};
