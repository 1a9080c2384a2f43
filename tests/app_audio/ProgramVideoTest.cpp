// A project's video in the program: the engine document holds its graph, the transport's current
// document is the player's, and a start through the transport functions cues and runs the video
// on the engine clock, whose frames follow the engine's position.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/AppTransport.h"
#include "app/AudioEngineOpen.h"
#include "app/ProgramVideo.h"
#include "app/ProjectAudioDocument.h"
#include "app/ProjectEngineObjects.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/Engine.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/VideoFileList.h"
#include "model/Seq.h"
#include "platform/win/Module.h"
#include "platform/win/NativePath.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/support/RunTool.h"
#include "tests/video/VideoPlayerEnvironment.h"

namespace {

class ProgramVideo : public doctest::ProgramProjectTest {};

TEST_F(ProgramVideo, TheCurrentProjectsVideoStartsWithTheEngineAndFollowsItsClock) {
    TALVO_REQUIRE_COMMAND("ffmpeg");
    HMODULE library = LoadLibraryW(u"ZIZIZU14.dll");
    ASSERT_NE(library, nullptr);
    AfxSetResourceHandle(library);
    const std::string video = dir.file("take.avi");
    ASSERT_TRUE(talvotest::CheckPasses("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=6 -c:v mpeg4 -g 5 " +
                                       video));
    {
        std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
        ASSERT_TRUE(doc->InitEmptyProject());
        CAudDocument* document = CProjectEngineObjects::EngineDocument(doc->GetSeq()->GetAudioDocument());
        ASSERT_NE(document, nullptr);
        CProgramVideo& programVideo = audio->Video();
        CVideoGraph* graph = DocumentVideoGraph(document);
        ASSERT_NE(graph, nullptr) << "the engine document holds its video graph";
        CVideoFileEntry* entry = nullptr;
        ASSERT_EQ(document->GetVideoFiles().AddFile(TalvoWidePath(video).c_str(), &entry, TRUE), S_OK);
        MakeEngineDocumentCurrent(audio.get(), document);
        ASSERT_TRUE(programVideo.HasVideo());
        EXPECT_EQ(audio->TransportFunctions().ComputeVideoLength(), 6LL * document->GetSampleRate());

        // The engine's start cues the video at its position and runs it just before it streams.
        const LONG rate = document->GetSampleRate();
        CAppTransport transport(audio.get(), programVideo);
        transport.SetProject(doc->GetSeq());
        ASSERT_TRUE(transport.Play(2 * rate));
        EXPECT_TRUE(programVideo.IsGraphRunning());
        EXPECT_TRUE(programVideo.IsPlaying()) << "told to the other threads";
        EXPECT_TRUE(audio->TransportFunctions().SyncVideoToEngine(0));
        // The timer's pass asks for the sync step; the interface thread's idle time runs it.
        programVideo.RequestSync();
        audio->OnIdle();
        EXPECT_TRUE(programVideo.IsGraphRunning());
        // Frames come on the engine clock from the start's frame on.
        std::vector<VideoFrameRecord> frames;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((frames = videotest::ShownFrames(*graph)).size() < 10 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(frames.size(), 10u);
        EXPECT_NEAR(double(frames.front().frame), 50.0, 1.0);
        for (const VideoFrameRecord& f : frames) EXPECT_LE(f.mediaTime, f.clockTime + 400000) << f.frame;
        ASSERT_TRUE(transport.Stop());
        EXPECT_TRUE(programVideo.Player().IsStopped(nullptr));
        EXPECT_FALSE(programVideo.IsPlaying());
        MakeEngineDocumentCurrent(audio.get(), nullptr);
    }
    AfxSetResourceHandle(nullptr);
    FreeLibrary(library);
}

}  // namespace
