// zarvik-driver: works a running Zarvik.exe from outside, by control id, for the end-to-end tests.
// One command per run; every wait has a time-out; texts are compared and printed as UTF-8.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr int ID_BUTTON_OPEN = 1000;
constexpr int ID_LINK = 1024;
constexpr int ID_BOX_TEXT = 0xFFFF;  // the text of a message box
constexpr DWORD POLL_MS = 20;
constexpr UINT SEND_TIMEOUT_MS = 2000;
constexpr UINT NOTIFY_WAIT_MS = 2000;
const wchar_t DIALOG_CLASS[] = L"#32770";

// ---- text ----

std::string ToUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Shows control characters the way the tests write them, so that a line stays one line.
std::string Printable(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

void PrintLine(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

int Fail(const std::string& why) {
    const std::string line = "zarvik-driver: " + why + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return 1;
}

// WM_GETTEXT across processes, bounded in time so that a hung dialog fails the test instead of it.
bool ReadText(HWND window, std::wstring& text) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, &length)) return false;
    std::vector<wchar_t> buffer(length + 1);
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                             SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, &copied))
        return false;
    text.assign(buffer.data(), copied);
    return true;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// ---- finding windows ----

struct TopLevelSearch {
    DWORD processId;  // 0: any process
    std::vector<HWND> found;
};

BOOL CALLBACK CollectDialogs(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<TopLevelSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if ((search->processId == 0 || pid == search->processId) && IsWindowVisible(window) &&
        ClassOf(window) == DIALOG_CLASS)
        search->found.push_back(window);
    return TRUE;
}

std::vector<HWND> VisibleDialogs(DWORD processId) {
    TopLevelSearch search{processId, {}};
    EnumWindows(CollectDialogs, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The main dialog: the one top-level dialog that has the open button and the link line.
HWND FindMainDialog() {
    for (HWND dialog : VisibleDialogs(0))
        if (GetDlgItem(dialog, ID_BUTTON_OPEN) && GetDlgItem(dialog, ID_LINK)) return dialog;
    return nullptr;
}

DWORD ProcessOf(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

// The other visible dialogs of the main dialog's process: message boxes and the About box.
std::vector<HWND> OtherDialogs(HWND main) {
    std::vector<HWND> others;
    for (HWND dialog : VisibleDialogs(ProcessOf(main)))
        if (dialog != main) others.push_back(dialog);
    return others;
}

template <typename Ready>
bool WaitFor(DWORD timeoutMs, Ready ready) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (ready()) return true;
        if (GetTickCount() - start >= timeoutMs) return false;
        Sleep(POLL_MS);
    }
}

HWND WaitMainDialog(DWORD timeoutMs) {
    HWND main = nullptr;
    WaitFor(timeoutMs, [&] { return (main = FindMainDialog()) != nullptr; });
    return main;
}

HWND Control(HWND main, int id) { return id == 0 ? main : GetDlgItem(main, id); }

// ---- commands ----

struct Args {
    std::vector<std::wstring> words;
    std::wstring Text(std::size_t i) const { return i < words.size() ? words[i] : std::wstring(); }
    long Number(std::size_t i) const { return i < words.size() ? std::wcstol(words[i].c_str(), nullptr, 0) : 0; }
};

// Decodes the tests' escapes \r \n \t \\ in an expected text.
std::wstring Unescape(const std::wstring& text) {
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\\' && i + 1 < text.size()) {
            const wchar_t c = text[++i];
            out += c == L'r' ? L'\r' : c == L'n' ? L'\n' : c == L't' ? L'\t' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

constexpr DWORD DEFAULT_WAIT_MS = 10000;

int RequireMain(HWND& main) {
    main = WaitMainDialog(DEFAULT_WAIT_MS);
    return main ? 0 : Fail("the main dialog is not there");
}

int CmdWaitDialog(const Args& a) {
    return WaitMainDialog(static_cast<DWORD>(a.Number(1))) ? 0 : Fail("the main dialog did not appear");
}

int CmdText(const Args& a) {
    HWND main;
    if (RequireMain(main)) return 1;
    HWND control = Control(main, static_cast<int>(a.Number(1)));
    std::wstring text;
    if (!control || !ReadText(control, text)) return Fail("cannot read the text of control " + ToUtf8(a.Text(1)));
    PrintLine(Printable(ToUtf8(text)));
    return 0;
}

int CmdTextLength(const Args& a) {
    HWND main;
    if (RequireMain(main)) return 1;
    HWND control = Control(main, static_cast<int>(a.Number(1)));
    DWORD_PTR length = 0;
    if (!control || !SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, &length))
        return Fail("cannot read the text length of control " + ToUtf8(a.Text(1)));
    PrintLine(std::to_string(length));
    return 0;
}

// expect-text ID TEXT [TIMEOUT_MS]: waits until the control's text equals TEXT.
int CmdExpectText(const Args& a, bool prefixOnly) {
    HWND main;
    if (RequireMain(main)) return 1;
    HWND control = Control(main, static_cast<int>(a.Number(1)));
    if (!control) return Fail("no control " + ToUtf8(a.Text(1)));
    const std::wstring expected = Unescape(a.Text(2));
    const DWORD timeout = a.words.size() > 3 ? static_cast<DWORD>(a.Number(3)) : DEFAULT_WAIT_MS;
    std::wstring text;
    const bool ok = WaitFor(timeout, [&] {
        if (!ReadText(control, text)) return false;
        return prefixOnly ? text.compare(0, expected.size(), expected) == 0 : text == expected;
    });
    if (!ok)
        return Fail("control " + ToUtf8(a.Text(1)) + ": expected \"" + Printable(ToUtf8(expected)) + "\", found \"" +
                    Printable(ToUtf8(text)) + "\"");
    return 0;
}

// expect-enabled ID 0|1 [TIMEOUT_MS]
int CmdExpectEnabled(const Args& a) {
    HWND main;
    if (RequireMain(main)) return 1;
    HWND control = Control(main, static_cast<int>(a.Number(1)));
    if (!control) return Fail("no control " + ToUtf8(a.Text(1)));
    const bool want = a.Number(2) != 0;
    const DWORD timeout = a.words.size() > 3 ? static_cast<DWORD>(a.Number(3)) : DEFAULT_WAIT_MS;
    if (!WaitFor(timeout, [&] { return (IsWindowEnabled(control) != FALSE) == want; }))
        return Fail("control " + ToUtf8(a.Text(1)) + " should be " + (want ? "enabled" : "disabled"));
    return 0;
}

// A control's notification to the dialog, as the control itself sends it: a sent message is handled
// before the call returns, so a click is never left in a queue behind the driver's exit. A handler
// that opens a box or runs on past NOTIFY_WAIT_MS still has the message: delivered.
bool Notify(HWND main, int id, WORD code, HWND control) {
    DWORD_PTR result = 0;
    SetLastError(0);
    if (SendMessageTimeoutW(main, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control), SMTO_NORMAL,
                            NOTIFY_WAIT_MS, &result))
        return true;
    return GetLastError() == ERROR_TIMEOUT;
}

int CmdClick(const Args& a) {
    HWND main;
    if (RequireMain(main)) return 1;
    const int id = static_cast<int>(a.Number(1));
    HWND control = Control(main, id);
    if (!control) return Fail("no control " + ToUtf8(a.Text(1)));
    return Notify(main, id, BN_CLICKED, control)
               ? 0
               : Fail("the click on control " + ToUtf8(a.Text(1)) + " was not delivered");
}

// select ID ROW: what the operator's choice in a drop-down list does.
int CmdSelect(const Args& a) {
    HWND main;
    if (RequireMain(main)) return 1;
    const int id = static_cast<int>(a.Number(1));
    HWND combo = Control(main, id);
    DWORD_PTR result = 0;
    if (!combo ||
        !SendMessageTimeoutW(combo, CB_SETCURSEL, static_cast<WPARAM>(a.Number(2)), 0, SMTO_ABORTIFHUNG,
                             SEND_TIMEOUT_MS, &result) ||
        static_cast<LRESULT>(result) == CB_ERR)
        return Fail("cannot select row " + ToUtf8(a.Text(2)) + " of combo " + ToUtf8(a.Text(1)));
    return Notify(main, id, CBN_SELCHANGE, combo)
               ? 0
               : Fail("the choice in combo " + ToUtf8(a.Text(1)) + " was not delivered");
}

bool SendSmall(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    DWORD_PTR value = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, &value)) return false;
    result = static_cast<LRESULT>(value);
    return true;
}

bool ComboRow(HWND combo, LRESULT row, std::wstring& text) {
    LRESULT length = 0;
    if (!SendSmall(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(row), 0, length) || length == CB_ERR) return false;
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
    LRESULT copied = 0;
    if (!SendSmall(combo, CB_GETLBTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(buffer.data()), copied) ||
        copied == CB_ERR)
        return false;
    text.assign(buffer.data(), static_cast<std::size_t>(copied));
    return true;
}

// combo ID: prints "<rows> <selected row> <selected text>".
int CmdCombo(const Args& a) {
    HWND main;
    if (RequireMain(main)) return 1;
    HWND combo = Control(main, static_cast<int>(a.Number(1)));
    LRESULT count = 0, selected = 0;
    if (!combo || !SendSmall(combo, CB_GETCOUNT, 0, 0, count) || !SendSmall(combo, CB_GETCURSEL, 0, 0, selected))
        return Fail("cannot read combo " + ToUtf8(a.Text(1)));
    std::wstring text;
    if (selected != CB_ERR && !ComboRow(combo, selected, text))
        return Fail("cannot read the selected row of combo " + ToUtf8(a.Text(1)));
    PrintLine(std::to_string(count) + " " + std::to_string(selected) + " " + ToUtf8(text));
    return 0;
}

// combo-row ID ROW: prints the text of one row.
int CmdComboRow(const Args& a) {
    HWND main;
    if (RequireMain(main)) return 1;
    HWND combo = Control(main, static_cast<int>(a.Number(1)));
    std::wstring text;
    if (!combo || !ComboRow(combo, a.Number(2), text))
        return Fail("cannot read row " + ToUtf8(a.Text(2)) + " of combo " + ToUtf8(a.Text(1)));
    PrintLine(ToUtf8(text));
    return 0;
}

// focus: prints the id of the control that has the keyboard focus in the dialog's thread.
int CmdFocus(const Args&) {
    HWND main;
    if (RequireMain(main)) return 1;
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info)) return Fail("GetGUIThreadInfo failed");
    PrintLine(info.hwndFocus ? std::to_string(GetDlgCtrlID(info.hwndFocus)) : std::string("none"));
    return 0;
}

// Caption and text of a box; the text is its static 0xFFFF.
std::string Describe(HWND box) {
    std::wstring caption, text;
    ReadText(box, caption);
    if (HWND body = GetDlgItem(box, ID_BOX_TEXT)) ReadText(body, text);
    return ToUtf8(caption) + "|" + Printable(ToUtf8(text));
}

// expect-box CAPTION TEXT [TIMEOUT_MS]: waits for exactly one other dialog of the process and checks
// its caption and text (TEXT "*": the caption only); prints "caption|text".
int CmdExpectBox(const Args& a) {
    HWND main;
    if (RequireMain(main)) return 1;
    const DWORD timeout = a.words.size() > 3 ? static_cast<DWORD>(a.Number(3)) : DEFAULT_WAIT_MS;
    std::vector<HWND> boxes;
    WaitFor(timeout, [&] { return !(boxes = OtherDialogs(main)).empty(); });
    if (boxes.empty()) return Fail("no box appeared");
    Sleep(200);  // a second box would follow at once: count again after a moment
    boxes = OtherDialogs(main);
    if (boxes.size() != 1) return Fail(std::to_string(boxes.size()) + " boxes are open");
    const std::string found = Describe(boxes[0]);
    PrintLine(found);
    const bool anyText = a.Text(2) == L"*";
    const std::string expected = ToUtf8(a.Text(1)) + "|" + Printable(ToUtf8(Unescape(a.Text(2))));
    const std::string compared = anyText ? found.substr(0, found.find('|')) + "|*" : found;
    if (compared != expected) return Fail("expected box \"" + expected + "\", found \"" + found + "\"");
    return 0;
}

// box-item-text ID: prints the text of control ID of the one other dialog.
int CmdBoxItemText(const Args& a) {
    HWND main;
    if (RequireMain(main)) return 1;
    std::vector<HWND> boxes = OtherDialogs(main);
    if (boxes.size() != 1) return Fail(std::to_string(boxes.size()) + " boxes are open, expected one");
    HWND item = GetDlgItem(boxes[0], static_cast<int>(a.Number(1)));
    std::wstring text;
    if (!item || !ReadText(item, text)) return Fail("the box has no control " + ToUtf8(a.Text(1)));
    PrintLine(Printable(ToUtf8(text)));
    return 0;
}

// no-box DURATION_MS: fails if any other dialog of the process shows within the time.
int CmdNoBox(const Args& a) {
    HWND main;
    if (RequireMain(main)) return 1;
    std::vector<HWND> boxes;
    if (WaitFor(static_cast<DWORD>(a.Number(1)), [&] { return !(boxes = OtherDialogs(main)).empty(); }))
        return Fail("unexpected box: " + Describe(boxes[0]));
    return 0;
}

// press-box [ID]: presses a button (default OK) of the one other dialog and waits until it is gone.
int CmdPressBox(const Args& a) {
    HWND main;
    if (RequireMain(main)) return 1;
    std::vector<HWND> boxes = OtherDialogs(main);
    if (boxes.size() != 1) return Fail(std::to_string(boxes.size()) + " boxes are open, expected one");
    HWND box = boxes[0];
    const int id = a.words.size() > 1 ? static_cast<int>(a.Number(1)) : IDOK;
    HWND button = GetDlgItem(box, id);
    if (!button) return Fail("the box has no button " + std::to_string(id));
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    if (!WaitFor(DEFAULT_WAIT_MS, [&] { return !IsWindow(box) || !IsWindowVisible(box); }))
        return Fail("the box did not close");
    return 0;
}

// key VK [ID]: posts a key press to a box's or the main dialog's focused window.
int CmdKey(const Args& a) {
    HWND main;
    if (RequireMain(main)) return 1;
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info);
    HWND target = info.hwndFocus ? info.hwndFocus : main;
    const WPARAM vk = static_cast<WPARAM>(a.Number(1));
    const UINT scan = MapVirtualKeyW(static_cast<UINT>(vk), MAPVK_VK_TO_VSC);
    PostMessageW(target, WM_KEYDOWN, vk, 1 | (static_cast<LPARAM>(scan) << 16));
    PostMessageW(target, WM_KEYUP, vk, 1 | (static_cast<LPARAM>(scan) << 16) | (3LL << 30));
    return 0;
}

int CmdSysCommand(const Args& a) {
    HWND main;
    if (RequireMain(main)) return 1;
    PostMessageW(main, WM_SYSCOMMAND, static_cast<WPARAM>(a.Number(1)), 0);
    return 0;
}

// expect-gone [TIMEOUT_MS]: waits until no main dialog is left.
int CmdExpectGone(const Args& a) {
    const DWORD timeout = a.words.size() > 1 ? static_cast<DWORD>(a.Number(1)) : DEFAULT_WAIT_MS;
    return WaitFor(timeout, [] { return FindMainDialog() == nullptr; }) ? 0 : Fail("the main dialog is still there");
}

// cpu: prints the user+kernel time of the dialog's UI thread in milliseconds. (Wine does not keep
// the process total for another process, so only the thread's own time is read.)
int CmdCpu(const Args&) {
    HWND main;
    if (RequireMain(main)) return 1;
    const DWORD tid = GetWindowThreadProcessId(main, nullptr);
    HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, tid);
    FILETIME created, exited, kernel, user;
    const BOOL ok = thread && GetThreadTimes(thread, &created, &exited, &kernel, &user);
    if (thread) CloseHandle(thread);
    if (!ok) return Fail("cannot read the times of the dialog's thread");
    auto ticks = [](const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    PrintLine("ui_thread_ms=" + std::to_string((ticks(kernel) + ticks(user)) / 10000));
    return 0;
}

struct Command {
    const wchar_t* name;
    int (*run)(const Args&);
    const char* usage;
};

int CmdExpectTextExact(const Args& a) { return CmdExpectText(a, false); }
int CmdExpectTextPrefix(const Args& a) { return CmdExpectText(a, true); }

const Command COMMANDS[] = {
    {L"wait-dialog", CmdWaitDialog, "wait-dialog TIMEOUT_MS"},
    {L"text", CmdText, "text ID (0: the caption)"},
    {L"text-length", CmdTextLength, "text-length ID"},
    {L"expect-text", CmdExpectTextExact, "expect-text ID TEXT [TIMEOUT_MS]"},
    {L"expect-prefix", CmdExpectTextPrefix, "expect-prefix ID TEXT [TIMEOUT_MS]"},
    {L"expect-enabled", CmdExpectEnabled, "expect-enabled ID 0|1 [TIMEOUT_MS]"},
    {L"click", CmdClick, "click ID"},
    {L"select", CmdSelect, "select ID ROW"},
    {L"combo", CmdCombo, "combo ID"},
    {L"combo-row", CmdComboRow, "combo-row ID ROW"},
    {L"focus", CmdFocus, "focus"},
    {L"expect-box", CmdExpectBox, "expect-box CAPTION TEXT [TIMEOUT_MS]"},
    {L"box-item-text", CmdBoxItemText, "box-item-text ID"},
    {L"no-box", CmdNoBox, "no-box DURATION_MS"},
    {L"press-box", CmdPressBox, "press-box [BUTTON_ID]"},
    {L"key", CmdKey, "key VK"},
    {L"syscommand", CmdSysCommand, "syscommand CMD"},
    {L"expect-gone", CmdExpectGone, "expect-gone [TIMEOUT_MS]"},
    {L"cpu", CmdCpu, "cpu"},
};

int Usage() {
    std::string text = "usage: zarvik-driver COMMAND ARGS\n";
    for (const Command& c : COMMANDS) text += std::string("  ") + c.usage + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Lines end in LF alone, as the shell that reads them expects.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (argc < 2) return Usage();
    Args args;
    for (int i = 1; i < argc; ++i) args.words.emplace_back(argv[i]);
    for (const Command& c : COMMANDS)
        if (args.words[0] == c.name) return c.run(args);
    return Usage();
}
