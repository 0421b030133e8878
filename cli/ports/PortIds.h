// What the Windows device ids of a serial port say about it: the bus it hangs on, the USB vendor and
// product ids and the serial number. Plain string work, so that it is tested on every platform.
#pragma once

#include <string>
#include <vector>

struct DeviceIds {
    std::string bus;     // the enumerator, upper case: "USB", "FTDIBUS", "PCI", "BTHENUM", "ACPI", ...
    std::string vidPid;  // "0403:6001" (upper-case hex), empty where the ids carry none
    std::string serial;  // the device's own serial number, empty where Windows made up the instance
};

// instanceId: "USB\VID_0403&PID_6001\A50285BI"; hardwareIds: the device's hardware id list, consulted
// for VID:PID when the instance id has none.
DeviceIds ParseDeviceIds(const std::string& instanceId, const std::vector<std::string>& hardwareIds);
