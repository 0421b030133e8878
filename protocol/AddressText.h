// Text forms of a camera address and of a received byte, shared by the engine and its hosts
// (the dialog's new-address list uses the same address text as the current-address box).
#pragma once

#include <cstdint>
#include <string>

std::string FormatCameraAddress(std::uint8_t address);  // "018  (0x12)"
std::string FormatReceivedByte(std::uint8_t byte);      // "0A "
// The same text appended, or written to out[0..2] (returns out + 3): received bytes are formatted
// one by one at line speed, without a printf.
void AppendReceivedByte(std::string* text, std::uint8_t byte);
char* WriteReceivedByte(char* out, std::uint8_t byte);
std::string FormatTraceIndex(int rowIndex);  // "index -- 7\r\n"
