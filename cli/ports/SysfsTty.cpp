// sysfs layout read here (ftdi_sio, cp210x, ch341, ... and cdc_acm):
//   sys/class/tty/ttyUSB0/device                -> the usb-serial port (.../1-2:1.0/ttyUSB0)
//   sys/class/tty/ttyUSB0/device/latency_timer  the driver's latency timer in ms (ftdi_sio only);
//                                               the same file as sys/bus/usb-serial/devices/ttyUSB0/latency_timer
//   sys/class/tty/ttyACM0/device                -> the USB interface (.../1-2:1.0)
//   the first parent of device with idVendor    the USB device: idVendor, idProduct, product,
//                                               manufacturer, serial
//   dev/serial/by-id/usb-...-if00-port0         -> ../../ttyUSB0 (udev's stable names)
#include "cli/ports/SysfsTty.h"

#include "cli/ports/PortInfo.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr char ROOT_VARIABLE[] = "ZARVIK_SYSFS_ROOT";
constexpr char CLASS_TTY[] = "/sys/class/tty/";
constexpr char BY_ID[] = "/dev/serial/by-id";
constexpr char USB_SERIAL_DEVICES[] = "/sys/bus/usb-serial/devices/";
// How many folders above the tty's device the USB device may be (usb-serial port, interface, device).
constexpr int USB_DEVICE_MAX_UP = 3;
// A link chain longer than this is taken as a loop.
constexpr int MAX_LINKS = 16;

// The first line of a small sysfs file, without its newline; "" when it cannot be read.
std::string FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return "";
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

bool KnownTty(const std::string& root, const std::string& name) {
    std::error_code ec;
    return !name.empty() && name != "." && name != ".." && fs::exists(root + CLASS_TTY + name, ec);
}

std::string Hex4Upper(const std::string& s) {
    std::string u;
    for (char c : s) u += char(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    return u;
}

}  // namespace

std::string SysfsRoot() {
    const char* root = std::getenv(ROOT_VARIABLE);
    return root ? root : "";
}

std::string TtyNameOf(const std::string& root, const std::string& devicePath) {
    fs::path p = devicePath;
    for (int i = 0; i < MAX_LINKS; ++i) {
        const std::string name = p.filename().string();
        if (KnownTty(root, name)) return name;
        std::error_code ec;
        if (!fs::is_symlink(p, ec)) return "";
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) return "";
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return "";
}

TtySysfsInfo ReadTtySysfs(const std::string& root, const std::string& ttyName) {
    TtySysfsInfo info;
    if (!KnownTty(root, ttyName)) return info;
    std::error_code ec;
    const fs::path device = fs::canonical(root + CLASS_TTY + ttyName + "/device", ec);
    if (ec) return info;  // a virtual terminal or a pty: no device behind it

    const std::string latency = FirstLine(device / "latency_timer");
    if (!latency.empty()) {
        char* end = nullptr;
        const long ms = std::strtol(latency.c_str(), &end, 10);
        if (end != latency.c_str() && ms >= 0 && ms <= 255) info.latencyMs = int(ms);
    }

    fs::path usb = device;
    for (int up = 0; up <= USB_DEVICE_MAX_UP && !usb.empty(); ++up, usb = usb.parent_path()) {
        if (!fs::exists(usb / "idVendor", ec)) continue;
        const std::string vid = FirstLine(usb / "idVendor"), pid = FirstLine(usb / "idProduct");
        if (!vid.empty() && !pid.empty()) info.vidPid = Hex4Upper(vid) + ":" + Hex4Upper(pid);
        info.product = FirstLine(usb / "product");
        info.manufacturer = FirstLine(usb / "manufacturer");
        info.serial = FirstLine(usb / "serial");
        break;
    }

    for (fs::directory_iterator it(root + BY_ID, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path target = fs::read_symlink(it->path(), ec);
        if (ec) {
            ec.clear();
            continue;
        }
        if (target.filename() == ttyName) {
            info.byId = std::string(BY_ID) + "/" + it->path().filename().string();
            break;
        }
    }
    return info;
}

std::string LatencyTimerFile(const std::string& ttyName) { return USB_SERIAL_DEVICES + ttyName + "/latency_timer"; }

void AddSysfsDetails(const std::string& root, SerialPortInfo* port) {
    const TtySysfsInfo s = ReadTtySysfs(root, TtyNameOf(root, port->name));
    port->product = s.product;
    port->manufacturer = s.manufacturer;
    port->byId = s.byId;
    port->latencyMs = s.latencyMs;
    if (port->vidPid.empty()) port->vidPid = s.vidPid;
    if (port->serial.empty()) port->serial = s.serial;
}
