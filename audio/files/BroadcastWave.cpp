/*
 * Fills a fixed 858-byte record in place, with each setter writing text or numbers at set byte
 * offsets. The setters write separate regions, except that the 32-byte reference is shared:
 * SetOriginator blanks and rebuilds it, and SetOriginationTime then drops six time digits into it.
 * SetOriginator must therefore run first, or it wipes those digits. Program names reach the record
 * through CBroadcastWaveIdentity, which holds them already converted and cut to size.
 */
#include "audio/files/BroadcastWave.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/win/Locale.h"
#include "platform/win/Text.h"

namespace {

constexpr DWORD kBwDescription = 0;
constexpr DWORD kBwOriginator = 256;
constexpr DWORD kBwReference = 288;
constexpr DWORD kBwDate = 320;
constexpr DWORD kBwTime = 330;
constexpr DWORD kBwTimeReference = 338;
constexpr DWORD kBwCodingHistory = 602;
// The history is the last region: 602 + 256 = 858, the size of the record.
constexpr DWORD kBwCodingHistorySize = 256;

// At most `room` bytes of the text in the ANSI code page.
void BwCopyAnsi(LPCWSTR text, BYTE* out, size_t room) {
    // Null leaves the target as it was, and no terminator is added, so callers clear the region
    // beforehand and place a final zero themselves where they need one.
    if (!text) return;
    const std::string ansi = Utf16ToAnsi(std::u16string_view(text));
    std::memcpy(out, ansi.data(), std::min(ansi.size(), room));
}

// The two-letter ISO country code of the user's locale, when the system knows one.
bool BwCountry(char out[2]) {
    char code[3];
    // The returned count includes the terminating zero, so 3 means exactly two letters; any other
    // result counts as unknown.
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SISO3166CTRYNAME, code, 3) != 3) return false;
    std::memcpy(out, code, 2);
    return true;
}

}  // namespace

CBroadcastWaveIdentity::CBroadcastWaveIdentity() {
    std::memset(m_product, 0, sizeof m_product);
    std::memset(m_version, 0, sizeof m_version);
}

CBroadcastWaveIdentity::CBroadcastWaveIdentity(LPCWSTR productName, LPCWSTR productVersion, LPCWSTR fileVersion)
    : CBroadcastWaveIdentity() {
    std::u16string product = productName ? productName : u"";
    product += u" ";
    if (productVersion) product += productVersion;
    // The delegated constructor has zeroed both buffers, and copying one byte less than their size
    // keeps the last zero, so Product() and Version() stay terminated however long the input is.
    BwCopyAnsi(product.c_str(), reinterpret_cast<BYTE*>(m_product), sizeof m_product - 1);
    BwCopyAnsi(fileVersion, reinterpret_cast<BYTE*>(m_version), sizeof m_version - 1);
}

CBroadcastWave::CBroadcastWave() { std::memset(m_record, 0, kSize); }
CBroadcastWave::CBroadcastWave(const CBroadcastWave& other) { std::memcpy(m_record, other.m_record, kSize); }
CBroadcastWave& CBroadcastWave::operator=(const CBroadcastWave& other) {
    if (this != &other) std::memcpy(m_record, other.m_record, kSize);
    return *this;
}
CBroadcastWave::~CBroadcastWave() = default;

HRESULT CBroadcastWave::SetFromBytes(const BYTE* bytes, DWORD size) {
    // A source shorter than the record replaces only its first bytes, and the rest keep their
    // earlier content.
    if (bytes && size > 0) std::memcpy(m_record, bytes, size < kSize ? size : kSize);
    return S_OK;
}

HRESULT CBroadcastWave::SetDescription(LPCWSTR text) {
    std::memset(m_record + kBwDescription, 0, 256);
    if (text) {
        BwCopyAnsi(text, m_record + kBwDescription, 256);
        // A text of 256 bytes or more fills the whole field, so its last byte is given up for the
        // terminator.
        m_record[kBwDescription + 255] = 0;
    }
    return S_OK;
}

HRESULT CBroadcastWave::SetOriginator(const CBroadcastWaveIdentity& identity, LPCWSTR text, DWORD randomValue) {
    BYTE* originator = m_record + kBwOriginator;
    BYTE* reference = m_record + kBwReference;
    std::memset(originator, 0, 32);
    // Layout of the reference: country at 0, version at 5 to 16, time digits at 17 to 22, random
    // number from 23, and a zero at 31. Spaces remain where nothing is written, such as the
    // country when the locale has none.
    std::memset(reference, ' ', 32);
    char country[2];
    if (BwCountry(country)) std::memcpy(reference, country, 2);
    std::memcpy(reference + 5, identity.Version(), 12);
    char digits[16];
    // The mask clears the top bit, so the int is never negative and no minus sign takes a digit's
    // place. Small values are padded, so 42 becomes 000000042.
    std::snprintf(digits, sizeof digits, "%09d", int(randomValue & 0x7FFFFFFF));
    std::memcpy(reference + 23, digits, std::min<size_t>(std::strlen(digits), 9));
    reference[31] = 0;
    if (text) {
        BwCopyAnsi(text, originator, 32);
        originator[31] = 0;
    }
    return S_OK;
}

HRESULT CBroadcastWave::SetTimeReference(DWORD low, DWORD high) {
    BYTE* p = m_record + kBwTimeReference;
    // Least significant byte first, whatever the byte order of the machine: low = 0x00012345 is
    // stored as 45 23 01 00, followed by the four bytes of high.
    for (int i = 0; i < 4; ++i) p[i] = BYTE(low >> (8 * i));
    for (int i = 0; i < 4; ++i) p[4 + i] = BYTE(high >> (8 * i));
    return S_OK;
}

HRESULT CBroadcastWave::SetOriginationTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // The date and time fields are exactly 10 and 8 bytes long and carry no terminator; the time
    // starts right after the date, at 330.
    std::memcpy(m_record + kBwDate, text, std::min<size_t>(std::strlen(text), 10));
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    std::memcpy(m_record + kBwTime, text, std::min<size_t>(std::strlen(text), 8));
    std::snprintf(text, sizeof text, "%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
    // For 9:05:03 the time field holds 09:05:03 and the reference gets 090503 at bytes 17 to 22,
    // between the version and the random number.
    std::memcpy(m_record + kBwReference + 17, text, std::min<size_t>(std::strlen(text), 6));
    return S_OK;
}

HRESULT CBroadcastWave::SetCodingHistory(const CBroadcastWaveIdentity& identity, DWORD sampleRate,
                                         WORD bitsPerSample, WORD channels) {
    WAVEFORMATEX f = MakePcmFormat(channels, sampleRate, bitsPerSample);
    return SetCodingHistory(identity, &f);
}

HRESULT CBroadcastWave::SetCodingHistory(const CBroadcastWaveIdentity& identity, const WAVEFORMATEX* format) {
    if (!format) return E_INVALIDARG;
    // Name what the samples really are: the algorithm, and the channel count beyond stereo.
    const char* algorithm = WaveFormatEncoding(format) == WAVE_FORMAT_IEEE_FLOAT ? "PCM_FLOAT" : "PCM";
    // The longest mode, multichannel-65535, takes 18 characters and its terminator, so it fits.
    char mode[24];
    if (format->nChannels == 1)
        std::snprintf(mode, sizeof mode, "mono");
    else if (format->nChannels == 2)
        std::snprintf(mode, sizeof mode, "stereo");
    else
        std::snprintf(mode, sizeof mode, "multichannel-%u", unsigned(format->nChannels));
    char text[kBwCodingHistorySize + 64];
    std::snprintf(text, sizeof text, "A=%s,F=%u,W=%u,M=%s,T=%s", algorithm, unsigned(format->nSamplesPerSec),
                  unsigned(WaveFormatValidBits(format)), mode, identity.Product());
    std::memset(m_record + kBwCodingHistory, 0, kBwCodingHistorySize);
    // At most 255 bytes are copied, so the zero from the clearing above always ends the history,
    // even when the product name makes the text longer.
    std::memcpy(m_record + kBwCodingHistory, text, std::min<size_t>(std::strlen(text), kBwCodingHistorySize - 1));
    return S_OK;
}
