// The owner of a serial port: a window-like target that takes synchronous messages from another thread.
// The framework's CWnd implements it for the dialog; the headless loop implements it for the command
// line and the tests.
#pragma once

#include "platform/PortFailure.h"
#include "platform/WinTypes.h"

#include <cstddef>

class CMessageTarget {
public:
    virtual ~CMessageTarget() = default;

    // Delivers a message to the target's handler on the target's own thread and returns the handler's
    // result; a caller on another thread waits until the handler has returned.
    virtual LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

    // Called on the target's own thread while it waits for another thread (the port's monitor thread
    // ending): runs any synchronous message that the other thread is blocked on, so neither waits for
    // the other for ever.
    virtual void ServiceSentMessages() = 0;

    // Delivers count bytes as count messages (message, byte, lParam), in order, each handled before
    // the next; between two bytes asks stopped(context) and ends there when it says true (the bytes
    // after a handler that stopped the port are dropped). Returns how many were delivered. The default sends them one
    // by one; a target may hand the whole batch to its thread at once (CWnd, the headless loop), and then
    // stopped(context) is asked on that thread. Called from the port's monitor thread.
    virtual std::size_t SendByteMessages(UINT message, const BYTE* bytes, std::size_t count, LPARAM lParam,
                                         bool (*stopped)(void*), void* context);

    // A failure of a port this target owns, with the failure box's text and caption as the port
    // composed them (code page 936). Called on the thread where the failure happened (the monitor
    // thread, or the owner's own in OpenPort) and returns once it is dealt with. The default shows
    // the platform's failure box.
    virtual void OnPortFailure(const CPortFailure& failure, const char* text, const char* caption);
};
