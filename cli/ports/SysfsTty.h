// What Linux's sysfs tells about a serial port: the USB device's product and manufacturer texts,
// ids and serial number, its /dev/serial/by-id link and the adapter's latency timer. The root is a
// parameter, so that the tests give a fake tree of the same shape.
#pragma once

#include <string>

struct TtySysfsInfo {
    std::string product, manufacturer, serial, vidPid;  // of the USB device; empty for other buses
    std::string byId;                                   // "/dev/serial/by-id/usb-...", or empty
    int latencyMs = -1;                                 // the driver's latency_timer, -1 without one
};

// The root under which sys/ and dev/ are read: "" (the machine's own) unless ZARVIK_SYSFS_ROOT names
// another one, which only the tests set.
std::string SysfsRoot();
// The tty name of a device path ("/dev/ttyUSB0" -> "ttyUSB0"), following links (a by-id link, or one
// of the user's own) until a name that sysfs knows; "" when sysfs knows none.
std::string TtyNameOf(const std::string& root, const std::string& devicePath);
TtySysfsInfo ReadTtySysfs(const std::string& root, const std::string& ttyName);
// sysfs file that sets the latency timer of the tty (for the command we suggest).
std::string LatencyTimerFile(const std::string& ttyName);

struct SerialPortInfo;
// Adds what sysfs knows to a listed port (name: its device path): texts, by-id link, latency timer,
// and VID:PID and serial number where the list had none.
void AddSysfsDetails(const std::string& root, SerialPortInfo* port);
