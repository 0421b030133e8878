// The main dialog's own texts, as code page 936 bytes (the sources are compiled with GBK as the
// execution character set). Each text the operator sees is named here once.
#pragma once

#include "protocol/BaudRates.h"

namespace dialogtext {

// Caption of button 1000; the open/close step compares it character for character.
inline constexpr char kOpenPort[] = "打开串口";
inline constexpr char kClosePort[] = "关闭串口";

// Status line.
inline constexpr char kStatusOpenedFormat[] = "STATUS：COM%d OPENED,%d";  // port number, baud rate
inline constexpr char kStatusClosed[] = "STATUS：COM Port Closed";

// Box shown when a port cannot be opened (absent or in use).
inline constexpr char kPortUnavailable[] = "没有发现此串口或被占用";

// Initial selections of the three lists.
inline constexpr char kDefaultPort[] = "COM1";
inline constexpr const char* kDefaultBaud = BAUD_DEFAULT_TEXT;
inline constexpr char kDefaultNewAddress[] = "000  (0x00)";

// The operator's help, shown in the receive display by the Help button.
inline constexpr char kHelpText[] =
    "注意：\r\n"
    "1.修改后请给设备标记序号,防止序号混淆或遗忘        \r\n"
    "2.序号越往后，查询或修改的等待时间会越久!\t\t\r\n"
    "3.查询失败或修改失败，可能原因是波特率不正确或设备接触不良，\t\t\r\n"
    "  重新选择正确的波特率或拔插设备即可";

}  // namespace dialogtext
