// The hyperlink control's pure logic.
#include "controls/HyperLinkLogic.h"

#include <cstdio>

namespace hyperlink {

namespace {
constexpr const char* OPEN_ERROR_PREFIX = "Unable to open hyperlink:\n\n";
constexpr const char* UNKNOWN_ERROR_FORMAT = "Unknown Error (%d) occurred.";

// The lookup compares each row in turn, so rows may stand in any order, but for a duplicated
// status the first row wins. The texts are literals, so the pointer OpenErrorText returns stays
// valid for the whole run.
struct ErrorText {
    int status;
    const char* text;
};

// ShellExecute/WinExec statuses and what the operator reads for them.
constexpr ErrorText ERROR_TEXTS[] = {
    {0, "The operating system is out\nof memory or resources."},
    {2, "The specified file was not found."},                                            // SE_ERR_FNF
    {3, "The specified path was not found."},                                            // SE_ERR_PNF
    {5, "The operating system denied\naccess to the specified file."},                   // SE_ERR_ACCESSDENIED
    {8, "There was not enough memory to complete the operation."},                       // SE_ERR_OOM
    {11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},          // ERROR_BAD_FORMAT
    {26, "A sharing violation occurred. "},                                              // SE_ERR_SHARE
    {27, "The filename association is\nincomplete or invalid."},                         // SE_ERR_ASSOCINCOMPLETE
    {28, "The DDE transaction could not\nbe completed because the request timed out."},  // SE_ERR_DDETIMEOUT
    {29, "The DDE transaction failed."},                                                 // SE_ERR_DDEFAIL
    {30, "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."},
    {31, "There is no application associated\nwith the given filename extension."},  // SE_ERR_NOASSOC
    {32, "The specified dynamic-link library was not found."},                       // SE_ERR_DLLNOTFOUND
};
}  // namespace

std::string CutCommandTemplate(const std::string& commandTemplate) {
    // The quoted form must be tried first because it contains the plain one: cutting `view.exe
    // "%1"` at %1 would leave a stray opening quote. It also wins over a plain %1 that stands
    // earlier in the template.
    std::size_t cut = commandTemplate.find(PLACEHOLDER_QUOTED);
    if (cut == std::string::npos) cut = commandTemplate.find(PLACEHOLDER_PLAIN);
    // Neither '"', '%' nor '1' can be the second byte of a code page 936 character, so a match found
    // bytewise always starts on a character boundary.
    return cut == std::string::npos ? commandTemplate : commandTemplate.substr(0, cut);
}

bool BuildFallbackCommand(const std::string& commandTemplate, const std::string& target, std::size_t capacity,
                          std::string* command) {
    std::string built = CutCommandTemplate(commandTemplate);
    // Added even when the cut template already ends in a blank, so `view.exe "%1"` gives two
    // blanks before the target; a template without a placeholder needs this one.
    built += ' ';
    built += target;
    // The 1 is the terminator: a capacity of 520 accepts at most 519 bytes. Testing before the
    // assignment is what keeps *command unchanged on failure.
    if (built.size() + 1 > capacity) return false;
    *command = built;
    return true;
}

const char* OpenErrorText(int status) {
    for (const ErrorText& entry : ERROR_TEXTS)
        if (entry.status == status) return entry.text;
    return nullptr;
}

std::string OpenErrorMessage(int status) {
    std::string message = OPEN_ERROR_PREFIX;
    if (const char* text = OpenErrorText(status)) {
        message += text;
    } else {
        // The longest int takes 11 characters, which makes 37 plus the terminator, so 64 bytes
        // hold the whole text.
        char unknown[64];
        std::snprintf(unknown, sizeof(unknown), UNKNOWN_ERROR_FORMAT, status);
        message += unknown;
    }
    return message;
}

int LinkFontHeight(int dpi) {
    constexpr int BASE_DPI = 96;
    if (dpi <= 0) return LINK_FONT_HEIGHT_AT_96_DPI;
    // Widened before multiplying, so a huge DPI cannot overflow int in the product.
    const long long scaled = static_cast<long long>(LINK_FONT_HEIGHT_AT_96_DPI) * dpi;
    // Adding half the divisor rounds to nearest: 120 DPI gives (1680 + 48) / 96 = 18.
    return static_cast<int>((scaled + BASE_DPI / 2) / BASE_DPI);
}

LinkRect FitRectToText(LinkRect rect, int cx, int cy, std::uint32_t style) {
    if (style & STYLE_CENTERIMAGE) {
        // Height 20 and cy 14 give d = 3 and an exact fit; height 21 also gives 3, leaving 15, one
        // pixel over cy. A taller text makes d negative, which moves both edges outwards.
        int d = ((rect.bottom - rect.top) - cy) / 2;  // C++ division truncates toward zero
        rect.top += d;
        rect.bottom -= d;
    } else {
        rect.bottom = rect.top + cy;
    }
    // Tested before STYLE_RIGHT, so centring wins when both bits are set.
    if (style & STYLE_CENTER) {
        int d = ((rect.right - rect.left) - cx) / 2;
        rect.left += d;
        rect.right -= d;
    } else if (style & STYLE_RIGHT) {
        rect.left = rect.right - cx;
    } else {
        rect.right = rect.left + cx;
    }
    return rect;
}

std::uint32_t ChooseTextColor(bool hot, bool followed, std::uint32_t normal, std::uint32_t followedColor,
                              std::uint32_t hotColor) {
    // No colour value is special here: a hot colour of -1 would come back unchanged, so it must be
    // resolved before the call.
    if (hot) return hotColor;
    if (followed) return followedColor;
    return normal;
}

}  // namespace hyperlink
