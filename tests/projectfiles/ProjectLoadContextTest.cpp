// The steps every load ends with, driven through the shared load state as a reader leaves it.
#include "projectfiles/ProjectLoadContext.h"

#include <gtest/gtest.h>

#include "tests/projectfiles/NativeFileFixture.h"

namespace {

using namespace nativefile;

TEST_F(NativeFileTest, TheEndOfALoadTurnsTheReadersNotesIntoWarningsAndTypes) {
    struct Case {
        const char* what;
        LONG type, status;  // as the reader left them
        LONG loopsCut, engineIncomplete;
        LONG result, warning, typeAfter;  // warning 0: none kept
    };
    // The "loops cut" row sets both notes and keeps only 10, so 15 appears only when no loop was
    // cut. A reader's status of 20 moves into the project's results and the load reports 22.
    // Legacy and interchange projects, whose types the save refuses, turn native once loaded,
    // while MIDI keeps its type. A failed load keeps its status and type and adds no warning, even
    // with loopsCut at 1.
    const Case cases[] = {
        {"plain native load", kFileTypeNative, 22, 0, 0, 22, 0, kFileTypeNative},
        {"loops cut", kFileTypeLegacySong, 22, 1, 1, 22, 10, kFileTypeNative},
        {"engine state incomplete", kFileTypeLegacySong, 22, 0, 1, 22, 15, kFileTypeNative},
        {"a reader's warning", kFileTypeSmf1, 20, 0, 0, 22, 20, kFileTypeSmf1},
        {"interchange file", kFileTypeOmf, 22, 0, 0, 22, 0, kFileTypeNative},
        {"failed legacy load", kFileTypeLegacySong, 4, 1, 0, 4, 0, kFileTypeLegacySong},
    };
    // Another open project is not the one being read.
    CSeq* other = Keep(CSeq::CreateProject(projectServices, nullptr, FALSE, 0));
    ASSERT_NE(other, nullptr);
    for (const Case& c : cases) {
        CSeq* seq = Keep(CSeq::CreateProject(projectServices, nullptr, FALSE, 0));
        ASSERT_NE(seq, nullptr);
        // BeginProjectLoad must drop this entry, or the count checked after the load would be one
        // too high.
        seq->AddFileResult(12);  // left from an earlier load
        BeginProjectLoad(seq, u"C:\\Songs\\old.wrk");
        // A reference to the shared state, so the checks after FinishProjectLoad look at the same
        // object being reset.
        ProjectLoadContext& context = GetProjectLoadContext();
        EXPECT_EQ(GetLoadingSeq(), seq) << c.what;
        EXPECT_TRUE(seq->IsBeingLoaded()) << c.what;
        EXPECT_FALSE(other->IsBeingLoaded()) << c.what;
        EXPECT_EQ(seq->GetFileResultCount(), 0) << c.what;
        EXPECT_EQ(context.sourcePath, CString(u"C:\\Songs\\old.wrk")) << c.what;
        EXPECT_EQ(context.loopsCut, 0) << c.what;
        seq->SetFileType(c.type);
        context.loopsCut = c.loopsCut;
        context.engineStateIncomplete = c.engineIncomplete;

        EXPECT_EQ(FinishProjectLoad(seq, c.status), c.result) << c.what;
        EXPECT_EQ(seq->GetFileType(), c.typeAfter) << c.what;
        ASSERT_EQ(seq->GetFileResultCount(), c.warning ? 1 : 0) << c.what;
        if (c.warning) {
            EXPECT_EQ(seq->GetFileResultAt(0), c.warning) << c.what;
        }
        // Idle again.
        EXPECT_EQ(GetLoadingSeq(), nullptr) << c.what;
        EXPECT_FALSE(seq->IsBeingLoaded()) << c.what;
        // Here -1 means that no load is running, while the 0 seen after BeginProjectLoad means a
        // load with nothing noted yet.
        EXPECT_EQ(context.loopsCut, -1) << c.what;
        EXPECT_EQ(context.engineStateIncomplete, -1) << c.what;
        EXPECT_EQ(context.velocityScaleCurrent, -1) << c.what;
        EXPECT_TRUE(context.sourcePath.IsEmpty()) << c.what;
        EXPECT_FALSE(context.trackLoopCounts) << c.what;
    }
}

}  // namespace
