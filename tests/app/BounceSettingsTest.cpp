// The mixdown settings' stored payload, output channels and format, the file names a bounce
// writes, and the external encoders: their arguments built without a shell (a hostile project
// title stays one argument) and a program that fails, hangs or is cancelled.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/documents/BounceCommands.h"
#include "platform/mm/WaveFormat.h"
#include "tests/support/TempDir.h"

namespace {

// The index picks the payload: 0 is the 84-byte settings block, 1 the 16-byte encoder id, and 2
// stores nothing.
TEST(BounceSettings, PayloadOfEachVersionAndTheOldWaveType) {
    BounceSettings s;
    EXPECT_EQ(s.StorePayload(0).size(), 84u);
    EXPECT_EQ(s.StorePayload(1), std::vector<BYTE>(16, 0));
    EXPECT_TRUE(s.StorePayload(2).empty());
    s.m_eFileType = 3;
    // Storing also changes the object: the block gets file type 3, then the member becomes 1, so
    // the bytes are captured before the member is checked.
    const std::vector<BYTE> stored = s.StorePayload(0);
    EXPECT_EQ(stored[4], 3) << "the stored value as it was";
    EXPECT_EQ(s.m_eFileType, 1u) << "1 in memory afterwards";
    BounceSettings loaded;
    ASSERT_EQ(loaded.LoadPayload(0, stored.data(), stored.size()), S_OK);
    EXPECT_EQ(loaded.m_eFileType, 1u);
    EXPECT_EQ(loaded.m_nSampleRate, -1);
    // Index 2 stores an empty payload but is refused on loading, and below, a block one byte short
    // of 84 is refused as well.
    EXPECT_EQ(loaded.LoadPayload(2, stored.data(), stored.size()), E_INVALIDARG);
    EXPECT_EQ(loaded.LoadPayload(0, stored.data(), 83), E_INVALIDARG);
    // Every byte differs, so a swapped or misplaced field would break the comparison after
    // loading.
    s.m_clsidEncoder = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    const std::vector<BYTE> id = s.StorePayload(1);
    ASSERT_EQ(loaded.LoadPayload(1, id.data(), id.size()), S_OK);
    EXPECT_TRUE(loaded.m_clsidEncoder == s.m_clsidEncoder);
    // 4 is the low byte of 0x01020304, so the first field is stored low byte first; the round trip
    // alone would not show that order.
    EXPECT_EQ(id[0], 4);
}

TEST(BounceSettings, OutputChannelsAndFormat) {
    struct Case {
        DWORD target, channelFormat;
        LONG source, channels;
    } cases[] = {{1, 3, 6, 6}, {2, 3, 6, 2}, {2, 3, 1, 1}, {1, 0, 6, 1}, {3, 1, 1, 2}, {1, 2, 6, 6}};
    // Channel format 3 follows the source: six channels stay six for target 1, become two for
    // target 2, and a mono source stays mono. Format 0 gives one channel, and format 1 gives two
    // even from a mono source.
    for (const Case& c : cases) {
        BounceSettings s;
        s.m_eTarget = c.target;
        s.m_eChannelFormat = c.channelFormat;
        EXPECT_EQ(BounceOutputChannelCount(s, c.source), c.channels) << c.target << " " << c.channelFormat;
    }
    struct Format {
        LONG bits, sourceChannels;
        WORD tag, align, extra;
        DWORD bytesPerSecond;
    } formats[] = {{24, 2, 1, 6, 0, 264600}, {32, 2, 3, 8, 0, 352800}, {16, 6, 0xFFFE, 12, 22, 529200}};
    // Block align is bytes per sample times channels, and the byte rate is that times 44100:
    // 24-bit stereo gives 3 * 2 = 6 and 264600. At 32 bits the tag is 3, float rather than integer
    // PCM. Six channels need the extensible form, with 22 extra bytes.
    for (const Format& f : formats) {
        BounceSettings s = BounceToFileDefaults();
        s.m_nSampleRate = 44100;
        s.m_nBitDepth = f.bits;
        WAVEFORMATEXTENSIBLE w;
        // The structure is passed in uninitialised, so the call itself must set each field
        // compared below. Mask 0x3F has six bits set, one for each channel of the six-channel
        // case.
        ComputeBounceOutputFormat(s, f.sourceChannels, 0x3F, &w);
        EXPECT_EQ(w.Format.wFormatTag, f.tag) << f.bits;
        EXPECT_EQ(w.Format.nBlockAlign, f.align) << f.bits;
        EXPECT_EQ(w.Format.nAvgBytesPerSec, f.bytesPerSecond) << f.bits;
        EXPECT_EQ(w.Format.cbSize, f.extra) << f.bits;
        if (f.extra) {
            EXPECT_EQ(w.Samples.wValidBitsPerSample, 16);
            EXPECT_EQ(w.dwChannelMask, 0x3Fu);
            EXPECT_TRUE(w.SubFormat == KSDATAFORMAT_SUBTYPE_PCM);
        }
    }
}

TEST(BounceSettings, FileNamesFromThePattern) {
    struct Case {
        DWORD kind, channelFormat;
        const char16_t* source;
        size_t sources;
        LONG index;
        const char16_t* pattern;
        const char16_t* name;
    } cases[] = {
        {1, 1, u"Main", 1, 0, u"mix*.wav", u"mix-Main.wav"},
        {1, 2, u"Main", 1, 1, u"mix*.wav", u"mix-Main-2.wav"},
        {1, 1, u"Aux", 2, 1, u"mix*.wav", u"mix-Aux-2.wav"},
        {1, 1, u"Bus A/B", 1, 0, u"mix*.wav", u"mix-Bus A_B.wav"},
        {3, 2, nullptr, 1, 0, u"mix*.wav", u"mix-1.wav"},
        {3, 1, nullptr, 1, 0, u"mix*.wav", u"mix.wav"},
        {1, 2, u"Main", 1, 0, u"plain.wav", u"plain.wav"},
    };
    // The star becomes a dash and the source name, with a slash turned into an underscore. A
    // number, index + 1, follows with several sources or channel format 2 in some rows: index 1
    // gives "-2". Without a star the pattern is left as it is.
    for (const Case& c : cases) {
        BounceSettings s;
        s.m_eSourceKind = c.kind;
        s.m_eChannelFormat = c.channelFormat;
        CString name = c.pattern;
        ExpandBounceFileName(name, s, c.source, c.sources, c.index);
        EXPECT_TRUE(name == c.name) << std::string(name.GetString(), name.GetString() + name.GetLength()).size();
    }
    // Only the extension of a kept wave changes, never the folder's case.
    EXPECT_TRUE(ReplaceFileExtension(u"/Tmp/Out.Dir/Song.MP3", u".wav") == u"/Tmp/Out.Dir/Song.wav");
    // The last dot here belongs to the folder, so the extension must be appended after "Song" and
    // not replace ".Dir/Song".
    EXPECT_TRUE(ReplaceFileExtension(u"/Tmp/Out.Dir/Song", u".wav") == u"/Tmp/Out.Dir/Song.wav");
}

TEST(ExternalEncoder, EachPathAndTextStaysOneArgumentAndNoShellRunsIt) {
    talvotest::TempDir dir;
    ExtEncoderInfo lame;
    lame.path = u"/usr/bin";
    lame.commandLine = u"lame --quiet --tt %T --ta \"%A\" %I %O";
    EncoderTexts texts;
    texts.title = u"a \"quoted\" title; rm -rf ~";
    std::vector<std::string> argv;
    // No artist is set, yet %A must still yield an empty argument; if it were dropped, --ta would
    // take the input path as its value.
    ASSERT_TRUE(BuildEncoderArguments(lame, u"/tmp/in put.wav", u"/tmp/o\"ut.mp3", texts, &argv));
    const std::vector<std::string> expected = {"/usr/bin/lame", "--quiet", "--tt", "a \"quoted\" title; rm -rf ~",
                                               "--ta", "", "/tmp/in put.wav", "/tmp/o\"ut.mp3"};
    EXPECT_EQ(argv, expected);
    // Without %I or %O, or without a program, nothing runs.
    for (const char16_t* line : {u"lame %I", u"lame %O", u"\"\" %I %O"}) {
        lame.commandLine = line;
        EXPECT_FALSE(BuildEncoderArguments(lame, u"a", u"b", texts, &argv));
    }

    // The program gets exactly those arguments: one per line in the file it writes.
    const std::string script = dir.file("args.sh"), out = dir.file("args.txt");
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before it is run.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out << "'\n";
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    int code = -1;
    // A shell reading these texts would create the file "injected" and expand $(id); the checks
    // below look for both effects.
    ASSERT_EQ(RunEncoderProgram({script, "x; touch " + dir.file("injected"), "$(id)"}, nullptr, 0, &code),
              EncoderRun::kDone);
    EXPECT_EQ(code, 0);
    std::ifstream in(out);
    std::string a, b;
    std::getline(in, a);
    std::getline(in, b);
    EXPECT_EQ(a, "x; touch " + dir.file("injected"));
    EXPECT_EQ(b, "$(id)");
    EXPECT_NE(access(dir.file("injected").c_str(), F_OK), 0);
}

TEST(ExternalEncoder, AFailingHungOrCancelledProgram) {
    talvotest::TempDir dir;
    const std::string failing = dir.file("fail.sh"), hung = dir.file("hang.sh");
    std::ofstream(failing) << "#!/bin/sh\nexit 3\n";
    // With exec, sleep takes over the shell's process, so stopping the started program leaves no
    // sleeping child behind.
    std::ofstream(hung) << "#!/bin/sh\nexec sleep 600\n";
    ASSERT_EQ(chmod(failing.c_str(), 0755), 0);
    ASSERT_EQ(chmod(hung.c_str(), 0755), 0);
    int code = -1;
    EXPECT_EQ(RunEncoderProgram({failing}, nullptr, 0, &code), EncoderRun::kFailed);
    EXPECT_EQ(code, 3);
    // A program that cannot be started is reported apart from one that ran and returned a non-zero
    // code.
    EXPECT_EQ(RunEncoderProgram({dir.file("absent")}, nullptr, 0, &code), EncoderRun::kNotStarted);
    EXPECT_EQ(RunEncoderProgram({hung}, nullptr, 50, &code), EncoderRun::kTimedOut);
    int pumps = 0;
    // The callback returns true to go on: calls one and two continue, and the third cancels. A
    // count of exactly 3 shows it is not called again after returning false.
    EXPECT_EQ(RunEncoderProgram({hung}, [&] { return ++pumps < 3; }, 0, &code), EncoderRun::kCancelled);
    EXPECT_EQ(pumps, 3);
}

}  // namespace
