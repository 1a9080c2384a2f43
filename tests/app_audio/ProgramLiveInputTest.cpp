// Live MIDI input through the program's objects: a scripted virtual input, the engine's input
// thread and live path, the record command on an armed track. The notes land in the take, echo on
// the track's port with its forced channel, and reach the MP clients of the project's host
// context (an echo client loaded from the registry store sends them back on their own channel).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/RecordDistribution.h"
#include "app/RecordingCommit.h"
#include "commands/UndoAction.h"
#include "commands/UndoHistory.h"
#include "commands/undo/RecordingAction.h"
#include "commands/undo/UndoComposite.h"
#include "commands/undo/WipeAction.h"
#include "midiplugins/host/MidiFxContext.h"
#include "midiplugins/host/ProjectFxContext.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/RecordStreams.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "model/engine/MfxInterfaces.h"
#include "model/engine/ProjectServices.h"
#include "model/engine/SeqTrackServices.h"
#include "seqengine/LiveMidiInput.h"
#include "platform/com/ClassRegistry.h"
#include "tests/app_audio/ProgramPlayback.h"
#include "tests/midiplugins/TestFxStore.h"
#include "tests/seqengine/Mido.h"
#include "tests/support/NothrowNewFault.h"
#include "tests/support/VirtualMidiTools.h"

namespace playtest {
namespace {

// {7C41D9E0-3B6A-4E85-A1F2-5D08C3B7E914}
constexpr CLSID kEchoClient = {0x7C41D9E0, 0x3B6A, 0x4E85, {0xA1, 0xF2, 0x5D, 0x08, 0xC3, 0xB7, 0xE9, 0x14}};

class ProgramLiveInput : public ProgramPlayback {
protected:
    void SetUp() override {
        extraSections = "[MIDI Input Devices]\n0=Virtual MIDI In 1\nMaxInPort=0\n";
        ProgramPlayback::SetUp();
    }
    void TearDown() override {
        if (client) client->Release();
        client = nullptr;
        ProgramPlayback::TearDown();
    }
    // The song's first MIDI track, armed, on channel 6 (5) with every channel of input 0 heard.
    CTrack* ArmFirstTrack() {
        CSeq* seq = doc->GetSeq();
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (FAILED(seq->GetTrack(i, &t)) || !t || t->GetStrip().GetOutput() < 0 || t->GetClipCount() == 0) continue;
            t->GetStrip().SetChannel(5);
            t->GetStrip().SetInputEcho(1);
            if (t->GetStrip().GetInputFilter()) t->GetStrip().GetInputFilter()->SetChannelMask(0, 0xFFFF);
            t->SetRecordArm(TRUE);
            return t;
        }
        return nullptr;
    }
    void WaitForInputThread() {
        CLiveMidiInput* live = engine->LiveInput()->Live();
        for (int i = 0; i < 20000 && live->HasUnreadInput(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_FALSE(live->HasUnreadInput());
    }
    bool PlayWithInput(ULONGLONG ms) {
        return PlayToTheEnd(ms, [this](ULONGLONG) { WaitForInputThread(); });
    }
    // A pass recorded from the tick given for ms milliseconds, then stopped.
    void ReplacePass(CSeq* seq, LONGLONG from, ULONGLONG ms) {
        seq->SetNowTime(CXTime(seq->GetTimeServer(), from << 16));
        ASSERT_TRUE(commands->Execute(CTransportCommands::kRecord, seq));
        EXPECT_FALSE(PlayWithInput(ms));
        ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
        WaitForInputThread();
    }
    static TalvoMidiInEvent Short(DWORD ms, DWORD message) { return {ms, TalvoMidiInEvent::Short, message, {}}; }
    // The echo client made from the registry store.
    void MakeEchoClient() {
        WCHAR id[39];
        StringFromGUID2(kEchoClient, id, 39);
        const std::u16string key = u"CLSID\\" + std::u16string(id);
        ASSERT_TRUE(SetStoreText(HKEY_CLASSES_ROOT, key, u"Echo") &&
                    SetStoreText(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"" TALVO_MP_ECHO_CLIENT));
        ASSERT_EQ(CoCreateInstance(kEchoClient, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&client)),
                  S_OK);
    }
    // The echo client on the project's own host context.
    void AttachEchoClient(CMidiFxContext** context) {
        ASSERT_NO_FATAL_FAILURE(MakeEchoClient());
        *context = GetMidiFxContextOf(doc->GetSeq()->GetMidiFxContext());
        ASSERT_NE(*context, nullptr);
        ASSERT_EQ(AttachMpClient(*context, client), S_OK);
    }
    IUnknown* client = nullptr;
};

TEST_F(ProgramLiveInput, ScriptedInputIsRecordedEchoedAndHeardByTheProjectsClients) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong(8)));
    ASSERT_TRUE(engine->LiveInput()->IsThreadRunning());
    CTrack* track = ArmFirstTrack();
    ASSERT_NE(track, nullptr);
    const LONG clipsBefore = track->GetClipCount();
    CMidiFxContext* context = nullptr;
    ASSERT_NO_FATAL_FAILURE(AttachEchoClient(&context));
    // The context has the engine's pulse thread and live-input entry to offer.
    for (const IID& iid : {IID_IMfxInputPulse, IID_IMfxInputCallback}) {
        void* face = nullptr;
        ASSERT_EQ(static_cast<IMfxTempoMap*>(context)->QueryInterface(iid, &face), S_OK);
        static_cast<IUnknown*>(face)->Release();
    }

    ASSERT_TRUE(TalvoMidiInSetScript(0, {Short(400, 0x644092), Short(650, 0x004092), Short(900, 0x504393),
                                         Short(1150, 0x404383)}));
    TalvoMidiOutClearCapture(0);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kRecord, doc->GetSeq()));
    EXPECT_TRUE(commands->IsChecked(CTransportCommands::kRecord));
    EXPECT_TRUE(engine->Host()->IsRecording());
    EXPECT_FALSE(PlayWithInput(1500));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, doc->GetSeq()));
    WaitForInputThread();
    EXPECT_FALSE(commands->IsChecked(CTransportCommands::kRecord));

    // The take: both notes, at 100 BPM (1.6 ticks a millisecond), 250 ms long, the keys played.
    const std::vector<CStream*>& takes = engine->LiveInput()->GetRecordStreams()->GetFinishedRecordStreams();
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0]->GetTrack(), track);
    EXPECT_EQ(track->GetClipCount(), clipsBefore + 1);
    ASSERT_EQ(takes[0]->GetEventCount(), 2);
    const int keys[] = {0x40, 0x43};
    const long at[] = {400, 900};
    for (int i = 0; i < 2; ++i) {
        CEvent e;
        takes[0]->GetAbsoluteEvent(&e, i);
        EXPECT_EQ(e.GetKey(), keys[i]) << i;
        EXPECT_NEAR(static_cast<double>((e.GetFixedTicks() + 0x8000) >> 16), at[i] * 1.6, 6.0) << i;
        EXPECT_NEAR(static_cast<double>(e.GetDurationTicks()), 250 * 1.6, 6.0) << i;
    }
    // The track's echo on its forced channel and the client's echo on the channel played.
    int trackEcho = 0, clientEcho = 0;
    for (const TalvoMidiSent& m : TalvoMidiOutCaptured(0)) {
        if (m.bytes.size() != 3 || (m.bytes[0] & 0xF0) != 0x90 || m.bytes[2] == 0) continue;
        if (m.bytes[1] != 0x40 && m.bytes[1] != 0x43) continue;  // the song's own notes
        const int channel = m.bytes[0] & 0x0F;
        if (channel == 5) ++trackEcho;
        if (channel == 2 || channel == 3) ++clientEcho;
    }
    EXPECT_EQ(trackEcho, 2);
    EXPECT_EQ(clientEcho, 2);
    EXPECT_EQ(DetachMpClient(context, client), S_OK);
}

// Connected through its project (the host hook the engine's parts call), the echo client hears
// the input and sends it back; disconnected, it is shut down and its receiver leaves the
// project's context, so a note played then comes back only as the track's own echo. Something
// that is no MP client is refused.
TEST_F(ProgramLiveInput, AClientConnectedThroughItsProjectEchoesTheInputUntilItIsDisconnected) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong(8)));
    CSeq* seq = doc->GetSeq();
    CTrack* track = ArmFirstTrack();
    ASSERT_NE(track, nullptr);
    ASSERT_NO_FATAL_FAILURE(MakeEchoClient());
    CMidiFxContext* context = GetMidiFxContextOf(seq->GetMidiFxContext());
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(seq->ConnectMidiFxHost(client), S_OK);
    EXPECT_EQ(context->GetEventReceivers().size(), 1u);
    // A channel-3 note played while recording: counted as the track's echo (channel 6) and the
    // client's (channel 3). Each round plays another key (the take before plays back meanwhile).
    auto echoes = [&](DWORD at, BYTE key) {
        EXPECT_TRUE(TalvoMidiInSetScript(0, {Short(at, 0x640092u | DWORD(key) << 8), Short(at + 200, 0x000092u | DWORD(key) << 8)}));
        TalvoMidiOutClearCapture(0);
        EXPECT_TRUE(commands->Execute(CTransportCommands::kRecord, seq));
        EXPECT_FALSE(PlayWithInput(at + 500));
        EXPECT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
        WaitForInputThread();
        std::pair<int, int> n{0, 0};
        for (const TalvoMidiSent& m : TalvoMidiOutCaptured(0)) {
            if (m.bytes.size() != 3 || (m.bytes[0] & 0xF0) != 0x90 || m.bytes[2] == 0 || m.bytes[1] != key) continue;
            if ((m.bytes[0] & 0x0F) == 5) ++n.first;
            if ((m.bytes[0] & 0x0F) == 2) ++n.second;
        }
        return n;
    };
    EXPECT_EQ(echoes(300, 0x40), std::make_pair(1, 1));
    ASSERT_EQ(seq->DisconnectMidiFxHost(client), S_OK);
    EXPECT_TRUE(context->GetEventReceivers().empty());
    EXPECT_EQ(echoes(300, 0x43), std::make_pair(1, 0));
    // A plug-in without the client faces: the context is left as it was.
    IUnknown* notAClient = static_cast<IMfxTempoMap*>(context);
    EXPECT_EQ(seq->ConnectMidiFxHost(notAClient), E_NOINTERFACE);
    EXPECT_EQ(seq->DisconnectMidiFxHost(notAClient), E_NOINTERFACE);
    EXPECT_TRUE(context->GetEventReceivers().empty());
}

// A system-exclusive message played into the virtual input reaches the project's MP clients
// whole: 300 bytes, so the input brings it in two buffers. The echo client sends what it was
// given back out; the output carries the message written here byte for byte (python3-mido reads
// the same), and nothing of it without the client.
TEST_F(ProgramLiveInput, ASystemExclusiveMessagePlayedInReachesTheProjectsClientsWhole) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong(8)));
    ASSERT_TRUE(engine->LiveInput()->IsThreadRunning());
    // F0, the non-commercial id 7D, 297 data bytes counting 0..127 over and over, F7.
    std::vector<BYTE> message = {0xF0, 0x7D};
    for (int i = 0; i < 297; ++i) message.push_back(static_cast<BYTE>(i % 128));
    message.push_back(0xF7);
    const auto playOnce = [&] {
        ASSERT_TRUE(TalvoMidiInSetScript(0, {{300, TalvoMidiInEvent::Bytes, 0, message}}));
        TalvoMidiOutClearCapture(0);
        ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, doc->GetSeq()));
        EXPECT_FALSE(PlayWithInput(800));
        ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, doc->GetSeq()));
        WaitForInputThread();
    };
    ASSERT_NO_FATAL_FAILURE(playOnce());
    EXPECT_TRUE(SysexCaptured(0).empty());

    CMidiFxContext* context = nullptr;
    ASSERT_NO_FATAL_FAILURE(AttachEchoClient(&context));
    ASSERT_NO_FATAL_FAILURE(playOnce());
    EXPECT_EQ(DetachMpClient(context, client), S_OK);
    const std::vector<std::string> sent = SysexCaptured(0);
    ASSERT_EQ(sent, std::vector<std::string>{Hex(message)});
    TALVO_REQUIRE_TOOL(HaveMido(), "python3-mido is not installed");
    EXPECT_EQ(MidoSysex(0, dir.file("sysex.mid")), sent);
}

// A system-exclusive message played into the input while recording lands in the take whole, at
// its time, between the notes around it; the project saved as a MIDI file, midicsv reads the
// message back on the recorded track. Before recording starts nothing of it is kept.
TEST_F(ProgramLiveInput, SystemExclusiveInputIsRecordedIntoTheTakeWhole) {
    TALVO_REQUIRE_COMMAND("midicsv");
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong(8)));
    CTrack* track = ArmFirstTrack();
    ASSERT_NE(track, nullptr);
    const std::vector<BYTE> sysx = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    TalvoMidiInEvent message{600, TalvoMidiInEvent::Bytes, 0, sysx};
    ASSERT_TRUE(TalvoMidiInSetScript(0, {Short(400, 0x644092), message, Short(650, 0x004092)}));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kRecord, doc->GetSeq()));
    EXPECT_FALSE(PlayWithInput(1500));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, doc->GetSeq()));
    WaitForInputThread();

    const std::vector<CStream*>& takes = engine->LiveInput()->GetRecordStreams()->GetFinishedRecordStreams();
    ASSERT_EQ(takes.size(), 1u);
    ASSERT_EQ(takes[0]->GetEventCount(), 2);
    std::vector<BYTE> kept;
    double at = -1;
    for (int i = 0; i < 2; ++i) {
        CEvent e;
        takes[0]->GetAbsoluteEvent(&e, i);
        if (e.GetKind() != EventKind::SYSXDATA) continue;
        kept.assign(e.GetSysxData(), e.GetSysxData() + e.GetSysxLength());
        at = static_cast<double>((e.GetFixedTicks() + 0x8000) >> 16);
    }
    EXPECT_EQ(kept, sysx);
    // 100 BPM: 1.6 ticks a millisecond.
    EXPECT_NEAR(at, 600 * 1.6, 6.0);

    const std::string saved = dir.file("recorded.mid");
    const std::u16string wide(saved.begin(), saved.end());
    ASSERT_TRUE(doc->OnSaveDocument(wide.c_str()));
    int rows = 0;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + saved + "'")) {
        if (line.find("System_exclusive") == std::string::npos) continue;
        ++rows;
        // Track, time, type, the length without F0, then the bytes in decimal.
        EXPECT_NE(line.find("System_exclusive, 8, 67, 16, 76, 0, 0, 126, 0, 247"), std::string::npos) << line;
    }
    EXPECT_EQ(rows, 1);

    // Played while only playing: no take, nothing on the track.
    const LONG clips = track->GetClipCount();
    ASSERT_TRUE(TalvoMidiInSetScript(0, {message}));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, doc->GetSeq()));
    EXPECT_FALSE(PlayWithInput(800));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, doc->GetSeq()));
    WaitForInputThread();
    EXPECT_TRUE(engine->LiveInput()->GetRecordStreams()->GetFinishedRecordStreams().empty());
    EXPECT_EQ(track->GetClipCount(), clips);
}

// The record command while playing starts recording there, and again ends it with playback going
// on: only what was played in between lands in the take.
TEST_F(ProgramLiveInput, RecordingStartsAndEndsWhilePlaying) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong(8)));
    CTrack* track = ArmFirstTrack();
    ASSERT_NE(track, nullptr);
    ASSERT_TRUE(TalvoMidiInSetScript(0, {Short(200, 0x644192), Short(300, 0x004192), Short(700, 0x644292),
                                         Short(800, 0x004292), Short(1200, 0x644392), Short(1300, 0x004392)}));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, doc->GetSeq()));
    EXPECT_FALSE(PlayWithInput(500));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kRecord, doc->GetSeq()));
    EXPECT_TRUE(commands->IsChecked(CTransportCommands::kRecord));
    EXPECT_FALSE(PlayWithInput(500));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kRecord, doc->GetSeq()));
    EXPECT_FALSE(commands->IsChecked(CTransportCommands::kRecord));
    EXPECT_TRUE(commands->IsPlaying());
    EXPECT_FALSE(PlayWithInput(500));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, doc->GetSeq()));
    WaitForInputThread();
    const std::vector<CStream*>& takes = engine->LiveInput()->GetRecordStreams()->GetFinishedRecordStreams();
    ASSERT_EQ(takes.size(), 1u);
    ASSERT_EQ(takes[0]->GetEventCount(), 1);
    CEvent e;
    takes[0]->GetAbsoluteEvent(&e, 0);
    EXPECT_EQ(e.GetKey(), 0x42);
}

// The take of a pass is one undo step: undo takes it off its track and gives the save from before
// the pass byte for byte, redo puts the same clip back and gives the recorded save; a second pass
// is a step of its own.
TEST_F(ProgramLiveInput, ARecordedTakeIsUndoneAndRedoneAsOneStep) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong(8)));
    CTrack* track = ArmFirstTrack();
    ASSERT_NE(track, nullptr);
    const LONG clipsBefore = track->GetClipCount();
    const auto save = [&](const std::string& name) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(doc->OnSaveDocument(std::u16string(path.begin(), path.end()).c_str()));
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string before = save("before.mid");
    CUndoHistory& history = doc->GetUndoHistory();
    const int steps = history.GetCount();
    ASSERT_TRUE(TalvoMidiInSetScript(0, {Short(400, 0x644092), Short(650, 0x004092)}));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kRecord, doc->GetSeq()));
    EXPECT_FALSE(PlayWithInput(1000));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, doc->GetSeq()));
    WaitForInputThread();
    const std::vector<CStream*> takes = engine->LiveInput()->GetRecordStreams()->GetFinishedRecordStreams();
    ASSERT_EQ(takes.size(), 1u);
    CStream* take = takes[0];
    ASSERT_EQ(track->GetClipCount(), clipsBefore + 1);
    ASSERT_EQ(history.GetCount(), steps + 1);
    ASSERT_NE(history.GetUndoAction(), nullptr);
    EXPECT_EQ(history.GetUndoAction()->GetName(), CString(u"Record"));
    const std::string recorded = save("recorded.mid");
    ASSERT_NE(recorded, before);

    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(track->GetClipCount(), clipsBefore);
    EXPECT_TRUE(save("undone.mid") == before);
    ASSERT_TRUE(history.Redo());
    ASSERT_EQ(track->GetClipCount(), clipsBefore + 1);
    LONG at = -1;
    EXPECT_TRUE(track->FindClipIndex(take, &at));
    EXPECT_EQ(take->GetEventCount(), 1);
    EXPECT_TRUE(save("redone.mid") == recorded);

    // A second pass: its own step, the first one's take untouched by its undo.
    ASSERT_TRUE(TalvoMidiInSetScript(0, {Short(300, 0x644592), Short(500, 0x004592)}));
    doc->GetSeq()->SetNowTime(CXTime(doc->GetSeq()->GetTimeServer(), 0));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kRecord, doc->GetSeq()));
    EXPECT_FALSE(PlayWithInput(800));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, doc->GetSeq()));
    WaitForInputThread();
    ASSERT_EQ(history.GetCount(), steps + 2);
    EXPECT_EQ(track->GetClipCount(), clipsBefore + 2);
    ASSERT_TRUE(history.Undo());
    EXPECT_TRUE(save("second-undone.mid") == recorded);
    ASSERT_TRUE(history.Undo());
    EXPECT_TRUE(save("both-undone.mid") == before);
}

// A plug-in's live events enter the input path through its host context's input callback: while
// recording they land in the take; the context tells MP clients the document's path.
TEST_F(ProgramLiveInput, APlugInsLiveEventsAreRecordedAndItsContextNamesTheDocument) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong(8)));
    CTrack* track = ArmFirstTrack();
    ASSERT_NE(track, nullptr);
    CMidiFxContext* context = GetMidiFxContextOf(doc->GetSeq()->GetMidiFxContext());
    ASSERT_NE(context, nullptr);
    IMPClientInfo* info = nullptr;
    ASSERT_EQ(static_cast<IMfxTempoMap*>(context)->QueryInterface(IID_IMPClientInfo, reinterpret_cast<void**>(&info)), S_OK);
    WCHAR* path = nullptr;
    WCHAR* other = nullptr;
    ASSERT_EQ(info->GetDocumentPath(&path, &other), S_OK);
    EXPECT_EQ(std::u16string(path), std::u16string(song.begin(), song.end()));
    CoTaskMemFree(path);
    CoTaskMemFree(other);
    info->Release();
    IMfxInputCallback* callback = nullptr;
    ASSERT_EQ(static_cast<IMfxTempoMap*>(context)->QueryInterface(IID_IMfxInputCallback, reinterpret_cast<void**>(&callback)),
              S_OK);

    ASSERT_TRUE(commands->Execute(CTransportCommands::kRecord, doc->GetSeq()));
    EXPECT_FALSE(PlayWithInput(300));
    MfxEvent note;
    note.kind = kMfxNote;
    note.channel = 4;
    note.SetByte(0, 0x45);
    note.SetByte(1, 99);
    note.SetDword(3, 0xFFFFFFFF);  // a note that sounds until its release
    EXPECT_EQ(callback->OnInput(0, &note), S_OK);
    EXPECT_FALSE(PlayWithInput(300));
    note.SetByte(1, 0);
    note.SetDword(3, 0);
    EXPECT_EQ(callback->OnInput(0, &note), S_OK);
    EXPECT_FALSE(PlayWithInput(100));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, doc->GetSeq()));
    callback->Release();

    const std::vector<CStream*>& takes = engine->LiveInput()->GetRecordStreams()->GetFinishedRecordStreams();
    ASSERT_EQ(takes.size(), 1u);
    ASSERT_EQ(takes[0]->GetEventCount(), 1);
    CEvent e;
    takes[0]->GetAbsoluteEvent(&e, 0);
    EXPECT_EQ(e.GetKey(), 0x45);
    // 300 ms at 100 BPM, held for 300 ms.
    EXPECT_NEAR(static_cast<double>((e.GetFixedTicks() + 0x8000) >> 16), 300 * 1.6, 20.0);
    EXPECT_NEAR(static_cast<double>(e.GetDurationTicks()), 300 * 1.6, 20.0);
}

// Only the second virtual input is open: its device id (1) is not its place among the open inputs
// (0). The track's filter, the record path and both echo paths key the input by its device id.
class ProgramFilteredInput : public ProgramLiveInput {
protected:
    void SetUp() override {
        extraSections = "[MIDI Input Devices]\n0=Virtual MIDI In 2\nMaxInPort=0\n";
        ProgramPlayback::SetUp();
    }
    // Records a channel-3 note (the key given) and a channel-1 note (two keys up) played into the
    // input: the keys of the take, and those keys echoed on the track's forced channel 6 (5). Each
    // round plays keys of its own (the takes before play back meanwhile).
    void RecordBothChannels(DWORD key, std::vector<int>* recorded, std::vector<int>* echoed) {
        recorded->clear();
        echoed->clear();
        const DWORD other = key + 2;
        ASSERT_TRUE(TalvoMidiInSetScript(1, {Short(300, 0x640092 | key << 8), Short(500, 0x000092 | key << 8),
                                             Short(700, 0x640090 | other << 8), Short(900, 0x000090 | other << 8)}));
        TalvoMidiOutClearCapture(0);
        doc->GetSeq()->SetNowTime(CXTime(doc->GetSeq()->GetTimeServer(), 0));
        ASSERT_TRUE(commands->Execute(CTransportCommands::kRecord, doc->GetSeq()));
        EXPECT_FALSE(PlayWithInput(1200));
        ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, doc->GetSeq()));
        WaitForInputThread();
        for (CStream* take : engine->LiveInput()->GetRecordStreams()->GetFinishedRecordStreams())
            for (LONG i = 0; i < take->GetEventCount(); ++i) {
                CEvent e;
                take->GetAbsoluteEvent(&e, i);
                if (e.GetKind() == EventKind::NOTE) recorded->push_back(e.GetKey());
            }
        for (const TalvoMidiSent& m : TalvoMidiOutCaptured(0))
            if (m.bytes.size() == 3 && m.bytes[0] == 0x95 && m.bytes[2] != 0 && (m.bytes[1] == key || m.bytes[1] == other))
                echoed->push_back(m.bytes[1]);
    }
};

TEST_F(ProgramFilteredInput, AChannelTheTracksFilterLeavesOutIsNeitherRecordedNorEchoed) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong(8)));
    CTrack* track = nullptr;
    for (LONG i = 0; i < doc->GetSeq()->GetTrackCount(FALSE) && !track; ++i)
        if (CTrack* t = nullptr; SUCCEEDED(doc->GetSeq()->GetTrack(i, &t)) && t && t->GetStrip().GetOutput() >= 0 &&
                                 t->GetClipCount() > 0)
            track = t;
    ASSERT_NE(track, nullptr);
    IStripInputFilter* filter = track->GetStrip().GetInputFilter();
    ASSERT_NE(filter, nullptr);
    track->GetStrip().SetChannel(5);
    track->GetStrip().SetInputEcho(1);

    // The user's MIDI input channel reaches the open input by its device id.
    track->SetMidiInputChannel(3);
    EXPECT_EQ(filter->GetChannelMask(1), 0x0004);
    EXPECT_EQ(filter->GetChannelMask(0), 0);
    EXPECT_EQ(track->GetMidiInputChannel(), 3);
    track->SetRecordArm(TRUE);
    std::vector<int> recorded, echoed;
    ASSERT_NO_FATAL_FAILURE(RecordBothChannels(0x30, &recorded, &echoed));
    EXPECT_EQ(recorded, std::vector<int>{0x30});
    EXPECT_EQ(echoed, std::vector<int>{0x30});

    // Armed with no input chosen, the track opens every channel of the open input: both notes.
    track->SetRecordArm(FALSE);
    track->SetMidiInputChannel(-1);
    EXPECT_FALSE(filter->HasAnyInput());
    track->SetRecordArm(TRUE);
    EXPECT_EQ(filter->GetChannelMask(1), 0xFFFF);
    EXPECT_EQ(track->GetMidiInputChannel(), 0);
    ASSERT_NO_FATAL_FAILURE(RecordBothChannels(0x34, &recorded, &echoed));
    EXPECT_EQ(recorded, (std::vector<int>{0x34, 0x36}));
    EXPECT_EQ(echoed, (std::vector<int>{0x34, 0x36}));
}

// Two tracks armed for one input: each takes the channels its filter hears, the melody channel 1
// and the drums channel 2 (a note on a channel neither hears is not taken); both hearing every
// channel, each takes every note; the melody hearing none of them keeps no empty take. One undo
// takes the whole pass away; the save says so to midicsv.
TEST_F(ProgramFilteredInput, TwoArmedTracksTakeTheChannelsTheirFiltersHear) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong(8)));
    CSeq* seq = doc->GetSeq();
    std::vector<CTrack*> tracks;
    for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i)
        if (CTrack* t = nullptr; SUCCEEDED(seq->GetTrack(i, &t)) && t && t->GetStrip().GetOutput() >= 0 &&
                                 t->GetClipCount() > 0)
            tracks.push_back(t);
    ASSERT_EQ(tracks.size(), 2u);
    const auto save = [&](const std::string& name) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(doc->OnSaveDocument(std::u16string(path.begin(), path.end()).c_str()));
        return path;
    };
    // The played keys (48, 50, 52) each saved track holds, as midicsv reads them: "track:key/channel"
    // in file order (each track plays on its own channel, the melody's 1 and the drums' 10).
    const auto takenKeys = [&](const std::string& path) {
        std::string out;
        for (const std::string& line : talvotest::ToolLines("midicsv '" + path + "'")) {
            int track = 0, time = 0, channel = 0, key = 0, velocity = 0;
            if (std::sscanf(line.c_str(), "%d, %d, Note_on_c, %d, %d, %d", &track, &time, &channel, &key, &velocity) ==
                    5 &&
                velocity > 0 && (key == 48 || key == 50 || key == 52))
                out += " " + std::to_string(track) + ":" + std::to_string(key) + "/" + std::to_string(channel);
        }
        return out;
    };
    const std::string before = save("before.mid");
    ASSERT_EQ(takenKeys(before), "");
    // The melody is the second track of the file, the drums the third.
    struct Case {
        const char* name;
        int melodyChannel, drumsChannel;  // 1-based; -1: every channel
        std::string taken;
        std::set<std::string> listed;  // the recorder's takes: "track:keys" (the melody 0, the drums 1)
    } cases[] = {
        {"channel 1 and channel 2", 1, 2, " 2:48/0 3:50/9", {"0:48", "1:50"}},
        {"every channel on both", -1, -1, " 2:48/0 2:50/0 2:52/0 3:48/9 3:50/9 3:52/9", {"0:48,50,52", "1:48,50,52"}},
        // The melody records the pass but hears nothing played: its take goes with the pass.
        {"only the drums hear what is played", 4, 2, " 3:50/9", {"1:50"}},
    };
    CUndoHistory& history = doc->GetUndoHistory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (CTrack* t : tracks) t->SetRecordArm(FALSE);
        tracks[0]->SetMidiInputChannel(c.melodyChannel);
        tracks[1]->SetMidiInputChannel(c.drumsChannel);
        for (CTrack* t : tracks) t->SetRecordArm(TRUE);
        ASSERT_TRUE(TalvoMidiInSetScript(1, {Short(300, 0x643090), Short(400, 0x003090), Short(500, 0x643291),
                                             Short(600, 0x003291), Short(700, 0x643492), Short(800, 0x003492)}));
        seq->SetNowTime(CXTime(seq->GetTimeServer(), 0));
        ASSERT_TRUE(commands->Execute(CTransportCommands::kRecord, seq));
        EXPECT_FALSE(PlayWithInput(1100));
        ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
        WaitForInputThread();
        const std::string after = save("after.mid");
        EXPECT_EQ(takenKeys(after), c.taken) << talvotest::ToolOutput("midicsv '" + after + "'");
        // The recorder lists the takes the tracks have, not the capture they came from.
        std::set<std::string> listed;
        for (CStream* take : engine->LiveInput()->GetRecordStreams()->GetFinishedRecordStreams()) {
            std::string keys = std::to_string(std::find(tracks.begin(), tracks.end(), take->GetTrack()) - tracks.begin()) + ":";
            for (LONG i = 0; i < take->GetEventCount(); ++i) {
                CEvent e;
                take->GetAbsoluteEvent(&e, i);
                if (e.GetKind() == EventKind::NOTE) keys += std::to_string(e.GetKey()) + ",";
            }
            keys.pop_back();
            listed.insert(keys);
        }
        EXPECT_EQ(listed, c.listed);
        // One undo takes every take of the pass away.
        ASSERT_TRUE(history.Undo());
        EXPECT_EQ(takenKeys(save("undone.mid")), "");
        ASSERT_TRUE(history.Redo());
        EXPECT_EQ(takenKeys(save("redone.mid")), c.taken);
        ASSERT_TRUE(history.Undo());
    }
}

// A take of the first of two armed tracks filed: what an armed track's filter hears goes to it;
// what none hears (a filter changed during the pass, a message from an input no armed track
// listens to) stays on the recording track and is counted for the user's warning.
TEST_F(ProgramFilteredInput, WhatNoArmedTrackHearsStaysOnTheRecordingTrackAndIsCounted) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong(8)));
    CSeq* seq = doc->GetSeq();
    std::vector<CTrack*> tracks;
    for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i)
        if (CTrack* t = nullptr; SUCCEEDED(seq->GetTrack(i, &t)) && t && t->GetStrip().GetOutput() >= 0 &&
                                 t->GetClipCount() > 0)
            tracks.push_back(t);
    ASSERT_EQ(tracks.size(), 2u);
    // The open input is device 1; device 0 is none of this project's.
    struct Played {
        int channel, key;
        WORD port;
    };
    struct Case {
        const char* name;
        WORD firstHears, secondHears;  // channel masks on the open input; the second unarmed with 0
        std::vector<Played> played;
        LONG unheard;
        std::vector<int> first, second;  // the keys each track was given
    } cases[] = {
        {"one armed, a note off its channels", 0x0001, 0, {{0, 100, 1}, {2, 102, 1}}, 1, {100, 102}, {}},
        {"one armed, every note heard", 0x0005, 0, {{0, 100, 1}, {2, 102, 1}}, 0, {100, 102}, {}},
        {"the second takes its channel, a note neither hears", 0x0001, 0x0002, {{0, 100, 1}, {1, 101, 1}, {2, 102, 1}}, 1,
         {100, 102}, {101}},
        {"each note heard by one or the other", 0x0001, 0x0006, {{0, 100, 1}, {1, 101, 1}, {2, 102, 1}}, 0, {100}, {101, 102}},
        {"from an input neither listens to", 0x0001, 0x0002, {{0, 100, 1}, {0, 104, 0}, {1, 105, 0}}, 2, {100, 104, 105}, {}},
    };
    // The keys of the notes from 100 on (the song's own are lower) in the track's clips.
    const auto keysOf = [](CTrack* track) {
        std::vector<int> keys;
        for (LONG c = 0; c < track->GetClipCount(); ++c)
            for (LONG i = 0; i < track->GetClipAt(c)->GetEventCount(); ++i) {
                CEvent e;
                track->GetClipAt(c)->GetAbsoluteEvent(&e, i);
                if (e.GetKind() == EventKind::NOTE && e.GetKey() >= 100) keys.push_back(e.GetKey());
            }
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (CTrack* t : tracks) t->SetRecordArm(FALSE);
        tracks[0]->SetRecordArm(TRUE);
        tracks[0]->GetStrip().GetInputFilter()->SetChannelMask(1, c.firstHears);
        if (c.secondHears) {
            tracks[1]->SetRecordArm(TRUE);
            tracks[1]->GetStrip().GetInputFilter()->SetChannelMask(1, c.secondHears);
        }
        CStream* take = CStream::Create(tracks[0], 0, CStream::kListedClip);
        ASSERT_NE(take, nullptr);
        ITimeConvert* conv = take->GetAbsoluteStart().PeekConverter();
        LONG at = 100;
        for (const Played& p : c.played) {
            CEvent note(static_cast<BYTE>(EventKind::NOTE | p.channel), p.key, 90);
            note.SetTicks(at);
            note.SetDuration(50);
            note.port = p.port;
            ASSERT_TRUE(take->AppendEvent(note));
            at += 100;
        }
        take->CommitEdit();
        take->SetStart(CXTime(conv, 0));
        take->SetLength(CXTime(conv, LONGLONG(3840) << 16), 0);
        tracks[0]->SortClips();
        LONG unheard = -1;
        ASSERT_TRUE(FileRecordingPass(doc.get(), {take}, {}, nullptr, nullptr, &unheard));
        EXPECT_EQ(unheard, c.unheard);
        EXPECT_EQ(keysOf(tracks[0]), c.first);
        EXPECT_EQ(keysOf(tracks[1]), c.second);
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_TRUE(keysOf(tracks[0]).empty() && keysOf(tracks[1]).empty());
    }
}

// What came in through a rack synth's own input goes only to the armed tracks playing that synth,
// their filters still deciding among them; with that input echoed to every track (no sources
// given) the filters alone decide. What no track playing its synth takes stays where it was
// recorded and is counted.
TEST_F(ProgramFilteredInput, ASynthsOwnInputGoesToTheTracksPlayingThatSynth) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong(8)));
    CSeq* seq = doc->GetSeq();
    std::vector<CTrack*> tracks;
    for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i)
        if (CTrack* t = nullptr; SUCCEEDED(seq->GetTrack(i, &t)) && t && t->GetStrip().GetOutput() >= 0 &&
                                 t->GetClipCount() > 0)
            tracks.push_back(t);
    ASSERT_EQ(tracks.size(), 2u);
    // Keys 110 to 119 came through synth 0's input, 120 and up through synth 1's, the rest from
    // the MIDI input.
    struct Sources final : IRecordedEventSources {
        LONG outputs[2] = {-1, -1};
        CTrack* tracks[2] = {};
        LONG GetSourceSynth(CStream* capture, LONG index) override {
            CEvent e;
            capture->GetAbsoluteEvent(&e, index);
            return e.GetKey() >= 120 ? 1 : e.GetKey() >= 110 ? 0 : -1;
        }
        LONG GetOutputSynth(CTrack* track) override { return track == tracks[0] ? outputs[0] : track == tracks[1] ? outputs[1] : -1; }
    } sources;
    sources.tracks[0] = tracks[0];
    sources.tracks[1] = tracks[1];
    struct Case {
        const char* name;
        bool split;               // false: the synths' input is echoed to every track
        LONG firstPlays, secondPlays;  // the rack entry each track's output plays, -1 none
        bool secondArmed;
        std::vector<int> played;  // all on channel 1 of the open input, which both tracks hear
        LONG unheard;
        std::vector<int> first, second;
    } cases[] = {
        {"echoed to all: the filters decide", false, -1, 0, true, {100, 110, 120}, 0, {100, 110, 120}, {100, 110, 120}},
        {"the second plays synth 0", true, -1, 0, true, {100, 110}, 0, {100}, {100, 110}},
        {"each plays a synth of its own", true, 1, 0, true, {100, 110, 121}, 0, {100, 121}, {100, 110}},
        {"no track plays synth 1", true, -1, 0, true, {100, 110, 120}, 1, {100, 120}, {100, 110}},
        {"one armed track, another synth's", true, 0, -1, false, {100, 110, 120}, 1, {100, 110, 120}, {}},
    };
    const auto keysOf = [](CTrack* track) {
        std::vector<int> keys;
        for (LONG c = 0; c < track->GetClipCount(); ++c)
            for (LONG i = 0; i < track->GetClipAt(c)->GetEventCount(); ++i) {
                CEvent e;
                track->GetClipAt(c)->GetAbsoluteEvent(&e, i);
                if (e.GetKind() == EventKind::NOTE && e.GetKey() >= 100) keys.push_back(e.GetKey());
            }
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (CTrack* t : tracks) t->SetRecordArm(FALSE);
        tracks[0]->SetRecordArm(TRUE);
        tracks[0]->GetStrip().GetInputFilter()->SetChannelMask(1, 0x0001);
        if (c.secondArmed) {
            tracks[1]->SetRecordArm(TRUE);
            tracks[1]->GetStrip().GetInputFilter()->SetChannelMask(1, 0x0001);
        }
        sources.outputs[0] = c.firstPlays;
        sources.outputs[1] = c.secondPlays;
        CStream* take = CStream::Create(tracks[0], 0, CStream::kListedClip);
        ASSERT_NE(take, nullptr);
        ITimeConvert* conv = take->GetAbsoluteStart().PeekConverter();
        LONG at = 100;
        for (const int key : c.played) {
            CEvent note(static_cast<BYTE>(EventKind::NOTE), key, 90);
            note.SetTicks(at);
            note.SetDuration(50);
            note.port = 1;
            ASSERT_TRUE(take->AppendEvent(note));
            at += 100;
        }
        take->CommitEdit();
        take->SetStart(CXTime(conv, 0));
        take->SetLength(CXTime(conv, LONGLONG(3840) << 16), 0);
        tracks[0]->SortClips();
        LONG unheard = -1;
        ASSERT_TRUE(FileRecordingPass(doc.get(), {take}, {}, nullptr, nullptr, &unheard, c.split ? &sources : nullptr));
        EXPECT_EQ(unheard, c.unheard);
        EXPECT_EQ(keysOf(tracks[0]), c.first);
        EXPECT_EQ(keysOf(tracks[1]), c.second);
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_TRUE(keysOf(tracks[0]).empty() && keysOf(tracks[1]).empty());
    }
}

namespace {

// A rack synth that makes MIDI input: it keeps the callback its host hands its input port.
struct InputPortSynth final : IMfxInputPort {
    ULONG refs = 1;
    IMfxInputCallback* callback = nullptr;
    STDMETHOD(QueryInterface)(REFIID riid, void** o) override {
        *o = riid == IID_IUnknown || riid == IID_IMfxInputPort ? static_cast<IMfxInputPort*>(this) : nullptr;
        if (!*o) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(SetInputCallback)(IMfxInputCallback* c) override {
        if (c) c->AddRef();
        if (callback) callback->Release();
        callback = c;
        return S_OK;
    }
};

}  // namespace

// Through the program's own objects: the rack hands the synth's input port a callback of its own;
// a note the synth sends through it while recording goes to the armed track playing that synth
// alone, found by the rack and the project's port list; a note played into the MIDI input goes
// to both armed tracks, whose filters hear it. Taken out of the rack, the synth lets go of it.
TEST_F(ProgramFilteredInput, ANoteFromARackSynthsInputGoesToTheTrackPlayingThatSynth) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong(8)));
    CSeq* seq = doc->GetSeq();
    std::vector<CTrack*> tracks;
    for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i)
        if (CTrack* t = nullptr; SUCCEEDED(seq->GetTrack(i, &t)) && t && t->GetStrip().GetOutput() >= 0 &&
                                 t->GetClipCount() > 0)
            tracks.push_back(t);
    ASSERT_EQ(tracks.size(), 2u);
    CSynthRack* rack = seq->GetSynthRack();
    ASSERT_NE(rack, nullptr);
    static InputPortSynth synth;  // outlives the rack's hold on it, whatever the test's end
    const GUID classId = {0x5E1F0A21, 0x7C3D, 0x4B19, {0x9A, 0x52, 0x0D, 0x6E, 0x31, 0x84, 0xC7, 0x2B}};
    const GUID instance = {0x5E1F0A22, 0x7C3D, 0x4B19, {0x9A, 0x52, 0x0D, 0x6E, 0x31, 0x84, 0xC7, 0x2B}};
    ASSERT_TRUE(SUCCEEDED(rack->InsertSynth(&classId, static_cast<IMfxInputPort*>(&synth), nullptr, u"Arp", &instance,
                                            &classId, 0, TRUE, TRUE)));
    int index = -1;
    ASSERT_EQ(rack->FindSynthByObject(static_cast<IMfxInputPort*>(&synth), &index), S_OK);
    ASSERT_EQ(rack->GetInputPort(index).Get(), static_cast<IMfxInputPort*>(&synth));
    ASSERT_NE(synth.callback, nullptr);
    // The second track plays the synth.
    ISeqTrackServices* ports = seq->GetServices().seqTracks;
    ASSERT_NE(ports, nullptr);
    LONG synthPort = -1;
    for (LONG p = 0; p < ports->GetOutputCount(seq) && synthPort < 0; ++p)
        if (ports->IsSynthPort(seq, p) && ports->GetSynthIndex(seq, p) == index) synthPort = p;
    ASSERT_GE(synthPort, 0);
    tracks[1]->SetOutput(synthPort);
    ASSERT_EQ(tracks[1]->GetStrip().GetOutput(), synthPort);
    for (CTrack* t : tracks) {
        t->SetRecordArm(FALSE);
        t->SetMidiInputChannel(-1);
        t->SetRecordArm(TRUE);  // every channel of the open input
    }
    ASSERT_TRUE(TalvoMidiInSetScript(1, {Short(300, 0x646490), Short(400, 0x006490)}));
    seq->SetNowTime(CXTime(seq->GetTimeServer(), 0));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kRecord, seq));
    EXPECT_FALSE(PlayWithInput(500));
    MfxEvent note;
    note.kind = kMfxNote;
    note.SetByte(0, 110);
    note.SetByte(1, 90);
    note.SetDword(3, 0xFFFFFFFF);
    // Its source is the input it names (1, the one open).
    ASSERT_EQ(synth.callback->OnInput(1, &note), S_OK);
    EXPECT_FALSE(PlayWithInput(200));
    note.SetByte(1, 0);
    note.SetDword(3, 0);
    ASSERT_EQ(synth.callback->OnInput(1, &note), S_OK);
    EXPECT_FALSE(PlayWithInput(200));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
    WaitForInputThread();
    const auto recordedKeys = [](CTrack* track) {
        std::vector<int> keys;
        for (LONG c = 0; c < track->GetClipCount(); ++c)
            for (LONG i = 0; i < track->GetClipAt(c)->GetEventCount(); ++i) {
                CEvent e;
                track->GetClipAt(c)->GetAbsoluteEvent(&e, i);
                if (e.GetKind() == EventKind::NOTE && e.GetKey() >= 100) keys.push_back(e.GetKey());
            }
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    EXPECT_EQ(recordedKeys(tracks[0]), std::vector<int>{100});
    EXPECT_EQ(recordedKeys(tracks[1]), (std::vector<int>{100, 110}));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_TRUE(recordedKeys(tracks[0]).empty() && recordedKeys(tracks[1]).empty());
    for (CTrack* t : tracks) t->SetRecordArm(FALSE);
    EXPECT_TRUE(SUCCEEDED(rack->RemoveSynthById(&instance)));
    EXPECT_EQ(synth.callback, nullptr);
}

// The range a replace-mode pass replaces belongs to that pass alone: a pass that took nothing
// leaves the old notes under it, and a later pass elsewhere does not wipe them either.
namespace {

// The note starts of the track's clips before the tick given.
std::vector<LONGLONG> NotesBefore(CTrack* track, LONGLONG tick) {
    std::vector<LONGLONG> at;
    for (LONG c = 0; c < track->GetClipCount(); ++c) {
        CStream* clip = track->GetClipAt(c);
        for (LONG i = 0; i < clip->GetEventCount(); ++i) {
            CEvent e;
            clip->GetAbsoluteEvent(&e, i);
            const LONGLONG t = e.GetFixedTicks() >> 16;
            if (e.GetKind() == EventKind::NOTE && t < tick) at.push_back(t);
        }
    }
    return at;
}

}  // namespace

TEST_F(ProgramLiveInput, APassThatTookNothingLeavesItsRangeToNoLaterPass) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong(8)));
    CSeq* seq = doc->GetSeq();
    seq->SetRecordMode(1);
    CTrack* melody = nullptr;
    for (LONG i = 0; i < seq->GetTrackCount(FALSE) && !melody; ++i) {
        CTrack* t = nullptr;
        if (SUCCEEDED(seq->GetTrack(i, &t)) && t && t->GetStrip().GetOutput() >= 0 && t->GetClipCount() > 0) melody = t;
    }
    ASSERT_NE(melody, nullptr);
    melody->GetStrip().SetInputEcho(1);
    if (melody->GetStrip().GetInputFilter()) melody->GetStrip().GetInputFilter()->SetChannelMask(0, 0xFFFF);
    melody->SetRecordArm(TRUE);
    // The melody's notes in its first two bars (at the project's 960 ticks a beat), 480 apart from 480 on.
    const std::vector<LONGLONG> before = NotesBefore(melody, 3840);
    ASSERT_EQ(before.size(), 7u);

    // Over the first bar, nothing played.
    ASSERT_TRUE(TalvoMidiInSetScript(0, {}));
    ASSERT_NO_FATAL_FAILURE(ReplacePass(seq, 0, 800));
    EXPECT_EQ(NotesBefore(melody, 3840), before) << "a pass with no take wiped nothing";
    // In bar 5, one note played.
    ASSERT_TRUE(TalvoMidiInSetScript(0, {{200, TalvoMidiInEvent::Short, 0x644092, {}}, {400, TalvoMidiInEvent::Short, 0x004092, {}}}));
    ASSERT_NO_FATAL_FAILURE(ReplacePass(seq, 15360, 600));
    EXPECT_EQ(NotesBefore(melody, 3840), before) << "the first pass's range reached the second";
}

// A replace-mode pass with no track armed, whose filing runs short where its step's group, its
// takes' action or its wipe is made: the track armed for the pass is disarmed and heard again, the
// take is kept with the old notes under it, and the pass's range is spent: a later pass elsewhere
// wipes nothing under it.
TEST_F(ProgramLiveInput, AFilingThatRunsShortLeavesNoArmMuteOrRangeBehind) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong(8)));
    CSeq* seq = doc->GetSeq();
    seq->SetRecordMode(1);
    CTrack* melody = nullptr;
    for (LONG i = 0; i < seq->GetTrackCount(FALSE) && !melody; ++i) {
        CTrack* t = nullptr;
        if (SUCCEEDED(seq->GetTrack(i, &t)) && t && t->GetStrip().GetOutput() >= 0 && t->GetClipCount() > 0) melody = t;
    }
    ASSERT_NE(melody, nullptr);
    melody->GetStrip().SetInputEcho(1);
    if (melody->GetStrip().GetInputFilter()) melody->GetStrip().GetInputFilter()->SetChannelMask(0, 0xFFFF);
    // Nothing armed: the pass records to the current track, armed and silenced for it.
    for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i)
        if (CTrack* t = nullptr; SUCCEEDED(seq->GetTrack(i, &t)) && t) t->SetRecordArm(FALSE);
    doc->SetCurrentTrack(melody->GetId(), FALSE);
    const auto noneHeldBack = [&] {
        for (LONG i = 0; i < seq->GetTrackCount(TRUE); ++i)
            if (CTrack* t = nullptr; SUCCEEDED(seq->GetTrack(i, &t)) && t &&
                                     (t->GetStrip().GetMuteBits() & CStrip::kMuteTransport))
                return false;
        return true;
    };
    constexpr LONGLONG kLaterPass = 13440;  // bar 8 (1920 ticks a bar)
    std::vector<LONGLONG> kept = NotesBefore(melody, kLaterPass);
    ASSERT_GT(kept.size(), 20u);
    struct Case {
        const char* name;
        std::size_t bytes;
        int skip;
        LONGLONG from;
    } cases[] = {
        {"the step's group", sizeof(CUndoComposite), 0, 0},
        {"the takes' action", sizeof(CUndoRecording), 0, 3840},
        // Made after the takes' action, which may be of its size.
        {"the wipe", sizeof(CUndoWipe), sizeof(CUndoWipe) == sizeof(CUndoRecording) ? 1 : 0, 7680},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(TalvoMidiInSetScript(0, {{200, TalvoMidiInEvent::Short, 0x644092, {}}, {400, TalvoMidiInEvent::Short, 0x004092, {}}}));
        seq->SetNowTime(CXTime(seq->GetTimeServer(), c.from << 16));
        ASSERT_TRUE(commands->Execute(CTransportCommands::kRecord, seq));
        EXPECT_TRUE(melody->GetStrip().GetRecordArm());
        EXPECT_FALSE(noneHeldBack()) << "the pass's track is silenced under it";
        EXPECT_FALSE(PlayWithInput(800));
        talvotest::FailNothrowNewOfSize(c.bytes, c.skip);
        const bool stopped = commands->Execute(CTransportCommands::kStop, seq);
        const bool ranShort = !talvotest::NewFaultPending();
        talvotest::ClearNothrowNewFault();
        ASSERT_TRUE(stopped);
        WaitForInputThread();
        EXPECT_TRUE(ranShort);
        EXPECT_FALSE(melody->GetStrip().GetRecordArm()) << "the track armed for the pass stays armed";
        EXPECT_TRUE(noneHeldBack()) << "a track stays silenced for recording";
        // The take is in, and nothing the song had is gone: the wipe went with the step.
        std::vector<LONGLONG> now = NotesBefore(melody, kLaterPass);
        std::sort(now.begin(), now.end());
        std::vector<LONGLONG> gone;
        std::sort(kept.begin(), kept.end());
        std::set_difference(kept.begin(), kept.end(), now.begin(), now.end(), std::back_inserter(gone));
        EXPECT_TRUE(gone.empty()) << gone.size() << " old notes wiped, the first at " << gone.front();
        EXPECT_EQ(now.size(), kept.size() + 1) << "the take is kept";
        kept = now;
    }
    // A pass that files whole, later on: the ranges of the short ones are not its own.
    ASSERT_TRUE(TalvoMidiInSetScript(0, {{200, TalvoMidiInEvent::Short, 0x644092, {}}, {400, TalvoMidiInEvent::Short, 0x004092, {}}}));
    ASSERT_NO_FATAL_FAILURE(ReplacePass(seq, kLaterPass, 800));
    std::vector<LONGLONG> now = NotesBefore(melody, kLaterPass);
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, kept) << "an earlier pass's range reached the later one";
    EXPECT_FALSE(melody->GetStrip().GetRecordArm());
    EXPECT_TRUE(noneHeldBack());
}

// Two armed tracks in replace mode, the note played heard by the second only, so that handing it
// there makes it a take of its own, which cannot be made: both tracks are heard again after the
// pass and stay armed, and the note stays on the track that recorded it.
TEST_F(ProgramLiveInput, AHandOutThatRunsShortLeavesNoTrackSilenced) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong(8)));
    CSeq* seq = doc->GetSeq();
    seq->SetRecordMode(1);
    std::vector<CTrack*> tracks;
    for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i)
        if (CTrack* t = nullptr; SUCCEEDED(seq->GetTrack(i, &t)) && t && t->GetStrip().GetOutput() >= 0 &&
                                 t->GetClipCount() > 0)
            tracks.push_back(t);
    ASSERT_EQ(tracks.size(), 2u);
    const WORD hears[] = {0x0001, 0x0004};  // channels 1 and 3 of the input
    for (size_t k = 0; k < 2; ++k) {
        tracks[k]->GetStrip().SetInputEcho(1);
        ASSERT_NE(tracks[k]->GetStrip().GetInputFilter(), nullptr);
        tracks[k]->GetStrip().GetInputFilter()->SetChannelMask(0, hears[k]);
        tracks[k]->SetRecordArm(TRUE);
    }
    const auto heldBack = [&](CTrack* t) { return (t->GetStrip().GetMuteBits() & CStrip::kMuteTransport) != 0; };
    // The keys from 100 on (the song's own are lower) in the track's clips.
    const auto played = [](CTrack* track) {
        LONG n = 0;
        for (LONG c = 0; c < track->GetClipCount(); ++c)
            for (LONG i = 0; i < track->GetClipAt(c)->GetEventCount(); ++i) {
                CEvent e;
                track->GetClipAt(c)->GetAbsoluteEvent(&e, i);
                if (e.GetKind() == EventKind::NOTE && e.GetKey() >= 100) ++n;
            }
        return n;
    };
    ASSERT_TRUE(TalvoMidiInSetScript(0, {{200, TalvoMidiInEvent::Short, 0x647492, {}}, {400, TalvoMidiInEvent::Short, 0x007492, {}}}));
    seq->SetNowTime(CXTime(seq->GetTimeServer(), 0));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kRecord, seq));
    EXPECT_TRUE(heldBack(tracks[0]) && heldBack(tracks[1])) << "the armed tracks are silenced under the pass";
    EXPECT_FALSE(PlayWithInput(800));
    talvotest::FailNothrowNewOfSize(sizeof(CStream));
    const bool stopped = commands->Execute(CTransportCommands::kStop, seq);
    const bool ranShort = !talvotest::NewFaultPending();
    talvotest::ClearNothrowNewFault();
    ASSERT_TRUE(stopped);
    WaitForInputThread();
    EXPECT_TRUE(ranShort);
    EXPECT_EQ(played(tracks[0]) + played(tracks[1]), 1) << "the note is kept";
    EXPECT_EQ(played(tracks[1]), 0) << "the hand-out was made after all";
    for (CTrack* t : tracks) {
        EXPECT_FALSE(heldBack(t)) << "a track stays silenced for recording";
        EXPECT_TRUE(t->GetStrip().GetRecordArm()) << "the user's arm is kept";
    }
}

}  // namespace
}  // namespace playtest
