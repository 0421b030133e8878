// Parsing of Windows device instance and hardware ids.
//
// USB\VID_0403&PID_6001\A50285BI          the last part is the serial number the device reports...
// USB\VID_1A86&PID_7523\5&2E3A6C9&0&2     ...unless it holds '&': Windows made it up (no serial)
// USB\VID_2341&PID_0043&MI_00\6&1A...     one interface of a composite device: its serial is the parent's
// FTDIBUS\VID_0403+PID_6001+A50285BIA\0000  FTDI's own bus: '+' between the parts, and the port's
//                                          letter (A, B, ...) after the serial number
// PCI\VEN_8086&DEV_9D3D&...   BTHENUM\{...}_LOCALMFG&0002\...   ACPI\PNP0501\1   no USB ids
#include "cli/ports/PortIds.h"

#include <cctype>

namespace {

std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> Split(const std::string& s, char separator) {
    std::vector<std::string> parts;
    std::string::size_type from = 0;
    for (;;) {
        const std::string::size_type at = s.find(separator, from);
        parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

bool IsHex4(const std::string& s, std::string::size_type at) {
    if (at + 4 > s.size()) return false;
    for (std::string::size_type i = at; i < at + 4; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// The 4 hex digits after "VID_" / "PID_" where each begins a part of the device id; "" otherwise.
std::string IdAfter(const std::string& upperDeviceId, const char* key) {
    for (std::string::size_type at = upperDeviceId.find(key); at != std::string::npos;
         at = upperDeviceId.find(key, at + 1)) {
        const bool startsPart =
            at == 0 || upperDeviceId[at - 1] == '&' || upperDeviceId[at - 1] == '+' || upperDeviceId[at - 1] == '\\';
        if (startsPart && IsHex4(upperDeviceId, at + 4)) return upperDeviceId.substr(at + 4, 4);
    }
    return "";
}

std::string VidPidOf(const std::string& deviceId) {
    const std::string upper = Upper(deviceId);
    const std::string vid = IdAfter(upper, "VID_");
    const std::string pid = IdAfter(upper, "PID_");
    return vid.empty() || pid.empty() ? "" : vid + ":" + pid;
}

}  // namespace

DeviceIds ParseDeviceIds(const std::string& instanceId, const std::vector<std::string>& hardwareIds) {
    DeviceIds ids;
    const std::vector<std::string> parts = Split(instanceId, '\\');
    ids.bus = Upper(parts[0]);
    const std::string device = parts.size() > 1 ? parts[1] : "";
    const std::string instance = parts.size() > 2 ? parts[2] : "";

    ids.vidPid = VidPidOf(device);
    for (const std::string& h : hardwareIds) {
        if (!ids.vidPid.empty()) break;
        const std::vector<std::string> hp = Split(h, '\\');
        if (hp.size() > 1) ids.vidPid = VidPidOf(hp[1]);
    }

    if (ids.bus == "USB") {
        const bool madeUp = instance.find('&') != std::string::npos;
        const bool interface = Upper(device).find("&MI_") != std::string::npos;
        if (!madeUp && !interface) ids.serial = instance;
    } else if (!ids.vidPid.empty() && device.find('+') != std::string::npos) {
        // A vendor's bus: VID_xxxx+PID_yyyy+SERIAL; FTDI adds the port's letter to the serial.
        const std::vector<std::string> fields = Split(device, '+');
        if (fields.size() >= 3) ids.serial = fields[2];
        const bool portLetter = ids.bus == "FTDIBUS" && ids.serial.size() > 1 &&
                                std::isupper(static_cast<unsigned char>(ids.serial.back()));
        if (portLetter) ids.serial.pop_back();
    }
    return ids;
}
