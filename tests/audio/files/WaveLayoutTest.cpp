// The bytes the engine writes: header page, tail padding, loop chunks, and what outside readers
// make of them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "audio/files/BroadcastWave.h"
#include "audio/files/WaveFormat.h"
#include "tests/audio/files/WaveTestFiles.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"

using namespace wavetest;

namespace {

// Assembles the value byte by byte, so it works at any offset and whatever the host's byte order.
// The cast comes before the shift because a byte promoted to int could overflow when moved up by
// 24. There is no bounds check: at + 3 must lie inside the vector.
DWORD Le32(const std::vector<BYTE>& b, size_t at) {
    return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}
WORD Le16(const std::vector<BYTE>& b, size_t at) { return WORD(b[at] | b[at + 1] << 8); }
// Takes exactly four bytes, so the trailing space in ids such as "fmt " and "PAD " has to match
// too.
std::string Id(const std::vector<BYTE>& b, size_t at) { return std::string(reinterpret_cast<const char*>(&b[at]), 4); }

// Turns a plain PCM format into its extensible form; the rate and block fields stay as
// MakePcmFormat filled them. The channel mask is 3 (front left and right) for two channels and 4
// (front centre) for any other count, so it suits mono and stereo only.
WAVEFORMATEXTENSIBLE Extensible(WORD channels, DWORD rate, WORD bits, WORD validBits, const GUID& sub) {
    WAVEFORMATEXTENSIBLE x{};
    x.Format = MakePcmFormat(channels, rate, bits);
    x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    // Bytes that follow the 18-byte WAVEFORMATEX: 2 for the valid bits, 4 for the mask and 16 for
    // the GUID. Together they give the 40-byte fmt chunk expected below.
    x.Format.cbSize = 22;
    x.Samples.wValidBitsPerSample = validBits;
    x.dwChannelMask = channels == 2 ? 3 : 4;
    x.SubFormat = sub;
    return x;
}

}  // namespace

// The PAD chunk takes up the slack so that the data header fills the page's last 8 bytes and
// samples start on the next page. Plain PCM: fmt at 12, 8 + 18 bytes long, puts PAD at 38, and
// 4088 - 38 - 8 leaves 4042. A bext chunk of 8 + 858 bytes moves fmt from 12 to 878.
TEST(WaveLayout, HeaderPageChunksSitWhereReadersExpectThem) {
    const WAVEFORMATEX pcm = MakePcmFormat(2, 44100, 16);
    const WAVEFORMATEXTENSIBLE ext = Extensible(2, 48000, 32, 24, KSDATAFORMAT_SUBTYPE_PCM);
    CBroadcastWave bext;
    struct Case {
        const WAVEFORMATEX* format;
        bool withBext;
        DWORD fmtAt, padAt, padSize;
    } cases[] = {
        {&pcm, false, 12, 38, 4042},
        {&pcm, true, 878, 904, 3176},
        {&ext.Format, false, 12, 60, 4020},
        {&ext.Format, true, 878, 926, 3154},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fmt at " << c.fmtAt);
        // A nonzero fill, so a padding byte the builder fails to clear shows up in the zero check
        // below.
        std::vector<BYTE> page(kPage, 0xEE);
        ASSERT_EQ(S_OK, BuildWaveHeaderPage(c.format, c.withBext ? &bext : nullptr, false, kPage, page.data()));
        EXPECT_EQ("RIFF", Id(page, 0));
        // The builder is given no sample count, so this size and the one after "data" are both
        // zero on the page.
        EXPECT_EQ(0u, Le32(page, 4));
        EXPECT_EQ("WAVE", Id(page, 8));
        if (c.withBext) {
            EXPECT_EQ("bext", Id(page, 12));
            EXPECT_EQ(858u, Le32(page, 16));
        }
        EXPECT_EQ("fmt ", Id(page, c.fmtAt));
        const DWORD fmtSize = Le32(page, c.fmtAt + 4);
        EXPECT_EQ(c.format->wFormatTag == WAVE_FORMAT_EXTENSIBLE ? 40u : 18u, fmtSize);
        EXPECT_EQ(c.format->wFormatTag, Le16(page, c.fmtAt + 8));
        EXPECT_EQ(c.format->nChannels, Le16(page, c.fmtAt + 10));
        EXPECT_EQ(c.format->nSamplesPerSec, Le32(page, c.fmtAt + 12));
        EXPECT_EQ(c.format->nAvgBytesPerSec, Le32(page, c.fmtAt + 16));
        EXPECT_EQ(c.format->nBlockAlign, Le16(page, c.fmtAt + 20));
        EXPECT_EQ(c.format->wBitsPerSample, Le16(page, c.fmtAt + 22));
        EXPECT_EQ(fmtSize == 40 ? 22u : 0u, Le16(page, c.fmtAt + 24));
        EXPECT_EQ("PAD ", Id(page, c.padAt));
        EXPECT_EQ(c.padSize, Le32(page, c.padAt + 4));
        for (DWORD i = c.padAt + 8; i < kPage - 8; ++i) ASSERT_EQ(0, page[i]) << i;
        EXPECT_EQ("data", Id(page, 4088));
        EXPECT_EQ(0u, Le32(page, 4092));
    }
    std::vector<BYTE> list(kPage);
    // The third argument swaps the leading id from RIFF to LIST.
    ASSERT_EQ(S_OK, BuildWaveHeaderPage(&pcm, nullptr, true, kPage, list.data()));
    EXPECT_EQ("LIST", Id(list, 0));
    EXPECT_EQ(E_INVALIDARG, BuildWaveHeaderPage(nullptr, nullptr, false, kPage, list.data()));
    // The bext chunk alone takes 866 bytes, so a 512-byte page cannot hold this header.
    EXPECT_EQ(E_INVALIDARG, BuildWaveHeaderPage(&pcm, &bext, false, 512, list.data()));
    // The tag claims the 40-byte structure, but only a WAVEFORMATEX stands behind the pointer; it
    // must be refused rather than read past its end.
    WAVEFORMATEX notExtensible = pcm;
    notExtensible.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    EXPECT_EQ(E_INVALIDARG, BuildWaveHeaderPage(&notExtensible, nullptr, false, kPage, list.data()));
}

// The tail pad of a direct-I/O file brings the next chunk to a page boundary and starts at an even
// offset, so a RIFF walk steps from the samples onto it.
TEST(WaveLayout, TailPadEndsOnAPageAndStartsEven) {
    // The expected length is the gap to the next page boundary, plus a whole page if the gap
    // cannot hold the 8-byte chunk header and, after odd data, the pad byte. For 4089 bytes the
    // gap is 7, so the pad is 7 + 4096 = 4103 bytes, and 4103 - 1 - 8 leaves 4094 for the size
    // field.
    struct Case {
        DWORD dataBytes;
        DWORD padLength;    // bytes after the last sample
        DWORD padSizeField;
    } cases[] = {
        {4096, 0, 0},            // on a boundary: nothing
        {8192, 0, 0},
        {4092, 4 + 4096, 4092},  // gap 4: the chunk spans into one more page
        {4088, 8, 0},            // gap 8: an empty chunk
        {4000, 96, 88},
        {4095, 1 + 4096, 4088},  // gap 1, odd data: pad byte, chunk in the next page
        {4087, 9, 0},            // gap 9, odd: pad byte and an empty chunk
        {4089, 7 + 4096, 4094},  // gap 7, odd: 6 bytes would not hold the header
        {1, 4095, 4086},
        {12345, 4096 - 12345 % 4096, 4096 - 12345 % 4096 - 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataBytes);
        const DWORD pad = WaveTailPadLength(c.dataBytes, kPage);
        ASSERT_EQ(c.padLength, pad);
        // With no pad there is no chunk to inspect, and the reads below would run off an empty
        // vector.
        if (pad == 0) continue;
        EXPECT_EQ(0u, (c.dataBytes + pad) % kPage);
        std::vector<BYTE> out(pad, 0xEE);
        BuildWaveTailPad(c.dataBytes, pad, out.data());
        // 1 after odd data, 0 after even data: the chunk header then starts at an even offset,
        // behind a single zero byte.
        const DWORD at = c.dataBytes & 1u;
        if (at) {
            EXPECT_EQ(0, out[0]);
        }
        EXPECT_EQ("PAD ", Id(out, at));
        EXPECT_EQ(c.padSizeField, Le32(out, at + 4));
        // The pad byte, header and body must account for the full length, or a reader walking by
        // chunk sizes would miss whatever follows.
        EXPECT_EQ(pad, at + 8 + Le32(out, at + 4));
        for (DWORD i = at + 8; i < pad; ++i) ASSERT_EQ(0, out[i]);
    }
}

// Odd-sized samples (mono 24-bit) keep their loop chunks, with and without the tail pad.
TEST(WaveLayout, LoopChunksSurviveOddSizedData) {
    const WAVEFORMATEX mono24 = MakePcmFormat(1, 44100, 24);
    const LONGLONG slices[] = {0, 11025, 22050, 33075};
    for (bool tailPad : {false, true}) {
        for (DWORD frames : {1u, 1365u, 1366u, 44101u}) {
            SCOPED_TRACE(testing::Message() << "frames " << frames << " tail pad " << tailPad);
            WaveParts p;
            p.format = &mono24;
            p.samples = TestSamples(frames * 3);
            p.tailPad = tailPad;
            p.acid = BuildAcidRecord(2, 5, 8, 120.0f);
            p.strc = BuildStrcRecord(slices, 4);
            std::vector<BYTE> file = BuildWave(p);
            WaveFileInfo info;
            ASSERT_EQ(S_OK, ParseWaveBytes(file.data(), DWORD(file.size()), 0, &info));
            EXPECT_EQ(kPage, info.dataOffset);
            // The size of the samples alone: one frame reports 3, without the byte that evens it
            // out.
            EXPECT_EQ(frames * 3, info.dataSize);
            ASSERT_TRUE(info.hasLoop);
            EXPECT_EQ(p.acid, info.acid);
            EXPECT_EQ(p.strc, info.strc);
            // The RIFF size leaves out its own 8-byte id and size header, but counts everything
            // after it, loop chunks and padding included.
            EXPECT_EQ(file.size() - 8, info.riffSize);
        }
    }
}

TEST(WaveLayout, LoopRecordsHoldTheirFields) {
    std::vector<BYTE> acid = BuildAcidRecord(1 | 2, 11, 16, 98.5f);
    ASSERT_EQ(24u, acid.size());
    EXPECT_EQ(3u, Le32(acid, 0));
    EXPECT_EQ(11u, Le16(acid, 4));
    EXPECT_EQ(0x8000u, Le16(acid, 6));
    EXPECT_EQ(0u, Le32(acid, 8));
    EXPECT_EQ(16u, Le32(acid, 12));
    EXPECT_EQ(4u, Le16(acid, 16));
    EXPECT_EQ(4u, Le16(acid, 18));
    // Copied out because the vector holds raw bytes. 98.5 has an exact binary form, so comparing
    // for equality is sound.
    float tempo;
    std::memcpy(&tempo, &acid[20], 4);
    EXPECT_EQ(98.5f, tempo);
    EXPECT_EQ(16u, AcidRecordBeats(acid));

    // The second position does not fit in 32 bits: 5000000000 is stored as low half 0x2A05F200 and
    // high half 1, so a builder that dropped the upper half would fail.
    const LONGLONG slices[] = {100, 5000000000LL};
    std::vector<BYTE> strc = BuildStrcRecord(slices, 2);
    // A 28-byte header, then 32 bytes per entry. Two slices give three entries here, because an
    // entry at position 0 comes before them.
    ASSERT_EQ(28u + 32u * 3, strc.size());
    EXPECT_EQ(28u, Le32(strc, 0));
    EXPECT_EQ(3u, Le32(strc, 4));
    EXPECT_EQ(65u, Le32(strc, 8));
    EXPECT_EQ(5u, Le32(strc, 12));
    EXPECT_EQ(1u, Le32(strc, 16));
    EXPECT_EQ(2u, Le32(strc, 28));
    EXPECT_EQ(0u, Le32(strc, 28 + 32));
    // Entry 0 sits at position 0 and entry e holds slices[e - 1]. Each position appears twice, at
    // offsets 8 and 16 of its entry, as a 64-bit value with the low half first.
    for (int e = 0; e < 3; ++e) {
        const size_t at = 28 + 32 * e;
        const ULONGLONG want = e == 0 ? 0 : ULONGLONG(slices[e - 1]);
        EXPECT_EQ(0x014CB424u, Le32(strc, at + 4));
        EXPECT_EQ(want, ULONGLONG(Le32(strc, at + 8)) | ULONGLONG(Le32(strc, at + 12)) << 32);
        EXPECT_EQ(want, ULONGLONG(Le32(strc, at + 16)) | ULONGLONG(Le32(strc, at + 20)) << 32);
        EXPECT_EQ(0x2Fu, Le32(strc, at + 28));
    }
}

// Our files as sox, python3's wave module and ffprobe read them. ffprobe names the record's
// description "comment", the originator "encoded_by", the date "date" and the time "creation_time".
class WaveOutsideReaders : public testing::Test {
protected:
    // gtest constructs the fixture anew for every test, so the tests do not share this object.
    talvotest::TempDir dir;
};

TEST_F(WaveOutsideReaders, SoxAndPythonReadOurFiles) {
    TALVO_REQUIRE_TOOL(HaveSox(), "sox is not installed");
    TALVO_REQUIRE_TOOL(HavePython(), "python3 is not installed");
    const WAVEFORMATEX s16 = MakePcmFormat(2, 44100, 16);
    const WAVEFORMATEX m24 = MakePcmFormat(1, 48000, 24);
    const WAVEFORMATEX u8 = MakePcmFormat(1, 22050, 8);
    // Only the tag changes: 32-bit floats have the same block size and byte rate as 32-bit PCM.
    WAVEFORMATEX f32 = MakePcmFormat(2, 96000, 32);
    f32.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    const WAVEFORMATEXTENSIBLE x24 = Extensible(2, 48000, 24, 24, KSDATAFORMAT_SUBTYPE_PCM);
    CBroadcastWave bext;
    bext.SetDescription(u"take 3");
    const LONGLONG slices[] = {0, 100};
    // Covers each sample format with different mixes of bext, tail pad and loop chunks. Three
    // cases have odd data sizes: 4097 and 333 frames of 3 bytes, and 999 of 1 byte. The name also
    // becomes the file name.
    struct Case {
        const char* name;
        const WAVEFORMATEX* format;
        DWORD frames;
        bool withBext, tailPad, loop;
    } cases[] = {
        {"s16", &s16, 44100, false, false, false},
        {"s16-bext-direct", &s16, 1000, true, true, false},
        {"m24-odd-direct-loop", &m24, 4097, true, true, true},
        {"m24-odd-loop", &m24, 333, false, false, true},
        {"u8", &u8, 999, false, true, false},
        {"f32", &f32, 1024, true, true, false},
        {"x24", &x24.Format, 2000, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveParts p;
        p.format = c.format;
        p.bext = c.withBext ? &bext : nullptr;
        // Floats that are numbers, so the tools' conversions are exact.
        p.samples = TestSamples(size_t(c.frames) * c.format->nBlockAlign);
        // Byte 3 of each little-endian float holds the sign and the upper exponent bits. With 0x3E
        // there, every value lies from 0.125 up to just under 0.5, so none is a NaN or an infinity
        // and none is loud enough to clip.
        if (c.format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
            for (size_t i = 3; i < p.samples.size(); i += 4) p.samples[i] = 0x3E;
        p.tailPad = c.tailPad;
        if (c.loop) {
            p.acid = BuildAcidRecord(0, 0, 4, 100.0f);
            p.strc = BuildStrcRecord(slices, 2);
        }
        const std::string path = dir.file(std::string(c.name) + ".wav");
        ASSERT_TRUE(WriteBytes(path, BuildWave(p)));
        int status = 0;
        std::string soxi;
        // The order must match the expected string below: rate, channels, bits, frames, one per
        // line. The s16 case gives 44100, 2, 16, 44100.
        for (const char* option : {"-r", "-c", "-b", "-s"}) {
            soxi += RunTool(std::string("soxi ") + option + " '" + path + "' 2>&1", &status);
            ASSERT_EQ(0, status) << soxi;
        }
        EXPECT_EQ(std::to_string(c.format->nSamplesPerSec) + "\n" + std::to_string(c.format->nChannels) + "\n" +
                      std::to_string(c.format->wBitsPerSample) + "\n" + std::to_string(c.frames) + "\n",
                  soxi);
        // Error output is dropped here instead of merged, since a warning mixed into the samples
        // would spoil the byte comparison.
        std::string raw = RunTool("sox '" + path + "' -t raw - 2>/dev/null", &status);
        ASSERT_EQ(0, status);
        if (c.format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
            // sox carries floats through 32-bit integers: equal to the last bits of the mantissa.
            ASSERT_EQ(p.samples.size(), raw.size());
            for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
                float ours, theirs;
                std::memcpy(&ours, &p.samples[i], 4);
                std::memcpy(&theirs, &raw[i], 4);
                // Neighbouring floats just under 0.5 are about 3e-8 apart, so the tolerance allows
                // roughly three steps.
                ASSERT_NEAR(ours, theirs, 1e-7) << i;
            }
        } else {
            // Compared inside EXPECT_TRUE so that a mismatch prints the short message, not both
            // binary strings.
            EXPECT_TRUE(raw == std::string(p.samples.begin(), p.samples.end())) << "sox's samples differ";
        }
        // The f32 and x24 cases carry other tags, so they are checked through sox alone.
        if (c.format->wFormatTag == WAVE_FORMAT_PCM) {
            std::string py = RunTool("python3 -c \"import sys,wave; w=wave.open(sys.argv[1]); "
                                 "sys.stdout.buffer.write(w.readframes(w.getnframes()))\" '" +
                                     path + "'",
                                 &status);
            ASSERT_EQ(0, status);
            EXPECT_TRUE(py == std::string(p.samples.begin(), p.samples.end())) << "python's frames differ";
        }
    }
}

TEST_F(WaveOutsideReaders, FfprobeShowsTheBroadcastRecord) {
    TALVO_REQUIRE_TOOL(HaveFfprobe(), "ffprobe is not installed");
    const CBroadcastWaveIdentity identity(u"Studio", u"1.4", u"1.4.0.7");
    struct Case {
        WORD tag, channels, bits;
        const char* history;
    } cases[] = {
        {WAVE_FORMAT_PCM, 2, 24, "A=PCM,F=48000,W=24,M=stereo,T=Studio 1.4"},
        {WAVE_FORMAT_PCM, 1, 16, "A=PCM,F=48000,W=16,M=mono,T=Studio 1.4"},
        {WAVE_FORMAT_IEEE_FLOAT, 2, 32, "A=PCM_FLOAT,F=48000,W=32,M=stereo,T=Studio 1.4"},
        {WAVE_FORMAT_PCM, 6, 16, "A=PCM,F=48000,W=16,M=multichannel-6,T=Studio 1.4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.history);
        WAVEFORMATEX f = MakePcmFormat(c.channels, 48000, c.bits);
        f.wFormatTag = c.tag;
        CBroadcastWave bext;
        bext.SetDescription(u"Vocal take, bar 17");
        bext.SetOriginator(identity, u"Talvo tester", 42);
        // The low half comes first, then the high half: together 0x189ABCDEF, which ffprobe prints
        // in decimal as 6604705263. A lost or swapped half would change that number.
        bext.SetTimeReference(0x89ABCDEF, 0x1);
        // The history is built from f, so the tag has to be set before this call.
        bext.SetCodingHistory(identity, &f);
        bext.SetOriginationTime();
        WaveParts p;
        p.format = &f;
        p.bext = &bext;
        p.samples = TestSamples(size_t(f.nBlockAlign) * 100);
        p.tailPad = true;
        const std::string path = dir.file("bext.wav");
        ASSERT_TRUE(WriteBytes(path, BuildWave(p)));
        int status = 0;
        std::string out = RunTool("ffprobe -v error -show_format '" + path + "' 2>&1", &status);
        ASSERT_EQ(0, status) << out;
        // The newline in each search string pins the end of the value, so text with anything
        // trailing it does not match.
        EXPECT_NE(std::string::npos, out.find("TAG:comment=Vocal take, bar 17\n")) << out;
        EXPECT_NE(std::string::npos, out.find("TAG:encoded_by=Talvo tester\n")) << out;
        EXPECT_NE(std::string::npos, out.find("TAG:time_reference=" + std::to_string(0x189ABCDEFull) + "\n")) << out;
        EXPECT_NE(std::string::npos, out.find(std::string("TAG:coding_history=") + c.history + "\n")) << out;
        // Date and time are read back from the record, so the expectation does not depend on when
        // the test runs. The lengths are given explicitly: the 10 date bytes run straight into the
        // 8 time bytes at 330, with no terminator between them.
        const std::string date(reinterpret_cast<const char*>(bext.Bytes() + 320), 10);
        const std::string time(reinterpret_cast<const char*>(bext.Bytes() + 330), 8);
        EXPECT_NE(std::string::npos, out.find("TAG:date=" + date + "\n")) << out;
        EXPECT_NE(std::string::npos, out.find("TAG:creation_time=" + time + "\n")) << out;
    }
}
