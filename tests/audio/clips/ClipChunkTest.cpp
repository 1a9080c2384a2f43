// The clip data chunk: its layout, a save and load through real file references, every version
// tag, and hostile chunks that must fail without losing the previous load.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/clips/ClipChunk.h"
#include "audio/engine/EngineError.h"
#include "tests/audio/clips/ClipFixture.h"
#include "tests/support/RequireTool.h"

namespace {

using filereftest::TestFormat;
using filereftest::W;

using ChunkMemFile = cliptest::MemChunkFile;

// Copies four bytes out because the offsets asked for need not be aligned, such as 22 + length
// after a six-byte string. The value is taken in the host's byte order, which must be
// little-endian to match the chunk. Nothing checks the range: the caller must know that at + 4
// lies within the bytes.
DWORD ChunkU32(const std::vector<BYTE>& b, size_t at) {
    DWORD v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The document's folder is the test's own directory, so the bare file names in a saved table
// ("a.wav") resolve to the waves made there.
class ClipChunkTest : public filereftest::FileRefTest {
protected:
    void SetUp() override {
        FileRefTest::SetUp();
        doc.folder = W(dir.path());
    }
    // Two bytes per frame fit only the 16-bit mono waves used here; a test with another format
    // needs another size. The cast is there because ReadFrames is not const while loaded sets are
    // handed out const.
    std::vector<BYTE> Audio(const CAudEventImp& set) {
        std::vector<BYTE> out(size_t(set.GetLength()) * 2);
        EXPECT_TRUE(const_cast<CAudEventImp&>(set).ReadFrames(0, set.GetLength(), out.data(), AUDREAD_RAW));
        return out;
    }
    // Two sets over two files, one with silence; saved with the first collected twice.
    ChunkMemFile SaveTwo(std::vector<BYTE>* audioA, std::vector<BYTE>* audioB, DWORD* keyA, DWORD* keyB) {
        // The last argument gives the two files different samples, so a set that loads with its
        // files swapped does not compare equal.
        const WAVEFORMATEX f = TestFormat(1, 16, false, 8000);
        CFileRef* a = OpenRef(MakeWave("a.wav", f, 700, 1));
        CFileRef* b = OpenRef(MakeWave("b.wav", f, 300, 2));
        EXPECT_TRUE(a && b);
        CAudEventImp setA, setB;
        CAudSegment s;
        s.SetFileRef(a);
        s.length = 700;
        EXPECT_TRUE(setA.InsertSegment(s, 0));
        s.SetFileRef(b);
        s.length = 300;
        EXPECT_TRUE(setB.InsertSegment(s, 0));
        // The order of inserts matters: the silence goes in at 100 of b's 300 frames, then all 700
        // of A at 20, which pushes the silence to 800. setB is then 300 + 50 + 700 = 1050 frames
        // long and holds b in several pieces, A's file and silence.
        EXPECT_TRUE(setB.InsertSilence(100, 50));
        EXPECT_TRUE(setB.InsertClip(setA, 20));
        // The segment is emptied and the two opening references are given up before the save, so
        // from here the files stay open through the sets alone.
        s.Clear();
        a->Release();
        b->Release();
        setB.loopEnabled = TRUE;
        // 99.25 has an exact binary form, so the loaded value can be compared for equality without
        // a tolerance.
        setB.unitsPerFrame = 99.25;
        *audioA = Audio(setA);
        *audioB = Audio(setB);
        CClipChunkArchive archive(*table);
        ChunkMemFile file;
        EXPECT_TRUE(archive.BeginCollect());
        // A second begin is refused while a collection is open, and the collection already begun
        // goes on unharmed.
        EXPECT_FALSE(archive.BeginCollect());
        EXPECT_TRUE(archive.Collect(&setA));
        EXPECT_TRUE(archive.Collect(&setB));
        EXPECT_TRUE(archive.Collect(&setA));
        EXPECT_TRUE(archive.Save(&file));
        *keyA = archive.KeyOf(&setA);
        *keyB = archive.KeyOf(&setB);
        EXPECT_NE(*keyA, *keyB);
        EXPECT_NE(*keyA, 0u);
        // Rewound because a load starts at the current position; copies made of the returned file
        // start at 0 as well.
        file.pos = 0;
        return file;
    }
};

TEST_F(ClipChunkTest, SavedChunkHasItsLayoutAndLoadsBackTheSameAudio) {
    std::vector<BYTE> audioA, audioB;
    DWORD keyA = 0, keyB = 0;
    ChunkMemFile file = SaveTwo(&audioA, &audioB, &keyA, &keyB);
    const std::vector<BYTE>& b = file.bytes;
    ASSERT_GE(b.size(), 20u);
    EXPECT_EQ(std::memcmp(b.data(), "aud1", 4), 0);
    // The length word counts itself, so it is measured from offset 4 and the table's tag lies at 4
    // + length. The file count follows at 8 + length, the first string's length word at 12 +
    // length and its text at 16 + length.
    const DWORD length = ChunkU32(b, 4);
    EXPECT_EQ(ChunkU32(b, 8), 2u);  // the shared set once
    // Widened before the addition, so that a very large length word cannot wrap in 32 bits and
    // pass the check.
    ASSERT_LT(size_t(length) + 12, b.size());
    EXPECT_EQ(std::memcmp(b.data() + 4 + length, "fref", 4), 0);
    EXPECT_EQ(ChunkU32(b, 8 + length), 2u);  // two files
    // First entry: the file name without its folder, with its NUL, then an empty string.
    EXPECT_EQ(ChunkU32(b, 12 + length), 6u);
    EXPECT_EQ(std::memcmp(b.data() + 16 + length, "a.wav", 6), 0);
    // The six bytes of "a.wav" and its NUL end at 22 + length. An empty string is a zero length
    // word alone, with no NUL after it.
    EXPECT_EQ(ChunkU32(b, 22 + length), 0u);

    // Only the tag changes between passes; the same body must load under all four.
    for (const char* tag : {"evnt", "aud1", "aud2", "aud3"}) {
        SCOPED_TRACE(tag);
        ChunkMemFile in = file;
        std::memcpy(in.bytes.data(), tag, 4);
        in.bytes.insert(in.bytes.end(), {1, 2, 3});  // what follows the chunk
        CClipChunkArchive archive(*table);
        // Cleared first, so that a word left by an earlier call is not taken for this load's.
        SetLastEngineErrorWord(S_OK);
        ASSERT_TRUE(archive.Load(&in, &doc)) << std::hex << PeekLastEngineErrorWord();
        EXPECT_EQ(PeekLastEngineErrorWord(), S_OK);
        EXPECT_EQ(archive.GetVersion(), FindAudEventTag(reinterpret_cast<const BYTE*>(tag)));
        EXPECT_EQ(in.pos, file.bytes.size());  // just past the table
        ASSERT_EQ(archive.GetLoadedCount(), 2);
        const CAudEventImp* a = archive.FindLoaded(keyA);
        const CAudEventImp* bset = archive.FindLoaded(keyB);
        ASSERT_TRUE(a && bset);
        EXPECT_TRUE(Audio(*a) == audioA);
        EXPECT_TRUE(Audio(*bset) == audioB);
        EXPECT_EQ(bset->unitsPerFrame, 99.25);
        EXPECT_EQ(archive.FindLoaded(keyA + keyB + 7), nullptr);
    }
}

TEST_F(ClipChunkTest, BadChunksFailAndKeepThePreviousLoad) {
    std::vector<BYTE> audioA, audioB;
    DWORD keyA = 0, keyB = 0;
    ChunkMemFile good = SaveTwo(&audioA, &audioB, &keyA, &keyB);
    CClipChunkArchive archive(*table);
    ASSERT_TRUE(archive.Load(&good, &doc));
    // Set B is the one compared because it draws on both files and on silence. The asserts leave
    // only this lambda, so the cases after a failed one still run.
    auto expectKept = [&](const std::vector<BYTE>& bytes, const std::string& what) {
        ChunkMemFile in;
        in.bytes = bytes;
        EXPECT_FALSE(archive.Load(&in, &doc)) << what;
        ASSERT_EQ(archive.GetLoadedCount(), 2) << what;
        ASSERT_NE(archive.FindLoaded(keyB), nullptr) << what;
        EXPECT_TRUE(Audio(*archive.FindLoaded(keyB)) == audioB) << what;
    };
    // Runs over every proper prefix, from no bytes at all to one byte short. Even the last fails,
    // since the chunk ends in the length word of an empty string, which must be whole.
    for (size_t cut = 0; cut < good.bytes.size(); ++cut)
        expectKept(std::vector<BYTE>(good.bytes.begin(), good.bytes.begin() + long(cut)), "cut " + std::to_string(cut));
    const DWORD length = ChunkU32(good.bytes, 4);
    auto patched = [&](size_t at, DWORD v) {
        std::vector<BYTE> b = good.bytes;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    // Stored low byte first, this word spells "aud4".
    expectKept(patched(0, 0x34647561), "unknown tag");
    expectKept(patched(4, 0xFFFFFFF0u), "huge length");
    // A length of 3 would put the table at offset 7, before the set count at 8.
    expectKept(patched(4, 3), "length before the sets");
    expectKept(patched(8, 0xFFFFFFFFu), "huge set count");
    expectKept(patched(8, 3), "a set more than stored");
    expectKept(patched(8 + length, 0x7FFFFFFFu), "huge file count");
    expectKept(patched(12 + length, 0x00FFFFFFu), "string longer than the file");
    expectKept(patched(12 + length, 70000), "string over 65,535 bytes");
    // The first set starts at 12 with its key; its form word is at 16 and its segment count at 20,
    // the order PythonChunk lays out by hand. The form there is -1, and this patch makes it -2.
    expectKept(patched(16, 0xFFFFFFFEu), "a set of unknown form");
    expectKept(patched(20, 0x40000000u), "huge segment count");
    // A set that claims more segments than its part of the chunk holds reads into the table.
    expectKept(patched(20, 2), "a set reaching into the file table");
}

TEST_F(ClipChunkTest, StringsKeepTheirNulAndRefuseOverlongText) {
    ChunkMemFile f;
    ASSERT_TRUE(WriteArchiveString(&f, u"x"));
    ASSERT_TRUE(WriteArchiveString(&f, u""));
    EXPECT_FALSE(WriteArchiveString(&f, std::u16string(70000, u'a')));
    // "x" takes a length word and two bytes, "" a length word alone: ten bytes. The refused text
    // adds nothing, not even its length word.
    EXPECT_EQ(f.bytes.size(), 4u + 2 + 4);
    EXPECT_EQ(ChunkU32(f.bytes, 0), 2u);
    f.pos = 0;
    std::u16string text = u"old";
    ASSERT_TRUE(ReadArchiveString(&f, &text));
    EXPECT_EQ(text, u"x");
    ASSERT_TRUE(ReadArchiveString(&f, &text));
    EXPECT_EQ(text, u"");
    // The position is at the end now, so there is no length word left to read.
    EXPECT_FALSE(ReadArchiveString(&f, &text));
}

}  // namespace

namespace {

// A chunk laid out by python's struct module from the byte table, not by our writer.
std::vector<BYTE> PythonChunk(const std::string& dir, const std::string& tag, const std::string& segments) {
    const std::string script = dir + "/chunk.py";
    const std::string out = dir + "/chunk.bin";
    wavetest::WriteBytes(script, [&] {
        const std::string text =
            "import struct, sys\n"
            "def s(t):\n"
            "    b = t.encode() + b'\\0'\n"
            "    return struct.pack('<I', len(b)) + b\n"
            "segs = [" + segments + "]\n"
            "data = struct.pack('<iI', -1, len(segs)) + b''.join(struct.pack('<Iiii', *g) for g in segs) + b'\\0'\n"
            "body = struct.pack('<I', 1) + struct.pack('<I', 7) + data\n"
            "chunk = b'" + tag + "' + struct.pack('<I', 4 + len(body)) + body\n"
            "chunk += b'fref' + struct.pack('<I', 1) + s('a.wav') + struct.pack('<I', 0)\n"
            "open(sys.argv[1], 'wb').write(chunk)\n";
        return std::vector<BYTE>(text.begin(), text.end());
    }());
    int status = 0;
    wavetest::RunTool("python3 '" + script + "' '" + out + "' 2>&1", &status);
    // Not an ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(status, 0);
    return wavetest::ReadBytes(out);
}

TEST_F(ClipChunkTest, ChunksLaidOutByPythonLoadAndAreFittedToTheirFiles) {
    TALVO_REQUIRE_TOOL(wavetest::HavePython(), "python3 is needed");
    const WAVEFORMATEX f = TestFormat(1, 16, false, 8000);
    MakeWave("a.wav", f, 1000, 5);
    // The same arguments as for the wave above, so these are the samples the file holds.
    const std::vector<BYTE> file = filereftest::TestAudio(f, 1000, 5);
    struct Case {
        const char* tag;
        const char* segments;
        // The word left by a load that succeeds all the same: frames a file lacks do not fail the
        // chunk, they turn into silence and are reported here.
        HRESULT error;
        LONG length;
        std::vector<std::pair<LONG, LONG>> pieces;  // clip frames from file frames; -1: silence
    };
    // The file has 1000 frames. In the second case 500 are asked for from 900, so 100 are read and
    // 400 are silent; in the third, 2000 lies past the end and all 30 are silent. The clip's
    // length stays as stored, so later segments keep their places.
    const std::vector<Case> cases = {
        {"evnt", "(1, 0, 100, 500), (0, 500, 0, 50)", S_OK, 550, {{100, 500}, {-1, 50}}},
        {"aud2", "(1, 0, 900, 500)", AUDERR_SEGMENT_MISSING, 500, {{900, 100}, {-1, 400}}},
        {"aud3", "(1, 0, 2000, 30), (1, 30, 0, 10)", AUDERR_SEGMENT_MISSING, 40, {{-1, 30}, {0, 10}}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.tag);
        ChunkMemFile in;
        in.bytes = PythonChunk(dir.path(), tc.tag, tc.segments);
        CClipChunkArchive archive(*table);
        SetLastEngineErrorWord(S_OK);
        ASSERT_TRUE(archive.Load(&in, &doc));
        EXPECT_EQ(PeekLastEngineErrorWord(), tc.error);
        const CAudEventImp* set = archive.FindLoaded(7);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetLength(), tc.length);
        const std::vector<BYTE> audio = Audio(*set);
        std::vector<BYTE> expected;
        for (auto [from, count] : tc.pieces) {
            if (from < 0)
                expected.insert(expected.end(), size_t(count) * 2, 0);
            else
                expected.insert(expected.end(), file.begin() + from * 2, file.begin() + (from + count) * 2);
        }
        EXPECT_TRUE(audio == expected);
    }
}

}  // namespace

namespace {

TEST_F(ClipChunkTest, RandomlyDamagedChunksNeverCrashAndFailuresKeepTheLoad) {
    std::vector<BYTE> audioA, audioB;
    DWORD keyA = 0, keyB = 0;
    const ChunkMemFile good = SaveTwo(&audioA, &audioB, &keyA, &keyB);
    CClipChunkArchive archive(*table);
    // A fixed start value gives the same damage on each run, so a failing round can be repeated.
    unsigned x = 12345;
    auto next = [&x] {
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat after very few steps (the lowest merely
        // alternates), so they are dropped before the small remainders below are taken.
        return x >> 8;
    };
    int loaded = 0;
    for (int round = 0; round < 1500; ++round) {
        // Loaded afresh each round, because a damaged chunk that does load replaces the sets the
        // failure branch compares with.
        ChunkMemFile previous = good;
        ASSERT_TRUE(archive.Load(&previous, &doc));
        ChunkMemFile in = good;
        for (int k = 0, n = 1 + int(next() % 4); k < n; ++k) {
            const size_t at = next() % in.bytes.size();
            // Bytes, whole extreme words, or a cut.
            switch (next() % 3) {
                case 0: in.bytes[at] = BYTE(next()); break;
                case 1: {
                    // Either 0xFFFFFFFF down to 0xFFFFFFFD, which are -1 to -3 when signed, or the
                    // largest signed value: counts and lengths for which sums and products
                    // overflow.
                    const DWORD v = (next() & 1) ? 0xFFFFFFFFu - (next() % 3) : 0x7FFFFFFFu;
                    std::memcpy(in.bytes.data() + std::min(at, in.bytes.size() - 4), &v, 4);
                    break;
                }
                // Keeps at least one byte, so the remainder by the size above never divides by
                // zero on a later pass.
                default: in.bytes.resize(at + 1); break;
            }
        }
        if (archive.Load(&in, &doc)) {
            ++loaded;
            EXPECT_LE(in.pos, in.bytes.size());
            // What loaded reads within its bounds.
            for (DWORD key = 0; key < 4; ++key) {
                const CAudEventImp* set = archive.FindLoaded(key);
                if (!set) continue;
                CAudEventImp copy;
                copy = *set;
                // A damaged length can be enormous, so the read is capped to keep the buffer
                // small. The buffer's extra element gives an empty set a real pointer too.
                const LONG n = std::min<LONG>(copy.GetLength(), 5000);
                std::vector<LONG> out(size_t(n) + 1);
                copy.ReadFrames(0, n, out.data(), AUDREAD_INT32);
            }
        } else {
            ASSERT_NE(archive.FindLoaded(keyB), nullptr) << round;
            EXPECT_TRUE(Audio(*archive.FindLoaded(keyB)) == audioB) << round;
        }
    }
    // Without one damaged chunk that loads, the reads above would never have been tried.
    EXPECT_GT(loaded, 0);
}

TEST_F(ClipChunkTest, FileListingReadsOnlyTheTable) {
    std::vector<BYTE> audioA, audioB;
    DWORD keyA = 0, keyB = 0;
    ChunkMemFile file = SaveTwo(&audioA, &audioB, &keyA, &keyB);
    CClipChunkArchive archive(*table);
    // Filled beforehand to show that a listing replaces what the vectors held.
    std::vector<std::u16string> names{u"old"}, seconds{u"old"};
    const std::u16string folder = W(dir.path());
    ASSERT_TRUE(archive.ListFiles(&file, &names, &seconds, folder.c_str()));
    EXPECT_EQ(file.pos, file.bytes.size());
    ASSERT_EQ(names.size(), 2u);
    // Joined as stored paths are (the file system turns the separator at its boundary).
    EXPECT_EQ(names[0], folder + u"\\a.wav");
    EXPECT_EQ(names[1], folder + u"\\b.wav");
    EXPECT_EQ(seconds, (std::vector<std::u16string>{u"", u""}));
    // The listing passes over the sets without loading them.
    EXPECT_EQ(archive.GetLoadedCount(), 0);
    // Damage: an unknown tag, a table cut short, a count past the bytes.
    const std::vector<BYTE> good = file.bytes;
    const DWORD length = ChunkU32(good, 4);
    // The cut takes three bytes of the last length word, so names already read by then must be
    // dropped again; the third damage makes the file count 0x7F7F7F7F.
    for (int damage = 0; damage < 3; ++damage) {
        SCOPED_TRACE(damage);
        file.bytes = good;
        if (damage == 0) file.bytes[0] = 'x';
        if (damage == 1) file.bytes.resize(file.bytes.size() - 3);
        if (damage == 2) std::memset(file.bytes.data() + 8 + length, 0x7F, 4);
        file.pos = 0;
        EXPECT_FALSE(archive.ListFiles(&file, &names, &seconds, folder.c_str()));
        EXPECT_TRUE(names.empty());
        EXPECT_TRUE(seconds.empty());
    }
}

}  // namespace
