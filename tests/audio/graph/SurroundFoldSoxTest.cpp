// A six-channel file folded to stereo with the configuration's fold-down tables null-tests against
// sox's remix of the same file, with the gains worked out by hand for the default levels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "audio/graph/surround/SurroundConfig.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"

namespace {

bool HaveSox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

void Put16(std::string& s, uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); }
void Put32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }

// A float WAV in the plain form (sox warns, wrongly, about the extensible one).
void WriteFloatWav(const std::string& path, const std::vector<float>& samples, int channels, uint32_t rate) {
    std::string fmt;
    Put16(fmt, 3);
    Put16(fmt, uint16_t(channels));
    Put32(fmt, rate);
    Put32(fmt, rate * 4 * channels);
    Put16(fmt, uint16_t(4 * channels));
    Put16(fmt, 32);
    Put16(fmt, 0);
    const uint32_t dataBytes = uint32_t(samples.size() * 4);
    std::string file = "RIFF";
    Put32(file, 4 + 8 + uint32_t(fmt.size()) + 8 + 4 + 8 + dataBytes);
    file += "WAVEfmt ";
    Put32(file, uint32_t(fmt.size()));
    file += fmt;
    file += "fact";
    Put32(file, 4);
    Put32(file, uint32_t(samples.size() / channels));
    file += "data";
    Put32(file, dataBytes);
    file.append(reinterpret_cast<const char*>(samples.data()), dataBytes);
    std::ofstream(path, std::ios::binary) << file;
}

// The float samples of a WAV whose format is float (plain or extensible); empty when it is not.
std::vector<float> ReadFloatWav(const std::string& path, int* channels) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> out;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return out;
    bool isFloat = false;
    for (size_t pos = 12; pos + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + pos + 4, 4);
        const std::string id = bytes.substr(pos, 4);
        const size_t body = pos + 8;
        if (body + size > bytes.size()) size = uint32_t(bytes.size() - body);
        if (id == "fmt " && size >= 16) {
            uint16_t tag = 0, n = 0, bits = 0;
            std::memcpy(&tag, bytes.data() + body, 2);
            std::memcpy(&n, bytes.data() + body + 2, 2);
            std::memcpy(&bits, bytes.data() + body + 14, 2);
            if (tag == 0xFFFE && size >= 40) std::memcpy(&tag, bytes.data() + body + 24, 2);
            isFloat = tag == 3 && bits == 32;
            *channels = n;
        } else if (id == "data" && isFloat) {
            out.resize(size / 4);
            std::memcpy(out.data(), bytes.data() + body, out.size() * 4);
            return out;
        }
        pos = body + size + (size & 1);
    }
    return out;
}

struct FoldCase {
    DWORD preset;
    const char* remix;  // sox's remix arguments for the left and right outputs
};

// norm = 1 / (1 + 0.707946 + 0.707946 + 0.251189) = 0.37494174; the centre and the one surround
// on each side at norm x 0.707946 = 0.26543851, the LFE at norm x 0.251189 = 0.09418124.
const FoldCase kFoldCases[] = {
    // FL FR FC LFE BL BR
    {17, "1v0.37494174,3v0.26543851,4v0.09418124,5v0.26543851 2v0.37494174,3v0.26543851,4v0.09418124,6v0.26543851"},
    // FL FR BL BR FC LFE
    {16, "1v0.37494174,3v0.26543851,5v0.26543851,6v0.09418124 2v0.37494174,4v0.26543851,5v0.26543851,6v0.09418124"},
    // FL FC FR BL BR LFE
    {15, "1v0.37494174,2v0.26543851,4v0.26543851,6v0.09418124 3v0.37494174,2v0.26543851,5v0.26543851,6v0.09418124"},
};

class SurroundFold : public ::testing::TestWithParam<FoldCase> {};

TEST_P(SurroundFold, NullTestsAgainstSoxRemix) {
    TALVO_REQUIRE_TOOL(HaveSox(), "sox is not installed");
    const FoldCase& fc = GetParam();
    CSurroundConfig config;
    ASSERT_EQ(config.SelectPreset(fc.preset), S_OK);
    ASSERT_EQ(config.m_channelCount, 6u);

    // One second of a different tone and noise on every channel, never beyond 0.9.
    const int frames = 48000, channels = 6;
    std::vector<float> in(size_t(frames) * channels);
    uint32_t seed = 12345;
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = (double(seed >> 8) / double(1u << 24)) * 2.0 - 1.0;
            const double tone = std::sin(2.0 * M_PI * (110.0 * (c + 1)) * f / 48000.0);
            in[size_t(f) * channels + c] = float(0.6 * tone + 0.3 * noise);
        }
    }

    const double* left = nullptr;
    const double* right = nullptr;
    ASSERT_EQ(config.GetDownmixTables(&left, &right), S_OK);
    std::vector<float> ours(size_t(frames) * 2);
    for (int f = 0; f < frames; ++f) {
        double l = 0, r = 0;
        for (int c = 0; c < channels; ++c) {
            l += left[c] * in[size_t(f) * channels + c];
            r += right[c] * in[size_t(f) * channels + c];
        }
        ours[size_t(f) * 2] = float(l);
        ours[size_t(f) * 2 + 1] = float(r);
    }

    talvotest::TempDir dir;
    const std::string src = dir.file("six.wav"), ref = dir.file("ref.wav");
    WriteFloatWav(src, in, channels, 48000);
    const std::string cmd =
        "sox -D '" + src + "' -e floating-point -b 32 '" + ref + "' remix " + fc.remix + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    int refChannels = 0;
    const std::vector<float> theirs = ReadFloatWav(ref, &refChannels);
    ASSERT_EQ(refChannels, 2);
    ASSERT_EQ(theirs.size(), ours.size());

    double peak = 0, residue = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        peak = std::max(peak, std::fabs(double(theirs[i])));
        residue = std::max(residue, std::fabs(double(ours[i]) - double(theirs[i])));
    }
    EXPECT_GT(peak, 0.3);  // the fold carries signal
    const double db = residue > 0 ? 20.0 * std::log10(residue) : -400.0;
    EXPECT_LT(db, -120.0) << "largest difference " << residue;
}

INSTANTIATE_TEST_SUITE_P(SixChannelPresets, SurroundFold, ::testing::ValuesIn(kFoldCases),
                         [](const ::testing::TestParamInfo<FoldCase>& info) {
                             return "Preset" + std::to_string(info.param.preset);
                         });

}  // namespace
