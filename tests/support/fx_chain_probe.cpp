// Runs an effects bin holding a chain of the test effects over a 32-bit float WAV file in blocks,
// editing the chain at given frames, and writes what comes out as a 32-bit float WAV; prints the
// chain's latency in frames before the first block ("latency N").
//   fx_chain_probe <server> <chain> <engine bits> <block frames> <edits> <in.wav> <out.wav>
// chain: comma-separated kinds (gain = 0.5, gain2 = 2, hold = holds 1000 frames back, pass).
// edits: "-" or comma-separated <what>:<index>@<frame>, what being remove, bypass or unbypass;
// an edit takes effect at the first block that starts at or after its frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "audio/engine/Silence.h"
#include "audio/fx/EffectsBin.h"
#include "audio/streams/AudMemAllocator.h"
#include "tests/plugins/GainFilterIds.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RegistrySeed.h"

namespace {

int Fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "fx_chain_probe: %s (0x%08X)\n", what, unsigned(hr));
    return 1;
}

// Empty parts are dropped, so "gain,,pass" gives two parts and an empty text gives none; an empty
// chain argument therefore runs the bin without plug-ins.
std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, by))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// Matches the whole name and gives nullptr for anything else, which main turns into an error
// before inserting. It also takes "mono".
const CLSID* KindClass(const std::string& kind) {
    return kind == "gain" ? &kGainFilterClass : kind == "gain2" ? &kGainTwoFilterClass : kind == "hold" ? &kHoldBackFilterClass
         : kind == "pass" ? &kPassThroughFilterClass : kind == "mono" ? &kMonoOutFilterClass : nullptr;
}

// One parsed edit. The index goes to the bin unchanged when the edit falls due, and the frame
// counts from the start of the input, per channel.
struct Edit {
    std::string what;
    LONG index = 0;
    size_t frame = 0;
};

}  // namespace

// Parses the edits up front, builds and starts the bin, then loops over the input: edits that are
// due are applied between blocks, one block goes in, and one must come back before the next is
// sent.
int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: fx_chain_probe <server> <chain> <bits> <frames> <edits> <in.wav> <out.wav>\n");
        return 2;
    }
    if (!talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/registry.txt", {{"GAIN_FILTER", argv[1]}}))
        return Fail("registry store refused the server", E_FAIL);
    CMixWidth width;
    width.Set(WORD(std::atoi(argv[3])));
    const DWORD block = DWORD(std::atoi(argv[4]));
    std::vector<Edit> edits;
    if (std::string(argv[5]) != "-") {
        for (const std::string& e : Split(argv[5], ',')) {
            const size_t colon = e.find(':'), at = e.find('@');
            if (colon == std::string::npos || at == std::string::npos) return Fail("bad edit", E_INVALIDARG);
            // For "bypass:1@4800" the colon is at 6 and the @ at 8, so the index is the one
            // character from 7 and the frame is 4800. The edit's name is not checked until it
            // falls due.
            edits.push_back({e.substr(0, colon), LONG(std::atol(e.substr(colon + 1, at - colon - 1).c_str())),
                             size_t(std::atoll(e.substr(at + 1).c_str()))});
        }
    }
    probewav::Wav in;
    if (!probewav::Read(argv[6], &in) || in.tag != 3 || in.bits != 32 || in.channels < 1 || in.channels > 2)
        return Fail("input is no 32-bit float mono or stereo WAV", E_INVALIDARG);

    int status = 0;
    {
        FxHostServices services;
        // The block size is given as the most frames a plug-in will see; the loop below never
        // sends more. The width is passed by pointer and must outlive the bin.
        services.plugIns.maxFrames = block;
        services.plugIns.mixWidth = &width;
        CEffectsBin bin(nullptr, services);
        IAudioProcessor* node = bin.Processor();
        LONG id = 0;
        HRESULT hr = node->AddInputStream(&id);
        if (SUCCEEDED(hr)) hr = node->AddOutputStream(&id);
        if (SUCCEEDED(hr)) hr = node->SetInputStreamChannels(0, DWORD(in.channels));
        if (FAILED(hr)) return Fail("bin streams", hr);
        for (const std::string& kind : Split(argv[2], ',')) {
            const CLSID* cls = KindClass(kind);
            if (!cls) return Fail("unknown kind", E_INVALIDARG);
            // Kinds are inserted in the order they were written. Anything but S_OK stops the
            // probe, other success codes included.
            hr = bin.InsertPlugIn(-1, *cls, 0);
            if (hr != S_OK) return Fail("insert", hr);
        }
        hr = node->Run();
        if (FAILED(hr)) return Fail("run", hr);
        DWORD latency = 0;
        bin.GetChainLatency(&latency);
        std::printf("latency %u\n", unsigned(latency));
        // A piped stdout is buffered, so the flush gets the latency line out before any audio is
        // processed, even if a later block brings the program down.
        std::fflush(stdout);

        CAudMemAllocator* allocator = nullptr;
        hr = CAudMemAllocator::Create(u"probe", &allocator);
        if (FAILED(hr)) return Fail("allocator", hr);
        allocator->SetMixWidth(&width);
        IMemAllocator* memory = static_cast<IMemAllocator*>(static_cast<CBaseAllocator*>(allocator));
        // Sixteen buffers, each sized for 8-byte samples whatever the engine width: 512 stereo
        // frames need 8192 bytes, of which 4-byte samples fill half. Properties have to be set
        // before Commit(), and GetBuffer() needs a committed allocator.
        ALLOCATOR_PROPERTIES want{16, LONG(block * DWORD(in.channels) * 8), 1, 0}, got{};
        hr = memory->SetProperties(&want, &got);
        if (SUCCEEDED(hr)) hr = memory->Commit();
        if (FAILED(hr)) return Fail("allocator", hr);
        const std::vector<float> source = probewav::Floats(in);
        const size_t channels = size_t(in.channels);
        const size_t frames = source.size() / channels;
        const DWORD bytes = MixSampleBytes(&width);
        std::vector<float> result;
        size_t nextEdit = 0;
        for (size_t at = 0; status == 0 && at < frames; at += block) {
            // Only the next edit in the list is looked at, so edits run in the order written and
            // one with a late frame holds back those behind it. With blocks of 512, an edit at
            // frame 1000 is applied before the block at 1024. Several may run before one block,
            // and an edit due after the last block's start is never applied.
            while (nextEdit < edits.size() && edits[nextEdit].frame <= at) {
                const Edit& e = edits[nextEdit++];
                if (e.what == "remove") {
                    // A failed edit only sets status: the current block is still processed, and
                    // the loop ends at its next test.
                    if (!bin.RemovePlugIn(e.index)) status = Fail("remove", E_FAIL);
                } else if (e.what == "bypass" || e.what == "unbypass") {
                    if (FAILED(bin.SetPlugInBypass(e.index, e.what == "bypass"))) status = Fail("bypass", E_FAIL);
                } else {
                    status = Fail("unknown edit", E_INVALIDARG);
                }
            }
            const size_t n = std::min<size_t>(block, frames - at);
            IMediaSample* s = nullptr;
            hr = memory->GetBuffer(&s, nullptr, nullptr, 0);
            if (FAILED(hr) || !s) {
                status = Fail("no engine buffer", hr);
                break;
            }
            BYTE* data = nullptr;
            s->GetPointer(&data);
            for (size_t i = 0; i < n * channels; ++i) {
                // Samples are interleaved, so a stereo block at frame 512 starts at value 1024.
                const float v = source[at * channels + i];
                if (bytes == 8) reinterpret_cast<double*>(data)[i] = v;
                else reinterpret_cast<float*>(data)[i] = v;
            }
            s->SetActualDataLength(LONG(n * channels * bytes));
            hr = node->ProcessInput(0, s);
            // The probe drops its reference whether or not ProcessInput() succeeded, so each pass
            // gives back the buffer it took.
            s->Release();
            IMediaSample* out = nullptr;
            if (SUCCEEDED(hr)) hr = node->ProcessOutput(0, &out);
            if (hr != S_OK || !out) {
                status = Fail("no output for a block", hr);
                break;
            }
            out->GetPointer(&data);
            const size_t got = size_t(out->GetActualDataLength()) / bytes;
            // Each block must return as many values as went in, even when the chain has latency or
            // was just edited. A mismatch ends the loop after this block, and no file is written.
            if (got != n * channels) status = Fail("a block came back with another length", E_FAIL);
            for (size_t i = 0; i < got; ++i)
                result.push_back(bytes == 8 ? float(reinterpret_cast<double*>(data)[i]) : reinterpret_cast<float*>(data)[i]);
            out->Release();
        }
        node->Stop();
        allocator->Release();
        if (status == 0) {
            // The length check above makes the input's channel count right for the output too.
            // Nothing is fetched after the last input block, so the file is as long as the input
            // and whatever the chain still holds back is left out.
            probewav::Wav wav = probewav::FloatWav(result, in.channels);
            wav.rate = in.rate;
            if (!probewav::Write(argv[7], wav)) status = Fail("cannot write the output", E_FAIL);
        }
    }
    return status;
}
