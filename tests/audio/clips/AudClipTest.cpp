// The audio clip over real files: creation and deep copies, its range edits and frame readers, the
// clip records of every chunk version, a round trip from a file made by sox and imported through
// the chunk and the records back into a wave file that sox reads as the same edit, and exports
// that are cancelled or fail.
#include <gtest/gtest.h>

#include <memory>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/clips/AudFileConverter.h"
#include "audio/clips/ClipChunk.h"
#include "audio/engine/EngineError.h"
#include "audio/files/refs/RangeCollection.h"
#include "tests/audio/clips/ClipFixture.h"
#include "tests/support/RequireTool.h"

namespace {

using filereftest::TestFormat;
using filereftest::W;
using wavetest::HaveSox;
using wavetest::RunTool;

using ClipMemFile = cliptest::MemChunkFile;

// Appends the four bytes in the machine's own order, which is how the records below are put
// together by hand.
void ClipPutU32(std::vector<BYTE>& b, DWORD v) {
    const BYTE* p = reinterpret_cast<const BYTE*>(&v);
    b.insert(b.end(), p, p + 4);
}

class ClipTest : public cliptest::ClipFileTest {
protected:
    // frameBytes must be the clip's real frame size, 2 for 16-bit mono and 4 for 16-bit stereo,
    // because it alone sizes the buffer that ReadFrames fills. The check is an EXPECT since a
    // gtest ASSERT can't be used in a function that returns a value.
    std::vector<BYTE> Raw(const CAudClip& clip, size_t frameBytes) {
        std::vector<BYTE> out(size_t(clip.GetLength()) * frameBytes);
        EXPECT_TRUE(clip.ReadFrames(0, clip.GetLength(), out.data()));
        return out;
    }
};

// A copy has its own segment data but shares the file reference, so the count on that reference
// shows whether copying and deleting stay in balance.
TEST_F(ClipTest, CreationCopiesAndDeletionCountFileReferences) {
    CAudClip* empty = CreateAudClip();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetSourceType(), 1);
    EXPECT_TRUE(empty->GetName().empty());
    EXPECT_EQ(empty->GetCreationTime(), empty->GetModifiedTime());
    EXPECT_EQ(empty->GetSegmentCount(), 0);
    EXPECT_EQ(empty->GetChannelCount(), 1);
    EXPECT_EQ(empty->GetLength(), 0);
    // A negative source type is held at 0 rather than refused or stored.
    empty->SetSourceType(-4);
    EXPECT_EQ(empty->GetSourceType(), 0);
    delete empty;

    CAudClip* clip = ClipOver(MakeWave("a.wav", TestFormat(2, 16, false, 8000), 1000));
    ASSERT_NE(clip, nullptr);
    // The plain pointer doesn't raise the count. It stays valid after the copy is deleted because
    // the clip still holds its reference, and it must not be used once the clip is gone.
    CFileRef* ref = clip->GetSegment(0)->fileRef;
    clip->SetName(u"Take");
    clip->SetPan(0.25f);
    EXPECT_EQ(ref->GetRefCount(), 1);
    // Clone answers with the model's face, so the cast is needed to reach the clip's own methods.
    // The copy is later deleted through that face.
    CAudEvent* face = clip->Clone();
    CAudClip* copy = dynamic_cast<CAudClip*>(face);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->GetImp(), clip->GetImp());
    EXPECT_EQ(copy->GetName(), u"Take");
    EXPECT_EQ(copy->GetPan(), 0.25f);
    EXPECT_EQ(copy->GetChannelCount(), 2);
    EXPECT_EQ(ref->GetRefCount(), 2);
    // The copy's edits leave the source alone.
    EXPECT_TRUE(copy->DeleteRange(0, 500));
    EXPECT_EQ(clip->GetLength(), 1000);
    delete face;
    EXPECT_EQ(ref->GetRefCount(), 1);
    // Panned unless exactly centred.
    EXPECT_TRUE(clip->IsPanned());
    clip->SetPan(0.5f);
    EXPECT_FALSE(clip->IsPanned());
    // This value is two float steps above 0.5, so a comparison with a tolerance would wrongly call
    // it centred.
    clip->SetPan(0.5000001f);
    EXPECT_TRUE(clip->IsPanned());
    delete clip;
}

TEST_F(ClipTest, RangeEditsAndTheirRefusals) {
    const std::string path = MakeWave("a.wav", TestFormat(1, 16, false, 8000), 1000);
    struct Case {
        const char* name;
        // The first clip holds the 1000 frames of the file and the second starts empty. Some edits
        // use just one of them.
        std::function<BOOL(CAudClip& c, CAudClip& d)> edit;
        BOOL ok;
        HRESULT error;      // when it fails
        LONG length;        // of the clip after
        LONG destination;   // length of the destination after (-1: not looked at)
    };
    // Ranges are half open: cutting 200 to 300 takes 100 frames and leaves 900. Position 1000 is
    // still valid for an insertion, as it is the end of the clip, but 1001 is not. Inserting a
    // clip into itself doubles it to 2000.
    const std::vector<Case> cases = {
        {"cut all into destination", [](CAudClip& c, CAudClip& d) { return c.CutRange(0, 1000, &d); }, TRUE, S_OK, 0,
         1000},
        {"cut middle into destination", [](CAudClip& c, CAudClip& d) { return c.CutRange(200, 300, &d); }, TRUE, S_OK,
         900, 100},
        {"cut into itself", [](CAudClip& c, CAudClip&) { return c.CutRange(0, 10, &c); }, FALSE, E_INVALIDARG, 1000, -1},
        {"cut past the end", [](CAudClip& c, CAudClip&) { return c.DeleteRange(10, 1001); }, FALSE, E_INVALIDARG, 1000,
         -1},
        {"cut reversed", [](CAudClip& c, CAudClip&) { return c.DeleteRange(20, 10); }, FALSE, E_INVALIDARG, 1000, -1},
        {"copy inside one segment", [](CAudClip& c, CAudClip& d) { return c.CopyRange(100, 250, &d); }, TRUE, S_OK,
         1000, 150},
        {"copy without destination", [](CAudClip& c, CAudClip&) { return c.CopyRange(0, 10, nullptr); }, FALSE,
         E_INVALIDARG, 1000, -1},
        {"silence at the end", [](CAudClip& c, CAudClip&) { return c.InsertSilence(1000, 24); }, TRUE, S_OK, 1024, -1},
        {"silence before the start", [](CAudClip& c, CAudClip&) { return c.InsertSilence(-1, 24); }, FALSE,
         E_INVALIDARG, 1000, -1},
        {"insert into itself", [](CAudClip& c, CAudClip&) { return c.InsertClip(500, c); }, TRUE, S_OK, 2000, -1},
        {"insert past the end", [](CAudClip& c, CAudClip& d) { return c.InsertClip(1001, d); }, FALSE, E_INVALIDARG,
         1000, -1},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Both clips are made anew for each case, since the edits change them.
        CAudClip* clip = ClipOver(path);
        CAudClip* dest = CreateAudClip();
        ASSERT_TRUE(clip && dest);
        const std::vector<BYTE> before = Raw(*clip, 2);
        // Cleared first, so that a code left by an earlier case can't pass for this one's.
        SetLastEngineErrorWord(S_OK);
        EXPECT_EQ(tc.edit(*clip, *dest), tc.ok);
        if (!tc.ok) {
            EXPECT_EQ(PeekLastEngineErrorWord(), tc.error);
            // A refused edit must leave the frames as they were, not just the length.
            EXPECT_TRUE(Raw(*clip, 2) == before);
        }
        EXPECT_EQ(clip->GetLength(), tc.length);
        if (tc.destination >= 0) {
            EXPECT_EQ(dest->GetLength(), tc.destination);
        }
        delete clip;
        delete dest;
    }

    // A copy inside one segment is one record advanced into the file; the cut-out frames are the
    // destination's.
    CAudClip* clip = ClipOver(path);
    CAudClip* dest = CreateAudClip();
    const std::vector<BYTE> all = Raw(*clip, 2);
    ASSERT_TRUE(clip->CopyRange(100, 250, dest));
    ASSERT_EQ(dest->GetSegmentCount(), 1);
    // The start in the file moves to 100, while the segment's place in its new clip is 0.
    EXPECT_EQ(dest->GetSegmentFileStart(0), 100);
    EXPECT_EQ(dest->GetSegment(0)->start, 0);
    // A mono 16-bit frame takes 2 bytes, so frames 100 to 250 are bytes 200 to 500.
    EXPECT_TRUE(Raw(*dest, 2) == std::vector<BYTE>(all.begin() + 200, all.begin() + 500));
    // The destination still holds the 150 copied frames. The cut replaces them: afterwards it
    // reads as frames 300 to 400 alone.
    ASSERT_TRUE(clip->CutRange(300, 400, dest));
    EXPECT_TRUE(Raw(*dest, 2) == std::vector<BYTE>(all.begin() + 600, all.begin() + 800));
    EXPECT_EQ(dest->GetSegmentFilePath(0), std::u16string(W(path)));
    delete dest;

    // A clip of another format is refused with the format code.
    CAudClip* stereo = ClipOver(MakeWave("b.wav", TestFormat(2, 16, false, 8000), 100));
    SetLastEngineErrorWord(S_OK);
    EXPECT_FALSE(clip->InsertClip(0, *stereo));
    EXPECT_EQ(PeekLastEngineErrorWord(), AUDERR_CLIP_FORMAT);
    // The length is 900 because of the cut above. The refused insertion added nothing.
    EXPECT_EQ(clip->GetLength(), 900);
    delete stereo;
    delete clip;
}

TEST_F(ClipTest, FrameReadersAndTheSixteenBitLimit) {
    const WAVEFORMATEX f24 = TestFormat(2, 24, false, 8000);
    CAudClip* c24 = ClipOver(MakeWave("a24.wav", f24, 6000));
    CAudClip* c16 = ClipOver(MakeWave("a16.wav", TestFormat(2, 16, false, 8000), 6000));
    ASSERT_TRUE(c24 && c16);
    std::vector<SHORT> out(2 * 6000);
    // The range lies inside the 6000 frames, so it is the limit that refuses it. The 16-bit clip
    // reads all its frames in one call, as the limit doesn't hold for audio that needs no
    // conversion.
    EXPECT_FALSE(c24->ReadFrames16(0, AUDCLIP_MAX_FRAMES16 + 1, out.data()));
    EXPECT_TRUE(c16->ReadFrames16(0, 6000, out.data()));
    ASSERT_TRUE(c24->ReadFrames16(100, 100 + AUDCLIP_MAX_FRAMES16, out.data()));
    std::vector<LONG> wide(2 * AUDCLIP_MAX_FRAMES16);
    ASSERT_TRUE(c24->ReadFramesInt32(100, 100 + AUDCLIP_MAX_FRAMES16, wide.data()));
    // The 32-bit reader scales samples to the full word, so dividing by 65536 brings them to
    // 16-bit scale. The clamp matters near the top: 0x7FFFFF00 comes to about 32767.996, rounds to
    // 32768 and must be held at 32767.
    for (size_t i = 0; i < wide.size(); ++i) {
        // The 16-bit value is the 24-bit one rounded to 16 bits.
        const double expected = std::clamp(std::nearbyint(double(wide[i]) / 65536.0), -32768.0, 32767.0);
        ASSERT_NEAR(out[i], expected, 1.0) << i;
    }
    std::vector<float> fl(2 * 10);
    SetLastEngineErrorWord(S_OK);
    // Frame 6001 is one past the end, and the read is refused whole rather than cut short. The
    // next read ends exactly at 6000 and is valid.
    EXPECT_FALSE(c24->ReadFramesFloat(5995, 6001, fl.data()));
    EXPECT_EQ(PeekLastEngineErrorWord(), E_INVALIDARG);
    EXPECT_TRUE(c24->ReadFramesFloat(5990, 6000, fl.data()));
    delete c24;
    delete c16;
}

TEST_F(ClipTest, ContinuationMergesOnlyAdjacentFramesOfOneFile) {
    const std::string path = MakeWave("a.wav", TestFormat(1, 16, false, 8000), 1000);
    CAudClip* head = ClipOver(path);
    CAudClip* tail = CreateAudClip();
    ASSERT_TRUE(head && tail);
    // The head now ends at file frame 600 and the tail begins there, so they adjoin in this order
    // and not in the reverse one.
    ASSERT_TRUE(head->CutRange(600, 1000, tail));
    EXPECT_TRUE(head->IsContinuedBy(*tail));
    EXPECT_FALSE(tail->IsContinuedBy(*head));
    ASSERT_TRUE(head->MergeContinuation(*tail));
    EXPECT_EQ(head->GetLength(), 1000);
    // Merging empties the tail but doesn't delete it; the caller still owns it.
    EXPECT_EQ(tail->GetLength(), 0);
    EXPECT_FALSE(head->MergeContinuation(*head));
    head->SetSegmentMarks(0);
    EXPECT_FALSE(head->HasMarkedSegment());
    head->SetSegmentMarks(3);
    EXPECT_TRUE(head->HasMarkedSegment());
    delete head;
    delete tail;
}

// Records of every chunk version, written as the stored layout says.
TEST_F(ClipTest, ClipRecordsOfEveryVersionLoad) {
    const std::string path = MakeWave("a.wav", TestFormat(1, 16, false, 8000), 400);
    // The set is saved once here, and the same bytes serve all the versions below. Collecting has
    // to come between BeginCollect and Save, and the key is asked for after that.
    CClipChunkArchive archive(*table);
    CAudClip* clip = ClipOver(path, &archive);
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(archive.BeginCollect());
    ASSERT_TRUE(archive.Collect(clip->GetImp()));
    ClipMemFile chunk;
    ASSERT_TRUE(archive.Save(&chunk));
    const DWORD key = archive.KeyOf(clip->GetImp());
    ASSERT_NE(key, 0u);

    // The versions differ in how many words follow the name and where the key stands among them:
    // first, second, third, or second with one more word after it.
    struct Case {
        char tag[5];
        std::vector<DWORD> afterName;  // the words after the name
        BYTE velocity;
        LONG sourceType;
    };
    // The level words 26575, 32767 and 16384 come back as velocities 103, 127 and 64, and evnt,
    // which stores none, gives 0. The word 7 in aud2 is its source type; the other versions store
    // none and get a fixed one, 1 or 0.
    const std::vector<Case> cases = {
        {"evnt", {key}, 0, 1},
        {"aud1", {26575, key}, 103, 1},
        {"aud2", {32767, 7, key}, 127, 7},
        {"aud3", {16384, key, 0xDEADBEEF}, 64, 0},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.tag);
        ClipMemFile file = chunk;
        // Overwrites just the four letters of the tag and leaves the rest of the chunk as saved.
        // The loader must take from the tag how the event records that follow are laid out.
        std::memcpy(file.bytes.data(), tc.tag, 4);
        file.pos = 0;
        CClipChunkArchive loader(*table);
        ASSERT_TRUE(loader.Load(&file, &doc));
        std::vector<BYTE> record;
        ClipPutU32(record, 0);
        ClipPutU32(record, 0x11223344);
        // The name's length is in bytes and counts the closing zero, so the three letters are
        // stored as 4.
        ClipPutU32(record, 4);
        record.insert(record.end(), {'L', 'o', 'o', 0});
        for (DWORD w : tc.afterName) ClipPutU32(record, w);
        ClipMemFile rec;
        rec.bytes = record;
        CAudClip* loaded = nullptr;
        BYTE velocity = 0;
        ASSERT_TRUE(loader.ReadAudEventRecord(&rec, &loaded, &velocity));
        // The reader must stop exactly at the end of the record. In a stream of records, a word
        // too many or too few would put the next one out of step.
        EXPECT_EQ(rec.pos, record.size());
        EXPECT_EQ(velocity, tc.velocity);
        EXPECT_EQ(loaded->GetSourceType(), tc.sourceType);
        EXPECT_EQ(loaded->GetName(), u"Loo");
        EXPECT_EQ(loaded->GetRecordWord(), 0x11223344u);
        EXPECT_EQ(loaded->GetLength(), 400);
        // Each record's clip owns its own copy of the loaded set.
        EXPECT_NE(loaded->GetImp(), loader.FindLoaded(key));
        delete loaded;

        // Cut short anywhere, or naming another key: no clip.
        for (size_t cut = 0; cut < record.size(); ++cut) {
            ClipMemFile part;
            part.bytes.assign(record.begin(), record.begin() + long(cut));
            // Starts as a pointer that isn't null, to prove that a failed read sets it to null
            // itself. The velocity pointer may be null.
            CAudClip* none = reinterpret_cast<CAudClip*>(1);
            EXPECT_FALSE(loader.ReadAudEventRecord(&part, &none, nullptr)) << cut;
            EXPECT_EQ(none, nullptr);
        }
    }
    // A full record in the aud1 layout with an empty name. The key is the one thing wrong with it,
    // so the refusal must come from the lookup.
    ClipMemFile unknown;
    ClipPutU32(unknown.bytes, 0);
    ClipPutU32(unknown.bytes, 0);
    ClipPutU32(unknown.bytes, 0);
    ClipPutU32(unknown.bytes, 26575);
    ClipPutU32(unknown.bytes, key + 1);
    CAudClip* none = nullptr;
    EXPECT_FALSE(archive.ReadAudEventRecord(&unknown, &none, nullptr));
    // A clip whose set was not saved writes no record.
    CAudClip* other = CreateAudClip(&archive);
    // The refusal must come before the first byte is written, or the file would be left with half
    // a record.
    ClipMemFile rec;
    EXPECT_FALSE(archive.WriteAudEventRecord(&rec, *other));
    EXPECT_TRUE(rec.bytes.empty());
    delete other;
    delete clip;
}

// Sets stored as loops ask for their audio in memory; the collection of the load brings it in.
TEST_F(ClipTest, LoadedLoopsAreCollectedForResidency) {
    CClipChunkArchive archive(*table);
    CAudClip* loop = ClipOver(MakeWave("l.wav", TestFormat(1, 16, false, 8000), 800), &archive);
    CAudClip* plain = ClipOver(MakeWave("p.wav", TestFormat(1, 16, false, 8000), 800), &archive);
    ASSERT_TRUE(loop && plain);
    // The loop now starts at file frame 100, so what it needs in memory is frames 100 to 800 and
    // not the whole file.
    ASSERT_TRUE(loop->DeleteRange(0, 100));
    loop->SetLoopEnabled(TRUE);
    ASSERT_TRUE(archive.BeginCollect());
    ASSERT_TRUE(archive.Collect(loop->GetImp()));
    ASSERT_TRUE(archive.Collect(plain->GetImp()));
    ClipMemFile chunk;
    ASSERT_TRUE(archive.Save(&chunk));
    // The loader below works on the same table, so its sets use these same file references and
    // what it loads can be seen through them.
    CFileRef* loopRef = loop->GetSegment(0)->fileRef;
    CFileRef* plainRef = plain->GetSegment(0)->fileRef;

    CRangeCollection collection;
    CClipChunkArchive loader(*table);
    // Has to be set before Load, which is when the loops put in their requests. Load only notes
    // them, and End reads the audio, as the checks on either side of it show.
    loader.SetResidencyCollection(&collection);
    chunk.pos = 0;
    ASSERT_TRUE(loader.Load(&chunk, &doc));
    EXPECT_EQ(collection.GetFileCount(), 1u);
    EXPECT_FALSE(loopRef->IsRangePreloaded(100, 800));
    ASSERT_TRUE(collection.End());
    EXPECT_TRUE(loopRef->IsRangePreloaded(100, 800));
    // Frames 0 to 100 were cut from the loop and are not brought in.
    EXPECT_FALSE(loopRef->IsRangePreloaded(0, 800));
    EXPECT_EQ(plainRef->GetPreloadedCount(), 0);
    delete loop;
    delete plain;
}

// New files of an import go into the test's folder.
struct RoundTripNamer final : IAudFileNamer {
    std::string folder;
    // Numbers the files and also counts how often the importer asked for a name, which lets the
    // test prove that it never did.
    int made = 0;
    BOOL MakeAudioFileName(const std::u16string&, std::u16string* path) override {
        *path = W(folder + "/made" + std::to_string(++made) + ".wav");
        return TRUE;
    }
};

TEST_F(ClipTest, RoundTripThroughChunkAndWaveFileEqualsSox) {
    TALVO_REQUIRE_TOOL(HaveSox(), "sox is needed");
    struct Case {
        int bits;
        int channels;
    };
    for (const Case tc : {Case{16, 1}, Case{16, 2}, Case{24, 1}, Case{24, 2}}) {
        SCOPED_TRACE(std::to_string(tc.bits) + " bits, " + std::to_string(tc.channels) + " channels");
        const std::string in = dir.file("in" + std::to_string(tc.bits) + std::to_string(tc.channels) + ".wav");
        int status = 0;
        // Half a second at 8000 frames a second is 4000 frames, the length checked after the
        // import.
        RunTool("sox -n -r 8000 -b " + std::to_string(tc.bits) + " -c " + std::to_string(tc.channels) + " '" + in +
                    "' synth 0.5 sine 300 sine 440 gain -3 2>&1",
                &status);
        ASSERT_EQ(status, 0);
        CClipChunkArchive archive(*table);
        // Imported into a project of the file's own rate and depth: used where it is.
        RoundTripNamer namer;
        namer.folder = dir.path();
        CAudFileConverter conv;
        conv.sourceFileSys = &fs;
        conv.destFileSys = &fs;
        conv.sourceName = W(in);
        conv.namer = &namer;
        // Matches the file's own rate. The file can then be used in place, so the output names
        // hold the source itself and the namer stays at 0.
        conv.documentRate = 8000;
        CAudClip* clip = CreateAudClip(&archive);
        // There is one clip to fill, and the second entry stays null.
        CAudClip* clips[2] = {clip, nullptr};
        ASSERT_TRUE(ImportAudioFileToClips(conv, *table, &doc, clips, FALSE, FALSE));
        ASSERT_EQ(conv.outputNames, std::vector<std::u16string>{W(in)});
        EXPECT_EQ(namer.made, 0);
        EXPECT_EQ(clip->GetLength(), 4000);
        EXPECT_EQ(clip->GetChannelCount(), tc.channels);
        clip->SetName(u"Edit");
        // The order matters. Positions 1000 and 1500 are those of the untouched file, and the
        // silence goes in afterwards. The sox command below trims and then pads in the same order.
        ASSERT_TRUE(clip->DeleteRange(1000, 1500));
        ASSERT_TRUE(clip->InsertSilence(200, 33));

        ASSERT_TRUE(archive.BeginCollect());
        ASSERT_TRUE(archive.Collect(clip->GetImp()));
        ClipMemFile chunk;
        ASSERT_TRUE(archive.Save(&chunk));
        ASSERT_EQ(std::string(reinterpret_cast<char*>(chunk.bytes.data()), 4), "aud1");
        // The length follows the tag and counts from its own first byte. The next chunk therefore
        // starts at 4 + length, where fref is expected.
        DWORD length = 0;
        std::memcpy(&length, chunk.bytes.data() + 4, 4);
        ASSERT_EQ(std::string(reinterpret_cast<char*>(chunk.bytes.data()) + 4 + length, 4), "fref");
        ClipMemFile record;
        // Written after Save, because a clip whose set has not been saved writes no record.
        ASSERT_TRUE(archive.WriteAudEventRecord(&record, *clip));
        // Deleted before the load, so that what is loaded can come from the chunk and the record
        // and not from the live clip.
        delete clip;

        CClipChunkArchive loader(*table);
        chunk.pos = 0;
        ASSERT_TRUE(loader.Load(&chunk, &doc));
        record.pos = 0;
        CAudClip* loaded = nullptr;
        BYTE velocity = 0;
        ASSERT_TRUE(loader.ReadAudEventRecord(&record, &loaded, &velocity));
        EXPECT_EQ(velocity, 103);
        EXPECT_EQ(loaded->GetName(), u"Edit");
        const std::string out = dir.file("out.wav");
        // The two zeros keep the clip's own channel count and bit depth, which the last check
        // confirms for the depth.
        ASSERT_TRUE(loaded->WriteToWaveFile(&fs, 8000, W(out).c_str(), 0, 0, u"round trip"));
        delete loaded;

        // Sums the raw samples without the header, so the two files may differ in their header and
        // still compare as equal.
        const std::string ours = RunTool("sox '" + out + "' -t raw - | md5sum");
        const std::string theirs = RunTool("sox '" + in + "' -t raw - trim 0 =1000s =1500s pad 33s@200s | md5sum");
        EXPECT_EQ(ours, theirs);
        EXPECT_EQ(RunTool("soxi -s '" + out + "'"), std::to_string(4000 - 500 + 33) + "\n");
        EXPECT_EQ(RunTool("soxi -b '" + out + "'"), std::to_string(tc.bits) + "\n");
    }
}

TEST_F(ClipTest, WaveFileChannelConversionEqualsSoxRemix) {
    TALVO_REQUIRE_TOOL(HaveSox(), "sox is needed");
    const std::string stereo = dir.file("st.wav");
    const std::string mono = dir.file("mo.wav");
    int status = 0;
    RunTool("sox -n -r 8000 -b 16 -c 2 '" + stereo + "' synth 0.25 sine 300 sine 440 2>&1", &status);
    ASSERT_EQ(status, 0);
    RunTool("sox -n -r 8000 -b 24 -c 1 '" + mono + "' synth 0.25 sine 300 2>&1", &status);
    ASSERT_EQ(status, 0);
    const std::string out = dir.file("out.wav");
    // Mono to stereo duplicates every sample.
    CAudClip* m = ClipOver(mono);
    // The rate of 0 leaves the file's own rate, and 2 asks for two channels from one.
    ASSERT_TRUE(m->WriteToWaveFile(&fs, 0, W(out).c_str(), 2, 0, nullptr));
    EXPECT_EQ(RunTool("sox '" + out + "' -t raw - | md5sum"),
              RunTool("sox '" + mono + "' -t raw - remix 1 1 | md5sum"));
    delete m;
    // Stereo to mono: (left + right) >> 1 against sox's average within one step.
    CAudClip* s = ClipOver(stereo);
    ASSERT_TRUE(s->WriteToWaveFile(&fs, 0, W(out).c_str(), 1, 0, nullptr));
    delete s;
    EXPECT_EQ(RunTool("soxi -c '" + out + "'"), "1\n");
    // Mixes our file with sox's average turned upside down, so what remains is the difference
    // between them. The shift rounds down where an average keeps the half: 3 and 4 give 3 against
    // 3.5, so the two need not agree exactly.
    const std::string stat =
        RunTool("sox -m '" + out + "' -v -1 '|sox " + stereo + " -p remix 1v0.5,2v0.5' -n stat 2>&1");
    // The label is 18 characters long, and stod skips the spaces between it and the number.
    const size_t at = stat.find("Maximum amplitude:");
    ASSERT_NE(at, std::string::npos) << stat;
    EXPECT_LE(std::stod(stat.substr(at + 18)), 2.0 / 32768.0) << stat;
    // A clip without audio becomes 16-bit mono at the rate given.
    CAudClip* none = CreateAudClip();
    // Inserting no frames into an empty clip succeeds and leaves it without audio, so the export
    // has no source format to go by.
    ASSERT_TRUE(none->InsertSilence(0, 0));
    ASSERT_TRUE(none->WriteToWaveFile(&fs, 22050, W(out).c_str(), 0, 0, nullptr));
    EXPECT_EQ(RunTool("soxi -r '" + out + "'"), "22050\n");
    EXPECT_FALSE(none->WriteToWaveFile(&fs, 22050, nullptr, 0, 0, nullptr));
    delete none;
}

// The export reports each block to its progress sink and takes a cancel: a cancelled or failed
// write leaves no file behind and never harms a file already under the chosen name.
struct ExportProgress final : CAudProgressAdvise {
    LONG cancelAt = -1;  // the position whose report answers stop; -1 never
    std::vector<LONG> positions;
    std::u16string text;
    int ends = 0;
    // A range of 0 marks the closing report, which is counted apart and not listed as a position.
    // Other reports are listed before the answer is given, so a cancelled run still shows the
    // position where it stopped.
    BOOL OnProgress(LONG position, LONG range, LPCWSTR t, LPCWSTR, DWORD) override {
        text = t;
        if (range == 0) return ++ends, TRUE;
        positions.push_back(position);
        return position != cancelAt;
    }
};

TEST_F(ClipTest, ExportTakesACancelAndLeavesNoPartialFile) {
    TALVO_REQUIRE_TOOL(HaveSox(), "sox is needed");
    // The frames are reported in steps of 32768, so 100000 of them give several reports at which
    // an export can be stopped.
    CAudClip* clip = ClipOver(MakeWave("long.wav", TestFormat(1, 16, false, 8000), 100000));
    ASSERT_NE(clip, nullptr);
    const std::string out = dir.file("out.wav");
    const std::string good = dir.file("good.wav");
    int status = 0;
    RunTool("sox -n -r 8000 -b 16 -c 1 '" + good + "' synth 0.1 sine 300 2>&1", &status);
    ASSERT_EQ(status, 0);
    const std::string goodSum = RunTool("md5sum < '" + good + "'");
    // Lists the test folder on one line, without its cache entry. Comparing the list before and
    // after shows any file an export left behind, whatever its name.
    auto files = [&]() {
        return RunTool("ls '" + dir.path() + "' | grep -v -e '^cache$' | tr '\\n' ' '");
    };
    const std::string before = files();
    struct Case {
        const char* what;
        LONG cancelAt;
        bool over;  // writes to the name of an existing file
    };
    // The positions fall on block borders, as a cancel takes effect where a report is made. The
    // last case writes over an existing file, whose content must survive.
    for (const Case tc : {Case{"cancel at once", 0, false}, Case{"cancel after two blocks", 65536, false},
                          Case{"cancel over a file", 32768, true}}) {
        SCOPED_TRACE(tc.what);
        ExportProgress progress;
        progress.cancelAt = tc.cancelAt;
        const std::string target = tc.over ? good : out;
        SetLastEngineErrorWord(S_OK);
        EXPECT_FALSE(clip->WriteToWaveFile(&fs, 0, W(target).c_str(), 0, 0, nullptr, &progress));
        EXPECT_EQ(PeekLastEngineErrorWord(), E_ABORT);
        // The refused report is the last one with a position: no further block follows it.
        EXPECT_EQ(progress.positions.back(), tc.cancelAt);
        // The closing report comes once after a cancel too, so a progress display can count on it
        // to finish.
        EXPECT_EQ(progress.ends, 1);
        EXPECT_EQ(files(), before);
        EXPECT_EQ(RunTool("md5sum < '" + good + "'"), goodSum);
    }
    // Writes failing part-way (a file-size limit stands in for a full disk): the same.
    {
        struct rlimit old {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        // By default this signal would end the test process. When it is ignored, the write past
        // the limit fails with an error that the export can report.
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit tight = old;
        // Lowers the soft limit alone, so it can be raised again without special rights. The
        // export needs 200000 bytes of samples and runs into the limit of 65536 part-way.
        tight.rlim_cur = 64 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
        ExportProgress progress;
        const BOOL written = clip->WriteToWaveFile(&fs, 0, W(good).c_str(), 0, 0, nullptr, &progress);
        // The limit and the signal are put back before anything is checked, since the tools
        // started below would inherit both.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        EXPECT_FALSE(written);
        EXPECT_TRUE(FAILED(PeekLastEngineErrorWord()));
        EXPECT_EQ(files(), before);
        EXPECT_EQ(RunTool("md5sum < '" + good + "'"), goodSum);
    }
    // Uncancelled: every block reported, the text names the file, and the file replaces the old one.
    ExportProgress progress;
    ASSERT_TRUE(clip->WriteToWaveFile(&fs, 0, W(good).c_str(), 0, 0, nullptr, &progress));
    // Three full blocks reach 98304, and the last one holds the remaining 1696 frames.
    EXPECT_EQ(progress.positions, (std::vector<LONG>{0, 32768, 65536, 98304, 100000}));
    EXPECT_EQ(progress.ends, 1);
    EXPECT_NE(progress.text.find(u"good.wav"), std::u16string::npos);
    // The text carries the bare file name, without the folder.
    EXPECT_EQ(progress.text.find(u"/"), std::u16string::npos);
    EXPECT_EQ(RunTool("soxi -s '" + good + "'"), "100000\n");
    // The list is the same because the file was there before; its new length shows that it was
    // replaced.
    EXPECT_EQ(files(), before);
    delete clip;
}

}  // namespace

// What a loop clip's slicing does with the model's face: a slice cut off a clone, its source
// position and settings kept by copies, and the slices joined again read as the source did.
TEST_F(ClipTest, SlicesCutAndJoinedThroughTheModelsFaceReadAsTheSource) {
    const std::string path = MakeWave("loop.wav", TestFormat(2, 16, false, 44100), 88200);
    CAudClip* clip = ClipOver(path);
    ASSERT_TRUE(clip);
    // Kept to compare with the joined clip at the end. A 16-bit stereo frame is 4 bytes.
    const std::vector<BYTE> source = Raw(*clip, 4);
    CAudEvent& face = *clip;
    AudLoopSettings loop;
    loop.looping = TRUE;
    loop.beatMode = TRUE;
    loop.beats = 4;
    loop.sourceTempo = 120.0;
    // At 120 beats a minute, 44100 frames are one second and two beats, here 1920 ticks. The
    // factor 65536 leaves room for the fraction, and the result is about 2853.27.
    loop.ticksPerSample = 1920.0 * 65536 / 44100;
    face.SetLoopSettings(loop);
    EXPECT_TRUE(clip->GetLoopEnabled());
    EXPECT_EQ(clip->GetBeats(), 4);
    EXPECT_DOUBLE_EQ(face.GetTicksPerSample(), loop.ticksPerSample);

    // The source clip itself is the first slice and stays at the front throughout, so the head in
    // the loop is that clip, a little shorter after each cut.
    std::vector<CAudEvent*> slices{clip};
    // 77175 is 7 times 11025, so seven cuts give eight slices of 11025 frames. Cutting from the
    // end keeps the head's start where it was, and the remaining positions stay valid.
    for (LONG at = 77175; at > 0; at -= 11025) {  // the last cut first, as slicing does
        CAudEvent* head = slices.front();
        CAudEvent* tail = head->Clone();
        ASSERT_TRUE(tail);
        // The head still runs to the end of this slice when it is cloned, so dropping everything
        // before the cut leaves 11025 frames in the clone. The head is shortened after that; the
        // other way round, the slice would be lost.
        ASSERT_TRUE(tail->RemoveRange(0, at));
        ASSERT_TRUE(head->RemoveRange(at, head->GetLength()));
        // Uses the whole part of the ticks per sample from above, so the position checked below is
        // an exact integer.
        tail->SetSourcePosition(static_cast<LONGLONG>(at) * 2853);
        tail->SetSlicePan(0.25f);
        // Later cuts lie earlier in the audio, so putting each new slice right behind the head
        // keeps the list in playing order.
        slices.insert(slices.begin() + 1, tail);
    }
    ASSERT_EQ(slices.size(), 8u);
    for (size_t i = 1; i < slices.size(); ++i) {
        EXPECT_EQ(slices[i]->GetLength(), 11025);
        // The checks are made on a copy, to show that Clone carries the source position and the
        // pan along. The first slice is skipped, as neither was set on it.
        CAudEvent* copy = slices[i]->Clone();
        EXPECT_EQ(copy->GetSourcePosition(), static_cast<LONGLONG>(11025 * i) * 2853);
        EXPECT_EQ(copy->GetSlicePan(), 0.25f);
        delete copy;
    }
    // Starts at 1 because slice 0 is the clip being joined to. A slice can be deleted as soon as
    // it is appended, since the joined clip no longer needs it.
    for (size_t i = 1; i < slices.size(); ++i) {
        ASSERT_TRUE(clip->AppendClip(slices[i], clip->GetLength()));
        delete slices[i];
    }
    ASSERT_EQ(clip->GetLength(), 88200);
    EXPECT_EQ(Raw(*clip, 4), source);
    delete clip;
}

// An older song's offset after the clip's start position is an unsigned word held to the frames
// after that position: a negative value is a large one. Copies keep it.
TEST(AudClipLegacyOffset, HeldToTheFramesOfTheClipAsAnUnsignedWord) {
    std::unique_ptr<CAudClip> clip(CreateAudClip());
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(clip->InsertSilence(0, 1000));
    struct Case {
        LONG value, kept;
    };
    // With 1000 frames the highest offset kept is 999. As an unsigned word, -1 is 0xFFFFFFFF, so
    // it is held at 999 like any value that is too large, and not at 0.
    const Case cases[] = {{0, 0}, {250, 250}, {999, 999}, {1000, 999}, {-1, 999}, {0x7FFFFFFF, 999}};
    for (const Case& c : cases) {
        clip->SetLegacyOffset(c.value);
        // Both start at -1, a value no case expects, so an answer that was never written would
        // fail.
        LONG start = -1, offset = -1;
        clip->GetLegacyOffsets(&start, &offset);
        EXPECT_EQ(start, 0) << c.value;
        EXPECT_EQ(offset, c.kept) << c.value;
    }
    clip->SetLegacyOffset(40);
    std::unique_ptr<CAudClip> copy(clip->CloneClip());
    ASSERT_NE(copy, nullptr);
    LONG offset = -1;
    // The start may be left out by passing null.
    copy->GetLegacyOffsets(nullptr, &offset);
    EXPECT_EQ(offset, 40);
    // An empty clip holds none.
    std::unique_ptr<CAudClip> empty(CreateAudClip());
    // With no frames there is nothing to point into, so 5 is held at 0. The variable still has 40
    // from the copy, which shows that the 0 was written by this call.
    empty->SetLegacyOffset(5);
    empty->GetLegacyOffsets(nullptr, &offset);
    EXPECT_EQ(offset, 0);
}
