// Parsing of the DLGINIT resource.
#include "framework/DlgInit.h"

#include <cstdint>
#include <cstring>

namespace {
// Walks a DLGINIT resource from front to back, copying each field out through a bounds check and
// collecting one DlgInitRecord per entry; the offset moves on only after a successful read.
template <typename T>
bool ReadUnaligned(const unsigned char* data, std::size_t size, std::size_t* offset, T* value) {
    if (*offset > size || size - *offset < sizeof(T)) return false;
    std::memcpy(value, data + *offset, sizeof(T));
    *offset += sizeof(T);
    return true;
}
}  // namespace

bool ParseDlgInit(const void* resource, std::size_t size, std::vector<DlgInitRecord>* records) {
    const unsigned char* data = static_cast<const unsigned char*>(resource);
    records->clear();
    std::size_t offset = 0;
    while (offset < size) {
        std::uint16_t id = 0;
        if (!ReadUnaligned(data, size, &offset, &id)) return false;
        if (id == 0) return true;
        std::uint16_t message = 0;
        std::uint32_t length = 0;
        if (!ReadUnaligned(data, size, &offset, &message) || !ReadUnaligned(data, size, &offset, &length)) return false;
        // offset never exceeds size here, so the subtraction cannot wrap, as offset + length
        // might. With size 20 and offset 8, a length of 12 passes and 13 fails.
        if (length > size - offset) return false;
        records->push_back(
            DlgInitRecord{id, message, std::string(reinterpret_cast<const char*>(data + offset), length)});
        offset += length;
    }
    return true;
}
