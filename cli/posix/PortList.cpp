// The port list from libserialport: name, description, USB VID:PID and serial number.
#include "cli/PortList.h"

#include <libserialport.h>

#include <cstdio>

namespace {
// Turns a null field into "", because building a std::string from a null pointer is undefined.
std::string Text(const char* s) { return s ? s : ""; }
}  // namespace

bool ListSerialPorts(std::vector<SerialPortInfo>* ports, std::string* error) {
    struct sp_port** list = nullptr;
    if (sp_list_ports(&list) != SP_OK) {
        // The library allocates this message, so it is copied into *error before it is freed.
        char* message = sp_last_error_message();
        *error = "cannot list the serial ports: " + Text(message);
        sp_free_error_message(message);
        return false;
    }
    // The list has no count: a null entry ends it.
    for (int i = 0; list[i]; ++i) {
        SerialPortInfo info;
        info.name = Text(sp_get_port_name(list[i]));
        info.description = Text(sp_get_port_description(list[i]));
        if (sp_get_port_transport(list[i]) == SP_TRANSPORT_USB) {
            int vid = 0, pid = 0;
            if (sp_get_port_usb_vid_pid(list[i], &vid, &pid) == SP_OK) {
                char b[16];
                // The masks keep each half to four hex digits, so the text is always nine
                // characters plus the terminator and fits b.
                std::snprintf(b, sizeof b, "%04X:%04X", unsigned(vid) & 0xFFFF, unsigned(pid) & 0xFFFF);
                info.vidPid = b;
            }
            info.serial = Text(sp_get_port_usb_serial(list[i]));
        }
        ports->push_back(info);
    }
    sp_free_port_list(list);
    return true;
}
