// The hyperlink control's pure logic: the fallback command built from the registered web-page
// program, the texts of the open-error box, the fit-to-text arithmetic and the choice of colour.
// Standard library only, so it is tested on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hyperlink {

// Sizes of the control's fixed text buffers, terminators included.
constexpr std::size_t REG_VALUE_CAPACITY = 260;  // a registry default value (MAX_PATH)
constexpr std::size_t COMMAND_CAPACITY = 520;    // the fallback command line (2 * MAX_PATH)

// Status reported when the fallback command does not fit COMMAND_CAPACITY: SE_ERR_OOM, "There was
// not enough memory to complete the operation." (the command buffer is the memory that ran out;
// status 0 would claim the whole system is out of resources).
constexpr int STATUS_COMMAND_TOO_LONG = 8;

// Placeholders of a command template, searched in this order.
constexpr const char* PLACEHOLDER_QUOTED = "\"%1\"";
constexpr const char* PLACEHOLDER_PLAIN = "%1";

// The key under a file type that holds its open command (appended to the type's name).
constexpr const char* OPEN_COMMAND_SUFFIX = "\\shell\\open\\command";

// The template cut at its first "\"%1\"", else at its first "%1" (the placeholder and everything
// after it dropped, a blank before it kept); the whole template when it has neither.
std::string CutCommandTemplate(const std::string& commandTemplate);

// The cut template, one blank and the target (unquoted). False, with *command untouched, when that
// and its terminator do not fit `capacity` bytes.
bool BuildFallbackCommand(const std::string& commandTemplate, const std::string& target, std::size_t capacity,
                          std::string* command);

// The explanation of a ShellExecute/WinExec status 0..32 from the error table; null for a status
// the table does not hold.
const char* OpenErrorText(int status);
// The whole box text: "Unable to open hyperlink:\n\n" and the explanation, or
// "Unknown Error (%d) occurred." with the status for one the table does not hold.
std::string OpenErrorMessage(int status);

// The link font's cell height in pixels at the dialog's DPI: 14 at 96 DPI, scaled as the system
// scales the dialog's own 9-point font (a process that is DPI-aware gets the system's DPI), rounded
// to the nearest pixel. An unknown DPI (0 or less) gives 14.
constexpr int LINK_FONT_HEIGHT_AT_96_DPI = 14;
int LinkFontHeight(int dpi);

// Static-control style bits that the fit depends on (the Win32 values).
constexpr std::uint32_t STYLE_CENTER = 0x0001;       // SS_CENTER
constexpr std::uint32_t STYLE_RIGHT = 0x0002;        // SS_RIGHT
constexpr std::uint32_t STYLE_CENTERIMAGE = 0x0200;  // SS_CENTERIMAGE

struct LinkRect {
    int left, top, right, bottom;
    bool operator==(const LinkRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// The control's rectangle fitted to a text of cx by cy: vertically centred (SS_CENTERIMAGE) or top
// kept; horizontally centred (SS_CENTER), right edge kept (SS_RIGHT) or left edge kept. The centring
// offsets truncate toward zero, so a narrower control grows and a wider one shrinks by whole pixels.
LinkRect FitRectToText(LinkRect rect, int cx, int cy, std::uint32_t style);

// The text colour: hot wins over followed, followed over normal.
std::uint32_t ChooseTextColor(bool hot, bool followed, std::uint32_t normal, std::uint32_t followedColor,
                              std::uint32_t hotColor);

}  // namespace hyperlink
