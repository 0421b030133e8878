// The address engine's texts. This file is compiled with the GBK execution character set, so the
// literals below are stored as the code page 936 bytes the operator sees.
#include "protocol/EngineTexts.h"

const char ENGINE_TEXT_QUERYING[] = "正在查询...";
const char ENGINE_TEXT_MODIFYING[] = "正在修改...";
const char ENGINE_TEXT_QUERY_OK[] = "查询成功";
const char ENGINE_TEXT_MODIFY_OK[] = "修改成功";
const char ENGINE_TEXT_POWER_ON_OK[] = "上电成功！收到Init End！";
const char ENGINE_TEXT_BAUD_SUSPECT[] = "波特率可能不正确！";

const char ENGINE_BOX_QUERY_FAILED[] = "查询失败!";
const char ENGINE_BOX_MODIFY_FAILED[] = "修改失败!";
const char ENGINE_BOX_MODIFY_DONE[] = "修改成功,设备已复位生效!";

const char ENGINE_FMT_ADDRESS[] = "%03d  (0x%02X)";
const char ENGINE_FMT_RX_BYTE[] = "%02X ";
const char ENGINE_FMT_TRACE_INDEX[] = "index -- %d\r\n";
