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
    return std::string(buffer, static_cast<std::size_t>(length) < sizeof buffer ? static_cast<std::size_t>(length)
                                                                                : sizeof buffer - 1);
}

}  // namespace

std::string FormatCameraAddress(std::uint8_t address) {
    return FormatText(ENGINE_FMT_ADDRESS, static_cast<int>(address), static_cast<unsigned>(address));
}

std::string FormatReceivedByte(std::uint8_t byte) {
    std::string text;
    AppendReceivedByte(&text, byte);
    return text;
}

void AppendReceivedByte(std::string* text, std::uint8_t byte) {
    char hex[3];
    text->append(hex, std::size_t(WriteReceivedByte(hex, byte) - hex));
}

char* WriteReceivedByte(char* out, std::uint8_t byte) {
    // ENGINE_FMT_RX_BYTE ("%02X "), written out by hand: this runs for every byte received.
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    out[0] = DIGITS[byte >> 4];
    out[1] = DIGITS[byte & 0x0F];
    out[2] = ' ';
    return out + 3;
}

std::string FormatTraceIndex(int rowIndex) { return FormatText(ENGINE_FMT_TRACE_INDEX, rowIndex); }
