// The harness dialog's message map.
#include "tests/framework/DialogHarness.h"

BEGIN_MESSAGE_MAP(CHarnessDialog, CDialog)
ON_MESSAGE(WM_HARNESS_RUN_BODY, OnRunBody)
ON_WM_TIMER()
END_MESSAGE_MAP()
