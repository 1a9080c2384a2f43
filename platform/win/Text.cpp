#include "platform/win/Text.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "platform/win/Errors.h"

namespace {

// ---- Code-page tables ----------------------------------------------------------------------

// 0x80..0x9F of Windows-1252; the five holes map to the C1 controls, as the system does.
const WCHAR k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// One single- or double-byte code page, decoded both ways. Codes below 0x100 are single bytes,
// others lead byte << 8 | trail byte.
struct CodePage {
    UINT id = 0;
    bool dbcs = false;
    bool lead[256] = {};
    bool singleValid[256] = {};
    WCHAR single[256] = {};
    std::vector<WCHAR> pairs;      // 65536 entries when dbcs, 0 = undefined
    std::vector<uint16_t> encode;  // 65536 entries, 0 = unmappable (except U+0000)
    WCHAR unicodeDefault = u'?';

    void BuildEncode() {
        encode.assign(65536, 0);
        for (int b = 255; b >= 0; --b)
            if (singleValid[b]) encode[single[b]] = static_cast<uint16_t>(b);
        if (!dbcs) return;
        for (int l = 0; l < 256; ++l) {
            if (!lead[l]) continue;
            for (int t = 0; t < 256; ++t) {
                WCHAR w = pairs[(l << 8) | t];
                if (w == 0) continue;
                uint16_t code = static_cast<uint16_t>((l << 8) | t);
                uint16_t have = encode[w];
                // The first code wins, except that the IBM extension rows are preferred to
                // their NEC-selected copies (as the system encodes them).
                bool haveNecIbm = (have >> 8) == 0xED || (have >> 8) == 0xEE;
                if (have == 0 || (haveNecIbm && l >= 0xFA && l <= 0xFC)) encode[w] = code;
            }
        }
    }
};

std::unique_ptr<CodePage> Build1252() {
    auto cp = std::make_unique<CodePage>();
    cp->id = 1252;
    for (int b = 0; b < 256; ++b) {
        cp->singleValid[b] = true;
        cp->single[b] = (b >= 0x80 && b < 0xA0) ? k1252High[b - 0x80] : static_cast<WCHAR>(b);
    }
    cp->BuildEncode();
    return cp;
}

std::string IconvName(UINT id) {
    if (id == 10000) return "MACINTOSH";
    if (id == 20127) return "ASCII";
    if (id == 20866) return "KOI8-R";
    if (id >= 28591 && id <= 28599) return "ISO-8859-" + std::to_string(id - 28590);
    return "CP" + std::to_string(id);
}

// Decodes one byte sequence; 1 = one UTF-16 unit out, 0 = incomplete, -1 = invalid.
int IconvOne(iconv_t cd, const unsigned char* bytes, size_t n, WCHAR* out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[2] = {static_cast<char>(bytes[0]), n > 1 ? static_cast<char>(bytes[1]) : '\0'};
    char* inp = in;
    size_t inLeft = n;
    unsigned char buf[8];
    char* outp = reinterpret_cast<char*>(buf);
    size_t outLeft = sizeof buf;
    size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    if (r == static_cast<size_t>(-1)) return errno == EINVAL ? 0 : -1;
    if (inLeft != 0 || sizeof buf - outLeft != 2) return -1;
    *out = static_cast<WCHAR>(buf[0] | (buf[1] << 8));
    return 1;
}

std::unique_ptr<CodePage> BuildFromIconv(UINT id) {
    iconv_t cd = iconv_open("UTF-16LE", IconvName(id).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    auto cp = std::make_unique<CodePage>();
    cp->id = id;
    for (int b = 0; b < 256; ++b) {
        unsigned char byte = static_cast<unsigned char>(b);
        WCHAR w = 0;
        int r = IconvOne(cd, &byte, 1, &w);
        if (r == 1) {
            cp->singleValid[b] = true;
            cp->single[b] = w;
        } else if (r == 0) {
            cp->lead[b] = true;
            cp->dbcs = true;
        }
    }
    if (cp->dbcs) {
        cp->pairs.assign(65536, 0);
        for (int l = 0; l < 256; ++l) {
            if (!cp->lead[l]) continue;
            for (int t = 1; t < 256; ++t) {
                unsigned char two[2] = {static_cast<unsigned char>(l), static_cast<unsigned char>(t)};
                WCHAR w = 0;
                if (IconvOne(cd, two, 2, &w) == 1 && w != 0) cp->pairs[(l << 8) | t] = w;
            }
        }
    }
    iconv_close(cd);
    if (id == 932) {
        // Single bytes the system defines beyond the JIS tables.
        const struct {
            int b;
            WCHAR w;
        } extra[] = {{0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3}};
        for (auto& e : extra) {
            if (!cp->singleValid[e.b] && !cp->lead[e.b]) {
                cp->singleValid[e.b] = true;
                cp->single[e.b] = e.w;
            }
        }
        cp->unicodeDefault = 0x30FB;
    }
    cp->BuildEncode();
    return cp;
}

std::atomic<UINT> g_ansiCodePage{1252};

UINT ResolveCodePage(UINT id) {
    switch (id) {
        case CP_ACP:
        case CP_THREAD_ACP:
            return GetACP();
        case CP_OEMCP:
            return GetOEMCP();
        case CP_MACCP:
            return 10000;
        default:
            return id;
    }
}

// The table of a code page, built once; null when it cannot be converted. The tables live as
// long as the process: a library's thread may still convert a message while exit runs the
// destructors of statics.
const CodePage* FindCodePage(UINT id) {
    static std::mutex& lock = *new std::mutex;
    static std::map<UINT, std::unique_ptr<CodePage>>& tables = *new std::map<UINT, std::unique_ptr<CodePage>>;
    static std::atomic<const CodePage*> c1252{nullptr};
    if (id == 1252) {
        if (const CodePage* fast = c1252.load(std::memory_order_acquire)) return fast;
    }
    std::lock_guard<std::mutex> guard(lock);
    auto it = tables.find(id);
    if (it != tables.end()) return it->second.get();
    std::unique_ptr<CodePage> cp;
    if (id == 1252)
        cp = Build1252();
    else if (id != CP_UTF8 && id != CP_UTF7 && id != 1200 && id != 1201)
        cp = BuildFromIconv(id);
    const CodePage* result = cp.get();
    tables.emplace(id, std::move(cp));
    if (id == 1252) c1252.store(result, std::memory_order_release);
    return result;
}

// Output that counts everything and stores what fits.
template <class C>
struct CountedOut {
    C* buf;
    size_t cap;
    size_t n = 0;
    void Put(C c) {
        if (n < cap) buf[n] = c;
        ++n;
    }
};

template <class C>
struct StringOut {
    std::basic_string<C>* s;
    void Put(C c) { s->push_back(c); }
};

bool IsHigh(unsigned w) { return talvo::win::IsHighSurrogate(w); }
bool IsLow(unsigned w) { return talvo::win::IsLowSurrogate(w); }

// One UTF-8 sequence: its length and code point when well-formed, else 0 with the length of
// the maximal ill-formed part in *bad.
size_t Utf8Step(const unsigned char* p, size_t n, char32_t* cp, size_t* bad) {
    unsigned b = p[0];
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    int need;
    char32_t value;
    unsigned lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        value = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        value = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        value = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        *bad = 1;
        return 0;
    }
    size_t j = 1;
    for (int k = 0; k < need; ++k, ++j) {
        unsigned l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
        if (j >= n || p[j] < l || p[j] > h) {
            *bad = j;
            return 0;
        }
        value = (value << 6) | (p[j] & 0x3F);
    }
    *cp = value;
    return j;
}

int Utf8Bytes(char32_t c, char* out) {
    if (IsHigh(c) || IsLow(c) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// UTF-8 to UTF-16. Ill-formed input gives U+FFFD per maximal ill-formed part, or false when strict.
template <class Out>
bool DecodeUtf8(const unsigned char* p, size_t n, bool strict, Out& out) {
    size_t i = 0;
    while (i < n) {
        char32_t cp = 0;
        size_t bad = 0;
        size_t len = Utf8Step(p + i, n - i, &cp, &bad);
        if (len == 0) {
            if (strict) return false;
            out.Put(0xFFFD);
            i += bad;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.Put(static_cast<WCHAR>(0xD800 + (cp >> 10)));
            out.Put(static_cast<WCHAR>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.Put(static_cast<WCHAR>(cp));
        }
        i += len;
    }
    return true;
}

// UTF-16 to UTF-8; a lone surrogate gives U+FFFD, or false when strict.
template <class Out>
bool EncodeUtf8(const WCHAR* p, size_t n, bool strict, Out& out) {
    for (size_t i = 0; i < n; ++i) {
        char32_t c = p[i];
        if (IsHigh(c) && i + 1 < n && IsLow(p[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00);
            ++i;
        } else if (IsHigh(c) || IsLow(c)) {
            if (strict) return false;
            c = 0xFFFD;
        }
        char bytes[4];
        int k = Utf8Bytes(c, bytes);
        for (int b = 0; b < k; ++b) out.Put(bytes[b]);
    }
    return true;
}

template <class Out>
bool DecodeTable(const CodePage& cp, const unsigned char* p, size_t n, bool strict, Out& out) {
    for (size_t i = 0; i < n; ++i) {
        unsigned b = p[i];
        if (cp.lead[b]) {
            WCHAR w = 0;
            if (i + 1 < n) w = cp.pairs[(b << 8) | p[i + 1]];
            if (w != 0) {
                out.Put(w);
                ++i;
                continue;
            }
            if (strict) return false;
            out.Put(cp.unicodeDefault);
            // A trail byte that cannot be part of a pair is read again on its own.
            if (i + 1 < n && p[i + 1] >= 0x40) ++i;
            continue;
        }
        if (cp.singleValid[b]) {
            out.Put(cp.single[b]);
        } else {
            if (strict) return false;
            out.Put(cp.unicodeDefault);
        }
    }
    return true;
}

// One default per unmappable character (a surrogate pair counts as one).
template <class Out>
void EncodeTable(const CodePage& cp, const WCHAR* p, size_t n, const char* defaultChar, BOOL* usedDefault,
                 Out& out) {
    const char fallback[2] = {'?', 0};
    const char* def = defaultChar && defaultChar[0] ? defaultChar : fallback;
    size_t defLen = (cp.dbcs && def[1] != 0) ? 2 : 1;
    for (size_t i = 0; i < n; ++i) {
        WCHAR c = p[i];
        uint16_t e = cp.encode[c];
        if (e != 0 || c == 0) {
            if (e >= 0x100) out.Put(static_cast<char>(e >> 8));
            out.Put(static_cast<char>(e & 0xFF));
            continue;
        }
        if (IsHigh(c) && i + 1 < n && IsLow(p[i + 1])) ++i;
        for (size_t k = 0; k < defLen; ++k) out.Put(def[k]);
        if (usedDefault) *usedDefault = TRUE;
    }
}

}  // namespace

UINT GetACP() { return g_ansiCodePage.load(std::memory_order_relaxed); }

UINT GetOEMCP() { return GetACP() == 932 ? 932 : 437; }

BOOL SetAnsiCodePage(UINT codePage) {
    if (codePage != CP_UTF8 && !FindCodePage(codePage)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    g_ansiCodePage.store(codePage, std::memory_order_relaxed);
    return TRUE;
}

BOOL IsValidCodePage(UINT codePage) { return codePage == CP_UTF8 || FindCodePage(codePage) != nullptr; }

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar) {
    UINT id = ResolveCodePage(codePage);
    if (id == CP_UTF8) return FALSE;
    const CodePage* cp = FindCodePage(id);
    if (!cp) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return cp->lead[testChar] ? TRUE : FALSE;
}

BOOL IsDBCSLeadByte(BYTE testChar) { return IsDBCSLeadByteEx(CP_ACP, testChar); }

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int cbMultiByte, LPWSTR wide,
                        int cchWideChar) {
    if (!multiByte || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 || (cchWideChar > 0 && !wide)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UINT id = ResolveCodePage(codePage);
    const CodePage* cp = nullptr;
    if (id == CP_UTF8) {
        if (flags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
    } else if (!(cp = FindCodePage(id))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = cbMultiByte == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(cbMultiByte);
    const auto* p = reinterpret_cast<const unsigned char*>(multiByte);
    bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
    CountedOut<WCHAR> out{wide, static_cast<size_t>(cchWideChar)};
    bool ok = cp ? DecodeTable(*cp, p, n, strict, out) : DecodeUtf8(p, n, strict, out);
    if (!ok) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (out.n > static_cast<size_t>(INT_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (cchWideChar > 0 && out.n > static_cast<size_t>(cchWideChar)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return static_cast<int>(out.n);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int cchWideChar, LPSTR multiByte,
                        int cbMultiByte, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    if (!wide || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 || (cbMultiByte > 0 && !multiByte)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UINT id = ResolveCodePage(codePage);
    const CodePage* cp = nullptr;
    if (id == CP_UTF8) {
        if (defaultChar || usedDefaultChar) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
    } else {
        if (!(cp = FindCodePage(id))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (flags & WC_ERR_INVALID_CHARS) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
    }
    if (usedDefaultChar) *usedDefaultChar = FALSE;
    size_t n = cchWideChar == -1 ? wcslen(wide) + 1 : static_cast<size_t>(cchWideChar);
    CountedOut<char> out{multiByte, static_cast<size_t>(cbMultiByte)};
    if (cp) {
        EncodeTable(*cp, wide, n, defaultChar, usedDefaultChar, out);
    } else if (!EncodeUtf8(wide, n, (flags & WC_ERR_INVALID_CHARS) != 0, out)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (out.n > static_cast<size_t>(INT_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (cbMultiByte > 0 && out.n > static_cast<size_t>(cbMultiByte)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return static_cast<int>(out.n);
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string s;
    s.reserve(text.size());
    StringOut<char> out{&s};
    EncodeUtf8(text.data(), text.size(), false, out);
    return s;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string s;
    s.reserve(text.size());
    StringOut<WCHAR> out{&s};
    DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), false, out);
    return s;
}

namespace talvo::win {

char32_t CodePointAt(std::u16string_view text, size_t pos, size_t* units) {
    char32_t c = text[pos];
    size_t n = 1;
    if (IsHighSurrogate(c) && pos + 1 < text.size() && IsLowSurrogate(text[pos + 1])) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[pos + 1] - 0xDC00);
        n = 2;
    }
    if (units) *units = n;
    return c;
}

size_t DecodeUtf8At(std::string_view text, size_t pos, char32_t* codePoint, size_t* badLength) {
    if (pos >= text.size()) {
        if (badLength) *badLength = 0;
        return 0;
    }
    char32_t cp = 0;
    size_t bad = 0;
    size_t n = Utf8Step(reinterpret_cast<const unsigned char*>(text.data()) + pos, text.size() - pos, &cp, &bad);
    if (n && codePoint) *codePoint = cp;
    if (!n && badLength) *badLength = bad;
    return n;
}

void AppendUtf8(std::string& out, char32_t codePoint) {
    char bytes[4];
    out.append(bytes, static_cast<size_t>(Utf8Bytes(codePoint, bytes)));
}

void AppendUtf16(std::u16string& out, char32_t codePoint) {
    if (IsHighSurrogate(codePoint) || IsLowSurrogate(codePoint) || codePoint > 0x10FFFF) codePoint = 0xFFFD;
    if (codePoint >= 0x10000) {
        codePoint -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (codePoint >> 10));
        out += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
    } else {
        out += static_cast<char16_t>(codePoint);
    }
}

bool Utf16ToUtf8Strict(std::u16string_view text, std::string* out) {
    std::string s;
    s.reserve(text.size());
    StringOut<char> sink{&s};
    if (!EncodeUtf8(text.data(), text.size(), true, sink)) return false;
    *out = std::move(s);
    return true;
}

bool Utf8ToUtf16Strict(std::string_view text, std::u16string* out) {
    std::u16string s;
    s.reserve(text.size());
    StringOut<WCHAR> sink{&s};
    if (!DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), true, sink)) return false;
    *out = std::move(s);
    return true;
}

}  // namespace talvo::win

std::string Utf16ToAnsi(std::u16string_view text, UINT codePage) {
    UINT id = ResolveCodePage(codePage);
    if (id == CP_UTF8) return Utf16ToUtf8(text);
    std::string s;
    const CodePage* cp = FindCodePage(id);
    if (!cp) cp = FindCodePage(1252);
    s.reserve(text.size());
    StringOut<char> out{&s};
    EncodeTable(*cp, text.data(), text.size(), nullptr, nullptr, out);
    return s;
}

void Utf16ToAnsiBuffer(std::u16string_view text, char* out, size_t size) {
    if (!out || size == 0) return;
    const std::string ansi = Utf16ToAnsi(text);
    const size_t n = std::min(ansi.size(), size - 1);
    std::memcpy(out, ansi.data(), n);
    std::memset(out + n, 0, size - n);
}

std::u16string AnsiToUtf16(std::string_view text, UINT codePage) {
    UINT id = ResolveCodePage(codePage);
    if (id == CP_UTF8) return Utf8ToUtf16(text);
    std::u16string s;
    const CodePage* cp = FindCodePage(id);
    if (!cp) cp = FindCodePage(1252);
    s.reserve(text.size());
    StringOut<WCHAR> out{&s};
    DecodeTable(*cp, reinterpret_cast<const unsigned char*>(text.data()), text.size(), false, out);
    return s;
}

// ---- Case mapping and character classes ----------------------------------------------------

namespace {

locale_t UnicodeLocale() {
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

// Latin-1 letters, used when the C library has no Unicode locale.
WCHAR Latin1Upper(WCHAR c) {
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<WCHAR>(c - 0x20);
    if (c == 0xFF) return 0x178;
    if (c == 0xB5) return 0x39C;
    return c;
}

WCHAR Latin1Lower(WCHAR c) {
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<WCHAR>(c + 0x20);
    return c;
}

bool IsAsciiSpace(unsigned c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace

WCHAR towupper(WCHAR c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? static_cast<WCHAR>(c - 0x20) : c;
    if (IsHigh(c) || IsLow(c)) return c;
    if (locale_t loc = UnicodeLocale()) {
        wint_t u = towupper_l(c, loc);
        return u <= 0xFFFF ? static_cast<WCHAR>(u) : c;
    }
    return Latin1Upper(c);
}

WCHAR towlower(WCHAR c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<WCHAR>(c + 0x20) : c;
    if (IsHigh(c) || IsLow(c)) return c;
    if (locale_t loc = UnicodeLocale()) {
        wint_t u = towlower_l(c, loc);
        return u <= 0xFFFF ? static_cast<WCHAR>(u) : c;
    }
    return Latin1Lower(c);
}

int iswspace(WCHAR c) {
    if (c < 0x80) return IsAsciiSpace(c);
    if (locale_t loc = UnicodeLocale()) return iswspace_l(c, loc) ? 1 : 0;
    return c == 0x85 || c == 0xA0;
}

int iswdigit(WCHAR c) { return c >= '0' && c <= '9'; }

int iswxdigit(WCHAR c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int iswalpha(WCHAR c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (IsHigh(c) || IsLow(c)) return 0;
    if (locale_t loc = UnicodeLocale()) return iswalpha_l(c, loc) ? 1 : 0;
    return c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7;
}

int iswalnum(WCHAR c) { return iswalpha(c) || iswdigit(c); }

int iswupper(WCHAR c) { return iswalpha(c) && towlower(c) != c; }

int iswlower(WCHAR c) { return iswalpha(c) && towupper(c) != c; }

int iswpunct(WCHAR c) {
    if (c < 0x80) return c > 0x20 && c < 0x7F && !iswalnum(c);
    if (locale_t loc = UnicodeLocale()) return iswpunct_l(c, loc) ? 1 : 0;
    return c >= 0xA1 && c <= 0xBF;
}

// ---- Wide-string functions -----------------------------------------------------------------

size_t wcslen(const WCHAR* s) {
    const WCHAR* p = s;
    while (*p) ++p;
    return static_cast<size_t>(p - s);
}

size_t wcsnlen(const WCHAR* s, size_t maxCount) {
    size_t n = 0;
    while (n < maxCount && s[n]) ++n;
    return n;
}

WCHAR* wcscpy(WCHAR* dst, const WCHAR* src) {
    WCHAR* d = dst;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t count) {
    size_t i = 0;
    for (; i < count && src[i]; ++i) dst[i] = src[i];
    for (; i < count; ++i) dst[i] = 0;
    return dst;
}

WCHAR* wcscat(WCHAR* dst, const WCHAR* src) {
    wcscpy(dst + wcslen(dst), src);
    return dst;
}

WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t count) {
    WCHAR* d = dst + wcslen(dst);
    size_t i = 0;
    for (; i < count && src[i]; ++i) d[i] = src[i];
    d[i] = 0;
    return dst;
}

int wcscmp(const WCHAR* a, const WCHAR* b) { return wcsncmp(a, b, SIZE_MAX); }

int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        if (a[i] == 0) break;
    }
    return 0;
}

int _wcsicmp(const WCHAR* a, const WCHAR* b) { return _wcsnicmp(a, b, SIZE_MAX); }

namespace {
// ASCII folds by itself (as the C runtime does, whatever the locale); the rest asks the locale.
inline WCHAR FoldLower(WCHAR c) {
    if (c < 0x80) return c >= u'A' && c <= u'Z' ? WCHAR(c + 32) : c;
    return WCHAR(towlower(c));
}
}  // namespace

// Both sides are folded to lower case and compared as code units, as the C runtime does.
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        WCHAR x = FoldLower(a[i]), y = FoldLower(b[i]);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) break;
    }
    return 0;
}

const WCHAR* wcschr(const WCHAR* s, WCHAR c) {
    for (;; ++s) {
        if (*s == c) return s;
        if (*s == 0) return nullptr;
    }
}

WCHAR* wcschr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(s), c)); }

const WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
    const WCHAR* found = nullptr;
    for (;; ++s) {
        if (*s == c) found = s;
        if (*s == 0) return found;
    }
}

WCHAR* wcsrchr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(s), c)); }

const WCHAR* wcsstr(const WCHAR* s, const WCHAR* sub) {
    if (!*sub) return s;
    size_t n = wcslen(sub);
    for (; *s; ++s)
        if (*s == *sub && wcsncmp(s, sub, n) == 0) return s;
    return nullptr;
}

WCHAR* wcsstr(WCHAR* s, const WCHAR* sub) { return const_cast<WCHAR*>(wcsstr(static_cast<const WCHAR*>(s), sub)); }

const WCHAR* wcspbrk(const WCHAR* s, const WCHAR* set) {
    for (; *s; ++s)
        if (wcschr(set, *s)) return s;
    return nullptr;
}

WCHAR* wcspbrk(WCHAR* s, const WCHAR* set) { return const_cast<WCHAR*>(wcspbrk(static_cast<const WCHAR*>(s), set)); }

size_t wcsspn(const WCHAR* s, const WCHAR* set) {
    size_t n = 0;
    while (s[n] && wcschr(set, s[n])) ++n;
    return n;
}

size_t wcscspn(const WCHAR* s, const WCHAR* set) {
    size_t n = 0;
    while (s[n] && !wcschr(set, s[n])) ++n;
    return n;
}

WCHAR* _wcsupr(WCHAR* s) {
    for (WCHAR* p = s; *p; ++p) *p = towupper(*p);
    return s;
}

WCHAR* _wcslwr(WCHAR* s) {
    for (WCHAR* p = s; *p; ++p) *p = towlower(*p);
    return s;
}

WCHAR* _wcsdup(const WCHAR* s) {
    if (!s) return nullptr;
    size_t n = wcslen(s) + 1;
    auto* d = static_cast<WCHAR*>(std::malloc(n * sizeof(WCHAR)));
    if (d) std::memcpy(d, s, n * sizeof(WCHAR));
    return d;
}

WCHAR* _wcsrev(WCHAR* s) {
    size_t n = wcslen(s);
    for (size_t i = 0; i < n / 2; ++i) std::swap(s[i], s[n - 1 - i]);
    return s;
}

int lstrlenW(LPCWSTR s) { return s ? static_cast<int>(wcslen(s)) : 0; }

LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src) {
    if (!dst || !src) return nullptr;
    return wcscpy(dst, src);
}

LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int maxLength) {
    if (!dst || !src) return nullptr;
    if (maxLength <= 0) return dst;
    int i = 0;
    for (; i < maxLength - 1 && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src) {
    if (!dst || !src) return nullptr;
    return wcscat(dst, src);
}

namespace {

// Latin-1 letter without its accent (lower case in, lower case out).
WCHAR BaseLetter(WCHAR c) {
    static const char kBase[] = "aaaaaaaceeeeiiiidnooooo/ouuuuyty";  // 0xE0..0xFF
    if (c >= 0xE0 && c <= 0xFF && c != 0xF7 && c != 0xE6 && c != 0xF0 && c != 0xFE)
        return static_cast<WCHAR>(kBase[c - 0xE0]);
    return c;
}

// Primary weight: symbols, then digits, then letters.
uint32_t PrimaryWeight(WCHAR c) {
    WCHAR l = BaseLetter(towlower(c));
    uint32_t group = iswdigit(c) ? 1 : iswalpha(c) ? 2 : 0;
    return (group << 16) | l;
}

bool IgnoredInWordSort(WCHAR c) { return c == '-' || c == '\''; }

int CompareLevel(LPCWSTR a, LPCWSTR b, int level) {
    const WCHAR* p = a;
    const WCHAR* q = b;
    for (;;) {
        while (*p && IgnoredInWordSort(*p)) ++p;
        while (*q && IgnoredInWordSort(*q)) ++q;
        if (!*p || !*q) return *p ? 1 : *q ? -1 : 0;
        uint32_t x, y;
        if (level == 0) {
            x = PrimaryWeight(*p);
            y = PrimaryWeight(*q);
        } else if (level == 1) {
            x = towlower(*p);
            y = towlower(*q);
        } else {  // lower case sorts before upper case
            x = towlower(*p) != *p;
            y = towlower(*q) != *q;
        }
        if (x != y) return x < y ? -1 : 1;
        ++p;
        ++q;
    }
}

int WordCompare(LPCWSTR a, LPCWSTR b, bool ignoreCase) {
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    for (int level = 0; level < (ignoreCase ? 2 : 3); ++level)
        if (int r = CompareLevel(a, b, level)) return r;
    int r = ignoreCase ? _wcsicmp(a, b) : wcscmp(a, b);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

}  // namespace

int lstrcmpW(LPCWSTR a, LPCWSTR b) { return WordCompare(a, b, false); }

int lstrcmpiW(LPCWSTR a, LPCWSTR b) { return WordCompare(a, b, true); }

errno_t wcscpy_s(WCHAR* dst, size_t size, const WCHAR* src) {
    if (!dst || size == 0) return EINVAL;
    if (!src) {
        dst[0] = 0;
        return EINVAL;
    }
    size_t n = wcsnlen(src, size);
    if (n >= size) {
        dst[0] = 0;
        return ERANGE;
    }
    std::memmove(dst, src, (n + 1) * sizeof(WCHAR));
    return 0;
}

errno_t wcsncpy_s(WCHAR* dst, size_t size, const WCHAR* src, size_t count) {
    if (!dst || size == 0) return EINVAL;
    if (!src) {
        dst[0] = 0;
        return count == 0 ? 0 : EINVAL;
    }
    if (count == _TRUNCATE) {
        size_t n = wcsnlen(src, size);
        bool cut = n >= size;
        if (cut) n = size - 1;
        std::memmove(dst, src, n * sizeof(WCHAR));
        dst[n] = 0;
        return cut ? STRUNCATE : 0;
    }
    size_t n = wcsnlen(src, count);
    if (n >= size) {
        dst[0] = 0;
        return ERANGE;
    }
    std::memmove(dst, src, n * sizeof(WCHAR));
    dst[n] = 0;
    return 0;
}

errno_t wcscat_s(WCHAR* dst, size_t size, const WCHAR* src) {
    if (!dst || size == 0) return EINVAL;
    size_t have = wcsnlen(dst, size);
    if (have == size || !src) {
        dst[0] = 0;
        return EINVAL;
    }
    size_t n = wcslen(src);
    if (have + n >= size) {
        dst[0] = 0;
        return ERANGE;
    }
    std::memmove(dst + have, src, (n + 1) * sizeof(WCHAR));
    return 0;
}

namespace {
bool IsCharPointer(const void* p) { return (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }
}  // namespace

LPWSTR CharUpperW(LPWSTR s) {
    if (IsCharPointer(s))
        return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(towupper(static_cast<WCHAR>(reinterpret_cast<uintptr_t>(s)))));
    return _wcsupr(s);
}

LPWSTR CharLowerW(LPWSTR s) {
    if (IsCharPointer(s))
        return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(towlower(static_cast<WCHAR>(reinterpret_cast<uintptr_t>(s)))));
    return _wcslwr(s);
}

DWORD CharUpperBuffW(LPWSTR s, DWORD length) {
    if (!s) return 0;
    for (DWORD i = 0; i < length; ++i) s[i] = towupper(s[i]);
    return length;
}

DWORD CharLowerBuffW(LPWSTR s, DWORD length) {
    if (!s) return 0;
    for (DWORD i = 0; i < length; ++i) s[i] = towlower(s[i]);
    return length;
}

// A surrogate pair is one character.
LPWSTR CharNextW(LPCWSTR s) {
    if (!*s) return const_cast<LPWSTR>(s);
    if (IsHigh(s[0]) && IsLow(s[1])) return const_cast<LPWSTR>(s + 2);
    return const_cast<LPWSTR>(s + 1);
}

LPWSTR CharPrevW(LPCWSTR start, LPCWSTR current) {
    if (current <= start) return const_cast<LPWSTR>(start);
    if (current - start >= 2 && IsLow(current[-1]) && IsHigh(current[-2])) return const_cast<LPWSTR>(current - 2);
    return const_cast<LPWSTR>(current - 1);
}

// ---- Number conversions --------------------------------------------------------------------

namespace {

struct ParsedNumber {
    uint64_t magnitude = 0;
    bool negative = false;
    bool overflow = false;
    const WCHAR* end = nullptr;
};

int DigitValue(WCHAR c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

ParsedNumber ParseInteger(const WCHAR* s, int base) {
    ParsedNumber r;
    r.end = s;
    if (base < 0 || base == 1 || base > 36) {
        errno = EINVAL;
        return r;
    }
    const WCHAR* p = s;
    while (iswspace(*p)) ++p;
    if (*p == '-' || *p == '+') r.negative = *p++ == '-';
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    const WCHAR* digits = p;
    for (int d; (d = DigitValue(*p)) < base; ++p) {
        if (r.magnitude > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) r.overflow = true;
        else r.magnitude = r.magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    if (p == digits) {
        r.negative = false;
        return r;
    }
    r.end = p;
    return r;
}

int64_t ClampSigned(const ParsedNumber& n, int64_t lo, int64_t hi, bool* range) {
    uint64_t limit = n.negative ? static_cast<uint64_t>(-(lo + 1)) + 1 : static_cast<uint64_t>(hi);
    if (n.overflow || n.magnitude > limit) {
        *range = true;
        return n.negative ? lo : hi;
    }
    return n.negative ? static_cast<int64_t>(0 - n.magnitude) : static_cast<int64_t>(n.magnitude);
}

uint64_t ClampUnsigned(const ParsedNumber& n, uint64_t hi, bool* range) {
    if (n.overflow || n.magnitude > hi) {
        *range = true;
        return hi;
    }
    return (n.negative ? 0 - n.magnitude : n.magnitude) & hi;
}

template <class C>
void StoreEnd(const ParsedNumber& n, C** end) {
    if (end) *end = const_cast<C*>(n.end);
}

template <class C>
C* IntegerToText(uint64_t magnitude, bool negative, C* buffer, int radix) {
    if (!buffer) return buffer;
    if (radix < 2 || radix > 36) {
        buffer[0] = 0;
        return buffer;
    }
    C tmp[66];
    int n = 0;
    do {
        unsigned d = static_cast<unsigned>(magnitude % static_cast<unsigned>(radix));
        tmp[n++] = static_cast<C>(d < 10 ? '0' + d : 'a' + d - 10);
        magnitude /= static_cast<unsigned>(radix);
    } while (magnitude);
    C* p = buffer;
    if (negative) *p++ = '-';
    while (n) *p++ = tmp[--n];
    *p = 0;
    return buffer;
}

template <class C, class T>
C* SignedToText(T value, C* buffer, int radix) {
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(value);
    bool neg = radix == 10 && value < 0;
    return IntegerToText<C>(neg ? 0 - static_cast<uint64_t>(static_cast<int64_t>(value)) : static_cast<uint64_t>(u), neg,
                            buffer, radix);
}

locale_t ClassicLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

LONG wcstol(const WCHAR* s, WCHAR** end, int base) {
    ParsedNumber n = ParseInteger(s, base);
    StoreEnd(n, end);
    bool range = false;
    auto v = static_cast<LONG>(ClampSigned(n, INT32_MIN, INT32_MAX, &range));
    if (range) errno = ERANGE;
    return v;
}

DWORD wcstoul(const WCHAR* s, WCHAR** end, int base) {
    ParsedNumber n = ParseInteger(s, base);
    StoreEnd(n, end);
    bool range = false;
    auto v = static_cast<DWORD>(ClampUnsigned(n, UINT32_MAX, &range));
    if (range) errno = ERANGE;
    return v;
}

__int64 _wcstoi64(const WCHAR* s, WCHAR** end, int base) {
    ParsedNumber n = ParseInteger(s, base);
    StoreEnd(n, end);
    bool range = false;
    int64_t v = ClampSigned(n, INT64_MIN, INT64_MAX, &range);
    if (range) errno = ERANGE;
    return v;
}

ULONGLONG _wcstoui64(const WCHAR* s, WCHAR** end, int base) {
    ParsedNumber n = ParseInteger(s, base);
    StoreEnd(n, end);
    bool range = false;
    uint64_t v = ClampUnsigned(n, UINT64_MAX, &range);
    if (range) errno = ERANGE;
    return v;
}

int _wtoi(const WCHAR* s) { return s ? static_cast<int>(wcstol(s, nullptr, 10)) : 0; }

LONG _wtol(const WCHAR* s) { return s ? wcstol(s, nullptr, 10) : 0; }

__int64 _wtoi64(const WCHAR* s) { return s ? _wcstoi64(s, nullptr, 10) : 0; }

double wcstod(const WCHAR* s, WCHAR** end) {
    const WCHAR* p = s;
    while (iswspace(*p)) ++p;
    std::string ascii;
    for (const WCHAR* q = p; *q && *q < 0x80; ++q) ascii.push_back(static_cast<char>(*q));
    char* stop = nullptr;
    double v = strtod_l(ascii.c_str(), &stop, ClassicLocale());
    size_t used = static_cast<size_t>(stop - ascii.c_str());
    if (end) *end = const_cast<WCHAR*>(used ? p + used : s);
    return v;
}

double _wtof(const WCHAR* s) { return s ? wcstod(s, nullptr) : 0.0; }

WCHAR* _itow(int value, WCHAR* buffer, int radix) { return SignedToText(value, buffer, radix); }
WCHAR* _ltow(LONG value, WCHAR* buffer, int radix) { return SignedToText(value, buffer, radix); }
WCHAR* _ultow(DWORD value, WCHAR* buffer, int radix) { return IntegerToText(value, false, buffer, radix); }
WCHAR* _i64tow(__int64 value, WCHAR* buffer, int radix) { return SignedToText(value, buffer, radix); }
WCHAR* _ui64tow(ULONGLONG value, WCHAR* buffer, int radix) { return IntegerToText(value, false, buffer, radix); }
char* _itoa(int value, char* buffer, int radix) { return SignedToText(value, buffer, radix); }
char* _ltoa(LONG value, char* buffer, int radix) { return SignedToText(value, buffer, radix); }
char* _ultoa(DWORD value, char* buffer, int radix) { return IntegerToText(value, false, buffer, radix); }
char* _i64toa(__int64 value, char* buffer, int radix) { return SignedToText(value, buffer, radix); }
char* _ui64toa(ULONGLONG value, char* buffer, int radix) { return IntegerToText(value, false, buffer, radix); }

// ---- Narrow helpers ------------------------------------------------------------------------

char AnsiToUpper(char c) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z') return static_cast<char>(b - 0x20);
    if (b < 0x80 || GetACP() != 1252) return c;
    if (b == 0x9A || b == 0x9C || b == 0x9E) return static_cast<char>(b - 0x10);
    if (b == 0xFF) return static_cast<char>(0x9F);
    if (b >= 0xE0 && b != 0xF7 && b != 0xFF) return static_cast<char>(b - 0x20);
    return c;
}

char AnsiToLower(char c) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 'A' && b <= 'Z') return static_cast<char>(b + 0x20);
    if (b < 0x80 || GetACP() != 1252) return c;
    if (b == 0x8A || b == 0x8C || b == 0x8E) return static_cast<char>(b + 0x10);
    if (b == 0x9F) return static_cast<char>(0xFF);
    if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return static_cast<char>(b + 0x20);
    return c;
}

int _stricmp(const char* a, const char* b) { return _strnicmp(a, b, SIZE_MAX); }

int _strnicmp(const char* a, const char* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        auto x = static_cast<unsigned char>(AnsiToLower(a[i]));
        auto y = static_cast<unsigned char>(AnsiToLower(b[i]));
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) break;
    }
    return 0;
}

// Double-byte characters are left alone: their trail bytes may look like ASCII letters.
namespace {
template <class F>
char* MapAnsiChars(char* s, F map) {
    const CodePage* cp = FindCodePage(GetACP());
    for (char* p = s; *p; ++p) {
        if (cp && cp->lead[static_cast<unsigned char>(*p)]) {
            if (!p[1]) break;
            ++p;
            continue;
        }
        *p = map(*p);
    }
    return s;
}
}  // namespace

char* _strupr(char* s) { return MapAnsiChars(s, AnsiToUpper); }

char* _strlwr(char* s) { return MapAnsiChars(s, AnsiToLower); }

char* _strdup(const char* s) {
    if (!s) return nullptr;
    size_t n = std::strlen(s) + 1;
    auto* d = static_cast<char*>(std::malloc(n));
    if (d) std::memcpy(d, s, n);
    return d;
}

// ---- printf engine -------------------------------------------------------------------------

namespace {

template <class C>
struct Sink {
    C* buf = nullptr;
    size_t cap = 0;
    size_t len = 0;
    std::basic_string<C>* str = nullptr;

    void Put(C c) {
        if (str) str->push_back(c);
        else if (len < cap) buf[len] = c;
        ++len;
    }
    void Put(const C* s, size_t n) {
        if (str) {
            str->append(s, n);
        } else if (len < cap) {
            size_t k = n < cap - len ? n : cap - len;
            std::memcpy(buf + len, s, k * sizeof(C));
        }
        len += n;
    }
    void PutAscii(const char* s, size_t n) {
        for (size_t i = 0; i < n; ++i) Put(static_cast<C>(static_cast<unsigned char>(s[i])));
    }
    void Fill(C c, size_t n) {
        if (str) {
            str->append(n, c);
        } else {
            for (size_t i = 0; i < n && len + i < cap; ++i) buf[len + i] = c;
        }
        len += n;
    }
};

enum class ArgSize { None, HH, H, L, LL, Ptr, W, LD };

struct Field {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    size_t width = 0;
    int prec = -1;
    ArgSize size = ArgSize::None;
};

template <class C>
const C* ParseSize(const C* f, ArgSize* size) {
    switch (*f) {
        case 'h':
            if (f[1] == 'h') {
                *size = ArgSize::HH;
                return f + 2;
            }
            *size = ArgSize::H;
            return f + 1;
        case 'l':
            if (f[1] == 'l') {
                *size = ArgSize::LL;
                return f + 2;
            }
            *size = ArgSize::L;
            return f + 1;
        case 'L':
            *size = ArgSize::LD;
            return f + 1;
        case 'w':
            *size = ArgSize::W;
            return f + 1;
        case 'I':
            if (f[1] == '6' && f[2] == '4') {
                *size = ArgSize::LL;
                return f + 3;
            }
            if (f[1] == '3' && f[2] == '2') {
                *size = ArgSize::None;
                return f + 3;
            }
            *size = ArgSize::Ptr;
            return f + 1;
        case 'z':
        case 't':
            *size = ArgSize::Ptr;
            return f + 1;
        case 'j':
            *size = ArgSize::LL;
            return f + 1;
        default:
            return f;
    }
}

// Whether a %c/%s argument is wide: l and w say wide, h narrow; otherwise the lower-case
// conversion takes the call's own character type and the upper-case one the other.
template <class C>
bool WideTextArg(C conv, ArgSize size) {
    if (size == ArgSize::L || size == ArgSize::W) return true;
    if (size == ArgSize::H) return false;
    bool natural = conv == 'c' || conv == 's';
    return natural == (sizeof(C) == sizeof(WCHAR));
}

int64_t ReadSigned(va_list* ap, ArgSize size) {
    switch (size) {
        case ArgSize::HH:
            return static_cast<signed char>(va_arg(*ap, int));
        case ArgSize::H:
            return static_cast<short>(va_arg(*ap, int));
        case ArgSize::LL:
        case ArgSize::LD:
            return va_arg(*ap, long long);
        case ArgSize::Ptr:
            return va_arg(*ap, intptr_t);
        default:
            return va_arg(*ap, int);
    }
}

uint64_t ReadUnsigned(va_list* ap, ArgSize size) {
    switch (size) {
        case ArgSize::HH:
            return static_cast<unsigned char>(va_arg(*ap, unsigned));
        case ArgSize::H:
            return static_cast<unsigned short>(va_arg(*ap, unsigned));
        case ArgSize::LL:
        case ArgSize::LD:
            return va_arg(*ap, unsigned long long);
        case ArgSize::Ptr:
            return va_arg(*ap, uintptr_t);
        default:
            return va_arg(*ap, unsigned);
    }
}

template <class C>
void EmitPadded(Sink<C>& out, const Field& field, const char* prefix, size_t prefixLen, const C* body, size_t bodyLen,
                bool zeroAllowed) {
    size_t total = prefixLen + bodyLen;
    size_t pad = field.width > total ? field.width - total : 0;
    bool zeros = field.zero && zeroAllowed && !field.left;
    if (!field.left && !zeros) out.Fill(' ', pad);
    out.PutAscii(prefix, prefixLen);
    if (zeros) out.Fill('0', pad);
    out.Put(body, bodyLen);
    if (field.left) out.Fill(' ', pad);
}

template <class C>
void EmitAsciiPadded(Sink<C>& out, const Field& field, const char* prefix, size_t prefixLen, const char* body,
                     size_t bodyLen, bool zeroAllowed) {
    std::basic_string<C> wide(body, body + bodyLen);
    EmitPadded(out, field, prefix, prefixLen, wide.data(), wide.size(), zeroAllowed);
}

// Length of the longest prefix of at most maxBytes that does not split a double-byte character.
size_t AnsiPrefix(const char* s, size_t maxBytes) {
    const CodePage* cp = FindCodePage(GetACP());
    size_t i = 0;
    while (i < maxBytes && s[i]) {
        size_t n = (cp && cp->lead[static_cast<unsigned char>(s[i])] && s[i + 1]) ? 2 : 1;
        if (i + n > maxBytes) break;
        i += n;
    }
    return i;
}

template <class C>
void FormatText(Sink<C>& out, const Field& field, bool wideArg, va_list* ap) {
    static const char kNull[] = "(null)";
    const void* arg = va_arg(*ap, const void*);
    size_t limit = field.prec >= 0 ? static_cast<size_t>(field.prec) : SIZE_MAX;
    if (!arg) {
        size_t n = limit < 6 ? limit : 6;
        EmitAsciiPadded(out, field, "", 0, kNull, n, true);
        return;
    }
    if (wideArg) {
        auto s = static_cast<const WCHAR*>(arg);
        if constexpr (sizeof(C) == sizeof(WCHAR)) {
            EmitPadded(out, field, "", 0, s, wcsnlen(s, limit), true);
        } else {
            // Each character gives at least one byte (a surrogate pair one '?').
            size_t units = limit == SIZE_MAX ? wcslen(s) : wcsnlen(s, limit > SIZE_MAX / 2 - 2 ? SIZE_MAX : limit * 2 + 2);
            std::string text = Utf16ToAnsi(std::u16string_view(s, units));
            if (text.size() > limit) text.resize(AnsiPrefix(text.c_str(), limit));
            EmitPadded(out, field, "", 0, text.data(), text.size(), true);
        }
    } else {
        auto s = static_cast<const char*>(arg);
        size_t n = AnsiPrefix(s, limit);
        if constexpr (sizeof(C) == 1) {
            EmitPadded(out, field, "", 0, s, n, true);
        } else {
            std::u16string text = AnsiToUtf16(std::string_view(s, n));
            EmitPadded(out, field, "", 0, text.data(), text.size(), true);
        }
    }
}

template <class C>
void FormatChar(Sink<C>& out, const Field& field, bool wideArg, va_list* ap) {
    int value = va_arg(*ap, int);
    if (wideArg) {
        WCHAR w = static_cast<WCHAR>(value);
        if constexpr (sizeof(C) == sizeof(WCHAR)) {
            EmitPadded(out, field, "", 0, &w, 1, true);
        } else {
            std::string text = Utf16ToAnsi(std::u16string_view(&w, 1));
            EmitPadded(out, field, "", 0, text.data(), text.size(), true);
        }
    } else {
        char c = static_cast<char>(value);
        if constexpr (sizeof(C) == 1) {
            EmitPadded(out, field, "", 0, &c, 1, true);
        } else {
            std::u16string text = AnsiToUtf16(std::string_view(&c, 1));
            EmitPadded(out, field, "", 0, text.data(), text.size(), true);
        }
    }
}

template <class C>
void FormatInteger(Sink<C>& out, const Field& field, char conv, va_list* ap) {
    uint64_t mag;
    bool neg = false;
    bool isSigned = conv == 'd' || conv == 'i';
    if (isSigned) {
        int64_t v = ReadSigned(ap, field.size);
        neg = v < 0;
        mag = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    } else {
        mag = ReadUnsigned(ap, field.size);
    }
    unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
    const char* digitSet = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[24];
    size_t n = 0;
    for (uint64_t m = mag; m; m /= base) tmp[n++] = digitSet[m % base];
    std::string digits;
    size_t minDigits = field.prec >= 0 ? static_cast<size_t>(field.prec) : 1;
    if (minDigits > n) digits.append(minDigits - n, '0');
    while (n) digits.push_back(tmp[--n]);
    if (conv == 'o' && field.alt && (digits.empty() || digits[0] != '0')) digits.insert(digits.begin(), '0');
    char prefix[3];
    size_t prefixLen = 0;
    if (isSigned) {
        if (neg) prefix[prefixLen++] = '-';
        else if (field.plus) prefix[prefixLen++] = '+';
        else if (field.space) prefix[prefixLen++] = ' ';
    }
    if (field.alt && base == 16 && mag != 0) {
        prefix[prefixLen++] = '0';
        prefix[prefixLen++] = conv;
    }
    EmitAsciiPadded(out, field, prefix, prefixLen, digits.data(), digits.size(), field.prec < 0);
}

// Windows writes at least three exponent digits.
void WidenExponent(std::string& text) {
    size_t e = text.find_last_of("eE");
    if (e == std::string::npos || e + 1 >= text.size() || (text[e + 1] != '+' && text[e + 1] != '-')) return;
    size_t digits = text.size() - (e + 2);
    if (digits < 3) text.insert(e + 2, 3 - digits, '0');
}

template <class C>
void FormatFloat(Sink<C>& out, const Field& field, char conv, va_list* ap) {
    double v = va_arg(*ap, double);
    char f[32];
    int k = 0;
    f[k++] = '%';
    if (field.plus) f[k++] = '+';
    if (field.space) f[k++] = ' ';
    if (field.alt) f[k++] = '#';
    int prec = field.prec;
    if (prec < 0 && (conv == 'a' || conv == 'A')) prec = 13;
    if (prec >= 0) k += std::snprintf(f + k, sizeof f - k, ".%d", prec);
    f[k++] = conv;
    f[k] = 0;
    char small[128];
    std::string text;
    int n = std::snprintf(small, sizeof small, f, v);
    if (n < 0) n = 0;
    if (static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else {
        text.resize(static_cast<size_t>(n) + 1);
        std::snprintf(text.data(), text.size(), f, v);
        text.resize(static_cast<size_t>(n));
    }
    if (conv == 'e' || conv == 'E' || conv == 'g' || conv == 'G') WidenExponent(text);
    size_t prefixLen = 0;
    if (!text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) prefixLen = 1;
    if ((conv == 'a' || conv == 'A') && text.size() >= prefixLen + 2 && text[prefixLen] == '0') prefixLen += 2;
    EmitAsciiPadded(out, field, text.data(), prefixLen, text.data() + prefixLen, text.size() - prefixLen,
                    std::isfinite(v));
}

template <class C>
void FormatCore(Sink<C>& out, const C* format, va_list args) {
    if (!format) return;
    va_list ap;
    va_copy(ap, args);
    const C* f = format;
    while (*f) {
        if (*f != '%') {
            const C* run = f;
            while (*f && *f != '%') ++f;
            out.Put(run, static_cast<size_t>(f - run));
            continue;
        }
        const C* start = f++;
        if (*f == '%') {
            out.Put('%');
            ++f;
            continue;
        }
        Field field;
        for (;; ++f) {
            if (*f == '-') field.left = true;
            else if (*f == '+') field.plus = true;
            else if (*f == ' ') field.space = true;
            else if (*f == '#') field.alt = true;
            else if (*f == '0') field.zero = true;
            else break;
        }
        if (*f == '*') {
            int w = va_arg(ap, int);
            if (w < 0) {
                field.left = true;
                field.width = static_cast<size_t>(-static_cast<int64_t>(w));
            } else {
                field.width = static_cast<size_t>(w);
            }
            ++f;
        } else {
            while (*f >= '0' && *f <= '9') {
                if (field.width < 100000000) field.width = field.width * 10 + static_cast<size_t>(*f - '0');
                ++f;
            }
        }
        if (*f == '.') {
            ++f;
            if (*f == '*') {
                int p = va_arg(ap, int);
                field.prec = p < 0 ? -1 : p;
                ++f;
            } else {
                field.prec = 0;
                while (*f >= '0' && *f <= '9') {
                    if (field.prec < 100000000) field.prec = field.prec * 10 + (*f - '0');
                    ++f;
                }
            }
        }
        f = ParseSize(f, &field.size);
        C conv = *f;
        if (!conv) break;
        ++f;
        switch (conv) {
            case 'd':
            case 'i':
            case 'u':
            case 'o':
            case 'x':
            case 'X':
                FormatInteger(out, field, static_cast<char>(conv), &ap);
                break;
            case 'c':
            case 'C':
                FormatChar(out, field, WideTextArg(conv, field.size), &ap);
                break;
            case 's':
            case 'S':
                FormatText(out, field, WideTextArg(conv, field.size), &ap);
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                FormatFloat(out, field, static_cast<char>(conv), &ap);
                break;
            case 'p': {
                auto v = reinterpret_cast<uintptr_t>(va_arg(ap, void*));
                char digits[17];
                std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(v));
                Field plain = field;
                plain.zero = false;
                EmitAsciiPadded(out, plain, "", 0, digits, 16, false);
                break;
            }
            case '%':
                out.Put('%');
                break;
            case 'n':
                // Refused: writing through a format-driven pointer is a hole.
                (void)va_arg(ap, void*);
                break;
            default:
                out.Put(start, static_cast<size_t>(f - start));
                break;
        }
    }
    va_end(ap);
}

int ClampLength(size_t n) { return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n); }

template <class C>
size_t FormatInto(C* buffer, size_t capacity, const C* format, va_list args) {
    Sink<C> out;
    out.buf = buffer;
    out.cap = buffer ? capacity : 0;
    FormatCore(out, format, args);
    return out.len;
}

// The ISO form: always terminated, -1 when cut.
template <class C>
int FormatTerminated(C* buffer, size_t count, const C* format, va_list args) {
    if (!buffer || count == 0 || !format) {
        errno = EINVAL;
        return -1;
    }
    size_t len = FormatInto(buffer, count, format, args);
    if (len < count) {
        buffer[len] = 0;
        return ClampLength(len);
    }
    buffer[count - 1] = 0;
    return -1;
}

// The legacy counted form: no terminator when the text fills the buffer exactly.
template <class C>
int FormatCounted(C* buffer, size_t count, const C* format, va_list args) {
    if (!format || (!buffer && count)) {
        errno = EINVAL;
        return -1;
    }
    size_t len = FormatInto(buffer, count, format, args);
    if (!buffer) return ClampLength(len);
    if (len < count) {
        buffer[len] = 0;
        return ClampLength(len);
    }
    return len == count ? ClampLength(len) : -1;
}

template <class C>
int FormatSecure(C* buffer, size_t size, const C* format, va_list args) {
    if (!buffer || size == 0 || !format) {
        if (buffer && size) buffer[0] = 0;
        errno = EINVAL;
        return -1;
    }
    size_t len = FormatInto(buffer, size, format, args);
    if (len < size) {
        buffer[len] = 0;
        return ClampLength(len);
    }
    buffer[0] = 0;
    errno = ERANGE;
    return -1;
}

template <class C>
int FormatWsprintf(C* buffer, const C* format, va_list args) {
    const size_t kMax = 1024;
    if (!buffer || !format) return 0;
    size_t len = FormatInto(buffer, kMax - 1, format, args);
    if (len > kMax - 1) len = kMax - 1;
    buffer[len] = 0;
    return static_cast<int>(len);
}

}  // namespace

size_t FormatWideV(WCHAR* buffer, size_t capacity, const WCHAR* format, va_list args) {
    return FormatInto(buffer, capacity, format, args);
}

size_t FormatNarrowV(char* buffer, size_t capacity, const char* format, va_list args) {
    return FormatInto(buffer, capacity, format, args);
}

void AppendFormatWideV(std::u16string& out, const WCHAR* format, va_list args) {
    Sink<WCHAR> sink;
    sink.str = &out;
    FormatCore(sink, format, args);
}

void AppendFormatNarrowV(std::string& out, const char* format, va_list args) {
    Sink<char> sink;
    sink.str = &out;
    FormatCore(sink, format, args);
}

#define TEXT_VARIADIC(call)      \
    va_list args;                \
    va_start(args, format);      \
    int result = call;           \
    va_end(args);                \
    return result

int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
    return FormatTerminated(buffer, count, format, args);
}
int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
    TEXT_VARIADIC(FormatTerminated(buffer, count, format, args));
}
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
    return FormatCounted(buffer, count, format, args);
}
int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
    TEXT_VARIADIC(FormatCounted(buffer, count, format, args));
}
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args) {
    return FormatCounted(buffer, count, format, args);
}
int _snprintf(char* buffer, size_t count, const char* format, ...) {
    TEXT_VARIADIC(FormatCounted(buffer, count, format, args));
}
int vswprintf_s(WCHAR* buffer, size_t size, const WCHAR* format, va_list args) {
    return FormatSecure(buffer, size, format, args);
}
int swprintf_s(WCHAR* buffer, size_t size, const WCHAR* format, ...) {
    TEXT_VARIADIC(FormatSecure(buffer, size, format, args));
}
int vsprintf_s(char* buffer, size_t size, const char* format, va_list args) {
    return FormatSecure(buffer, size, format, args);
}
int sprintf_s(char* buffer, size_t size, const char* format, ...) {
    TEXT_VARIADIC(FormatSecure(buffer, size, format, args));
}
int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args) { return FormatWsprintf(buffer, format, args); }
int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) { TEXT_VARIADIC(FormatWsprintf(buffer, format, args)); }
int wvsprintfA(LPSTR buffer, LPCSTR format, va_list args) { return FormatWsprintf(buffer, format, args); }
int wsprintfA(LPSTR buffer, LPCSTR format, ...) { TEXT_VARIADIC(FormatWsprintf(buffer, format, args)); }
int _vscwprintf(const WCHAR* format, va_list args) {
    return format ? ClampLength(FormatInto<WCHAR>(nullptr, 0, format, args)) : -1;
}
int _scwprintf(const WCHAR* format, ...) { TEXT_VARIADIC(_vscwprintf(format, args)); }
int _vscprintf(const char* format, va_list args) {
    return format ? ClampLength(FormatInto<char>(nullptr, 0, format, args)) : -1;
}
int _scprintf(const char* format, ...) { TEXT_VARIADIC(_vscprintf(format, args)); }

// ---- scanf engine --------------------------------------------------------------------------

namespace {

bool ScanSpace(char c) { return IsAsciiSpace(static_cast<unsigned char>(c)); }
bool ScanSpace(WCHAR c) { return iswspace(c) != 0; }

void StoreInteger(va_list* ap, ArgSize size, uint64_t v) {
    switch (size) {
        case ArgSize::HH:
            *va_arg(*ap, int8_t*) = static_cast<int8_t>(v);
            break;
        case ArgSize::H:
            *va_arg(*ap, int16_t*) = static_cast<int16_t>(v);
            break;
        case ArgSize::LL:
        case ArgSize::LD:
            *va_arg(*ap, int64_t*) = static_cast<int64_t>(v);
            break;
        case ArgSize::Ptr:
            *va_arg(*ap, intptr_t*) = static_cast<intptr_t>(v);
            break;
        default:
            *va_arg(*ap, int32_t*) = static_cast<int32_t>(v);
            break;
    }
}

bool MatchWordNoCase(const char16_t* p, size_t limit, const char* word) {
    size_t i = 0;
    for (; word[i]; ++i)
        if (i >= limit || (p[i] | 0x20) != word[i]) return false;
    return true;
}

// Collects the text of a floating-point number (at most limit characters).
template <class C>
size_t ScanFloatText(const C* p, size_t limit, std::string* text) {
    size_t i = 0;
    auto at = [&](size_t k) -> unsigned { return k < limit ? static_cast<unsigned>(p[k]) : 0u; };
    if (at(i) == '+' || at(i) == '-') text->push_back(static_cast<char>(at(i++)));
    std::u16string tail;
    for (size_t k = i; k < i + 8 && at(k); ++k) tail.push_back(static_cast<char16_t>(at(k)));
    for (const char* word : {"infinity", "inf", "nan"}) {
        size_t n = std::strlen(word);
        if (MatchWordNoCase(tail.c_str(), tail.size(), word)) {
            text->append(word);
            return i + n;
        }
    }
    size_t digits = 0;
    while (at(i) >= '0' && at(i) <= '9') text->push_back(static_cast<char>(at(i++))), ++digits;
    if (at(i) == '.') {
        text->push_back('.');
        ++i;
        while (at(i) >= '0' && at(i) <= '9') text->push_back(static_cast<char>(at(i++))), ++digits;
    }
    if (!digits) return 0;
    if (at(i) == 'e' || at(i) == 'E') {
        size_t k = i + 1;
        if (at(k) == '+' || at(k) == '-') ++k;
        if (at(k) >= '0' && at(k) <= '9') {
            while (i < k) text->push_back(static_cast<char>(at(i++)));
            while (at(i) >= '0' && at(i) <= '9') text->push_back(static_cast<char>(at(i++)));
        }
    }
    return i;
}

template <class C>
int ScanCore(const C* input, const C* format, va_list args, bool secure) {
    if (!input || !format) {
        errno = EINVAL;
        return EOF;
    }
    va_list ap;
    va_copy(ap, args);
    const C* p = input;
    const C* f = format;
    int assigned = 0;
    bool converted = false;
    int result;
    for (;;) {
        if (!*f) {
            result = assigned;
            break;
        }
        if (ScanSpace(*f)) {
            while (ScanSpace(*f)) ++f;
            while (ScanSpace(*p)) ++p;
            continue;
        }
        if (*f != '%' || f[1] == '%') {
            if (*f == '%') {
                ++f;
                while (ScanSpace(*p)) ++p;
            }
            if (!*p) {
                result = converted ? assigned : EOF;
                break;
            }
            if (*p != *f) {
                result = assigned;
                break;
            }
            ++p;
            ++f;
            continue;
        }
        ++f;
        bool suppress = *f == '*';
        if (suppress) ++f;
        size_t width = 0;
        while (*f >= '0' && *f <= '9') {
            if (width < 100000000) width = width * 10 + static_cast<size_t>(*f - '0');
            ++f;
        }
        ArgSize size = ArgSize::None;
        f = ParseSize(f, &size);
        C conv = *f;
        if (!conv) {
            result = assigned;
            break;
        }
        ++f;
        if (conv == 'n') {
            if (!suppress) StoreInteger(&ap, size, static_cast<uint64_t>(p - input));
            continue;
        }
        if (conv != 'c') {
            while (ScanSpace(*p)) ++p;
        }
        if (!*p) {
            result = converted ? assigned : EOF;
            break;
        }
        size_t limit = width ? width : SIZE_MAX;
        bool failed = false;
        switch (conv) {
            case 'd':
            case 'i':
            case 'u':
            case 'o':
            case 'x':
            case 'X': {
                int base = conv == 'i' ? 0 : conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
                size_t used = 0;
                bool neg = false;
                if ((*p == '-' || *p == '+') && used < limit) {
                    neg = *p == '-';
                    ++p;
                    ++used;
                }
                bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && used + 2 < limit && DigitValue(p[2]) < 16;
                if ((base == 0 || base == 16) && hexPrefix) {
                    base = 16;
                    p += 2;
                    used += 2;
                } else if (base == 0) {
                    base = p[0] == '0' ? 8 : 10;
                }
                uint64_t v = 0;
                size_t digits = 0;
                while (used < limit && DigitValue(*p) < base) {
                    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(DigitValue(*p));
                    ++p;
                    ++used;
                    ++digits;
                }
                if (!digits) {
                    failed = true;
                    break;
                }
                if (neg) v = 0 - v;
                if (!suppress) {
                    StoreInteger(&ap, size, v);
                    ++assigned;
                }
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A': {
                std::string text;
                size_t n = ScanFloatText(p, limit, &text);
                if (!n) {
                    failed = true;
                    break;
                }
                p += n;
                double v = strtod_l(text.c_str(), nullptr, ClassicLocale());
                if (!suppress) {
                    if (size == ArgSize::L || size == ArgSize::LL || size == ArgSize::LD)
                        *va_arg(ap, double*) = v;
                    else
                        *va_arg(ap, float*) = static_cast<float>(v);
                    ++assigned;
                }
                break;
            }
            case 's':
            case 'S':
            case 'c':
            case 'C': {
                bool isChar = conv == 'c' || conv == 'C';
                if (isChar && !width) limit = 1;
                const C* run = p;
                if (isChar) {
                    size_t avail = 0;
                    while (avail < limit && run[avail]) ++avail;
                    if (avail < limit) {
                        result = converted ? assigned : EOF;
                        va_end(ap);
                        return result;
                    }
                    p += limit;
                } else {
                    while (*p && !ScanSpace(*p) && static_cast<size_t>(p - run) < limit) ++p;
                }
                if (suppress) break;
                void* dst = va_arg(ap, void*);
                size_t cap = secure ? va_arg(ap, unsigned) : SIZE_MAX;
                size_t terminator = isChar ? 0 : 1;
                bool wide = WideTextArg(conv, size);
                size_t runLen = static_cast<size_t>(p - run);
                auto store = [&](const auto* text, size_t n) {
                    using T = std::remove_const_t<std::remove_pointer_t<decltype(text)>>;
                    T* out = static_cast<T*>(dst);
                    if (n + terminator > cap) {
                        if (cap) out[0] = 0;
                        return false;
                    }
                    std::memcpy(out, text, n * sizeof(T));
                    if (terminator) out[n] = 0;
                    return true;
                };
                bool ok;
                if constexpr (sizeof(C) == sizeof(WCHAR)) {
                    if (wide) {
                        ok = store(run, runLen);
                    } else {
                        std::string t = Utf16ToAnsi(std::u16string_view(run, runLen));
                        ok = store(t.data(), t.size());
                    }
                } else {
                    if (wide) {
                        std::u16string t = AnsiToUtf16(std::string_view(run, runLen));
                        ok = store(t.data(), t.size());
                    } else {
                        ok = store(run, runLen);
                    }
                }
                if (!ok) {
                    failed = true;
                    break;
                }
                ++assigned;
                break;
            }
            default:  // %[ and anything else are not supported
                failed = true;
                break;
        }
        if (failed) {
            result = assigned;
            break;
        }
        converted = true;
    }
    va_end(ap);
    return result;
}

}  // namespace

int vswscanf(const WCHAR* input, const WCHAR* format, va_list args) { return ScanCore(input, format, args, false); }
int swscanf(const WCHAR* input, const WCHAR* format, ...) { TEXT_VARIADIC(ScanCore(input, format, args, false)); }
int swscanf_s(const WCHAR* input, const WCHAR* format, ...) { TEXT_VARIADIC(ScanCore(input, format, args, true)); }
int vsscanf_s(const char* input, const char* format, va_list args) { return ScanCore(input, format, args, true); }
int sscanf_s(const char* input, const char* format, ...) { TEXT_VARIADIC(ScanCore(input, format, args, true)); }
