// The receive display's writes under Wine: written in pieces, the control holds exactly the text,
// laid out in the same lines as the text written whole, shown from its start with the caret at 0,
// its modified flag clear and its scroll bar set from the final text.
#include <gtest/gtest.h>

#include <string>

#include "app/DialogTexts.h"
#include "app/receive/EditWrites.h"
#include "app/receive/LineBreaks.h"
#include "framework/AfxText.h"

namespace {

// Edit 1010 as the dialog template has it: multi-line, wrapping, vertical scroll bar.
constexpr DWORD RECEIVE_EDIT_STYLE =
    WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL;

std::wstring HexLog(int bytes, int first = 0) {
    std::wstring text;
    wchar_t cell[4];
    for (int i = 0; i < bytes; ++i) {
        swprintf(cell, 4, L"%02X ", (first + i) & 0xFF);
        text += cell;
    }
    return text;
}

std::wstring TextOf(HWND edit) {
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(edit)) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
    return text;
}

class ReceiveEditWrite : public ::testing::Test {
protected:
    void SetUp() override {
        m_parent = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 480, 400, nullptr, nullptr,
                                     nullptr, nullptr);
        ASSERT_NE(m_parent, nullptr);
        m_font = ::CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, L"SimSun");
        m_edit = MakeEdit();
        m_whole = MakeEdit();
    }
    void TearDown() override {
        ::DestroyWindow(m_parent);
        ::DeleteObject(m_font);
    }
    HWND MakeEdit() {
        HWND edit =
            ::CreateWindowExW(0, L"EDIT", L"", RECEIVE_EDIT_STYLE, 0, 0, 436, 130, m_parent, nullptr, nullptr, nullptr);
        ::SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
        ::SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
        ::SendMessageW(edit, EM_SETWORDBREAKPROC, 0, reinterpret_cast<LPARAM>(&ReceiveWordBreakProc));
        return edit;
    }
    // What the display must show after any write of `text`: that text, in the lines of a control
    // given it whole, from its start, the caret at 0, unmodified, the scroll bar at the top of a range
    // of all its lines.
    void ExpectShown(const std::wstring& text, size_t returned, const char* what) {
        EXPECT_EQ(returned, text.size()) << what;
        ASSERT_TRUE(TextOf(m_edit) == text) << what << ": the control's text differs";
        ::SetWindowTextW(m_whole, text.c_str());
        const LRESULT lines = ::SendMessageW(m_whole, EM_GETLINECOUNT, 0, 0);
        ASSERT_EQ(::SendMessageW(m_edit, EM_GETLINECOUNT, 0, 0), lines) << what;
        for (LRESULT line = 0; line < lines; ++line)
            ASSERT_EQ(::SendMessageW(m_edit, EM_LINEINDEX, static_cast<WPARAM>(line), 0),
                      ::SendMessageW(m_whole, EM_LINEINDEX, static_cast<WPARAM>(line), 0))
                << what << ", line " << line;
        DWORD start = 1, end = 1;
        ::SendMessageW(m_edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(start, 0u) << what;
        EXPECT_EQ(end, 0u) << what;
        EXPECT_EQ(::SendMessageW(m_edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0) << what;
        EXPECT_EQ(::SendMessageW(m_edit, EM_GETMODIFY, 0, 0), 0) << what;
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_POS;
        ASSERT_TRUE(::GetScrollInfo(m_edit, SB_VERT, &info)) << what;
        EXPECT_EQ(info.nMax, static_cast<int>(lines) - 1) << what << ": the scroll bar was left with an old range";
        EXPECT_EQ(info.nPos, 0) << what;
    }

    HWND m_parent = nullptr;
    HFONT m_font = nullptr;
    HWND m_edit = nullptr;   // written as the display writes
    HWND m_whole = nullptr;  // given each text whole, for its lines
};

TEST_F(ReceiveEditWrite, ReplaceThenAppendsInPiecesShowExactlyTheTextFromItsStart) {
    const std::wstring help = AfxWideFromText(dialogtext::kHelpText, -1);
    // The help text's first CR LF, to split a piece between its two halves.
    const size_t crlf = help.find(L"\r\n");
    ASSERT_NE(crlf, std::wstring::npos);
    struct Case {
        const char* what;
        std::wstring first;
        std::vector<std::wstring> appends;
        size_t piece;
    };
    const Case cases[] = {
        {"a stream onto an empty display", L"", {HexLog(1), HexLog(700, 1), HexLog(2000, 701)}, 97},
        {"the help text, a piece ending inside a CR LF", help, {HexLog(300)}, crlf + 1},
        {"appends after the help text, pieces ending inside a CR LF", L"", {help, help, HexLog(50)}, crlf + 1},
        {"a character outside the BMP across a piece boundary", L"", {L"AB\U0001F600CD", HexLog(40)}, 3},
        {"one piece for each write", HexLog(20), {HexLog(400, 20)}, RECEIVE_EDIT_PIECE_CHARS},
    };
    for (const Case& c : cases) {
        std::wstring text = c.first;
        ExpectShown(text, ReplaceReceiveText(m_edit, text, c.piece), c.what);
        for (const std::wstring& tail : c.appends) {
            // The operator scrolled down and moved the caret meanwhile: the write shows the start again.
            ::SendMessageW(m_edit, EM_LINESCROLL, 0, 3);
            ::SendMessageW(m_edit, EM_SETSEL, 2, 5);
            const size_t shown = text.size();
            text += tail;
            ExpectShown(text, AppendReceiveText(m_edit, shown, tail, c.piece), c.what);
        }
    }
}

TEST_F(ReceiveEditWrite, ALongReplacementIsWrittenWholeAndAnEmptyOneClearsTheDisplay) {
    const std::wstring log = HexLog(6000);
    ExpectShown(log, ReplaceReceiveText(m_edit, log), "a long log");
    ::SendMessageW(m_edit, EM_SETMODIFY, TRUE, 0);  // typed into
    ExpectShown(L"", ReplaceReceiveText(m_edit, L""), "cleared");
    EXPECT_EQ(AppendReceiveText(m_edit, 0, L""), 0u);
}

}  // namespace
