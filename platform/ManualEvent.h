// A manual-reset event for POSIX builds that can also be waited on with poll() together with file
// descriptors: while it is set, its readable descriptor is ready.
#pragma once

#include <mutex>

class CManualEvent {
public:
    CManualEvent();  // non-signalled; IsValid() is false if the system refused the descriptors
    ~CManualEvent();
    CManualEvent(const CManualEvent&) = delete;
    CManualEvent& operator=(const CManualEvent&) = delete;

    bool IsValid() const { return m_readFd >= 0; }
    void Set();
    void Reset();
    bool IsSet() const;
    // Readable while the event is set; for poll() only, never read it directly.
    int PollFd() const { return m_readFd; }

private:
    mutable std::mutex m_lock;
    bool m_set = false;
    int m_readFd = -1;
    int m_writeFd = -1;
};
