// What a wrong baud rate does to the bytes on a simulated line: when the two ends run at different
// speeds every byte is misread, so frames are not recognised and texts are unreadable.
#pragma once

#include <cstdint>
#include <vector>

// True when bytes sent at one speed are misread at the other.
bool SpeedsDiffer(unsigned ourBaud, unsigned theirBaud);

// A byte as misread at a wrong speed. Deterministic; never yields 0x56 or 0x76, so a garbled stream
// never starts a frame or a reply, and never a letter, so no text survives.
std::uint8_t GarbleByte(std::uint8_t byte);
void GarbleBytes(std::vector<std::uint8_t>* bytes);
