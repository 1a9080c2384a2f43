// The Windows Media export renderer over the Windows Media layer: refused without the layer, the
// codec formats grouped for the export format, attributes queued and cut to fit, and a mixdown
// written as an ASF file that ffprobe reads back (codec, rate, channels, duration, tags).
#include <gtest/gtest.h>

#include <cmath>

#include "audio/engine/EngineError.h"
#include "audio/files/export/WmaFileRenderer.h"
#include "audio/streams/AudMemAllocator.h"
#include "tests/audio/mediagraph/MediaGraphFixture.h"

namespace {

using mediagraphtest::MediaGraphTest;
using mediagraphtest::W;

// Creates the Windows Media renderer through the factory as type 4, picks a codec format through
// its properties object and feeds it float samples from a pooled allocator. The layer is loaded
// before each test and unloaded after it, and one test unloads it in between to see the refusal. A
// renderer needs its sample rate, input stream, channel count and output format set before its
// formats can be asked for, and a chosen format before Pause succeeds. Properties pointers are
// released by the test, while the renderers are deleted.
WAVEFORMATEX Pcm(WORD channels, WORD bits, DWORD rate) { return MakePcmFormat(channels, rate, bits); }

class WmaExportTest : public MediaGraphTest {
protected:
    void SetUp() override {
        MediaGraphTest::SetUp();
        LoadWindowsMediaRuntime();
    }
    // The reverse of SetUp: the layer goes first, then the fixture beneath it.
    void TearDown() override {
        UnloadWindowsMediaRuntime();
        MediaGraphTest::TearDown();
    }
    // Makes a renderer with one input stream, mono for a mono format and stereo otherwise. The
    // cast holds because type 4 is this class, and the returned pointer owns the object.
    std::unique_ptr<CWmaFileRenderer> Make(const WAVEFORMATEX& format, DWORD graphRate = 44100) {
        IGraphFileRenderer* r = nullptr;
        EXPECT_EQ(S_OK, renderers.CreateFileRenderer(4, &r));
        std::unique_ptr<CWmaFileRenderer> renderer(static_cast<CWmaFileRenderer*>(r));
        if (!renderer) return renderer;
        EXPECT_EQ(S_OK, renderer->SetSampleRate(graphRate));
        LONG id = 0;
        EXPECT_EQ(S_OK, renderer->AddInputStream(&id));
        EXPECT_EQ(S_OK, renderer->SetInputStreamChannels(0, format.nChannels == 1 ? 1 : 2));
        EXPECT_EQ(S_OK, renderer->SetOutputFormat(&format, FALSE, FALSE));
        return renderer;
    }
    // QueryInterface adds the reference that the caller must release; the one from GetProperties
    // is dropped here.
    static IWMPFileRenderProps* Props(CWmaFileRenderer* r) {
        IUnknown* u = nullptr;
        EXPECT_EQ(S_OK, r->GetProperties(&u));
        IWMPFileRenderProps* p = nullptr;
        EXPECT_EQ(S_OK, u->QueryInterface(IID_IWMPFileRenderProps, reinterpret_cast<void**>(&p)));
        u->Release();
        return p;
    }
    // The wave formats of the choices as (rate, channels, bits).
    static std::vector<std::vector<DWORD>> Described(IWMPFileRenderProps* props, const std::vector<WmaFormatChoice>& c) {
        IWMProfileManager* manager = nullptr;
        props->GetProfileManager(&manager);
        IWMCodecInfo3* codecs = nullptr;
        manager->QueryInterface(IID_IWMCodecInfo3, reinterpret_cast<void**>(&codecs));
        // Each row has a fourth entry, the stream's bitrate. Rows of all choices follow one
        // another, so a row number equals an index into formats only while there is a single
        // choice.
        std::vector<std::vector<DWORD>> out;
        for (const WmaFormatChoice& choice : c) {
            for (DWORD f : choice.formats) {
                IWMStreamConfig* config = nullptr;
                EXPECT_EQ(S_OK, codecs->GetCodecFormat(MEDIATYPE_Audio, choice.codec, f, &config));
                DWORD bitrate = 0;
                config->GetBitrate(&bitrate);
                IWMMediaProps* mp = nullptr;
                config->QueryInterface(IID_IWMMediaProps, reinterpret_cast<void**>(&mp));
                DWORD size = 0;
                // Asked twice: with null the call only tells the size, then it fills a block of
                // that size. The wave format read below is reached through that block, so its
                // values are copied out before the block goes.
                mp->GetMediaType(nullptr, &size);
                std::vector<BYTE> block(size);
                mp->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(block.data()), &size);
                const auto* w = reinterpret_cast<const WAVEFORMATEX*>(reinterpret_cast<WM_MEDIA_TYPE*>(block.data())->pbFormat);
                out.push_back({w->nSamplesPerSec, w->nChannels, w->wBitsPerSample, bitrate});
                mp->Release();
                config->Release();
            }
        }
        codecs->Release();
        manager->Release();
        return out;
    }
};

TEST_F(WmaExportTest, WithoutTheLayerCreationIsRefused) {
    UnloadWindowsMediaRuntime();
    // Starts as a pointer that is not null, so the check below proves that the failed call cleared
    // it.
    IGraphFileRenderer* r = reinterpret_cast<IGraphFileRenderer*>(1);
    EXPECT_EQ(E_ACCESSDENIED, renderers.CreateFileRenderer(4, &r));
    EXPECT_EQ(r, nullptr);
    // The file renderer of media graphs reports the same.
    CAudioFileRenderer* f = nullptr;
    EXPECT_EQ(E_ACCESSDENIED, CreateAudioFileRenderer(&renderers, 4, &f));
    EXPECT_EQ(f, nullptr);
    // The same factory must work again once the layer is back, so it looks for the layer at each
    // creation. This also restores the state TearDown expects.
    LoadWindowsMediaRuntime();
    ASSERT_EQ(S_OK, renderers.CreateFileRenderer(4, &r));
    EXPECT_EQ(r->GetRendererType(), 4);
    delete static_cast<CWmaFileRenderer*>(r);
}

TEST_F(WmaExportTest, FormatChoicesFollowTheExportFormat) {
    // A minimum of 0 means that no format at all may be listed; the loop below checks that
    // separately, since "at least 0" would always hold.
    struct Case {
        const char* name;
        WAVEFORMATEX format;
        BOOL vbr;
        DWORD rate;        // every listed format's rate; 0 = above the export's
        size_t minimum;    // at least this many formats
    } cases[] = {
        {"stereo at its rate", Pcm(2, 16, 44100), FALSE, 44100, 2},
        {"mono lists stereo formats", Pcm(1, 16, 48000), FALSE, 48000, 2},
        {"no codec at the rate: higher rates", Pcm(2, 16, 24000), FALSE, 0, 3},
        {"more bits than any format", Pcm(2, 24, 44100), FALSE, 44100, 0},
        {"no variable-bitrate formats", Pcm(2, 16, 44100), TRUE, 44100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The graph runs at the export's own rate here, not at the default 44100, so both rates
        // agree in each case.
        auto r = Make(c.format, c.format.nSamplesPerSec);
        IWMPFileRenderProps* props = Props(r.get());
        std::vector<WmaFormatChoice> choices;
        ASSERT_EQ(S_OK, props->GetFormatChoices(&choices, c.vbr));
        const auto described = Described(props, choices);
        if (c.minimum == 0) {
            EXPECT_TRUE(described.empty());
        }
        EXPECT_GE(described.size(), c.minimum);
        // One codec: one choice holding all its formats.
        if (!described.empty()) {
            EXPECT_EQ(choices.size(), 1u);
        }
        bool sawHigher = false;
        for (const auto& d : described) {
            EXPECT_EQ(d[1], 2u);
            // A format may have more bits than the export but not fewer, which is why the 24-bit
            // case ends up with an empty list.
            EXPECT_GE(d[2], DWORD(c.format.wBitsPerSample));
            if (c.rate) {
                EXPECT_EQ(d[0], c.rate);
            } else {
                EXPECT_GT(d[0], c.format.nSamplesPerSec);
            }
            // For the 24000 Hz export the list must reach beyond 32000 Hz and not stop at the next
            // higher rate.
            sawHigher |= d[0] > 32000;
        }
        if (!c.rate) {
            EXPECT_TRUE(sawHigher);
        }
        props->Release();
    }
}

TEST_F(WmaExportTest, AttributesAreQueuedAndLongTextsCut) {
    auto r = Make(Pcm(2, 16, 44100));
    IWMPFileRenderProps* props = Props(r.get());
    // An empty text is answered with S_FALSE and not queued, so only the two attributes that
    // follow are counted.
    EXPECT_EQ(S_FALSE, props->SetAttribute(u"Title", u"", WMT_TYPE_STRING));
    std::u16string longText(5000, u'x');
    // Marks the last character that should survive. The limit of 8192 bytes holds 4096 UTF-16
    // units, that is 4095 characters at indexes 0 to 4094 and a terminator.
    longText[4094] = u'y';
    EXPECT_EQ(S_OK, props->SetAttribute(u"Description", longText.c_str(), WMT_TYPE_STRING));
    EXPECT_EQ(S_OK, props->SetAttribute(u"Rating", u"42", WMT_TYPE_DWORD));
    const auto& queued = static_cast<CWmaFileRendererProps*>(props)->Attributes();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].length, 8192);
    // Both start with values the checks would reject, so a pass means they were really read from
    // the queue.
    char16_t last = 0, after = 1;
    std::memcpy(&last, queued[0].value + 4094 * 2, 2);
    std::memcpy(&after, queued[0].value + 4095 * 2, 2);
    EXPECT_EQ(last, u'y');
    EXPECT_EQ(after, 0);
    DWORD rating = 0;
    // The text "42" is stored as a number of four bytes, not as characters.
    std::memcpy(&rating, queued[1].value, 4);
    EXPECT_EQ(rating, 42u);
    props->Release();
}

TEST_F(WmaExportTest, MixdownIsAnAsfFileFfprobeReads) {
    TALVO_REQUIRE_COMMAND("ffprobe");
    auto r = Make(Pcm(2, 16, 44100));
    IWMPFileRenderProps* props = Props(r.get());
    std::vector<WmaFormatChoice> choices;
    ASSERT_EQ(S_OK, props->GetFormatChoices(&choices, FALSE));
    ASSERT_FALSE(choices.empty());
    const auto described = Described(props, choices);
    // Looks for the format with 128000 bits per second and stays at the first one if there is
    // none. Row i can serve as an index into choices[0].formats because stereo 44100 Hz gives a
    // single choice.
    size_t pick = 0;
    for (size_t i = 0; i < described.size(); ++i)
        if (described[i][3] == 128000) pick = i;
    // A second choice builds a fresh profile of one stream.
    ASSERT_EQ(S_OK, props->SelectFormat(choices[0].codec, choices[0].formats[0], FALSE));
    ASSERT_EQ(S_OK, props->SelectFormat(choices[0].codec, choices[0].formats[pick], FALSE));
    DWORD streams = 0;
    static_cast<CWmaFileRendererProps*>(props)->Profile()->GetStreamCount(&streams);
    EXPECT_EQ(streams, 1u);
    ASSERT_EQ(S_OK, props->SetAttribute(u"Title", u"Night Drive", WMT_TYPE_STRING));
    ASSERT_EQ(S_OK, props->SetAttribute(u"Author", u"The Band", WMT_TYPE_STRING));
    props->Release();
    const std::string path = out + "/mix.wma";
    ASSERT_EQ(S_OK, r->SetFileName(0, W(path).c_str()));

    // Empties the pool first, so that the allocator obtained next is not one left over with other
    // properties. The drain at the end does the same for whatever runs afterwards.
    DrainAllocatorPool();
    CAudMemAllocator* alloc = nullptr;
    ASSERT_EQ(S_OK, GetPooledAllocator(&alloc, u"Export"));
    // Eight buffers of 8192 bytes, aligned to 16. A block of 512 stereo float frames takes 4096
    // bytes and so fits.
    ALLOCATOR_PROPERTIES req{8, 8192, 16, 0}, actual{};
    ASSERT_EQ(S_OK, alloc->SetClientProperties(&GUID_NULL, &req, &actual));
    // Buffers can be had only after the commit, so this comes before the first GetBuffer.
    ASSERT_EQ(S_OK, alloc->CommitBuffers());
    ASSERT_EQ(S_OK, r->Pause());
    ASSERT_EQ(S_OK, r->Run());
    const DWORD total = 44100 * 2;
    // Two seconds are 88200 frames: 172 blocks of 512 and a last one of 136. The sine is computed
    // from at + i, so its phase runs on across blocks.
    for (DWORD at = 0; at < total; at += 512) {
        IMediaSample* s = nullptr;
        ASSERT_EQ(S_OK, alloc->GetBuffer(&s, nullptr, nullptr, 0));
        BYTE* data = nullptr;
        s->GetPointer(&data);
        auto* f = reinterpret_cast<float*>(data);
        const DWORD n = std::min<DWORD>(512, total - at);
        for (DWORD i = 0; i < n; ++i)
            f[2 * i] = f[2 * i + 1] = float(0.5 * std::sin(2 * M_PI * 1000.0 * (at + i) / 44100.0));
        s->SetActualDataLength(LONG(n * 8));
        EXPECT_EQ(S_OK, r->ProcessInput(0, s));
        // Given back at once, because the allocator has only eight buffers for 173 blocks.
        s->Release();
    }
    // Stop comes before the probing, which needs the finished file.
    ASSERT_EQ(S_OK, r->Stop());
    alloc->DecommitBuffers();
    alloc->Release();
    DrainAllocatorPool();

    auto probe = [&](const std::string& entries) {
        return talvotest::ToolFirstLine("ffprobe -v error -select_streams a:0 -show_entries " + entries +
                                        " -of default=nw=1:nk=1 '" + path + "'");
    };
    EXPECT_EQ(probe("stream=codec_name"), "wmav2");
    EXPECT_EQ(probe("stream=sample_rate"), "44100");
    EXPECT_EQ(probe("stream=channels"), "2");
    // A tenth of a second is allowed, since the codec works in blocks and the length need not come
    // out exact.
    EXPECT_NEAR(std::stod(probe("format=duration")), 2.0, 0.1);
    EXPECT_EQ(probe("format_tags=title"), "Night Drive");
    // The file's Author field: ffprobe names it artist.
    EXPECT_EQ(probe("format_tags=artist"), "The Band");
}

// Keeps the last prefix and extension it was asked for and puts a fixed 1 between them, so it
// suits a test that needs a single name.
struct RecordingNames final : IExportFileNames {
    std::string folder;
    std::u16string prefix, extension;
    HRESULT MakeUniqueFileName(LPCWSTR p, LPCWSTR e, CString* name) override {
        prefix = p;
        extension = e;
        *name = W(folder + "/" + Utf16ToUtf8(prefix) + "1." + Utf16ToUtf8(extension)).c_str();
        return S_OK;
    }
};

TEST_F(WmaExportTest, UnnamedFilesGetTheWindowsMediaExtension) {
    RecordingNames names;
    names.folder = out;
    ExportRendererServices s = RendererServices();
    s.names = &names;
    // The fixture's own factory has no source of names, so this test builds one that has, and
    // repeats the steps of Make by hand. The names, services and factory are declared before the
    // renderer and therefore outlive it.
    CExportRendererFactory factory(s);
    IGraphFileRenderer* made = nullptr;
    ASSERT_EQ(S_OK, factory.CreateFileRenderer(4, &made));
    std::unique_ptr<CWmaFileRenderer> r(static_cast<CWmaFileRenderer*>(made));
    LONG id = 0;
    ASSERT_EQ(S_OK, r->SetSampleRate(44100));
    ASSERT_EQ(S_OK, r->AddInputStream(&id));
    ASSERT_EQ(S_OK, r->SetInputStreamChannels(0, 2));
    const WAVEFORMATEX f = Pcm(2, 16, 44100);
    ASSERT_EQ(S_OK, r->SetOutputFormat(&f, FALSE, FALSE));
    IWMPFileRenderProps* props = Props(r.get());
    std::vector<WmaFormatChoice> choices;
    ASSERT_EQ(S_OK, props->GetFormatChoices(&choices, FALSE));
    ASSERT_FALSE(choices.empty());
    ASSERT_EQ(S_OK, props->SelectFormat(choices[0].codec, choices[0].formats[0], FALSE));
    props->Release();
    // No file name was set, so the renderer has to ask for one by the time Pause returns.
    ASSERT_EQ(S_OK, r->Pause());
    EXPECT_EQ(names.extension, u"wma");
    EXPECT_EQ(S_OK, r->Stop());
    // The renderer supplies the prefix MX, and the namer adds the 1 and the extension.
    EXPECT_TRUE(std::filesystem::exists(out + "/MX1.wma"));
}

TEST_F(WmaExportTest, WithoutAChosenFormatThePauseFailsAndLeavesNoFile) {
    auto r = Make(Pcm(2, 16, 44100));
    ASSERT_EQ(S_OK, r->SetFileName(0, W(out + "/none.wma").c_str()));
    // No SelectFormat call has been made, so there is nothing to encode with, although the name
    // and output format are set.
    EXPECT_TRUE(FAILED(r->Pause()));
    r->Reset(TRUE);
    EXPECT_TRUE(ProjectFiles().empty());
}

}  // namespace
