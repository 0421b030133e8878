// A listed port with the fields the tests give, the others empty.
#pragma once

#include "cli/host/CliOutcome.h"

#include <string>

inline SerialPortInfo Port(const std::string& name, const std::string& description = "", const std::string& vidPid = "",
                           const std::string& serial = "") {
    SerialPortInfo p;
    p.name = name;
    p.description = description;
    p.vidPid = vidPid;
    p.serial = serial;
    return p;
}
