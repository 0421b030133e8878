// The words of the port listing and of find: port names in their natural order (ttyUSB2 before
// ttyUSB10, COM3 before COM12), the table of ports with its header row, one line per port tried.
#pragma once

#include "cli/ports/PortInfo.h"

#include <string>
#include <vector>

// Runs of digits compare by their value, everything else by character.
bool NaturalLess(const std::string& a, const std::string& b);
void SortPortsByName(std::vector<SerialPortInfo>* ports);
// A header row and one row per port, columns aligned; "-" where a port has no value.
std::string PortTable(const std::vector<SerialPortInfo>& ports);
// "/dev/ttyUSB0  found at 9600 baud: 018  (0x12)", "COM4  skipped: ...", ...
std::string FindAttemptLine(const FindAttempt& attempt);
