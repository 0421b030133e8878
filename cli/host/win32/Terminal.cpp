// The terminal backend on Windows: the console is told that our bytes are UTF-8, and is given its
// own output code page back when the program ends (at exit, and on a Ctrl-C, Ctrl-Break or close
// that ends it), so that the user's cmd or PowerShell goes on as it was.
#include "cli/host/CliConsole.h"
#include "cli/host/CliWords.h"

#include <cstdlib>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <atomic>

namespace {
// The output code page the console had; 0 while ours is not set (no console, or it was UTF-8).
std::atomic<UINT> g_foundOutputCodePage{0};

void RestoreConsoleOutput() {
    const UINT found = g_foundOutputCodePage.exchange(0);
    if (found != 0) SetConsoleOutputCP(found);
}

// Installed before the interrupt watch, so it runs for the console events that the watch passes on:
// a Ctrl-C or Ctrl-Break while no watch is installed, the end of a close's grace, a log-off. The
// event goes on to the system's handler, which ends the process.
BOOL WINAPI RestoreOnConsoleEnd(DWORD) {
    RestoreConsoleOutput();
    return FALSE;
}
}  // namespace

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

void PrepareConsoleOutput() {
    const UINT found = GetConsoleOutputCP();  // 0: no console
    if (found == 0 || found == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
    g_foundOutputCodePage.store(found);
    std::atexit(&RestoreConsoleOutput);  // main's return and exit()
    SetConsoleCtrlHandler(&RestoreOnConsoleEnd, TRUE);
}

// A locale named in the environment (as MSYS and Cygwin shells set it) first, else the language of
// the user interface.
CliLanguage UserLanguage() {
    const char* lcAll = std::getenv("LC_ALL");
    const char* lcMessages = std::getenv("LC_MESSAGES");
    const char* lang = std::getenv("LANG");
    if ((lcAll && *lcAll) || (lcMessages && *lcMessages) || (lang && *lang))
        return LanguageOfLocale(lcAll, lcMessages, lang);
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE ? CliLanguage::Chinese : CliLanguage::English;
}

// A pipe on Windows offers no wait for room that a console handle shares: the write blocks while
// the reader does not read (giveUp is not asked here).
bool WriteStdout(const char* data, std::size_t size, const std::function<bool()>&, std::size_t* written,
                 std::string* error) {
    *written = std::fwrite(data, 1, size, stdout);
    if (*written == size && std::fflush(stdout) == 0) return true;
    *error = "write error";
    std::clearerr(stdout);
    return false;
}
