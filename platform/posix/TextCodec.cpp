// Code page 936 <-> UTF-8 with iconv.
#include "platform/TextCodec.h"

#include <cerrno>
#include <iconv.h>

namespace {

constexpr char NAME_936[] = "CP936";
constexpr char NAME_UTF8[] = "UTF-8";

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

std::string Convert(const std::string& text, const char* to, const char* from, const std::string& replacement) {
    CIconv cd(to, from);
    if (!cd.Valid()) return text;  // no converter: hand the bytes on rather than drop them
    std::string out;
    char buf[256];
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    while (inLeft > 0) {
        char* o = buf;
        std::size_t oLeft = sizeof buf;
        const std::size_t r = iconv(cd.Get(), &in, &inLeft, &o, &oLeft);
        out.append(buf, std::size_t(o - buf));
        if (r != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // EILSEQ, or EINVAL for a sequence cut off at the end: replace one byte and go on.
        out += replacement;
        ++in;
        --inLeft;
        iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

}  // namespace

std::string Cp936ToUtf8(const std::string& text) { return Convert(text, NAME_UTF8, NAME_936, "\xEF\xBF\xBD"); }

std::string Utf8ToCp936(const std::string& text) { return Convert(text, NAME_936, NAME_UTF8, "?"); }
