// Another run of this program for a share of a command's work (find: one port each). Each run is a
// process of its own, so the address engine's process-wide state serves one port only. Its stdout is
// gathered whole, its stderr handed on line by line as it comes. One backend per platform.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CChildProcess {
public:
    // Called on a thread of the child's own, once per line of its stderr (without the line end).
    using LineSink = std::function<void(const std::string& line)>;
    // Called on that thread once the child has ended and both its pipes are read to their end.
    using EndSink = std::function<void()>;

    CChildProcess();
    ~CChildProcess();  // ends a child still running (Terminate) and waits for it
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Starts this program again with args (argv[1..]); its stdin reads nothing. False with *error.
    bool Start(const std::vector<std::string>& args, LineSink onErrLine, EndSink onEnd, std::string* error);
    // Tells the child what Ctrl-C tells this program. POSIX: SIGINT. Windows: nothing more is needed, the
    // console delivers Ctrl-C to every process attached to it, the child too.
    void Interrupt();
    // Ends the child now: POSIX SIGTERM (taken like Ctrl-C); Windows ends the process.
    void Terminate();
    // Waits until the child has ended and its pipes are read. Its exit code; -1 when it ended by a
    // signal or its code is not known.
    int Wait();
    // Everything the child wrote to stdout (after Wait).
    const std::string& Output() const { return m_output; }

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    std::string m_output;
};
