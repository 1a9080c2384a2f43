// What the runtime's and the plug-in's tests share: the registry read back, the plug-in made
// through the class registry, sine tables and their peak frequency.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/win/Registry.h"
#include "tests/support/StretchGraph.h"

namespace stretchtest {

// Widens each char to one UTF-16 unit with no decoding, so it suits ASCII text only.
inline std::u16string W(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

inline bool KeyExists(const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The value as text (REG_SZ) or as a number (REG_DWORD, in *word); false when missing.
inline bool ReadValue(const std::u16string& path, LPCWSTR name, std::u16string* text, DWORD* word = nullptr,
                      DWORD* type = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    // A value larger than this buffer makes the query fail and is reported as missing. The zero
    // fill ends a shorter string that was stored without its terminator.
    BYTE data[2048] = {};
    DWORD size = sizeof data, t = 0;
    const LONG e = RegQueryValueExW(key, name, nullptr, &t, data, &size);
    RegCloseKey(key);
    if (e != ERROR_SUCCESS) return false;
    if (type) *type = t;
    // The number is assembled from its lowest byte up: 01 02 00 00 gives 513. A value of another
    // type still returns true but leaves the output untouched, so check *type when that matters.
    if (t == REG_DWORD && word) *word = DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24;
    if (t == REG_SZ && text) *text = reinterpret_cast<const char16_t*>(data);
    return true;
}

// The braced form takes 38 characters and a terminator, which fits in 40.
inline std::u16string Braced(REFGUID id) {
    WCHAR text[40] = {};
    StringFromGUID2(id, text, 40);
    return text;
}

// The registered plug-in's filter and its ITimeStretch face (both held), or a failed test.
struct Made {
    IBaseFilter* filter = nullptr;
    ITimeStretch* stretch = nullptr;
    ~Made() {
        if (stretch) stretch->Release();
        if (filter) filter->Release();
    }
};

// A failed ASSERT returns from this function only; a test that must stop there wraps the call in
// ASSERT_NO_FATAL_FAILURE. Whatever was obtained before the failure stays in *m and is released by
// its destructor.
inline void MakeStretch(Made* m) {
    CoInitialize(nullptr);
    ASSERT_EQ(stretchgraph::RegisterModule(TALVO_STRETCH_LIBRARY), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_Stretch, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&m->filter)),
              S_OK);
    ASSERT_EQ(m->filter->QueryInterface(IID_ITimeStretch, reinterpret_cast<void**>(&m->stretch)), S_OK);
}

// Interleaved, with the same sample in every channel; a fractional frame count is cut down.
inline std::vector<float> Sine(double hz, double seconds, int rate, int channels, double level = 0.5) {
    const int frames = int(seconds * rate);
    std::vector<float> v(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) v[size_t(i * channels + c)] = float(level * std::sin(2 * M_PI * hz * i / rate));
    return v;
}

inline std::vector<uint8_t> Bytes(const std::vector<float>& v) {
    std::vector<uint8_t> b(v.size() * 4);
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

// Trailing bytes that don't fill a float are dropped: 10 bytes give 2 values.
inline std::vector<float> Floats(const std::vector<uint8_t>& b) {
    std::vector<float> v(b.size() / 4);
    std::memcpy(v.data(), b.data(), v.size() * 4);
    return v;
}

// The frequency (0.25 Hz steps over [lo, hi]) where the first channel's spectrum peaks.
inline double PeakHz(const std::vector<float>& v, int channels, int rate, double lo, double hi) {
    const size_t frames = v.size() / size_t(channels);
    // Analyses at most one second, starting a quarter of the way in, so the stream's start and end
    // don't disturb the peak. For 198450 frames at 44100 Hz that is 44100 frames from 49612.
    const size_t from = frames / 4, n = std::min<size_t>(frames / 2, size_t(rate));
    double best = -1, at = lo;
    for (double f = lo; f <= hi; f += 0.25) {
        double re = 0, im = 0;
        for (size_t i = 0; i < n; ++i) {
            // A Hann window tapers both ends to zero, which limits leakage from cycles cut at the
            // edges.
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n - 1));
            const double x = v[(from + i) * size_t(channels)] * w;
            re += x * std::cos(2 * M_PI * f * double(i) / rate);
            im -= x * std::sin(2 * M_PI * f * double(i) / rate);
        }
        const double mag = re * re + im * im;
        // Strictly greater, so a tie keeps the lower frequency and empty input returns lo.
        if (mag > best) {
            best = mag;
            at = f;
        }
    }
    return at;
}

// The caller frees the result with FreeMediaType.
inline AM_MEDIA_TYPE FloatType(int channels, int rate = 44100) {
    AM_MEDIA_TYPE type{};
    SetWaveMediaTypeFormat(&type, 3, WORD(channels), DWORD(rate), 32, nullptr);
    return type;
}

}  // namespace stretchtest
