// A child's stderr cut into lines as it comes, for both backends of CChildProcess: each line without
// its end (LF, or CR LF as a Windows child writes it); what is left at the end is a last line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

class CChildLines {
public:
    using LineSink = std::function<void(const std::string& line)>;  // as CChildProcess::LineSink

    explicit CChildLines(LineSink sink) : m_sink(std::move(sink)) {}

    void Feed(const char* data, std::size_t size) {
        for (std::size_t k = 0; k < size; ++k) {
            if (data[k] != '\n') {
                m_line += data[k];
                continue;
            }
            if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
            Hand();
        }
    }
    void End() {
        if (!m_line.empty()) Hand();
    }

private:
    void Hand() {
        if (m_sink) m_sink(m_line);
        m_line.clear();
    }

    LineSink m_sink;
    std::string m_line;
};
