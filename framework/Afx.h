// The framework in one include, as a dialog or control source file uses it.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include "framework/AfxDebug.h"
#include "framework/AfxGeometry.h"
#include "framework/AfxString.h"
#include "framework/AfxText.h"
#include "framework/CmdTarget.h"
#include "framework/Controls.h"
#include "framework/Dialog.h"
#include "framework/Gdi.h"
#include "framework/Menu.h"
#include "framework/MessageBox.h"
#include "framework/ToolTipCtrl.h"
#include "framework/WinApp.h"
#include "framework/Wnd.h"

// afx_msg marks message handlers in class declarations, as in the framework's own headers.
#ifndef afx_msg
#define afx_msg
#endif
