// zarvik-cli.exe under Wine leaves the console's output code page as it found it: after a command
// that ends by itself, after a Ctrl-C, and (as remote as Wine delivers it) after the console closes.
// The program under test is ZARVIK_CLI_EXE; COM2 is one end of a null modem (with-pty-port.sh).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

constexpr UINT kUsersCodePage = 936;  // what the user's console was set to before the command
constexpr DWORD kGenerousMs = 20000;
constexpr const char* kChildOutput = "console-code-page-child.txt";

class ConsoleCodePage : public ::testing::Test {
protected:
    void SetUp() override {
        const char* exe = std::getenv("ZARVIK_CLI_EXE");
        ASSERT_NE(exe, nullptr) << "ZARVIK_CLI_EXE names zarvik-cli.exe";
        m_exe = exe;
        if (GetConsoleOutputCP() == 0) {
            // No console that keeps a code page (under CTest, Wine's stand-in for a console has
            // none): a console of our own, which the child shares.
            FreeConsole();
            ASSERT_TRUE(AllocConsole()) << GetLastError();
        }
        ASSERT_TRUE(SetConsoleOutputCP(kUsersCodePage));
        ASSERT_EQ(kUsersCodePage, GetConsoleOutputCP());
    }
    // Starts zarvik-cli.exe with `arguments` on this console; its output goes to a file.
    bool Start(const std::string& arguments, PROCESS_INFORMATION* child) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE out = CreateFileA(kChildOutput, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 CREATE_ALWAYS, 0, nullptr);
        if (out == INVALID_HANDLE_VALUE) return false;
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = out;
        si.hStdError = out;
        std::string line = "\"" + m_exe + "\" " + arguments;
        const BOOL ok = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, child);
        CloseHandle(out);
        return ok != FALSE;
    }
    // The child's exit code once it has ended; STILL_ACTIVE when it did not end in time.
    static DWORD Finish(PROCESS_INFORMATION* child, DWORD waitMs = kGenerousMs) {
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(child->hProcess, waitMs) != WAIT_OBJECT_0) TerminateProcess(child->hProcess, 99);
        WaitForSingleObject(child->hProcess, INFINITE);
        GetExitCodeProcess(child->hProcess, &code);
        CloseHandle(child->hProcess);
        CloseHandle(child->hThread);
        return code;
    }
    // Waits until the child's monitor shows a byte sent from the null modem's other end (COM3): it
    // is listening then, with its interrupt watch in place. The byte is sent again until it shows,
    // since the monitor drops what came before it began.
    static bool WaitUntilMonitoring() {
        HANDLE remote = CreateFileA("\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (remote == INVALID_HANDLE_VALUE) return false;
        bool shown = false;
        for (DWORD waited = 0; !shown && waited < kGenerousMs; waited += 100) {
            DWORD written = 0;
            WriteFile(remote, "A", 1, &written, nullptr);
            Sleep(100);
            shown = ChildOutput().find("41") != std::string::npos;
        }
        CloseHandle(remote);
        return shown;
    }
    static std::string ChildOutput() {
        std::string text;
        HANDLE in = CreateFileA(kChildOutput, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
        if (in == INVALID_HANDLE_VALUE) return text;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
        CloseHandle(in);
        return text;
    }
    std::string m_exe;
};

// The fault: the console stayed at UTF-8 (65001) after every command.
TEST_F(ConsoleCodePage, ACommandThatEndsByItselfGivesTheConsoleItsCodePageBack) {
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(Start("--version", &child));
    EXPECT_EQ(0u, Finish(&child));
    EXPECT_EQ(kUsersCodePage, GetConsoleOutputCP());
}

TEST_F(ConsoleCodePage, ACtrlCGivesTheConsoleItsCodePageBack) {
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(Start("monitor --port \\\\.\\COM2 --seconds 60", &child));
    ASSERT_TRUE(WaitUntilMonitoring()) << ChildOutput();
    SetConsoleCtrlHandler(nullptr, TRUE);  // the Ctrl-C is for the child (children made before keep theirs)
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    const DWORD code = Finish(&child);
    SetConsoleCtrlHandler(nullptr, FALSE);
    EXPECT_EQ(130u, code) << "the command ends as interrupted";
    EXPECT_EQ(kUsersCodePage, GetConsoleOutputCP());
}

}  // namespace
