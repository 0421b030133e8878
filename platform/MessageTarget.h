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

    // The port's monitor thread hands over the bytes of one read: count (> 0) messages (message,
    // byte, lParam), to be handled in order, each before the next, on the target's thread. The
    // target handles them within the call (the default sends them one by one; the framework's
    // window takes the whole read to its thread in one send) or queues them for its thread (the
    // headless loop). stopped(context) is asked before every byte after the first of a read handled
    // within the call (the caller asked it just before the read) and before every byte of a queued
    // one (which may wait past a stop); the bytes from one it is true for are dropped. Returns how
    // many bytes the target took; fewer than count tells the caller to stop handing bytes over in
    // this pass.
    virtual std::size_t HandOverBytes(UINT message, const BYTE* bytes, std::size_t count, LPARAM lParam,
                                      bool (*stopped)(void*), void* context);

    // Returns once every byte handed over before the call has been handled or dropped. The monitor
    // thread calls it as it ends, so that no byte of a stopped session reaches the owner after the
    // next OpenPort. The default, which handles the bytes within HandOverBytes, has none left.
    virtual void DrainBytes();

    // A failure of a port this target owns, with the failure box's text and caption as the port
    // composed them (code page 936). Called on the thread where the failure happened (the monitor
    // thread, or the owner's own in OpenPort) and returns once it is dealt with. The default shows
    // the platform's failure box.
    virtual void OnPortFailure(const CPortFailure& failure, const char* text, const char* caption);
};
