// The port list on Windows: every present device of the Ports class from SetupAPI (its friendly
// name, manufacturer, device description, hardware and instance ids, and the FTDI driver's latency
// timer among its device parameters), then the ports of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM that
// SetupAPI does not know (Wine's mapped ports, virtual ports without a device node), as today: the
// value's data is the port name (COMn), its name the driver's device (given as the description).
#include "cli/ports/PortList.h"

#include "cli/ports/PortIds.h"
#include "cli/ports/PortTable.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>

#include <cwctype>

namespace {
constexpr wchar_t SERIALCOMM_KEY[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr wchar_t PORT_NAME_VALUE[] = L"PortName";
constexpr wchar_t LATENCY_VALUE[] = L"LatencyTimer";  // FTDI's driver: ms
constexpr DWORD MAX_TEXT = 256;
constexpr DWORD MAX_IDS = 4096;

std::string Utf8(const wchar_t* w, DWORD chars) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, int(chars), nullptr, 0, nullptr, nullptr);
    std::string s(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w, int(chars), &s[0], n, nullptr, nullptr);
    return s;
}

std::string Utf8(const wchar_t* w) { return Utf8(w, DWORD(wcslen(w))); }

class CRegKey {
public:
    CRegKey() = default;
    explicit CRegKey(HKEY key) : m_key(key == INVALID_HANDLE_VALUE ? nullptr : key) {}
    ~CRegKey() {
        if (m_key) RegCloseKey(m_key);
    }
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;
    HKEY* Out() { return &m_key; }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

class CDeviceList {
public:
    explicit CDeviceList(HDEVINFO set) : m_set(set) {}
    ~CDeviceList() {
        if (m_set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(m_set);
    }
    CDeviceList(const CDeviceList&) = delete;
    CDeviceList& operator=(const CDeviceList&) = delete;
    HDEVINFO Get() const { return m_set; }

private:
    HDEVINFO m_set;
};

// A REG_SZ value of an open key; "" when it is missing or of another type.
std::wstring StringValue(HKEY key, const wchar_t* name) {
    wchar_t data[MAX_TEXT] = L"";
    DWORD bytes = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::wstring();
    data[bytes / sizeof(wchar_t)] = L'\0';
    return data;
}

int DwordValue(HKEY key, const wchar_t* name) {
    DWORD value = 0, bytes = sizeof value, type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS ||
        type != REG_DWORD)
        return -1;
    return int(value);
}

// A device's registry property as text; for a multi-string, every string.
std::vector<std::string> Property(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property) {
    wchar_t data[MAX_IDS] = L"";
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, device, property, &type, reinterpret_cast<BYTE*>(data),
                                           sizeof data - 2 * sizeof(wchar_t), nullptr))
        return {};
    std::vector<std::string> texts;
    for (const wchar_t* p = data; *p; p += wcslen(p) + 1) {
        texts.push_back(Utf8(p));
        if (type != REG_MULTI_SZ) break;
    }
    return texts;
}

std::string FirstProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property) {
    const std::vector<std::string> t = Property(set, device, property);
    return t.empty() ? "" : t[0];
}

std::string InstanceId(DEVINST instance) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = L"";
    return CM_Get_Device_IDW(instance, id, MAX_DEVICE_ID_LEN, 0) == CR_SUCCESS ? Utf8(id) : "";
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towupper(wchar_t(static_cast<unsigned char>(a[i]))) !=
            std::towupper(wchar_t(static_cast<unsigned char>(b[i]))))
            return false;
    return true;
}

// The Ports class from SetupAPI. Devices without a port name (printer ports have LPTn) are kept only
// when their name is COMn.
void ListSetupApiPorts(std::vector<SerialPortInfo>* ports) {
    CDeviceList set(SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT));
    if (set.Get() == INVALID_HANDLE_VALUE) return;
    for (DWORD i = 0;; ++i) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(set.Get(), i, &device)) break;
        CRegKey parameters(SetupDiOpenDevRegKey(set.Get(), &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ));
        if (!parameters.Get()) continue;
        SerialPortInfo info;
        info.name = Utf8(StringValue(parameters.Get(), PORT_NAME_VALUE).c_str());
        if (info.name.size() < 4 || !SameName(info.name.substr(0, 3), "COM")) continue;
        info.latencyMs = DwordValue(parameters.Get(), LATENCY_VALUE);
        info.description = FirstProperty(set.Get(), &device, SPDRP_FRIENDLYNAME);
        info.product = FirstProperty(set.Get(), &device, SPDRP_DEVICEDESC);
        info.manufacturer = FirstProperty(set.Get(), &device, SPDRP_MFG);
        const DeviceIds ids =
            ParseDeviceIds(InstanceId(device.DevInst), Property(set.Get(), &device, SPDRP_HARDWAREID));
        info.vidPid = ids.vidPid;
        info.serial = ids.serial;
        // One interface of a composite USB device, or a vendor's bus under the USB device: the
        // serial number is the parent's.
        DEVINST parent = 0;
        if (info.serial.empty() && !ids.vidPid.empty() && CM_Get_Parent(&parent, device.DevInst, 0) == CR_SUCCESS) {
            const DeviceIds up = ParseDeviceIds(InstanceId(parent), {});
            if (up.vidPid == ids.vidPid) info.serial = up.serial;
        }
        ports->push_back(info);
    }
}

bool ListRegistryPorts(std::vector<SerialPortInfo>* ports, std::string* error) {
    CRegKey key;
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, SERIALCOMM_KEY, 0, KEY_READ, key.Out());
    if (opened == ERROR_FILE_NOT_FOUND) return true;  // no serial port has ever been installed
    if (opened != ERROR_SUCCESS) {
        *error = "cannot read HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM (error " + std::to_string(opened) + ")";
        return false;
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[MAX_TEXT];
        wchar_t data[MAX_TEXT];
        DWORD nameChars = MAX_TEXT;
        DWORD dataBytes = sizeof data;
        DWORD type = 0;
        const LONG r =
            RegEnumValueW(key.Get(), i, name, &nameChars, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataBytes);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS || type != REG_SZ) continue;
        DWORD dataChars = dataBytes / sizeof(wchar_t);
        while (dataChars > 0 && data[dataChars - 1] == L'\0') --dataChars;
        SerialPortInfo info;
        info.name = Utf8(data, dataChars);
        info.description = Utf8(name, nameChars);
        ports->push_back(info);
    }
    return true;
}

}  // namespace

bool ListSerialPorts(std::vector<SerialPortInfo>* ports, std::string* error) {
    std::vector<SerialPortInfo> found;
    ListSetupApiPorts(&found);
    std::vector<SerialPortInfo> registry;
    if (!ListRegistryPorts(&registry, error) && found.empty()) return false;
    error->clear();
    for (const SerialPortInfo& r : registry) {
        bool known = false;
        for (const SerialPortInfo& f : found) known = known || SameName(f.name, r.name);
        if (!known) found.push_back(r);
    }
    SortPortsByName(&found);
    ports->insert(ports->end(), found.begin(), found.end());
    return true;
}

int AdapterLatencyMs(const std::string& port) {
    std::vector<SerialPortInfo> found;
    ListSetupApiPorts(&found);
    for (const SerialPortInfo& p : found)
        if (SameName(p.name, port)) return p.latencyMs;
    return -1;
}

int AdapterHoldMs(const std::string& port) {
    std::vector<SerialPortInfo> found;
    ListSetupApiPorts(&found);
    for (const SerialPortInfo& p : found)
        if (SameName(p.name, port)) return p.latencyMs;  // a UART's FIFO or a USB adapter: its timer or -1
    return 0;  // a port the device list does not know: a virtual one, whose bytes are there at once
}

std::string LatencyTimerAdvice(const std::string& port) {
    return "in the Device Manager, " + port + ", Properties, Port Settings, Advanced, Latency Timer (msec) = 1";
}
