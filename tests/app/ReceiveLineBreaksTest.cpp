// The receive display's word breaks under Wine: an edit control with them lays out every kind of
// text the display shows (the hex log, the help text, text without spaces) in the same lines as one
// with the control's own breaks, and the word queries answer as the control's own would. Called as
// Windows calls it (the control's whole text and its length), each answer looks at a bounded window.
#include <gtest/gtest.h>

#include <string>

#include "app/DialogTexts.h"
#include "app/receive/LineBreaks.h"
#include "framework/AfxText.h"

namespace {

// Edit 1010 as the dialog template has it: multi-line, wrapping, vertical scroll bar.
constexpr DWORD RECEIVE_EDIT_STYLE =
    WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL;
constexpr int EDIT_WIDTH = 436;
constexpr int EDIT_HEIGHT = 130;

std::wstring HexLog(int bytes) {
    std::wstring text;
    wchar_t cell[4];
    for (int i = 0; i < bytes; ++i) {
        swprintf(cell, 4, L"%02X ", i & 0xFF);
        text += cell;
    }
    return text;
}

class ReceiveWordBreak : public ::testing::Test {
protected:
    void SetUp() override {
        m_parent = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 480, 400, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_parent, nullptr);
        m_font = ::CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, L"SimSun");
        m_own = MakeEdit();
        m_ours = MakeEdit();
        ::SendMessageW(m_ours, EM_SETWORDBREAKPROC, 0, reinterpret_cast<LPARAM>(&ReceiveWordBreakProc));
    }
    void TearDown() override {
        ::DestroyWindow(m_parent);
        ::DeleteObject(m_font);
    }
    HWND MakeEdit() {
        HWND edit = ::CreateWindowExW(0, L"EDIT", L"", RECEIVE_EDIT_STYLE, 0, 0, EDIT_WIDTH, EDIT_HEIGHT, m_parent,
                                      nullptr, nullptr, nullptr);
        ::SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
        ::SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
        return edit;
    }
    // The text in both controls, written in pieces of `piece` characters as the display appends.
    void Show(const std::wstring& text, size_t piece) {
        for (HWND edit : {m_own, m_ours}) {
            ::SetWindowTextW(edit, L"");
            for (size_t at = 0; at < text.size(); at += piece) {
                const std::wstring part = text.substr(at, piece);
                const LRESULT end = ::GetWindowTextLengthW(edit);
                ::SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(end), end);
                ::SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(part.c_str()));
            }
        }
    }
    void ExpectSameLines(const char* what) {
        const LRESULT lines = ::SendMessageW(m_own, EM_GETLINECOUNT, 0, 0);
        ASSERT_EQ(::SendMessageW(m_ours, EM_GETLINECOUNT, 0, 0), lines) << what;
        EXPECT_GT(lines, 1) << what << ": the text should be long enough to wrap";
        for (LRESULT line = 0; line < lines; ++line)
            ASSERT_EQ(::SendMessageW(m_ours, EM_LINEINDEX, static_cast<WPARAM>(line), 0),
                      ::SendMessageW(m_own, EM_LINEINDEX, static_cast<WPARAM>(line), 0))
                << what << ", line " << line;
    }

    HWND m_parent = nullptr;
    HFONT m_font = nullptr;
    HWND m_own = nullptr;   // the control's own breaks
    HWND m_ours = nullptr;  // ReceiveWordBreakProc
};

TEST_F(ReceiveWordBreak, EveryKindOfShownTextWrapsIntoTheSameLinesAsWithTheControlsOwnBreaks) {
    struct Case {
        const char* what;
        std::wstring text;
        size_t piece;
    };
    const std::wstring help = AfxWideFromText(dialogtext::kHelpText);
    const Case cases[] = {
        {"hex log written whole", HexLog(700), std::wstring::npos},
        {"hex log appended a few bytes at a time", HexLog(700), 3 * 7},
        {"help text", help, std::wstring::npos},
        {"hex log after the help text", help + HexLog(300), 3 * 50},
        {"text without spaces",
         std::wstring(300, L'A') + L"\x4E2D\x6587\x6CA1\x6709\x7A7A\x683C" + std::wstring(200, L'\x5B57'),
         std::wstring::npos},
    };
    for (const Case& c : cases) {
        Show(c.text, c.piece);
        ExpectSameLines(c.what);
    }
}

TEST_F(ReceiveWordBreak, WordQueriesFindTheWordsOfTheHexLog) {
    std::wstring text = L"0A 1B  2C";
    LPWSTR s = text.data();
    const int n = static_cast<int>(text.size());
    struct Case {
        int action, index, expected;
    };
    for (const Case c : {Case{WB_LEFT, 0, 0}, Case{WB_LEFT, 2, 0}, Case{WB_LEFT, 4, 3}, Case{WB_LEFT, 8, 7},
                         Case{WB_RIGHT, 0, 3}, Case{WB_RIGHT, 3, 3}, Case{WB_RIGHT, 4, 7}, Case{WB_RIGHT, 8, n},
                         Case{WB_ISDELIMITER, 2, TRUE}, Case{WB_ISDELIMITER, 1, FALSE}, Case{WB_ISDELIMITER, n, FALSE}})
        EXPECT_EQ(ReceiveWordBreakProc(s, c.index, n, c.action), c.expected)
            << "action " << c.action << " at " << c.index;
    EXPECT_EQ(ReceiveWordBreakProc(nullptr, 3, n, WB_LEFT), 0);
    EXPECT_EQ(ReceiveWordBreakProc(s, 3, 0, WB_RIGHT), 0);
}

// Windows passes the procedure the control's whole text and its length, where Wine passes the line
// being laid out. The fault: answers that scanned from the text's start cost the whole log per call
// (34 ms at 3 M characters), and the display's writes took seconds half a minute into a stream.
TEST_F(ReceiveWordBreak, CalledWithTheWholeTextEachAnswerLooksAtABoundedWindowAtAnyLength) {
    // A line-wide fit is active during the display's writes; in the whole-text form it must not
    // measure from the text's start either.
    ::SendMessageW(m_ours, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    CReceiveLineFit fit(m_ours);
    struct Text {
        const char* what;
        std::wstring text;
    };
    const Text texts[] = {
        {"hex log", HexLog(1000000)},                      // 3 M characters, a break every 3
        {"no break at all", std::wstring(3000000, L'A')},  // the longest search
        {"Chinese", std::wstring(3000000, L'\x5B57')},     // a break before every character
    };
    struct Ask {
        int action;
        const char* name;
        unsigned long long most;  // characters a call may look at
    };
    const Ask asks[] = {{WB_LEFT, "WB_LEFT", 3ull * RECEIVE_BREAK_WINDOW + RECEIVE_BREAK_LOOKAHEAD},
                        {WB_RIGHT, "WB_RIGHT", RECEIVE_BREAK_WINDOW + RECEIVE_BREAK_LOOKAHEAD},
                        {WB_ISDELIMITER, "WB_ISDELIMITER", 2ull * RECEIVE_BREAK_LOOKAHEAD}};
    for (const Text& t : texts) {
        std::wstring text = t.text;
        const int count = static_cast<int>(text.size());
        // The same answer's cost on a short text of the same kind: the long text's may not be more.
        std::wstring shortText = t.text.substr(0, 3000);
        const int shortCount = static_cast<int>(shortText.size());
        for (const Ask& a : asks) {
            for (const int fromEnd : {count, count / 2, 300, 1, 0}) {
                const int index = count - fromEnd;
                const unsigned long long before = ReceiveWordBreakCharsLookedAt();
                ReceiveWordBreakProc(text.data(), index, count, a.action);
                const unsigned long long looked = ReceiveWordBreakCharsLookedAt() - before;
                EXPECT_LE(looked, a.most) << t.what << ", " << a.name << " at " << index;
                if (fromEnd <= 300) {
                    const unsigned long long shortBefore = ReceiveWordBreakCharsLookedAt();
                    ReceiveWordBreakProc(shortText.data(), shortCount - fromEnd, shortCount, a.action);
                    EXPECT_LE(looked, ReceiveWordBreakCharsLookedAt() - shortBefore)
                        << t.what << ", " << a.name << " " << fromEnd << " from the end";
                }
            }
        }
    }
    // And the answers are those of the text near the index.
    std::wstring log = HexLog(1000000);
    const int n = static_cast<int>(log.size());
    struct Case {
        int action, index, expected;
    };
    for (const Case c :
         {Case{WB_LEFT, 1500001, 1500000}, Case{WB_LEFT, 1500000, 1499997}, Case{WB_LEFT, n, n - 3},
          Case{WB_RIGHT, 1500001, 1500003}, Case{WB_RIGHT, n - 1, n}, Case{WB_ISDELIMITER, 1500002, TRUE},
          Case{WB_ISDELIMITER, 1500001, FALSE}, Case{WB_ISDELIMITER, n - 1, TRUE}})
        EXPECT_EQ(ReceiveWordBreakProc(log.data(), c.index, n, c.action), c.expected)
            << "action " << c.action << " at " << c.index;
    std::wstring flat(3000000, L'A');
    EXPECT_EQ(ReceiveWordBreakProc(flat.data(), 3000000, 3000000, WB_LEFT), 0) << "no break: the control cuts";
    EXPECT_EQ(ReceiveWordBreakProc(flat.data(), 0, 3000000, WB_RIGHT), RECEIVE_BREAK_WINDOW) << "the window's end";
}

}  // namespace
