// The baud-mismatch garble of the simulated line.
#include "camsim/LineGarble.h"

bool SpeedsDiffer(unsigned ourBaud, unsigned theirBaud) {
    // A speed of 0 is a line that has not been configured yet: nothing to compare.
    return ourBaud != 0 && theirBaud != 0 && ourBaud != theirBaud;
}

std::uint8_t GarbleByte(std::uint8_t byte) {
    // A receiver at the wrong speed samples the start bit and a few data bits as the byte and takes
    // the rest as the idle line: the high bits come out set. 0x80..0xFF holds no letter, no 'V', no 'v'.
    return std::uint8_t(0x80 | (byte >> 1));
}

void GarbleBytes(std::vector<std::uint8_t>* bytes) {
    for (std::uint8_t& b : *bytes) b = GarbleByte(b);
}
