// The serial channel's fixed texts and values: port name, definition text, failure box and debug-log
// lines, each named once.
#pragma once

#include "serial/CommTypes.h"

#include <cstddef>

// Every port is opened by its device-namespace name, which also reaches COM10..COM15.
constexpr const char* PORT_NAME_FORMAT = "\\\\.\\COM%d";
constexpr const char* PORT_DEFINITION_FORMAT = "baud=%d parity=%c data=%d stop=%d";
constexpr std::size_t PORT_TEXT_SIZE = 50;

constexpr DWORD PORT_TIMEOUT_MS = 1000;  // all five comm time-outs
constexpr char PORT_EVENT_CHAR = 'q';

// The failure box: the head (with the failed call's name), the system's text, the tail (with the
// port number); "WARNING:  %s Failed with the following error: \n%s\nPort: %d\n" in all.
constexpr const char* PORT_ERROR_HEAD_FORMAT = "WARNING:  %s Failed with the following error: \n";
constexpr const char* PORT_ERROR_TAIL_FORMAT = "\nPort: %d\n";
constexpr std::size_t PORT_ERROR_SIZE = 200;  // with its terminating zero, counted in code page 936
constexpr const char* PORT_ERROR_CAPTION = "Application Error";

// The channel's own step, as its failure box names it (the backends name theirs).
constexpr const char* STEP_CREATE_EVENT = "CreateEvent()";

// The most the monitor thread takes from the port in one read.
constexpr std::size_t PORT_READ_SIZE = 4096;

// Debug-log lines.
constexpr const char* TRACE_THREAD_STARTED = "Thread started\n";
constexpr const char* TRACE_THREAD_ENDED = "Thread ended\n";
constexpr const char* TRACE_THREAD_RESUMED = "Thread resumed\n";
constexpr const char* TRACE_THREAD_SUSPENDED = "Thread suspended\n";
constexpr const char* TRACE_PORT_READY =
    "Initialisation for communicationport %d completed.\nUse Startmonitor to communicate.\n";
constexpr const char* TRACE_SHORT_WRITE = "WARNING: WriteFile() error.. Bytes Sent: %d; Message Length: %d\n";
constexpr const char* TRACE_SEND_DROPPED = "Send dropped: the device is gone (%d bytes)\n";
