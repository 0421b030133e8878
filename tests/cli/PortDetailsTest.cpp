// The port listing's portable parts: what Windows' device ids say, natural order of port names, the
// table's header and columns, and --ports lists.
#include "cli/commands/Find.h"
#include "cli/ports/PortIds.h"
#include "cli/ports/PortTable.h"

#include "PortInfoFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

// Each row gives an instance id with its hardware ids, and the bus, id pair and serial number
// expected from them. The loop runs the rows through one parser, so a new kind of device needs
// only a new row. An empty string means the ids do not carry that value.
TEST(PortIds, UsbIdsAndTheSerialNumberComeFromTheInstanceId) {
    struct Case {
        const char* what;
        const char* instance;
        std::vector<std::string> hardware;
        const char *bus, *vidPid, *serial;
    };
    // The bus is the part before the first backslash, in upper case even when the id is not, and
    // the id pair is upper-case hex joined by a colon. On USB the last part is a serial number
    // only if it holds no '&': A50285BI is kept, 5&2E3A6C9&0&2 gives "". On FTDIBUS the serial
    // number follows the second '+' and loses its port letter, so A50285BIA becomes A50285BI. The
    // MXUPORT row finds its ids only in the hardware list.
    const Case cases[] = {
        {"USB with a serial number",
         "USB\\VID_0403&PID_6001\\A50285BI",
         {"USB\\VID_0403&PID_6001&REV_0600"},
         "USB",
         "0403:6001",
         "A50285BI"},
        {"USB, instance made up by Windows",
         "USB\\VID_1A86&PID_7523\\5&2E3A6C9&0&2",
         {"USB\\VID_1A86&PID_7523&REV_0263", "USB\\VID_1A86&PID_7523"},
         "USB",
         "1A86:7523",
         ""},
        {"lower-case hex", "usb\\vid_10c4&pid_ea60\\0001", {}, "USB", "10C4:EA60", "0001"},
        {"one interface of a composite device",
         "USB\\VID_2341&PID_8036&MI_00\\6&3A2B1C0&0&0000",
         {},
         "USB",
         "2341:8036",
         ""},
        {"FTDI's own bus, port A",
         "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000",
         {"FTDIBUS\\COMPORT&VID_0403&PID_6001"},
         "FTDIBUS",
         "0403:6001",
         "A50285BI"},
        {"FTDI's own bus, port B of a dual chip",
         "FTDIBUS\\VID_0403+PID_6010+FT4ZS1OZB\\0000",
         {},
         "FTDIBUS",
         "0403:6010",
         "FT4ZS1OZ"},
        {"PCI card",
         "PCI\\VEN_8086&DEV_9D3D&SUBSYS_225D17AA&REV_21\\3&11583659&0&B3",
         {"PCI\\VEN_8086&DEV_9D3D&SUBSYS_225D17AA&REV_21"},
         "PCI",
         "",
         ""},
        {"Bluetooth serial link",
         "BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\\7&1D80ECD2&0&001122334455_C00000000",
         {"BTHENUM\\{00001101-0000-1000-8000-00805f9b34fb}_LOCALMFG&0002"},
         "BTHENUM",
         "",
         ""},
        {"built-in UART", "ACPI\\PNP0501\\1", {"ACPI\\PNP0501", "*PNP0501"}, "ACPI", "", ""},
        {"ids only in the hardware id list",
         "MXUPORT\\UPORT1150\\1&2",
         {"MXUPORT\\VID_110A&PID_1150"},
         "MXUPORT",
         "110A:1150",
         ""},
        {"no ids at all", "", {}, "", "", ""},
    };
    for (const Case& c : cases) {
        const DeviceIds ids = ParseDeviceIds(c.instance, c.hardware);
        EXPECT_EQ(ids.bus, c.bus) << c.what;
        EXPECT_EQ(ids.vidPid, c.vidPid) << c.what;
        EXPECT_EQ(ids.serial, c.serial) << c.what;
    }
}

TEST(PortTable, PortNamesSortInNaturalOrder) {
    // Runs of digits compare by value, so ttyS1, ttyS10 and COM3, COM12, COM100 stand in this
    // order, where plain text order would put COM100 before COM3. Outside the digits the
    // characters decide, and '/' sorts before 'C'.
    const std::vector<std::string> expected = {"/dev/ttyACM0", "/dev/ttyS1",    "/dev/ttyS10", "/dev/ttyUSB0",
                                               "/dev/ttyUSB2", "/dev/ttyUSB10", "COM1",        "COM3",
                                               "COM12",        "COM100"};
    std::vector<SerialPortInfo> ports;
    for (auto it = expected.rbegin(); it != expected.rend(); ++it) ports.push_back(Port(*it));
    // The reversed list now begins at COM1 and ends with COM100, COM12, COM3, so it is neither
    // ascending nor descending.
    std::rotate(ports.begin(), ports.begin() + 3, ports.end());  // no order left to lean on
    SortPortsByName(&ports);
    std::vector<std::string> names;
    for (const SerialPortInfo& p : ports) names.push_back(p.name);
    EXPECT_EQ(names, expected);
    // Leading zeros do not make a number larger; the order stays strict.
    EXPECT_TRUE(NaturalLess("ttyS2", "ttyS010"));
    EXPECT_FALSE(NaturalLess("ttyS010", "ttyS2"));
    // The two names have the same number but different text. Exactly one may come before the
    // other; which one is left open.
    EXPECT_NE(NaturalLess("ttyS01", "ttyS1"), NaturalLess("ttyS1", "ttyS01"));
    // A name must not come before itself, since std::sort requires a strict ordering.
    EXPECT_FALSE(NaturalLess("COM3", "COM3"));
    EXPECT_TRUE(NaturalLess("COM", "COM1"));
}

TEST(PortTable, HasAHeaderRowAndAlignedColumnsWithADashForNothing) {
    SerialPortInfo ftdi = Port("/dev/ttyUSB0", "FT232R USB UART", "0403:6001", "A50285BI");
    ftdi.product = "FT232R USB UART";
    ftdi.manufacturer = "FTDI";
    ftdi.byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    ftdi.latencyMs = 16;
    const SerialPortInfo uart = Port("/dev/ttyS0", "ttyS0");
    const std::string table = PortTable({ftdi, uart});

    std::istringstream in(table);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // This has to be an ASSERT: the checks below index lines[0] to lines[2] and would read past
    // the end of a shorter vector.
    ASSERT_EQ(lines.size(), 3u) << table;
    // With position 0, rfind can match only at the very start, so this says that the line begins
    // with PORT.
    EXPECT_EQ(lines[0].rfind("PORT", 0), 0u) << table;
    for (const char* column : {"DESCRIPTION", "MANUFACTURER", "VID:PID", "SERIAL", "LATENCY", "BY-ID"})
        EXPECT_NE(lines[0].find(column), std::string::npos) << column;
    // Each value starts under its heading.
    const auto under = [&](const char* heading, const std::string& line, const std::string& value) {
        // The search begins at the heading's column, so an equal result means the value starts
        // exactly there. A missing heading would give npos on both sides and pass, which is why
        // the loop above first checks that the headings exist.
        EXPECT_EQ(line.find(value, lines[0].find(heading)), lines[0].find(heading)) << heading << "\n" << table;
    };
    under("MANUFACTURER", lines[1], "FTDI");
    under("VID:PID", lines[1], "0403:6001");
    under("LATENCY", lines[1], "16 ms");
    under("BY-ID", lines[1], ftdi.byId);
    // The port name /dev/ttyS0 also contains this text, further left; searching from the heading's
    // column skips it.
    under("DESCRIPTION", lines[2], "ttyS0");
    under("VID:PID", lines[2], "-");
    under("LATENCY", lines[2], "-");
}

TEST(PortTable, ControlCharactersADeviceSaysAreShownEscapedNeverRaw) {
    struct Case {
        const char* product;
        const char* shown;
    };
    // The CSI literals are split because a hex escape takes in every hex digit after it, and the
    // '2' would become part of \x9b. That character is two bytes in UTF-8 but is shown as the
    // single code \x9B. The last row holds the byte 0x8F inside a longer character, so escaping
    // byte by byte would spoil it.
    const Case cases[] = {
        {"Cam\x1b[2J\x1b]0;owned\x07", "Cam\\x1B[2J\\x1B]0;owned\\x07"},  // clears the screen, sets the title
        {"line\r\nbreak", "line\\x0D\\x0Abreak"},
        {"del\x7f", "del\\x7F"},
        {"csi\xc2\x9b"
         "2J",
         "csi\\x9B"
         "2J"},                                                          // C1 CSI in UTF-8
        {"\xe4\xb8\xb2\xe5\x8f\xa3 ok", "\xe4\xb8\xb2\xe5\x8f\xa3 ok"},  // other UTF-8 stays
    };
    for (const Case& k : cases) {
        SerialPortInfo p = Port("/dev/ttyUSB0", "x");
        p.product = k.product;
        p.manufacturer = k.product;
        const std::string table = PortTable({p});
        EXPECT_NE(table.find(k.shown), std::string::npos) << table;
        for (char c : table.substr(0, table.size() - 1)) {
            // A raw newline from the device would slip through here, but the search for the
            // escaped text above would then fail.
            if (c == '\n') continue;
            // Where char is signed, UTF-8 bytes are negative and would count as below 0x20 without
            // the cast.
            EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20) || c == 0x7F) << "a raw control byte: " << table;
        }
    }
}

TEST(FindPorts, APortListIsSplitAtCommasWithBlanksAndEmptyNamesDropped) {
    EXPECT_EQ(SplitPortList("/dev/ttyUSB0,COM3"), (std::vector<std::string>{"/dev/ttyUSB0", "COM3"}));
    // The pieces are " COM3 ", " ", "COM4" and "". Trimming leaves two of them empty, and those
    // are dropped.
    EXPECT_EQ(SplitPortList(" COM3 , ,COM4,"), (std::vector<std::string>{"COM3", "COM4"}));
    EXPECT_TRUE(SplitPortList(" , ").empty());
}

}  // namespace
