// Test helper: captures the channel's failure boxes and debug-log lines, which arrive on any thread.
#pragma once

#include "platform/PortErrorSink.h"
#include "platform/Trace.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

class ChannelCapture {
public:
    ChannelCapture() {
        SetPortErrorSink([this](const char* text, const char* caption) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_boxes.push_back(text);
            m_captions.push_back(caption);
        });
        SetTraceSink([this](const char* line) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_trace.push_back(line);
        });
    }
    ~ChannelCapture() {
        SetPortErrorSink(nullptr);
        SetTraceSink(nullptr);
    }
    ChannelCapture(const ChannelCapture&) = delete;
    ChannelCapture& operator=(const ChannelCapture&) = delete;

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
    int TraceCount(const std::string& line) const {
        std::lock_guard<std::mutex> hold(m_lock);
        return static_cast<int>(std::count(m_trace.begin(), m_trace.end(), line));
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_boxes.clear();
        m_captions.clear();
        m_trace.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_boxes;
    std::vector<std::string> m_captions;
    std::vector<std::string> m_trace;
};
