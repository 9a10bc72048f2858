// Case mapping of Kel text under the user's locale, through a locale object of the calling thread:
// switching the process locale would race every other thread that reads it (the job worker, the
// collector, audio).
#include <locale.h>
#include <wctype.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "base/Utf8.h"
#include "kelcore/KelString.h"
#include "kelcore/KelTextWalk.h"

namespace tw {

namespace {

constexpr const char* kFallbackLocale = "C.UTF-8";

bool IsSet(const char* value) { return value && *value; }

// The character classes of one locale, with the ASCII mappings looked up once. Each thread keeps
// the last one it made and makes a new one when the environment names another locale, so a call
// costs a look at three variables rather than loading the locale's tables again.
class CaseLocale {
public:
    explicit CaseLocale(const std::string& name) : name_(name) {
        locale_ = newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
        if (!locale_) locale_ = newlocale(LC_CTYPE_MASK, kFallbackLocale, static_cast<locale_t>(0));
        for (uint32_t c = 0; c < 128; c++) {
            asciiLower_[c] = MapLower(c);
            asciiUpper_[c] = MapUpper(c);
        }
    }
    ~CaseLocale() {
        if (locale_) freelocale(locale_);
    }
    CaseLocale(const CaseLocale&) = delete;
    CaseLocale& operator=(const CaseLocale&) = delete;

    const std::string& Name() const { return name_; }
    uint32_t Lower(uint32_t c) const { return c < 128 ? asciiLower_[c] : MapLower(c); }
    uint32_t Upper(uint32_t c) const { return c < 128 ? asciiUpper_[c] : MapUpper(c); }

private:
    uint32_t MapLower(uint32_t c) const {
        if (!locale_) return c;
        const auto w = static_cast<wint_t>(c);
        return iswupper_l(w, locale_) ? static_cast<uint32_t>(towlower_l(w, locale_)) : c;
    }
    uint32_t MapUpper(uint32_t c) const {
        if (!locale_) return c;
        const auto w = static_cast<wint_t>(c);
        return iswlower_l(w, locale_) ? static_cast<uint32_t>(towupper_l(w, locale_)) : c;
    }

    std::string name_;
    locale_t locale_ = static_cast<locale_t>(0);
    uint32_t asciiLower_[128];
    uint32_t asciiUpper_[128];
};

// The locale the environment names now.
const CaseLocale& CurrentCaseLocale() {
    thread_local std::unique_ptr<CaseLocale> cached;
    const std::string name = CaseLocaleName(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    if (!cached || cached->Name() != name) cached = std::make_unique<CaseLocale>(name);
    return *cached;
}

template <class Map>
std::string MapCase(const KelText& text, Map map) {
    std::string out;
    out.reserve(text.size);
    size_t at = 0;
    while (at < text.size) {
        const auto byte = static_cast<unsigned char>(text.data[at]);
        if (byte < 0x80) {
            const uint32_t mapped = map(byte);
            if (mapped < 0x80) {
                out.push_back(static_cast<char>(mapped));
                at++;
                continue;
            }
        }
        const size_t step = StepAt(text, at);
        const uint32_t c = Utf8DecodeAt(text.data + at);
        // Characters past U+FFFF, and bytes that are no character (they decode as U+FFFD), stay
        // byte for byte.
        const uint32_t mapped = c <= 0xFFFF && c != kUtf8Replacement ? map(c) : c;
        if (mapped == c) {
            out.append(text.data + at, step);
        } else {
            char encoded[4];
            char* end = encoded;
            Utf8EncodeNext(end, mapped);
            out.append(encoded, static_cast<size_t>(end - encoded));
        }
        at += step;
    }
    CheckStringSize(out.size());
    return out;
}

}  // namespace

std::string CaseLocaleName(const char* lcAll, const char* lcCtype, const char* lang) {
    const char* name = IsSet(lcAll) ? lcAll : IsSet(lcCtype) ? lcCtype : IsSet(lang) ? lang : nullptr;
    if (!name) return kFallbackLocale;
    const std::string chosen = name;
    if (chosen == "C" || chosen == "POSIX") return kFallbackLocale;
    return chosen;
}

std::string StringToLower(const KelText& text) {
    const CaseLocale& locale = CurrentCaseLocale();
    return MapCase(text, [&](uint32_t c) { return locale.Lower(c); });
}

std::string StringToUpper(const KelText& text) {
    const CaseLocale& locale = CurrentCaseLocale();
    return MapCase(text, [&](uint32_t c) { return locale.Upper(c); });
}

}  // namespace tw
