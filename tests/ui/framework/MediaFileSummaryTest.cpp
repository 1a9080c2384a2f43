// The media browser's file summary: wave files checked against soxi, "acid" loop chunks built by
// hand, MIDI files written by python3-mido, and damaged files of both kinds.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/Text.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/ui/framework/UiTestSupport.h"
#include "ui/framework/shell/MediaFileSummary.h"
#include "ui/framework/shell/MidiFileSummary.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Low byte first, as RIFF files store numbers: 44100 becomes 44 AC 00 00.
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put16(Bytes& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// Copies exactly four characters and no terminator, so a shorter name needs its trailing space, as
// in "fmt ".
void PutId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// Writes the id, the size and the body. The default for claimed means the body's true size;
// another value lets the header lie about it. An odd body gets a pad byte that the size leaves
// out: 5 bytes of body give a size of 5 and a chunk of 14 bytes.
Bytes Chunk(const char* id, const Bytes& body, uint32_t claimed = 0xFFFFFFFF) {
    Bytes b;
    PutId(b, id);
    Put32(b, claimed == 0xFFFFFFFF ? uint32_t(body.size()) : claimed);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2) b.push_back(0);
    return b;
}

// Derives the byte rate and block size from the other figures: 16-bit stereo at 44100 gives 176400
// and 4. The division is a whole-number one, so 4-bit mono gets a block size of 0. A length under
// 16 cuts the last fields off, a greater one adds zeros.
Bytes Fmt(unsigned tag, unsigned channels, uint32_t rate, unsigned bits, size_t length = 16) {
    Bytes b;
    Put16(b, tag);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, rate * channels * bits / 8);
    Put16(b, channels * bits / 8);
    Put16(b, bits);
    while (b.size() < length) b.push_back(0);
    b.resize(length);
    return b;
}

// A loop chunk body of 24 bytes. The tests below expect flag 1 to mark a one-shot, flag 2 to say
// that the root note counts, and neither to mean a loop without a root.
Bytes Acid(uint32_t flags, unsigned root, uint32_t beats) {
    Bytes b;
    Put32(b, flags);
    Put16(b, root);
    Put16(b, 0x8000);
    Put32(b, 0);
    Put32(b, beats);
    Put16(b, 4);
    Put16(b, 4);
    Put32(b, 0);  // tempo as the loop tool stored it; ours is computed from the beats
    return b;
}

// The form name "WAVE" is part of the RIFF body, so the size counts its four bytes along with the
// chunks.
Bytes Riff(const std::vector<Bytes>& chunks, uint32_t claimed = 0xFFFFFFFF) {
    Bytes body;
    PutId(body, "WAVE");
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    return Chunk("RIFF", body, claimed);
}

std::u16string Wide(const std::string& s) { return Utf8ToUtf16(s); }

// The ASSERT leaves only this helper when the file can't be opened; the calling test is marked as
// failed but runs on.
void WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Returns the text even when the call fails, so that the tests can check that a failure leaves it
// empty. The flag is optional.
std::string InfoText(const std::string& path, BOOL* ok = nullptr) {
    CString text;
    const BOOL result = GetFileInfoText(text, Wide(path).c_str());
    if (ok) *ok = result;
    return Utf16ToUtf8(text.GetString());
}

#ifdef __SANITIZE_ADDRESS__
}  // namespace
// The sanitizers' allocator interface (its header is not always installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
namespace {

// The largest block the watching thread asked for while it watched (the sanitizer's hooks see
// every C and C++ allocation).
thread_local bool t_watching = false;
thread_local size_t t_largest = 0;
// Runs inside every allocation, so it does no more than compare and store; allocating here would
// call it again.
void OnAllocation(const volatile void*, size_t size) {
    if (t_watching && size > t_largest) t_largest = size;
}
void OnRelease(const volatile void*) {}

// Gives the size of the largest single block asked for during the run, not the sum of all blocks.
// The static makes the hooks go in once per process, and the flag keeps allocations outside the
// run, or on other threads, from counting.
size_t LargestAllocation(const std::function<void()>& run) {
    static const int installed = __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnRelease);
    (void)installed;
    t_largest = 0;
    t_watching = true;
    run();
    t_watching = false;
    return t_largest;
}
#endif

// A new fixture is built for each test, so each has its own folder and file names can be used
// again from one test to the next.
class MediaFileSummaryTest : public ::testing::Test {
protected:
    uitest::ResourceLibrary resources;
    talvotest::TempDir dir;
};

// soxi acts as the independent judge of the header figures. The file holds 2.5 s at 48000 Hz,
// which is 120000 frames of 3 bytes each.
TEST_F(MediaFileSummaryTest, WaveFactsMatchSoxi) {
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("soxi");
    const std::string path = dir.file("x.wav");
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 48000 -c 1 -b 24 '" + path + "' synth 2.5 sine 440").Ok());
    CWaveFileSummary wave;
    ASSERT_TRUE(wave.Read(Wide(path).c_str()));
    EXPECT_EQ(talvotest::ToolFirstLine("soxi -r '" + path + "'"), std::to_string(wave.m_format.nSamplesPerSec));
    EXPECT_EQ(talvotest::ToolFirstLine("soxi -b '" + path + "'"), std::to_string(wave.m_format.wBitsPerSample));
    EXPECT_EQ(talvotest::ToolFirstLine("soxi -c '" + path + "'"), std::to_string(wave.m_format.nChannels));
    EXPECT_EQ(talvotest::ToolFirstLine("soxi -s '" + path + "'"), std::to_string(wave.m_frames));
    const double seconds = std::stod(talvotest::ToolFirstLine("soxi -D '" + path + "'"));
    // The duration is kept in hundredths of a second, so 2.5 s must be 250; the 0.5 rounds the
    // tool's figure to the nearest one.
    EXPECT_EQ(int(seconds * 100 + 0.5), wave.m_duration);
    EXPECT_EQ(3, wave.m_bytesPerFrame);
    // Without a loop chunk the file counts as a one-shot, and -1 says that it has no root note.
    EXPECT_TRUE(wave.m_oneShot);
    EXPECT_EQ(-1, wave.m_rootNote);
    // sox writes a 24-bit file as an extensible block, a tag the compression manager has no name for.
    BOOL ok = FALSE;
    const std::string text = InfoText(path, &ok);
    EXPECT_TRUE(ok);
    // Looks for the figures anywhere in the text and not at its start, so whatever stands before
    // them is left open.
    EXPECT_NE(std::string::npos, text.find("48000 Hz, 24-bit, Mono, 120000 frames, 2.50 s")) << text;
    EXPECT_EQ(std::string::npos, text.find("BPM")) << text;
}

TEST_F(MediaFileSummaryTest, AcidChunkGivesTempoAndRootWherever) {
    // 176400 bytes at 2 bytes a frame are 88200 frames, or 2 s.
    const Bytes data(44100 * 2 * 2, 0);  // 2 s of 16-bit mono at 44.1 kHz
    const Bytes fmt = Chunk("fmt ", Fmt(1, 1, 44100, 16));
    // The tempo comes from beats and length: 8 beats in 2 s are 240 BPM. Without frames there is
    // no length, hence no tempo, but the root stays. A rate of 0 is counted as 1, giving 88200 s
    // and a tempo that rounds to nothing. The six-byte loop chunk still holds flags and root but
    // no beats, so only the root is shown.
    struct Case {
        const char* name;
        Bytes file;
        const char* expected;  // the summary's end after the frame and seconds figures
    } cases[] = {
        {"loop after data", Riff({fmt, Chunk("data", data), Chunk("acid", Acid(2, 60, 8))}), "2.00 s, 240 BPM, [C]"},
        {"loop before data", Riff({fmt, Chunk("acid", Acid(2, 60, 8)), Chunk("data", data)}), "2.00 s, 240 BPM, [C]"},
        {"root 57", Riff({fmt, Chunk("data", data), Chunk("acid", Acid(2, 57, 8))}), "2.00 s, 240 BPM, [A]"},
        {"one-shot", Riff({fmt, Chunk("data", data), Chunk("acid", Acid(1, 60, 8))}), "2.00 s"},
        {"no acid", Riff({fmt, Chunk("data", data)}), "2.00 s"},
        {"loop without root", Riff({fmt, Chunk("data", data), Chunk("acid", Acid(0, 60, 8))}), "2.00 s, 240 BPM"},
        {"no frames", Riff({fmt, Chunk("data", {}), Chunk("acid", Acid(2, 60, 8))}), "0.00 s, [C]"},
        {"rate 0", Riff({Chunk("fmt ", Fmt(1, 1, 0, 16)), Chunk("data", data), Chunk("acid", Acid(2, 60, 8))}),
         "88200.00 s, [C]"},
        {"short acid", Riff({fmt, Chunk("data", data), Chunk("acid", Bytes{2, 0, 0, 0, 60, 0})}), "2.00 s, [C]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("loop.wav");
        WriteFile(path, c.file);
        BOOL ok = FALSE;
        const std::string text = InfoText(path, &ok);
        EXPECT_TRUE(ok);
        const std::string end = c.expected;
        // Guards the subtraction in the next check: with a text shorter than the expected end the
        // unsigned difference would wrap round and substr would throw.
        ASSERT_GE(text.size(), end.size()) << text;
        EXPECT_EQ(end, text.substr(text.size() - end.size())) << text;
        EXPECT_EQ(0u, text.find("PCM ")) << text;
    }
}

TEST_F(MediaFileSummaryTest, AcidSizeFromTheFileBoundsNothing) {
    // The chunk claims nearly 4 GB: only its first 24 bytes are read. Stepping out of it would
    // pass the largest position a file can have, so the read fails, as a failed ascent does.
    Bytes file = Riff({Chunk("fmt ", Fmt(1, 2, 44100, 16)), Chunk("data", Bytes(44100 * 4, 0))});
    const Bytes acid = Chunk("acid", Acid(2, 62, 4), 0xFFFFFFF0);
    file.insert(file.end(), acid.begin(), acid.end());
    // The chunk was added behind the finished RIFF block, so the size at bytes 4 to 7 is written
    // anew to take it in. The loop chunk's claim is then the one false size in the file.
    const uint32_t riffSize = uint32_t(file.size() - 8);
    for (int i = 0; i < 4; ++i) file[4 + i] = uint8_t(riffSize >> (8 * i));
    const std::string path = dir.file("huge.wav");
    WriteFile(path, file);
    CWaveFileSummary wave;
#ifdef __SANITIZE_ADDRESS__
    BOOL read = TRUE;
    const std::u16string wide = Wide(path);
    // The whole read asks for no block sized by the chunk's claim (its own needs are a few bytes).
    EXPECT_LT(LargestAllocation([&] { read = wave.Read(wide.c_str()); }), size_t(4096));
    EXPECT_FALSE(read);
#else
    EXPECT_FALSE(wave.Read(Wide(path).c_str()));
#endif
    // Read reports failure, yet the fields it filled before that keep their values: 176400 bytes
    // at 4 a frame are 44100 frames, or 1 s, and 4 beats in it are 240 BPM. Root 62 is a D, index
    // 5 when counting from A.
    EXPECT_EQ(44100u, wave.m_frames);
    EXPECT_EQ(240, wave.m_tempo);
    EXPECT_EQ(5, wave.m_rootNote);
    BOOL ok = TRUE;
    // A failed Read must give no text at all, even though the summary has usable figures by then.
    EXPECT_EQ("", InfoText(path, &ok));
    EXPECT_FALSE(ok);
}

TEST_F(MediaFileSummaryTest, DamagedWavesFailOrReadWhatIsThere) {
    const Bytes data(400, 0);
    // Frames follow from the bytes really there: 400 bytes of 16-bit stereo are 100 frames,
    // whatever the data or RIFF size claims. A frame size that works out as 0 counts as one byte,
    // hence 400 for 4-bit mono and for no channels. In the last row the 16-bit block size field
    // wraps to 0, so the expected 0 frames show that the frame size is computed from channels and
    // bits.
    struct Case {
        const char* name;
        Bytes file;
        bool readable;
        DWORD frames;
    } cases[] = {
        {"empty", {}, false, 0},
        {"not riff", Bytes(64, 'x'), false, 0},
        {"riff of another form", Chunk("RIFF", Bytes{'A', 'V', 'I', ' '}), false, 0},
        {"no fmt", Riff({Chunk("data", data)}), false, 0},
        {"no data", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 8))}), false, 0},
        {"fmt cut short", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 8, 12)), Chunk("data", data)}), true, 400},
        {"fmt of 40 bytes", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 8, 40)), Chunk("data", data)}), true, 400},
        {"fmt claims past the end", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 8, 10), 0x7FFFFFF0)}), false, 0},
        {"data claims past the end", Riff({Chunk("fmt ", Fmt(1, 2, 8000, 16)), Chunk("data", data, 0x10000000)}),
         true, 100},
        {"riff size lies", Riff({Chunk("fmt ", Fmt(1, 2, 8000, 16)), Chunk("data", data)}, 0x7FFFFFFF), true, 100},
        {"riff size zero", Riff({Chunk("fmt ", Fmt(1, 2, 8000, 16)), Chunk("data", data)}, 0), true, 100},
        {"4-bit mono", Riff({Chunk("fmt ", Fmt(2, 1, 8000, 4)), Chunk("data", data)}), true, 400},
        {"8-bit mono", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 8)), Chunk("data", data)}), true, 400},
        {"no channels", Riff({Chunk("fmt ", Fmt(1, 0, 8000, 16)), Chunk("data", data)}), true, 400},
        {"frames of 290 MB", Riff({Chunk("fmt ", Fmt(1, 0xF800, 8000, 0x9000)), Chunk("data", data)}), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("damaged.wav");
        WriteFile(path, c.file);
        CWaveFileSummary wave;
        EXPECT_EQ(c.readable, bool(wave.Read(Wide(path).c_str())));
        // The frame count of an unreadable file is not checked; the 0 in those rows only fills the
        // column.
        if (c.readable) {
            EXPECT_EQ(c.frames, wave.m_frames);
        }
        BOOL ok = TRUE;
        const std::string text = InfoText(path, &ok);
        EXPECT_EQ(c.readable, bool(ok));
        if (!c.readable) {
            EXPECT_EQ("", text);
        }
    }
    // A file that isn't there behaves like a damaged one: no text.
    EXPECT_EQ("", InfoText(dir.file("missing.wav")));
}

// The name is looked up by the tag alone. An unknown tag leaves it out together with its space, so
// the text starts right at the rate; find returning 0 checks just that.
TEST_F(MediaFileSummaryTest, CodecNamesComeFromTheFormatTag) {
    const Bytes data(16, 0);
    WriteFile(dir.file("adpcm.wav"), Riff({Chunk("fmt ", Fmt(2, 1, 8000, 4)), Chunk("data", data)}));
    WriteFile(dir.file("odd.wav"), Riff({Chunk("fmt ", Fmt(0x7777, 1, 8000, 8)), Chunk("data", data)}));
    EXPECT_EQ(0u, InfoText(dir.file("adpcm.wav")).find("ADPCM 8000 Hz, 4-bit, Mono, 16 frames"));
    EXPECT_EQ(0u, InfoText(dir.file("odd.wav")).find("8000 Hz, 8-bit, Mono, 16 frames"));
    WriteFile(dir.file("stereo.wav"), Riff({Chunk("fmt ", Fmt(3, 2, 96000, 32)), Chunk("data", data)}));
    // Two 32-bit channels make 8 bytes a frame, so the 16 bytes are 2 frames, too short to show as
    // anything but 0.00 s.
    EXPECT_EQ("IEEE Float 96000 Hz, 32-bit, Stereo, 2 frames, 0.00 s", InfoText(dir.file("stereo.wav")));
}

// The script stands in double quotes on the shell's command line, so it may use single quotes
// only. Error output is merged in, which puts a Python failure into the compared text where it can
// be read.
std::string Mido(const std::string& script) {
    return talvotest::ToolOutput("/usr/bin/python3 -c \"import mido\n" + script + "\" 2>&1");
}

TEST_F(MediaFileSummaryTest, MidiFilesAsMidoWritesThem) {
    TALVO_REQUIRE_TOOL(talvotest::CheckPasses("/usr/bin/python3 -c 'import mido'"), "python3-mido missing");
    // A flat key is shown by its sharp name, Bb as A#, and a minor key by its root alone. 92.5 BPM
    // has to be shown as 92.
    struct Case {
        const char* name;
        int type;
        int tracks;
        const char* tempoBpm;  // empty: no tempo event
        const char* key;       // empty: no key signature
        const char* expected;
    } cases[] = {
        {"format 1 with tempo and key", 1, 3, "100", "E", "MIDI file, format 1, 3 tracks, 100 BPM, [E]"},
        {"format 0 minor key", 0, 1, "", "F#m", "MIDI file, format 0, 1 tracks, [F#]"},
        {"flat key", 1, 2, "92.5", "Bb", "MIDI file, format 1, 2 tracks, 92 BPM, [A#]"},
        {"format 2 bare", 2, 2, "", "", "MIDI file, format 2, 2 tracks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("song.mid");
        std::string script = "f = mido.MidiFile(type=" + std::to_string(c.type) + ")\n";
        script += "for i in range(" + std::to_string(c.tracks) + "): f.tracks.append(mido.MidiTrack())\n";
        // The events go into the last track, so with three tracks the tempo and key are found only
        // by a reader that goes through all of them.
        script += "t = f.tracks[-1]\n";
        if (*c.key) script += "t.append(mido.MetaMessage('key_signature', key='" + std::string(c.key) + "'))\n";
        if (*c.tempoBpm)
            script += "t.append(mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(" + std::string(c.tempoBpm) + ")))\n";
        script += "t.append(mido.Message('note_on', note=60, velocity=90, time=10))\n";
        script += "t.append(mido.Message('note_on', note=60, velocity=0, time=480))\n";
        script += "f.save('" + path + "')\n";
        script += "g = mido.MidiFile('" + path + "')\n";
        script += "print(g.type, len(g.tracks))\n";
        // mido reads its own file back first. If the tool or the script is at fault, the test
        // stops here and doesn't blame the reader under test.
        ASSERT_EQ(std::to_string(c.type) + " " + std::to_string(c.tracks) + "\n", Mido(script));
        MidiFileSummary summary;
        ASSERT_TRUE(ReadMidiFileSummary(summary, Wide(path).c_str()));
        EXPECT_EQ(c.type, summary.format);
        EXPECT_EQ(c.tracks, summary.trackCount);
        EXPECT_EQ(c.expected, InfoText(path));
        // The same file under the karaoke extension reads the same; under the RIFF one it is a wave.
        std::rename(path.c_str(), dir.file("song.KAR").c_str());
        EXPECT_EQ(c.expected, InfoText(dir.file("song.KAR")));
        std::rename(dir.file("song.KAR").c_str(), dir.file("song.rmi").c_str());
        BOOL ok = TRUE;
        EXPECT_EQ("", InfoText(dir.file("song.rmi"), &ok));
        EXPECT_FALSE(ok);
    }
}

TEST_F(MediaFileSummaryTest, CutAndDamagedMidiHeaders) {
    // Always writes six bytes of header body, so any other length passed in is a false claim.
    // Format and track count each fit in one byte here, and the last two bytes give 480 ticks per
    // beat.
    auto header = [](unsigned length, unsigned format, unsigned tracks) {
        Bytes b = {'M', 'T', 'h', 'd', 0, 0, 0, uint8_t(length), 0, uint8_t(format), 0, uint8_t(tracks), 1, 0xE0};
        return b;
    };
    // MIDI sizes are stored high byte first, so the shift runs downwards, the reverse of the wave
    // helpers. As there, the default claim means the true size.
    auto track = [](Bytes events, uint32_t claimed = 0xFFFFFFFF) {
        Bytes b = {'M', 'T', 'r', 'k'};
        const uint32_t n = claimed == 0xFFFFFFFF ? uint32_t(events.size()) : claimed;
        for (int i = 3; i >= 0; --i) b.push_back(uint8_t(n >> (8 * i)));
        b.insert(b.end(), events.begin(), events.end());
        return b;
    };
    auto join = [](std::vector<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // The end-of-track event with a delta time of 0, the least a whole track can hold.
    const Bytes end = {0x00, 0xFF, 0x2F, 0x00};
    const Bytes tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};  // 500000 us: 120 BPM
    // The header's track count is binding: one announced track that is missing fails, while a
    // count of 0 with nothing behind it reads. A chunk with an unknown id is stepped over. The
    // "endless length" row starts with a delta time of five bytes, where the format allows four at
    // most, and the running status row has a data byte before any status byte.
    struct Case {
        const char* name;
        Bytes file;
        bool readable;
    } cases[] = {
        {"whole", join({header(6, 1, 1), track(join({tempo, end}))}), true},
        {"cut in the header", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}, false},
        {"header only", header(6, 0, 1), false},
        {"header length 5", join({header(5, 0, 1), track(end)}), false},
        {"header length past the file", join({header(200, 0, 1), track(end)}), false},
        {"format 3", join({header(6, 3, 1), track(end)}), false},
        {"track claims past the file", join({header(6, 0, 1), track(end, 4000)}), false},
        {"second track missing", join({header(6, 1, 2), track(end)}), false},
        {"cut in a tempo event", join({header(6, 0, 1), track(Bytes(tempo.begin(), tempo.begin() + 5))}), false},
        {"running status without status", join({header(6, 0, 1), track(Bytes{0x00, 0x40, 0x40})}), false},
        {"endless length", join({header(6, 0, 1), track(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x7F})}), false},
        {"unknown chunk before the track", join({header(6, 0, 1), Bytes{'X', 'X', 'X', 'X', 0, 0, 0, 1, 9}, track(end)}),
         true},
        {"no tracks", header(6, 1, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MidiFileSummary summary;
        // Each case goes through the parser in memory and then through a file on disk, and both
        // must give the same verdict.
        EXPECT_EQ(c.readable, bool(ParseMidiFileSummary(c.file.data(), c.file.size(), &summary)));
        const std::string path = dir.file("cut.mid");
        WriteFile(path, c.file);
        BOOL ok = TRUE;
        const std::string text = InfoText(path, &ok);
        EXPECT_EQ(c.readable, bool(ok)) << text;
        if (!c.readable) {
            EXPECT_EQ("", text);
        }
    }
}

TEST_F(MediaFileSummaryTest, FileTypes) {
    // The match ignores case but needs the dot and the whole extension: "mid" lacks the dot, and
    // ".mid.x" goes on after a known one.
    for (const char16_t* e : {u".mid", u".MID", u".midi", u".kar", u".rmi"}) EXPECT_TRUE(IsMidiFileExtension(e));
    for (const char16_t* e : {u"", u".wav", u"mid", u".mid.x"}) EXPECT_FALSE(IsMidiFileExtension(e));
    // MIDI extensions count as media without asking the given extension source, while .wav depends
    // on it and is refused here.
    EXPECT_TRUE(IsMediaFileExtension(GetAbsentAudioVideoExtensions(), u".Mid"));
    EXPECT_FALSE(IsMediaFileExtension(GetAbsentAudioVideoExtensions(), u".wav"));
    EXPECT_TRUE(EndsWithNoCase(u"Song.MID", u".mid"));
    // The name is shorter than the ending, so a comparison that stepped back from the end without
    // checking the length would start before the text.
    EXPECT_FALSE(EndsWithNoCase(u"d", u".mid"));
    // The indices run from 0 to 11, starting at A, which puts G# last. 12 is just past them and
    // gives an empty name.
    EXPECT_EQ(std::u16string(u"G#"), NoteNameOfIndex(11));
    EXPECT_EQ(std::u16string(u""), NoteNameOfIndex(12));
}

}  // namespace
