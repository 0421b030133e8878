// Code page 936 <-> UTF-8 and wide text with iconv.
#include "platform/TextCodec.h"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <iconv.h>

namespace {

constexpr char NAME_936[] = "CP936";
constexpr char NAME_UTF8[] = "UTF-8";
constexpr char NAME_WIDE[] = "WCHAR_T";
constexpr char UTF8_REPLACEMENT[] = "\xEF\xBF\xBD";
constexpr char CP936_REPLACEMENT[] = "?";
constexpr wchar_t WIDE_REPLACEMENT = 0xFFFD;

// One conversion descriptor per call: cheap next to a terminal write, and safe on any thread.
class CIconv {
public:
    CIconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~CIconv() {
        if (Valid()) iconv_close(m_cd);
    }
    CIconv(const CIconv&) = delete;
    CIconv& operator=(const CIconv&) = delete;
    bool Valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// Converts `size` bytes; where the input does not convert, `unit` bytes of it are replaced by
// `replacement` (bytes of the target encoding) and the conversion goes on.
std::string Convert(const char* data, std::size_t size, const char* to, const char* from, std::size_t unit,
                    const std::string& replacement) {
    CIconv cd(to, from);
    if (!cd.Valid()) return std::string(data, size);  // no converter: hand the bytes on rather than drop them
    std::string out;
    char buf[256];
    char* in = const_cast<char*>(data);
    std::size_t inLeft = size;
    while (inLeft > 0) {
        char* o = buf;
        std::size_t oLeft = sizeof buf;
        const std::size_t r = iconv(cd.Get(), &in, &inLeft, &o, &oLeft);
        out.append(buf, std::size_t(o - buf));
        if (r != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // EILSEQ, or EINVAL for a sequence cut off at the end: replace one unit and go on.
        out += replacement;
        const std::size_t skip = inLeft < unit ? inLeft : unit;
        in += skip;
        inLeft -= skip;
        iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

}  // namespace

std::string Cp936ToUtf8(const std::string& text) {
    return Convert(text.data(), text.size(), NAME_UTF8, NAME_936, 1, UTF8_REPLACEMENT);
}

std::string Utf8ToCp936(const std::string& text) {
    return Convert(text.data(), text.size(), NAME_936, NAME_UTF8, 1, CP936_REPLACEMENT);
}

std::wstring Cp936ToWide(const char* text, int length) {
    if (!text) return std::wstring();
    const std::size_t size = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
    const std::string replacement(reinterpret_cast<const char*>(&WIDE_REPLACEMENT), sizeof WIDE_REPLACEMENT);
    const std::string bytes = Convert(text, size, NAME_WIDE, NAME_936, 1, replacement);
    std::wstring wide(bytes.size() / sizeof(wchar_t), L'\0');
    if (!wide.empty()) std::memcpy(&wide[0], bytes.data(), wide.size() * sizeof(wchar_t));
    return wide;
}

std::string WideToCp936(const wchar_t* text, int length) {
    if (!text) return std::string();
    const std::size_t units = length < 0 ? std::wcslen(text) : static_cast<std::size_t>(length);
    return Convert(reinterpret_cast<const char*>(text), units * sizeof(wchar_t), NAME_936, NAME_WIDE, sizeof(wchar_t),
                   CP936_REPLACEMENT);
}
