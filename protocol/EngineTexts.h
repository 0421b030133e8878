// Every text the address engine shows or writes, as code page 936 bytes. Defined in one source
// file so the bytes do not depend on the character set options of the file that uses them.
#pragma once

// Status line.
extern const char ENGINE_TEXT_QUERYING[];      // "正在查询..."
extern const char ENGINE_TEXT_MODIFYING[];     // "正在修改..."
extern const char ENGINE_TEXT_QUERY_OK[];      // "查询成功"
extern const char ENGINE_TEXT_MODIFY_OK[];     // "修改成功"
extern const char ENGINE_TEXT_POWER_ON_OK[];   // "上电成功！收到Init End！"
extern const char ENGINE_TEXT_BAUD_SUSPECT[];  // "波特率可能不正确！"

// Message boxes.
extern const char ENGINE_BOX_QUERY_FAILED[];   // "查询失败!", warning icon
extern const char ENGINE_BOX_MODIFY_FAILED[];  // "修改失败!", warning icon
extern const char ENGINE_BOX_MODIFY_DONE[];    // "修改成功,设备已复位生效!", information icon

// Formats.
extern const char ENGINE_FMT_ADDRESS[];      // "%03d  (0x%02X)": current-address box, list rows
extern const char ENGINE_FMT_RX_BYTE[];      // "%02X ": one received byte in the receive text
extern const char ENGINE_FMT_TRACE_INDEX[];  // "index -- %d\r\n": debug line of the write frame
