// The engine's process-wide values: the three frame templates, the phase, the receive buffer and
// the scan counter, with their initial values.
#include "protocol/AddressEngine.h"

#include <algorithm>

#include "protocol/CameraFrames.h"

// Constant-initialised from the templates of CameraFrames.h, so the values hold before any code runs.
#define ZARVIK_T4(t) \
    { t[0], t[1], t[2], t[3] }
#define ZARVIK_T9(t) \
    { t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8] }
std::uint8_t g_queryFrame[QUERY_FRAME_LENGTH] = ZARVIK_T4(QUERY_FRAME_TEMPLATE);
std::uint8_t g_writeFrame[WRITE_FRAME_LENGTH] = ZARVIK_T9(WRITE_FRAME_TEMPLATE);
std::uint8_t g_resetFrame[RESET_FRAME_LENGTH] = ZARVIK_T4(RESET_FRAME_TEMPLATE);
#undef ZARVIK_T4
#undef ZARVIK_T9
std::int32_t g_phase = PHASE_IDLE;
std::uint8_t g_rxBuffer[RX_BUFFER_SIZE] = {};
std::int32_t g_rxCount = 0;
std::int32_t g_scanIndex = 0;

static_assert(sizeof g_queryFrame == QUERY_FRAME_LENGTH && sizeof g_writeFrame == WRITE_FRAME_LENGTH &&
                  sizeof g_resetFrame == RESET_FRAME_LENGTH,
              "the frame templates in the engine's header and here must agree");

void ResetEngineGlobals() {
    std::copy(std::begin(QUERY_FRAME_TEMPLATE), std::end(QUERY_FRAME_TEMPLATE), g_queryFrame);
    std::copy(std::begin(WRITE_FRAME_TEMPLATE), std::end(WRITE_FRAME_TEMPLATE), g_writeFrame);
    std::copy(std::begin(RESET_FRAME_TEMPLATE), std::end(RESET_FRAME_TEMPLATE), g_resetFrame);
    g_phase = PHASE_IDLE;
    std::fill(std::begin(g_rxBuffer), std::end(g_rxBuffer), std::uint8_t{0});
    g_rxCount = 0;
    g_scanIndex = 0;
}
