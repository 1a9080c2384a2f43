// The MP3 export renderer fed engine samples as the graph hands them, its files checked with
// tools we did not write: ffprobe reads the codec, rate, bitrate and ID3 texts; `lame --decode`
// gives back audio whose length matches the source and which, aligned by numpy, correlates with
// it; the genre list is the one `lame --genre-list` prints; and exports that fail at open, at a
// write, at close or by a cancel leave no file and hand every sample back.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio/files/export/ExportRendererFactory.h"
#include "audio/files/export/Mp3FileRenderer.h"
#include "tests/audio/export/ExportFixture.h"
#include "tests/audio/streams/StreamsToolSupport.h"
#include "tests/support/RunTool.h"

namespace {

using namespace exporttest;
namespace fs = std::filesystem;

// Aligns the decoded file with the reference (both 16-bit WAV) by cross-correlation of their
// first channels and prints the lag, the correlation over the overlap and both lengths.
constexpr const char* kAlign = R"PY(
import sys, wave, numpy as np
def read(p):
    w = wave.open(p, 'rb')
    d = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(np.float64)
    return d.reshape(-1, w.getnchannels())[:, 0], w.getnframes()
a, na = read(sys.argv[1])
b, nb = read(sys.argv[2])
n = 1 << int(np.ceil(np.log2(na + nb)))
x = np.fft.irfft(np.fft.rfft(b, n) * np.conj(np.fft.rfft(a, n)), n)
lags = np.concatenate([np.arange(0, 4000), np.arange(n - 4000, n)])
best = lags[np.argmax(x[lags])]
lag = best if best < n // 2 else best - n
if lag >= 0:
    b2 = b[lag:]; a2 = a
else:
    a2 = a[-lag:]; b2 = b
m = min(len(a2), len(b2))
print(lag, np.corrcoef(a2[:m], b2[:m])[0, 1], na, nb)
)PY";

struct Aligned {
    long lag = 0;
    double correlation = 0;
    long sourceFrames = 0, decodedFrames = 0;
};

class Mp3Export : public ExportFixture {
protected:
    void SetUp() override {
        TALVO_REQUIRE_COMMAND("lame");
        TALVO_REQUIRE_COMMAND("ffprobe");
        TALVO_REQUIRE_TOOL(streamstest::HaveNumpy(), "python3-numpy is not installed");
        ExportFixture::SetUp();
    }
    DWORD BufferBytes() const override { return m_bufferBytes; }

    std::unique_ptr<CMP3FileRenderer> Make(DWORD graphRate, DWORD channels) {
        return MakeKind<CMP3FileRenderer>(3, graphRate, channels);
    }
    ILameMP3RendererProps* Props(CMP3FileRenderer* r) {
        IUnknown* unknown = nullptr;
        EXPECT_EQ(S_OK, r->GetProperties(&unknown));
        ILameMP3RendererProps* props = nullptr;
        EXPECT_EQ(S_OK, unknown->QueryInterface(IID_ILameMP3RendererProps, reinterpret_cast<void**>(&props)));
        unknown->Release();
        props->Release();  // the renderer's own reference keeps it
        return props;
    }
    // ffprobe's stream and format entries, "key=value" each.
    std::map<std::string, std::string> Probe(const std::string& path) {
        std::map<std::string, std::string> out;
        for (const std::string& line :
             talvotest::ToolLines("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate:"
                                  "format_tags=title,artist,album -of default=nw=1 '" + path + "'")) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return out;
    }
    // Decoded by lame (which takes the encoder delay and padding from the file's information
    // frame), then aligned with the 16-bit form of the source.
    Aligned DecodeAndAlign(const std::string& mp3, const std::string& sourceWav) {
        Aligned a;
        const std::string decoded = mp3 + ".dec.wav", ref = mp3 + ".ref.wav", script = m_dir.file("align.py");
        EXPECT_TRUE(RunTool("lame --quiet --decode '" + mp3 + "' '" + decoded + "' 2>&1").Ok());
        EXPECT_TRUE(RunTool("sox -D '" + sourceWav + "' -b 16 '" + ref + "'").Ok());
        std::ofstream(script) << kAlign;
        std::istringstream in(ToolFirstLine(std::string(streamstest::DebianPython()) + " '" + script + "' '" + ref + "' '" + decoded + "' 2>&1"));
        in >> a.lag >> a.correlation >> a.sourceFrames >> a.decodedFrames;
        return a;
    }
    size_t FilesIn(const std::string& extension) { return exporttest::FilesIn(m_dir, extension); }

    DWORD m_bufferBytes = 8192;
};

// 192 kbps with title and artist: ffprobe reads it as such, and the decoded audio has the
// source's length and shape.
TEST_F(Mp3Export, TaggedStereoAt192kbpsDecodesBackToTheSource) {
    const std::vector<float> in = Synth("in", 44100, 2, "3 sine 1000 sine 440 gain -6");
    auto r = Make(44100, 2);
    ILameMP3RendererProps* props = Props(r.get());
    MP3_RENDER_OPTIONS o;
    ASSERT_EQ(S_OK, props->GetOptions(&o));
    EXPECT_EQ(o.bitrate, 128);
    EXPECT_EQ(o.quality, 2);
    EXPECT_FALSE(o.writeTag);
    o.bitrate = 192;
    o.writeTag = TRUE;
    o.title = u"Final mix";
    o.artist = u"The Night Band";
    o.album = u"Demos";
    ASSERT_EQ(S_OK, props->SetOptions(&o));
    // Asked for 24 bits, the encoder still gets 16.
    const WAVEFORMATEXTENSIBLE f = Format(1, 2, 44100, 24);
    ASSERT_EQ(S_OK, r->SetOutputFormat(&f.Format, FALSE, FALSE));
    EXPECT_EQ(r->GetFileFormat().Format.wBitsPerSample, 16);
    const std::string out = m_dir.file("mix.mp3");
    ASSERT_EQ(S_OK, r->SetFileName(0, Wide(out).c_str()));
    DWORD rate = 0;
    ASSERT_EQ(S_OK, props->GetSampleRate(&rate));
    EXPECT_EQ(rate, 44100u);
    HRESULT failure = S_OK;
    ASSERT_EQ(S_OK, Render(r.get(), in, 2, &failure));
    EXPECT_EQ(failure, S_OK);
    CString name;
    ASSERT_EQ(S_OK, r->GetFileName(0, &name));
    EXPECT_EQ(std::u16string(name), Wide(out));

    auto probe = Probe(out);
    EXPECT_EQ(probe["codec_name"], "mp3");
    EXPECT_EQ(probe["sample_rate"], "44100");
    EXPECT_EQ(probe["channels"], "2");
    EXPECT_EQ(probe["bit_rate"], "192000");
    EXPECT_EQ(probe["TAG:title"], "Final mix");
    EXPECT_EQ(probe["TAG:artist"], "The Night Band");
    EXPECT_EQ(probe["TAG:album"], "Demos");

    const Aligned a = DecodeAndAlign(out, m_dir.file("in.wav"));
    EXPECT_EQ(a.sourceFrames, 3 * 44100);
    EXPECT_LE(std::labs(a.decodedFrames - a.sourceFrames), 1152) << a.decodedFrames;
    EXPECT_LE(std::labs(a.lag), 1152) << a.lag;
    EXPECT_GE(a.correlation, 0.99) << a.lag;
}

// Split stereo at 22.05 kHz from a 44.1 kHz graph: two mono files, generated names ending in
// .mp3, each decoding to its own channel.
TEST_F(Mp3Export, SplitResampledExportGivesTwoNamedMonoFiles) {
    struct Names final : IExportFileNames {
        std::string folder;
        std::u16string extension;
        int made = 0;
        HRESULT MakeUniqueFileName(LPCWSTR, LPCWSTR e, CString* name) override {
            extension = e;
            *name = Wide(folder + "/MX" + std::to_string(++made) + "." + std::string(e, e + std::char_traits<char16_t>::length(e))).c_str();
            return S_OK;
        }
    } names;
    names.folder = m_dir.path();
    m_services.names = &names;
    const std::vector<float> in = Synth("in", 44100, 2, "2 sine 600 sine 1500 gain -8");
    ASSERT_TRUE(RunTool("sox -D " + m_dir.file("in.wav") + " -r 22050 " + m_dir.file("in22.wav")).Ok());
    for (int side = 1; side <= 2; ++side)
        ASSERT_TRUE(RunTool("sox " + m_dir.file("in22.wav") + " " + m_dir.file("side" + std::to_string(side) + ".wav") +
                            " remix " + std::to_string(side)).Ok());
    auto r = Make(44100, 2);
    const WAVEFORMATEXTENSIBLE f = Format(1, 2, 22050, 16);
    ASSERT_EQ(S_OK, r->SetOutputFormat(&f.Format, TRUE, FALSE));
    HRESULT failure = S_OK;
    ASSERT_EQ(S_OK, Render(r.get(), in, 2, &failure));
    EXPECT_EQ(names.extension, u"mp3");
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const std::string out = m_dir.file("MX" + std::to_string(k + 1) + ".mp3");
        ASSERT_TRUE(fs::exists(out));
        auto probe = Probe(out);
        EXPECT_EQ(probe["channels"], "1");
        EXPECT_EQ(probe["sample_rate"], "22050");
        EXPECT_EQ(probe["bit_rate"], "128000");
        const Aligned a = DecodeAndAlign(out, m_dir.file("side" + std::to_string(k + 1) + ".wav"));
        EXPECT_LE(std::labs(a.decodedFrames - a.sourceFrames), 1152) << a.decodedFrames;
        EXPECT_GE(a.correlation, 0.99) << a.lag;
    }
}

// Engine buffers of 32768 frames at 320 kbps and 32 kHz: each encodes to more than the
// half-frame-plus-7200 bytes a smaller output buffer would hold.
TEST_F(Mp3Export, LargeBuffersAtTheHighestBitrateEncodeWhole) {
    m_bufferBytes = 32768 * 8;
    TearDown();
    ExportFixture::SetUp();
    const std::vector<float> in = Synth("in", 32000, 2, "3 whitenoise gain -6");
    auto r = Make(32000, 2);
    ILameMP3RendererProps* props = Props(r.get());
    MP3_RENDER_OPTIONS o;
    props->GetOptions(&o);
    o.bitrate = 320;
    o.quality = 0;
    ASSERT_EQ(S_OK, props->SetOptions(&o));
    const WAVEFORMATEXTENSIBLE f = Format(1, 2, 32000, 16);
    ASSERT_EQ(S_OK, r->SetOutputFormat(&f.Format, FALSE, FALSE));
    const std::string out = m_dir.file("loud.mp3");
    ASSERT_EQ(S_OK, r->SetFileName(0, Wide(out).c_str()));
    HRESULT failure = S_OK;
    ASSERT_EQ(S_OK, Render(r.get(), in, 2, &failure, 32768));
    EXPECT_EQ(failure, S_OK);
    EXPECT_EQ(Probe(out)["bit_rate"], "320000");
    // 3 s at 320 kbps.
    EXPECT_GE(fs::file_size(out), 3u * 40000u);
}

// The genre list is the encoder's, as its own front end prints it; the options reach the
// encoder only through a valid setup, and formats it cannot take are refused at the pause.
TEST_F(Mp3Export, GenresOptionsAndRefusedFormats) {
    auto r = Make(44100, 2);
    ILameMP3RendererProps* props = Props(r.get());
    DWORD count = 0;
    ASSERT_EQ(S_OK, props->GetGenreCount(&count));
    std::map<DWORD, std::string> listed;
    for (const std::string& line : talvotest::ToolLines("lame --genre-list 2>&1")) {
        std::istringstream in(line);
        DWORD number = 0;
        std::string name;
        if (in >> number && std::getline(in >> std::ws, name)) listed[number] = name;
    }
    EXPECT_EQ(count, listed.size());
    EXPECT_EQ(count, 148u);
    for (DWORD i = 0; i < count; ++i) {
        CString name;
        DWORD number = 0;
        ASSERT_EQ(S_OK, props->GetGenre(i, &name, &number));
        const std::u16string wide(name);
        EXPECT_EQ(std::string(wide.begin(), wide.end()), listed[number]) << number;
    }
    CString name;
    DWORD number = 0;
    EXPECT_EQ(E_INVALIDARG, props->GetGenre(count, &name, &number));
    EXPECT_EQ(E_POINTER, props->GetGenre(0, &name, nullptr));
    EXPECT_EQ(E_POINTER, props->GetOptions(nullptr));
    EXPECT_EQ(E_POINTER, props->SetOptions(nullptr));

    // A channel mode the encoder does not have fails the setup: the pause fails, leaving nothing.
    MP3_RENDER_OPTIONS o;
    props->GetOptions(&o);
    o.channelMode = 7;
    ASSERT_EQ(S_OK, props->SetOptions(&o));
    const WAVEFORMATEXTENSIBLE stereo = Format(1, 2, 44100, 16);
    ASSERT_EQ(S_OK, r->SetOutputFormat(&stereo.Format, FALSE, FALSE));
    ASSERT_EQ(S_OK, r->SetFileName(0, Wide(m_dir.file("bad.mp3")).c_str()));
    EXPECT_TRUE(FAILED(r->Pause()));
    EXPECT_EQ(FilesIn(".mp3") + FilesIn(".part~"), 0u);

    // A folder that cannot be made (it would lie inside a file): the pause fails, nothing is left.
    props->GetOptions(&o);
    o.channelMode = 0;
    ASSERT_EQ(S_OK, props->SetOptions(&o));
    std::ofstream(m_dir.file("plain")) << "x";
    ASSERT_EQ(S_OK, r->SetOutputFormat(&stereo.Format, FALSE, FALSE));
    ASSERT_EQ(S_OK, r->SetFileName(0, Wide(m_dir.file("plain/sub/x.mp3")).c_str()));
    EXPECT_EQ(HRESULT(0x8CA00106), r->Pause());
    EXPECT_EQ(FilesIn(".mp3") + FilesIn(".part~"), 0u);

    // Three channels in one file: refused at the pause.
    auto three = Make(44100, 3);
    const WAVEFORMATEXTENSIBLE f3 = Format(1, 3, 44100, 16);
    ASSERT_EQ(S_OK, three->SetOutputFormat(&f3.Format, FALSE, FALSE));
    ASSERT_EQ(S_OK, three->SetFileName(0, Wide(m_dir.file("three.mp3")).c_str()));
    EXPECT_EQ(E_UNEXPECTED, three->Pause());
    EXPECT_EQ(FilesIn(".mp3") + FilesIn(".part~"), 0u);
}

// Failures at open, at a write and at close, and a cancel: an error, no file left, a good file
// at the same name kept as it was, every sample back with the allocator.
TEST_F(Mp3Export, FailedAndCancelledExportsLeaveNoFile) {
    const std::vector<float> in = Synth("in", 44100, 2, "1 sine 1000 sine 440 gain -6");
    const std::string good = m_dir.file("good.mp3");
    ASSERT_TRUE(RunTool("lame --quiet -b 128 " + m_dir.file("in.wav") + " " + good + " 2>&1").Ok());
    const std::string goodHash = talvotest::FileSha256(good);
    using Op = wavefiletest::FileOp;
    int writes = 0;
    struct Case {
        const char* name;
        std::function<bool(const Op&)> fail;
        bool atStop;  // the rule applies from the stop on: the encoder's last frames
        bool cancel;
        HRESULT expected;
    } cases[] = {
        {"open", [](const Op& op) { return op.kind == Op::Create; }, false, false, HRESULT(0x8CA00106)},
        {"write", [&](const Op& op) { return op.kind == Op::Write && ++writes == 20; }, false, false,
         HRESULT(0x8CA00106)},
        {"flush", [](const Op& op) { return op.kind == Op::Write; }, true, false, HRESULT(0x8CA00106)},
        {"close", [](const Op& op) { return op.kind == Op::Close; }, true, false, HRESULT(0x8CA00106)},
        {"cancel", nullptr, false, true, E_ABORT},
    };
    const WAVEFORMATEXTENSIBLE f = Format(1, 2, 44100, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writes = 0;
        auto r = Make(44100, 2);
        ASSERT_EQ(S_OK, r->SetOutputFormat(&f.Format, FALSE, FALSE));
        ASSERT_EQ(S_OK, r->SetFileName(0, Wide(good).c_str()));
        const LONG free = FreeCount();
        if (!c.atStop) m_io.failWhen = c.fail;
        HRESULT result = r->Pause();
        if (SUCCEEDED(result)) {
            EXPECT_EQ(S_OK, r->Run());
            HRESULT first = S_OK;
            const DWORD total = DWORD(in.size() / 2);
            for (DWORD at = 0; at < total; at += 512) {
                if (c.cancel && at == 512 * 20) {
                    EXPECT_EQ(E_ABORT, r->Cancel());
                }
                IMediaSample* s = Buffer(in.data() + size_t(at) * 2, 2, std::min<DWORD>(512, total - at));
                const HRESULT one = r->ProcessInput(0, s);
                s->Release();
                if (SUCCEEDED(first)) first = one;
            }
            EXPECT_TRUE(first == S_OK || first == c.expected) << std::hex << first;
            if (c.atStop) m_io.failWhen = c.fail;
            result = r->Stop();
        }
        m_io.failWhen = nullptr;
        EXPECT_EQ(result, c.expected) << std::hex << result;
        EXPECT_EQ(FreeCount(), free);
        CString name;
        EXPECT_TRUE(FAILED(r->GetFileName(0, &name)));
        r.reset();
        EXPECT_EQ(talvotest::FileSha256(good), goodHash);
        EXPECT_EQ(FilesIn(".part~"), 0u);
        EXPECT_EQ(FilesIn(".mp3"), 1u);
    }
}

}  // namespace
