// A six-channel effects bin on a 5.1 layout (L R C LFE SL SR), with a test signal that gives every
// channel its own tone and level and a check of each channel's gain through the chain.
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
    CSurroundConfig config;
    binrig::Bin b{binrig::Bin::Services(), 6};
    SurroundBin() {
        EXPECT_EQ(config.SelectPreset(kFiveOne), S_OK);
        EXPECT_EQ(config.m_channelCount, 6u);
        EXPECT_EQ(b.bin.ApplySurroundConfig(&config), S_OK);
    }
    // A six-channel engine sample: three buffers of channel pairs.
    IMediaSample* Six() {
        IAudMemAllocator* engine = nullptr;
        b.Memory()->QueryInterface(IID_IAudMemAllocator, reinterpret_cast<void**>(&engine));
        IMediaSample* head = nullptr;
        if (engine) {
            engine->GetPolyBuffer(&head, nullptr, nullptr, 0, 3, nullptr);
            engine->Release();
        }
        if (!head) return nullptr;
        const DWORD bytes = MixSampleBytes();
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
    // Pushes the six-channel signal through and checks every channel against gain(n) x input.
    template <class Gain>
    void ExpectGains(Gain gain, const char* what) {
        IMediaSample* in = Six();
        ASSERT_NE(in, nullptr);
        ASSERT_EQ(b.bin.Processor()->ProcessInput(0, in), S_OK) << what;
        in->Release();
        IMediaSample* out = nullptr;
        ASSERT_EQ(b.bin.Processor()->ProcessOutput(0, &out), S_OK) << what;
        ASSERT_NE(out, nullptr);
        const std::vector<IMediaSample*> pairs = Pairs(out);
        ASSERT_EQ(pairs.size(), 3u) << what;
        int wrong = 0;
        for (size_t j = 0; j < 3; ++j) {
            const std::vector<double> v = binrig::Bin::Read(pairs[j]);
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
