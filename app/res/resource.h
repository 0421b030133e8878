// Resource ids of Zarvik.exe: dialog templates, controls, strings, the icon and the system-menu item.
// Shared by the resource script (windres) and the C++ code, so it holds preprocessor defines only.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_ZARVIK_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_BTN_OPEN 1000
#define IDC_CB_PORT 1001
#define IDC_STATIC_PORT 1002
#define IDC_STATIC_BAUD 1003
#define IDC_CB_BAUD 1004
#define IDC_GROUP_PORT 1005
#define IDC_STATIC_STATUS 1006
#define IDC_CB_NEWADDRESS 1007
#define IDC_BTN_MODIFY 1009
#define IDC_EDIT_RECEIVE 1010
#define IDC_BTN_QUERY 1011
#define IDC_EDIT_CURRENTADDRESS 1013
#define IDC_BTN_CLEAR 1015
#define IDC_BTN_HELP 1016
#define IDC_STATIC_LINK 1024

// The About item of the system menu; the low four bits are zero because system commands mask them off.
#define IDM_SYS_ABOUT 0x0010
