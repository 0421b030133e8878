// Text forms of addresses, received bytes and the write frame's debug line.
#include "protocol/AddressText.h"

#include <cstdio>

#include "protocol/EngineTexts.h"

namespace {

// Every format here fits easily: the widest is the trace line of a negative 32-bit index.
constexpr std::size_t TEXT_BUFFER_SIZE = 32;

template <typename... Args>
std::string FormatText(const char* format, Args... args) {
    char buffer[TEXT_BUFFER_SIZE];
    const int length = std::snprintf(buffer, sizeof buffer, format, args...);
    if (length < 0) return std::string();
    return std::string(buffer, static_cast<std::size_t>(length) < sizeof buffer
                                   ? static_cast<std::size_t>(length)
                                   : sizeof buffer - 1);
}

}  // namespace

std::string FormatCameraAddress(std::uint8_t address) {
    return FormatText(ENGINE_FMT_ADDRESS, static_cast<int>(address), static_cast<unsigned>(address));
}

std::string FormatReceivedByte(std::uint8_t byte) {
    return FormatText(ENGINE_FMT_RX_BYTE, static_cast<unsigned>(byte));
}

std::string FormatTraceIndex(int rowIndex) {
    return FormatText(ENGINE_FMT_TRACE_INDEX, rowIndex);
}
