// Small loop files built byte by byte or with sox, and a host at a fixed tempo.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/files/WaveFormat.h"
#include "loopdeck/clips/Beatcell.h"
#include "tests/audio/files/WaveTestFiles.h"

namespace cliptest {

// A tempo that never changes; musical and sample time convert with rounding to nearest, or
// downward when `floorBoth` is set (so a round trip may land a frame early).
class FixedHost final : public IBeatcellHost {
public:
    FixedHost(double bpm, LONG rate, bool floorBoth = false) : m_bpm(bpm), m_rate(rate), m_floor(floorBoth) {}
    LONGLONG SamplesToBeatTime(LONGLONG s) override {
        const long double v = (long double)s * m_bpm / 60.0L * kFineTicksPerQuarter / m_rate;
        return m_floor ? LONGLONG(std::floor(v)) : std::llround(v);
    }
    LONGLONG BeatTimeToSamples(LONGLONG b) override {
        const long double v = (long double)b * 60.0L * m_rate / (m_bpm * kFineTicksPerQuarter);
        return m_floor ? LONGLONG(std::floor(v)) : std::llround(v);
    }
    LONG GetSampleRate() override { return m_rate; }

private:
    double m_bpm;
    LONG m_rate;
    bool m_floor;
};

inline void Put16(std::vector<BYTE>& b, WORD v) {
    b.push_back(BYTE(v));
    b.push_back(BYTE(v >> 8));
}
inline void Put32(std::vector<BYTE>& b, DWORD v) {
    for (int i = 0; i < 4; ++i) b.push_back(BYTE(v >> (8 * i)));
}
inline void PutChunk(std::vector<BYTE>& b, const char* id, const std::vector<BYTE>& body) {
    b.insert(b.end(), id, id + 4);
    Put32(b, DWORD(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
}

struct Fmt {
    WORD tag = WAVE_FORMAT_PCM, channels = 1;
    DWORD rate = 44100;
    WORD align = 2, bits = 16;
};

inline std::vector<BYTE> FmtBody(const Fmt& f) {
    std::vector<BYTE> b;
    Put16(b, f.tag);
    Put16(b, f.channels);
    Put32(b, f.rate);
    Put32(b, f.rate * f.align);
    Put16(b, f.align);
    Put16(b, f.bits);
    Put16(b, 0);
    return b;
}

// "RIFF" "WAVE" with the chunks given, in order; `riffSize` 0 states the true size.
inline std::vector<BYTE> Riff(const std::vector<std::pair<std::string, std::vector<BYTE>>>& chunks) {
    std::vector<BYTE> body{'W', 'A', 'V', 'E'};
    for (const auto& [id, bytes] : chunks) PutChunk(body, id.c_str(), bytes);
    std::vector<BYTE> file{'R', 'I', 'F', 'F'};
    Put32(file, DWORD(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// Mono 16-bit samples.
inline std::vector<BYTE> Pcm16(const std::vector<int>& samples) {
    std::vector<BYTE> b;
    for (int s : samples) Put16(b, WORD(int16_t(s)));
    return b;
}

// A slice list whose qualifying records start slices at these frames, in the order given.
inline std::vector<BYTE> StrcBody(const std::vector<DWORD>& positions, DWORD exponent = 0) {
    std::vector<BYTE> b;
    Put32(b, kStrcHeadSize);
    Put32(b, DWORD(positions.size()));
    for (int i = 0; i < 4; ++i) Put32(b, 0);
    Put32(b, exponent);
    for (DWORD p : positions) {
        Put32(b, 0);
        Put32(b, 0);
        Put32(b, p);
        Put32(b, 0);
        Put32(b, 1);
        Put32(b, 0);
        Put32(b, 0);
        Put32(b, 0);
    }
    return b;
}

inline std::vector<BYTE> AcidBody(DWORD flags, WORD rootNote, DWORD beats) {
    std::vector<BYTE> b;
    Put32(b, flags);
    Put16(b, rootNote);
    Put16(b, 0x8000);
    Put32(b, 0);
    Put32(b, beats);
    Put16(b, 4);
    Put16(b, 4);
    Put32(b, 0);
    return b;
}

using wavetest::ReadBytes;
using wavetest::WriteBytes;

// Appends the loop chunks the engine writes to a wave file sox made (whose RIFF size it fixes).
inline bool AddLoopChunks(const std::string& path, DWORD beats, const std::vector<LONGLONG>& slices) {
    std::vector<BYTE> bytes = ReadBytes(path);
    if (bytes.size() < 12) return false;
    if (bytes.size() & 1) bytes.push_back(0);
    const std::vector<BYTE> loops = BuildWaveLoopChunks(BuildAcidRecord(0, 0, beats, 100.0f),
                                                        BuildStrcRecord(slices.data(), DWORD(slices.size())));
    bytes.insert(bytes.end(), loops.begin(), loops.end());
    PatchRiffSize(bytes.data(), DWORD(bytes.size() - 8));
    return WriteBytes(path, bytes);
}

inline WAVEFORMATEX FloatFormat(WORD channels, DWORD rate) { return BeatcellFloatFormat(channels, rate); }

}  // namespace cliptest
