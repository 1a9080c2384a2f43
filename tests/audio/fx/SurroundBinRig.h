// An effects bin on a surround layout (by default 5.1: L R C LFE SL SR), with a test signal that
// gives every channel its own tone and level and a check of each channel's gain through the chain.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/engine/SampleInterfaces.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "tests/audio/dxframework/LinkerRig.h"
#include "tests/audio/fx/BinRig.h"

namespace surroundbin {

inline constexpr DWORD kFrames = 64;
inline constexpr DWORD kFiveOne = 17;  // L R C LFE SL SR

// Channel n, frame i of the test signal: every channel its own tone and level.
inline double Signal(DWORD n, DWORD i) { return 0.1 * double(n + 1) * std::sin(0.05 * double((n + 1) * (i + 1))); }

struct SurroundBin {
    DWORD channels;
    CSurroundConfig config;
    binrig::Bin b;
    // preset: a layout of an even number of channels; mixWidth: the engine's (null: 32).
    explicit SurroundBin(DWORD preset = kFiveOne, DWORD width = 6, const CMixWidth* mixWidth = nullptr)
        : channels(width), b(binrig::Bin::Services(mixWidth), width) {
        EXPECT_EQ(config.SelectPreset(preset), S_OK);
        EXPECT_EQ(config.m_channelCount, width);
        EXPECT_EQ(b.bin.ApplySurroundConfig(&config), S_OK);
    }
    // An engine sample of the layout's width: one buffer a channel pair.
    IMediaSample* Wide() {
        IAudMemAllocator* engine = nullptr;
        b.Memory()->QueryInterface(IID_IAudMemAllocator, reinterpret_cast<void**>(&engine));
        IMediaSample* head = nullptr;
        if (engine) {
            engine->GetPolyBuffer(&head, nullptr, nullptr, 0, ULONG(channels / 2), nullptr);
            engine->Release();
        }
        if (!head) return nullptr;
        const DWORD bytes = MixSampleBytes(b.bin.MixWidth());
        std::vector<IMediaSample*> pairs = Pairs(head);
        for (size_t j = 0; j < pairs.size(); ++j) {
            BYTE* data = nullptr;
            pairs[j]->GetPointer(&data);
            pairs[j]->SetActualDataLength(LONG(kFrames * 2 * bytes));
            for (DWORD i = 0; i < kFrames; ++i)
                for (DWORD c = 0; c < 2; ++c) {
                    const double v = Signal(DWORD(2 * j + c), i);
                    if (bytes == 8) reinterpret_cast<double*>(data)[i * 2 + c] = v;
                    else reinterpret_cast<float*>(data)[i * 2 + c] = float(v);
                }
        }
        return head;
    }
    static std::vector<IMediaSample*> Pairs(IMediaSample* head) { return linkrig::Pairs(head); }
    // Pushes the signal through and checks every channel against gain(n) x input.
    template <class Gain>
    void ExpectGains(Gain gain, const char* what) {
        IMediaSample* in = Wide();
        ASSERT_NE(in, nullptr);
        ASSERT_EQ(b.bin.Processor()->ProcessInput(0, in), S_OK) << what;
        in->Release();
        IMediaSample* out = nullptr;
        ASSERT_EQ(b.bin.Processor()->ProcessOutput(0, &out), S_OK) << what;
        ASSERT_NE(out, nullptr);
        const std::vector<IMediaSample*> pairs = Pairs(out);
        ASSERT_EQ(pairs.size(), size_t(channels / 2)) << what;
        int wrong = 0;
        for (size_t j = 0; j < pairs.size(); ++j) {
            const std::vector<double> v = b.Read(pairs[j]);
            ASSERT_EQ(v.size(), size_t(kFrames * 2)) << what;
            for (DWORD i = 0; i < kFrames; ++i)
                for (DWORD c = 0; c < 2; ++c) {
                    const DWORD n = DWORD(2 * j + c);
                    if (std::fabs(v[i * 2 + c] - gain(n) * Signal(n, i)) > 1e-6) ++wrong;
                }
        }
        EXPECT_EQ(wrong, 0) << what;
        out->Release();
    }
};

}  // namespace surroundbin
