// Runs the built programs as processes for the pty tests: zarvik-cli to completion with its output
// and exit code, zarvik-camsim in the background with its stdout lines (POSIX).
#pragma once

#include "tests/support/SpawnedChild.h"

#include <csignal>
#include <string>
#include <vector>

struct ProcessResult {
    int exitCode = -1;  // -1: killed after the time limit; 128 + N: died by signal N, as a shell says
    int signal = 0;     // the signal it died by, 0 for an exit
    int elapsedMs = 0;  // from the start to its stderr's end
    std::string out;
    std::string err;
};

// Runs argv[0] with the arguments; kills it after limitMs. With interruptAfterMs >= 0 it gets a
// SIGINT that long after the start.
ProcessResult RunProcess(const std::vector<std::string>& argv, int limitMs, int interruptAfterMs = -1);

// The same with the fault of the field to stage: another signal, a stdout that is a file such as
// /dev/full, or a reader of stdout that goes away after a few bytes (as `| head -c1`).
struct ProcessOptions {
    int limitMs = 30000;
    int signalAfterMs = -1;
    // The signal is sent once stderr holds this text (the event the test needs: a camera found, a
    // port being scanned), however long the program takes to come to it.
    std::string signalOnceErrHas;
    int signal = SIGINT;
    std::string stdoutPath;        // stdout opened on this file instead of a pipe
    int stdoutReadLimit = -1;      // our end of the stdout pipe closed once this many bytes came
    bool stdoutNeverRead = false;  // a reader that holds the pipe open and never reads it
};
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options);

class CBackgroundProcess {
public:
    explicit CBackgroundProcess(const std::vector<std::string>& argv);
    ~CBackgroundProcess();  // SIGTERM, then waits
    CBackgroundProcess(const CBackgroundProcess&) = delete;
    CBackgroundProcess& operator=(const CBackgroundProcess&) = delete;

    // The next line on its stdout, without the newline; "" after limitMs or at its end.
    std::string ReadLine(int limitMs);
    // SIGTERM and the exit code.
    int Stop();
    // SIGINT (Ctrl-C); then everything it still writes on stdout, to its end, and the exit code.
    int Interrupt(std::string* restOfOut, int limitMs);

private:
    CSpawnedChild m_child;
    std::string m_pending;
};

// A camsim with the given flags; its port path is read from the first line.
class CCamsim {
public:
    explicit CCamsim(std::vector<std::string> flags);
    const std::string& Path() const { return m_path; }
    CBackgroundProcess& Process() { return m_process; }

private:
    CBackgroundProcess m_process;
    std::string m_path;
};
