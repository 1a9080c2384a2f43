/*
 * Checks a pattern in two settings: alone, by saving it to bytes and loading those into another
 * pattern, and inside a project, by importing its saved form and inspecting the resulting clip.
 * The import tests share a fixture that builds a project over fake services and passes a pattern
 * through an in-memory file, so the importer sees only what was written. Refused input is judged
 * by the return code together with the track count.
 */
#include "model/VxPattern.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/persist/FileStream.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/SeqPerProjectHost.h"
#include "model/Stream.h"
#include "model/StreamLoopRemix.h"
#include "model/Track.h"
#include "platform/mfc/MemFile.h"
#include "tests/model/ChunkBytes.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"

namespace {

using namespace chunkbytes;

CMfxEvent MfxNote(LONG time, DWORD duration) {
    CMfxEvent e;
    e.SetTime(time);
    e.SetDuration(duration);
    return e;
}

// Every version's settings come back; the loaded pattern keeps its own index and cuts a long
// name to 80 characters.
TEST(VxPattern, VersionsRoundTripAndTheNameIsCut) {
    CVxPattern* p = nullptr;
    ASSERT_EQ(CVxPattern::Create(3, 0, &p), S_OK);
    EXPECT_EQ(CVxPattern::Create(1, 0, nullptr), E_POINTER);
    // Default names count from one while the index counts from zero, so index 3 gives "Pattern 4".
    EXPECT_EQ(std::u16string(p->GetName().GetString()), u"Pattern 4");
    p->SetLength(1000);
    p->SetName(std::u16string(100, u'x').c_str());
    ASSERT_TRUE(p->AddEvent(MfxNote(0, 480)));
    CMfxEvent wheel;
    wheel.SetKind(kMfxWheel);
    wheel.SetWheel(-100);
    ASSERT_TRUE(p->AddEvent(wheel));
    const Bytes saved = Saved(p);
    ASSERT_FALSE(saved.empty());
    CVxPattern* back = nullptr;
    // Index 9 differs from the saved pattern's 3, so the check below would fail if Load took the
    // index from the stream.
    ASSERT_EQ(CVxPattern::Create(9, 0, &back), S_OK);
    MemStream in(saved);
    ASSERT_EQ(back->Load(in), S_OK);
    EXPECT_EQ(back->GetIndex(), 9);
    EXPECT_EQ(back->GetLength(), 1000u);
    EXPECT_EQ(std::u16string(back->GetName().GetString()), std::u16string(80, u'x'));
    ASSERT_EQ(back->GetEvents().size(), 2u);
    EXPECT_EQ(back->GetEvents()[1].GetWheel(), -100);
    delete back;
    delete p;
}

class PatternImport : public ::testing::Test {
protected:
    void SetUp() override {
        // Both service pointers are set before CreateProject receives the struct. The fakes are
        // fixture members, so they outlive the project closed in TearDown.
        projectServices.engineObjects = &eng;
        projectServices.hostParts = &hosts;
        seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        ASSERT_NE(seq, nullptr);
    }
    void TearDown() override {
        CSeq::Close(seq);
    }
    LONG Import(CVxPattern* p) {
        CMemFile file;
        CFileStream out(&file);
        EXPECT_EQ(p->Save(&out, TRUE), S_OK);
        // Save leaves the file position behind the written bytes; without the rewind the import
        // would start reading at the end.
        file.Seek(0, CFile::begin);
        return seq->ImportPattern(&file);
    }
    FakeEngineObjects eng;
    ProjectServices projectServices;
    FakeHostFactory hosts;
    CSeq* seq = nullptr;
};

// A pattern of 1000 ticks is a loop clip of 2 beats; notes past its end are cut or dropped, and
// an event after it ends the conversion.
TEST_F(PatternImport, BecomesABeatModeLoopClip) {
    CVxPattern* p = nullptr;
    ASSERT_EQ(CVxPattern::Create(0, 0, &p), S_OK);
    p->SetLength(960);
    p->SetName(u"Groove");
    // With the end at 960, the note at 900 lasting 300 would reach 1200 and is cut to 960 - 900 =
    // 60. The one at 960 starts on the end and is dropped, which leaves two events.
    for (const auto& [time, duration] : {std::pair{0, 480}, {900, 300}, {960, 100}, {961, 10}}) ASSERT_TRUE(p->AddEvent(MfxNote(time, duration)));
    EXPECT_EQ(Import(p), 22);
    delete p;
    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrackById(0, &track), S_OK);
    ASSERT_EQ(track->GetClipCount(), 1);
    CStream* clip = track->GetClipAt(0);
    EXPECT_EQ(std::u16string(clip->GetName()), u"Groove");
    ASSERT_EQ(clip->GetEventCount(), 2);
    EXPECT_EQ(clip->GetEventAt(1)->GetDurationTicks(), 60u);
    EXPECT_EQ(clip->GetLength().GetFixedTicks(), 960LL * 65536);
    const CStreamLoopRemix* remix = clip->FindLoopRemix();
    ASSERT_NE(remix, nullptr);
    EXPECT_TRUE(remix->IsBeatMode());
    EXPECT_EQ(remix->GetBeats(), 1u);
    EXPECT_FALSE(remix->GetFollowPitch());

    CVxPattern* longer = nullptr;
    ASSERT_EQ(CVxPattern::Create(0, 0, &longer), S_OK);
    longer->SetLength(1000);
    // A new project makes the second import land on track 0, clip 0 again. The old track pointer
    // belongs to the closed project, so it is fetched anew below.
    CSeq::Close(seq);
    seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
    EXPECT_EQ(Import(longer), 22);
    delete longer;
    ASSERT_EQ(seq->GetTrackById(0, &track), S_OK);
    // 1000 ticks do not fit one 960-tick beat, so the length is rounded up to 2 * 960 = 1920.
    EXPECT_EQ(track->GetClipAt(0)->GetLength().GetFixedTicks(), 1920LL * 65536);
    EXPECT_EQ(track->GetClipAt(0)->FindLoopRemix()->GetBeats(), 2u);
}

// A pattern this program cannot use, and a file that is no pattern, add nothing.
TEST_F(PatternImport, RefusedFilesAddNothing) {
    CVxPattern* p = nullptr;
    ASSERT_EQ(CVxPattern::Create(0, 1, &p), S_OK);
    EXPECT_EQ(Import(p), 4);
    delete p;
    EXPECT_EQ(seq->GetTrackCount(FALSE), 0);
    BYTE junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    CMemFile file(junk, sizeof junk);
    EXPECT_EQ(seq->ImportPattern(&file), 2);
    EXPECT_EQ(seq->ImportPattern(nullptr), 2);
    EXPECT_EQ(seq->GetTrackCount(FALSE), 0);
}

}  // namespace
