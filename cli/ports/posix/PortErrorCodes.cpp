// The port error codes of this system with words of their own.
#include "cli/ports/PortErrorCodes.h"

#include <cerrno>

namespace {

const CodeWords TABLE[] = {
    {EACCES, PortStep::OPEN, true, WORDS_PERMISSION},
    {EPERM, PortStep::OPEN, true, WORDS_PERMISSION},
    // The exclusive lock (flock) or the terminal's exclusive mode held by another program.
    {EAGAIN, PortStep::OPEN, false, WORDS_IN_USE},
    {EWOULDBLOCK, PortStep::OPEN, false, WORDS_IN_USE},
    {EBUSY, PortStep::OPEN, true, WORDS_IN_USE},
    {ENOENT, PortStep::OPEN, false, WORDS_NO_SUCH_PORT},
    {ENXIO, PortStep::OPEN, false, WORDS_NO_DEVICE},
    {ENODEV, PortStep::OPEN, false, WORDS_NO_DEVICE},
    {ENXIO, PortStep::USE, false, WORDS_GONE},
    {ENODEV, PortStep::USE, false, WORDS_GONE},
    {EIO, PortStep::USE, true, WORDS_GONE},
    {EBADF, PortStep::USE, false, WORDS_GONE},
    {ENOTTY, PortStep::OPEN, true, WORDS_NOT_SERIAL},
    {EISDIR, PortStep::OPEN, false, WORDS_NOT_SERIAL},
};

}  // namespace

const CodeWords* PortErrorCodes(std::size_t* count) {
    *count = sizeof TABLE / sizeof TABLE[0];
    return TABLE;
}
