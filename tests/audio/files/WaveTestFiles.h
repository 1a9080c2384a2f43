// Wave files put together the way the wave file object lays them out, from the format layer's
// pieces, and small helpers to run the outside tools on them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/files/BroadcastWave.h"
#include "audio/files/WaveFormat.h"
#include "tests/support/RunTool.h"

namespace wavetest {

constexpr DWORD kPage = 4096;

struct WaveParts {
    const WAVEFORMATEX* format = nullptr;
    const CBroadcastWave* bext = nullptr;
    std::vector<BYTE> samples;
    bool tailPad = false;  // as a file written with direct I/O
    std::vector<BYTE> acid, strc;
};

// One wave: header page, samples, tail pad, loop chunks; sizes patched. `appended` writes a LIST.
inline std::vector<BYTE> BuildWave(const WaveParts& p, bool appended = false) {
    std::vector<BYTE> out(kPage);
    BuildWaveHeaderPage(p.format, p.bext, appended, kPage, out.data());
    out.insert(out.end(), p.samples.begin(), p.samples.end());
    const DWORD dataBytes = DWORD(p.samples.size());
    if (p.tailPad) {
        const DWORD pad = WaveTailPadLength(dataBytes, kPage);
        const size_t at = out.size();
        out.resize(at + pad);
        BuildWaveTailPad(dataBytes, pad, out.data() + at);
    }
    if (!p.acid.empty()) {
        out.resize(WaveLoopChunksOffset(DWORD(out.size())), 0);
        std::vector<BYTE> loop = BuildWaveLoopChunks(p.acid, p.strc);
        out.insert(out.end(), loop.begin(), loop.end());
    }
    PatchWaveHeaderSizes(out.data(), kPage, DWORD(out.size() - 8), dataBytes);
    return out;
}

// Appends a wave to a container the way the append mode does.
inline void AppendWave(std::vector<BYTE>& container, const WaveParts& p) {
    const DWORD size = DWORD(container.size());
    const DWORD pad = WaveAppendPadLength(size, kPage);
    container.resize(size + pad);
    BuildWaveAppendPad(size, pad, container.data() + size);
    std::vector<BYTE> wave = BuildWave(p, true);
    container.insert(container.end(), wave.begin(), wave.end());
    PatchRiffSize(container.data(), DWORD(container.size() - 8));
}

inline bool WriteBytes(const std::string& path, const std::vector<BYTE>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

inline std::vector<BYTE> ReadBytes(const std::string& path) {
    std::vector<BYTE> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    BYTE buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

// Standard output of a shell command; *status gets its exit status.
inline std::string RunTool(const std::string& command, int* status = nullptr) {
    talvotest::ToolRun run = talvotest::RunTool(command);
    if (status) *status = run.status;
    return std::move(run.out);
}

inline bool HaveTool(const char* check) { return std::system(check) == 0; }
inline bool HaveSox() { return HaveTool("sox --version >/dev/null 2>&1 && command -v soxi >/dev/null 2>&1"); }
inline bool HaveFfprobe() { return HaveTool("ffprobe -version >/dev/null 2>&1"); }
inline bool HavePython() { return HaveTool("python3 -c 'import wave' >/dev/null 2>&1"); }

// A ramp of frames that differs in every byte position.
inline std::vector<BYTE> TestSamples(size_t bytes, unsigned seed = 1) {
    std::vector<BYTE> s(bytes);
    unsigned x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < bytes; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = BYTE(x >> 16);
    }
    return s;
}

}  // namespace wavetest
