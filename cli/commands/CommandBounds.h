// How long each command may take at most, from what it plans: its scan, the rates it tries, the
// phases of a move. Nothing heard on the line lengthens it; --timeout S replaces it.
#pragma once

#include <cstdint>
#include <string>

enum class BoundedCommand { Query, Survey, Modify, Find };

// One rate: the listen before talking, the scan at stepMs, and for a modify the move after it.
std::int64_t CommandBoundMs(BoundedCommand command, unsigned stepMs, unsigned baud);

// "3.2 s"
std::string SecondsText(std::int64_t ms);
