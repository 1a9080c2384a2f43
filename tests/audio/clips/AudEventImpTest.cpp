// The segment table over real wave files: its edits checked against the same edit made by sox,
// its persisted form, the repair of segments that reach past their file, and hostile chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include "audio/clips/AudEventImp.h"
#include "audio/engine/EngineError.h"
#include "tests/audio/files/refs/FileRefFixture.h"
#include "tests/support/RequireTool.h"

namespace {

using filereftest::TestFormat;
using filereftest::W;
using wavetest::HaveSox;
using wavetest::ReadBytes;
using wavetest::RunTool;

// An in-memory chunk. Writes append at the end and leave the read cursor alone, so a chunk just
// written can be read from its first byte through the same object.
struct SegMemStream final : IAudChunkStream {
    std::vector<BYTE> bytes;
    size_t pos = 0;
    LONG Read(void* buffer, LONG size) override {
        // A negative size counts as 0, and the rest is limited to the bytes left. Since pos never
        // passes bytes.size(), the subtraction cannot wrap. At the end the result is a short count
        // or 0, which is how the truncated chunks reach the loader.
        const size_t n = std::min<size_t>(size_t(std::max<LONG>(size, 0)), bytes.size() - pos);
        if (n) std::memcpy(buffer, bytes.data() + pos, n);
        pos += n;
        return LONG(n);
    }
    BOOL Write(const void* buffer, LONG size) override {
        const BYTE* p = static_cast<const BYTE*>(buffer);
        bytes.insert(bytes.end(), p, p + size);
        return TRUE;
    }
};

// Maps files to the numbers stored in a chunk. It holds plain pointers and never touches their
// counts, so a test that needs a file to outlive its clips must add a count itself.
struct SegFileTable final : IAudSegmentFiles {
    std::vector<CFileRef*> files;  // index 1 is files[0]
    LONG IndexOfFile(CFileRef* ref, LONG) override {
        // A file already listed keeps its index, so several records cut from one file share one
        // number. A new file is appended: the first gets 1, the second 2.
        for (size_t i = 0; i < files.size(); ++i)
            if (files[i] == ref) return LONG(i + 1);
        files.push_back(ref);
        return LONG(files.size());
    }
    BOOL FileAt(LONG index, CFileRef** ref) override {
        // Index 0 is refused as well as negative ones, because numbering starts at 1. On refusal
        // *ref is left untouched.
        if (index < 1 || size_t(index) > files.size()) return FALSE;
        *ref = files[size_t(index) - 1];
        return TRUE;
    }
};

class SegmentsTest : public filereftest::FileRefTest {
protected:
    // A segment over the whole file; the table holds the reference's only count after it.
    CAudSegment WholeFile(CFileRef* ref) {
        CAudSegment s;
        s.SetFileRef(ref);
        // The release must come after SetFileRef, which has taken the segment's own count. That
        // count also keeps ref valid for the length query on the next line.
        ref->Release();
        s.length = ref->GetFile()->GetLength();
        return s;
    }

    // frameBytes must match the clip and the mode, because it alone sizes the buffer: 4 suits raw
    // 16-bit stereo, while the mono tests pass 2.
    std::vector<BYTE> ReadAll(CAudEventImp& clip, int mode = AUDREAD_RAW, size_t frameBytes = 4) {
        std::vector<BYTE> out(size_t(clip.GetLength()) * frameBytes);
        EXPECT_TRUE(clip.ReadFrames(0, clip.GetLength(), out.data(), mode));
        return out;
    }

    // Sox's version of an edit on the file: raw little-endian samples.
    std::vector<BYTE> SoxRaw(const std::string& in, const std::string& effects) {
        // Each call overwrites the same file, so the bytes are read back before returning.
        const std::string out = dir.file("sox.raw");
        int status = 0;
        RunTool("sox '" + in + "' -t raw '" + out + "' " + effects + " 2>&1", &status);
        EXPECT_EQ(status, 0) << effects;
        return ReadBytes(out);
    }

    // Each record must start where the lengths before it add up to. Lengths 300, 50 and 700 need
    // starts 0, 300 and 350.
    void ExpectContiguous(const CAudEventImp& clip) {
        LONG sum = 0;
        for (int i = 0; i < clip.GetCount(); ++i) {
            EXPECT_EQ(clip.At(i)->start, sum) << "record " << i;
            sum += clip.At(i)->length;
        }
    }

    std::string MakeSoxWave(const std::string& name, const std::string& synth) {
        const std::string path = dir.file(name);
        int status = 0;
        // 16-bit stereo makes a frame 4 bytes, which ReadAll's default and the byte offsets in the
        // sox test rely on.
        RunTool("sox -n -r 8000 -b 16 -c 2 '" + path + "' synth " + synth + " 2>&1", &status);
        EXPECT_EQ(status, 0);
        return path;
    }
};

TEST_F(SegmentsTest, SplitFindAndInsertKeepRecordsContiguousAndCounted) {
    const WAVEFORMATEX f = TestFormat(1, 16, false, 8000);
    CFileRef* ref = OpenRef(MakeWave("a.wav", f, 1000));
    ASSERT_NE(ref, nullptr);
    {
        CAudEventImp clip;
        ASSERT_TRUE(clip.InsertSegment(WholeFile(ref), 0));
        // The temporary segment from WholeFile is gone by now, so the one count left belongs to
        // the record in the table.
        EXPECT_EQ(ref->GetRefCount(), 1);
        EXPECT_EQ(clip.FindSegment(0), 0);
        // The position just past the last frame gives the record count as its index, not an error.
        EXPECT_EQ(clip.FindSegment(1000), 1);

        // A segment with a length and no file reference stands for silence.
        CAudSegment silence;
        silence.length = 50;
        // Frame 300 lies inside the only record, so the insert first splits it. The tail then
        // starts at 350 in the clip but still at 300 in the file.
        ASSERT_TRUE(clip.InsertSegment(silence, 300));
        ASSERT_EQ(clip.GetCount(), 3);  // head, inserted, tail
        ExpectContiguous(clip);
        EXPECT_EQ(clip.GetLength(), 1050);
        EXPECT_EQ(clip.At(0)->length, 300);
        EXPECT_EQ(clip.At(2)->fileStart, 300);
        EXPECT_EQ(clip.At(2)->length, 700);
        // Head and tail each hold a count on the same file; the silence holds none.
        EXPECT_EQ(ref->GetRefCount(), 2);

        // A split at a boundary with no extra changes nothing.
        EXPECT_EQ(clip.SplitAt(350, 0), 2);
        EXPECT_EQ(clip.GetCount(), 3);
        EXPECT_EQ(clip.FindSegment(349), 1);
        EXPECT_EQ(clip.FindSegment(350), 2);

        // Assigning a shorter table leaves exactly its records and counts.
        CAudEventImp small;
        ASSERT_TRUE(small.InsertSegment(clip.At(0)[0], 0));
        // Two counts come from clip's head and tail, one from the copy in small.
        EXPECT_EQ(ref->GetRefCount(), 3);
        // The assignment drops clip's two counts and takes one for the copied record, so 3 becomes
        // 2.
        clip = small;
        EXPECT_EQ(clip.GetCount(), 1);
        EXPECT_EQ(clip.GetLength(), 300);
        EXPECT_EQ(ref->GetRefCount(), 2);
        // Without this count the file reference would go away with the last table, and the check
        // after the block would read a dead object.
        ref->AddRef();  // outlive the tables
    }
    EXPECT_EQ(ref->GetRefCount(), 1);
    ref->Release();
}

TEST_F(SegmentsTest, EditsEqualTheSameEditBySox) {
    TALVO_REQUIRE_TOOL(HaveSox(), "sox is needed");
    const std::string in = MakeSoxWave("in.wav", "1.5 sine 300 sine 440 gain -3");  // 12,000 frames
    struct Case {
        const char* name;
        std::string sox;  // empty: computed from the original bytes
        std::function<bool(CAudEventImp&)> edit;
    };
    const std::vector<BYTE> original = SoxRaw(in, "");
    ASSERT_EQ(original.size(), 12000u * 4);
    // In sox's trim, positions alternate between starting and stopping the copy, "=" counts from
    // the start of the audio and "s" means samples per channel. So "trim 0 =2500s =7100s" keeps
    // frames 0 to 2499 and everything from 7100, which is RemoveRange(2500, 7100) with its end
    // exclusive: 7400 frames remain.
    const std::vector<Case> cases = {
        {"cut", "trim 0 =2500s =7100s", [](CAudEventImp& c) { return c.RemoveRange(2500, 7100) != FALSE; }},
        {"cut head", "trim 4000s", [](CAudEventImp& c) { return c.RemoveRange(0, 4000) != FALSE; }},
        {"insert silence", "pad 777s@3001s", [](CAudEventImp& c) { return c.InsertSilence(3001, 777) != FALSE; }},
        {"copy", "trim 1234s =9876s",
         [](CAudEventImp& c) {
             // CopyRange hands back a new clip that the caller must delete, or null on failure.
             // The assignment copies its records, so part can go right after.
             CAudEventImp* part = c.CopyRange(1234, 9876);
             if (!part) return false;
             c = *part;
             delete part;
             return true;
         }},
        {"split then cut across pieces", "pad 100s@5000s trim 0 =4000s =5200s",
         [](CAudEventImp& c) {
             // The removed range covers 1000 frames of audio, the 100 silent ones and 100 more of
             // audio, so it crosses record borders: 12100 - 1200 = 10900 frames. The split at 2000
             // has no counterpart in the sox command because it must not change the sound.
             return c.SplitAt(2000, 0) > 0 && c.InsertSilence(5000, 100) && c.RemoveRange(4000, 5200);
         }},
        {"insert into itself", "", [](CAudEventImp& c) { return c.InsertClip(c, 5000) != FALSE; }},
    };
    // Each case opens the file again and starts from a fresh clip, so no edit builds on another.
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        CFileRef* ref = OpenRef(in);
        ASSERT_NE(ref, nullptr);
        CAudEventImp clip;
        ASSERT_TRUE(clip.InsertSegment(WholeFile(ref), 0));
        ASSERT_TRUE(tc.edit(clip));
        ExpectContiguous(clip);
        std::vector<BYTE> expected;
        if (!tc.sox.empty()) {
            expected = SoxRaw(in, tc.sox);
        } else {
            // Inserting a clip into itself must use its content from before the edit: 5000 frames,
            // then all 12000, then the remaining 7000, 24000 in total.
            expected.assign(original.begin(), original.begin() + 5000 * 4);
            expected.insert(expected.end(), original.begin(), original.end());
            expected.insert(expected.end(), original.begin() + 5000 * 4, original.end());
        }
        const std::vector<BYTE> got = ReadAll(clip);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
        // The same through sox's own comparison: the difference has maximum 0.
        const std::string ours = dir.file("ours.raw");
        const std::string theirs = dir.file("theirs.raw");
        wavetest::WriteBytes(ours, got);
        wavetest::WriteBytes(theirs, expected);
        // Raw files carry no header, so sox has to be told the format for both inputs.
        const std::string raw = "-t raw -r 8000 -e signed -b 16 -c 2 ";
        // The second input is inverted by -v -1 and mixed with the first, so equal audio cancels
        // to zero. The check below matches sox's text exactly, spacing included.
        const std::string stat =
            RunTool("sox -m " + raw + "'" + ours + "' -v -1 " + raw + "'" + theirs + "' -n stat 2>&1");
        EXPECT_NE(stat.find("Maximum amplitude:     0.000000"), std::string::npos) << stat;
    }
}

TEST_F(SegmentsTest, ReadFramesConvertsEveryWidthAndClampsFloat) {
    struct Case {
        WORD bits;
        bool isFloat;
        std::vector<BYTE> sample;  // one mono sample
        // Integers are scaled to the full 32-bit range whatever the source width. The 8-bit sample
        // 0x40 is unsigned around 0x80, so it is -0x40, or 0xC0000000 once shifted up 24 bits; the
        // 16-bit 0x4000 shifted up 16 gives 0x40000000.
        LONG asInt;
        // Float reads are not clamped, so 1.5 stays 1.5. As an integer the same sample would wrap
        // to the negative 0xC0000000 if it were not limited.
        float asFloat;
    };
    const float big = 1.5f;
    std::vector<BYTE> bigBytes(4);
    std::memcpy(bigBytes.data(), &big, 4);
    const float half = -0.5f;
    std::vector<BYTE> halfBytes(4);
    std::memcpy(halfBytes.data(), &half, 4);
    const std::vector<Case> cases = {
        {8, false, {0x40}, LONG(0xC0000000), -0.5f},
        {16, false, {0x00, 0x40}, 0x40000000, 0.5f},
        {24, false, {0x00, 0x00, 0xC0}, LONG(0xC0000000), -0.5f},
        {32, false, {0x00, 0x00, 0x00, 0x40}, 0x40000000, 0.5f},
        {32, true, halfBytes, LONG(0xC0000000), -0.5f},
        {32, true, bigBytes, 0x7FFFFF00, 1.5f},  // clamped, not wrapped
    };
    int n = 0;
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.bits << (tc.isFloat ? " float" : " int"));
        const WAVEFORMATEX f = TestFormat(1, tc.bits, tc.isFloat, 8000);
        wavetest::WaveParts p;
        p.format = &f;
        // All 64 frames are alike, so any position outside the silence has a known value.
        for (int i = 0; i < 64; ++i) p.samples.insert(p.samples.end(), tc.sample.begin(), tc.sample.end());
        const std::string path = dir.file("w" + std::to_string(n++) + ".wav");
        ASSERT_TRUE(wavetest::WriteBytes(path, wavetest::BuildWave(p)));
        CFileRef* ref = OpenRef(path);
        ASSERT_NE(ref, nullptr);
        CAudEventImp clip;
        ASSERT_TRUE(clip.InsertSegment(WholeFile(ref), 0));
        CAudSegment silence;
        silence.length = 8;
        // The clip becomes 64 + 8 = 72 frames, with silence at 32 to 39.
        ASSERT_TRUE(clip.InsertSilence(32, 8));
        // The buffer starts as ones, so the zeros found at 32 and 39 prove that the read writes
        // silence and does not just skip it.
        std::vector<LONG> ints(72, 1);
        ASSERT_TRUE(clip.ReadFrames(0, 72, ints.data(), AUDREAD_INT32));
        EXPECT_EQ(ints[0], tc.asInt);
        EXPECT_EQ(ints[31], tc.asInt);
        EXPECT_EQ(ints[32], 0);
        EXPECT_EQ(ints[39], 0);
        EXPECT_EQ(ints[71], tc.asInt);
        std::vector<float> floats(72, 1.0f);
        // The second argument is an exclusive end position, not a count: this reads 42 frames.
        // floats[2] is clip frame 32, the first silent one, and floats[41] is frame 71.
        ASSERT_TRUE(clip.ReadFrames(30, 72, floats.data(), AUDREAD_FLOAT32));
        EXPECT_FLOAT_EQ(floats[0], tc.asFloat);
        EXPECT_EQ(floats[2], 0.0f);
        EXPECT_FLOAT_EQ(floats[41], tc.asFloat);
        // An unknown mode is refused.
        EXPECT_FALSE(clip.ReadFrames(0, 1, floats.data(), 3));
    }
}

TEST_F(SegmentsTest, SavedSegmentsLoadBackWithTheirFilesAndLoopSettings) {
    const WAVEFORMATEX f = TestFormat(2, 16, false, 8000);
    CFileRef* a = OpenRef(MakeWave("a.wav", f, 900, 1));
    CFileRef* b = OpenRef(MakeWave("b.wav", f, 500, 2));
    ASSERT_TRUE(a && b);
    SegFileTable files;
    SegMemStream stream;
    std::vector<BYTE> before;
    int count = 0;
    {
        CAudEventImp clip;
        ASSERT_TRUE(clip.InsertSegment(WholeFile(a), 0));
        ASSERT_TRUE(clip.InsertSegment(WholeFile(b), 400));
        ASSERT_TRUE(clip.InsertSilence(100, 30));
        // The cut falls inside b's record, which spans 430 to 930 by now, and splits it in two.
        // The table is then a 100, silence 30, a 300, b 270, b 130, a 500: six records and 1330
        // frames.
        ASSERT_TRUE(clip.RemoveRange(700, 800));
        clip.loopEnabled = TRUE;
        clip.unitsPerFrame = 1234.5;
        clip.loopExtra1 = 77;
        before = ReadAll(clip);
        count = clip.GetCount();
        ASSERT_EQ(count, 6);
        ASSERT_TRUE(clip.Write(&stream, &files));
        // The clip's records hold the only counts on both files and are dropped at the end of this
        // block.
        for (CFileRef* r : files.files) r->AddRef();  // the table keeps the files for the load
    }
    // -1, N, N records of 16 bytes, flag byte, three 8-byte words.
    ASSERT_EQ(stream.bytes.size(), 8u + 16u * size_t(count) + 1 + 24);
    CAudEventImp loaded;
    loaded.loopEnabled = TRUE;  // the short form does not carry it
    // The error word is cleared first, so S_OK after the load shows that no repair was reported.
    SetLastEngineErrorWord(S_OK);
    ASSERT_TRUE(loaded.Read(&stream, &files));
    EXPECT_EQ(PeekLastEngineErrorWord(), S_OK);
    EXPECT_EQ(loaded.GetCount(), count);
    EXPECT_EQ(loaded.unitsPerFrame, 1234.5);
    EXPECT_EQ(loaded.loopExtra1, 77u);
    EXPECT_TRUE(ReadAll(loaded) == before);
    // This drops the loaded records' counts, leaving the one added for each file after the write.
    loaded.SetSize(0);
    for (CFileRef* r : files.files) {
        EXPECT_EQ(r->GetRefCount(), 1);
        r->Release();
    }
}

TEST_F(SegmentsTest, ASegmentPastItsShortenedFileLoadsWithASilentTail) {
    const WAVEFORMATEX f = TestFormat(1, 16, false, 8000);
    CFileRef* longFile = OpenRef(MakeWave("long.wav", f, 24000, 3));
    ASSERT_NE(longFile, nullptr);
    // The write uses one table and the load another, so the stored index 1 means the long file
    // when saving and the short one when loading.
    SegFileTable saved;
    SegMemStream stream;
    {
        CAudEventImp clip;
        ASSERT_TRUE(clip.InsertSegment(WholeFile(longFile), 0));
        ASSERT_TRUE(clip.Write(&stream, &saved));
    }
    CFileRef* shortFile = OpenRef(MakeWave("short.wav", f, 8000, 3));
    ASSERT_NE(shortFile, nullptr);
    SegFileTable files;
    files.files.push_back(shortFile);
    CAudEventImp loaded;
    SetLastEngineErrorWord(S_OK);
    ASSERT_TRUE(loaded.Read(&stream, &files));
    // The load succeeds, yet the error word tells the caller that part of a segment had no audio
    // behind it.
    EXPECT_EQ(PeekLastEngineErrorWord(), AUDERR_SEGMENT_MISSING);
    EXPECT_EQ(loaded.GetLength(), 24000);
    // The 24000-frame segment is split where the file ends: 8000 frames from the file, then 16000
    // of silence, so the clip's length stays as saved.
    ASSERT_EQ(loaded.GetCount(), 2);
    EXPECT_EQ(loaded.At(1)->fileRef, nullptr);
    const std::vector<BYTE> audio = ReadAll(loaded, AUDREAD_RAW, 2);
    // Generated with the same arguments as short.wav, so its 16000 bytes must equal the first 8000
    // mono frames read.
    const std::vector<BYTE> file = filereftest::TestAudio(f, 8000, 3);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), audio.begin()));
    EXPECT_TRUE(std::all_of(audio.begin() + 16000, audio.end(), [](BYTE v) { return v == 0; }));
    loaded.SetSize(0);
    shortFile->Release();
}

// A file cut while its clip plays: the reads give the frames it still holds, silence behind
// them, and count the frames that fell past its end.
TEST_F(SegmentsTest, AFileCutUnderItsClipReadsWhatItHoldsAndCountsTheRest) {
    const WAVEFORMATEX f = TestFormat(1, 16, false, 8000);
    const std::string path = MakeWave("cut.wav", f, 8000, 5);
    CFileRef* ref = OpenRef(path);
    ASSERT_NE(ref, nullptr);
    CAudEventImp clip;
    ASSERT_TRUE(clip.InsertSegment(WholeFile(ref), 0));
    ASSERT_TRUE(clip.InsertSilence(8000, 100));
    // The file shrinks while ref is open, and the clip's record still claims 8000 frames. Of
    // these, 5000 two-byte frames stay behind the first 4096 bytes.
    std::filesystem::resize_file(path, 4096 + 5000 * 2);
    const std::vector<BYTE> file = filereftest::TestAudio(f, 8000, 5);
    for (int mode : {AUDREAD_RAW, AUDREAD_FLOAT32}) {
        SCOPED_TRACE(mode);
        const size_t frameBytes = mode == AUDREAD_RAW ? 2 : 4;
        // The 0xEE filler shows that the frames the file lost are really overwritten with zeros.
        std::vector<BYTE> out(8100 * frameBytes, 0xEE);
        LONG missing = -1;
        // Of the 4100 frames asked for, 4000 to 4999 come from the file, 5000 to 7999 are lost and
        // the last 100 are the inserted silence. The call still returns TRUE; only the count
        // reveals the loss.
        ASSERT_TRUE(clip.ReadFrames(4000, 8100, out.data(), mode, &missing));
        EXPECT_EQ(missing, 3000);  // the silence behind the file is no loss
        if (mode == AUDREAD_RAW) {
            // Frame 4000 starts at byte 8000. Only the raw mode can be compared this way, because
            // the float mode changes the sample bytes.
            EXPECT_TRUE(std::equal(file.begin() + 8000, file.begin() + 10000, out.begin()));
        }
        EXPECT_TRUE(std::all_of(out.begin() + 1000 * frameBytes, out.begin() + 4100 * frameBytes,
                                [](BYTE v) { return v == 0; }));
        // This range lies wholly within what is left, and the count is set afresh to 0 rather than
        // kept from the call before.
        ASSERT_TRUE(clip.ReadFrames(0, 5000, out.data(), mode, &missing));
        EXPECT_EQ(missing, 0);
    }
}

TEST_F(SegmentsTest, BadChunksFailAndKeepWhatLoadedBefore) {
    const WAVEFORMATEX f = TestFormat(1, 16, false, 8000);
    CFileRef* ref = OpenRef(MakeWave("a.wav", f, 1000));
    ASSERT_NE(ref, nullptr);
    SegFileTable files;
    files.files.push_back(ref);
    CAudEventImp clip;
    ASSERT_TRUE(clip.InsertSegment(WholeFile(ref), 0));
    ref->AddRef();  // the file table's count
    // The cut leaves two records, frames 0 to 99 and 200 to 999 of the file, so the checks on
    // later fields have a second record to work with.
    ASSERT_TRUE(clip.RemoveRange(100, 200));
    SegMemStream good;
    ASSERT_TRUE(clip.Write(&good, &files));
    const std::vector<BYTE> audio = ReadAll(clip, AUDREAD_RAW, 2);

    // Every bad chunk is read into the same clip, which must keep its two records and their audio.
    // Counts leaked by a failed load would add up and show in the check near the end.
    auto expectKept = [&](const std::vector<BYTE>& bytes, const char* what) {
        SegMemStream s;
        s.bytes = bytes;
        EXPECT_FALSE(clip.Read(&s, &files)) << what;
        EXPECT_EQ(clip.GetCount(), 2) << what;
        EXPECT_TRUE(ReadAll(clip, AUDREAD_RAW, 2) == audio) << what;
    };
    // Tries each proper prefix, from no bytes up to one byte short of the whole chunk.
    for (size_t cut = 0; cut < good.bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        expectKept(std::vector<BYTE>(good.bytes.begin(), good.bytes.begin() + long(cut)), "truncated");
    }
    // Offsets follow the stored layout: form at 0, record count at 4, then 16-byte records from 8.
    // In the first record the file index is at 8, the file start at 16 and the length at 20.
    auto patched = [&](size_t offset, LONG value) {
        std::vector<BYTE> b = good.bytes;
        std::memcpy(b.data() + offset, &value, 4);
        return b;
    };
    expectKept(patched(0, -2), "unknown form");
    expectKept(patched(4, INT32_MAX), "huge count");
    expectKept(patched(4, -5), "negative count");
    expectKept(patched(8, 9), "file index past the table");
    expectKept(patched(8, -1), "negative file index");
    expectKept(patched(16, -7), "negative file start");
    expectKept(patched(20, -1), "negative length");
    // The start alone is valid, but with the record's length of 100 the end passes INT32_MAX.
    std::vector<BYTE> farEnd = patched(16, INT32_MAX - 10);
    expectKept(farEnd, "file range past the largest position");
    std::vector<BYTE> overflow = patched(20, INT32_MAX);
    // Copies the huge length to the second record, which begins at 24 and has its length at 36.
    // The two together no longer fit in a LONG.
    std::memcpy(overflow.data() + 36, &overflow[20], 4);
    expectKept(overflow, "lengths overflow");
    // Two records and the file table hold one count each, so the failed loads left none behind.
    ASSERT_EQ(ref->GetRefCount(), 3);
    clip.SetSize(0);
    EXPECT_EQ(ref->GetRefCount(), 1);
    ref->Release();
}

}  // namespace
