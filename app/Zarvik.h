// CZarvikApp: the application object. Its InitInstance runs the main dialog modally; the whole life
// of the program happens inside that run.
#pragma once

#include "framework/Afx.h"

class CZarvikApp : public CWinApp {
public:
    CZarvikApp();

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CZarvikApp theApp;
