// The owner of a serial port: a window-like target that takes synchronous messages from another thread.
// The framework's CWnd implements it for the dialog; the headless loop implements it for the command
// line and the tests.
#pragma once

#include "platform/WinTypes.h"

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
};
