// The wave format builder and tests: the built blocks field by field, against a table of shapes;
// the acceptance test of offered types; the float and PCM tests of a block; and WAVs whose fmt
// chunk is a built block, read back by soxi and ffprobe.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dshow/Filter.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/WaveMediaType.h"
#include "platform/mm/WaveFormat.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaveBlockFile.h"

namespace {

// Builds wave media types, reads their blocks back and feeds them, whole or deliberately altered,
// to the acceptance check. Most tests walk a table of cases: a row gives the shape to ask for and
// the result expected, and a scoped trace names the row that fails. The builder also takes an
// optional speaker layout, which it asks channel by channel for mask bits; a scripted layout here
// supplies bits or a failure. The float, PCM and frame size functions are tested on blocks filled
// in by hand, and the last test writes built blocks into WAV files for outside tools to read. Each
// built type frees its format block when its holder goes out of scope.
struct Built {
    AM_MEDIA_TYPE type{};
    ~Built() { FreeMediaType(type); }
    const WAVEFORMATEX& Format() const { return *reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat); }
    // Valid only for a block of the full extensible size. Plain blocks end after the 18 bytes of
    // WAVEFORMATEX, and reading the mask or the sub-format from one would run past the allocation.
    const WAVEFORMATEXTENSIBLE& Ext() const { return *reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(type.pbFormat); }
};

// Speaker codes turned into their mask bits as the surround configuration does.
struct SpeakerCodes final : IWaveSpeakerLayout {
    std::vector<DWORD> codes;
    HRESULT failure = S_OK;
    // No channel has this index, so by default no failure is forced.
    DWORD failAt = ~0u;
    HRESULT GetChannelMaskBit(DWORD channel, DWORD* bit) override {
        // Indexed by speaker code, not by channel. The codes 0, 2, 1, 10, 3, 5 give 0x1, 0x2, 0x4,
        // 0x8, 0x10 and 0x20, which together make the mask 0x3F expected of the 5.1 case. A code
        // above 10 yields no bit but still succeeds.
        static const DWORD kBits[] = {0x1, 0x4, 0x2, 0x10, 0x100, 0x20, 0x200, 0x400, 0x40, 0x80, 0x8};
        // Tested before the range, so a forced failure wins even for a channel that has a code.
        if (channel == failAt) return failure;
        if (channel >= codes.size()) return E_INVALIDARG;
        *bit = codes[channel] <= 10 ? kBits[codes[channel]] : 0;
        return S_OK;
    }
};

// The fields after result count only when the build succeeds; refused rows fill them with zeros
// that nobody reads. For the others, blockAlign is channels times bytes per sample and
// bytesPerSecond is that times the rate: six channels at 32 bits give 24, and 24 * 48000 =
// 1152000.
struct BuildCase {
    const char* what;
    WORD tag, channels;
    DWORD rate;
    WORD bits;
    std::vector<DWORD> speakers;  // empty: no layout
    HRESULT result;
    ULONG blockBytes;
    WORD blockAlign;
    DWORD bytesPerSecond;
    WORD cbSize;
    bool floatSubtype;
    DWORD mask;  // extensible only
};

// Some rows fix rules that are easy to break. Without a layout the mask is 0x1 for no channel or
// one, and 0x3 for more, even for six. A width of 32 bits gives the float subtype even under the
// PCM tag, while the float tag itself is refused at 16 and 24 bits.
const BuildCase kBuildCases[] = {
    {"PCM mono 16", 1, 1, 44100, 16, {}, S_OK, sizeof(WAVEFORMATEX), 2, 88200, 0, false, 0},
    {"extensible stereo 24", 0xFFFE, 2, 48000, 24, {}, S_OK, sizeof(WAVEFORMATEXTENSIBLE), 6, 288000, 22, false, 0x3},
    {"extensible six channels without a layout", 0xFFFE, 6, 48000, 32, {}, S_OK, sizeof(WAVEFORMATEXTENSIBLE), 24,
     1152000, 22, true, 0x3},
    {"extensible 5.1 layout", 0xFFFE, 6, 48000, 32, {0, 2, 1, 10, 3, 5}, S_OK, sizeof(WAVEFORMATEXTENSIBLE), 24,
     1152000, 22, true, 0x3F},
    {"extensible mono", 0xFFFE, 1, 22050, 16, {}, S_OK, sizeof(WAVEFORMATEXTENSIBLE), 2, 44100, 22, false, 0x1},
    {"extensible no channels", 0xFFFE, 0, 22050, 16, {}, S_OK, sizeof(WAVEFORMATEXTENSIBLE), 0, 0, 22, false, 0x1},
    {"PCM tag at 32 bits is float by width", 1, 2, 44100, 32, {}, S_OK, sizeof(WAVEFORMATEX), 8, 352800, 0, true, 0},
    {"float 64", 3, 2, 96000, 64, {}, S_OK, sizeof(WAVEFORMATEX), 16, 1536000, 0, true, 0},
    {"width 0 is not tested", 1, 2, 44100, 0, {}, S_OK, sizeof(WAVEFORMATEX), 0, 0, 0, false, 0},
    {"another tag", 0x55, 2, 44100, 16, {}, S_OK, sizeof(WAVEFORMATEX), 4, 176400, 0, false, 0},
    {"float at 24 bits", 3, 2, 44100, 24, {}, E_INVALIDARG, 0, 0, 0, 0, false, 0},
    {"8 bits", 1, 2, 44100, 8, {}, E_INVALIDARG, 0, 0, 0, 0, false, 0},
    {"72 bits", 0xFFFE, 2, 44100, 72, {}, E_INVALIDARG, 0, 0, 0, 0, false, 0},
    {"float at 16 bits", 3, 1, 44100, 16, {}, E_INVALIDARG, 0, 0, 0, 0, false, 0},
};

TEST(WaveMediaType, BuiltBlocksHoldTheShapeAsked) {
    for (const BuildCase& c : kBuildCases) {
        SCOPED_TRACE(c.what);
        Built b;
        SpeakerCodes layout;
        layout.codes = c.speakers;
        // A row without speakers must pass null and not the empty layout, since an empty
        // SpeakerCodes answers E_INVALIDARG for channel 0 and would fail the build.
        ASSERT_EQ(SetWaveMediaTypeFormat(&b.type, c.tag, c.channels, c.rate, c.bits, c.speakers.empty() ? nullptr : &layout),
                  c.result);
        if (FAILED(c.result)) {
            EXPECT_EQ(b.type.pbFormat, nullptr) << "a refused width allocates nothing";
            continue;
        }
        // ASSERT, because the checks below dereference the block.
        ASSERT_NE(b.type.pbFormat, nullptr);
        EXPECT_EQ(b.type.cbFormat, c.blockBytes);
        EXPECT_EQ(b.Format().wFormatTag, c.tag);
        EXPECT_EQ(b.Format().nChannels, c.channels);
        EXPECT_EQ(b.Format().nSamplesPerSec, c.rate);
        EXPECT_EQ(b.Format().wBitsPerSample, c.bits);
        EXPECT_EQ(b.Format().nBlockAlign, c.blockAlign);
        EXPECT_EQ(b.Format().nAvgBytesPerSec, c.bytesPerSecond);
        EXPECT_EQ(b.Format().cbSize, c.cbSize);
        EXPECT_EQ(b.type.majortype, MEDIATYPE_Audio);
        EXPECT_EQ(b.type.formattype, FORMAT_WaveFormatEx);
        EXPECT_EQ(b.type.subtype, c.floatSubtype ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM);
        EXPECT_TRUE(b.type.bFixedSizeSamples);
        EXPECT_FALSE(b.type.bTemporalCompression);
        // One sample of the media type is one frame across all channels, hence the same number as
        // nBlockAlign.
        EXPECT_EQ(b.type.lSampleSize, c.blockAlign);
        EXPECT_EQ(b.type.pUnk, nullptr);
        // The guard also protects the reads: only this tag comes with a block long enough for
        // Ext().
        if (c.tag == WAVE_FORMAT_EXTENSIBLE) {
            EXPECT_EQ(b.Ext().dwChannelMask, c.mask);
            EXPECT_EQ(b.Ext().Samples.wValidBitsPerSample, c.bits);
            EXPECT_EQ(b.Ext().SubFormat, c.floatSubtype ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM);
        }
    }
}

TEST(WaveMediaType, ALayoutThatFailsAChannelFailsTheBuildWithItsResult) {
    Built b;
    SpeakerCodes layout;
    layout.codes = {0, 2, 1, 10, 3, 5};
    // Channel 3 has a valid code, 10, so the E_FAIL can only come from the forced failure, passed
    // on by the builder unchanged.
    layout.failAt = 3;
    layout.failure = E_FAIL;
    EXPECT_EQ(SetWaveMediaTypeFormat(&b.type, 0xFFFE, 6, 48000, 24, &layout), E_FAIL);
    // A layout with fewer channels than asked refuses the first one past its end.
    Built more;
    layout.failAt = ~0u;
    // Six codes serve channels 0 to 5, and channel 6 is the first to get E_INVALIDARG.
    EXPECT_EQ(SetWaveMediaTypeFormat(&more.type, 0xFFFE, 8, 48000, 24, &layout), E_INVALIDARG);
    EXPECT_EQ(SetWaveMediaTypeFormat(nullptr, 1, 2, 44100, 16, nullptr), E_INVALIDARG);
}

TEST(WaveMediaType, AChannelMaskLayoutNamesTheMasksBitsInOrder) {
    Built b;
    CChannelMaskLayout layout(0x60F);  // FL FR FC LFE SL SR
    ASSERT_EQ(SetWaveMediaTypeFormat(&b.type, 0xFFFE, 6, 48000, 32, &layout), S_OK);
    // The mask is the union of the bits the layout returned one at a time: 0x1, 0x2, 0x4, 0x8,
    // 0x200 and 0x400 add up to 0x60F.
    EXPECT_EQ(b.Ext().dwChannelMask, 0x60Fu);
    Built fewer;
    // Running out of bits is no error for this layout, unlike SpeakerCodes, which refuses a
    // channel past its last code.
    CChannelMaskLayout two(0x3);
    ASSERT_EQ(SetWaveMediaTypeFormat(&fewer.type, 0xFFFE, 4, 48000, 32, &two), S_OK);
    EXPECT_EQ(fewer.Ext().dwChannelMask, 0x3u) << "channels past the mask's bits have no speaker";
}

// The built and the asked values are separate so that a row can offer one shape and ask for
// another.
struct CheckCase {
    const char* what;
    WORD builtTag, channels;
    WORD bits;
    WORD askedTag;
    DWORD askedChannels;
    HRESULT result;
};

TEST(WaveMediaType, CheckAcceptsTheWidthsOfEachTag) {
    const CheckCase cases[] = {
        {"PCM 16", 1, 2, 16, 1, 2, S_OK},
        {"PCM 24", 1, 2, 24, 1, 0, S_OK},
        {"PCM 32 refused", 1, 2, 32, 1, 2, VFW_E_INVALIDMEDIATYPE},
        {"float 32", 3, 2, 32, 3, 2, S_OK},
        {"float 64", 3, 1, 64, 3, 1, S_OK},
        {"extensible float 32", 0xFFFE, 6, 32, 0xFFFE, 6, S_OK},
        {"extensible PCM 24", 0xFFFE, 2, 24, 0xFFFE, 2, S_OK},
        {"extensible PCM 20 refused", 0xFFFE, 2, 20, 0xFFFE, 2, VFW_E_INVALIDMEDIATYPE},
        {"another tag at 16", 0x55, 2, 16, 0x55, 2, S_OK},
        {"another tag at 24 refused", 0x55, 2, 24, 0x55, 2, VFW_E_INVALIDMEDIATYPE},
        {"tag other than asked", 1, 2, 16, 3, 2, VFW_E_INVALIDMEDIATYPE},
        {"channels other than asked", 1, 2, 16, 1, 1, VFW_E_INVALIDMEDIATYPE},
        {"channels 0 takes any", 1, 7, 16, 1, 0, S_OK},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        Built b;
        // The builder has to accept every row, including those the check then refuses: it takes
        // the PCM tag at 32 bits and extensible at 20 bits, so building a type does not mean that
        // it passes CheckWaveMediaType.
        ASSERT_EQ(SetWaveMediaTypeFormat(&b.type, c.builtTag, c.channels, 44100, c.bits, nullptr), S_OK);
        EXPECT_EQ(CheckWaveMediaType(&b.type, c.askedTag, c.askedChannels), c.result);
    }
    // A float type at 16 bits (built by hand: the builder refuses it).
    Built f;
    ASSERT_EQ(SetWaveMediaTypeFormat(&f.type, 3, 2, 44100, 32, nullptr), S_OK);
    // Only the width inside the block changes; tag, channels and subtype still match, so the
    // refusal must come from the width.
    reinterpret_cast<WAVEFORMATEX*>(f.type.pbFormat)->wBitsPerSample = 16;
    EXPECT_EQ(CheckWaveMediaType(&f.type, 3, 2), VFW_E_INVALIDMEDIATYPE);
    // An extensible block of another sub-format.
    Built other;
    ASSERT_EQ(SetWaveMediaTypeFormat(&other.type, 0xFFFE, 2, 44100, 16, nullptr), S_OK);
    // The outer subtype of the media type still says PCM, so the check has to look at the
    // SubFormat inside the block to refuse this.
    reinterpret_cast<WAVEFORMATEXTENSIBLE*>(other.type.pbFormat)->SubFormat.Data1 = 0x55;
    EXPECT_EQ(CheckWaveMediaType(&other.type, 0xFFFE, 2), VFW_E_INVALIDMEDIATYPE);
}

TEST(WaveMediaType, CheckRefusesTypesThatAreNoFixedUncompressedAudio) {
    Built good;
    ASSERT_EQ(SetWaveMediaTypeFormat(&good.type, 1, 2, 44100, 16, nullptr), S_OK);
    // The unspoiled type passes first, so each refusal below can be put down to the single change
    // made.
    EXPECT_EQ(CheckWaveMediaType(&good.type, 1, 2), S_OK);
    EXPECT_EQ(CheckWaveMediaType(nullptr, 1, 2), VFW_E_INVALIDMEDIATYPE);
    struct Spoil {
        const char* what;
        void (*apply)(AM_MEDIA_TYPE&);
    };
    // The two wrong GUIDs are real ones put in each other's place, so a check that merely wants
    // them to be set would let them through.
    const Spoil spoils[] = {
        {"temporal compression", [](AM_MEDIA_TYPE& t) { t.bTemporalCompression = TRUE; }},
        {"variable-size samples", [](AM_MEDIA_TYPE& t) { t.bFixedSizeSamples = FALSE; }},
        {"another major type", [](AM_MEDIA_TYPE& t) { t.majortype = FORMAT_WaveFormatEx; }},
        {"another format type", [](AM_MEDIA_TYPE& t) { t.formattype = MEDIATYPE_Audio; }},
        {"no format block", [](AM_MEDIA_TYPE& t) { t.cbFormat = 0; }},
    };
    for (const Spoil& s : spoils) {
        SCOPED_TRACE(s.what);
        AM_MEDIA_TYPE copy{};
        // A fresh copy for each row, with its own format block, keeps the changes from adding up
        // and leaves good intact.
        ASSERT_EQ(CopyMediaType(&copy, &good.type), S_OK);
        s.apply(copy);
        EXPECT_EQ(CheckWaveMediaType(&copy, 1, 2), VFW_E_INVALIDMEDIATYPE);
        FreeMediaType(copy);
    }
    // An extensible block cut short of its sub-format.
    Built ext;
    ASSERT_EQ(SetWaveMediaTypeFormat(&ext.type, 0xFFFE, 2, 44100, 16, nullptr), S_OK);
    // The sub-format starts at byte 24 and takes 16 bytes, so 26 leaves room for a whole
    // WAVEFORMATEX but for only two bytes of the GUID. The tag still promises the rest.
    ext.type.cbFormat = 26;
    EXPECT_EQ(CheckWaveMediaType(&ext.type, 0xFFFE, 2), VFW_E_INVALIDMEDIATYPE);
    // Put back so that the size matches the allocated block again when the destructor frees it.
    ext.type.cbFormat = sizeof(WAVEFORMATEXTENSIBLE);
}

TEST(WaveMediaType, FloatAndPcmTestsAndFrameBytes) {
    struct Case {
        const char* what;
        WORD tag, bits;
        GUID sub;
        HRESULT isFloat, isPcm;
        DWORD frame;  // two channels
    };
    // Differs from the PCM and float sub-formats only in its first field, so a comparison of just
    // the common tail would wrongly accept it.
    const GUID other = {0x55, 0, 0x10, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}};
    // Float and PCM are not opposites: the float tag at 16 bits is neither. Under the PCM tag 32
    // bits count as PCM here, although the builder gives such a type the float subtype.
    const Case cases[] = {
        {"float 32", 3, 32, GUID_NULL, S_OK, S_FALSE, 8},
        {"float tag at 16 bits", 3, 16, GUID_NULL, S_FALSE, S_FALSE, 4},
        {"PCM 16", 1, 16, GUID_NULL, S_FALSE, S_OK, 4},
        {"PCM tag at 32 bits", 1, 32, GUID_NULL, S_FALSE, S_OK, 8},
        {"extensible float", 0xFFFE, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, S_OK, S_FALSE, 8},
        {"extensible float sub-format at 24 bits", 0xFFFE, 24, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, S_FALSE, S_FALSE, 6},
        {"extensible PCM", 0xFFFE, 24, KSDATAFORMAT_SUBTYPE_PCM, S_FALSE, S_OK, 6},
        {"extensible PCM sub-format at 32 bits", 0xFFFE, 32, KSDATAFORMAT_SUBTYPE_PCM, S_FALSE, S_OK, 8},
        {"extensible other", 0xFFFE, 32, other, S_FALSE, S_FALSE, 8},
        {"another tag", 0x55, 32, GUID_NULL, S_FALSE, S_FALSE, 8},
        {"20 bits round up", 1, 20, GUID_NULL, S_FALSE, S_OK, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The full structure is used for every tag, so an extensible tag always has a sub-format
        // behind it. nBlockAlign stays 0, so the expected frame size has to be worked out from
        // channels and width: 20 bits round up to 3 bytes, and two channels make 6.
        WAVEFORMATEXTENSIBLE f{};
        f.Format.wFormatTag = c.tag;
        f.Format.nChannels = 2;
        f.Format.wBitsPerSample = c.bits;
        f.SubFormat = c.sub;
        // Compared with the exact code because S_FALSE is a success code too; SUCCEEDED would take
        // a "no" for a "yes".
        EXPECT_EQ(IsFloatWaveFormat(&f.Format), c.isFloat);
        EXPECT_EQ(IsPcmWaveFormat(&f.Format), c.isPcm);
        EXPECT_EQ(GetWaveFrameBytes(&f.Format), c.frame);
    }
    EXPECT_EQ(IsFloatWaveFormat(nullptr), E_INVALIDARG);
    EXPECT_EQ(IsPcmWaveFormat(nullptr), E_INVALIDARG);
}

// The blocks as the file form: soxi and ffprobe read the shape, the encoding and the layout.
TEST(WaveMediaType, WavsWrittenWithBuiltBlocksReadBackAsBuilt) {
    TALVO_REQUIRE_COMMAND("soxi");
    TALVO_REQUIRE_COMMAND("ffprobe");
    talvotest::TempDir dir;
    struct Case {
        const char* name;
        WORD tag, channels;
        DWORD rate;
        WORD bits;
        std::vector<DWORD> speakers;
        std::string soxi;     // channels, rate, bits, encoding
        std::string ffprobe;  // codec, rate, channels, and the layout of a mask
    };
    const Case cases[] = {
        {"pcm.wav", 1, 1, 44100, 16, {}, "1 44100 16 Signed Integer PCM", "pcm_s16le 44100 1"},
        {"ext24.wav", 0xFFFE, 2, 48000, 24, {}, "2 48000 24 Signed Integer PCM", "pcm_s24le 48000 2 stereo"},
        {"surround.wav", 0xFFFE, 6, 48000, 32, {0, 2, 1, 10, 3, 5}, "6 48000 32 Floating Point PCM",
         "pcm_f32le 48000 6 5.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Built b;
        SpeakerCodes layout;
        layout.codes = c.speakers;
        ASSERT_EQ(SetWaveMediaTypeFormat(&b.type, c.tag, c.channels, c.rate, c.bits, c.speakers.empty() ? nullptr : &layout),
                  S_OK);
        const std::string path = dir.file(c.name);
        // 480 frames are written whatever the channel count. The last check expects soxi to report
        // that same number, which it would not if the block align in the header were wrong for the
        // data.
        ASSERT_TRUE(talvotest::WriteWavOfMediaType(path, b.type, 480));
        std::string soxi;
        // One call per property, in the order in which the expected string lists them; the answers
        // are stripped of line ends and joined by single spaces.
        for (const char* flag : {"-c", "-r", "-b", "-e"}) {
            std::string v = talvotest::ToolOutput(std::string("soxi ") + flag + " '" + path + "'");
            while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
            soxi += (soxi.empty() ? "" : " ") + v;
        }
        EXPECT_EQ(soxi, c.soxi);
        // These output options print bare values, one to a line, without section wrappers or key
        // names. Turning the line ends into spaces gives the form of the expected string, such as
        // "pcm_s24le 48000 2 stereo".
        std::string probe = talvotest::ToolOutput(
            "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,channel_layout -of "
            "default=nw=1:nk=1 '" + path + "'");
        for (char& ch : probe)
            if (ch == '\n') ch = ' ';
        while (!probe.empty() && probe.back() == ' ') probe.pop_back();
        // A block without a mask has no layout to read.
        if (c.tag != WAVE_FORMAT_EXTENSIBLE) probe = probe.substr(0, probe.rfind(' '));
        EXPECT_EQ(probe, c.ffprobe);
        EXPECT_EQ(talvotest::ToolOutput("soxi -s '" + path + "'"), "480\n");
    }
}

}  // namespace
