// The track icon commands as undo steps of the document: the selected tracks take the picture,
// undo, redo and undo again give back the icons in force each time, the default command drops
// them, and a picture no track could take records no step, changes nothing and says so once. Undo
// after the project's bag was written still has its pictures.
#include <gtest/gtest.h>

#include <string>

#include "app/documents/FenwirthDoc.h"
#include "app/icons/IconManager.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Seq.h"
#include "model/SeqBag.h"
#include "model/SeqBagSet.h"
#include "platform/gdi/Gdi.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/win/NativePath.h"
#include "tests/app/ThreeTrackProject.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

COLORREF MasterPixel(CFenwirthMFCDoc* doc, LONG track) {
    const CIconBitmap* b = doc->GetIconManager()->FindTrackBitmap(track, CIconManager::kMaster, -1);
    return b ? b->GetPixel(48, 48) : CLR_INVALID;
}

TEST(TrackIconCommands, UndoAndRedoGiveBackTheIconsInForceAndABadPictureRecordsNothing) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("convert"), "ImageMagick's convert is not installed");
    talvotest::TempDir dir;
    const std::string red = dir.file("red.bmp"), green = dir.file("green.bmp"), bad = dir.file("bad.bmp");
    ASSERT_TRUE(talvotest::RunTool("convert -size 30x30 xc:red BMP3:" + red).Ok());
    ASSERT_TRUE(talvotest::RunTool("convert -size 30x30 xc:lime BMP3:" + green).Ok());
    ASSERT_TRUE(talvotest::RunTool("printf 'BM nonsense' > " + bad).Ok());
    auto wide = [](const std::string& s) { return CString(TalvoWidePath(s).c_str()); };

    ThreeTrackProject p;
    p.Make();
    CFenwirthMFCDoc* doc = p.doc.get();
    ASSERT_TRUE(doc->GetSelection()->SelectTrack(1, TRUE));
    ASSERT_TRUE(doc->RunTrackIconCommand(wide(red)));
    ASSERT_TRUE(doc->GetSelection()->SelectTrack(3, TRUE));
    doc->SetModifiedFlag(FALSE);
    ASSERT_TRUE(doc->RunTrackIconCommand(wide(green)));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(RGB(0, 255, 0), MasterPixel(doc, 1));
    EXPECT_EQ(RGB(0, 255, 0), MasterPixel(doc, 3));
    EXPECT_EQ(CLR_INVALID, MasterPixel(doc, 2));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(RGB(255, 0, 0), MasterPixel(doc, 1)) << round;
        EXPECT_EQ(CLR_INVALID, MasterPixel(doc, 3)) << round;  // had none: back to none
        if (round == 0) {
            ASSERT_TRUE(doc->GetUndoHistory().Redo());
            EXPECT_EQ(RGB(0, 255, 0), MasterPixel(doc, 3));
        }
    }
    ASSERT_TRUE(doc->GetUndoHistory().Redo());

    // The default: the icons go, undo brings them back.
    ASSERT_TRUE(doc->RunTrackIconCommand(CString()));
    EXPECT_EQ(CLR_INVALID, MasterPixel(doc, 1));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(RGB(0, 255, 0), MasterPixel(doc, 1));

    // A picture that cannot be read: one message, no step, the icons kept.
    const auto before = doc->GetIconManager()->Tracks();
    const int steps = doc->GetUndoHistory().GetCount();
    MessageBoxClearLog();
    EXPECT_FALSE(doc->RunTrackIconCommand(wide(bad)));
    EXPECT_EQ(1u, MessageBoxLog().size());
    EXPECT_EQ(before, doc->GetIconManager()->Tracks());
    EXPECT_EQ(steps, doc->GetUndoHistory().GetCount());

    // Into the project's bag (what a save does before it writes): a second time gives the same bag.
    ASSERT_EQ(S_OK, doc->GetIconManager()->Save(doc->GetSeq()));
    CSeqBag* bag = nullptr;
    ASSERT_TRUE(doc->GetSeq()->GetBagSet()->Find(CIconManager::kBagName, &bag));
    const std::vector<BYTE> first(bag->GetData(), bag->GetData() + bag->GetSize());
    ASSERT_EQ(S_OK, doc->GetIconManager()->Save(doc->GetSeq()));
    ASSERT_TRUE(doc->GetSeq()->GetBagSet()->Find(CIconManager::kBagName, &bag));
    EXPECT_EQ(first, std::vector<BYTE>(bag->GetData(), bag->GetData() + bag->GetSize()));
    // Undo after the save (which purged what no track names) still has its pictures.
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(RGB(255, 0, 0), MasterPixel(doc, 1));
}

}  // namespace
