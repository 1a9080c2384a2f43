// The WAV export renderer fed engine samples as the graph hands them (a stereo head, further
// pairs chained on it), its files checked by sox: lengths, formats and samples against sox's own
// conversion of the same input (a null test), the Broadcast Wave record read back field by
// field, and exports that fail at open, at a write or at close leaving no file and nothing over
// a good one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "audio/engine/EngineError.h"
#include "audio/engine/SampleInterfaces.h"
#include "audio/files/BroadcastWave.h"
#include "audio/files/export/ExportRendererFactory.h"
#include "audio/files/export/WavFileRenderer.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "audio/streams/AudMemAllocator.h"
#include "tests/audio/export/ExportFixture.h"
#include "tests/audio/files/WaveFileFixture.h"
#include "tests/support/BextFields.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

using namespace exporttest;
namespace fs = std::filesystem;

using talvotest::BextFields;

class WavExport : public ExportFixture {
protected:
    std::unique_ptr<CWavFileRenderer> Make(DWORD graphRate, DWORD channels) {
        return MakeKind<CWavFileRenderer>(2, graphRate, channels);
    }
    // The record handed to the renderer through its properties, as the program's export does.
    static void HandRecord(CWavFileRenderer* r, const CBroadcastWave& bext) {
        IUnknown* unknown = nullptr;
        ASSERT_EQ(S_OK, r->GetProperties(&unknown));
        IWavFileRendererProps* props = nullptr;
        ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IWavFileRendererProps, reinterpret_cast<void**>(&props)));
        EXPECT_EQ(S_OK, props->SetBroadcastWave(&bext));
        props->Release();
        unknown->Release();
    }
};

// Each export format against sox's conversion of the same float input, without dither.
TEST_F(WavExport, FormatsMatchSoxConversionSampleForSample) {
    const std::vector<float> in = Synth("in", 44100, 2, "0.5 sine 1000 sine 440 gain -6");
    struct Case {
        const char* name;
        WAVEFORMATEXTENSIBLE format;
        const char* soxArgs;  // sox's output options for the reference
        const char* encoding; // soxi -e
        const char* bits;
        double lsb;
    } cases[] = {
        {"pcm16", Format(1, 2, 44100, 16), "-b 16 -e signed", "Signed Integer PCM", "16", 1.0 / 32768},
        {"pcm24", Format(1, 2, 44100, 24), "-b 24 -e signed", "Signed Integer PCM", "24", 1.0 / 8388608},
        // A 32-bit integer file gets integers, never the float bytes.
        {"pcm32", Format(1, 2, 44100, 32), "-b 32 -e signed", "Signed Integer PCM", "32", 1.0 / 2147483648.0},
        {"float32", Format(3, 2, 44100, 32), "-b 32 -e floating-point", "Floating Point PCM", "32", 0},
        {"ext24", Format(WAVE_FORMAT_EXTENSIBLE, 2, 44100, 24, &KSDATAFORMAT_SUBTYPE_PCM), "-b 24 -e signed",
         "Signed Integer PCM", "24", 1.0 / 8388608},
        {"extfloat", Format(WAVE_FORMAT_EXTENSIBLE, 2, 44100, 32, &KSDATAFORMAT_SUBTYPE_IEEE_FLOAT),
         "-b 32 -e floating-point", "Floating Point PCM", "32", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Make(44100, 2);
        ASSERT_EQ(S_OK, r->SetOutputFormat(&c.format.Format, FALSE, FALSE));
        const std::string out = m_dir.file(std::string(c.name) + ".wav");
        ASSERT_EQ(S_OK, r->SetFileName(0, Wide(out).c_str()));
        HRESULT failure = S_OK;
        ASSERT_EQ(S_OK, Render(r.get(), in, 2, &failure));
        ASSERT_EQ(S_OK, failure);
        CString name;
        ASSERT_EQ(S_OK, r->GetFileName(0, &name));
        EXPECT_EQ(std::u16string(name), Wide(out));
        EXPECT_EQ(Soxi("-s", out), "22050");
        EXPECT_EQ(Soxi("-r", out), "44100");
        EXPECT_EQ(Soxi("-c", out), "2");
        EXPECT_EQ(Soxi("-b", out), c.bits);
        EXPECT_EQ(Soxi("-e", out), c.encoding);
        const std::string ref = m_dir.file(std::string(c.name) + "-ref.wav");
        ASSERT_TRUE(RunTool("sox -D " + m_dir.file("in.wav") + " " + c.soxArgs + " " + ref).Ok());
        EXPECT_LE(NullTest(out, ref), c.lsb * 0.5 + 1e-9);
        r.reset();
        EXPECT_TRUE(fs::exists(out));  // a good export outlives its renderer
    }
    // The extensible PCM stereo format was written with the plain tag, the float one extensible.
    EXPECT_EQ(ToolFirstLine("python3 -c \"import struct;d=open('" + m_dir.file("ext24.wav") +
                            "','rb').read();i=d.find(b'fmt ');print(struct.unpack('<H',d[i+8:i+10])[0])\""),
              "1");
    EXPECT_EQ(ToolFirstLine("python3 -c \"import struct;d=open('" + m_dir.file("extfloat.wav") +
                            "','rb').read();i=d.find(b'fmt ');print(struct.unpack('<H',d[i+8:i+10])[0])\""),
              "65534");
}

// 16 bits with dither: close to the plain conversion, but not the same samples.
TEST_F(WavExport, DitherAtSixteenBitsStaysWithinTwoSteps) {
    const std::vector<float> in = Synth("in", 44100, 2, "0.5 sine 1000 sine 440 gain -6");
    m_services.ditherAlgorithm = 1;
    auto r = Make(44100, 2);
    const WAVEFORMATEXTENSIBLE f = Format(1, 2, 44100, 16);
    ASSERT_EQ(S_OK, r->SetOutputFormat(&f.Format, FALSE, FALSE));
    const std::string out = m_dir.file("dither.wav");
    ASSERT_EQ(S_OK, r->SetFileName(0, Wide(out).c_str()));
    HRESULT failure = S_OK;
    ASSERT_EQ(S_OK, Render(r.get(), in, 2, &failure));
    ASSERT_TRUE(RunTool("sox -D " + m_dir.file("in.wav") + " -b 16 " + m_dir.file("ref.wav")).Ok());
    const double diff = NullTest(out, m_dir.file("ref.wav"));
    EXPECT_GT(diff, 0.5 / 32768);
    EXPECT_LE(diff, 2.0 / 32768 + 1e-9);
}

// 48 kHz to 44.1 kHz at 16 bits with Broadcast Wave: the length within 0.1 ms (the resampler's
// tail written at the stop), the level within 0.1 dB, the coding history as ffprobe reads it.
TEST_F(WavExport, ResampledExportKeepsLengthAndLevel) {
    const std::vector<float> in = Synth("in48", 48000, 2, "1.0 sine 1000 sine 1000 gain -6");
    auto r = Make(48000, 2);
    const WAVEFORMATEXTENSIBLE f = Format(1, 2, 44100, 16);
    // With a Broadcast Wave record whose coding history ffprobe reads back.
    CBroadcastWave bext;
    ASSERT_EQ(S_OK, bext.SetDescription(u"Resampled mix"));
    ASSERT_EQ(S_OK, bext.SetCodingHistory({}, &f.Format));
    ASSERT_NO_FATAL_FAILURE(HandRecord(r.get(), bext));
    ASSERT_EQ(S_OK, r->SetOutputFormat(&f.Format, FALSE, FALSE));
    const std::string out = m_dir.file("rs.wav");
    ASSERT_EQ(S_OK, r->SetFileName(0, Wide(out).c_str()));
    HRESULT failure = S_OK;
    ASSERT_EQ(S_OK, Render(r.get(), in, 2, &failure));
    EXPECT_EQ(Soxi("-r", out), "44100");
    EXPECT_EQ(Soxi("-b", out), "16");
    if (talvotest::RunTool("ffprobe -version").Ok()) {
        const std::string tags =
            RunTool("ffprobe -v error -show_entries format_tags -of default=nw=1 " + out + " 2>&1").out;
        EXPECT_NE(tags.find("=Resampled mix"), std::string::npos) << tags;
        EXPECT_NE(tags.find("TAG:coding_history=A=PCM,F=44100,W=16,M=stereo"), std::string::npos) << tags;
    } else if (std::getenv("CI")) {
        ADD_FAILURE() << "ffprobe is needed";
    }
    const long frames = std::stol(Soxi("-s", out));
    EXPECT_NEAR(frames, 44100, 4);  // within 0.1 ms
    const auto rms = [](const std::string& path) {
        const std::string s = RunTool("sox " + path + " -n stat 2>&1").out;
        return std::stod(s.substr(s.find("RMS     amplitude:") + 18));
    };
    EXPECT_NEAR(20 * std::log10(rms(out) / rms(m_dir.file("in48.wav"))), 0.0, 0.1);
    LONGLONG position = 0;
    ASSERT_EQ(S_OK, r->GetPosition(&position));
    EXPECT_EQ(position, LONGLONG(frames) * 10000000 / 44100);
}

// A renderer the graph hands whole buffers to takes the frames it is limited to and no more:
// the file is the input's first frames sample for sample (sox), also when the limit falls inside
// a buffer, on a buffer's end, past the input, and into split files.
TEST_F(WavExport, ALimitedExportTakesTheFirstFramesItIsGiven) {
    const std::vector<float> in = Synth("limit", 48000, 2, "0.1 sine 1000 sine 700 gain -6");
    const LONG total = LONG(in.size() / 2);
    const struct {
        LONGLONG limit;
        BOOL split;
        LONG frames;
    } cases[] = {{1000, FALSE, 1000}, {1024, FALSE, 1024}, {1, FALSE, 1}, {0, FALSE, 0},
                 {LONGLONG(total) + 5000, FALSE, total}, {-1, FALSE, total}, {1500, TRUE, 1500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + (c.split ? " split" : ""));
        auto r = Make(48000, 2);
        const WAVEFORMATEXTENSIBLE f = Format(3, 2, 48000, 32);
        ASSERT_EQ(S_OK, r->SetOutputFormat(&f.Format, c.split, FALSE));
        const std::string out = m_dir.file("limit" + std::to_string(c.limit) + ".wav");
        const std::string left = m_dir.file("left.wav"), right = m_dir.file("right.wav");
        ASSERT_EQ(S_OK, r->SetFileName(0, Wide(c.split ? left : out).c_str()));
        if (c.split) {
            ASSERT_EQ(S_OK, r->SetFileName(1, Wide(right).c_str()));
        }
        r->LimitInputFrames(c.limit);
        HRESULT failure = S_OK;
        ASSERT_EQ(S_OK, Render(r.get(), in, 2, &failure));
        ASSERT_EQ(failure, S_OK);
        for (const std::string& file : c.split ? std::vector<std::string>{left, right} : std::vector<std::string>{out}) {
            EXPECT_EQ(Soxi("-s", file), std::to_string(c.frames)) << file;
            if (c.frames == 0) continue;
            // sox's own cut of the input (its channel when split) against the file.
            const std::string cut = m_dir.file("cut.wav");
            const std::string remix = c.split ? (file == left ? " remix 1" : " remix 2") : "";
            ASSERT_TRUE(RunTool("sox " + m_dir.file("limit.wav") + " " + cut + " trim 0 " + std::to_string(c.frames) + "s" +
                                remix).Ok());
            EXPECT_LE(NullTest(cut, file), 1e-7) << file;
        }
    }
}

// Six channels split at 24 bits: six mono files, each what sox makes of its channel.
TEST_F(WavExport, SixChannelsSplitIntoMonoFilesLikeSoxRemix) {
    const std::vector<float> in =
        Synth("in6", 48000, 6, "0.25 sine 200 sine 300 sine 400 sine 500 sine 600 sine 700 gain -6");
    auto r = Make(48000, 6);
    const WAVEFORMATEXTENSIBLE f = Format(3, 6, 48000, 32);
    WAVEFORMATEXTENSIBLE f24 = f;
    f24.Format.wFormatTag = 1;
    f24.Format.wBitsPerSample = 24;
    f24.Format.nBlockAlign = 18;
    f24.Format.nAvgBytesPerSec = 18 * 48000;
    ASSERT_EQ(S_OK, r->SetOutputFormat(&f24.Format, TRUE, FALSE));
    EXPECT_EQ(r->GetFileCount(), 6u);
    for (int k = 0; k < 6; ++k)
        ASSERT_EQ(S_OK, r->SetFileName(k, Wide(m_dir.file("ch" + std::to_string(k + 1) + ".wav")).c_str()));
    const LONG free = FreeCount();
    HRESULT failure = S_OK;
    ASSERT_EQ(S_OK, Render(r.get(), in, 6, &failure));
    ASSERT_EQ(S_OK, failure);
    EXPECT_EQ(FreeCount(), free);  // every chained pair went back
    WAVEFORMATEX got{};
    BOOL split = FALSE;
    ASSERT_EQ(S_OK, r->GetOutputFormat(&got, &split));
    EXPECT_EQ(got.nChannels, 6);
    EXPECT_TRUE(split);
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE(k);
        const std::string out = m_dir.file("ch" + std::to_string(k) + ".wav");
        EXPECT_EQ(Soxi("-c", out), "1");
        EXPECT_EQ(Soxi("-b", out), "24");
        EXPECT_EQ(Soxi("-s", out), "12000");
        const std::string ref = m_dir.file("ref" + std::to_string(k) + ".wav");
        ASSERT_TRUE(
            RunTool("sox -D " + m_dir.file("in6.wav") + " -b 24 " + ref + " remix " + std::to_string(k)).Ok());
        EXPECT_LE(NullTest(out, ref), 1.0 / 8388608 + 1e-9);
    }
}

// One six-channel file: each graph channel goes to the slot its speaker has in the file's mask
// (graph order FL FR BL BR FC LFE, file order FL FR FC LFE BL BR), as sox's remix of the input.
TEST_F(WavExport, SurroundChannelsFollowTheSpeakerOrderOfTheMask) {
    const std::vector<float> in =
        Synth("in6", 48000, 6, "0.25 sine 200 sine 300 sine 400 sine 500 sine 600 sine 700 gain -6");
    CSurroundConfig config;
    ASSERT_EQ(S_OK, config.SelectPreset(16));
    auto r = Make(48000, 6);
    ASSERT_EQ(S_OK, r->SetSurroundConfig(&config));
    WAVEFORMATEXTENSIBLE f = Format(WAVE_FORMAT_EXTENSIBLE, 6, 48000, 24, &KSDATAFORMAT_SUBTYPE_PCM);
    f.dwChannelMask = 0x3F;
    ASSERT_EQ(S_OK, r->SetOutputFormat(&f.Format, FALSE, FALSE));
    const std::string out = m_dir.file("surround.wav");
    ASSERT_EQ(S_OK, r->SetFileName(0, Wide(out).c_str()));
    HRESULT failure = S_OK;
    ASSERT_EQ(S_OK, Render(r.get(), in, 6, &failure));
    ASSERT_EQ(S_OK, failure);
    EXPECT_EQ(Soxi("-c", out), "6");
    EXPECT_EQ(Soxi("-s", out), "12000");
    const std::string ref = m_dir.file("ref.wav");
    ASSERT_TRUE(RunTool("sox -D " + m_dir.file("in6.wav") + " -b 24 " + ref + " remix 1 2 5 6 3 4").Ok());
    EXPECT_LE(NullTest(out, ref), 1.0 / 8388608 + 1e-9);
}

// Split stereo with a Broadcast Wave record: both files carry it, as python reads the chunk.
TEST_F(WavExport, SplitStereoFilesCarryTheBroadcastWaveRecord) {
    const std::vector<float> in = Synth("in", 44100, 2, "0.1 sine 1000 sine 440 gain -6");
    auto r = Make(44100, 2);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(S_OK, r->GetProperties(&unknown));
    IWavFileRendererProps* props = nullptr;
    ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IWavFileRendererProps, reinterpret_cast<void**>(&props)));
    CBroadcastWave bext;
    EXPECT_EQ(E_ACCESSDENIED, props->GetBroadcastWave(&bext));
    ASSERT_EQ(S_OK, bext.SetDescription(u"Final mix"));
    ASSERT_EQ(S_OK, bext.SetTimeReference(441000, 0));
    const WAVEFORMATEXTENSIBLE f = Format(1, 2, 44100, 16);
    ASSERT_EQ(S_OK, bext.SetCodingHistory({}, &f.Format));
    ASSERT_EQ(S_OK, props->SetBroadcastWave(&bext));
    // Released more often than referenced: the embedded object lives on with its renderer.
    for (int i = 0; i < 5; ++i) props->Release();
    unknown->Release();
    ASSERT_EQ(S_OK, r->SetOutputFormat(&f.Format, TRUE, FALSE));
    ASSERT_EQ(S_OK, r->SetFileName(0, Wide(m_dir.file("L.wav")).c_str()));
    ASSERT_EQ(S_OK, r->SetFileName(1, Wide(m_dir.file("R.wav")).c_str()));
    HRESULT failure = S_OK;
    ASSERT_EQ(S_OK, Render(r.get(), in, 2, &failure));
    CBroadcastWave back;
    EXPECT_EQ(S_OK, props->GetBroadcastWave(&back));
    for (const char* side : {"L", "R"}) {
        SCOPED_TRACE(side);
        const std::string out = m_dir.file(std::string(side) + ".wav");
        EXPECT_EQ(Soxi("-c", out), "1");
        const std::string ref = m_dir.file(std::string(side) + "-ref.wav");
        ASSERT_TRUE(RunTool("sox -D " + m_dir.file("in.wav") + " -b 16 " + ref + " remix " +
                            (side[0] == 'L' ? "1" : "2")).Ok());
        EXPECT_LE(NullTest(out, ref), 0.5 / 32768);
        const std::string line = BextFields(out);
        EXPECT_EQ(line.substr(0, 17), "Final mix|441000|") << line;
        EXPECT_NE(line.find("|A=PCM,F=44100,W=16,M=mono,T="), std::string::npos) << line;
    }
    props->SetBroadcastWave(nullptr);
    EXPECT_EQ(E_ACCESSDENIED, props->GetBroadcastWave(&back));
}

// The program's identity comes with the renderer's file services: every file's coding history
// names the product and version even when the record handed in named none, and the record's
// originator reference carries the file version. Without an identity the history names nothing.
TEST_F(WavExport, BroadcastWaveFilesNameTheProgramTheirServicesCarry) {
    const std::vector<float> in = Synth("in", 44100, 2, "0.05 sine 1000 sine 440 gain -6");
    const CBroadcastWaveIdentity studio(u"Studio", u"2.5", u"2.5.0.11");
    struct Case {
        const char* name;
        CBroadcastWaveIdentity identity;
        WAVEFORMATEXTENSIBLE format;
        BOOL split;
        const char* fields;  // time reference onwards, as python reads them
    } cases[] = {
        {"stereo24", studio, Format(1, 2, 44100, 24), FALSE, "|0|2.5.0.11|A=PCM,F=44100,W=24,M=stereo,T=Studio 2.5"},
        {"float", studio, Format(3, 2, 44100, 32), FALSE, "|0|2.5.0.11|A=PCM_FLOAT,F=44100,W=32,M=stereo,T=Studio 2.5"},
        {"split", studio, Format(1, 2, 44100, 16), TRUE, "|0|2.5.0.11|A=PCM,F=44100,W=16,M=mono,T=Studio 2.5"},
        // A long name is cut at the field's 31 characters, the version at 11.
        {"long", CBroadcastWaveIdentity(u"An uncommonly long product name", u"10.20", u"100.200.300.400"),
         Format(1, 2, 44100, 16), FALSE, "|0|100.200.300|A=PCM,F=44100,W=16,M=stereo,T=An uncommonly long product name"},
        {"none", CBroadcastWaveIdentity(), Format(1, 2, 44100, 16), FALSE, "|0||A=PCM,F=44100,W=16,M=stereo,T="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_services.files.identity = c.identity;
        auto r = Make(44100, 2);
        // The record as a caller builds it: its history from an empty identity, which the file
        // rewrites from its own at the header.
        CBroadcastWave bext;
        ASSERT_EQ(S_OK, bext.SetDescription(u"Take"));
        ASSERT_EQ(S_OK, bext.SetOriginator(c.identity, u"Tester", 7));
        ASSERT_EQ(S_OK, bext.SetCodingHistory(CBroadcastWaveIdentity(), &c.format.Format));
        ASSERT_NO_FATAL_FAILURE(HandRecord(r.get(), bext));
        ASSERT_EQ(S_OK, r->SetOutputFormat(&c.format.Format, c.split, FALSE));
        std::vector<std::string> outs{m_dir.file(std::string(c.name) + "-a.wav")};
        if (c.split) outs.push_back(m_dir.file(std::string(c.name) + "-b.wav"));
        for (size_t i = 0; i < outs.size(); ++i) ASSERT_EQ(S_OK, r->SetFileName(LONG(i), Wide(outs[i]).c_str()));
        HRESULT failure = S_OK;
        ASSERT_EQ(S_OK, Render(r.get(), in, 2, &failure));
        for (const std::string& out : outs) EXPECT_EQ(BextFields(out), std::string("Take") + c.fields) << out;
    }
}

// A silent engine sample writes zeros of the file's width; the node has one input and no outputs.
TEST_F(WavExport, SilentSamplesAndTheSinkShape) {
    auto r = Make(44100, 2);
    LONG id = 0;
    EXPECT_EQ(E_INVALIDARG, r->AddInputStream(&id));
    EXPECT_EQ(E_FAIL, r->AddOutputStream(&id));
    EXPECT_EQ(E_FAIL, r->SetOutputStreamChannels(0, 2));
    EXPECT_EQ(E_FAIL, r->IsOutputStreamEnabled(0));
    EXPECT_EQ(E_FAIL, r->EnableOutputStream(0, TRUE));
    const WAVEFORMATEXTENSIBLE f = Format(1, 2, 44100, 24);
    ASSERT_EQ(S_OK, r->SetOutputFormat(&f.Format, FALSE, FALSE));
    const std::string out = m_dir.file("silent.wav");
    ASSERT_EQ(S_OK, r->SetFileName(0, Wide(out).c_str()));
    ASSERT_EQ(S_OK, r->Pause());
    EXPECT_EQ(E_FAIL, r->SetOutputFormat(&f.Format, FALSE, FALSE));
    EXPECT_EQ(E_FAIL, r->SetFileName(0, u"x.wav"));
    CString name;
    EXPECT_EQ(HRESULT(0x8CA00106), r->GetFileName(0, &name));  // not finished yet
    std::vector<float> loud(1000 * 2, 0.5f);
    IMediaSample* s = Buffer(loud.data(), 2, 1000, true);
    EXPECT_EQ(S_OK, r->ProcessInput(0, s));
    s->Release();
    ASSERT_EQ(S_OK, r->Stop());
    EXPECT_EQ(Soxi("-s", out), "1000");
    const std::string stat = RunTool("sox " + out + " -n stat 2>&1").out;
    EXPECT_NE(stat.find("Maximum amplitude:     0.000000"), std::string::npos) << stat;
}

// Failures at open, at a write and at close: an error, no file left, a good file kept as it was.
TEST_F(WavExport, FailedExportsLeaveNoFileAndKeepTheGoodOne) {
    const std::vector<float> in = Synth("in", 44100, 2, "0.5 sine 1000 sine 440 gain -6");
    const std::string good = m_dir.file("good.wav");
    ASSERT_TRUE(RunTool("sox -D " + m_dir.file("in.wav") + " -b 16 " + good).Ok());
    const std::string goodHash = talvotest::FileSha256(good);
    // Small write-buffer halves, so the data reaches the disk while the export streams.
    m_services.files.settings.diskRecBufSize = 16;
    bool wroteData = false;
    using Op = wavefiletest::FileOp;
    struct Case {
        const char* name;
        std::function<bool(const wavefiletest::FileOp&)> fail;
        HRESULT stop;
    } cases[] = {
        // Part-way: the third half of the data.
        {"write", [](const Op& op) { return op.kind == Op::Write && op.offset >= 4096 + 2 * 16384; },
         HRESULT(0x8CA00106)},
        // The close of the file once its data went out (the create's own probe closes first).
        {"close",
         [&](const Op& op) {
             if (op.kind == Op::Write && op.offset >= 4096) wroteData = true;
             return op.kind == Op::Close && wroteData;
         },
         HRESULT(0x8CA00106)},
    };
    const WAVEFORMATEXTENSIBLE f = Format(1, 2, 44100, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_io.failWhen = c.fail;
        wroteData = false;
        auto r = Make(44100, 2);
        ASSERT_EQ(S_OK, r->SetOutputFormat(&f.Format, FALSE, FALSE));
        ASSERT_EQ(S_OK, r->SetFileName(0, Wide(good).c_str()));
        HRESULT failure = S_OK;
        const HRESULT stop = Render(r.get(), in, 2, &failure);
        m_io.failWhen = nullptr;
        EXPECT_EQ(stop, c.stop);
        EXPECT_TRUE(failure == S_OK || failure == HRESULT(0x8CA00106)) << std::hex << failure;
        CString name;
        EXPECT_EQ(HRESULT(0x8CA00106), r->GetFileName(0, &name));
        LONGLONG position = 0;
        EXPECT_EQ(E_FAIL, r->GetPosition(&position));
        r.reset();
        EXPECT_EQ(talvotest::FileSha256(good), goodHash);
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(m_dir.path())) files += e.path().extension() != ".f32";
        EXPECT_EQ(files, 2u);  // in.wav and good.wav
    }
    {
        // A cancel part-way: the file goes at once, later buffers and the stop say so.
        auto r = Make(44100, 2);
        ASSERT_EQ(S_OK, r->SetOutputFormat(&f.Format, FALSE, FALSE));
        ASSERT_EQ(S_OK, r->SetFileName(0, Wide(good).c_str()));
        ASSERT_EQ(S_OK, r->Pause());
        ASSERT_EQ(S_OK, r->Run());
        IMediaSample* s = Buffer(in.data(), 2, 512);
        EXPECT_EQ(S_OK, r->ProcessInput(0, s));
        EXPECT_EQ(E_ABORT, r->Cancel());
        EXPECT_EQ(FilesIn(m_dir, ".part~"), 0u);
        EXPECT_EQ(E_ABORT, r->ProcessInput(0, s));
        s->Release();
        EXPECT_EQ(E_ABORT, r->Stop());
        r.reset();
        EXPECT_EQ(talvotest::FileSha256(good), goodHash);
        EXPECT_EQ(FilesIn(m_dir, ".part~"), 0u);
    }
    // A folder that cannot be made: the pause fails and nothing is created.
    auto r = Make(44100, 2);
    ASSERT_EQ(S_OK, r->SetOutputFormat(&f.Format, FALSE, FALSE));
    ASSERT_EQ(S_OK, r->SetFileName(0, Wide(good + "/sub/x.wav").c_str()));
    EXPECT_TRUE(FAILED(r->Pause()));
    IMediaSample* s = Buffer(in.data(), 2, 100);
    EXPECT_EQ(E_ACCESSDENIED, r->ProcessInput(0, s));
    s->Release();
    EXPECT_EQ(talvotest::FileSha256(good), goodHash);
}

// A write failing in a six-channel export still hands every chained pair back to the allocator.
TEST_F(WavExport, FailedMultichannelWriteReleasesEveryPair) {
    m_services.files.settings.diskRecBufSize = 16;
    auto r = Make(44100, 6);
    const WAVEFORMATEXTENSIBLE f = Format(1, 6, 44100, 16);
    ASSERT_EQ(S_OK, r->SetOutputFormat(&f.Format, TRUE, FALSE));
    for (int k = 0; k < 6; ++k)
        ASSERT_EQ(S_OK, r->SetFileName(k, Wide(m_dir.file("m" + std::to_string(k) + ".wav")).c_str()));
    ASSERT_EQ(S_OK, r->Pause());
    const LONG free = FreeCount();
    m_io.failWhen = [](const wavefiletest::FileOp& op) { return op.kind == wavefiletest::FileOp::Write; };
    std::vector<float> values(6 * 4096, 0.25f);
    HRESULT first = S_OK;
    for (int i = 0; i < 40; ++i) {
        IMediaSample* s = Buffer(values.data(), 6, 1000);
        const HRESULT hr = r->ProcessInput(0, s);
        if (SUCCEEDED(first)) first = hr;
        s->Release();
    }
    EXPECT_EQ(first, HRESULT(0x8CA00106));
    EXPECT_EQ(FreeCount(), free);
    EXPECT_EQ(HRESULT(0x8CA00106), r->Stop());
    m_io.failWhen = nullptr;
    r.reset();
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(m_dir.path())) files += 1, (void)e;
    EXPECT_EQ(files, 0u);
}

// Unnamed files take the document's next "MX" name; without the naming service the pause says
// it is absent and nothing is created.
TEST_F(WavExport, UnnamedFilesTakeTheDocumentsNames) {
    struct Names final : IExportFileNames {
        std::string folder;
        std::u16string prefix, extension;
        int made = 0;
        HRESULT MakeUniqueFileName(LPCWSTR p, LPCWSTR e, CString* name) override {
            prefix = p;
            extension = e;
            *name = Wide(folder + "/MX" + std::to_string(++made) + ".WAV").c_str();
            return S_OK;
        }
    } names;
    names.folder = m_dir.path();
    const WAVEFORMATEXTENSIBLE f = Format(1, 2, 44100, 16);
    {
        auto r = Make(44100, 2);
        ASSERT_EQ(S_OK, r->SetOutputFormat(&f.Format, FALSE, FALSE));
        EXPECT_EQ(E_NOTIMPL, r->Pause());
        EXPECT_TRUE(fs::is_empty(m_dir.path()));
    }
    m_services.names = &names;
    auto r = Make(44100, 2);
    ASSERT_EQ(S_OK, r->SetOutputFormat(&f.Format, TRUE, FALSE));
    std::vector<float> values(2 * 300, 0.1f);
    HRESULT failure = S_OK;
    ASSERT_EQ(S_OK, Render(r.get(), values, 2, &failure));
    EXPECT_EQ(names.prefix, u"MX");
    EXPECT_EQ(names.extension, u"WAV");
    for (int k = 0; k < 2; ++k) {
        CString name;
        ASSERT_EQ(S_OK, r->GetFileName(k, &name));
        const std::string path = m_dir.file("MX" + std::to_string(k + 1) + ".WAV");
        EXPECT_EQ(std::u16string(name), Wide(path));
        EXPECT_EQ(Soxi("-s", path), "300");
    }
}

TEST(ExportRendererFactory, BuildsWavAndMp3AndRefusesWindowsMediaWithoutItsLayer) {
    ExportRendererServices services;
    CExportRendererFactory factory(services);
    IGraphFileRenderer* r = nullptr;
    EXPECT_EQ(E_POINTER, factory.CreateFileRenderer(2, nullptr));
    ASSERT_EQ(S_OK, factory.CreateFileRenderer(2, &r));
    EXPECT_EQ(r->GetRendererType(), 2);
    EXPECT_EQ(r->GetRendererId(), DWORD(-1));
    delete r;
    ASSERT_EQ(S_OK, factory.CreateFileRenderer(3, &r));
    EXPECT_EQ(r->GetRendererType(), 3);
    delete r;
    r = nullptr;
    // Without the Windows Media layer loaded.
    EXPECT_EQ(E_ACCESSDENIED, factory.CreateFileRenderer(4, &r));
    EXPECT_EQ(nullptr, r);
}

}  // namespace
