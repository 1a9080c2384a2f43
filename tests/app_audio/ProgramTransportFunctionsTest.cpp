// The program's engine transport functions over its own engine: the project's engine document is
// the current audio document, the sequencer's loop and the transport's loop, seek and scrub go
// through one set of switches, and the host time reads the engine's position through them.
#include <gtest/gtest.h>

#include <string>

#include "app/AppTransport.h"
#include "app/AudioEngineOpen.h"
#include "app/ProgramHostAudio.h"
#include "app/ProgramSeqTransport.h"
#include "app/ProjectAudioDocument.h"
#include "app/ProjectEngineObjects.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/Engine.h"
#include "audio/engine/EngineDeviceAdapters.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/WaveDevSet.h"
#include "foundation/AutomationTypeLib.h"
#include "model/Seq.h"
#include "model/engine/ProjectServices.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/Thread.h"
#include "tests/app_audio/EngineFolderFixture.h"
#include "tests/app_audio/ModelSession.h"
#include "tests/app_audio/RegisteredAutomationServer.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/audio/graph/topology/TopologyTestSupport.h"
#include "tests/support/JackServer.h"
#include "tests/support/TestDeviceSet.h"

namespace {

class ProgramTransportFunctions : public EngineFolderTest {
protected:
    void SetUp() override {
        EngineFolderTest::SetUp();
        ASSERT_TRUE(TalvoWaveSetVirtualDevices(devsettest::TwoWaySetup(dir.file("out.wav"))));
    }
    static LONGLONG EnginePosition(const CAppAudioEngine& audio) {
        LONGLONG p = -1;
        audio.WaveDev()->GetPosition(&p);
        return p;
    }
    // The host time by hand for a position and the loop [1000, 2000].
    static LONGLONG Wrapped(LONGLONG p) { return p > 2000 ? (p - 2000) % 1000 + 1000 : p; }
};

// The project's engine document becomes the current audio document with its automation document
// on the project's time server; the loop the sequencer sets and the transport's own both wrap the
// host time and move the transport's seeks (2500 reads 1500, a seek to 2500 lands on 1000), a loop
// of no length is refused by the engine and so wraps nothing, and a scrub reads the engine's
// position unwrapped until it ends.
TEST_F(ProgramTransportFunctions, TheHostTimeFollowsTheLoopAndScrubOfTheProgramsTransport) {
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    topotest::Resources resources;  // the graph names its output buses from the program's strings
    clipstest::ModelSession s(Parts());
    ASSERT_EQ(s.opened, kAudioOpenOk);
    ASSERT_NE(s.project, nullptr);
    CEngineTransportFunctions& functions = s.audio.TransportFunctions();
    ASSERT_NE(s.Document(), nullptr);
    EXPECT_EQ(functions.GetCurrentAudioTracks(), s.Document());
    {
        IUnknown* connections = nullptr;
        ASSERT_EQ(s.Document()->GetParamConnections(&connections), S_OK);
        fwauto::IAutomationDoc* automation = nullptr;
        ASSERT_EQ(connections->QueryInterface(fwauto::IID_IAutomationDoc, reinterpret_cast<void**>(&automation)), S_OK);
        connections->Release();
        ITimeConvert* time = nullptr;
        EXPECT_EQ(automation->GetTimeServer(&time), S_OK);
        EXPECT_NE(time, nullptr);
        if (time) time->Release();
        automation->Release();
    }

    CAppTransport transport(&s.audio);
    transport.SetProject(s.project);
    CProgramHostAudio sequencerAudio(&s.audio);
    ASSERT_TRUE(transport.Seek(2500));
    ASSERT_EQ(EnginePosition(s.audio), 2500);
    EXPECT_EQ(functions.GetHostTime(), 2500);

    // The sequencer's loop reaches the engine and the host time.
    sequencerAudio.SetLoopRange(1000, 2000);
    EXPECT_TRUE(functions.IsLoopOn());
    LONGLONG start = 0, end = 0;
    ASSERT_EQ(TheWaveDevSet().GetLoopRange(&start, &end), S_OK);
    EXPECT_EQ(start, 1000);
    EXPECT_EQ(end, 2000);
    EXPECT_EQ(functions.GetHostTime(), 1500);
    // The transport's seek past the loop's end lands on its start.
    ASSERT_TRUE(transport.Seek(2500));
    EXPECT_EQ(EnginePosition(s.audio), 1000);
    EXPECT_EQ(functions.GetHostTime(), 1000);
    sequencerAudio.ClearLoopRange();
    EXPECT_FALSE(functions.IsLoopOn());
    ASSERT_TRUE(transport.Seek(2500));
    EXPECT_EQ(EnginePosition(s.audio), 2500);
    EXPECT_EQ(functions.GetHostTime(), 2500);

    struct Case {
        LONG start, end;
        BOOL taken;
        LONG hostTime;
    };
    for (const Case& c : {Case{1000, 1000, FALSE, 2500}, Case{1000, 2000, TRUE, 1500}, Case{0, 1000, TRUE, 500}}) {
        SCOPED_TRACE(::testing::Message() << c.start << " to " << c.end);
        EXPECT_EQ(transport.SetLoop(TRUE, c.start, c.end), c.taken);
        EXPECT_EQ(functions.IsLoopOn(), c.taken);
        EXPECT_EQ(functions.GetHostTime(), c.hostTime);
    }
    ASSERT_TRUE(transport.SetLoop(TRUE, 1000, 2000));

    // Scrubbing at 2500: every reading taken while the engine's position stands still is that
    // position, past the loop's end.
    ASSERT_TRUE(transport.BeginScrub(2500));
    EXPECT_TRUE(functions.IsScrubbing());
    int unwrapped = 0;
    for (int i = 0; i < 2500 && unwrapped < 5; ++i) {
        const LONGLONG before = EnginePosition(s.audio);
        const LONG host = functions.GetHostTime();
        if (before == EnginePosition(s.audio) && before > 2000) {
            EXPECT_EQ(host, before);
            ++unwrapped;
        }
        Sleep(2);
    }
    EXPECT_EQ(unwrapped, 5);
    ASSERT_TRUE(transport.EndScrub());
    EXPECT_FALSE(functions.IsScrubbing());
    s.audio.WaveDev()->Stop(TRUE);
    const LONGLONG stopped = EnginePosition(s.audio);
    EXPECT_EQ(functions.GetHostTime(), Wrapped(stopped)) << stopped;

    // Closing the project leaves no current audio document behind.
    ASSERT_EQ(CSeq::Close(s.project), S_OK);
    s.project = nullptr;
    EXPECT_EQ(functions.GetCurrentAudioTracks(), nullptr);
}

// What an engine object made follows that object, not the process's engine: once the object
// closed while another opener keeps the engine open, its nodes are told no rate and no buffer
// length, and its document hears that its engine has gone (it refuses a loop).
TEST_F(ProgramTransportFunctions, AClosedEngineObjectsDocumentAndNodeRatesFollowNoOtherOpener) {
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    topotest::Resources resources;
    CAppAudioEngine audio(TheWaveDevSet(), Parts());
    EXPECT_EQ(EngineSampleRate(nullptr), 0);
    EXPECT_EQ(EngineSampleRate(&audio), 0) << "never opened";
    ASSERT_EQ(audio.Open(kDriverModeMME, nullptr, nullptr), kAudioOpenOk);
    EXPECT_EQ(EngineSampleRate(&audio), 44100);
    EXPECT_GT(EngineMaxBufferFrames(&audio), 0);
    CAudDocument* document = CreateProjectEngineDocument(&audio, nullptr, 1);
    ASSERT_NE(document, nullptr);
    EXPECT_FALSE(document->IsEngineGone());
    EXPECT_EQ(document->SetLoopRange(0, 100), S_OK);

    EngineServices other = *audio.Services();
    other.renderGate = nullptr;
    ASSERT_EQ(OpenAudioEngine(kDriverModeMME, nullptr, other), kAudioOpenOk);
    audio.Close();
    ASSERT_EQ(GetAudioEngineOpenCount(), 1) << "the other opener keeps the engine open";
    EXPECT_EQ(EngineSampleRate(&audio), 0);
    EXPECT_EQ(EngineMaxBufferFrames(&audio), 0);
    EXPECT_TRUE(document->IsEngineGone());
    EXPECT_EQ(document->SetLoopRange(0, 200), E_UNEXPECTED);
    EXPECT_EQ(document->GetLoopEnd(), 100);
    delete document;
    CloseAudioEngine();
}

// A document outlives the engine object's close and its reopen: the render engine it was made with
// went at the last close, and the new one is never given it, nor asked for it when it goes.
TEST_F(ProgramTransportFunctions, ADocumentOfAClosedEngineIsNotMadeCurrentAgainAndGoesQuietly) {
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    topotest::Resources resources;
    CAppAudioEngine audio(TheWaveDevSet(), Parts());
    ASSERT_EQ(audio.Open(kDriverModeMME, nullptr, nullptr), kAudioOpenOk);
    CAudDocument* document = CreateProjectEngineDocument(&audio, nullptr, 1);
    ASSERT_NE(document, nullptr);
    MakeEngineDocumentCurrent(&audio, document);
    EXPECT_TRUE(document->IsCurrent());
    audio.Close();
    ASSERT_EQ(GetAudioEngineOpenCount(), 0) << "the render engine went with the last close";
    EXPECT_FALSE(document->IsCurrent());

    ASSERT_EQ(audio.Open(kDriverModeMME, nullptr, nullptr), kAudioOpenOk);
    CAudDocument* fresh = CreateProjectEngineDocument(&audio, nullptr, 1);
    ASSERT_NE(fresh, nullptr);
    MakeEngineDocumentCurrent(&audio, fresh);
    ASSERT_TRUE(fresh->IsCurrent());
    MakeEngineDocumentCurrent(&audio, document);
    EXPECT_FALSE(document->IsCurrent());
    EXPECT_FALSE(fresh->IsCurrent()) << "asking for a gone document leaves none current";
    {
        CRenderEngineRef render(audio.RenderGate());
        ASSERT_TRUE(render);
        CAudDocument* held = nullptr;
        EXPECT_EQ(render->GetDocument(&held), S_FALSE);
        EXPECT_EQ(held, nullptr);
    }
    delete document;  // must not reach the render engine of the first open
    MakeEngineDocumentCurrent(&audio, fresh);
    EXPECT_TRUE(fresh->IsCurrent()) << "the engine's own document plays again";
    MakeEngineDocumentCurrent(&audio, nullptr);
    delete fresh;
    audio.Close();
}

// A transport and a set of engine faces made without an engine answer that they have none while
// another engine is open: nothing plays, scrubs or reads a position there, and what asks about the
// render engine hears that it is stopped while that engine streams. Those of the engine
// reach its device, and no longer once it closed.
TEST_F(ProgramTransportFunctions, WhatIsMadeWithoutAnEngineReachesNoOtherOpenEngine) {
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    topotest::Resources resources;
    clipstest::ModelSession s(Parts());
    ASSERT_EQ(s.opened, kAudioOpenOk);
    ASSERT_NE(s.project, nullptr);
    ASSERT_NE(s.audio.WaveDev(), nullptr);
    LONGLONG at = -1;
    CAppTransport bare;
    bare.SetProject(s.project);
    EXPECT_FALSE(bare.Play(0));
    EXPECT_FALSE(bare.BeginScrub(0));
    EXPECT_FALSE(bare.GetEnginePosition(&at));
    COpenEngineTransport none;
    EXPECT_EQ(none.GetPosition(&at), E_NOINTERFACE);
    EXPECT_EQ(none.Start(0, TRUE), E_NOINTERFACE);
    EXPECT_FALSE(none.IsStreaming());

    CAppTransport transport(&s.audio);
    transport.SetProject(s.project);
    ASSERT_TRUE(transport.Seek(1500));
    EXPECT_TRUE(transport.GetEnginePosition(&at));
    EXPECT_EQ(at, 1500);
    COpenEngineTransport owned(&s.audio);
    at = -1;
    EXPECT_EQ(owned.GetPosition(&at), S_OK);
    EXPECT_EQ(at, 1500);

    // While the engine streams, each kind of reader of its render engine made over it says so,
    // and the same kind made without an engine says it is stopped.
    CProgramHostAudio hostOf(&s.audio), hostOfNone(nullptr);
    CProgramSeqTransport seqOf(AbsentProjectServices().transport, &s.audio),
        seqOfNone(AbsentProjectServices().transport);
    CProjectEngineObjects objectsOfNone(nullptr);
    CEngineRootHosts hostsOfNone(nullptr, TheWaveDevSet().AudSettings());
    ASSERT_NE(s.audio.Devices(), nullptr);
    CEngineRootHosts& hostsOf = s.audio.Devices()->Hosts();
    objectsOfNone.SetEngineSeq(s.project);
    ASSERT_TRUE(transport.Play(1500));
    ASSERT_TRUE(talvotest::WaitUntil([&] { return hostOf.IsStreaming() != FALSE; }));
    struct Reader {
        const char* name;
        BOOL ofEngine, ofNone;
    };
    const Reader readers[] = {
        {"the sequencer's audio side streams", hostOf.IsStreaming(), hostOfNone.IsStreaming()},
        {"the sequencer's audio side is idle", hostOf.IsIdle() ? FALSE : TRUE, hostOfNone.IsIdle() ? FALSE : TRUE},
        {"the engine faces' render engine runs", owned.IsRenderEngineStopped() ? FALSE : TRUE,
         none.IsRenderEngineStopped() ? FALSE : TRUE},
        {"the projects' render streams", seqOf.IsRenderStreaming(), seqOfNone.IsRenderStreaming()},
        {"the engine objects are busy", s.engine.IsSequencerBusy(), objectsOfNone.IsSequencerBusy()},
        {"the device hosts' render engine runs", hostsOf.IsRunning(), hostsOfNone.IsRunning()},
        {"the device hosts' render engine has a document", hostsOf.GetDocument() == S_OK ? TRUE : FALSE,
         hostsOfNone.GetDocument() == S_OK ? TRUE : FALSE},
    };
    for (const Reader& r : readers) {
        EXPECT_TRUE(r.ofEngine) << r.name;
        EXPECT_FALSE(r.ofNone) << r.name << " without an engine";
    }
    EXPECT_FALSE(hostOfNone.IsBusy());
    ASSERT_TRUE(transport.Stop());
    EXPECT_FALSE(hostOf.IsStreaming());
    EXPECT_TRUE(owned.IsRenderEngineStopped());
    // A document made current without an engine leaves the open engine's current one alone.
    MakeEngineDocumentCurrent(nullptr, nullptr);
    CAudDocument* current = nullptr;
    ASSERT_TRUE(CRenderEngineRef(s.audio.RenderGate()));
    EXPECT_EQ(CRenderEngineRef(s.audio.RenderGate())->GetDocument(&current), S_OK);
    EXPECT_EQ(current, s.Document());

    ASSERT_EQ(CSeq::Close(s.project), S_OK);
    s.project = nullptr;
    s.audio.Close();
    EXPECT_EQ(s.audio.WaveDev(), nullptr);
    EXPECT_EQ(owned.GetPosition(&at), E_NOINTERFACE);
    EXPECT_FALSE(transport.GetEnginePosition(&at));
}

}  // namespace
