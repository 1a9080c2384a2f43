// Runs one plug-in capsule over a 32-bit float WAV file in blocks and writes what comes back as a
// 32-bit float WAV, for the tests that hold the result against sox.
//   capsule_probe <server> <gain|gain64|mono|own|pass> <engine bits> <block frames> <in.wav> <out.wav>
// The test effects' server is entered in the registry store of TALVO_HOME first.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/dxframework/graph/DxFilterCapsule.h"
#include "audio/engine/Silence.h"
#include "audio/streams/AudMemAllocator.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win/Registry.h"
#include "tests/plugins/GainFilterIds.h"
#include "tests/support/ProbeRegister.h"
#include "tests/support/ProbeWav.h"

namespace {

// Returns 1 so that one call both reports and gives the exit status: main returns it directly
// during the early checks, and later keeps it in status so that the clean-up still runs.
int Fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "capsule_probe: %s (0x%08X)\n", what, unsigned(hr));
    return 1;
}

}  // namespace

// Checks arguments and input first, then builds the capsule, feeds it one block at a time and
// collects each answer before sending the next. Exits with 2 for a wrong argument count, 1 for any
// failure and 0 once the output is written.
int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: capsule_probe <server> <kind> <bits> <frames> <in.wav> <out.wav>\n");
        return 2;
    }
    const std::string kind = argv[2];
    const CLSID* cls = kind == "gain"     ? &kGainFilterClass
                       : kind == "gain64" ? &kGain64FilterClass
                       : kind == "mono"   ? &kMonoOutFilterClass
                       : kind == "own"    ? &kOwnAllocatorFilterClass
                       : kind == "pass"   ? &kPassThroughFilterClass
                                          : nullptr;
    if (!cls) return Fail("unknown kind", E_INVALIDARG);
    // The capsule and the allocator are both handed a pointer to this one object, so it is
    // declared outside their block and outlives the capsule.
    CMixWidth width;
    width.Set(WORD(std::atoi(argv[3])));
    const DWORD block = DWORD(std::atoi(argv[4]));
    probewav::Wav in;
    // Format tag 3 is IEEE float in a WAV header. The channel check also keeps the later division
    // by in.channels away from zero.
    if (!probewav::Read(argv[5], &in) || in.tag != 3 || in.bits != 32 || in.channels < 1 || in.channels > 2)
        return Fail("input is no 32-bit float mono or stereo WAV", E_INVALIDARG);
    if (!probereg::Register(*cls, argv[1])) return Fail("registry store refused the server", E_FAIL);

    HRESULT hr = S_OK;
    int status = 0;
    {
        CDxFilterCapsule capsule;
        CAudMemAllocator* allocator = nullptr;
        IBaseFilter* plugIn = nullptr;
        capsule.SetMixWidth(&width);
        // From here the first failing step leaves its code in hr and the later steps are skipped,
        // so the single check after Run() reports the step that failed.
        hr = capsule.CreateFilterGraph();
        if (SUCCEEDED(hr)) hr = capsule.SetBufferSizeRange(block, block);
        if (SUCCEEDED(hr)) hr = CAudMemAllocator::Create(u"probe", &allocator);
        if (SUCCEEDED(hr)) allocator->SetMixWidth(&width);
        IMemAllocator* memory = allocator ? static_cast<IMemAllocator*>(static_cast<CBaseAllocator*>(allocator)) : nullptr;
        if (SUCCEEDED(hr)) hr = capsule.SetAllocator(memory);
        if (SUCCEEDED(hr)) hr = CoCreateInstance(*cls, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&plugIn));
        if (SUCCEEDED(hr)) hr = capsule.SetPlugIn(plugIn);
        if (SUCCEEDED(hr)) hr = capsule.SetInputStreamChannels(0, DWORD(in.channels));
        if (SUCCEEDED(hr)) hr = capsule.Run();
        if (FAILED(hr)) status = Fail("capsule set-up failed", hr);

        DWORD outChannels = 0;
        // Asked of the capsule after Run() rather than taken from the input, because the output
        // may have another channel count.
        capsule.GetOutputStreamChannels(0, &outChannels);
        const std::vector<float> source = probewav::Floats(in);
        const size_t frames = source.size() / size_t(in.channels);
        const DWORD bytes = MixSampleBytes(&width);
        std::vector<float> result;
        for (size_t at = 0; status == 0 && at < frames; at += block) {
            // The last block may be short: 1000 frames in blocks of 512 give 512, then 488.
            const size_t n = std::min<size_t>(block, frames - at);
            IMediaSample* s = nullptr;
            hr = memory->GetBuffer(&s, nullptr, nullptr, 0);
            if (FAILED(hr) || !s) {
                status = Fail("no engine buffer", hr);
                break;
            }
            BYTE* data = nullptr;
            s->GetPointer(&data);
            const size_t values = n * size_t(in.channels);
            for (size_t i = 0; i < values; ++i) {
                const float v = source[at * size_t(in.channels) + i];
                if (bytes == 8) reinterpret_cast<double*>(data)[i] = v;
                else reinterpret_cast<float*>(data)[i] = v;
            }
            // Marks how much of the buffer is valid, in bytes: 488 stereo frames are 976 values,
            // or 7808 bytes at 8 bytes each.
            s->SetActualDataLength(LONG(values * bytes));
            hr = capsule.ProcessInput(0, s);
            s->Release();
            IMediaSample* out = nullptr;
            if (SUCCEEDED(hr)) hr = capsule.ProcessOutput(0, &out);
            // Only S_OK counts, so a success code such as S_FALSE, or a missing sample, ends the
            // run as a failure.
            if (hr != S_OK || !out) {
                status = Fail("no output for a block", hr);
                break;
            }
            out->GetPointer(&data);
            // Counted from the returned sample's own length, not from n, so a changed channel
            // count is read correctly.
            const size_t got = size_t(out->GetActualDataLength()) / bytes;
            for (size_t i = 0; i < got; ++i)
                result.push_back(bytes == 8 ? float(reinterpret_cast<double*>(data)[i]) : reinterpret_cast<float*>(data)[i]);
            out->Release();
        }
        // Reached after a failure too, hence the null checks. The capsule is stopped, then made to
        // let go of plug-in and allocator before the probe drops its own references.
        capsule.Stop();
        capsule.SetPlugIn(nullptr);
        if (plugIn) plugIn->Release();
        capsule.SetAllocator(nullptr);
        if (allocator) allocator->Release();
        if (status == 0) {
            probewav::Wav wav = probewav::FloatWav(result, int(outChannels));
            wav.rate = in.rate;
            if (!probewav::Write(argv[6], wav)) status = Fail("cannot write the output", E_FAIL);
        }
    }
    return status;
}
