// A fake sysfs tree in which ttyUSB0 is an FTDI adapter with a latency timer, for the CLI run with
// ZARVIK_SYSFS_ROOT: a simulated camera linked in as <root>/dev/ttyUSB0 sits behind that adapter.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

class CFakeSysfs {
public:
    CFakeSysfs() {
        char pattern[] = "/tmp/zarvik-latency-XXXXXX";
        if (::mkdtemp(pattern)) m_root = pattern;
        namespace fs = std::filesystem;
        fs::create_directories(AdapterDir() + "/tty/ttyUSB0");
        fs::create_directory_symlink("../../../ttyUSB0", AdapterDir() + "/tty/ttyUSB0/device");
        fs::create_directories(m_root + "/sys/class/tty");
        fs::create_directory_symlink("../../devices/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0",
                                     m_root + "/sys/class/tty/ttyUSB0");
        fs::create_directories(m_root + "/dev");
    }
    ~CFakeSysfs() {
        std::error_code e;
        std::filesystem::remove_all(m_root, e);
    }
    CFakeSysfs(const CFakeSysfs&) = delete;
    CFakeSysfs& operator=(const CFakeSysfs&) = delete;

    const std::string& Root() const { return m_root; }
    // Where the camera's link goes: the adapter's device node.
    std::string Port() const { return m_root + "/dev/ttyUSB0"; }
    // The adapter's latency_timer file holds this text ("16\n").
    void SetLatency(const std::string& text) const { std::ofstream(AdapterDir() + "/latency_timer") << text; }

private:
    std::string AdapterDir() const { return m_root + "/sys/devices/usb1/1-2/1-2:1.0/ttyUSB0"; }
    std::string m_root;
};

// While it lives, programs started read the fake tree.
class CSysfsRootSet {
public:
    explicit CSysfsRootSet(const CFakeSysfs& sysfs) { ::setenv("ZARVIK_SYSFS_ROOT", sysfs.Root().c_str(), 1); }
    ~CSysfsRootSet() { ::unsetenv("ZARVIK_SYSFS_ROOT"); }
};
