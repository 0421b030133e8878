// Resource ids of the framework tests' own dialogs (shared by the resource script and the tests).
#pragma once

#define IDD_LISTS 200      // at (0, 0): centred; initial lists for two combos; edit, button, static
#define IDD_PLACED 201     // at (20, 20): not centred
#define IDD_BAD_LISTS 202  // initial lists naming a control the template lacks
#define IDD_STANDARD 203   // a standard (not extended) template at (0, 0), not visible
#define IDD_MISSING 299    // no such template

#define IDC_ADDRESSES 1001
#define IDC_MIXED 1002
#define IDC_TEXT 1003
#define IDC_BUTTON 1004
#define IDC_LABEL 1005
#define IDC_OTHER_BUTTON 1006
#define IDC_NOT_THERE 1099

#define IDS_GREETING 300
