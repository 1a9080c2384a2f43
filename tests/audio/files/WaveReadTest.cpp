// Reading wave files we did not write, damaged ones, and waves appended to a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "audio/files/WaveFormat.h"
#include "platform/win/NativePath.h"
#include "tests/audio/files/WaveTestFiles.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"

using namespace wavetest;

namespace {

// Stores v low byte first, whatever the byte order of the host: 0x1000 becomes 00 10 00 00. It
// overwrites bytes already in the vector and never grows it, so at + 4 must not exceed b.size().
void SetLe32(std::vector<BYTE>& b, size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) b[at + i] = BYTE(v >> (8 * i));
}
void SetLe16(std::vector<BYTE>& b, size_t at, WORD v) {
    b[at] = BYTE(v);
    b[at + 1] = BYTE(v >> 8);
}
// The size field states the body without its pad byte, while the chunk still takes up an even
// number of bytes. A 3-byte body gives 8 + 3 + 1 = 12 bytes and a stated size of 3. Exactly four
// characters of id are copied.
void AddChunk(std::vector<BYTE>& b, const char* id, const std::vector<BYTE>& body) {
    const size_t at = b.size();
    b.resize(at + 8);
    std::memcpy(&b[at], id, 4);
    SetLe32(b, at + 4, DWORD(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
}
// Fills in the 16 bytes that a plain format has, and leaves whatever size adds beyond them at
// zero. The size must be at least 16, since the setters write up to byte 15. Nothing is checked
// for consistency, which lets the damaged cases pass a block alignment or depth that contradicts
// the rest.
std::vector<BYTE> FmtBody(WORD tag, WORD channels, DWORD rate, WORD blockAlign, WORD bits, size_t size = 16) {
    std::vector<BYTE> f(size, 0);
    SetLe16(f, 0, tag);
    SetLe16(f, 2, channels);
    SetLe32(f, 4, rate);
    SetLe32(f, 8, rate * blockAlign);
    SetLe16(f, 12, blockAlign);
    SetLe16(f, 14, bits);
    return f;
}
// A minimal file of another program: RIFF, the chunks given, sizes right.
std::vector<BYTE> Riff(const std::function<void(std::vector<BYTE>&)>& chunks) {
    std::vector<BYTE> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    chunks(b);
    // Set after the callback, once the length is known; the 8 bytes of the RIFF id and the size
    // itself don't count. The first chunk therefore starts at 12, with its size at 16 and its body
    // at 20, and the tests below patch files by these offsets.
    SetLe32(b, 4, DWORD(b.size() - 8));
    return b;
}

HRESULT Parse(const std::vector<BYTE>& b, WaveFileInfo* info) {
    return ParseWaveBytes(b.data(), DWORD(b.size()), 0, info);
}

}  // namespace

class ForeignWaves : public testing::Test {
protected:
    talvotest::TempDir dir;

    // Parses the file and compares its sample bytes with what `sox X -t raw -` gives.
    void ExpectSamplesAsSox(const std::string& path, WORD tag, WORD channels, WORD bits) {
        WaveFileInfo info;
        ASSERT_EQ(S_OK, ParseWaveFile(TalvoWidePath(path).c_str(), 0, &info));
        EXPECT_EQ(tag, info.format.Format.wFormatTag);
        EXPECT_EQ(channels, info.format.Format.nChannels);
        EXPECT_EQ(bits, info.format.Format.wBitsPerSample);
        std::vector<BYTE> file = ReadBytes(path);
        // Checked before the slice is taken, so that a wrong offset or size ends the test instead
        // of reading outside the vector. The sum is made in size_t because two DWORDs could wrap
        // round.
        ASSERT_LE(size_t(info.dataOffset) + info.dataSize, file.size());
        std::string ours(reinterpret_cast<const char*>(&file[info.dataOffset]), info.dataSize);
        int status = 0;
        std::string raw = RunTool("sox '" + path + "' -t raw - 2>/dev/null", &status);
        ASSERT_EQ(0, status);
        // Equal lengths are needed before the float loop, which indexes both strings with the same
        // i.
        ASSERT_EQ(raw.size(), ours.size());
        // Decided by the encoding and not by wFormatTag: ffmpeg's float file carries the
        // extensible tag, yet its samples need the float comparison.
        if (WaveFormatEncoding(info.Format()) == WAVE_FORMAT_IEEE_FLOAT) {
            // Sox holds samples as 32-bit integers internally, so a float that has been through it
            // can differ in its last bits. Floats get a tolerance of 1e-6, while integer samples
            // must match byte for byte.
            for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
                float a, b;
                // Copied out because a position in a string has no guaranteed alignment for a
                // float.
                std::memcpy(&a, &ours[i], 4);
                std::memcpy(&b, &raw[i], 4);
                ASSERT_NEAR(a, b, 1e-6) << i;
            }
        } else {
            EXPECT_TRUE(raw == ours) << "samples differ from sox's";
        }
    }
};

TEST_F(ForeignWaves, SoxFilesOfEveryDepthReadAsSoxReadsThem) {
    TALVO_REQUIRE_TOOL(HaveSox(), "sox is not installed");
    // The tag is part of what is expected: 24-bit samples come as plain PCM from "wavpcm" but as
    // extensible from "wav", and four channels of 16 bits are extensible too. Float keeps its own
    // tag in either, even with three channels.
    struct Case {
        const char* options;  // output options of sox
        WORD tag, channels, bits;
    } cases[] = {
        {"-t wavpcm -b 8 -c 1", WAVE_FORMAT_PCM, 1, 8},
        {"-t wavpcm -b 16 -c 2", WAVE_FORMAT_PCM, 2, 16},
        {"-t wavpcm -b 24 -c 1", WAVE_FORMAT_PCM, 1, 24},
        {"-t wavpcm -b 32 -c 2", WAVE_FORMAT_PCM, 2, 32},
        {"-t wavpcm -e floating-point -b 32 -c 2", WAVE_FORMAT_IEEE_FLOAT, 2, 32},
        {"-t wav -b 24 -c 2", WAVE_FORMAT_EXTENSIBLE, 2, 24},
        {"-t wav -b 16 -c 4", WAVE_FORMAT_EXTENSIBLE, 4, 16},
        {"-t wav -e floating-point -b 32 -c 3", WAVE_FORMAT_IEEE_FLOAT, 3, 32},
        {"-t wav -e floating-point -b 32 -c 2", WAVE_FORMAT_IEEE_FLOAT, 2, 32},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // The counter gives each case its own file, so a sox run that writes nothing can't leave
        // the previous case's file to be parsed in its place.
        const std::string path = dir.file("sox" + std::to_string(n++) + ".wav");
        int status = 0;
        // An odd frame count, so 8-bit mono and 24-bit mono data have odd sizes.
        RunTool(std::string("sox -n -r 44100 ") + c.options + " '" + path + "' synth 1001s sine 300-3000 2>&1", &status);
        ASSERT_EQ(0, status);
        ExpectSamplesAsSox(path, c.tag, c.channels, c.bits);
    }
}

// ffmpeg writes multichannel float as an extensible format with "fact" and a LIST INFO before
// "data".
TEST_F(ForeignWaves, FfmpegExtensibleFloatWithFactAndInfo) {
    TALVO_REQUIRE_TOOL(HaveSox(), "sox is not installed");
    TALVO_REQUIRE_TOOL(HaveTool("ffmpeg -version >/dev/null 2>&1"), "ffmpeg is not installed");
    struct Case {
        const char* codec;
        // Every case has more than two channels and expects the same extensible tag, so the tag
        // says nothing about the samples. Depth, channel count and the comparison with sox tell
        // the cases apart.
        WORD channels, bits;
    } cases[] = {{"pcm_f32le", 4, 32}, {"pcm_s24le", 6, 24}, {"pcm_s16le", 3, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        const std::string path = dir.file(std::string(c.codec) + ".wav");
        int status = 0;
        RunTool("ffmpeg -v error -y -f lavfi -i 'sine=frequency=300:duration=0.0513' -ac " +
                    std::to_string(c.channels) + " -c:a " + c.codec + " '" + path + "' 2>&1",
                &status);
        ASSERT_EQ(0, status);
        ExpectSamplesAsSox(path, WAVE_FORMAT_EXTENSIBLE, c.channels, c.bits);
    }
}

// python3's wave writes a 16-byte "fmt "; a LIST INFO put before "data", an odd-sized "data"
// with its pad byte and a block alignment of 0, as some programs write it.
TEST_F(ForeignWaves, PythonWaveOutputWithInfoListBeforeData) {
    TALVO_REQUIRE_TOOL(HaveSox(), "sox is not installed");
    TALVO_REQUIRE_TOOL(HavePython(), "python3 is not installed");
    const std::string py = dir.file("py.wav");
    int status = 0;
    RunTool("python3 -c \"import sys,wave; w=wave.open(sys.argv[1],'wb'); w.setnchannels(1); w.setsampwidth(3); "
            "w.setframerate(32000); w.writeframes(bytes((i*37)%256 for i in range(3*777))); w.close()\" '" +
                py + "'",
            &status);
    ASSERT_EQ(0, status);
    ExpectSamplesAsSox(py, WAVE_FORMAT_PCM, 1, 24);

    std::vector<BYTE> orig = ReadBytes(py);
    WaveFileInfo info;
    ASSERT_EQ(S_OK, Parse(orig, &info));
    // 777 mono frames of 3 bytes are 2331 bytes, an odd size, so AddChunk puts a pad byte behind
    // them in the edited file.
    ASSERT_EQ(3u * 777, info.dataSize);
    std::vector<BYTE> samples(orig.begin() + info.dataOffset, orig.begin() + info.dataOffset + info.dataSize);
    // The body of "fmt " lies at 20 to 35: 12 bytes of RIFF header and 8 of chunk header come
    // before it. This relies on "fmt " being the first chunk of the file python3 wrote.
    std::vector<BYTE> fmt(orig.begin() + 20, orig.begin() + 36);
    // Bytes 12 and 13 of the format are the block alignment. The other fields stay as python3
    // wrote them, so the reader can still work it out as 1 channel x 24 / 8 = 3.
    SetLe16(fmt, 12, 0);
    std::vector<BYTE> info_list = {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 6, 0, 0, 0, 't', 'o', 'o', 'l', 's', 0};
    std::vector<BYTE> edited = Riff([&](std::vector<BYTE>& b) {
        AddChunk(b, "fmt ", fmt);
        AddChunk(b, "LIST", info_list);
        AddChunk(b, "data", samples);
    });
    const std::string path = dir.file("edited.wav");
    ASSERT_TRUE(WriteBytes(path, edited));
    ASSERT_EQ(S_OK, ParseWaveFile(TalvoWidePath(path).c_str(), 0, &info));
    EXPECT_EQ(3, info.format.Format.nBlockAlign);
    // The computed alignment must also be in the raw format bytes, not just in the structure, or
    // code that uses one would disagree with code that uses the other.
    EXPECT_EQ(3, WORD(info.formatBytes[12] | info.formatBytes[13] << 8));
    // The format is handed out at the 40 bytes of an extensible one, although the chunk held only
    // 16.
    EXPECT_EQ(40u, info.formatBytes.size());
    // RIFF header 12, "fmt " 8 + 16, LIST 8 + 18 and the header of "data" 8, so the samples start
    // at 70.
    EXPECT_EQ(12u + 24 + 26 + 8, info.dataOffset);
    EXPECT_EQ(samples.size(), info.dataSize);
    std::string raw = RunTool("sox '" + path + "' -t raw - 2>/dev/null", &status);
    EXPECT_TRUE(raw == std::string(samples.begin(), samples.end()));
}

// Every damaged file fails with the reader's error, or opens with what it really holds.
TEST(DamagedWaves, FailWithTheReadersErrorNeverACrash) {
    const std::vector<BYTE> samples = TestSamples(400);
    const auto fmt16 = FmtBody(WAVE_FORMAT_PCM, 2, 44100, 4, 16);
    // Puts any format body in front of the same 400 sample bytes. With a 16-byte body, "data"
    // starts at 36 and its size field is at 40, which the patches below count on.
    auto with = [&](std::vector<BYTE> fmt) {
        return Riff([&](std::vector<BYTE>& b) {
            AddChunk(b, "fmt ", fmt);
            AddChunk(b, "data", samples);
        });
    };
    // Edits a copy of the sound format, so each case that uses it differs from "good" in one field
    // and a refusal can be put down to that field.
    auto fmtWith = [&](auto edit) {
        auto f = fmt16;
        edit(f);
        return f;
    };
    std::vector<BYTE> good = with(fmt16);
    std::vector<BYTE> hugeData = good;
    // States far more than the file holds. The reader is expected to clamp this to the 400 bytes
    // present, as a size too large in "data" still leaves usable samples.
    SetLe32(hugeData, 40, 0x7FFFFFF0);
    std::vector<BYTE> hugeFmt = good;
    // Unlike an overlong "data", an overlong "fmt " is refused. The value is close to the top of a
    // DWORD, so adding it to an offset in 32 bits would wrap round to a small position.
    SetLe32(hugeFmt, 16, 0xFFFFFFF0);
    std::vector<BYTE> hugeRiff = good;
    SetLe32(hugeRiff, 4, 0xFFFFFFFF);
    // The extensible tag promises 22 bytes behind the first 18, and this chunk ends without them.
    std::vector<BYTE> ext18 = with(FmtBody(WAVE_FORMAT_EXTENSIBLE, 2, 44100, 4, 16, 18));
    std::vector<BYTE> dataFirst = Riff([&](std::vector<BYTE>& b) {
        AddChunk(b, "data", samples);
        AddChunk(b, "fmt ", fmt16);
    });
    // The LIST's own chain says its text runs on past the LIST: the reader steps over the LIST.
    std::vector<BYTE> listChainShort = Riff([&](std::vector<BYTE>& b) {
        AddChunk(b, "fmt ", fmt16);
        // The inner ISFT claims 0x40 = 64 bytes where 2 remain. The LIST's own size of 14 is
        // right, and that is enough to find "data".
        AddChunk(b, "LIST", {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 0x40, 0, 0, 0, 'x', 0});
        AddChunk(b, "data", samples);
    });
    // The LIST says it runs far past the end of the file: "data" is never reached.
    std::vector<BYTE> listPastEnd = Riff([&](std::vector<BYTE>& b) {
        AddChunk(b, "fmt ", fmt16);
        AddChunk(b, "LIST", {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 2, 0, 0, 0, 'x', 0});
        // The LIST body is 14 bytes long and its size field is the 4 bytes before it. The patch
        // has to come before "data" is added, because it counts back from the current end.
        SetLe32(b, b.size() - 14 - 4, 0x1000);
        AddChunk(b, "data", samples);
    });
    std::vector<BYTE> bextPastEnd = Riff([&](std::vector<BYTE>& b) {
        AddChunk(b, "bext", std::vector<BYTE>(100, 'x'));
        // "bext" is the first chunk here, so its size field is at 16. It claims 5000 bytes in a
        // file of 12 + 8 + 100 = 120.
        SetLe32(b, 16, 5000);
    });
    std::vector<BYTE> acidZeroBeats = Riff([&](std::vector<BYTE>& b) {
        AddChunk(b, "fmt ", fmt16);
        AddChunk(b, "data", samples);
        AddChunk(b, "acid", BuildAcidRecord(0, 0, 0, 120.0f));
    });
    std::vector<BYTE> acidPastEnd = Riff([&](std::vector<BYTE>& b) {
        AddChunk(b, "fmt ", fmt16);
        AddChunk(b, "data", samples);
        AddChunk(b, "acid", BuildAcidRecord(0, 0, 4, 120.0f));
        // Counts back over the 24-byte record and its size field. The format and the samples
        // before it are intact, so the refusal comes from the "acid" chunk alone.
        SetLe32(b, b.size() - 24 - 4, 0x7FFFFFF0);
    });

    const HRESULT bad = AUDERR_WAVE_UNREADABLE;
    // The limits are tested from both sides where they have two: a rate of 10000000 opens and
    // 10000001 fails. The alignment must be channels times whole sample bytes, so 2 channels of 24
    // bits need 6 and the 8 given is refused. An alignment of 0 is worked out for PCM but refused
    // for float and for the unknown tag.
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        HRESULT result;
        DWORD dataSize;  // when it opens
    } cases[] = {
        {"good", good, S_OK, 400},
        {"empty file", {}, bad, 0},
        {"not RIFF", std::vector<BYTE>(64, 'x'), bad, 0},
        {"data size past the end is clamped", hugeData, S_OK, 400},
        {"RIFF size past the end", hugeRiff, S_OK, 400},
        {"fmt size past the end", hugeFmt, bad, 0},
        {"0 channels", with(fmtWith([](auto& f) { SetLe16(f, 2, 0); })), bad, 0},
        {"PCM block align 0 is computed", with(fmtWith([](auto& f) { SetLe16(f, 12, 0); })), S_OK, 400},
        {"float block align 0", with(FmtBody(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 0, 32)), bad, 0},
        {"block align not channels x bytes", with(fmtWith([](auto& f) { SetLe16(f, 12, 3); })), bad, 0},
        {"24-bit in 4 bytes a sample", with(FmtBody(WAVE_FORMAT_PCM, 2, 44100, 8, 24)), bad, 0},
        {"PCM of 0 bits", with(fmtWith([](auto& f) { SetLe16(f, 14, 0); })), bad, 0},
        {"rate 0", with(fmtWith([](auto& f) { SetLe32(f, 4, 0); })), bad, 0},
        {"rate 10^7", with(fmtWith([](auto& f) { SetLe32(f, 4, 10000000); })), S_OK, 400},
        {"rate above 10^7", with(fmtWith([](auto& f) { SetLe32(f, 4, 10000001); })), bad, 0},
        {"14-byte fmt", with(std::vector<BYTE>(fmt16.begin(), fmt16.begin() + 14)), bad, 0},
        {"extensible in 18 bytes", ext18, bad, 0},
        {"unknown tag with block align 0", with(FmtBody(0x55, 2, 44100, 0, 0)), bad, 0},
        {"data before fmt", dataFirst, bad, 0},
        {"LIST whose chain ends early", listChainShort, S_OK, 400},
        {"LIST past the end", listPastEnd, bad, 0},
        {"bext past the end", bextPastEnd, bad, 0},
        {"acid with 0 beats opens without loop", acidZeroBeats, S_OK, 400},
        {"acid past the end", acidPastEnd, bad, 0},
    };
    // TALVO_WAVE_SEED_DIR=<folder> writes the table there, as seeds of fuzz/wave_reader.
    const char* seeds = std::getenv("TALVO_WAVE_SEED_DIR");
    int seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeds are numbered in table order, so damaged-0.wav is the "good" case, and inserting a
        // case renumbers the ones after it.
        if (seeds) WriteBytes(std::string(seeds) + "/damaged-" + std::to_string(seed++) + ".wav", c.bytes);
        // A fresh structure for each case, so that nothing an earlier parse filled in can satisfy
        // the checks below.
        WaveFileInfo info;
        EXPECT_EQ(c.result, Parse(c.bytes, &info));
        if (c.result == S_OK) {
            EXPECT_EQ(c.dataSize, info.dataSize);
            // Holds for the whole table: the one opening case with an "acid" chunk has 0 beats,
            // and the others have no loop chunk.
            EXPECT_FALSE(info.hasLoop);
            // A zero alignment would make a division of bytes into frames fail, so a file that
            // opens must have one.
            EXPECT_NE(0, info.format.Format.nBlockAlign);
        }
    }
}

// A format chunk longer than any format is read as far as a format goes and stepped over.
TEST(DamagedWaves, OversizedFormatChunk) {
    // A format is at most 18 bytes plus an extension counted by a WORD, 18 + 65535 = 65553. The
    // 70001 here go beyond that, and being odd they are followed by a pad byte as well.
    std::vector<BYTE> fmt = FmtBody(WAVE_FORMAT_PCM, 1, 8000, 1, 8, 70001);
    std::vector<BYTE> file = Riff([&](std::vector<BYTE>& b) {
        AddChunk(b, "fmt ", fmt);
        AddChunk(b, "data", {1, 2, 3});
    });
    WaveFileInfo info;
    ASSERT_EQ(S_OK, Parse(file, &info));
    EXPECT_EQ(18u + 0xFFFF, info.formatBytes.size());
    // Finding the 3 bytes shows that the reader stepped by the chunk's full size and its pad byte,
    // not by the 65553 bytes it kept.
    EXPECT_EQ(3u, info.dataSize);
    EXPECT_EQ(1u, info.format.Format.nBlockAlign);
}

// Cut short anywhere in its header, a file fails; cut in its samples, it opens with what is left.
TEST(DamagedWaves, TruncationAtEveryOffset) {
    const WAVEFORMATEX f = MakePcmFormat(1, 48000, 24);
    CBroadcastWave bext;
    WaveParts p;
    // WaveParts takes pointers to the format and the bext, so both must outlive the BuildWave call
    // below.
    p.format = &f;
    p.bext = &bext;
    p.samples = TestSamples(3 * 501);
    p.tailPad = true;
    p.acid = BuildAcidRecord(0, 0, 4, 100.0f);
    const LONGLONG slices[] = {0};
    p.strc = BuildStrcRecord(slices, 1);
    const std::vector<BYTE> ours = BuildWave(p);
    // The plain layout beside our own: its samples start at 44 and no loop chunk follows them, so
    // the same rules are tested with a short header too.
    const std::vector<BYTE> theirs = Riff([&](std::vector<BYTE>& b) {
        AddChunk(b, "fmt ", FmtBody(WAVE_FORMAT_PCM, 1, 48000, 3, 24));
        AddChunk(b, "data", p.samples);
    });
    for (const std::vector<BYTE>* file : {&ours, &theirs}) {
        WaveFileInfo full;
        // The uncut file is parsed first, because its offsets decide which of the three outcomes
        // each cut must have.
        ASSERT_EQ(S_OK, Parse(*file, &full));
        for (DWORD cut = 0; cut < file->size(); ++cut) {
            WaveFileInfo info;
            // Only the length passed changes; the bytes stay where they are. With samples at 44, a
            // cut at 43 fails, one at 44 opens with 0 bytes and one at 144 opens with 100.
            const HRESULT hr = ParseWaveBytes(file->data(), cut, 0, &info);
            if (cut < full.dataOffset) {
                ASSERT_EQ(AUDERR_WAVE_UNREADABLE, hr) << cut;
            } else if (cut < full.dataOffset + full.dataSize) {
                ASSERT_EQ(S_OK, hr) << cut;
                ASSERT_EQ(cut - full.dataOffset, info.dataSize) << cut;
                // The loop chunks lie behind the samples, so a cut inside the samples has always
                // lost them.
                ASSERT_FALSE(info.hasLoop);
            } else {
                // Behind the samples only the loop chunks can go: whole, or the error of a short read.
                ASSERT_TRUE(hr == S_OK || hr == AUDERR_WAVE_UNREADABLE) << cut;
                if (hr == S_OK) {
                    // Once all samples are there, losing something behind them may not change
                    // their count.
                    ASSERT_EQ(full.dataSize, info.dataSize);
                }
            }
        }
    }
}

// A file that was never closed states 0 for its sizes; the bytes behind its header are counted.
TEST(DamagedWaves, UnclosedFileOpensEmptyAndCountsItsSamples) {
    const WAVEFORMATEX f = MakePcmFormat(2, 44100, 16);
    std::vector<BYTE> file(kPage);
    // Writes just the header page, as it is before any sample size is known, and the samples are
    // then put behind it without patching a size.
    BuildWaveHeaderPage(&f, nullptr, false, kPage, file.data());
    const std::vector<BYTE> samples = TestSamples(10000);
    file.insert(file.end(), samples.begin(), samples.end());
    WaveFileInfo info;
    ASSERT_EQ(S_OK, Parse(file, &info));
    EXPECT_EQ(kPage, info.dataOffset);
    // The two counts stay apart: dataSize keeps to what the header states, and the bytes found
    // behind it are given separately, so a caller can tell an unclosed file from one that is
    // really empty.
    EXPECT_EQ(0u, info.dataSize);
    EXPECT_EQ(10000u, info.unclosedBytes);
}

TEST(DamagedWaves, FileErrors) {
    talvotest::TempDir dir;
    WaveFileInfo info;
    EXPECT_EQ(AUDERR_WAVE_OPEN, ParseWaveFile(TalvoWidePath(dir.file("missing.wav")).c_str(), 0, &info));
    // A folder exists but can't be read as a file, and it gets the same error as a missing one.
    EXPECT_EQ(AUDERR_WAVE_OPEN, ParseWaveFile(TalvoWidePath(dir.path()).c_str(), 0, &info));
    const WAVEFORMATEX f = MakePcmFormat(2, 44100, 16);
    WaveParts p;
    p.format = &f;
    p.samples = TestSamples(40);
    std::vector<BYTE> file = BuildWave(p);
    // A start one byte past the end is an error of position, told apart from bytes that can't be
    // read as a wave.
    EXPECT_EQ(AUDERR_WAVE_SEEK, ParseWaveBytes(file.data(), DWORD(file.size()), DWORD(file.size() + 1), &info));
}

// A wave at a byte offset of a bigger file (the project bundle's embedded audio).
TEST(EmbeddedWaves, WaveAtAByteOffset) {
    const WAVEFORMATEX f = MakePcmFormat(2, 44100, 16);
    WaveParts p;
    p.format = &f;
    p.samples = TestSamples(4000);
    // 1000 isn't a multiple of the page size, so the wave's start is unaligned, and the filler in
    // front is not RIFF. Parsing must begin exactly at the offset given.
    std::vector<BYTE> bundle(1000, 0x5A);
    std::vector<BYTE> wave = BuildWave(p);
    bundle.insert(bundle.end(), wave.begin(), wave.end());
    WaveFileInfo info;
    ASSERT_EQ(S_OK, ParseWaveBytes(bundle.data(), DWORD(bundle.size()), 1000, &info));
    EXPECT_EQ(1000u, info.waveStart);
    // Offsets count from the start of the bundle and not of the wave, so they can be used on the
    // whole buffer directly.
    EXPECT_EQ(1000u + kPage, info.dataOffset);
    EXPECT_EQ(4000u, info.dataSize);
}

class AppendedWaves : public testing::Test {
protected:
    talvotest::TempDir dir;
};

// Two waves appended to a file read back exactly as the 0th and 1st; sox still reads the first.
TEST_F(AppendedWaves, TwoAppendedWavesReadBackExactly) {
    TALVO_REQUIRE_TOOL(HaveSox(), "sox is not installed");
    const WAVEFORMATEX host = MakePcmFormat(1, 44100, 24);
    const WAVEFORMATEX a = MakePcmFormat(2, 48000, 16);
    const WAVEFORMATEX b = MakePcmFormat(1, 22050, 8);
    // The sizes vary where the host's samples end within a page: 3000 bytes is even and 3003 odd.
    // The division comes first in the last one, 1365 x 2 = 2730 frames or 8190 bytes, two short of
    // 8192.
    for (DWORD hostFrames : {1000u, 1001u, 4096u / 3 * 2}) {
        for (bool tailPad : {false, true}) {
            SCOPED_TRACE(testing::Message() << "host frames " << hostFrames << " tail pad " << tailPad);
            WaveParts hp;
            hp.format = &host;
            hp.samples = TestSamples(3 * hostFrames, 7);
            hp.tailPad = tailPad;
            std::vector<BYTE> file = BuildWave(hp);
            WaveParts ap, bp;
            ap.format = &a;
            ap.samples = TestSamples(4 * 777, 8);
            ap.tailPad = true;
            bp.format = &b;
            bp.samples = TestSamples(333, 9);
            // The order of these calls sets the index: ap becomes 0 and bp becomes 1. The host
            // itself isn't counted.
            AppendWave(file, ap);
            AppendWave(file, bp);
            for (DWORD index : {0u, 1u}) {
                const WaveParts& want = index == 0 ? ap : bp;
                WaveFileInfo info;
                ASSERT_EQ(S_OK, FindEmbeddedWaveBytes(file.data(), DWORD(file.size()), index, &info)) << index;
                EXPECT_EQ(0u, info.waveStart % kPage);
                EXPECT_EQ(info.waveStart + kPage, info.dataOffset);
                EXPECT_EQ(want.format->nSamplesPerSec, info.format.Format.nSamplesPerSec);
                // Must hold before the comparison below, which takes its length from the wanted
                // samples and would otherwise run past the wave found.
                ASSERT_EQ(want.samples.size(), info.dataSize);
                EXPECT_TRUE(std::equal(want.samples.begin(), want.samples.end(), file.begin() + info.dataOffset));
            }
            if (const char* seedDir = std::getenv("TALVO_WAVE_SEED_DIR")) {
                // One combination is enough as a seed, and the odd host size with a tail pad is
                // the one chosen; without this test every round would overwrite the same file.
                if (hostFrames == 1001 && tailPad) WriteBytes(std::string(seedDir) + "/appended.wav", file);
            }
            WaveFileInfo none;
            // One past the last appended wave gives the header error, so a caller can count
            // upwards until it fails.
            EXPECT_EQ(AUDERR_WAVE_HEADER, FindEmbeddedWaveBytes(file.data(), DWORD(file.size()), 2, &none));
            WaveFileInfo first;
            ASSERT_EQ(S_OK, ParseWaveBytes(file.data(), DWORD(file.size()), 0, &first));
            EXPECT_EQ(hp.samples.size(), first.dataSize);
            // The host's RIFF size grows to cover everything appended, while its data size stays
            // its own. That is why an ordinary reader still plays just the host.
            EXPECT_EQ(file.size() - 8, first.riffSize);

            {
                const std::string path = dir.file("appended.wav");
                ASSERT_TRUE(WriteBytes(path, file));
                int status = 0;
                std::string raw = RunTool("sox '" + path + "' -t raw - 2>/dev/null", &status);
                EXPECT_EQ(0, status);
                EXPECT_TRUE(raw == std::string(hp.samples.begin(), hp.samples.end()));
                WaveFileInfo viaFile;
                // The lookup by path must find the same second wave as the one over bytes.
                EXPECT_EQ(S_OK, FindEmbeddedWave(TalvoWidePath(path).c_str(), 1, &viaFile));
                EXPECT_EQ(bp.samples.size(), viaFile.dataSize);
            }
        }
    }
}

// The walk over odd-sized data also finds waves appended by older writers, which put the pad
// chunk straight after the last sample byte.
TEST(EmbeddedWavesOld, OddDataWithPadRightBehindIt) {
    const WAVEFORMATEX host = MakePcmFormat(1, 44100, 8);
    const WAVEFORMATEX a = MakePcmFormat(1, 44100, 16);
    WaveParts hp;
    hp.format = &host;
    hp.samples = TestSamples(101);
    std::vector<BYTE> file = BuildWave(hp);
    // "PAD " at the odd end, up to the next page.
    const DWORD end = DWORD(file.size());
    // The samples end 101 bytes into a page, so the gap is kPage - 101, which leaves room for the
    // 8-byte header of the pad chunk.
    const DWORD gap = kPage - end % kPage;
    file.resize(end + gap, 0);
    std::memcpy(&file[end], "PAD ", 4);
    // The size leaves out the chunk's own header. It is odd here and no pad byte follows, so the
    // next wave begins exactly at end + gap, on a page boundary.
    SetLe32(file, end + 4, gap - 8);
    std::vector<BYTE> wave = BuildWave(WaveParts{&a, nullptr, TestSamples(64), false, {}, {}}, true);
    file.insert(file.end(), wave.begin(), wave.end());
    // The wave was inserted by hand and not through AppendWave, so the host's RIFF size has to be
    // brought up to the new end here.
    SetLe32(file, 4, DWORD(file.size() - 8));
    WaveFileInfo info;
    ASSERT_EQ(S_OK, FindEmbeddedWaveBytes(file.data(), DWORD(file.size()), 0, &info));
    EXPECT_EQ(64u, info.dataSize);
    EXPECT_EQ(end + gap + kPage, info.dataOffset);
}

TEST(EmbeddedWavesDamaged, FailWithTheHeaderError) {
    const WAVEFORMATEX f = MakePcmFormat(2, 44100, 16);
    WaveParts p;
    p.format = &f;
    p.samples = TestSamples(400);
    std::vector<BYTE> file = BuildWave(p);
    AppendWave(file, p);
    WaveFileInfo full;
    ASSERT_EQ(S_OK, FindEmbeddedWaveBytes(file.data(), DWORD(file.size()), 0, &full));
    const DWORD listAt = full.waveStart;
    // The cuts run from an empty file through the host into the appended wave's header. A step of
    // 7 falls on odd and even offsets alike, and so at varying places within the fields.
    for (DWORD cut = 0; cut < full.dataOffset; cut += 7) {
        WaveFileInfo info;
        const HRESULT hr = FindEmbeddedWaveBytes(file.data(), cut, 0, &info);
        // Which of the two errors comes depends on where the cut falls; what matters is that no
        // cut before the samples yields a wave.
        ASSERT_TRUE(hr == AUDERR_WAVE_HEADER || hr == AUDERR_WAVE_SEEK) << cut;
    }
    std::vector<BYTE> zeroChannels = file;
    // From the start of the appended wave: 12 bytes of list header, 8 of chunk header, then the
    // channel count at byte 2 of the format. The host's format is left alone, so the error comes
    // from the appended one.
    SetLe16(zeroChannels, listAt + 12 + 8 + 2, 0);
    WaveFileInfo info;
    EXPECT_EQ(AUDERR_WAVE_HEADER, FindEmbeddedWaveBytes(zeroChannels.data(), DWORD(zeroChannels.size()), 0, &info));
    // A null pointer with length 0 is an allowed call and gives the same error as a file with no
    // appended wave.
    EXPECT_EQ(AUDERR_WAVE_HEADER, FindEmbeddedWaveBytes(nullptr, 0, 0, &info));
    EXPECT_EQ(AUDERR_WAVE_HEADER, FindEmbeddedWave(u"", 0, &info));
}
