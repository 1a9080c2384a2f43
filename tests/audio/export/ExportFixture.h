// What the export renderers' tests share: engine samples from the real allocator as the graph
// hands them (a stereo head, further pairs chained on it), sox-made input, the streaming of a
// whole input through a renderer, and the tools' answers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/SampleInterfaces.h"
#include "audio/files/export/BaseAudioFileRenderer.h"
#include "audio/files/export/ExportRendererFactory.h"
#include "audio/streams/AudMemAllocator.h"
#include "tests/audio/files/WaveFileFixture.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace exporttest {

using talvotest::RunTool;
using talvotest::ToolFirstLine;

inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

inline std::vector<float> ReadFloats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

// The largest absolute difference of two files of the same shape, as sox's stat reports it.
inline double NullTest(const std::string& a, const std::string& b) {
    const std::string out = RunTool("sox -m " + a + " -v -1 " + b + " -n stat 2>&1").out;
    const auto at = out.find("Maximum amplitude:");
    if (at == std::string::npos) return 1e9;
    return std::stod(out.substr(at + 18));
}

// Files of the folder with the extension (".wav", ".part~" ...).
inline size_t FilesIn(const talvotest::TempDir& dir, const std::string& extension) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) n += e.path().extension() == extension;
    return n;
}

inline std::string Soxi(const std::string& option, const std::string& path) {
    return ToolFirstLine("soxi " + option + " " + path);
}

inline WAVEFORMATEXTENSIBLE Format(WORD tag, WORD channels, DWORD rate, WORD bits, const GUID* sub = nullptr) {
    WAVEFORMATEXTENSIBLE f{};
    f.Format.wFormatTag = tag;
    f.Format.nChannels = channels;
    f.Format.nSamplesPerSec = rate;
    f.Format.wBitsPerSample = bits;
    f.Format.nBlockAlign = WORD(channels * bits / 8);
    f.Format.nAvgBytesPerSec = f.Format.nBlockAlign * rate;
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        f.Format.cbSize = 22;
        f.Samples.wValidBitsPerSample = bits;
        f.dwChannelMask = channels == 2 ? 3 : 0;
        f.SubFormat = *sub;
    }
    return f;
}

class ExportFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_COMMAND("sox");
        TALVO_REQUIRE_COMMAND("soxi");
        DrainAllocatorPool();
        ASSERT_EQ(S_OK, GetPooledAllocator(&m_alloc, u"Export"));
        ALLOCATOR_PROPERTIES req{16, LONG(BufferBytes()), 16, 0}, actual{};
        ASSERT_EQ(S_OK, m_alloc->SetClientProperties(&GUID_NULL, &req, &actual));
        ASSERT_EQ(S_OK, m_alloc->CommitBuffers());
        m_services.files.errorUI = &m_errors;
        m_services.files.io = &m_io;
    }
    void TearDown() override {
        if (m_alloc) {
            m_alloc->DecommitBuffers();
            m_alloc->Release();
        }
        DrainAllocatorPool();
    }

    // The bytes of each engine sample.
    virtual DWORD BufferBytes() const { return 8192; }

    // A renderer of the kind made as the topology manager makes it, with one input stream.
    template <class Renderer>
    std::unique_ptr<Renderer> MakeKind(LONG kind, DWORD graphRate, DWORD channels) {
        CExportRendererFactory factory(m_services);
        IGraphFileRenderer* r = nullptr;
        EXPECT_EQ(S_OK, factory.CreateFileRenderer(kind, &r));
        std::unique_ptr<Renderer> renderer(dynamic_cast<Renderer*>(r));
        EXPECT_EQ(S_OK, renderer->SetSampleRate(graphRate));
        LONG id = 0;
        EXPECT_EQ(S_OK, renderer->AddInputStream(&id));
        EXPECT_EQ(S_OK, renderer->SetInputStreamChannels(0, channels));
        return renderer;
    }

    // One engine buffer of frames from interleaved values of channels: the first pair in the
    // head sample, each further pair chained on it.
    IMediaSample* Buffer(const float* values, DWORD channels, DWORD frames, bool silent = false) {
        std::vector<IMediaSample*> pairs;
        for (DWORD first = 0; first < channels; first += 2) {
            IMediaSample* s = nullptr;
            EXPECT_EQ(S_OK, m_alloc->GetBuffer(&s, nullptr, nullptr, 0));
            const DWORD width = std::min<DWORD>(2, channels);
            BYTE* data = nullptr;
            s->GetPointer(&data);
            float* out = reinterpret_cast<float*>(data);
            for (DWORD f = 0; f < frames; ++f)
                for (DWORD c = 0; c < width; ++c) out[f * width + c] = values ? values[f * channels + first + c] : 0.0f;
            s->SetActualDataLength(LONG(frames * width * 4));
            if (silent) {
                IDeferZeroFill* z = nullptr;
                s->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&z));
                z->SetZeroFillPending(TRUE);
                z->Release();
            }
            pairs.push_back(s);
        }
        if (pairs.size() > 1) {
            IPolyMediaSample* poly = nullptr;
            pairs[0]->QueryInterface(IID_IPolyMediaSample, reinterpret_cast<void**>(&poly));
            EXPECT_EQ(S_OK, poly->SetChain(pairs.data() + 1, ULONG(pairs.size() - 1)));
            poly->Release();
            for (size_t k = 1; k < pairs.size(); ++k) pairs[k]->Release();  // the chain holds them
        }
        return pairs[0];
    }

    // Streams the values through in engine buffers of frames: pause, run, buffers, stop.
    HRESULT Render(CBaseAudioFileRenderer* r, const std::vector<float>& values, DWORD channels, HRESULT* firstFailure,
                   DWORD frames = 512) {
        HRESULT hr = r->Pause();
        if (FAILED(hr)) return hr;
        EXPECT_EQ(S_OK, r->Run());
        const DWORD total = DWORD(values.size() / channels);
        *firstFailure = S_OK;
        for (DWORD at = 0; at < total; at += frames) {
            const DWORD n = std::min<DWORD>(frames, total - at);
            IMediaSample* s = Buffer(values.data() + size_t(at) * channels, channels, n);
            const HRESULT one = r->ProcessInput(0, s);
            s->Release();
            if (FAILED(one) && SUCCEEDED(*firstFailure)) *firstFailure = one;
        }
        return r->Stop();
    }

    // sox's synth as raw 32-bit float frames, and the same as a float WAV for references.
    std::vector<float> Synth(const std::string& name, DWORD rate, DWORD channels, const std::string& tones) {
        const std::string raw = m_dir.file(name + ".f32");
        EXPECT_TRUE(RunTool("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                            " -b 32 -e floating-point -t raw " + raw + " synth " + tones).Ok());
        EXPECT_TRUE(RunTool("sox -t raw -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                            " -b 32 -e floating-point " + raw + " " + m_dir.file(name + ".wav")).Ok());
        return ReadFloats(raw);
    }

    LONG FreeCount() {
        LONG n = -1;
        m_alloc->GetFreeCount(&n);
        return n;
    }

    talvotest::TempDir m_dir;
    wavefiletest::RecordingErrorUI m_errors;
    wavefiletest::FaultyIo m_io;
    ExportRendererServices m_services;
    CAudMemAllocator* m_alloc = nullptr;
};

}  // namespace exporttest
