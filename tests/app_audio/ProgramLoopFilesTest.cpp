// A loop file named for an audio track of a project the program's document made: the document's
// loader imports it as a loop through the project's clips, and the track plays it on the virtual
// device, repeating as sox repeats it. A file that is no audio leaves the track playing what it
// played; a project made without the program's document has no loader (E_NOTIMPL).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/ProjectEngineObjects.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/engine/Engine.h"
#include "audio/streams/tracks/GraphSource.h"
#include "audio/streams/tracks/LoopRemixStream.h"
#include "model/Seq.h"
#include "platform/win/NativePath.h"
#include "tests/app_audio/ModelClips.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/support/RunTool.h"

namespace {

namespace fs = std::filesystem;

class ProgramLoopFiles : public doctest::ProgramProjectTest {};

TEST_F(ProgramLoopFiles, ATrackGivenALoopFileByNamePlaysItAsALoopOnTheDevice) {
    TALVO_REQUIRE_COMMAND("sox");
    fs::create_directories(dir.file("data"));
    const std::string beat = dir.file("beat.wav"), junk = dir.file("junk.wav"), ref = dir.file("ref.wav");
    constexpr LONG kLength = 8820, kTotal = 3 * kLength;
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + beat + " synth 0.2 sine 300 sine 450 gain -6"));
    ASSERT_TRUE(talvotest::CheckPasses("sox " + beat + " " + ref + " repeat 2"));
    std::ofstream(junk) << "not a wave file, only its name says so\n";
    std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
    ASSERT_TRUE(doc->InitEmptyProject());
    CSeq* seq = doc->GetSeq();
    engine->SetEngineSeq(seq);
    const LONG track = clipstest::NewAudioTrack(*engine, seq);
    ASSERT_GE(track, 0);
    CTrackGraphSource* source = clipstest::SourceOf(seq);
    ASSERT_NE(source, nullptr);
    const std::u16string name = TalvoWidePath(beat);
    ASSERT_EQ(source->SetTrackLoopFile(track, name.c_str()), S_OK);
    CLoopRemixStream* loop = source->FindTrackLoop(track);
    ASSERT_NE(loop, nullptr);
    EXPECT_TRUE(loop->GetName() == CString(name.c_str()));
    EXPECT_EQ(source->SetTrackLoopFile(track, name.c_str()), S_FALSE);
    EXPECT_TRUE(FAILED(source->SetTrackLoopFile(track, TalvoWidePath(junk).c_str())));
    EXPECT_EQ(source->FindTrackLoop(track), loop) << "the track keeps the loop it played";
    EXPECT_TRUE(loop->GetName() == CString(name.c_str()));
    ASSERT_NO_FATAL_FAILURE(clipstest::PlayOnDevice(*audio, *source, kTotal));
    EXPECT_LE(clipstest::ResidueAgainst(ref, dir.file("out.wav"), dir.file("head.wav"), kTotal), 1.0 / 32768 + 1e-6);
    // An empty name: the track plays its clip list again.
    EXPECT_EQ(source->SetTrackLoopFile(track, u""), S_OK);
    EXPECT_EQ(source->FindTrackLoop(track), nullptr);
}

// The same project's objects without the program's document: nothing hands the tracks a loader.
TEST_F(ProgramLoopFiles, WithoutTheProgramsDocumentALoopFileNameIsAbsent) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string beat = dir.file("beat.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + beat + " synth 0.2 sine 300"));
    CSeq* seq = CSeq::CreateProject(services, nullptr, TRUE, 0);
    ASSERT_NE(seq, nullptr);
    const LONG track = clipstest::NewAudioTrack(*engine, seq);
    CTrackGraphSource* source = clipstest::SourceOf(seq);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->SetTrackLoopFile(track, TalvoWidePath(beat).c_str()), E_NOTIMPL);
    EXPECT_EQ(source->FindTrackLoop(track), nullptr);
    CSeq::Close(seq);
}

}  // namespace
