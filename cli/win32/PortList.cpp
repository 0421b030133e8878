// The port list from HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: each value's data is a port name (COMn),
// its name the driver's device (given as the description). USB ids are not looked up here.
#include "cli/PortList.h"


#include <windows.h>

namespace {
// Reads the serial port map from the registry in one pass: the key is opened under a holder that
// closes it on every return, its values are enumerated by index, and each text value becomes one
// entry with its strings converted to UTF-8.
constexpr wchar_t SERIALCOMM_KEY[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr DWORD MAX_TEXT = 256;

std::string Utf8(const wchar_t* w, DWORD chars) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, int(chars), nullptr, 0, nullptr, nullptr);
    std::string s(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w, int(chars), &s[0], n, nullptr, nullptr);
    return s;
}

class CRegKey {
public:
    ~CRegKey() {
        if (m_key) RegCloseKey(m_key);
    }
    HKEY* Out() { return &m_key; }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};
}  // namespace

// Entries are appended to *ports, which is not cleared first. *error is written only when false is
// returned.
bool ListSerialPorts(std::vector<SerialPortInfo>* ports, std::string* error) {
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
        // Both sizes are reset for each value, because the call overwrites them with the lengths
        // it found.
        DWORD nameChars = MAX_TEXT;
        DWORD dataBytes = sizeof data;
        DWORD type = 0;
        const LONG r = RegEnumValueW(key.Get(), i, name, &nameChars, nullptr, &type,
                                     reinterpret_cast<BYTE*>(data), &dataBytes);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS || type != REG_SZ) continue;
        // The byte count of a string usually includes its terminator: "COM3" comes as 10 bytes, so
        // 5 characters, and the loop trims that to 4.
        DWORD dataChars = dataBytes / sizeof(wchar_t);
        while (dataChars > 0 && data[dataChars - 1] == L'\0') --dataChars;
        SerialPortInfo info;
        info.name = Utf8(data, dataChars);
        info.description = Utf8(name, nameChars);
        ports->push_back(info);
    }
    return true;
}
