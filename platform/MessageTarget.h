// The owner of a serial port: a window-like target that takes messages from another thread.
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
    // the next; the bytes after a handler that stopped the port are dropped. Called from the port's
    // monitor thread. Two kinds of target:
    //  * Synchronous (the default, which sends them one by one; the framework's window, which takes
    //    the whole batch to its thread in one send and asks stopped(context) there): the bytes are
    //    handled before the call returns. Between two bytes it asks stopped(context) and ends
    //    there when it says true (the caller asked it just before it read the first). Returns how
    //    many were delivered.
    //  * Asynchronous (the headless loop): the bytes are taken into the target's queue and handled
    //    later on its thread, where stopped(context) is asked before every byte, since a batch may
    //    wait in the queue past a stop. Returns how many it took: all of them, unless the target is
    //    going away; it may wait for room, never for the handlers.
    // Either way a return below count tells the caller to stop handing bytes over in this pass.
    // A call with count 0 (bytes may be null) returns once every byte handed over before it has been
    // handled or dropped; a synchronous target has none outstanding and returns at once. The monitor
    // thread makes it as it ends, so that no byte of a stopped session reaches the owner after the
    // next OpenPort.
    virtual std::size_t SendByteMessages(UINT message, const BYTE* bytes, std::size_t count, LPARAM lParam,
                                         bool (*stopped)(void*), void* context);

    // A failure of a port this target owns, with the failure box's text and caption as the port
    // composed them (code page 936). Called on the thread where the failure happened (the monitor
    // thread, or the owner's own in OpenPort) and returns once it is dealt with. The default shows
    // the platform's failure box.
    virtual void OnPortFailure(const CPortFailure& failure, const char* text, const char* caption);
};
