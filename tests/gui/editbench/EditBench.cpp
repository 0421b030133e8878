// edit-bench: the receive display (edit 1010) alone under Wine, to cost its writes. A dialog with the
// main dialog's frame, font and edit control (same style, the display's word breaks and limit)
// takes hex text "%02X " the way the dialog's log does; times come from the performance counter.
//   edit-bench table LOGS PIECES [CHARS]   cost of EM_SETSEL + EM_REPLACESEL per piece, for each log
//                                          length (chars) and piece size (chars); CHARS per cell
//   edit-bench writes LOGS WRITE PIECES    one gathered write of WRITE chars: as one piece with the
//                                          caret moved back (the old way), and as the display does it
//                                          in pieces of each size
//   edit-bench parts                       what one line's measurement is made of
// Lists are comma separated. Prints one line per measurement; never fails on speed.
#include <windows.h>
#include <usp10.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/receive/EditWrites.h"
#include "app/receive/LineBreaks.h"

namespace {

constexpr int ID_EDIT = 1010;
constexpr int ID_DIALOG = 1;

double Now() {
    static LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(freq.QuadPart);
}

std::vector<std::size_t> List(const char* arg) {
    std::vector<std::size_t> out;
    for (const char* p = arg; *p;) {
        char* end = nullptr;
        out.push_back(std::strtoull(p, &end, 10));
        p = *end == ',' ? end + 1 : end;
        if (end == p && *p) break;
    }
    return out;
}

// The log's own text: byte n is shown as "%02X ".
class HexSource {
public:
    std::wstring Next(std::size_t chars) {
        std::wstring out;
        out.reserve(chars);
        while (out.size() < chars) {
            if (m_pos == 0) swprintf(m_cell, 4, L"%02X ", static_cast<unsigned>(m_byte++ & 0xFF));
            out += m_cell[m_pos];
            m_pos = (m_pos + 1) % 3;
        }
        return out;
    }

private:
    unsigned m_byte = 0;
    wchar_t m_cell[4] = {};
    int m_pos = 0;
};

INT_PTR CALLBACK DialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

struct Bench {
    HWND dialog = nullptr;
    HWND edit = nullptr;
    std::size_t shown = 0;  // characters in the control
    HexSource source;

    bool Open() {
        dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(ID_DIALOG), nullptr, DialogProc, 0);
        if (!dialog) return false;
        edit = GetDlgItem(dialog, ID_EDIT);
        SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
        SendMessageW(edit, EM_SETWORDBREAKPROC, 0, reinterpret_cast<LPARAM>(&ReceiveWordBreakProc));
        ShowWindow(dialog, SW_SHOW);
        Pump();
        return true;
    }

    void Piece(const std::wstring& text) {
        SendMessageW(edit, EM_SETSEL, shown, shown);
        SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
        shown += text.size();
    }

    // Grows the log to `chars` the display's way (not timed).
    void GrowTo(std::size_t chars) {
        while (shown < chars) {
            const std::size_t n = chars - shown < 65536 ? chars - shown : 65536;
            const std::wstring text = source.Next(n);
            shown = AppendReceiveText(edit, shown, text);
        }
        Pump();
    }

    bool Check() const { return static_cast<std::size_t>(GetWindowTextLengthW(edit)) == shown; }
};

int Table(Bench& bench, const std::vector<std::size_t>& logs, const std::vector<std::size_t>& pieces,
          std::size_t chars) {
    std::printf("log_chars piece_chars pieces us_per_piece us_per_char\n");
    for (std::size_t log : logs) {
        for (std::size_t piece : pieces) {
            bench.GrowTo(log);
            const std::size_t count = chars / piece ? chars / piece : 1;
            std::vector<std::wstring> texts;
            for (std::size_t i = 0; i < count; ++i) texts.push_back(bench.source.Next(piece));
            const double start = Now();
            for (const std::wstring& text : texts) bench.Piece(text);
            const double took = Now() - start;
            Pump();
            std::printf("%zu %zu %zu %.0f %.2f\n", log, piece, count, took * 1e6 / static_cast<double>(count),
                        took * 1e6 / static_cast<double>(count * piece));
            std::fflush(stdout);
        }
    }
    return bench.Check() ? 0 : 1;
}

int Writes(Bench& bench, const std::vector<std::size_t>& logs, std::size_t write,
           const std::vector<std::size_t>& pieces) {
    std::printf("log_chars write_chars piece_chars ms_write ms_paint us_per_char\n");
    for (std::size_t log : logs) {
        for (std::size_t way = 0; way <= pieces.size(); ++way) {
            bench.GrowTo(log);
            const std::wstring text = bench.source.Next(write);
            const double start = Now();
            if (way == 0) {
                // One piece, the caret back to the start, the length asked of the control.
                bench.Piece(text);
                SendMessageW(bench.edit, EM_SETSEL, 0, 0);
                SendMessageW(bench.edit, EM_SCROLLCARET, 0, 0);
                bench.shown = static_cast<std::size_t>(GetWindowTextLengthW(bench.edit));
            } else {
                bench.shown = AppendReceiveText(bench.edit, bench.shown, text, pieces[way - 1]);
            }
            const double wrote = Now();
            UpdateWindow(bench.dialog);
            Pump();
            const double painted = Now();
            std::printf("%zu %zu %s %.1f %.1f %.2f\n", log, write,
                        way == 0 ? "old:one" : std::to_string(pieces[way - 1]).c_str(), (wrote - start) * 1e3,
                        (painted - wrote) * 1e3, (painted - start) * 1e6 / static_cast<double>(write));
            std::fflush(stdout);
        }
    }
    return bench.Check() ? 0 : 1;
}

// What one line's measurement costs the control: a window DC with the font, and the analysis.
int Parts(Bench& bench) {
    const int n = 300;
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(bench.edit, WM_GETFONT, 0, 0));
    double start = Now();
    for (int i = 0; i < n; ++i) {
        HDC dc = GetDC(bench.edit);
        HGDIOBJ old = SelectObject(dc, font);
        SelectObject(dc, old);
        ReleaseDC(bench.edit, dc);
    }
    const double dcs = (Now() - start) / n;
    const std::wstring line = bench.source.Next(72);
    HDC dc = GetDC(bench.edit);
    HGDIOBJ old = SelectObject(dc, font);
    start = Now();
    for (int i = 0; i < n; ++i) {
        SCRIPT_STRING_ANALYSIS ssa = nullptr;
        ScriptStringAnalyse(dc, line.c_str(), 72, 124, -1, SSA_LINK | SSA_FALLBACK | SSA_GLYPHS | SSA_TAB, -1, nullptr,
                            nullptr, nullptr, nullptr, nullptr, &ssa);
        ScriptStringFree(&ssa);
    }
    const double analyses = (Now() - start) / n;
    std::wstring rest = bench.source.Next(600);
    start = Now();
    for (int i = 0; i < n; ++i) ReceiveWordBreakProc(rest.data(), 70, 600, WB_LEFT);
    std::printf("word break WB_LEFT at 70 of 600: %.0f us\n", (Now() - start) / n * 1e6);
    SelectObject(dc, old);
    ReleaseDC(bench.edit, dc);
    std::printf("GetDC+SelectObject+ReleaseDC %.0f us; ScriptStringAnalyse of 72 chars %.0f us\n", dcs * 1e6,
                analyses * 1e6);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!(mode == "parts" || (mode == "table" && argc > 3) || (mode == "writes" && argc > 4))) {
        std::fprintf(stderr, "usage: edit-bench table LOGS PIECES [CHARS] | writes LOGS WRITE PIECES | parts\n");
        return 2;
    }
    Bench bench;
    if (!bench.Open()) {
        std::fprintf(stderr, "edit-bench: no dialog (%lu)\n", GetLastError());
        return 1;
    }
    int rc = 2;
    if (mode == "parts")
        rc = Parts(bench);
    else if (mode == "table")
        rc = Table(bench, List(argv[2]), List(argv[3]), argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 18432);
    else
        rc = Writes(bench, List(argv[2]), std::strtoull(argv[3], nullptr, 10), List(argv[4]));
    if (rc == 1) std::fprintf(stderr, "edit-bench: the control's length differs from what was written\n");
    DestroyWindow(bench.dialog);
    return rc;
}
