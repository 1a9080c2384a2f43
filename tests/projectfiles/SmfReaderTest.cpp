#include "projectfiles/SmfReader.h"

#include "model/EventKinds.h"
#include "tests/projectfiles/SmfFixture.h"

namespace {

using B = SmfBuilder;

TEST_F(SmfTest, Format0NotesPairedOldestFirstAndTracksPerChannel) {
    Bytes t;
    B::Ev(&t, 0, {0x90, 60, 100});
    B::Ev(&t, 10, {0x90, 60, 90});
    B::Ev(&t, 10, {0x80, 60, 0});
    B::Ev(&t, 10, {0x90, 60, 0});  // running status would be shorter; spelled out here
    B::Ev(&t, 0, {0x93, 64, 80});
    B::Ev(&t, 96, {0x83, 64, 0});
    B::End(&t);
    ASSERT_EQ(Read(B::File(0, 96, {t})), 22);
    EXPECT_EQ(info.fileType, 2);
    auto tracks = Tracks();
    ASSERT_EQ(tracks.size(), 4u);  // channels 0..3
    LONG tick = -1;
    CEvent a = At(tracks[0], 0, &tick);
    EXPECT_EQ(a.GetKind(), EventKind::NOTE);
    EXPECT_EQ(tick, 0);
    EXPECT_EQ(a.GetDurationTicks(), 200u);  // 20 file ticks at 96 per quarter
    CEvent b = At(tracks[0], 1, &tick);
    EXPECT_EQ(tick, 100);
    EXPECT_EQ(b.GetDurationTicks(), 200u);
    CEvent c = At(tracks[3], 0, &tick);
    EXPECT_EQ(tick, 300);
    EXPECT_EQ(c.GetChannel(), 3);
    EXPECT_EQ(c.GetDurationTicks(), 960u);
    EXPECT_EQ(Clip(tracks[1])->GetEventCount(), 0);
}

}  // namespace
