#include "platform/com/Guid.h"

#include <pthread.h>
#include <sys/random.h>
#include <uuid/uuid.h>

#include <cstring>
#include <mutex>

#include "platform/com/Unknown.h"
#include "platform/win/Errors.h"

DEFINE_GUID_VALUE(GUID_NULL, 0x00000000, 0x0000, 0x0000, 0, 0, 0, 0, 0, 0, 0, 0);
DEFINE_GUID_VALUE(CLSID_NULL, 0x00000000, 0x0000, 0x0000, 0, 0, 0, 0, 0, 0, 0, 0);
DEFINE_GUID_VALUE(IID_NULL, 0x00000000, 0x0000, 0x0000, 0, 0, 0, 0, 0, 0, 0, 0);

DEFINE_GUID_VALUE(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID_VALUE(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID_VALUE(IID_IStream, 0x0000000C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID_VALUE(IID_ISequentialStream, 0x0C733A30, 0x2A1C, 0x11CE, 0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D);
DEFINE_GUID_VALUE(IID_IPersist, 0x0000010C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID_VALUE(IID_IPersistStream, 0x00000109, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID_VALUE(IID_IPersistStreamInit, 0x7FD52380, 0x4E07, 0x101B, 0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13);

namespace {

constexpr int kGuidTextLength = 38;  // without the terminator

// Writes the 38 characters of the braced form; Char is char or WCHAR.
template <typename Char>
void FormatGuid(REFGUID guid, Char* out) {
    static const char digits[] = "0123456789ABCDEF";
    int pos = 0;
    auto hex = [&](uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) out[pos++] = static_cast<Char>(digits[(value >> (4 * i)) & 0xF]);
    };
    out[pos++] = '{';
    hex(guid.Data1, 8);
    out[pos++] = '-';
    hex(guid.Data2, 4);
    out[pos++] = '-';
    hex(guid.Data3, 4);
    out[pos++] = '-';
    hex(guid.Data4[0], 2);
    hex(guid.Data4[1], 2);
    out[pos++] = '-';
    for (int i = 2; i < 8; ++i) hex(guid.Data4[i], 2);
    out[pos++] = '}';
    out[pos] = 0;
}

int HexValue(uint32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    return -1;
}

// Parses exactly "{8-4-4-4-12}" followed by the terminator.
template <typename Char>
bool ParseGuid(const Char* text, GUID* guid) {
    if (!text) return false;
    for (int i = 0; i < kGuidTextLength; ++i)
        if (text[i] == 0) return false;
    if (text[kGuidTextLength] != 0) return false;
    if (text[0] != '{' || text[37] != '}') return false;
    if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-') return false;
    int pos = 1;
    bool ok = true;
    auto hex = [&](int count) -> uint32_t {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            int digit = HexValue(static_cast<uint32_t>(text[pos++]));
            if (digit < 0) ok = false;
            value = (value << 4) | static_cast<uint32_t>(digit & 0xF);
        }
        return value;
    };
    GUID parsed{};
    parsed.Data1 = hex(8);
    ++pos;
    parsed.Data2 = static_cast<WORD>(hex(4));
    ++pos;
    parsed.Data3 = static_cast<WORD>(hex(4));
    ++pos;
    parsed.Data4[0] = static_cast<BYTE>(hex(2));
    parsed.Data4[1] = static_cast<BYTE>(hex(2));
    ++pos;
    for (int i = 2; i < 8; ++i) parsed.Data4[i] = static_cast<BYTE>(hex(2));
    if (!ok) return false;
    *guid = parsed;
    return true;
}

}  // namespace

int StringFromGUID2(REFGUID guid, LPWSTR buffer, int cch) {
    if (!buffer || cch < kGuidTextLength + 1) return 0;
    FormatGuid(guid, buffer);
    return kGuidTextLength + 1;
}

int StringFromGUID2A(REFGUID guid, char* buffer, int cch) {
    if (!buffer || cch < kGuidTextLength + 1) return 0;
    FormatGuid(guid, buffer);
    return kGuidTextLength + 1;
}

BOOL GUIDFromStringA(const char* text, GUID* guid) {
    if (!guid) return FALSE;
    return ParseGuid(text, guid) ? TRUE : FALSE;
}

HRESULT CLSIDFromString(LPCWSTR text, LPCLSID guid) {
    if (!guid) return E_INVALIDARG;
    // A null text names the null class, as on Windows.
    if (!text) {
        *guid = CLSID_NULL;
        return S_OK;
    }
    return ParseGuid(text, guid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCWSTR text, IID* guid) {
    if (!guid) return E_INVALIDARG;
    if (!text) {
        *guid = IID_NULL;
        return S_OK;
    }
    return ParseGuid(text, guid) ? S_OK : CO_E_CLASSSTRING;
}

namespace {

// Random bytes for new identifiers, drawn from the system a block at a time: a project load makes
// a container per clip, each with an identifier, and a system call apiece was a visible part of
// the load. A forked child starts with an empty pool, so it never repeats its parent's identifiers.
struct RandomPool {
    unsigned char bytes[1024] = {};
    size_t left = 0;
};
thread_local constinit RandomPool t_randomPool;

void ForgetPoolInChild() { t_randomPool.left = 0; }

// 16 random bytes in RFC 4122 version 4 form, in text order; false when the system gives none.
bool TakeRandomUuid(uuid_t out) {
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, ForgetPoolInChild); });
    RandomPool& pool = t_randomPool;
    if (pool.left < 16) {
        const ssize_t got = getrandom(pool.bytes, sizeof pool.bytes, 0);
        if (got < 16) return false;
        pool.left = static_cast<size_t>(got) & ~size_t(15);
    }
    pool.left -= 16;
    unsigned char* from = pool.bytes + pool.left;
    std::memcpy(out, from, 16);
    std::memset(from, 0, 16);  // handed out once
    out[6] = static_cast<unsigned char>((out[6] & 0x0F) | 0x40);
    out[8] = static_cast<unsigned char>((out[8] & 0x3F) | 0x80);
    return true;
}

}  // namespace

namespace {

thread_local constinit CGuidSeedScope* t_seedScope = nullptr;

// splitmix64's step: every output depends on the state alone, and the states of one series
// never meet those of a series from an unrelated seed in any number of draws a project makes.
unsigned long long SplitMix(unsigned long long* state) {
    unsigned long long z = (*state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace

CGuidSeedScope::CGuidSeedScope(unsigned long long seed) : m_state(seed), m_outer(t_seedScope) { t_seedScope = this; }

CGuidSeedScope::~CGuidSeedScope() { t_seedScope = m_outer; }

void CGuidSeedScope::Draw(unsigned char out[16]) {
    for (int half = 0; half < 2; ++half) {
        const unsigned long long v = SplitMix(&m_state);
        for (int i = 0; i < 8; ++i) out[half * 8 + i] = static_cast<unsigned char>(v >> (8 * i));
    }
    out[6] = static_cast<unsigned char>((out[6] & 0x0F) | 0x40);
    out[8] = static_cast<unsigned char>((out[8] & 0x3F) | 0x80);
}

unsigned long long GuidSeedOf(const void* bytes, size_t count, unsigned long long start) {
    // FNV-1a over the bytes, then one splitmix step so that nearby inputs land far apart.
    unsigned long long h = start ^ 0xCBF29CE484222325ULL;
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i) h = (h ^ p[i]) * 0x100000001B3ULL;
    return SplitMix(&h);
}

HRESULT CoCreateGuid(GUID* guid) {
    if (!guid) return E_INVALIDARG;
    uuid_t bytes;
    if (CGuidSeedScope* scope = t_seedScope) scope->Draw(bytes);
    else if (!TakeRandomUuid(bytes)) uuid_generate_random(bytes);
    // The bytes are in text order; the first three fields are numbers in the Windows layout.
    guid->Data1 = (static_cast<DWORD>(bytes[0]) << 24) | (static_cast<DWORD>(bytes[1]) << 16) |
                  (static_cast<DWORD>(bytes[2]) << 8) | bytes[3];
    guid->Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
    guid->Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) guid->Data4[i] = bytes[8 + i];
    return S_OK;
}
