// What the port listing reads from sysfs, against a fake tree of the kernel's shape: a ftdi_sio
// adapter with its latency timer, a cdc_acm device without one, a built-in UART, a tty with no
// device behind it, and udev's by-id links.
#include "cli/host/CliOutcome.h"
#include "cli/ports/PortList.h"
#include "cli/ports/SysfsTty.h"

#include "PortInfoFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Builds a small sysfs and /dev under a temporary folder, anew for each test, so a test may add
// links or folders without affecting the next one.
class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/zarvik-sysfs-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        const std::string usb = "sys/devices/pci0000:00/0000:00:14.0/usb1";
        Device(usb + "/1-2", "0403", "6001", "FT232R USB UART", "FTDI", "A50285BI");
        Write(usb + "/1-2/1-2:1.0/ttyUSB0/latency_timer", "16\n");
        // The link climbs from the tty's folder to 1-2:1.0 and down into ttyUSB0, the folder that
        // holds latency_timer. The USB texts lie two levels above that, in 1-2.
        Tty("ttyUSB0", usb + "/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0", "../../../ttyUSB0");
        Device(usb + "/1-3", "2341", "0043", "Arduino Uno", "Arduino (www.arduino.cc)", "75833353035351E0A1B1");
        // Here the link ends at the interface 1-3:1.0 itself, so the USB texts are only one level
        // up. A reader that climbed a fixed number of levels would miss one of the two shapes.
        Tty("ttyACM0", usb + "/1-3/1-3:1.0/tty/ttyACM0", "../../../1-3:1.0");
        Write(usb + "/1-4/1-4:1.0/ttyUSB1/latency_timer", "not a number\n");
        Device(usb + "/1-4", "067b", "2303", "USB-Serial Controller", "Prolific Technology Inc.", "");
        Tty("ttyUSB1", usb + "/1-4/1-4:1.0/ttyUSB1/tty/ttyUSB1", "../../../ttyUSB1");
        Tty("ttyS0", "sys/devices/platform/serial8250/tty/ttyS0", "../../../serial8250");
        // ptmx gets a class entry but no "device" link, unlike the ports made by Tty.
        fs::create_directories(m_root + "/sys/devices/virtual/tty/ptmx");
        fs::create_directory_symlink("../../devices/virtual/tty/ptmx", m_root + "/sys/class/tty/ptmx");
        fs::create_directories(m_root + "/dev/serial/by-id");
        // Nothing is created at dev/ttyACM0 or dev/ttyUSB0, so both by-id links dangle. The port's
        // name has to come from the link's text, not from a file that exists.
        fs::create_symlink("../../ttyACM0", m_root + "/dev/serial/by-id/usb-Arduino_75833353035351E0A1B1-if00");
        fs::create_symlink("../../ttyUSB0", m_root + "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    }
    // remove_all deletes symbolic links themselves and does not follow them, so the looping and
    // dangling links do no harm here.
    void TearDown() override { fs::remove_all(m_root); }

    void Write(const std::string& file, const std::string& text) {
        fs::create_directories(fs::path(m_root + "/" + file).parent_path());
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before anything reads it.
        std::ofstream(m_root + "/" + file) << text;
    }
    void Device(const std::string& dir, const char* vid, const char* pid, const char* product, const char* maker,
                const char* serial) {
        // The values end in a newline, as the kernel writes them, while the tests expect them
        // without it.
        Write(dir + "/idVendor", std::string(vid) + "\n");
        Write(dir + "/idProduct", std::string(pid) + "\n");
        Write(dir + "/product", std::string(product) + "\n");
        Write(dir + "/manufacturer", std::string(maker) + "\n");
        // An empty serial number writes no file at all, as for a device that has none.
        if (*serial) Write(dir + "/serial", std::string(serial) + "\n");
    }
    // class/tty/NAME -> the tty's folder, whose "device" link points at the driver's device.
    void Tty(const std::string& name, const std::string& ttyDir, const std::string& deviceLink) {
        fs::create_directories(m_root + "/" + ttyDir);
        fs::create_directory_symlink(deviceLink, m_root + "/" + ttyDir + "/device");
        fs::create_directories(m_root + "/sys/class/tty");
        // ttyDir must begin with "sys/". Dropping those four characters and climbing two levels
        // from sys/class/tty leads back to sys/devices.
        fs::create_directory_symlink("../../" + ttyDir.substr(4), m_root + "/sys/class/tty/" + name);
    }

    std::string m_root;
};

TEST_F(FakeSysfs, EachPortGetsTheTextsIdsLinkAndTimerItsDeviceHas) {
    struct Case {
        const char* port;
        const char *product, *manufacturer, *vidPid, *serial, *byId;
        int latencyMs;
    };
    // The id pair is expected in upper case although the file says 067b. The by-id path is
    // expected as /dev/..., without the temporary root in front. A latency of -1 means no timer
    // value could be read.
    const Case cases[] = {
        {"/dev/ttyUSB0", "FT232R USB UART", "FTDI", "0403:6001", "A50285BI",
         "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", 16},
        {"/dev/ttyACM0", "Arduino Uno", "Arduino (www.arduino.cc)", "2341:0043", "75833353035351E0A1B1",
         "/dev/serial/by-id/usb-Arduino_75833353035351E0A1B1-if00", -1},
        // No serial number, no by-id link, and a timer file that holds no number.
        {"/dev/ttyUSB1", "USB-Serial Controller", "Prolific Technology Inc.", "067B:2303", "", "", -1},
        {"/dev/ttyS0", "", "", "", "", "", -1},  // no USB device above it
        {"/dev/ptmx", "", "", "", "", "", -1},   // no device at all
        {"/dev/pts/4", "", "", "", "", "", -1},  // not in sysfs
    };
    for (const Case& c : cases) {
        SerialPortInfo p = Port(c.port);
        AddSysfsDetails(m_root, &p);
        EXPECT_EQ(p.product, c.product) << c.port;
        EXPECT_EQ(p.manufacturer, c.manufacturer) << c.port;
        EXPECT_EQ(p.vidPid, c.vidPid) << c.port;
        EXPECT_EQ(p.serial, c.serial) << c.port;
        EXPECT_EQ(p.byId, c.byId) << c.port;
        EXPECT_EQ(p.latencyMs, c.latencyMs) << c.port;
    }
    // What the list already had stays.
    SerialPortInfo listed = Port("/dev/ttyUSB0", "", "0403:6015", "FT00001");
    // The tree says 0403:6001 and A50285BI for this port, so the checks fail if sysfs overwrites
    // fields that were already filled.
    AddSysfsDetails(m_root, &listed);
    EXPECT_EQ(listed.vidPid, "0403:6015");
    EXPECT_EQ(listed.serial, "FT00001");
}

TEST_F(FakeSysfs, APortGivenByALinkIsFoundUnderTheNameItLeadsTo) {
    // The by-id link itself, and a link of the user's own to it.
    const std::string byId = m_root + "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    // This makes a chain of two links, the first absolute and the second relative to its own
    // folder; both kinds must be followed to reach ttyUSB0.
    fs::create_symlink(byId, m_root + "/camera-line");
    EXPECT_EQ(TtyNameOf(m_root, byId), "ttyUSB0");
    EXPECT_EQ(TtyNameOf(m_root, m_root + "/camera-line"), "ttyUSB0");
    EXPECT_EQ(ReadTtySysfs(m_root, TtyNameOf(m_root, m_root + "/camera-line")).latencyMs, 16);
    // A loop of links ends.
    fs::create_symlink(m_root + "/loop-b", m_root + "/loop-a");
    // The two links point at each other, so following them never reaches a tty. The lookup has to
    // give up and return an empty name.
    fs::create_symlink(m_root + "/loop-a", m_root + "/loop-b");
    EXPECT_EQ(TtyNameOf(m_root, m_root + "/loop-a"), "");
    // This path is built without a root and names the real system's file; only the text is
    // compared and nothing is opened.
    EXPECT_EQ(LatencyTimerFile("ttyUSB0"), "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer");
}

TEST_F(FakeSysfs, AnAdapterHoldsBytesForItsTimerAndOnlyAPseudoTerminalForNothing) {
    ::setenv("ZARVIK_SYSFS_ROOT", m_root.c_str(), 1);
    EXPECT_EQ(AdapterHoldMs("/dev/ttyUSB0"), 16);
    EXPECT_EQ(AdapterHoldMs("/dev/ttyACM0"), -1) << "a USB device without a timer";
    EXPECT_EQ(AdapterHoldMs("/dev/ttyS0"), -1) << "a UART's receive FIFO";
    // Zero states that nothing is held back, whereas -1 means that the hold time is not known.
    EXPECT_EQ(AdapterHoldMs("/dev/pts/7"), 0);
    const std::string bare = m_root + "/no-sysfs";
    fs::create_directories(bare);
    ::setenv("ZARVIK_SYSFS_ROOT", bare.c_str(), 1);
    // The same port gave 0 above. Only the root has changed, to a folder that exists but has no
    // sys tree in it, so the 0 depends on sysfs being there and not on the name alone.
    EXPECT_EQ(AdapterHoldMs("/dev/pts/7"), -1) << "a system without sysfs says nothing";
    ::unsetenv("ZARVIK_SYSFS_ROOT");
}

}  // namespace
