// The dialog-initialisation resource (DLGINIT): records of WORD control id, WORD message, DWORD
// length and that many bytes, unaligned, ended by a WORD 0. Neither Windows nor Wine applies it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct DlgInitRecord {
    unsigned short nIDC;
    unsigned short nMessage;  // 0x0401: list box row, 0x0403: combo box row
    std::string data;         // the record's bytes as stored (a row ends at its first NUL)
};

// The records of a DLGINIT resource. False when a record runs past the end of the data; data that
// ends right after a record without the final 0 is accepted.
bool ParseDlgInit(const void* resource, std::size_t size, std::vector<DlgInitRecord>* records);

// The record's messages as the resource compiler writes them.
constexpr unsigned short DLGINIT_LB_ADDSTRING = 0x0401;
constexpr unsigned short DLGINIT_CB_ADDSTRING = 0x0403;
