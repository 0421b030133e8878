// The port error codes of this system with words of their own.
#include "cli/ports/PortErrorCodes.h"

#include <windows.h>

namespace {

const CodeWords TABLE[] = {
    {ERROR_ACCESS_DENIED, PortStep::OPEN, false, WORDS_IN_USE},  // Windows opens a port for one program only
    {ERROR_SHARING_VIOLATION, PortStep::OPEN, false, WORDS_IN_USE},
    {ERROR_FILE_NOT_FOUND, PortStep::OPEN, false, WORDS_NO_SUCH_PORT},
    {ERROR_PATH_NOT_FOUND, PortStep::OPEN, false, WORDS_NO_SUCH_PORT},
    {ERROR_BAD_COMMAND, PortStep::USE, false, WORDS_GONE},
    {ERROR_DEVICE_NOT_CONNECTED, PortStep::USE, true, WORDS_GONE},
    {ERROR_OPERATION_ABORTED, PortStep::USE, false, WORDS_GONE},
};

}  // namespace

const CodeWords* PortErrorCodes(std::size_t* count) {
    *count = sizeof TABLE / sizeof TABLE[0];
    return TABLE;
}
