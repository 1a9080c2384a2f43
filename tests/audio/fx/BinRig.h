// An effects bin over the test effects of the GainFilter server, entered in the registry store as
// an installer would (as the capsule tests do), with a stereo stream, and helpers that push
// interleaved frames through it and save and load persisted objects.
#pragma once

#include <string>
#include <vector>

#include "audio/engine/Silence.h"
#include "audio/fx/EffectsBin.h"
#include "audio/streams/AudMemAllocator.h"
#include "platform/com/Stream.h"
#include "tests/audio/dxgraph/CapsuleRig.h"
#include "tests/plugins/GainFilterIds.h"
#include "tests/support/RunTool.h"

namespace binrig {

using dxrig::Ramp;
using dxrig::RegisterGainServer;

// The RMS amplitude sox reports for a file, from its half-second mark on (-1 when it says none).
inline double SoxRms(const std::string& path) {
    // sox drops the first half second before it measures, so a filter's settling at the start
    // stays out of the figure. Its stat effect reports on stderr, which is why stderr is folded
    // into the output.
    const std::string out = talvotest::RunTool("sox " + path + " -n trim 0.5 stat 2>&1").out;
    // The search text must match sox's own spacing. It is 18 characters long, so the number starts
    // after at + 18, and stod skips the blanks in front of it.
    const size_t at = out.find("RMS     amplitude:");
    return at == std::string::npos ? -1.0 : std::stod(out.substr(at + 18));
}

struct Bin {
    CEffectsBin bin;
    CAudMemAllocator* allocator = nullptr;

    // The server is registered before a test can insert one of its plug-ins, and the streams are
    // added before channels are set on input stream 0.
    explicit Bin(const FxHostServices& services = Services(), DWORD channels = 2) : bin(nullptr, services) {
        RegisterGainServer();
        LONG id = 0;
        bin.Processor()->AddInputStream(&id);
        bin.Processor()->AddOutputStream(&id);
        bin.Processor()->SetInputStreamChannels(0, channels);
        CAudMemAllocator::Create(u"bin test", &allocator);
        // The allocator takes the bin's mix width, the same width MakeSample writes and Read
        // expects.
        if (allocator) allocator->SetMixWidth(bin.MixWidth());
        // Sixteen buffers of 65536 bytes, byte aligned and without prefix: each holds 16384 float
        // or 8192 double values. GetBuffer hands out nothing until Commit.
        ALLOCATOR_PROPERTIES want{16, 1 << 16, 1, 0}, got{};
        Memory()->SetProperties(&want, &got);
        Memory()->Commit();
    }
    ~Bin() {
        bin.Processor()->Stop();
        if (allocator) allocator->Release();
    }
    // mixWidth: the engine's width the bin's plug-ins run at (null: 32).
    static FxHostServices Services(const CMixWidth* mixWidth) {
        FxHostServices s;
        s.plugIns.mixWidth = mixWidth;
        s.plugIns.maxFrames = 1024;
        return s;
    }
    static FxHostServices Services() { return Services(nullptr); }
    IMemAllocator* Memory() const { return static_cast<IMemAllocator*>(static_cast<CBaseAllocator*>(allocator)); }

    // The caller owns the returned sample and must release it. Null means no buffer could be had.
    // The values must fit in one buffer.
    IMediaSample* MakeSample(const std::vector<double>& values) {
        IMediaSample* s = nullptr;
        if (FAILED(Memory()->GetBuffer(&s, nullptr, nullptr, 0)) || !s) return nullptr;
        BYTE* data = nullptr;
        s->GetPointer(&data);
        const DWORD bytes = MixSampleBytes(bin.MixWidth());
        for (size_t i = 0; i < values.size(); ++i) {
            if (bytes == 8) reinterpret_cast<double*>(data)[i] = values[i];
            else reinterpret_cast<float*>(data)[i] = float(values[i]);
        }
        // The valid length is set because the buffer is far larger: four floats make 16 bytes of
        // 65536.
        s->SetActualDataLength(LONG(values.size() * bytes));
        return s;
    }
    std::vector<double> Read(IMediaSample* s) const { return dxrig::Rig::Read(s, bin.MixWidth()); }
    // One block goes in and at most one comes out. The result is cleared first, so it stays empty
    // when a step fails.
    HRESULT Process(const std::vector<double>& in, std::vector<double>* out) {
        out->clear();
        IMediaSample* s = MakeSample(in);
        if (!s) return E_OUTOFMEMORY;
        HRESULT hr = bin.Processor()->ProcessInput(0, s);
        s->Release();
        if (FAILED(hr)) return hr;
        IMediaSample* result = nullptr;
        hr = bin.Processor()->ProcessOutput(0, &result);
        // The sample decides whether there is output, and hr goes back unchanged, so a caller can
        // still tell S_OK from S_FALSE.
        if (result) {
            *out = Read(result);
            result->Release();
        }
        return hr;
    }
};

// An empty result stands for a failed save as well as for one that wrote nothing.
inline std::vector<BYTE> Save(IPersistStreamInit* persist) {
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return {};
    std::vector<BYTE> bytes;
    if (SUCCEEDED(persist->Save(stream, TRUE))) {
        LARGE_INTEGER zero{};
        ULARGE_INTEGER end{};
        // Seeking to the end yields the size, and the second seek rewinds for the read.
        stream->Seek(zero, STREAM_SEEK_END, &end);
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        bytes.resize(size_t(end.QuadPart));
        ULONG got = 0;
        if (!bytes.empty()) stream->Read(bytes.data(), ULONG(bytes.size()), &got);
    }
    stream->Release();
    return bytes;
}

inline HRESULT Load(IPersistStreamInit* persist, const std::vector<BYTE>& bytes) {
    IStream* stream = nullptr;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(hr)) return hr;
    ULONG put = 0;
    if (!bytes.empty()) stream->Write(bytes.data(), ULONG(bytes.size()), &put);
    LARGE_INTEGER zero{};
    // Writing left the position at the end, so without this rewind Load would find nothing to
    // read.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    hr = persist->Load(stream);
    stream->Release();
    return hr;
}

}  // namespace binrig
