// The codec manager's one stream: PCM of 8, 16 or 24 bits to 16-bit PCM at the same channels and
// rate, checked against sox's own conversion (without dither); every other pair is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/mm/Acm.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

// Drives the codec manager's stream calls from opening to closing and checks results, byte counts
// and samples. AcmFormat and AcmHeader build the structures. AcmConvert runs one whole conversion
// with them, in the order the calls need: open, size, prepare, convert, unprepare, close. The
// sample and sox tests go through AcmConvert, while the other two tests call the stream functions
// directly to reach refusals and part conversions. The tests share no state.
WAVEFORMATEX AcmFormat(WORD tag, WORD channels, DWORD rate, WORD bits) {
    WAVEFORMATEX f = MakePcmFormat(channels, rate, bits);
    // Only the tag changes; the other fields stay as MakePcmFormat filled them for these channels,
    // rate and bits.
    f.wFormatTag = tag;
    return f;
}

// The header points into both vectors and copies nothing, so they must outlive it and must not be
// resized while it is in use.
ACMSTREAMHEADER AcmHeader(std::vector<BYTE>& in, std::vector<BYTE>& out) {
    ACMSTREAMHEADER h{};
    h.cbStruct = sizeof h;
    h.pbSrc = in.data();
    h.cbSrcLength = DWORD(in.size());
    h.pbDst = out.data();
    h.cbDstLength = DWORD(out.size());
    return h;
}

// Converts bytes through a stream from `from` to 16-bit PCM; the output bytes.
std::vector<BYTE> AcmConvert(WAVEFORMATEX from, std::vector<BYTE> in) {
    // Channels and rate come from the source, so the pair can differ only in tag and sample depth.
    WAVEFORMATEX to = AcmFormat(WAVE_FORMAT_PCM, from.nChannels, from.nSamplesPerSec, 16);
    HACMSTREAM s = nullptr;
    EXPECT_EQ(acmStreamOpen(&s, nullptr, &from, &to, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME), MMSYSERR_NOERROR);
    // EXPECT_EQ records a failed open but does not stop, so a null handle ends here with an empty
    // result.
    if (!s) return {};
    DWORD outBytes = 0;
    EXPECT_EQ(acmStreamSize(s, DWORD(in.size()), &outBytes, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
    // The stream's own answer sizes the output, so a full conversion must fill it exactly: 15
    // bytes of 24-bit mono are 5 frames and give 10 bytes.
    std::vector<BYTE> out(outBytes);
    ACMSTREAMHEADER h = AcmHeader(in, out);
    EXPECT_EQ(acmStreamPrepareHeader(s, &h, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamConvert(s, &h, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
    EXPECT_EQ(h.cbSrcLengthUsed, in.size());
    EXPECT_EQ(h.cbDstLengthUsed, out.size());
    // The done flag is checked straight after the call returns; nothing waits for a callback.
    EXPECT_TRUE(h.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);
    EXPECT_EQ(acmStreamUnprepareHeader(s, &h, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamClose(s, 0), MMSYSERR_NOERROR);
    return out;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<BYTE> AcmReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Acm, OnlyPcmToSixteenBitsAtTheSameRateAndChannelsOpens) {
    struct Case {
        const char* what;
        WAVEFORMATEX from, to;
        MMRESULT expected;
    };
    const Case cases[] = {
        {"8-bit mono", AcmFormat(1, 1, 44100, 8), AcmFormat(1, 1, 44100, 16), MMSYSERR_NOERROR},
        {"16-bit stereo", AcmFormat(1, 2, 48000, 16), AcmFormat(1, 2, 48000, 16), MMSYSERR_NOERROR},
        {"24-bit stereo", AcmFormat(1, 2, 96000, 24), AcmFormat(1, 2, 96000, 16), MMSYSERR_NOERROR},
        {"32-bit integer", AcmFormat(1, 1, 44100, 32), AcmFormat(1, 1, 44100, 16), ACMERR_NOTPOSSIBLE},
        {"float", AcmFormat(3, 1, 44100, 32), AcmFormat(1, 1, 44100, 16), ACMERR_NOTPOSSIBLE},
        {"another rate", AcmFormat(1, 1, 44100, 16), AcmFormat(1, 1, 48000, 16), ACMERR_NOTPOSSIBLE},
        {"another channel count", AcmFormat(1, 2, 44100, 16), AcmFormat(1, 1, 44100, 16), ACMERR_NOTPOSSIBLE},
        {"to 24 bits", AcmFormat(1, 1, 44100, 16), AcmFormat(1, 1, 44100, 24), ACMERR_NOTPOSSIBLE},
        {"to 8 bits", AcmFormat(1, 1, 44100, 16), AcmFormat(1, 1, 44100, 8), ACMERR_NOTPOSSIBLE},
        {"ADPCM", AcmFormat(2, 1, 44100, 4), AcmFormat(1, 1, 44100, 16), ACMERR_NOTPOSSIBLE},
        {"20 bits in 3 bytes", [] {
             // Built as 24 bits and then relabelled, so the frame size stays that of 3-byte
             // samples while the depth says 20.
             WAVEFORMATEX f = AcmFormat(1, 1, 44100, 24);
             f.wBitsPerSample = 20;
             return f;
         }(),
         AcmFormat(1, 1, 44100, 16), ACMERR_NOTPOSSIBLE},
        {"no channels", AcmFormat(1, 0, 44100, 16), AcmFormat(1, 0, 44100, 16), ACMERR_NOTPOSSIBLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The calls take pointers to non-const formats, so each const case is copied first.
        WAVEFORMATEX from = c.from, to = c.to;
        // A query needs no place for a handle and leaves no stream to close.
        EXPECT_EQ(acmStreamOpen(nullptr, nullptr, &from, &to, nullptr, 0, 0, ACM_STREAMOPENF_QUERY), c.expected);
        // Starting from a non-null value proves that a refused open writes null to the handle.
        HACMSTREAM s = reinterpret_cast<HACMSTREAM>(1);
        EXPECT_EQ(acmStreamOpen(&s, nullptr, &from, &to, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME), c.expected);
        EXPECT_EQ(s != nullptr, c.expected == MMSYSERR_NOERROR);
        if (s) {
            EXPECT_EQ(acmStreamClose(s, 0), MMSYSERR_NOERROR);
        }
    }
    // Both formats are a valid pair, so each refusal below comes from the one argument that is
    // wrong.
    WAVEFORMATEX from = AcmFormat(1, 1, 44100, 16), to = from;
    HACMSTREAM s = nullptr;
    EXPECT_EQ(acmStreamOpen(nullptr, nullptr, &from, &to, nullptr, 0, 0, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(acmStreamOpen(&s, nullptr, nullptr, &to, nullptr, 0, 0, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(acmStreamOpen(&s, nullptr, &from, &to, nullptr, 0, 0, ACM_STREAMOPENF_ASYNC), MMSYSERR_INVALFLAG);
    EXPECT_EQ(acmStreamOpen(&s, reinterpret_cast<HACMDRIVER>(1), &from, &to, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
    // The 1 is the callback argument: a stream with a callback is refused even when no callback
    // flag is given.
    EXPECT_EQ(acmStreamOpen(&s, nullptr, &from, &to, nullptr, 1, 0, 0), ACMERR_NOTPOSSIBLE);
    EXPECT_EQ(s, nullptr);
}

TEST(Acm, SizesAndHeadersFollowWholeFrames) {
    // A source frame is 2 x 3 = 6 bytes and a destination frame 2 x 2 = 4, so 600 bytes are 100
    // frames and become 400.
    WAVEFORMATEX from = AcmFormat(1, 2, 44100, 24), to = AcmFormat(1, 2, 44100, 16);
    HACMSTREAM s = nullptr;
    ASSERT_EQ(acmStreamOpen(&s, nullptr, &from, &to, nullptr, 0, 0, 0), MMSYSERR_NOERROR);
    DWORD n = 0;
    EXPECT_EQ(acmStreamSize(s, 600, &n, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
    EXPECT_EQ(n, 400u);
    EXPECT_EQ(acmStreamSize(s, 605, &n, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);  // a part frame is left
    EXPECT_EQ(n, 400u);
    EXPECT_EQ(acmStreamSize(s, 400, &n, ACM_STREAMSIZEF_DESTINATION), MMSYSERR_NOERROR);
    EXPECT_EQ(n, 600u);
    // Five bytes hold no whole frame, which is an error and not a size of 0.
    EXPECT_EQ(acmStreamSize(s, 5, &n, ACM_STREAMSIZEF_SOURCE), ACMERR_NOTPOSSIBLE);
    // 0xFFFFFFF0 / 4 frames of 6 bytes each need about 6.4 billion bytes, more than a DWORD can
    // hold.
    EXPECT_EQ(acmStreamSize(s, 0xFFFFFFF0u, &n, ACM_STREAMSIZEF_DESTINATION), ACMERR_NOTPOSSIBLE);
    EXPECT_EQ(acmStreamSize(s, 600, nullptr, ACM_STREAMSIZEF_SOURCE), MMSYSERR_INVALPARAM);
    EXPECT_EQ(acmStreamSize(nullptr, 600, &n, ACM_STREAMSIZEF_SOURCE), MMSYSERR_INVALHANDLE);

    // A destination that holds fewer frames than the source: only those are converted.
    std::vector<BYTE> in(6 * 10, 0x11), out(4 * 3, 0);
    ACMSTREAMHEADER h = AcmHeader(in, out);
    EXPECT_EQ(acmStreamConvert(s, &h, 0), ACMERR_UNPREPARED);
    ASSERT_EQ(acmStreamPrepareHeader(s, &h, 0), MMSYSERR_NOERROR);
    // A second stream with the same formats shows that a prepared header belongs to the stream
    // that prepared it.
    HACMSTREAM other = nullptr;
    ASSERT_EQ(acmStreamOpen(&other, nullptr, &from, &to, nullptr, 0, 0, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamConvert(other, &h, 0), ACMERR_UNPREPARED);
    EXPECT_EQ(acmStreamUnprepareHeader(other, &h, 0), ACMERR_UNPREPARED);
    EXPECT_EQ(acmStreamClose(other, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(acmStreamConvert(s, &h, 0), MMSYSERR_NOERROR);
    // The destination has room for 3 of the 10 frames: 3 x 6 = 18 bytes read and 3 x 4 = 12
    // written.
    EXPECT_EQ(h.cbSrcLengthUsed, 18u);
    EXPECT_EQ(h.cbDstLengthUsed, 12u);
    EXPECT_EQ(acmStreamUnprepareHeader(s, &h, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamUnprepareHeader(s, &h, 0), ACMERR_UNPREPARED);
    ACMSTREAMHEADER small{};
    // The declared size is smaller than the structure, so the header is refused before use.
    small.cbStruct = 8;
    EXPECT_EQ(acmStreamPrepareHeader(s, &small, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(acmStreamClose(s, 0), MMSYSERR_NOERROR);
}

TEST(Acm, SamplesByHandAtTheEdges) {
    struct Case {
        const char* what;
        WORD bits;
        std::vector<BYTE> in;
        std::vector<int16_t> out;
    };
    // 8-bit samples are unsigned around 0x80, so 0xFF becomes (255 - 128) x 256 = 32512 and 0x81
    // becomes 256.
    const Case cases[] = {
        {"8-bit", 8, {0x00, 0x80, 0xFF, 0x81}, {-32768, 0, 32512, 256}},
        {"16-bit", 16, {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00}, {-32768, 32767, 1}},
        // 0x7FFFFF rounds up past the top and stays there; 0x000080 rounds half up to 1, 0xFFFF7F to -1.
        {"24-bit", 24, {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x80, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0x7F, 0x00, 0x00},
         {32767, -32768, 1, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<BYTE> out = AcmConvert(AcmFormat(1, 1, 8000, c.bits), c.in);
        // This must stop the test on a mismatch, because the loop below indexes out by the
        // expected count.
        ASSERT_EQ(out.size(), 2 * c.out.size());
        // Two little-endian bytes are joined as unsigned and then read as signed: 0x00, 0x80 give
        // 0x8000, which is -32768.
        for (size_t i = 0; i < c.out.size(); ++i)
            EXPECT_EQ(int16_t(uint16_t(out[2 * i] | (out[2 * i + 1] << 8))), c.out[i]) << i;
    }
}

TEST(Acm, ConversionsEqualSoxWithoutDither) {
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir dir;
    struct Case {
        WORD bits, channels;
    };
    for (const Case c : {Case{8, 1}, Case{8, 2}, Case{16, 2}, Case{24, 1}, Case{24, 2}}) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.channels) + " channels");
        const std::string raw = dir.file("in.raw"), ours = dir.file("ours.raw"), theirs = dir.file("theirs.raw");
        // 8-bit PCM is unsigned and the wider depths are signed; sox has to be told, since raw
        // files carry no header.
        const std::string type = c.bits == 8 ? "-e unsigned-integer" : "-e signed-integer";
        const std::string layout = " -r 8000 -c " + std::to_string(c.channels) + " -b " + std::to_string(c.bits) + " " + type;
        // The noise is generated once into a file that both converters read, so they work on
        // identical samples.
        ASSERT_TRUE(talvotest::RunTool("sox -D -n -t raw" + layout + " '" + raw +
                                       "' synth 0.2 sine 300 sine 1100 whitenoise gain -2 2>&1")
                        .Ok());
        const std::vector<BYTE> out = AcmConvert(AcmFormat(1, c.channels, 8000, c.bits), AcmReadFile(raw));
        std::ofstream(ours, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
        // -D turns dither off; the noise it adds when reducing 24 bits to 16 would make a
        // byte-for-byte comparison fail.
        ASSERT_TRUE(talvotest::RunTool("sox -D -t raw" + layout + " '" + raw + "' -t raw -b 16 -e signed-integer '" +
                                       theirs + "' 2>&1")
                        .Ok());
        const std::vector<BYTE> expected = AcmReadFile(theirs);
        ASSERT_EQ(out.size(), expected.size());
        EXPECT_TRUE(out == expected);
    }
}

}  // namespace
