// Windows: CreateProcessW of this program's own executable with two anonymous pipes, each read on a
// thread of its own until the child closes it; then the child's exit code is taken. The child shares
// the console, so Ctrl-C reaches it directly.
#include "cli/ports/ChildLines.h"
#include "cli/ports/ChildProcess.h"

#include <functional>
#include <mutex>
#include <thread>
#include <windows.h>

namespace {

// Runs a second copy of this executable and gathers its output with three threads. One reader
// appends stdout to m_output, the other passes stderr through CChildLines to the caller's sink,
// and the waiter joins both, takes the exit code, closes the process handle and last calls onEnd.
// Joining the waiter, as Wait does, therefore means that all output has arrived and the code is
// set. Terminate may run at the same time, so it and the closing of the handle share endLock.
constexpr DWORD READ_SIZE = 4096;

std::wstring Wide(const std::string& s) {
    // MultiByteToWideChar fails on a length of 0, so empty text is answered here. The first call
    // below only measures.
    if (s.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_ACP, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.data(), int(s.size()), &w[0], n);
    return w;
}

// One argument as the C runtime's parser reads it back: quoted when it holds a blank or a quote,
// backslashes doubled where they stand before a quote.
std::wstring Quoted(const std::wstring& arg) {
    // An empty argument is quoted too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring q = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Backslashes are counted until the next character shows what they mean. In a\"b one
        // stands before the quote, so 2 * 1 + 1 = 3 are written: two read back as the backslash,
        // the third escapes the quote. Before any other character they stay as they are.
        q.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        q += c;
    }
    q.append(2 * slashes, L'\\');
    return q + L"\"";
}

std::string SystemText(DWORD code) {
    char* text = nullptr;
    // The system allocates the buffer and stores its address in text, hence the cast and the
    // LocalFree. Inserts are ignored because no arguments are passed for them.
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string s = text ? text : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Reads a pipe to its end on the calling thread, handing on each piece; then closes it.
void ReadToEnd(HANDLE pipe, const std::function<void(const char*, DWORD)>& take) {
    char buf[READ_SIZE];
    DWORD n = 0;
    while (ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) take(buf, n);
    CloseHandle(pipe);
}

}  // namespace

struct CChildProcess::Impl {
    HANDLE process = nullptr;
    int exitCode = -1;
    std::thread outReader, errReader, waiter;
    std::mutex endLock;  // the process handle is closed only under it
    bool ended = false;
};

CChildProcess::CChildProcess() : m_impl(new Impl) {}

CChildProcess::~CChildProcess() {
    // The waiter joins both readers, so waiting for it ends every thread that uses this object.
    if (m_impl->waiter.joinable()) {
        Terminate();
        Wait();
    }
}

bool CChildProcess::Start(const std::vector<std::string>& args, LineSink onErrLine, EndSink onEnd, std::string* error) {
    wchar_t self[MAX_PATH];
    const DWORD len = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (len == 0 || len >= MAX_PATH)
        return *error = "GetModuleFileNameW() failed: " + SystemText(GetLastError()), false;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0))
        return *error = "CreatePipe() failed: " + SystemText(GetLastError()), false;
    if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) {
        CloseHandle(outRead), CloseHandle(outWrite);
        return *error = "CreatePipe() failed: " + SystemText(GetLastError()), false;
    }
    // Both ends were created inheritable; the child is to get only the write ends.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

    std::wstring line = Quoted(self);
    for (const std::string& a : args) line += L" " + Quoted(Wide(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul;
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    const BOOL started = CreateProcessW(self, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // Kept before the CloseHandle calls, which may change the last error.
    const DWORD startError = GetLastError();
    // While the parent holds a write end, ReadFile never reports the end of the pipe and the
    // readers would not finish.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!started) {
        CloseHandle(outRead), CloseHandle(errRead);
        return *error = "CreateProcessW() failed: " + SystemText(startError), false;
    }
    CloseHandle(pi.hThread);
    m_impl->process = pi.hProcess;

    std::string* output = &m_output;
    m_impl->outReader = std::thread([outRead, output] {
        ReadToEnd(outRead, [output](const char* data, DWORD size) { output->append(data, size); });
    });
    m_impl->errReader = std::thread([errRead, lines = CChildLines(std::move(onErrLine))]() mutable {
        ReadToEnd(errRead, [&lines](const char* data, DWORD size) { lines.Feed(data, size); });
        lines.End();
    });
    Impl* impl = m_impl.get();
    m_impl->waiter = std::thread([impl, onEnd = std::move(onEnd)] {
        impl->outReader.join();
        impl->errReader.join();
        // Waited for without the lock, so that Terminate can still end a child that closed its
        // pipes but runs on.
        WaitForSingleObject(impl->process, INFINITE);
        DWORD code = 0;
        {
            std::lock_guard<std::mutex> hold(impl->endLock);
            if (GetExitCodeProcess(impl->process, &code)) impl->exitCode = int(code);
            CloseHandle(impl->process);
            impl->process = nullptr;
            impl->ended = true;
        }
        // Called on the waiter thread and outside the lock: onEnd may call Terminate, which then
        // does nothing, but not Wait, which would join its own thread.
        if (onEnd) onEnd();
    });
    return true;
}

void CChildProcess::Interrupt() {}

void CChildProcess::Terminate() {
    std::lock_guard<std::mutex> hold(m_impl->endLock);
    // Wait then returns 130, unless the child had already exited with a code of its own.
    if (m_impl->process && !m_impl->ended) TerminateProcess(m_impl->process, 130);
}

int CChildProcess::Wait() {
    if (m_impl->waiter.joinable()) m_impl->waiter.join();
    return m_impl->exitCode;
}
