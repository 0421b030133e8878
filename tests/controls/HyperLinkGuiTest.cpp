// The hyperlink control under Wine, hosted by a small dialog of its own: attach rules, font, tooltip,
// colours through the reflected colour request, hot tracking, cursor, fit-to-text, and the opening
// of the target through the shell and through the registered .htm program, with the error boxes.
#include <gtest/gtest.h>

#include <string>

#include "controls/HyperLink.h"
#include "controls/HyperLinkLogic.h"
#include "tests/controls/HyperLinkTestIds.h"
#include "tests/framework/DialogHarness.h"

namespace {

// An upper limit and not a delay: WaitForRecorderLine polls and returns as soon as a whole line is
// there, so the full 30 seconds pass only when the recorder writes nothing.
constexpr DWORD RECORDER_WAIT_MS = 30000;
constexpr const wchar_t* TEST_FILE_TYPE = L"ZarvikLinkTest.htm";
constexpr const wchar_t* TYPE_WITHOUT_COMMAND = L"ZarvikLinkTestNoCommand";
constexpr const wchar_t* LIMITS_KEY = L"Software\\ZarvikLinkTest";
// Holds the original default value of HKCR\.htm while a HyperLinkOpen test runs. Finding it in
// SetUp means that an earlier run did not reach the end of TearDown.
constexpr const wchar_t* BACKUP_KEY = L"Software\\ZarvikLinkTestSavedHtm";
// Saved in place of a value when .htm had none, so that the next run can tell "delete the key"
// from "write this text back".
constexpr const wchar_t* NO_HTM_MARK = L"<none>";
constexpr const char* MISSING_TARGET = "Z:\\zarvik-no-such-dir\\no-such-page.zarvik";

// Exposes the control's internals that the tests read or drive.
class CProbeLink : public CHyperLink {
public:
    using CHyperLink::m_bHot;
    using CHyperLink::m_hHotCursor;
    using CHyperLink::ReadRegDefault;
    HWND TipWindow() const { return m_tip.m_hWnd; }
    // The tool is asked for by the control's window and the id 1, which the control must have used
    // when it added itself. The cast is there because this method is const and the lookup takes a
    // non-const window.
    CString TipText() const { return m_tip.GetToolText(const_cast<CProbeLink*>(this), 1); }
    int ToolCount() const { return m_tip.GetToolCount(); }
};

// Keeps the trailing backslash so that callers can append a bare file name: in C:\t\x.exe the last
// backslash is at index 4, and the first 5 characters, C:\t\, are returned.
std::wstring ExeDirectory() {
    wchar_t path[MAX_PATH] = {};
    DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring full(path, length);
    return full.substr(0, full.find_last_of(L'\\') + 1);
}

std::wstring RecorderPath() { return ExeDirectory() + L"link_recorder.exe"; }
std::wstring RecorderLog() { return ExeDirectory() + L"link_recorder.log"; }

// A missing file and an empty one both give an empty string, which suits the polling below. All
// three share flags are set so that the file can be opened while the recorder still has it open
// for writing, and so that this read does not get in the way of a write or a delete.
std::string ReadWholeFile(const std::wstring& path) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string content;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) content.append(buffer, got);
    ::CloseHandle(file);
    return content;
}

// Waits for the recorder (another process) to write its line; empty when it never ran.
std::string WaitForRecorderLine(DWORD waitMs) {
    DWORD start = ::GetTickCount();
    for (;;) {
        std::string content = ReadWholeFile(RecorderLog());
        // Text without a newline is a line still being written and is not returned; the next round
        // reads the file again from its start.
        size_t end = content.find('\n');
        if (end != std::string::npos) return content.substr(0, end);
        // The time is checked after the read, so a limit of 0 still looks at the log at least
        // once. The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to
        // 0x10 gives 32 ms.
        if (::GetTickCount() - start > waitMs) return std::string();
        ::Sleep(50);
    }
}

std::string Utf8(const std::wstring& text) {
    // With -1 as the length the size counts the terminating zero, so an empty text gives 1 and a
    // two-byte character gives 3. The string is made one shorter, and the zero written by the
    // second call falls on the string's own terminator.
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], size, nullptr, nullptr);
    return out;
}

// The font handle still belongs to the window and must not be deleted here. A window that uses the
// system font answers null, and the structure then stays all zero.
LOGFONTW FontOf(HWND hWnd) {
    LOGFONTW lf{};
    HFONT hFont = reinterpret_cast<HFONT>(::SendMessageW(hWnd, WM_GETFONT, 0, 0));
    ::GetObjectW(hFont, sizeof(lf), &lf);
    return lf;
}

// Maps both corners from the screen to the parent's client area, so rectangles taken before and
// after an attach can be compared wherever the dialog stands.
CRect RectInParent(HWND hWnd) {
    CRect rect;
    ::GetWindowRect(hWnd, &rect);
    ::MapWindowPoints(nullptr, ::GetParent(hWnd), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Computes the expected size apart from the control, from its current text and font. It has to be
// called after the attach, because attaching replaces the font. The previous font is selected back
// before the DC is released, as the link's font is not ours to keep selected.
CSize TextExtentWithLinkFont(HWND hWnd) {
    HDC hdc = ::GetDC(hWnd);
    HGDIOBJ previous = ::SelectObject(hdc, reinterpret_cast<HFONT>(::SendMessageW(hWnd, WM_GETFONT, 0, 0)));
    std::wstring text = WindowTextW(hWnd);
    SIZE size{};
    ::GetTextExtentPoint32W(hdc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(hdc, previous);
    ::ReleaseDC(hWnd, hdc);
    return CSize(size);
}

// What the handler left in the DC, and the brush it returned as the message result.
struct ColourAnswer {
    COLORREF text;
    int bkMode;
    LRESULT brush;
};

// The reflected colour request as the dialog sees it, on a memory DC.
ColourAnswer AskColour(HWND hDialog, HWND hControl) {
    // The DC starts with a text colour and a background mode that the link does not use, so a
    // handler that leaves either alone is noticed in the answer.
    HDC hdc = ::CreateCompatibleDC(nullptr);
    ::SetTextColor(hdc, RGB(7, 7, 7));
    ::SetBkMode(hdc, OPAQUE);
    // Sent to the dialog and not to the control, as a static does when it paints; the dialog has
    // to reflect it to the object attached to that window.
    LRESULT brush =
        ::SendMessageW(hDialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(hControl));
    // Read before the DC is deleted, since the colour and the mode live in it.
    ColourAnswer answer{::GetTextColor(hdc), ::GetBkMode(hdc), brush};
    ::DeleteDC(hdc);
    return answer;
}

// The messages are sent, not posted, so the whole handling of the click, the opening of the target
// included, is over when this returns. The point (2,2) has to lie inside the link's client area.
void Click(HWND hControl) {
    ::SendMessageW(hControl, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    ::SendMessageW(hControl, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
}

// Runs `body` inside the links dialog.
int RunLinks(const CHarnessDialog::Body& body) {
    // The body gets the live dialog and does its checks there. A failed ASSERT in a body leaves
    // just that lambda, so the test goes on after RunLinks.
    CHarnessDialog dlg(IDD_LINKS, body);
    return static_cast<int>(dlg.DoModal());
}

// ---- Attach ----

TEST(HyperLinkAttach, TargetAndTextFillEachOtherAndTheTooltipShowsTheTarget) {
    // The link objects are declared outside the body so that they outlive their windows, which are
    // destroyed before DoModal returns.
    CProbeLink fromText, fromTarget;
    ASSERT_EQ(IDOK, RunLinks([&](CHarnessDialog& d) {
                  ASSERT_TRUE(fromText.SubclassDlgItem(IDC_LINK_TEXT, &d));
                  // No target was set before the attach, so the control's own text becomes the
                  // target and, through it, the tooltip.
                  EXPECT_EQ(CString("链接文字 Zarvik"), fromText.GetTarget());
                  EXPECT_EQ(CString("链接文字 Zarvik"), fromText.TipText());
                  EXPECT_EQ(1, fromText.ToolCount());
                  // Without SS_NOTIFY a static is transparent to the mouse and would get neither
                  // moves nor clicks.
                  EXPECT_TRUE(fromText.GetStyle() & SS_NOTIFY);

                  // The opposite direction: a target set before the attach fills a control whose
                  // text is empty.
                  fromTarget.SetTarget("http://www.example.com/");
                  ASSERT_TRUE(fromTarget.SubclassDlgItem(IDC_LINK_EMPTY, &d));
                  EXPECT_EQ(L"http://www.example.com/", WindowTextW(fromTarget.m_hWnd));
                  EXPECT_EQ(CString("http://www.example.com/"), fromTarget.TipText());
              }));
}

// 14 at 96 DPI (the test prefix's), scaled by the screen's DPI.
TEST(HyperLinkAttach, TheLinkFontIsTheControlsFontAtHeight14ScaledByTheDpiUnderlined) {
    CProbeLink link;
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    const LONG height = hyperlink::LinkFontHeight(dpi);
    ASSERT_EQ(IDOK, RunLinks([&](CHarnessDialog& d) {
                  LOGFONTW dialogFont = FontOf(d.m_hWnd);
                  ASSERT_TRUE(link.SubclassDlgItem(IDC_LINK_TEXT, &d));
                  LOGFONTW linkFont = FontOf(link.m_hWnd);
                  EXPECT_EQ(height, linkFont.lfHeight) << dpi << " DPI";
                  EXPECT_EQ(1, linkFont.lfUnderline);
                  EXPECT_STREQ(dialogFont.lfFaceName, linkFont.lfFaceName);
                  EXPECT_EQ(dialogFont.lfCharSet, linkFont.lfCharSet);
                  EXPECT_EQ(dialogFont.lfWeight, linkFont.lfWeight);

                  link.SetUnderlined(FALSE);
                  EXPECT_EQ(0, FontOf(link.m_hWnd).lfUnderline);
                  EXPECT_EQ(height, FontOf(link.m_hWnd).lfHeight);  // the height stays
                  EXPECT_FALSE(link.IsUnderlined());
              }));
}

TEST(HyperLinkAttach, SetTargetChangesTheTooltipButNotTheShownText) {
    CProbeLink link;
    ASSERT_EQ(IDOK, RunLinks([&](CHarnessDialog& d) {
                  ASSERT_TRUE(link.SubclassDlgItem(IDC_LINK_TEXT, &d));
                  // Measured after the attach, so this is already the fitted rectangle, and
                  // fitting once more must not move or resize it.
                  CRect before = RectInParent(link.m_hWnd);
                  link.SetTarget("http://www.example.org/zarvik");
                  EXPECT_EQ(CString("http://www.example.org/zarvik"), link.GetTarget());
                  EXPECT_EQ(CString("http://www.example.org/zarvik"), link.TipText());
                  EXPECT_EQ(L"链接文字 Zarvik", WindowTextW(link.m_hWnd));
                  EXPECT_EQ(before, RectInParent(link.m_hWnd));  // fitted again to the unchanged text
              }));
}

#ifdef ZARVIK_DEBUG_BUILD
// Debug builds raise one assertion box here, yet the attach itself still succeeds. The recorder is
// created before the dialog runs so that it catches the box.
TEST(HyperLinkAttach, AControlWithNeitherTextNorTargetIsAssertedByItsSourceFile) {
    CBoxRecorder boxes;
    CProbeLink link;
    ASSERT_EQ(IDOK, RunLinks([&](CHarnessDialog& d) { ASSERT_TRUE(link.SubclassDlgItem(IDC_LINK_EMPTY, &d)); }));
    ASSERT_EQ(1u, boxes.m_boxes.size());
    // Find gives -1 when the text is absent, so this line asks for the file name and the next one
    // asks that no failed expression is quoted.
    EXPECT_NE(-1, boxes.m_boxes[0].strText.Find("File: HYPERLINK"));
    EXPECT_EQ(-1, boxes.m_boxes[0].strText.Find("Expression"));
}
#endif

// ---- Fit to text ----

TEST(HyperLinkFit, EachAlignmentKeepsItsEdgeAndTakesTheTextSize) {
    CProbeLink left, right, centred, unfitted;
    ASSERT_EQ(IDOK, RunLinks([&](CHarnessDialog& d) {
                  // The four rectangles are read through plain window handles before any object is
                  // attached, because the attach fits the control at once.
                  CRect leftBefore = RectInParent(::GetDlgItem(d.m_hWnd, IDC_LINK_TEXT));
                  CRect rightBefore = RectInParent(::GetDlgItem(d.m_hWnd, IDC_LINK_RIGHT));
                  CRect centreBefore = RectInParent(::GetDlgItem(d.m_hWnd, IDC_LINK_CENTER));
                  CRect noFitBefore = RectInParent(::GetDlgItem(d.m_hWnd, IDC_LINK_NOFIT));
                  ASSERT_TRUE(left.SubclassDlgItem(IDC_LINK_TEXT, &d));
                  ASSERT_TRUE(right.SubclassDlgItem(IDC_LINK_RIGHT, &d));
                  ASSERT_TRUE(centred.SubclassDlgItem(IDC_LINK_CENTER, &d));
                  // Has to come before the attach; afterwards the control would already have been
                  // fitted and its first size lost.
                  unfitted.SetFitToText(FALSE);
                  ASSERT_TRUE(unfitted.SubclassDlgItem(IDC_LINK_NOFIT, &d));

                  CSize text = TextExtentWithLinkFont(left.m_hWnd);
                  CRect got = RectInParent(left.m_hWnd);
                  EXPECT_EQ(leftBefore.TopLeft(), got.TopLeft());
                  EXPECT_EQ(text, got.Size());

                  text = TextExtentWithLinkFont(right.m_hWnd);
                  got = RectInParent(right.m_hWnd);
                  EXPECT_EQ(rightBefore.right, got.right);
                  EXPECT_EQ(rightBefore.top, got.top);
                  EXPECT_EQ(text, got.Size());

                  text = TextExtentWithLinkFont(centred.m_hWnd);
                  got = RectInParent(centred.m_hWnd);
                  // The sum of two opposite edges is twice the centre, so this compares centres
                  // without halving. A box from 10 to 111 has the sum 121; a text 50 wide can sit
                  // at 35 to 85 with the sum 120, and the odd pixel is what the tolerance of 1
                  // allows.
                  EXPECT_LE(std::abs((got.left + got.right) - (centreBefore.left + centreBefore.right)), 1);
                  EXPECT_LE(std::abs((got.top + got.bottom) - (centreBefore.top + centreBefore.bottom)), 1);
                  EXPECT_LE(std::abs(got.Width() - text.cx), 1);
                  EXPECT_LE(std::abs(got.Height() - text.cy), 1);

                  EXPECT_EQ(noFitBefore, RectInParent(unfitted.m_hWnd));
                  unfitted.SetFitToText(FALSE);
                  EXPECT_EQ(noFitBefore, RectInParent(unfitted.m_hWnd));
                  // On an attached control, switching the fit on resizes it right away, without a
                  // new text or target.
                  unfitted.SetFitToText(TRUE);
                  EXPECT_EQ(TextExtentWithLinkFont(unfitted.m_hWnd), RectInParent(unfitted.m_hWnd).Size());
              }));
}

// ---- Colours, hot tracking and cursor ----

TEST(HyperLinkColours, TheReflectedColourRequestFollowsNormalHotAndFollowedStates) {
    CProbeLink link;
    ASSERT_EQ(IDOK, RunLinks([&](CHarnessDialog& d) {
                  ASSERT_TRUE(link.SubclassDlgItem(IDC_LINK_TEXT, &d));
                  // The hollow stock brush paints nothing; with the transparent mode the dialog's
                  // background shows behind the text.
                  const LRESULT hollow = reinterpret_cast<LRESULT>(::GetStockObject(NULL_BRUSH));
                  ColourAnswer normal = AskColour(d.m_hWnd, link.m_hWnd);
                  EXPECT_EQ(RGB(0, 0, 238), normal.text);
                  EXPECT_EQ(TRANSPARENT, normal.bkMode);
                  EXPECT_EQ(hollow, normal.brush);

                  ::SendMessageW(link.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));  // the pointer comes in
                  EXPECT_TRUE(link.m_bHot);
                  // The capture lets the link receive moves outside its own area, which is how it
                  // learns that the pointer has left.
                  EXPECT_EQ(link.m_hWnd, ::GetCapture());
                  EXPECT_EQ(link.GetHotColor(), AskColour(d.m_hWnd, link.m_hWnd).text);
                  link.SetFollowed(TRUE);
                  EXPECT_EQ(link.GetHotColor(), AskColour(d.m_hWnd, link.m_hWnd).text);  // hot wins

                  // The right and bottom of a client rectangle are exclusive: with a client of 80
                  // by 14 the last pixel is (79,13), and (80,14) is the first point outside.
                  CRect client;
                  link.GetClientRect(&client);
                  ::SendMessageW(link.m_hWnd, WM_MOUSEMOVE, 0,
                                 MAKELPARAM(client.right, client.bottom));  // edge: outside
                  EXPECT_FALSE(link.m_bHot);
                  EXPECT_EQ(nullptr, ::GetCapture());
                  // The followed flag was set while the link was hot and had no visible effect
                  // then; it decides the colour once the hot state ends.
                  EXPECT_EQ(RGB(85, 26, 139), AskColour(d.m_hWnd, link.m_hWnd).text);

                  link.SetFollowed(FALSE);
                  EXPECT_EQ(RGB(0, 0, 238), AskColour(d.m_hWnd, link.m_hWnd).text);

                  // A static without an object gets the dialog's own colouring.
                  ColourAnswer plain = AskColour(d.m_hWnd, ::GetDlgItem(d.m_hWnd, IDC_PLAIN));
                  EXPECT_NE(hollow, plain.brush);
                  EXPECT_NE(0, plain.brush);
              }));
}

TEST(HyperLinkColours, ALinkStaysHotWhenAnotherWindowTakesTheCaptureUntilAMoveOutside) {
    CProbeLink link;
    ASSERT_EQ(IDOK, RunLinks([&](CHarnessDialog& d) {
                  ASSERT_TRUE(link.SubclassDlgItem(IDC_LINK_TEXT, &d));
                  ::SendMessageW(link.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
                  ::SetCapture(d.m_hWnd);
                  // Losing the capture does not end the hot state. That is left to the next move
                  // that falls outside the client area, as the end of this test shows.
                  EXPECT_TRUE(link.m_bHot);
                  EXPECT_EQ(link.GetHotColor(), AskColour(d.m_hWnd, link.m_hWnd).text);
                  ::ReleaseCapture();
                  ::SendMessageW(link.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(-3, 1));
                  EXPECT_FALSE(link.m_bHot);
                  EXPECT_EQ(RGB(0, 0, 238), AskColour(d.m_hWnd, link.m_hWnd).text);
              }));
}

#ifdef ZARVIK_DEBUG_BUILD
TEST(HyperLinkColours, AColourRequestOfAnotherKindIsAssertedAndServedAlike) {
    CBoxRecorder boxes;
    CProbeLink link;
    // Filled inside the dialog and checked after it has closed, next to the recorded box.
    LRESULT brush = 0;
    COLORREF text = 0;
    ASSERT_EQ(IDOK, RunLinks([&](CHarnessDialog& d) {
                  ASSERT_TRUE(link.SubclassDlgItem(IDC_LINK_TEXT, &d));
                  HDC hdc = ::CreateCompatibleDC(nullptr);
                  // An edit's colour request carrying a static's handle. The reflected handler
                  // asserts on the kind, then answers with the same brush and colour as for a
                  // static.
                  brush = ::SendMessageW(d.m_hWnd, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(hdc),
                                         reinterpret_cast<LPARAM>(link.m_hWnd));
                  text = ::GetTextColor(hdc);
                  ::DeleteDC(hdc);
              }));
    EXPECT_EQ(reinterpret_cast<LRESULT>(::GetStockObject(NULL_BRUSH)), brush);
    EXPECT_EQ(RGB(0, 0, 238), text);
    ASSERT_EQ(1u, boxes.m_boxes.size());
    EXPECT_NE(-1, boxes.m_boxes[0].strText.Find("File: HYPERLINK"));
}
#endif

TEST(HyperLinkColours, AHotColourOfMinusOneIsTheHighlightColourOfThatMoment) {
    // The link has no window here: the colour getters work on an object that was never attached.
    CHyperLink link;
    EXPECT_EQ(::GetSysColor(COLOR_HIGHLIGHT), link.GetHotColor());
    link.SetColors(RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3));
    EXPECT_EQ(RGB(1, 1, 1), link.GetNormalColor());
    EXPECT_EQ(RGB(2, 2, 2), link.GetFollowedColor());
    EXPECT_EQ(RGB(3, 3, 3), link.GetHotColor());
    // As a COLORREF, -1 is 0xFFFFFFFF. RGB() leaves the top byte zero, so the mark cannot be
    // mistaken for a colour made with it.
    link.SetColors(RGB(1, 1, 1), RGB(2, 2, 2), static_cast<COLORREF>(-1));
    EXPECT_EQ(::GetSysColor(COLOR_HIGHLIGHT), link.GetHotColor());
}

TEST(HyperLinkCursor, TheHotCursorIsSetOverTheLinkAndNoCursorMeansFalse) {
    CProbeLink link;
    HCURSOR hand = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32649));  // IDC_HAND
    // Both start at the opposite of the expected answer, so a body that stops early cannot pass
    // for a right result.
    LRESULT withCursor = 0, withoutCursor = 1;
    HCURSOR shown = nullptr;
    ASSERT_EQ(IDOK, RunLinks([&](CHarnessDialog& d) {
                  ASSERT_TRUE(link.SubclassDlgItem(IDC_LINK_TEXT, &d));
                  link.SetHotCursor(hand);
                  ::SetCursor(nullptr);
                  // The cursor was cleared just before, so the one read back afterwards must have
                  // been set by this message.
                  withCursor = ::SendMessageW(link.m_hWnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(link.m_hWnd),
                                              MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
                  shown = ::GetCursor();
                  // Cleared directly in the member, because SetHotCursor(nullptr) would go looking
                  // for the fallback cursor instead of leaving none.
                  link.m_hHotCursor = nullptr;
                  withoutCursor = ::SendMessageW(link.m_hWnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(link.m_hWnd),
                                                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
              }));
    ASSERT_NE(nullptr, hand);
    EXPECT_EQ(TRUE, withCursor);
    EXPECT_EQ(hand, shown);
    EXPECT_EQ(FALSE, withoutCursor);
}

std::wstring HelpViewerPath() {
    wchar_t directory[MAX_PATH] = {};
    ::GetWindowsDirectoryW(directory, MAX_PATH);
    return std::wstring(directory) + L"\\winhlp32.exe";
}

TEST(HyperLinkCursor, WithoutTheHelpViewerNoFallbackCursorIsHeld) {
    if (::GetFileAttributesW(HelpViewerPath().c_str()) != INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "this system has the help viewer";
    CHyperLink link;
    link.SetHotCursor(nullptr);
    EXPECT_EQ(nullptr, link.GetHotCursor());
}

TEST(HyperLinkCursor, TheFallbackIsAPrivateCopyOfTheHelpViewersCursor106LoadedAgainOnEachNull) {
    const std::wstring viewer = HelpViewerPath();
    // Skipped so that the system's own file is neither replaced nor deleted below. The copy that
    // follows also refuses to overwrite an existing file.
    if (::GetFileAttributesW(viewer.c_str()) != INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "this system has a help viewer of its own";
    // Our recorder carries cursor 106: it stands in for the viewer while this test runs.
    ASSERT_TRUE(::CopyFileW(RecorderPath().c_str(), viewer.c_str(), TRUE));
    CHyperLink link;
    link.SetHotCursor(nullptr);
    HCURSOR first = link.GetHotCursor();
    link.SetHotCursor(nullptr);
    HCURSOR second = link.GetHotCursor();
    ::DeleteFileW(viewer.c_str());
    ASSERT_NE(nullptr, first);
    EXPECT_NE(first, second);  // a new copy; the previous one is left alone
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(first, &info));  // still valid after the module was released
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(16u, info.xHotspot);
    // GetIconInfo hands out new bitmaps that the caller has to delete; the cursor itself is not
    // touched by this.
    if (info.hbmMask) ::DeleteObject(info.hbmMask);
    if (info.hbmColor) ::DeleteObject(info.hbmColor);
}

// Every message sent to a window of this thread, for the pre-translation test.
struct RelaySeen {
    HWND hTip = nullptr;
    HWND hLink = nullptr;
    int relayed = 0;
};
// Global because a hook procedure gets no pointer of the caller's own; the test fills in the
// handles and reads the count.
RelaySeen g_relay;

LRESULT CALLBACK WatchSends(int code, WPARAM wParam, LPARAM lParam) {
    const CWPSTRUCT* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    // For TTM_RELAYEVENT the lParam points to the original mouse message. Its window and kind are
    // checked as well, so relays of other messages or for other controls are not counted.
    if (code == HC_ACTION && sent->hwnd == g_relay.hTip && sent->message == TTM_RELAYEVENT) {
        const MSG* relayed = reinterpret_cast<const MSG*>(sent->lParam);
        if (relayed && relayed->hwnd == g_relay.hLink && relayed->message == WM_MOUSEMOVE) ++g_relay.relayed;
    }
    // Passed on in every case, so that other hooks still see the message.
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(HyperLinkTooltip, MouseMessagesFetchedByTheModalLoopAreRelayedToTheTooltip) {
    // Starts from zero again, as the global keeps its count when the tests are repeated in one
    // process.
    g_relay = RelaySeen{};
    CProbeLink link;
    // Limited to this thread, so the procedure can live in the program itself and no module handle
    // is needed.
    HHOOK hook = ::SetWindowsHookExW(WH_CALLWNDPROC, &WatchSends, nullptr, ::GetCurrentThreadId());
    ASSERT_NE(nullptr, hook);
    CHarnessDialog dlg(IDD_LINKS, [&](CHarnessDialog& d) {
        ASSERT_TRUE(link.SubclassDlgItem(IDC_LINK_TEXT, &d));
        // The handles exist only from the attach on. Until they are stored, the hook has no window
        // to match.
        g_relay.hTip = link.TipWindow();
        g_relay.hLink = link.m_hWnd;
        ::PostMessageW(link.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
        ::PostMessageW(d.m_hWnd, WM_COMMAND, IDOK, 0);  // after the move has been fetched
        // The two messages above are posted because only messages fetched by the loop pass through
        // pre-translation; sent ones go straight to the window procedure. The loop therefore has
        // to go on after this body, until the posted IDOK closes the dialog.
        d.m_bKeepRunning = true;
    });
    EXPECT_EQ(IDOK, dlg.DoModal());
    ::UnhookWindowsHookEx(hook);
    EXPECT_EQ(1, g_relay.relayed);
    EXPECT_TRUE(link.m_bHot);  // the move was dispatched too, after the relay
}

// ---- Opening the target ----

// Points HKCR\.htm at a file type of the test's choosing and puts everything back afterwards. The
// original value is also kept under HKCU while the test runs, so a run that was killed midway is
// repaired by the next one (the Wine prefix is shared with other tests).
class HyperLinkOpen : public ::testing::Test {
protected:
    void SetUp() override {
        ::DeleteFileW(RecorderLog().c_str());
        std::wstring saved;
        // The repair comes before the current value is read. Otherwise the file type left by a
        // killed run would be saved as the original.
        if (ReadDefault(HKEY_CURRENT_USER, BACKUP_KEY, &saved)) {
            m_hadHtm = saved != NO_HTM_MARK;
            m_oldHtm = saved;
            Restore();
        }
        m_hadHtm = ReadDefault(HKEY_CLASSES_ROOT, L".htm", &m_oldHtm);
        // Written before a test body can touch .htm, so there is no moment at which the original
        // value exists nowhere.
        SetDefault(HKEY_CURRENT_USER, BACKUP_KEY, m_hadHtm ? m_oldHtm : std::wstring(NO_HTM_MARK));
    }

    void TearDown() override {
        // Restores first and drops the backup afterwards: a run killed between the two still
        // leaves the next one something to repair from.
        Restore();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, LIMITS_KEY);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, BACKUP_KEY);
        ::DeleteFileW(RecorderLog().c_str());
    }

    // Used for both the repair in SetUp and the normal end, so m_hadHtm and m_oldHtm must be set
    // before the call.
    void Restore() {
        if (m_hadHtm)
            SetDefault(HKEY_CLASSES_ROOT, L".htm", m_oldHtm);
        else
            ::RegDeleteTreeW(HKEY_CLASSES_ROOT, L".htm");
        ::RegDeleteTreeW(HKEY_CLASSES_ROOT, TEST_FILE_TYPE);
    }

    // On failure *value is left as it was. The caller has to go by the result, as an empty default
    // value is a success.
    static bool ReadDefault(HKEY root, const wchar_t* key, std::wstring* value) {
        HKEY hKey = nullptr;
        if (::RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS) return false;
        wchar_t buffer[512] = {};
        // One character is held back because the registry does not promise a terminator; the
        // zeroed buffer supplies it. That leaves room for 511 characters, and a longer value
        // counts as unreadable.
        DWORD size = sizeof(buffer) - sizeof(wchar_t);
        bool ok = ::RegQueryValueExW(hKey, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) ==
                  ERROR_SUCCESS;
        ::RegCloseKey(hKey);
        if (ok) *value = buffer;
        return ok;
    }

    static void SetDefault(HKEY root, const std::wstring& key, const std::wstring& value) {
        HKEY hKey = nullptr;
        // Opens the key if it exists and otherwise creates it with the missing keys above it. A
        // failed ASSERT returns from this helper but not from the test that called it.
        ASSERT_EQ(ERROR_SUCCESS,
                  ::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey, nullptr));
        ::RegSetValueExW(hKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(hKey);
    }

    // HKCR\.htm -> our type, whose open command runs the recorder with the placeholder in quotes.
    static void RegisterRecorderForHtm() {
        SetDefault(HKEY_CLASSES_ROOT, L".htm", TEST_FILE_TYPE);
        // The arguments around the placeholder make the cut visible in the log: --fallback must
        // arrive and --lost must not.
        SetDefault(HKEY_CLASSES_ROOT, std::wstring(TEST_FILE_TYPE) + L"\\shell\\open\\command",
                   L"\"" + RecorderPath() + L"\" --fallback \"%1\" --lost");
    }

    // Attaches `link` with `target` in the links dialog and clicks it.
    static void ClickTarget(CProbeLink& link, const char* target, BOOL followedBefore) {
        ASSERT_EQ(IDOK, RunLinks([&](CHarnessDialog& d) {
                      // The target is set before the attach, so it is kept although the control
                      // has a text of its own.
                      link.SetTarget(target);
                      ASSERT_TRUE(link.SubclassDlgItem(IDC_LINK_TEXT, &d));
                      // Put in place right before the click, so that a flag found changed
                      // afterwards was changed by the attempt to open.
                      link.SetFollowed(followedBefore);
                      Click(link.m_hWnd);
                  }));
    }

    // Says whether m_oldHtm holds a value to write back; when false, Restore deletes the .htm key.
    bool m_hadHtm = false;
    std::wstring m_oldHtm;
};

TEST_F(HyperLinkOpen, AClickOpensTheTargetThroughTheShellAndMarksTheLinkFollowed) {
    CBoxRecorder boxes;
    CProbeLink link;
    // The recorder is its own target: the shell can run it directly, and its log then shows how it
    // was started.
    std::string target = AfxTextFromWide(RecorderPath().c_str());
    ClickTarget(link, target.c_str(), FALSE);
    std::string line = WaitForRecorderLine(RECORDER_WAIT_MS);
    EXPECT_NE(std::string::npos, line.find("link_recorder.exe")) << line;
    EXPECT_EQ(std::string::npos, line.find("--fallback")) << line;  // the shell, not the registry
    EXPECT_TRUE(link.IsFollowed());
    EXPECT_TRUE(boxes.m_boxes.empty());
}

TEST_F(HyperLinkOpen, WhenTheShellFailsTheRegisteredHtmProgramGetsTheCutCommandAndTheTarget) {
    RegisterRecorderForHtm();
    CBoxRecorder boxes;
    CProbeLink link;
    ClickTarget(link, MISSING_TARGET, FALSE);
    std::string line = WaitForRecorderLine(RECORDER_WAIT_MS);
    // Cut before the quoted placeholder (its trailing arguments lost); the blank before it and the
    // appended one, then the target unquoted.
    EXPECT_EQ("\"" + Utf8(RecorderPath()) + "\" --fallback  " + MISSING_TARGET, line);
    EXPECT_TRUE(link.IsFollowed());
    EXPECT_TRUE(boxes.m_boxes.empty());
}

TEST_F(HyperLinkOpen, WithoutAnHtmKeyOrItsOpenCommandTheShellsStatusIsReportedAndFollowedIsCleared) {
    // The first round has no .htm key at all; the second has one that names a type without an open
    // command. Both must end in the same box.
    for (bool htmKeyPresent : {false, true}) {
        ::RegDeleteTreeW(HKEY_CLASSES_ROOT, L".htm");
        if (htmKeyPresent) SetDefault(HKEY_CLASSES_ROOT, L".htm", TYPE_WITHOUT_COMMAND);
        CBoxRecorder boxes;
        CProbeLink link;
        ClickTarget(link, MISSING_TARGET, TRUE);
        EXPECT_FALSE(link.IsFollowed()) << htmKeyPresent;  // a failed attempt clears the flag set before
        ASSERT_EQ(1u, boxes.m_boxes.size()) << htmKeyPresent;
        EXPECT_EQ(CString("Unable to open hyperlink:\n\nThe specified file was not found."), boxes.m_boxes[0].strText);
        EXPECT_EQ(CString(ModuleBaseName()), boxes.m_boxes[0].strCaption);
        EXPECT_EQ(static_cast<UINT>(MB_ICONEXCLAMATION), boxes.m_boxes[0].nType);
    }
    // Nothing should have been started, so a short look is enough. SetUp deleted the log, so a
    // line here could not come from an earlier test.
    EXPECT_EQ(std::string(), WaitForRecorderLine(0));
}

TEST_F(HyperLinkOpen, ACommandTooLongForItsBufferIsNotRunAndReportsOutOfMemory) {
    RegisterRecorderForHtm();
    CBoxRecorder boxes;
    CProbeLink link;
    // The folder does not exist, so the shell fails first and the fallback is tried. The target
    // alone has 22 + 600 = 622 characters, and the recorder's command comes on top.
    std::string target = std::string("Z:\\zarvik-no-such-dir\\") + std::string(600, 'a');
    ClickTarget(link, target.c_str(), FALSE);
    EXPECT_FALSE(link.IsFollowed());
    ASSERT_EQ(1u, boxes.m_boxes.size());
    // Compared with the text that the logic gives for this status, so the test ties the box to the
    // status and not to a wording.
    EXPECT_EQ(CString(hyperlink::OpenErrorMessage(hyperlink::STATUS_COMMAND_TOO_LONG)), boxes.m_boxes[0].strText);
    EXPECT_EQ(std::string(), WaitForRecorderLine(0));
}

TEST_F(HyperLinkOpen, ARegistryValueLongerThan259CharactersIsUnreadableAndNeverCut) {
    struct LimitCase {
        size_t length;
        LONG result;
    };
    // The values lie on both sides of the limit: 259 characters and the terminator fill 260
    // places, while 260 characters need 261. An empty value is a successful read too.
    const LimitCase cases[] = {
        {0, ERROR_SUCCESS}, {259, ERROR_SUCCESS}, {260, ERROR_MORE_DATA}, {400, ERROR_MORE_DATA}};
    CProbeLink link;
    for (const LimitCase& c : cases) {
        std::wstring value(c.length, L'v');
        SetDefault(HKEY_CURRENT_USER, LIMITS_KEY, value);
        // Filled beforehand so that a failed read that leaves the output alone is noticed; it has
        // to come back empty.
        CString read = "stale";
        EXPECT_EQ(c.result, link.ReadRegDefault(HKEY_CURRENT_USER, "Software\\ZarvikLinkTest", read)) << c.length;
        EXPECT_EQ(c.result == ERROR_SUCCESS ? CString(AfxTextFromWide(value.c_str())) : CString(), read) << c.length;
    }
    CString read = "stale";
    EXPECT_NE(ERROR_SUCCESS, link.ReadRegDefault(HKEY_CURRENT_USER, "Software\\ZarvikLinkTest\\none", read));
    EXPECT_TRUE(read.IsEmpty());

    // An over-long .htm type name: the fallback is not built and the shell's status is reported.
    SetDefault(HKEY_CLASSES_ROOT, L".htm", std::wstring(300, L't'));
    CBoxRecorder boxes;
    CProbeLink clicked;
    ClickTarget(clicked, MISSING_TARGET, FALSE);
    // The type name of 300 characters is past the limit of 259, so reading it fails and no command
    // is looked up. The one box shows the shell's own error, not one about the registry.
    ASSERT_EQ(1u, boxes.m_boxes.size());
    EXPECT_EQ(CString("Unable to open hyperlink:\n\nThe specified file was not found."), boxes.m_boxes[0].strText);
}

}  // namespace
