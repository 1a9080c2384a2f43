// A fixed project stored in tests/data/persist by an earlier build must load and save again to
// exactly its bytes. (A project made anew carries fresh GUIDs, so only its size is compared.)
// TALVO_WRITE_FIXTURES=1 writes the file anew (only for a deliberate format change).
#include <gtest/gtest.h>

#include <cstdlib>

#include "projectfiles/ProjectSave.h"
#include "tests/projectfiles/NativeFileFixture.h"

namespace {

using namespace nativefile;
using ProjectFixtureBytesTest = NativeFileTest;

const std::string kFixture = std::string(TALVO_TEST_DATA) + "/persist/project_fixed.prj";

TEST_F(ProjectFixtureBytesTest, AFixedProjectSavesToTheStoredBytes) {
    CSeq* seq = Project();
    ASSERT_NE(seq, nullptr);
    // A second track with a few hundred events of several kinds, so clips and stores span many
    // chunks.
    CTrack* lead = CTrack::Create(seq, 7, 0, 0);
    ASSERT_NE(lead, nullptr);
    lead->SetName(u"Lead");
    CStream* clip = CStream::Create(lead, 7, 0);
    ASSERT_NE(clip, nullptr);
    for (int i = 0; i < 300; ++i) {
        CEvent e(i % 3 ? EventKind::NOTE : EventKind::CONTROL, static_cast<BYTE>(36 + i % 48), static_cast<BYTE>(1 + i % 127));
        e.SetTicks(120 * i);
        if (i % 3) e.SetDuration(60 + i);
        clip->GetStore()->InsertEvents(clip->GetEventCount(), e, 1, FALSE);
    }
    const std::string path = dir.file("fixed.prj");
    ASSERT_EQ(SaveProjectToPath(seq, kFileTypeNative, Wide(path)), 22);
    const Bytes saved = ReadAll(path);
    const char* write = std::getenv("TALVO_WRITE_FIXTURES");
    if (write && *write == '1') WriteAll(kFixture, saved);
    const Bytes stored = ReadAll(kFixture);
    ASSERT_FALSE(stored.empty()) << "no fixture";
    EXPECT_EQ(saved.size(), stored.size());

    CSeq* loaded = nullptr;
    LONG type = -1;
    ASSERT_EQ(Open(kFixture, &loaded, &type), 22);
    const std::string again = dir.file("again.prj");
    ASSERT_EQ(SaveProjectToPath(loaded, kFileTypeNative, Wide(again)), 22);
    EXPECT_TRUE(SameBytes(ReadAll(again), stored));
}

}  // namespace
