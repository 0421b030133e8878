// Test helper: captures the channel's failure boxes (handed on by the port's owner, see CapturingOwner)
// and its debug-log lines, which arrive on any thread.
#pragma once

#include "platform/HeadlessLoop.h"
#include "platform/Trace.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

// Gathers port failures and trace lines under one mutex, so that a test can read them while other
// threads still add to them. Trace lines come through the sink the constructor installs; failures
// come from CapturingOwner, which passes its notifications to Record. The readers hand out copies,
// so two calls in a row may see different states.
class ChannelCapture {
public:
    ChannelCapture() {
        SetTraceSink([this](const char* line) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_trace.push_back(line);
        });
    }
    // The sink's lambda holds this object's address, so it is removed before the members it writes
    // to are destroyed.
    ~ChannelCapture() { SetTraceSink(nullptr); }
    ChannelCapture(const ChannelCapture&) = delete;
    ChannelCapture& operator=(const ChannelCapture&) = delete;

    // One lock covers the three appends, so the same index in Failures, Boxes and Captions belongs
    // to the same failure.
    void Record(const CPortFailure& failure, const char* text, const char* caption) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_failures.push_back(failure);
        m_boxes.push_back(text);
        m_captions.push_back(caption);
    }
    std::vector<CPortFailure> Failures() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_failures;
    }
    std::vector<std::string> Boxes() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_boxes;
    }
    std::vector<std::string> Captions() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_captions;
    }
    std::vector<std::string> Trace() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_trace;
    }
    std::size_t BoxCount() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_boxes.size();
    }
    // Counts exact matches of the whole line, so a trailing newline must be part of the argument,
    // as in "Thread ended\n".
    int TraceCount(const std::string& line) const {
        std::lock_guard<std::mutex> hold(m_lock);
        return static_cast<int>(std::count(m_trace.begin(), m_trace.end(), line));
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_failures.clear();
        m_boxes.clear();
        m_captions.clear();
        m_trace.clear();
    }

private:
    // Mutable because the const readers lock it too.
    mutable std::mutex m_lock;
    std::vector<CPortFailure> m_failures;
    std::vector<std::string> m_boxes;
    std::vector<std::string> m_captions;
    std::vector<std::string> m_trace;
};

// A port owner on the headless loop whose failure boxes go to a capture.
class CapturingOwner : public CHeadlessWindow {
public:
    explicit CapturingOwner(ChannelCapture* capture) : m_capture(capture) {}
    void OnPortFailure(const CPortFailure& failure, const char* text, const char* caption) override {
        m_capture->Record(failure, text, caption);
    }

private:
    // Not owned: the capture must outlive this owner.
    ChannelCapture* m_capture;
};
