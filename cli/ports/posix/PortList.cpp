// The port list from libserialport (name, description, USB VID:PID and serial number), with what
// sysfs adds (product and manufacturer texts, the by-id link, the latency timer).
#include "cli/ports/PortList.h"

#include "cli/ports/PortTable.h"
#include "cli/ports/SysfsTty.h"

#include <libserialport.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {
std::string Text(const char* s) { return s ? s : ""; }
}  // namespace

bool ListSerialPorts(std::vector<SerialPortInfo>* ports, std::string* error) {
    struct sp_port** list = nullptr;
    if (sp_list_ports(&list) != SP_OK) {
        char* message = sp_last_error_message();
        *error = "cannot list the serial ports: " + Text(message);
        sp_free_error_message(message);
        return false;
    }
    const std::string root = SysfsRoot();
    for (int i = 0; list[i]; ++i) {
        SerialPortInfo info;
        info.name = Text(sp_get_port_name(list[i]));
        info.description = Text(sp_get_port_description(list[i]));
        if (sp_get_port_transport(list[i]) == SP_TRANSPORT_USB) {
            int vid = 0, pid = 0;
            if (sp_get_port_usb_vid_pid(list[i], &vid, &pid) == SP_OK) {
                char b[16];
                std::snprintf(b, sizeof b, "%04X:%04X", unsigned(vid) & 0xFFFF, unsigned(pid) & 0xFFFF);
                info.vidPid = b;
            }
            info.serial = Text(sp_get_port_usb_serial(list[i]));
        }
        AddSysfsDetails(root, &info);
        ports->push_back(info);
    }
    sp_free_port_list(list);
    SortPortsByName(ports);
    return true;
}

int AdapterLatencyMs(const std::string& port) {
    const std::string root = SysfsRoot();
    return ReadTtySysfs(root, TtyNameOf(root, port)).latencyMs;
}

int AdapterHoldMs(const std::string& port) {
    const std::string root = SysfsRoot();
    std::error_code e;
    if (!std::filesystem::is_directory(root + "/sys/class/tty", e)) return -1;  // no sysfs: nothing known
    const std::string tty = TtyNameOf(root, port);
    // A device sysfs does not know is a pseudo-terminal: the bytes written to its other end are there
    // to read at once.
    if (tty.empty()) return 0;
    // A UART's receive FIFO holds bytes until its trigger level or a timeout of a few byte times, and
    // a USB adapter without a timer holds them by its own rule: nothing known.
    const TtySysfsInfo info = ReadTtySysfs(root, tty);
    return info.latencyMs >= 0 ? info.latencyMs : -1;
}

std::string LatencyTimerAdvice(const std::string& port) {
    const std::string root = SysfsRoot();
    std::string tty = TtyNameOf(root, port);
    if (tty.empty()) tty = "ttyUSB0";
    return "echo 1 | sudo tee " + LatencyTimerFile(tty);
}
