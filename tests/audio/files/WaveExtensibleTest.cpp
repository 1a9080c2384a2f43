// Extensible wave files: written from the platform's WAVEFORMATEXTENSIBLE, the "fmt " chunk holds
// the packed 40-byte form field by field (checked with a python3 struct reader, soxi and sox), and
// read back the object hands out the same structure, for its own files and for sox's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "audio/files/WaveFile.h"
#include "audio/files/WaveFormat.h"
#include "platform/win/NativePath.h"
#include "tests/audio/files/WaveFileFixture.h"
#include "tests/audio/files/WaveTestFiles.h"
#include "tests/support/TempDir.h"

namespace waveexttest {

// Prints the "fmt " chunk's size and its fields in order, the subformat as 16 hex bytes.
const char* const kFmtReader = R"(import struct, sys
b = open(sys.argv[1], 'rb').read()
at = 12
while at + 8 <= len(b):
    cid, size = struct.unpack_from('<4sI', b, at)
    if cid == b'fmt ':
        f = struct.unpack_from('<HHIIHHHHI', b, at + 8)
        print(size, *f, b[at + 32:at + 48].hex())
        break
    at += 8 + size + (size & 1)
)";

// The zeros are what a test sees when the reader prints nothing, as for a file without a "fmt "
// chunk: a size of 0 then fails against 40 instead of comparing garbage.
struct FmtFields {
    unsigned size = 0, tag = 0, channels = 0, rate = 0, avg = 0, align = 0, bits = 0, cb = 0, valid = 0, mask = 0;
    std::string subformat;
};

// The extraction order below must match the print order in kFmtReader, since the line carries no
// names. The reader prints decimal numbers, so the extensible tag arrives as 65534, and the
// subformat comes last as one word of 32 hex digits.
FmtFields ReadFmt(const std::string& script, const std::string& wav) {
    FmtFields f;
    std::istringstream in(wavetest::RunTool("python3 '" + script + "' '" + wav + "'"));
    in >> f.size >> f.tag >> f.channels >> f.rate >> f.avg >> f.align >> f.bits >> f.cb >> f.valid >> f.mask >> f.subformat;
    return f;
}

// A GUID's bytes as a file stores them.
std::string GuidHex(const GUID& g) {
    // Used for 16 digits and a terminator first, then again for single bytes.
    char text[40];
    // Data1, Data2 and Data3 are integers that a file stores low byte first, so they are taken
    // apart by shifts; Data4 is a byte array and keeps its order. The PCM subtype
    // 00000001-0000-0010-8000-00AA00389B71 gives 0100000000001000800000aa00389b71.
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x%02x%02x", unsigned(g.Data1 & 0xFF),
                  unsigned(g.Data1 >> 8 & 0xFF), unsigned(g.Data1 >> 16 & 0xFF), unsigned(g.Data1 >> 24),
                  unsigned(g.Data2 & 0xFF), unsigned(g.Data2 >> 8), unsigned(g.Data3 & 0xFF), unsigned(g.Data3 >> 8));
    std::string out = text;
    for (BYTE b : g.Data4) {
        std::snprintf(text, sizeof text, "%02x", b);
        out += text;
    }
    return out;
}

// Builds the full structure and derives the sizes from the arguments. The bits are those of the
// container and must be whole bytes, because the block size divides by 8 and drops a remainder.
WAVEFORMATEXTENSIBLE Extensible(WORD channels, DWORD rate, WORD bits, WORD valid, DWORD mask, const GUID& sub) {
    WAVEFORMATEXTENSIBLE x{};
    x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    x.Format.nChannels = channels;
    x.Format.nSamplesPerSec = rate;
    x.Format.wBitsPerSample = bits;
    // Six channels of 24 bits give 6 * 24 / 8 = 18 bytes per frame, and at 48000 Hz the next line
    // gets 864000 bytes per second.
    x.Format.nBlockAlign = WORD(channels * bits / 8);
    x.Format.nAvgBytesPerSec = rate * x.Format.nBlockAlign;
    // The bytes behind the 18 of WAVEFORMATEX: 2 for the valid bits, 4 for the mask and 16 for the
    // GUID. Together they make the 40 the tests expect as chunk size.
    x.Format.cbSize = 22;
    x.Samples.wValidBitsPerSample = valid;
    x.dwChannelMask = mask;
    x.SubFormat = sub;
    return x;
}

// Compares field by field with EXPECT, so one run names each field that differs and "what" tells
// which case and stage it came from. The GUIDs go through GuidHex to be readable in a failure.
void ExpectSameFormat(const WAVEFORMATEXTENSIBLE& got, const WAVEFORMATEXTENSIBLE& want, const std::string& what) {
    EXPECT_EQ(got.Format.wFormatTag, want.Format.wFormatTag) << what;
    EXPECT_EQ(got.Format.nChannels, want.Format.nChannels) << what;
    EXPECT_EQ(got.Format.nSamplesPerSec, want.Format.nSamplesPerSec) << what;
    EXPECT_EQ(got.Format.nAvgBytesPerSec, want.Format.nAvgBytesPerSec) << what;
    EXPECT_EQ(got.Format.nBlockAlign, want.Format.nBlockAlign) << what;
    EXPECT_EQ(got.Format.wBitsPerSample, want.Format.wBitsPerSample) << what;
    EXPECT_EQ(got.Format.cbSize, want.Format.cbSize) << what;
    EXPECT_EQ(got.Samples.wValidBitsPerSample, want.Samples.wValidBitsPerSample) << what;
    EXPECT_EQ(got.dwChannelMask, want.dwChannelMask) << what;
    EXPECT_EQ(GuidHex(got.SubFormat), GuidHex(want.SubFormat)) << what;
}

class WaveExtensible : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_TOOL(wavetest::HaveSox(), "sox is not installed");
        TALVO_REQUIRE_TOOL(wavetest::HavePython(), "python3 is not installed");
        script = dir.file("fmt.py");
        // The length leaves out the literal's terminating zero, which must not end up in the
        // script.
        ASSERT_TRUE(wavetest::WriteBytes(script, std::vector<BYTE>(kFmtReader, kFmtReader + std::char_traits<char>::length(kFmtReader))));
    }
    // Open answers E_INVALIDARG without an error UI, so even these plain tests supply one. The
    // files hold a pointer to the fixture's member and must not outlive the fixture; as locals of
    // the test bodies they don't.
    WaveFileServices Services() {
        WaveFileServices s;
        s.errorUI = &ui;
        return s;
    }
    talvotest::TempDir dir;
    wavefiletest::RecordingErrorUI ui;
    std::string script;
};

TEST_F(WaveExtensible, OurFilesStoreThePackedFormAndReadBackTheStructure) {
    // Each mask has as many bits set as the case has channels: 0x60F has six, as 0x3F does, but
    // names other speakers. The valid bits equal the container's in each case.
    const struct Case {
        const char* name;
        WAVEFORMATEXTENSIBLE format;
        const char* encoding;  // as soxi names it
        unsigned soxBits;      // soxi -b: the bits that carry the value
    } cases[] = {
        {"stereo24", Extensible(2, 48000, 24, 24, 0x3, KSDATAFORMAT_SUBTYPE_PCM), "Signed Integer PCM", 24},
        {"six16", Extensible(6, 44100, 16, 16, 0x3F, KSDATAFORMAT_SUBTYPE_PCM), "Signed Integer PCM", 16},
        {"six24", Extensible(6, 48000, 24, 24, 0x60F, KSDATAFORMAT_SUBTYPE_PCM), "Signed Integer PCM", 24},
        {"quad32", Extensible(4, 96000, 32, 32, 0x33, KSDATAFORMAT_SUBTYPE_PCM), "Signed Integer PCM", 32},
        // sox warns that this one lacks an "extended part": it reads float only in the plain form.
        {"sixfloat", Extensible(6, 48000, 32, 32, 0x3F, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT), "Floating Point PCM", 32},
    };
    const LONG frames = 1001;  // odd: the data does not end on a page
    for (const Case& c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".wav");
        // A reference, not a copy: WriteHeader gets &f and needs the 22 extension bytes that
        // follow it inside c.format. A WAVEFORMATEX copied out would have nothing valid behind it.
        const WAVEFORMATEX& f = c.format.Format;
        std::vector<BYTE> samples = wavetest::TestSamples(size_t(frames) * f.nBlockAlign, f.nChannels);
        // The tag is WAVE_FORMAT_EXTENSIBLE in each case, so the encoding has to be asked for
        // through the helper, which looks past the tag.
        if (WaveFormatEncoding(&f) == WAVE_FORMAT_IEEE_FLOAT) {
            for (size_t i = 0; i + 4 <= samples.size(); i += 4) {
                // Replaces the byte pattern with ordinary float values: i = 0 gives -1000 / 2048 =
                // -0.48828125 and i = 2000 gives 1000 / 2048. They stay within half of full scale,
                // and dividing by a power of two keeps them exact.
                const float v = float(int(i % 2001) - 1000) / 2048.0f;
                std::memcpy(&samples[i], &v, 4);
            }
        }
        {
            // The block ends the writer's life before other programs and the second object open
            // the file.
            CRiffWaveFile w(Services());
            ASSERT_EQ(w.Open(TalvoWidePath(path).c_str(), AUDFILE_CREATE, f.nBlockAlign, 0), S_OK) << c.name;
            ASSERT_EQ(w.WriteHeader(&f), S_OK) << c.name;
            // The cast relies on the object keeping the whole structure behind the WAVEFORMATEX
            // pointer it returns, which holds for an extensible header.
            ExpectSameFormat(*reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(w.GetWaveFormat()), c.format,
                             std::string(c.name) + " as written");
            // Write counts frames, not bytes: for six24 the 1001 frames are 18018 bytes.
            ASSERT_EQ(w.Write(samples.data(), frames), frames) << c.name;
            ASSERT_EQ(w.Close(), S_OK) << c.name;
        }
        // From here on the file is judged by readers that share no code with the writer: first the
        // raw chunk, then sox.
        const FmtFields got = ReadFmt(script, path);
        EXPECT_EQ(got.size, 40u) << c.name;
        EXPECT_EQ(got.tag, 0xFFFEu) << c.name;
        EXPECT_EQ(got.channels, f.nChannels) << c.name;
        EXPECT_EQ(got.rate, f.nSamplesPerSec) << c.name;
        EXPECT_EQ(got.avg, f.nAvgBytesPerSec) << c.name;
        EXPECT_EQ(got.align, f.nBlockAlign) << c.name;
        EXPECT_EQ(got.bits, f.wBitsPerSample) << c.name;
        EXPECT_EQ(got.cb, 22u) << c.name;
        EXPECT_EQ(got.valid, c.format.Samples.wValidBitsPerSample) << c.name;
        EXPECT_EQ(got.mask, c.format.dwChannelMask) << c.name;
        EXPECT_EQ(got.subformat, GuidHex(c.format.SubFormat)) << c.name;

        // soxi ends its answer with a newline, hence the "\n" in the expected strings. The -s
        // count is compared with frames, so it is 1001 for six channels too.
        EXPECT_EQ(wavetest::RunTool("soxi -c '" + path + "'"), std::to_string(f.nChannels) + "\n") << c.name;
        EXPECT_EQ(wavetest::RunTool("soxi -r '" + path + "'"), std::to_string(f.nSamplesPerSec) + "\n") << c.name;
        EXPECT_EQ(wavetest::RunTool("soxi -s '" + path + "'"), std::to_string(frames) + "\n") << c.name;
        EXPECT_EQ(wavetest::RunTool("soxi -b '" + path + "'"), std::to_string(c.soxBits) + "\n") << c.name;
        EXPECT_EQ(wavetest::RunTool("soxi -e '" + path + "'"), std::string(c.encoding) + "\n") << c.name;
        if (WaveFormatEncoding(&f) == WAVE_FORMAT_PCM) {
            const std::string raw = dir.file(std::string(c.name) + ".raw");
            wavetest::RunTool("sox '" + path + "' -t raw '" + raw + "'");
            // Raw output has no header, so equality also shows that sox finds the data's start and
            // end where the writer put them.
            EXPECT_EQ(wavetest::ReadBytes(raw), samples) << c.name;
        }

        CRiffWaveFile r(Services());
        // A reader passes no block size; the format comes from the file.
        ASSERT_EQ(r.Open(TalvoWidePath(path).c_str(), AUDFILE_READ, 0, 0), S_OK) << c.name;
        EXPECT_EQ(r.GetLength(), frames) << c.name;
        ExpectSameFormat(*reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(r.GetWaveFormat()), c.format,
                         std::string(c.name) + " read back");
        WAVEFORMATEXTENSIBLE copy{};
        ASSERT_EQ(r.CopyWaveFormat(&copy.Format, sizeof copy), S_OK);
        ExpectSameFormat(copy, c.format, std::string(c.name) + " copied");
        EXPECT_EQ(WaveFormatEncoding(&copy.Format), WaveFormatEncoding(&f)) << c.name;
        EXPECT_EQ(WaveFormatValidBits(&copy.Format), c.format.Samples.wValidBitsPerSample) << c.name;
        // A short buffer takes only what it holds.
        WAVEFORMATEX head{};
        // A marker that a copy of the real format would overwrite with 22.
        head.cbSize = 0x7777;
        // The 16 bytes end just before cbSize: wBitsPerSample lies at offset 14 and must arrive,
        // cbSize at 16 must keep the marker.
        ASSERT_EQ(r.CopyWaveFormat(&head, 16), S_OK);
        EXPECT_EQ(head.wBitsPerSample, f.wBitsPerSample) << c.name;
        EXPECT_EQ(head.cbSize, 0x7777) << c.name;
        std::vector<BYTE> back(samples.size());
        EXPECT_EQ(r.Read(0, AUDFILE_SEEK_BEGIN, back.data(), frames), frames) << c.name;
        EXPECT_EQ(back, samples) << c.name;
    }
}

// sox writes the extensible form for more than two channels or more than 16 bits (float it
// writes plain, and samples padded in their container it does not read at all): the object
// decodes its packed bytes into the structure the python3 reader sees.
TEST_F(WaveExtensible, SoxFilesReadIntoTheStructure) {
    // The cases reach the extensible form by different ways: sox3x16 by its channels alone,
    // sox2x24 and sox1x32 by their bits alone, and sox6x24 by both.
    const struct {
        const char* name;
        const char* args;
    } cases[] = {{"sox6x24", "-c 6 -b 24"}, {"sox3x16", "-c 3 -b 16"}, {"sox2x24", "-c 2 -b 24"}, {"sox1x32", "-c 1 -b 32"}};
    for (const auto& c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".wav");
        // At 48000 Hz, 0.05 seconds make 2400 frames.
        ASSERT_TRUE(talvotest::RunTool("sox -n -r 48000 " + std::string(c.args) + " '" + path + "' synth 0.05 sine 440 2>&1").Ok());
        const FmtFields want = ReadFmt(script, path);
        // Stops the test if sox wrote the plain form, whose chunk has no valid bits, mask or
        // subformat, so the reader's values for them would mean nothing.
        ASSERT_EQ(want.tag, 0xFFFEu) << c.name;
        CRiffWaveFile r(Services());
        ASSERT_EQ(r.Open(TalvoWidePath(path).c_str(), AUDFILE_READ, 0, 0), S_OK) << c.name;
        WAVEFORMATEXTENSIBLE got{};
        ASSERT_EQ(r.CopyWaveFormat(&got.Format, sizeof got), S_OK);
        EXPECT_EQ(got.Format.nChannels, want.channels) << c.name;
        EXPECT_EQ(got.Format.nBlockAlign, want.align) << c.name;
        EXPECT_EQ(got.Format.wBitsPerSample, want.bits) << c.name;
        EXPECT_EQ(got.Samples.wValidBitsPerSample, want.valid) << c.name;
        EXPECT_EQ(got.dwChannelMask, want.mask) << c.name;
        EXPECT_EQ(GuidHex(got.SubFormat), want.subformat) << c.name;
        // The frame count is taken from soxi rather than worked out from the duration, so the two
        // readers are held against each other.
        EXPECT_EQ(std::to_string(r.GetLength()) + "\n", wavetest::RunTool("soxi -s '" + path + "'")) << c.name;
    }
}

}  // namespace waveexttest
