// Resource ids of the hyperlink tests' dialog (shared by the resource script and the tests).
#pragma once

#define IDD_LINKS 210
#define IDC_LINK_TEXT 1024    // left-aligned, with text
#define IDC_LINK_EMPTY 1025   // no text
#define IDC_LINK_RIGHT 1026   // SS_RIGHT
#define IDC_LINK_CENTER 1027  // SS_CENTER | SS_CENTERIMAGE
#define IDC_LINK_NOFIT 1028   // left-aligned, for fit-to-text off
#define IDC_PLAIN 1029        // a static no object is bound to
