// The audio file renderer as a graph sees it: the types its pin offers and takes, a six-channel
// stream split into stereo pairs and written as six mono files (each checked against sox's own
// channel extraction), the end of the stream reported once, and a failed write that gives every
// pair sample back and leaves no file.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "audio/engine/EngineError.h"
#include "tests/audio/mediagraph/MediaGraphFixture.h"

namespace {

using mediagraphtest::CTestSource;
using mediagraphtest::Compare;
using mediagraphtest::MediaGraphTest;
using mediagraphtest::N;
using mediagraphtest::W;

// Drives the renderer both through its input pin alone and through a whole filter graph, with the
// wave formats built by one helper so that frame size and byte rate agree. The first two tests
// only put questions to the pin about types. The last two connect a test source to the renderer,
// run the graph and push data by hand, so delivery happens on the test's own thread and each
// result can be checked between two pushes. File names are set before the graph runs, and output
// is judged only after Stop.
WAVEFORMATEXTENSIBLE Wave(WORD tag, WORD channels, WORD bits, DWORD rate, DWORD mask = 0, bool isFloat = false) {
    WAVEFORMATEXTENSIBLE w{};
    w.Format.wFormatTag = tag;
    w.Format.nChannels = channels;
    w.Format.nSamplesPerSec = rate;
    w.Format.wBitsPerSample = bits;
    // Bytes per frame: 6 channels of 24 bits give 18, which at 48000 Hz makes 864000 bytes per
    // second.
    w.Format.nBlockAlign = WORD(channels * bits / 8);
    w.Format.nAvgBytesPerSec = w.Format.nBlockAlign * rate;
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        // WAVEFORMATEXTENSIBLE adds 22 bytes after WAVEFORMATEX. With the other tags cbSize stays
        // 0, so mask and isFloat have no effect and the tail is not part of the format.
        w.Format.cbSize = 22;
        w.Samples.wValidBitsPerSample = bits;
        w.dwChannelMask = mask;
        w.SubFormat = isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    }
    return w;
}

class FileRendererTest : public MediaGraphTest {
protected:
    // The caller owns the returned reference and gives it back with Release. If creation fails,
    // the failure is recorded, SetFormat is left out and null comes back.
    CAudioFileRenderer* Make(const WAVEFORMATEXTENSIBLE& file, BOOL split) {
        CAudioFileRenderer* r = nullptr;
        EXPECT_EQ(S_OK, CreateAudioFileRenderer(&renderers, 2, &r));
        if (r) {
            EXPECT_EQ(S_OK, r->SetFormat(&file.Format, split));
        }
        return r;
    }
    IGraphBuilder* Graph() {
        IGraphBuilder* g = nullptr;
        EXPECT_EQ(S_OK, CreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(&g)));
        return g;
    }
};

TEST_F(FileRendererTest, OffersEightTypesInOrderAndNoMore) {
    CAudioFileRenderer* r = Make(Wave(WAVE_FORMAT_PCM, 2, 24, 44100), FALSE);
    ASSERT_NE(r, nullptr);
    struct Offer {
        WORD tag, bits;
        bool isFloat;
    };
    // The order is part of what is checked, since position i must give entry i. Tag 3 is IEEE
    // float, 1 is PCM and 0xFFFE is extensible. The two wide extensible entries differ in kind: 32
    // bits is integer, 64 bits is float.
    const Offer want[8] = {{3, 32, true},      {3, 64, true},      {1, 16, false},     {1, 24, false},
                           {0xFFFE, 16, false}, {0xFFFE, 24, false}, {0xFFFE, 32, false}, {0xFFFE, 64, true}};
    CBasePin* pin = r->GetPin(0);
    for (int i = 0; i < 8; ++i) {
        AM_MEDIA_TYPE t{};
        ASSERT_EQ(S_OK, pin->GetMediaType(i, &t)) << i;
        const WAVEFORMATEX* w = WaveFormatOf(&t);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->wFormatTag, want[i].tag) << i;
        EXPECT_EQ(w->wBitsPerSample, want[i].bits) << i;
        EXPECT_EQ(w->nChannels, 2) << i;
        EXPECT_EQ(w->nSamplesPerSec, 44100u) << i;
        // Only an extensible format has a SubFormat to read; with the plain tags the tag itself
        // already tells float from PCM.
        if (w->wFormatTag == 0xFFFE) {
            EXPECT_EQ(reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(w)->SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT,
                      want[i].isFloat);
        }
        // Every offer is one the pin takes itself.
        EXPECT_EQ(S_OK, pin->CheckMediaType(&t)) << i;
        FreeMediaType(t);
    }
    AM_MEDIA_TYPE t{};
    // Index 8 is the first one past the list. VFW_S_NO_MORE_ITEMS is a success code, so a caller
    // that tests only for failure would not see the end.
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, pin->GetMediaType(8, &t));
    EXPECT_EQ(E_INVALIDARG, pin->GetMediaType(-1, &t));
    EXPECT_EQ(E_INVALIDARG, pin->GetMediaType(0, nullptr));
    r->Release();

    // The bounce commands' error text: the buffer is cleared even when the code has none.
    WCHAR text[80] = u"stale";
    EXPECT_EQ(0u, GetMediaErrorText(HRESULT(0x8CA00106), text, 80));
    EXPECT_EQ(text[0], 0);
    EXPECT_GT(GetMediaErrorText(VFW_E_CANNOT_CONNECT, text, 80), 0u);
    // Holds only if the text has at most 79 characters, which leaves room for the terminator in
    // the buffer of 80.
    EXPECT_EQ(std::u16string(text), std::u16string(text).substr(0, 79));

    HRESULT hr = S_OK;
    // A constructor cannot return a failure, so the refusal of type 5 comes through hr. The object
    // exists all the same, without an inner renderer, and is deleted directly.
    auto* none = new CAudioFileRenderer(&renderers, 5, &hr);
    EXPECT_EQ(hr, E_NOTIMPL);
    EXPECT_EQ(none->Renderer(), nullptr);
    delete none;
}

// The same six-channel type goes to two renderers. The one writing a single file refuses it and
// remembers that until multichannel is allowed; the splitting one takes it without that
// permission.
TEST_F(FileRendererTest, SixChannelsAreRefusedForOneFileUnlessAllowed) {
    const auto six = Wave(WAVE_FORMAT_EXTENSIBLE, 6, 24, 48000, 0x3F);
    AM_MEDIA_TYPE t{};
    ASSERT_EQ(S_OK, SetWaveMediaType(&t, &six.Format));
    CAudioFileRenderer* one = Make(Wave(WAVE_FORMAT_PCM, 6, 24, 48000), FALSE);
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, one->GetPin(0)->CheckMediaType(&t));
    EXPECT_TRUE(one->IsMultichannelRefused());
    one->SetAllowMultichannel(TRUE);
    EXPECT_EQ(S_OK, one->GetPin(0)->CheckMediaType(&t));
    CAudioFileRenderer* split = Make(Wave(WAVE_FORMAT_PCM, 6, 24, 48000), TRUE);
    EXPECT_EQ(S_OK, split->GetPin(0)->CheckMediaType(&t));
    // 8-bit PCM is taken, an odd width or 8-bit float is not.
    const struct {
        WORD tag, bits;
        bool taken;
    } widths[] = {{WAVE_FORMAT_PCM, 8, true}, {WAVE_FORMAT_PCM, 20, false}, {WAVE_FORMAT_IEEE_FLOAT, 8, false}};
    for (const auto& c : widths) {
        AM_MEDIA_TYPE odd{};
        const auto w = Wave(c.tag, 2, c.bits, 48000);
        ASSERT_EQ(S_OK, SetWaveMediaType(&odd, &w.Format));
        EXPECT_EQ(c.taken, S_OK == split->GetPin(0)->CheckMediaType(&odd)) << c.tag << " " << c.bits;
        FreeMediaType(odd);
    }
    // An audio type without a format block is answered with E_INVALIDARG, as a bad argument, and
    // not with the code for a type that is merely refused.
    AM_MEDIA_TYPE bare{};
    bare.majortype = MEDIATYPE_Audio;
    EXPECT_EQ(E_INVALIDARG, split->GetPin(0)->CheckMediaType(&bare));
    FreeMediaType(t);
    one->Release();
    split->Release();
}

TEST_F(FileRendererTest, SixChannelsSplitIntoMonoFilesMatchSoxAndCompleteOnce) {
    TALVO_REQUIRE_COMMAND("sox");
    // Six tones at -6 dBFS as 32-bit float, and sox's own 24-bit file of each channel.
    const DWORD rate = 48000, frames = 48000 / 2 + 333;
    // Interleaved, so channel c of frame f sits at f * 6 + c. The tones run from 220 to 770 Hz in
    // steps of 110, which makes a swapped channel show up in the comparison. The 24333 frames do
    // not divide by the source's 1024: 23 full buffers are followed by one of 781.
    std::vector<float> values(size_t(frames) * 6);
    for (DWORD f = 0; f < frames; ++f)
        for (int c = 0; c < 6; ++c)
            values[size_t(f) * 6 + size_t(c)] = float(0.5 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * f / rate));
    const std::string raw = dir.file("six.f32");
    {
        std::ofstream o(raw, std::ios::binary);
        o.write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * 4));
    }
    const std::string six = dir.file("six.wav");
    ASSERT_TRUE(talvotest::RunTool("sox -t raw -r 48000 -c 6 -b 32 -e floating-point " + raw + " " + six).Ok());

    CAudioFileRenderer* r = Make(Wave(WAVE_FORMAT_PCM, 6, 24, rate), TRUE);
    for (LONG i = 0; i < 6; ++i)
        ASSERT_EQ(S_OK, r->SetFileName(i, W(out + "/ch" + std::to_string(i) + ".wav").c_str()));
    auto* source = new CTestSource(Wave(WAVE_FORMAT_EXTENSIBLE, 6, 32, rate, 0x3F, true).Format, false);
    // A reference of the test's own, given back by the Release at the end, because Push and End
    // are called on the source directly.
    source->NonDelegatingAddRef();
    IGraphBuilder* g = Graph();
    ASSERT_EQ(S_OK, g->AddFilter(source, u"Src"));
    ASSERT_EQ(S_OK, g->AddFilter(r, u"OVK Audio File Renderer"));
    ASSERT_EQ(S_OK, g->Connect(source->Pin(), r->GetPin(0)));
    WAVEFORMATEXTENSIBLE agreed{};
    ASSERT_EQ(S_OK, r->GetConnectedFormat(&agreed));
    EXPECT_EQ(agreed.dwChannelMask, 0x3Fu);
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    g->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    g->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    ASSERT_EQ(S_OK, control->Run());
    std::vector<BYTE> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    EXPECT_EQ(S_OK, source->Push(bytes));
    // By the time Push returns, the stereo samples made from the six channels must all have come
    // back.
    EXPECT_EQ(r->PairSamplesOut(), 0);
    LONG code = 0;
    // Data alone does not complete the graph: the wait of 10 ms has to time out before End is
    // called.
    EXPECT_EQ(E_ABORT, events->WaitForCompletion(10, &code));
    EXPECT_EQ(S_OK, source->End());
    EXPECT_EQ(S_OK, events->WaitForCompletion(1000, &code));
    EXPECT_EQ(code, EC_COMPLETE);
    // A second end before the stop is not reported again; nothing is taken after the end.
    source->End();
    LONG c = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // The wait above leaves the event in the queue, so one EC_COMPLETE can still be fetched. The
    // next call timing out shows that the second end added none.
    EXPECT_EQ(S_OK, events->GetEvent(&c, &p1, &p2, 0));
    EXPECT_EQ(c, EC_COMPLETE);
    EXPECT_EQ(E_ABORT, events->GetEvent(&c, &p1, &p2, 20));
    EXPECT_EQ(E_UNEXPECTED, source->Push(std::vector<BYTE>(6 * 4 * 16)));
    ASSERT_EQ(S_OK, control->Stop());
    LONG count = 0;
    EXPECT_EQ(S_OK, r->GetFileCount(&count));
    EXPECT_EQ(count, 6);
    LONGLONG position = 0;
    EXPECT_EQ(S_OK, r->GetPosition(&position));
    // Position in units of 100 ns, rounded to nearest by adding half the rate: 24333 frames at
    // 48000 Hz give 5069375, or about 0.507 s.
    EXPECT_EQ(position, (LONGLONG(frames) * 10000000 + rate / 2) / rate);
    for (int k = 0; k < 6; ++k) {
        const std::string ref = dir.file("ref" + std::to_string(k) + ".wav");
        // The -D switch turns off sox's dither, whose noise would spoil a comparison by single
        // steps. The remix effect counts channels from 1, hence k + 1.
        ASSERT_TRUE(
            talvotest::RunTool("sox -D " + six + " -b 24 " + ref + " remix " + std::to_string(k + 1)).Ok());
        const auto w = Compare(script, "lsb", ref, out + "/ch" + std::to_string(k) + ".wav", 0);
        ASSERT_EQ(w.size(), 3u) << k;
        EXPECT_EQ(w[0], std::to_string(frames));
        EXPECT_EQ(w[1], std::to_string(frames));
        // One step of 24 bits is allowed, since two converters may round the same float value
        // differently.
        EXPECT_LE(std::stoi(w[2]), 1) << "channel " << k;
    }
    control->Release();
    events->Release();
    DismantleGraph(g);
    g->Release();
    source->Release();
    r->Release();
}

TEST_F(FileRendererTest, FailedWriteGivesEveryPairBackAndLeavesNoFile) {
    CAudioFileRenderer* r = Make(Wave(WAVE_FORMAT_PCM, 6, 16, 44100), TRUE);
    for (LONG i = 0; i < 6; ++i) ASSERT_EQ(S_OK, r->SetFileName(i, W(out + "/f" + std::to_string(i) + ".wav").c_str()));
    r->SetAllowMultichannel(TRUE);
    auto* source = new CTestSource(Wave(WAVE_FORMAT_PCM, 6, 16, 44100).Format, false);
    source->NonDelegatingAddRef();
    IGraphBuilder* g = Graph();
    g->AddFilter(source, u"Src");
    g->AddFilter(r, u"Dst");
    ASSERT_EQ(S_OK, g->Connect(source->Pin(), r->GetPin(0)));
    IMediaControl* control = nullptr;
    g->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    ASSERT_EQ(S_OK, control->Run());
    // Twenty seconds, or 10584000 bytes, go out in buffers of 12288 bytes, so there is far more
    // data than the three writes that are let through.
    std::vector<BYTE> pcm(size_t(44100) * 20 * 6 * 2, 0x11);
    int writes = 0;
    // The count rises only for writes, because && skips the increment for other operations. Writes
    // 1 to 3 succeed; the fourth and every later one fails.
    io.failWhen = [&](const wavefiletest::FileOp& op) { return op.kind == wavefiletest::FileOp::Write && ++writes > 3; };
    const HRESULT pushed = source->Push(pcm);
    EXPECT_TRUE(FAILED(pushed));
    EXPECT_EQ(r->PairSamplesOut(), 0);
    // Starts at -1 so that the 0 below must have been written by the call.
    LONG count = -1;
    r->GetFileCount(&count);
    EXPECT_EQ(count, 0);  // in error
    EXPECT_TRUE(FAILED(control->Stop()));
    // The lambda refers to the local variable writes, so it is removed before that goes out of
    // scope.
    io.failWhen = nullptr;
    EXPECT_TRUE(ProjectFiles().empty());
    control->Release();
    DismantleGraph(g);
    g->Release();
    source->Release();
    r->Release();
}

}  // namespace
