// A track's volume envelope drawn in the project (an envelope clip on the track, bound to the
// group of the track bus's volume) and played by the program's play command over the virtual
// wave device: the sequencer's automation run sends each window of the envelope to the bus's
// connections ahead of the audio, so the device plays the tone at the envelope's gains; started
// in the middle of the envelope it plays the values from there; and neither the play thread nor
// the audio thread allocates while the envelope plays.
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/documents/BusCommands.h"
#include "audio/fx/DxPlugIn.h"
#include "audio/fx/EffectsBin.h"
#include "audio/fx/automation/AudioParamConnection.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/BusRouting.h"
#include "audio/streams/tracks/GraphSource.h"
#include "audio/streams/tracks/DiskReader.h"
#include "foundation/props/FaderTaper.h"
#include "model/EnvelopeParamConnection.h"
#include "model/ParamConnectionTemplate.h"
#include "model/ShapeEvent.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/com/ClassRegistry.h"
#include "platform/mm/VirtualMidi.h"
#include "platform/mm/WaveVirtual.h"
#include "surfaces/TrackAutomationLink.h"
#include "tests/app_audio/DocumentFolder.h"
#include "tests/app_audio/ModelClips.h"
#include "tests/app_audio/ModelSession.h"
#include "tests/app_audio/ProgramFileFormats.h"
#include "tests/app_audio/ProgramPlayback.h"
#include "tests/app_audio/TrackEnvelopes.h"
#include "tests/app_audio_rt/MarkingGraphPull.h"
#include "tests/app_audio_rt/PlayedSamples.h"
#include "tests/model/ShapeSegments.h"
#include "tests/plugins/GainFilterIds.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/CountingMalloc.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/VirtualMidiTools.h"

namespace playtest {
namespace {

// 120 BPM; the project counts 960 ticks a quarter: 1920 ticks a second, 22.96875 frames a tick.
const std::vector<SmfEvent> kTempo120 = {{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}};
LONG FrameOfTick(LONG tick) { return LONG(LONGLONG(tick) * 44100 / 1920); }
constexpr float kUnity = 101.0f / 127.0f;
// Notes at project ticks 480, 1440, 2400, 3380 and 3420 (the song counts 480 ticks a quarter:
// half the project's ticks), for the mute envelope below.
const std::vector<SmfEvent> kMuteNotes = {{240, {0x90, 60, 100}},  {250, {0x80, 60, 0}},  {720, {0x90, 61, 100}},
                                          {730, {0x80, 61, 0}},   {1200, {0x90, 62, 100}}, {1210, {0x80, 62, 0}},
                                          {1690, {0x90, 63, 100}}, {1700, {0x80, 63, 0}},  {1710, {0x90, 64, 100}},
                                          {1720, {0x80, 64, 0}}};

// The played frames against the tone at gainAt(timeline frame), every frame by hand within two
// 16-bit steps: the device's frame k plays timeline frame first + k; the timeline frames settling
// says are passed over.
void ExpectFramesAtGains(const probewav::Wav& played, const probewav::Wav& source, LONG first, LONG frames,
                         const std::function<double(LONG)>& gainAt, const std::function<bool(LONG)>& settling = {}) {
    ASSERT_GE(played.data.size(), size_t(frames) * 4);
    double worst = 0.0;
    LONG worstAt = -1;
    for (LONG k = 0; k < frames; ++k) {
        const LONG f = first + k;
        if (settling && settling(f)) continue;
        const double g = gainAt(f);
        for (int c = 0; c < 2; ++c) {
            const double miss = std::abs(SampleAt(played, k, c) - SampleAt(source, f, c) * g);
            if (miss > worst) worst = miss, worstAt = f;
        }
    }
    EXPECT_LT(worst, 2.0 / 32768) << "at timeline frame " << worstAt;
}

// A message heard on the virtual output: ms from the capture's start, what, number or -1, value.
struct ProgramEnvelopePlayHeard {
    long ms;
    std::string what;
    int number;
    int value;
};

class ProgramEnvelopePlay : public ProgramPlayback {
protected:
    // The tracks make their connections as the program's do (the link outlives the documents).
    ProgramEnvelopePlay() : ProgramPlayback(true, &pull) {
        pull.Follow(*audio);
        static CTrackAutomationLink automationLink;
        services.trackAutomation = &automationLink;
    }

    // A project of one MIDI track (a late note) and one audio track holding the tone at 0; the track's id.
    void OpenWithTheTone(double seconds, const std::vector<SmfEvent>& notes = {}) {
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + tone + " synth " + std::to_string(seconds) +
                                           " sine 440 sine 660 gain -6"));
        // The document opened as the program's are, with its audio engine (its clips' services).
        song = dir.file("song.mid");
        // A late note keeps the song going while the audio plays (the sequencer ends a project
        // at its last MIDI event).
        std::vector<SmfEvent> late = notes;  // in time order, before the late note
        late.insert(late.end(), {{9600, {0x90, 60, 1}}, {9610, {0x80, 60, 0}}});  // 10 s
        const std::vector<unsigned char> bytes = SmfOf(480, {kTempo120, late});
        std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        doc.reset(new CFenwirthMFCDoc(services, audio.get()));
        doc->m_bAutoDelete = FALSE;
        const std::u16string wide(song.begin(), song.end());
        ASSERT_TRUE(doc->OnOpenDocument(wide.c_str()));
        seq = doc->GetSeq();
        const LONG before = seq->GetTrackCount(FALSE);
        ASSERT_EQ(S_OK, doc->InsertNewTrack(-1, TRUE));
        ASSERT_EQ(S_OK, seq->GetTrack(before, &track));
        ASSERT_TRUE(track && track->IsAudioTrack());
        ASSERT_NE(clipstest::Import(seq, track->GetId(), tone, 0), nullptr);
        graph = dynamic_cast<CProjectGraph*>(
            CProjectEngineObjects::EngineDocument(seq->GetAudioDocument())->GetGraph());
        ASSERT_NE(graph, nullptr);
    }

    // An envelope clip of the track drawn with the segments (ticks), bound to the group of the
    // track bus's main output parameter (0 volume, 1 pan), as a drawn envelope is.
    void DrawEnvelope(size_t parameter, const std::vector<CEvent>& segments) {
        CAudioBus* bus = graph->Manager().BusObject(track->GetId());
        ASSERT_NE(bus, nullptr);
        DrawBusEnvelope(bus, bus->Outputs()[0].streamId, parameter, segments);
    }
    // The same for a parameter of any output stream of a bus (the clip stays on the track).
    void DrawBusEnvelope(CAudioBus* bus, LONG stream, size_t parameter, const std::vector<CEvent>& segments) {
        const BusConnectionList* list = bus->GetStreamConnections(stream);
        ASSERT_TRUE(list && parameter < list->connections.size() && list->connections[parameter]);
        auto* engine = static_cast<IParamConnection*>(list->connections[parameter]->GetEngineConnection());
        ASSERT_NE(engine, nullptr);
        DrawEnvelopeOn(engine, segments);
    }
    // The same for any parameter connection of the project's automation, the clip on owner (the
    // audio track when null).
    void DrawEnvelopeOn(IParamConnection* engine, const std::vector<CEvent>& segments, CTrack* owner = nullptr) {
        IParamConnectionGroup* group = nullptr;
        ASSERT_EQ(S_OK, engine->GetConnectionGroup(&group));
        GUID container{}, object{}, category{}, classId{}, type{};
        LONG number = 0;
        DWORD param = 0;
        ASSERT_EQ(S_OK, engine->GetContainerAttributes(&container, &number, &object));
        ASSERT_EQ(S_OK, engine->GetCategoryAttributes(&category, &classId));
        ASSERT_EQ(S_OK, engine->GetParameterAttributes(&type, &param));
        CStream* clip = CStream::Create(owner ? owner : track, 4, 0);
        ASSERT_NE(clip, nullptr);
        for (size_t i = 0; i < segments.size(); ++i) {
            CEvent e = segments[i];
            ASSERT_EQ(S_OK, clip->AddEvent(LONG(i), &e, 0));
        }
        ASSERT_EQ(S_OK, clip->BindEnvelope(&container, number, &object, &type, param, &category, &classId, TRUE));
        IParamConnectionGroup* joined = nullptr;
        ASSERT_EQ(S_OK, clip->PeekEnvelopeConnection()->GetConnectionGroup(&joined));
        EXPECT_EQ(joined, group) << "the envelope joined another group than the bus parameter's";
        joined->Release();
        group->Release();
    }
    // The song's MIDI track, and an envelope drawn on its volume controller's connection.
    CTrack* MidiTrack() {
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (seq->GetTrack(i, &t) == S_OK && t && !t->IsAudioTrack()) return t;
        }
        return nullptr;
    }
    void DrawMidiVolumeEnvelope(const std::vector<CEvent>& segments) {
        CTrack* midi = MidiTrack();
        ASSERT_NE(midi, nullptr);
        ASSERT_NE(midi->GetConnectionHolder(), nullptr);
        IParamConnection* volume = nullptr;
        ASSERT_EQ(S_OK, midi->GetConnectionHolder()->FindConnection(0, &PARAM_TYPE_CONTROLLER, 7, &volume));
        DrawEnvelopeOn(volume, segments, midi);
        volume->Release();
    }
    // A connection of the MIDI track for a parameter of the type and number, as the track adds
    // one when an envelope is made for it; with a reference.
    IParamConnection* AddMidiConnection(const GUID& type, DWORD number) {
        CTrack* midi = MidiTrack();
        EXPECT_NE(midi, nullptr);
        if (!midi) return nullptr;
        EXPECT_EQ(S_OK, midi->AddMidiParamConnection(&type, number));
        IParamConnection* c = nullptr;
        EXPECT_EQ(S_OK, midi->GetConnectionHolder()->FindConnection(0, &type, number, &c));
        return c;
    }
    // What the virtual output was sent since the capture was cleared, read back by midicsv as
    // (ms from the capture's start, what, number or -1, value): an RPN or NRPN as its four
    // controllers folded into one line, the wheel as its 14-bit value, channel aftertouch as its
    // value, notes (sounding) as key and velocity; other controllers as they are.
    using Heard = ProgramEnvelopePlayHeard;
    std::vector<Heard> CapturedMessages() {
        const std::string heard = dir.file("heard.mid");
        EXPECT_EQ(TalvoMidiOutWriteSmf(0, heard, 1000, 1000000), MMSYSERR_NOERROR);  // 1 tick = 1 ms
        std::vector<Heard> out;
        std::vector<std::pair<long, std::pair<int, int>>> run;  // a parameter's controllers so far
        for (const std::string& line : talvotest::ToolLines("midicsv '" + heard + "'")) {
            long track = 0, time = 0;
            int channel = 0, a = 0, b = 0;
            char kind[32] = {};
            const int n = std::sscanf(line.c_str(), "%ld, %ld, %31[^,], %d, %d, %d", &track, &time, kind, &channel, &a, &b);
            const std::string k = kind;
            if (n == 5 && k == "Pitch_bend_c") out.push_back({time, "wheel", -1, a});
            if (n == 5 && k == "Channel_aftertouch_c") out.push_back({time, "aftertouch", -1, a});
            if (n == 6 && k == "Note_on_c" && b > 0) out.push_back({time, "note", a, b});
            if (n != 6 || k != "Control_c") continue;
            if (a == 101 || a == 99) run.clear();
            if (a == 101 || a == 100 || a == 99 || a == 98 || a == 6 || a == 38) {
                run.push_back({time, {a, b}});
                if (run.size() == 4) {
                    const bool rpn = run[0].second.first == 101;
                    const bool whole = run[1].second.first == (rpn ? 100 : 98) && run[2].second.first == 6 &&
                                       run[3].second.first == 38 && (rpn || run[0].second.first == 99);
                    if (whole)
                        out.push_back({run[0].first, rpn ? "rpn" : "nrpn", run[0].second.second * 128 + run[1].second.second,
                                       run[2].second.second * 128 + run[3].second.second});
                    else
                        out.push_back({run[0].first, "broken", -1, -1});
                    run.clear();
                }
                continue;
            }
            out.push_back({time, "controller " + std::to_string(a), a, b});
        }
        if (!run.empty()) out.push_back({run[0].first, "broken", -1, -1});
        return out;
    }
    // The volume controllers the virtual output was sent since the capture was cleared, as
    // (ms from the capture's start, value), through midicsv.
    std::vector<std::pair<long, int>> CapturedVolumes() {
        const std::string heard = dir.file("heard.mid");
        EXPECT_EQ(TalvoMidiOutWriteSmf(0, heard, 1000, 1000000), MMSYSERR_NOERROR);  // 1 tick = 1 ms
        std::vector<std::pair<long, int>> values;
        for (const std::string& line : talvotest::ToolLines("midicsv '" + heard + "'")) {
            long track = 0, time = 0;
            int channel = 0, number = 0, value = 0;
            char kind[32] = {};
            if (std::sscanf(line.c_str(), "%ld, %ld, %31[^,], %d, %d, %d", &track, &time, kind, &channel, &number, &value) == 6 &&
                std::string(kind) == "Control_c" && number == 7)
                values.emplace_back(time, value);
        }
        return values;
    }
    // The project document opened again from a native file, the fixture's pointers on it.
    void Reopen(const std::string& path) {
        doc.reset(new CFenwirthMFCDoc(services, audio.get()));
        doc->m_bAutoDelete = FALSE;
        ASSERT_TRUE(doc->OnOpenDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
        seq = doc->GetSeq();
        track = nullptr;
        for (LONG i = 0; i < seq->GetTrackCount(FALSE) && !track; ++i)
            if (seq->GetTrack(i, &track) != S_OK || !track || !track->IsAudioTrack()) track = nullptr;
        ASSERT_NE(track, nullptr);
        graph = dynamic_cast<CProjectGraph*>(
            CProjectEngineObjects::EngineDocument(seq->GetAudioDocument())->GetGraph());
        ASSERT_NE(graph, nullptr);
    }
    // On the MIDI track's mute connection: on at 0.5 s, off at 1 s, then a line from 0 to 1 over
    // 1.5 s to 2 s (ticks 2880 to 3840).
    void DrawMuteEnvelope() {
        CTrack* midi = MidiTrack();
        ASSERT_NE(midi, nullptr);
        IParamConnection* mute = midi->GetConnectionHolder()->GetTrackMuteConnection();
        ASSERT_NE(mute, nullptr);
        DrawEnvelopeOn(mute, {Jump(0, 0.0), Jump(960, 1.0), Jump(1920, 0.0), Line(2880, 3840, 0.0, 1.0)}, midi);
    }
    CEvent Jump(LONG tick, double v) { return MakeSegment(seq->GetTimeServer(), tick, 0, v, v, MP_CURVE_JUMP); }
    CEvent Line(LONG from, LONG to, double a, double b) { return MakeSegment(seq->GetTimeServer(), from, to - from, a, b); }

    CDiskReader& ReadAhead() { return dynamic_cast<CTrackGraphSource&>(*graph->TrackSource()).Source().GetReader(); }
    // The virtual clock runs far faster than the real one: a step waits for the read-ahead's
    // pass as it waits for the play thread, or a starved disk thread leaves blocks that play as
    // silence (by design), which is not what these tests are about. Each test checks it had none.
    void WaitForTheReadAhead() {
        for (int i = 0; i < 10000 && ReadAhead().HasPendingPass(); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    // The play command from the now time, the clock stepped in 10 ms for ms, then the stop
    // command; each step's callback first.
    void PlayFor(ULONGLONG ms, const std::function<void(ULONGLONG)>& eachStep = {}) {
        ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
        for (ULONGLONG t = 0; t < ms; t += 10) {
            if (eachStep) eachStep(t);
            WaitForPump();
            WaitForTheReadAhead();
            ASSERT_TRUE(WaitForTheOutputFed());
            ASSERT_TRUE(TalvoMmAdvance(10));
            ASSERT_FALSE(commands->Idle());
        }
        ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
        EXPECT_EQ(ReadAhead().GetUnderrunCount(), 0) << "blocks played as silence";
    }

    // PlayFor, the play thread's allocations, mallocs and file calls counted from the step at
    // from to the last: none.
    void PlayForCountingFrom(ULONGLONG ms, ULONGLONG from) {
        ASSERT_NE(engine->PlayThreadId(), std::thread::id());
        talvotest::CountAllocationsOfThread(engine->PlayThreadId());
        ASSERT_NO_FATAL_FAILURE(PlayFor(ms, [&](ULONGLONG t) {
            if (t == from) {
                talvotest::ResetCounts();
                talvotest::ResetMallocAndLogCounts();
            }
            talvotest::PauseCounting(t < from || t + 10 >= ms);
        }));
        talvotest::PauseCounting(true);
        talvotest::CountAllocationsOfThread(std::thread::id());
        EXPECT_EQ(talvotest::CountedAllocations(), 0);
        EXPECT_EQ(talvotest::CountedMallocs(), 0);
        EXPECT_EQ(talvotest::CountedFileCalls(), 0);
    }

    // The device's file from frame 0, once the engine closed it.
    void ReadPlayed(probewav::Wav* played) {
        doc.reset();
        audio->Close();
        ASSERT_TRUE(probewav::Read(dir.file("out.wav"), played));
        ASSERT_EQ(played->channels, 2);
    }

    // The device's first 1.5 s against the tone at unity to tick 960, then on the fader line from
    // low to high until tick 1920, held from there: every frame by hand within two 16-bit steps,
    // past the first 512 frames of the jump down (the mixer smooths it).
    void ExpectUnityThenTheMove(float low, float high) {
        probewav::Wav played, source;
        ASSERT_NO_FATAL_FAILURE(ReadPlayed(&played));
        ASSERT_TRUE(probewav::Read(tone, &source));
        const LONG rampFrom = FrameOfTick(960), rampTo = FrameOfTick(1920), settle = 512;
        const double gLow = FaderPositionToGain(low), gHigh = FaderPositionToGain(high);
        ExpectFramesAtGains(
            played, source, 0, 66150,
            [&](LONG f) {
                return f < rampFrom ? 1.0
                       : f < rampTo ? gLow + (gHigh - gLow) * double(f - rampFrom) / double(rampTo - rampFrom)
                                    : gHigh;
            },
            [&](LONG f) { return f >= rampFrom && f < rampFrom + settle; });
    }

    // Counting paused until the test measures, and given back as every test finds it.
    talvotest::CountingPause counting;
    AppRtMarkingGraphPull pull;
    std::string tone = dir.file("tone.wav");
    CSeq* seq = nullptr;
    CTrack* track = nullptr;
    CProjectGraph* graph = nullptr;
};



// The envelope, drawn as ticks: unity to 0.5 s, a jump down to 0.55, from 1 s a straight fader
// move to 0.7 over half a second, held from there. Against sox's cut of the tone scaled by each
// stretch's gain (the mixer smooths a jump over its first 512 frames), by sox's RMS on each side
// within 0.01 dB, and every frame by hand within two 16-bit steps.
TEST_F(ProgramEnvelopePlay, ThePlayCommandPlaysADrawnVolumeEnvelopeAtItsGains) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    const float low = 0.55f, high = 0.7f;
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(2.5));
    ASSERT_NO_FATAL_FAILURE(DrawEnvelope(0, {Jump(0, kUnity), Jump(960, low), Line(1920, 2880, low, high), Jump(2880, high)}));
    ASSERT_NO_FATAL_FAILURE(PlayFor(2300));
    probewav::Wav played;
    ASSERT_NO_FATAL_FAILURE(ReadPlayed(&played));
    constexpr LONG kTotal = 2 * 44100;
    ASSERT_GE(played.data.size(), size_t(kTotal) * 4);

    const LONG jumpAt = FrameOfTick(960), rampFrom = FrameOfTick(1920), rampTo = FrameOfTick(2880), settle = 512;
    const double gLow = FaderPositionToGain(low), gHigh = FaderPositionToGain(high);
    struct Stretch {
        LONG from, to;
        double gain;
    };
    const Stretch stretches[] = {{0, jumpAt, 1.0}, {jumpAt + settle, rampFrom, gLow}, {rampTo + settle, kTotal, gHigh}};
    for (const Stretch& st : stretches) {
        const std::string range = " trim " + std::to_string(st.from) + "s " + std::to_string(st.to - st.from) + "s";
        const std::string ref = dir.file("ref.wav"), cut = dir.file("cut.wav");
        char vol[32];
        std::snprintf(vol, sizeof vol, " vol %.9f", st.gain);
        ASSERT_TRUE(talvotest::CheckPasses("sox -D " + tone + " -b 16 " + ref + range + vol));
        ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("out.wav") + " " + cut + range));
        for (int side = 1; side <= 2; ++side)
            EXPECT_NEAR(RmsDb(ref, side), RmsDb(cut, side), 0.01) << "frames from " << st.from << " side " << side;
    }

    probewav::Wav source;
    ASSERT_TRUE(probewav::Read(tone, &source));
    const auto gainAt = [&](LONG f) {
        if (f < jumpAt) return 1.0;
        if (f < rampFrom) return gLow;
        if (f < rampTo) return gLow + (gHigh - gLow) * double(f - rampFrom) / double(rampTo - rampFrom);
        return gHigh;
    };
    ExpectFramesAtGains(played, source, 0, kTotal, gainAt, [&](LONG f) { return f >= jumpAt && f < jumpAt + settle; });
}


// An envelope on the MIDI track's volume controller connection plays as controller messages at
// its ticks (120 BPM, 1920 ticks a second): 100 from the start, a jump to 40 at 0.5 s, from 1 s a
// line to 90 over half a second, one message wherever its 7-bit value changes (the tick where the
// line reaches v - 0.5), held at 90 after (the last jump repeats the value: no message). The
// track's notes at 0.5 s and 1 s mark where those ticks sound (the output follows the audio
// clock); the clock steps in 10 ms, so a message and the note it is timed from each come in the
// step their time falls in or the one after.
TEST_F(ProgramEnvelopePlay, AnEnvelopeOnAMidiControllerConnectionPlaysAsControllerMessagesAtItsTicks) {
    TALVO_REQUIRE_COMMAND("midicsv");
    // Notes at 0.5 s and 1 s (the song counts 480 ticks a quarter).
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(
        2.5, {{480, {0x90, 62, 100}}, {500, {0x80, 62, 0}}, {960, {0x90, 64, 100}}, {980, {0x80, 64, 0}}}));
    ASSERT_NO_FATAL_FAILURE(DrawMidiVolumeEnvelope(
        {Jump(0, 100.0 / 127), Jump(960, 40.0 / 127), Line(1920, 2880, 40.0 / 127, 90.0 / 127), Jump(2880, 90.0 / 127)}));
    TalvoMidiOutClearCapture(0);
    ASSERT_NO_FATAL_FAILURE(PlayFor(2000));
    std::vector<DWORD> noteAt;
    for (const TalvoMidiSent& m : TalvoMidiOutCaptured(0))
        if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0) noteAt.push_back(m.time);
    ASSERT_EQ(noteAt.size(), 2u);
    const std::vector<std::pair<long, int>> heard = CapturedVolumes();
    // The strip's own volume goes out first as playback starts, then the envelope's values.
    ASSERT_EQ(heard.size(), 53u);
    EXPECT_EQ(heard[0].second, 101);
    EXPECT_EQ(heard[1].second, 100);
    EXPECT_LE(heard[1].first - heard[0].first, 10);
    std::vector<DWORD> captured;  // the stamps of the same messages, for the notes' clock
    for (const TalvoMidiSent& m : TalvoMidiOutCaptured(0))
        if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0xB0 && m.bytes[1] == 7) captured.push_back(m.time);
    ASSERT_EQ(captured.size(), heard.size());
    EXPECT_EQ(heard[2].second, 40);
    EXPECT_NEAR(double(captured[2]), double(noteAt[0]), 10.0) << "the jump sounds with the note at its tick";
    for (size_t i = 3; i < heard.size(); ++i) {
        const int v = 40 + int(i) - 2;
        EXPECT_EQ(heard[i].second, v) << i;
        // The line reaches v - 0.5 at (v - 40.5) * 10 ms past the note at 1 s.
        const double due = double(noteAt[1]) + (v - 40.5) * 10.0;
        EXPECT_GE(double(captured[i]), due - 11.0) << "value " << v;
        EXPECT_LE(double(captured[i]), due + 11.0) << "value " << v;
    }
}

// The keys of the notes that sounded on the virtual output since the capture was cleared (midicsv).
std::vector<int> HeardKeys(const std::vector<ProgramEnvelopePlayHeard>& heard) {
    std::vector<int> keys;
    for (const ProgramEnvelopePlayHeard& h : heard)
        if (h.what == "note") keys.push_back(h.number);
    return keys;
}

// A value set on a MIDI track's group goes to the track's output at once, while playing and after
// (midicsv): the strip's volume 64 (controller 7), RPN 258 at 0.75 (its four controllers, the
// value trunc(0.75 * 16383 + 0.5) = 12287) and, once stopped, the volume 100; while the track is
// muted the volume 30 is not sent. Playback starts with the strip's own volume, 101. (The strip's
// moves arm the groups' timeout punch: closing the project must drop it unfired.)
TEST_F(ProgramEnvelopePlay, AValueSetOnAMidiTracksGroupGoesToItsOutputAtOnceUnlessMuted) {
    TALVO_REQUIRE_COMMAND("midicsv");
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(2.5));
    CTrack* midi = MidiTrack();
    ASSERT_NE(midi, nullptr);
    IParamConnection* rpn = AddMidiConnection(PARAM_TYPE_MIDI_2, 258);
    ASSERT_NE(rpn, nullptr);
    IParamConnectionGroup* rpnGroup = nullptr;
    ASSERT_EQ(S_OK, rpn->GetConnectionGroup(&rpnGroup));
    ASSERT_EQ(S_OK, rpnGroup->EnableGroup(TRUE));  // as a control that moves it does
    TalvoMidiOutClearCapture(0);
    ASSERT_NO_FATAL_FAILURE(PlayFor(600, [&](ULONGLONG t) {
        if (t == 200) midi->GetStrip().SetVolume(64.0 / 127);
        if (t == 300) {
            EXPECT_EQ(S_OK, rpnGroup->Notify(nullptr, 0.75, FALSE));
        }
        if (t == 400) midi->SetMute(TRUE);
        if (t == 410) midi->GetStrip().SetVolume(30.0 / 127);
        if (t == 500) midi->SetMute(FALSE);
    }));
    midi->GetStrip().SetVolume(100.0 / 127);
    rpnGroup->Release();
    rpn->Release();
    std::vector<int> volumes, rpns;
    for (const Heard& h : CapturedMessages()) {
        EXPECT_NE(h.what, "broken") << "a parameter's controllers cut at " << h.ms << " ms";
        if (h.what == "controller 7") volumes.push_back(h.value);
        if (h.what == "rpn" && h.number == 258) rpns.push_back(h.value);
    }
    EXPECT_EQ(volumes, (std::vector<int>{101, 64, 100}));
    EXPECT_EQ(rpns, (std::vector<int>{12287}));
}

// A mute envelope on the MIDI track (its automated mute, the track's two-state connection) mutes
// the notes while its value is above 0.5: on at 0.5 s, off at 1 s, then a line from 0 to 1 over
// 1.5 s to 2 s (ticks 2880 to 3840). The line is sampled every 40 ticks (the decimation default):
// at tick 3360 it is exactly 0.5, which is off, so the mute comes at 3400. Notes (project ticks)
// at 480, 1440, 2400, 3380 and 3420: the second and the last are muted, and the one at 3380
// sounds though the line passed 0.5 twenty ticks before. The play thread allocates nothing for it.
TEST_F(ProgramEnvelopePlay, AMuteEnvelopeOnAMidiTrackMutesItsNotesWhereItCrossesTheMiddle) {
    TALVO_REQUIRE_COMMAND("midicsv");
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(2.5, kMuteNotes));
    CTrack* midi = MidiTrack();
    ASSERT_NE(midi, nullptr);
    IParamConnectionGroup* group = nullptr;
    ASSERT_EQ(S_OK, midi->GetParamGroup(2, 0, &group)) << "a MIDI track has a mute group";
    group->Release();
    ASSERT_NO_FATAL_FAILURE(DrawMuteEnvelope());
    TalvoMidiOutClearCapture(0);
    // Past its first windows the play thread allocates nothing as the mute turns on and off.
    ASSERT_NO_FATAL_FAILURE(PlayForCountingFrom(2100, 400));
    EXPECT_EQ(HeardKeys(CapturedMessages()), (std::vector<int>{60, 62, 63}));
}

// The same mute envelope saved in a project and the project opened again: the envelope binds back
// to the MIDI track's mute connection (its group is the track's mute group) and mutes the same
// notes.
TEST_F(ProgramEnvelopePlay, AMidiTracksMuteEnvelopeSavedAndReopenedBindsBackAndMutesTheSameNotes) {
    TALVO_REQUIRE_COMMAND("midicsv");
    ProgramFileFormats files;
    services.projectFiles = &files.formats;
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(2.5, kMuteNotes));
    ASSERT_NO_FATAL_FAILURE(DrawMuteEnvelope());
    const std::string saved = dir.file("saved.tvp");
    ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(saved).c_str())) << doc->GetLastFileResult();
    ASSERT_NO_FATAL_FAILURE(Reopen(saved));
    CTrack* midi = MidiTrack();
    ASSERT_NE(midi, nullptr);
    IParamConnection* mute = midi->GetConnectionHolder()->GetTrackMuteConnection();
    ASSERT_NE(mute, nullptr);
    IParamConnectionGroup* muteGroup = nullptr;
    ASSERT_EQ(S_OK, midi->GetParamGroup(2, 0, &muteGroup));
    // The reopened track's envelope clip, and the group its connection joined.
    IParamConnectionGroup* joined = nullptr;
    for (LONG i = 0; i < midi->GetClipCount() && !joined; ++i) {
        CStream* clip = midi->GetClipAt(i);
        if (clip && clip->PeekEnvelopeConnection()) {
            EXPECT_EQ(S_OK, clip->PeekEnvelopeConnection()->GetConnectionGroup(&joined));
        }
    }
    ASSERT_NE(joined, nullptr) << "the mute envelope did not bind back";
    EXPECT_EQ(joined, muteGroup);
    joined->Release();
    muteGroup->Release();
    TalvoMidiOutClearCapture(0);
    ASSERT_NO_FATAL_FAILURE(PlayFor(2100));
    EXPECT_EQ(HeardKeys(CapturedMessages()), (std::vector<int>{60, 62, 63}));
}

// Connections added to the MIDI track (the modulation controller and NRPN 1029), each with an
// envelope drawn on it, survive a save and an open: the save after the open has the first one's bytes,
// the reopened track holds both, and their envelopes play as their messages at their ticks
// (midicsv): modulation 20 from the start and 90 from 0.5 s, the NRPN at 0.25 from the start
// (trunc(0.25 * 16383 + 0.5) = 4096) and 0.75 (12287) from 0.75 s.
TEST_F(ProgramEnvelopePlay, AddedConnectionsAndTheirEnvelopesComeBackFromTheSavedProjectAndPlay) {
    TALVO_REQUIRE_COMMAND("midicsv");
    ProgramFileFormats files;
    services.projectFiles = &files.formats;
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(2.5));
    const struct {
        GUID type;
        DWORD number;
        std::vector<std::pair<LONG, double>> jumps;  // tick, value
    } added[] = {{PARAM_TYPE_CONTROLLER, 1, {{0, 20.0 / 127}, {960, 90.0 / 127}}},
                 {PARAM_TYPE_MIDI_1, 1029, {{0, 0.25}, {1440, 0.75}}}};
    for (const auto& a : added) {
        IParamConnection* c = AddMidiConnection(a.type, a.number);
        ASSERT_NE(c, nullptr);
        std::vector<CEvent> segments;
        for (const auto& j : a.jumps) segments.push_back(Jump(j.first, j.second));
        ASSERT_NO_FATAL_FAILURE(DrawEnvelopeOn(c, segments, MidiTrack()));
        c->Release();
    }
    // An open sorts a track's clips (same start: the longer first) and adding one does not: the
    // track is put in that order as the program's own open would leave it.
    MidiTrack()->SortClips();
    const std::string first = dir.file("first.tvp"), second = dir.file("second.tvp");
    ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(first).c_str())) << doc->GetLastFileResult();
    ASSERT_NO_FATAL_FAILURE(Reopen(first));
    CTrack* midi = MidiTrack();
    ASSERT_NE(midi, nullptr);
    for (const auto& a : added) {
        IParamConnection* c = nullptr;
        ASSERT_EQ(S_OK, midi->GetConnectionHolder()->FindConnection(0, &a.type, a.number, &c)) << a.number;
        c->Release();
    }
    ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(second).c_str())) << doc->GetLastFileResult();
    doctest::ExpectSameButFileStats(first, second);

    TalvoMidiOutClearCapture(0);
    ASSERT_NO_FATAL_FAILURE(PlayFor(1200));
    std::vector<std::pair<long, int>> modulation, nrpn;
    for (const Heard& h : CapturedMessages()) {
        EXPECT_NE(h.what, "broken") << "a parameter's controllers cut at " << h.ms << " ms";
        if (h.ms >= 1200) break;  // the stop's resets of every channel
        if (h.what == "controller 1") modulation.emplace_back(h.ms, h.value);
        if (h.what == "nrpn" && h.number == 1029) nrpn.emplace_back(h.ms, h.value);
    }
    ASSERT_EQ(modulation.size(), 2u);
    ASSERT_EQ(nrpn.size(), 2u);
    EXPECT_EQ(modulation[0].second, 20);
    EXPECT_EQ(modulation[1].second, 90);
    EXPECT_EQ(nrpn[0].second, 4096);
    EXPECT_EQ(nrpn[1].second, 12287);
    // Both start together; the jumps a half and three quarters of a second later, within a step.
    EXPECT_NEAR(double(nrpn[0].first), double(modulation[0].first), 10.0);
    EXPECT_NEAR(double(modulation[1].first - modulation[0].first), 500.0, 11.0);
    EXPECT_NEAR(double(nrpn[1].first - modulation[0].first), 750.0, 11.0);
}

// The mute group's value set while playing (as a surface or a fader on the group sets it) mutes
// the track's next notes at once and unmutes them when set back: notes every 0.25 s, the value 1
// from 0.6 s to 1.1 s.
TEST_F(ProgramEnvelopePlay, TheMuteGroupsValueSetWhilePlayingMutesTheMidiTrackAtOnce) {
    TALVO_REQUIRE_COMMAND("midicsv");
    std::vector<SmfEvent> notes;
    for (int k = 0; k < 7; ++k) {
        const long tick = 120 + 240 * k;  // 0.125 s + k * 0.25 s
        notes.push_back({tick, {0x90, static_cast<unsigned char>(60 + k), 100}});
        notes.push_back({tick + 10, {0x80, static_cast<unsigned char>(60 + k), 0}});
    }
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(2.5, notes));
    CTrack* midi = MidiTrack();
    ASSERT_NE(midi, nullptr);
    IParamConnectionGroup* group = nullptr;
    ASSERT_EQ(S_OK, midi->GetParamGroup(2, 0, &group));
    TalvoMidiOutClearCapture(0);
    ASSERT_NO_FATAL_FAILURE(PlayFor(1900, [&](ULONGLONG t) {
        if (t == 600 || t == 1100) {
            EXPECT_EQ(S_OK, group->Notify(nullptr, t == 600 ? 1.0 : 0.0, FALSE));
        }
    }));
    group->Release();
    // Notes at 0.125, 0.375, 0.625 (muted), 0.875 (muted), 1.125, 1.375, 1.625 s.
    EXPECT_EQ(HeardKeys(CapturedMessages()), (std::vector<int>{60, 61, 64, 65, 66}));
}

// Envelopes on the MIDI track's RPN 258, NRPN 389, wheel and channel aftertouch connections (the
// parameters MIDI to Shapes makes envelopes of) play as those messages, an RPN and an NRPN each
// as its four controllers (101/100 or 99/98, then 6 and 38). Each holds a value from the start;
// the RPN, the wheel and the aftertouch then move in a straight line from 1 s to 1.5 s (ticks
// 1920 to 2880), the NRPN jumps at 0.5 s. A 14-bit line is sampled every 40 ticks (the
// decimation defaults: 25 per 1000 ticks) and plays each sample that moved by more than 1/128
// (here every one: 40 ticks move these lines by 0.01875), then its end; the values are
// trunc(v * 16383 + 0.5). Aftertouch is 7-bit and plays wherever its value changes (the tick
// where the line reaches v - 0.5).
TEST_F(ProgramEnvelopePlay, EnvelopesOnRpnNrpnWheelAndAftertouchConnectionsPlayAsTheirMessages) {
    TALVO_REQUIRE_COMMAND("midicsv");
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(
        2.5, {{480, {0x90, 62, 100}}, {500, {0x80, 62, 0}}, {960, {0x90, 64, 100}}, {980, {0x80, 64, 0}}}));
    CTrack* midi = MidiTrack();
    ASSERT_NE(midi, nullptr);
    auto fourteen = [](double v) { return int(v * 16383 + 0.5); };
    // (tick, value) expected of a 14-bit line from a to b over 1920..2880 after a held a: the
    // samples every 40 ticks, each that moved by more than 1/128 since the last played.
    auto line14 = [&](double a, double b) {
        std::vector<std::pair<LONG, int>> want = {{0, fourteen(a)}};
        double last = a;
        for (LONG t = 1960; t < 2880; t += 40) {
            const double v = a + (b - a) * (t - 1920) / 960.0;
            if (std::abs(v - last) > 1.0 / 128) want.push_back({t, fourteen(v)}), last = v;
        }
        want.push_back({2880, fourteen(b)});
        return want;
    };
    std::vector<std::pair<LONG, int>> aftertouch = {{0, 0}};
    for (int v = 1; v <= 127; ++v) aftertouch.push_back({LONG(std::ceil(1920 + (v - 0.5) / 127 * 960)), v});
    struct Case {
        const GUID* type;
        DWORD number;
        const char* what;
        int heardNumber;
        std::vector<CEvent> segments;
        std::vector<std::pair<LONG, int>> want;  // (tick, value)
    };
    const std::vector<Case> cases = {
        {&PARAM_TYPE_MIDI_2, 258, "rpn", 258, {Jump(0, 0.25), Line(1920, 2880, 0.25, 0.7), Jump(2880, 0.7)},
         line14(0.25, 0.7)},
        // A slow line: only every fourth sample has moved far enough.
        {&PARAM_TYPE_MIDI_2, 259, "rpn", 259, {Jump(0, 0.5), Line(1920, 2880, 0.5, 0.55), Jump(2880, 0.55)},
         line14(0.5, 0.55)},
        {&PARAM_TYPE_MIDI_1, 389, "nrpn", 389, {Jump(0, 0.6), Jump(960, 0.1)}, {{0, fourteen(0.6)}, {960, fourteen(0.1)}}},
        {&PARAM_TYPE_MIDI_6, 0, "wheel", -1, {Jump(0, 0.5), Line(1920, 2880, 0.5, 0.95), Jump(2880, 0.95)},
         line14(0.5, 0.95)},
        {&PARAM_TYPE_MIDI_9, 0, "aftertouch", -1, {Jump(0, 0.0), Line(1920, 2880, 0.0, 1.0), Jump(2880, 1.0)},
         aftertouch},
    };
    ASSERT_EQ(cases[1].want.size(), 7u);  // the start, samples 4, 8, .. 20 and the end
    for (const Case& k : cases) {
        IParamConnection* c = AddMidiConnection(*k.type, k.number);
        ASSERT_NE(c, nullptr) << k.what;
        ASSERT_NO_FATAL_FAILURE(DrawEnvelopeOn(c, k.segments, midi)) << k.what;
        c->Release();
    }
    TalvoMidiOutClearCapture(0);
    ASSERT_NO_FATAL_FAILURE(PlayFor(2000));
    const std::vector<Heard> heard = CapturedMessages();
    std::vector<long> noteAt;
    for (const Heard& h : heard) {
        EXPECT_NE(h.what, "broken") << "a parameter's controllers cut at " << h.ms << " ms";
        if (h.what == "note") noteAt.push_back(h.ms);
    }
    ASSERT_EQ(noteAt.size(), 2u);

    // The notes at ticks 960 and 1920 place the ticks: a message sounds with the note of its tick,
    // and from tick 1920 on at 1.92 ticks a millisecond. The clock follows the audio's, which may
    // start late, so the first half second need not run at the tempo.
    const auto msOfTick = [&](LONG tick) {
        return tick < 1920 ? double(noteAt[0]) + (tick - 960) / 1.92 : double(noteAt[1]) + (tick - 1920) / 1.92;
    };
    for (const Case& k : cases) {
        std::vector<Heard> got;
        // The stop's resets (the wheel centred on every channel) come half a second after.
        for (const Heard& h : heard)
            if (h.what == k.what && h.number == k.heardNumber && h.ms < msOfTick(2880) + 250) got.push_back(h);
        const std::string what = k.what + std::string(" ") + std::to_string(k.number);
        ASSERT_EQ(got.size(), k.want.size()) << what;
        for (size_t j = 0; j < k.want.size(); ++j) {
            // Within one 14-bit step: the render clock places a tick to within a fraction of
            // it (a 60th of a tick is one step on these lines).
            EXPECT_NEAR(got[j].value, k.want[j].second, 1) << what << " message " << j;
            // The messages sound at their ticks, where the notes say (the clock steps in 10 ms).
            if (k.want[j].first >= 960) {
                EXPECT_NEAR(double(got[j].ms), msOfTick(k.want[j].first), 11.0)
                    << what << " message " << j << " of tick " << k.want[j].first;
            }
        }
    }
}

// A member of a group with no target of its own: a flush of the group reaching it from the
// holding thread waits there until let go, so that thread holds the group's notify lock meanwhile
// (as a thread recording or editing the group does). Windows sent meanwhile find the group busy.
class GroupHolder final : public CAudioParamConnection {
public:
    // A connection with the attributes of like, joined to its group; null on failure.
    static GroupHolder* Join(IUnknown* document, IParamConnection* like, IParamConnectionGroup* group) {
        auto* c = new GroupHolder;
        c->AddRef();
        GUID type{}, container{}, object{}, category{}, classId{}, paramType{};
        LONG number = 0;
        DWORD param = 0;
        bool ok = SUCCEEDED(c->SetOuter(nullptr)) && SUCCEEDED(c->Initialize(GUID_NULL, document)) &&
                  SUCCEEDED(like->GetConnectionType(&type)) &&
                  SUCCEEDED(like->GetContainerAttributes(&container, &number, &object)) &&
                  SUCCEEDED(like->GetCategoryAttributes(&category, &classId)) &&
                  SUCCEEDED(like->GetParameterAttributes(&paramType, &param)) && SUCCEEDED(c->Lock(TRUE));
        if (ok) {
            ok = SUCCEEDED(c->SetConnectionType(&type)) && SUCCEEDED(c->SetContainerAttributes(&container, number, &object)) &&
                 SUCCEEDED(c->SetCategoryAttributes(&category, &classId)) &&
                 SUCCEEDED(c->SetParameterAttributes(&paramType, param));
            ok = SUCCEEDED(c->Lock(FALSE)) && ok;
        }
        if (!ok || FAILED(group->Advise(c))) {
            c->Release();
            return nullptr;
        }
        return c;
    }
    // Holds the group from a thread of its own until Let; TRUE once it holds it.
    bool Hold(IParamConnectionGroup* group, IParamConnection* except) {
        m_thread = std::thread([this, group, except] {
            m_holder = std::this_thread::get_id();
            group->FlushEnvelope(except, 0, 0);
        });
        std::unique_lock<std::mutex> l(m_lock);
        return m_changed.wait_for(l, std::chrono::seconds(20), [&] { return m_entered; });
    }
    void Let() {
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_released = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    STDMETHODIMP OnFlushEnvelope(LONGLONG, LONGLONG) override {
        if (std::this_thread::get_id() != m_holder) return S_OK;
        std::unique_lock<std::mutex> l(m_lock);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait_for(l, std::chrono::seconds(20), [&] { return m_released; });
        return S_OK;
    }

private:
    GroupHolder() = default;
    ~GroupHolder() override { Let(); }
    std::thread m_thread;
    std::atomic<std::thread::id> m_holder{};
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_entered = false, m_released = false;
};

// Another thread holds the track volume's group from 0.5 s to 1 s of the clock, while the play
// thread sends the window from 1 s to 1.5 s, which holds a jump down at 1.2 s and the start of a
// fader move from 1.5 s to 2 s: the window goes out late, after the audio (which renders well
// ahead of the clock) has passed 1.2 s. The envelope went out ahead with the window before, so
// the device still plays every frame at the envelope's gains. (Only the held window carried the
// jump, which then played a quarter second late; a late window also stopped the move in the
// mixer block it reached.)
TEST_F(ProgramEnvelopePlay, AWindowKeptBackByABusyGroupStillPlaysAtItsGains) {
    const float low = 0.55f, high = 0.7f;
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(2.5));
    ASSERT_NO_FATAL_FAILURE(DrawEnvelope(0, {Jump(0, kUnity), Jump(2304, low), Line(2880, 3840, low, high), Jump(3840, high)}));
    CAudioBus* bus = graph->Manager().BusObject(track->GetId());
    ASSERT_NE(bus, nullptr);
    const BusConnectionList* list = bus->GetStreamConnections(bus->Outputs()[0].streamId);
    ASSERT_TRUE(list && !list->connections.empty() && list->connections[0]);
    auto* volume = static_cast<IParamConnection*>(list->connections[0]->GetEngineConnection());
    ASSERT_NE(volume, nullptr);
    IParamConnectionGroup* group = nullptr;
    ASSERT_EQ(S_OK, volume->GetConnectionGroup(&group));
    IAutomationDoc* automationDoc = nullptr;
    ASSERT_EQ(S_OK, seq->GetAudioDocumentItem(&automationDoc));
    GroupHolder* holder = GroupHolder::Join(automationDoc, volume, group);
    automationDoc->Release();
    ASSERT_NE(holder, nullptr);
    bool held = false, sentWhileHeld = false;
    ITimerCore* timer = engine->Core()->GetTimerFace();
    const auto filledFrom = [&](LONG tick) {
        for (int i = 0; i < 2; ++i)
            if (timer->GetWindow(i)->startTick == tick && timer->GetWindow(i)->filled.load()) return true;
        return false;
    };
    PlayFor(2300, [&](ULONGLONG t) {
        if (t == 500) held = holder->Hold(group, volume);
        if (t == 1000) {
            sentWhileHeld = filledFrom(1920);
            holder->Let();
        }
    });
    holder->Let();
    group->Unadvise(holder);
    holder->Release();
    group->Release();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(held);
    ASSERT_TRUE(sentWhileHeld) << "the window from 1 s was not sent while the group was held";

    probewav::Wav played, source;
    ASSERT_NO_FATAL_FAILURE(ReadPlayed(&played));
    ASSERT_TRUE(probewav::Read(tone, &source));
    const LONG jumpAt = FrameOfTick(2304), rampFrom = FrameOfTick(2880), rampTo = FrameOfTick(3840), settle = 512;
    const double gLow = FaderPositionToGain(low), gHigh = FaderPositionToGain(high);
    ExpectFramesAtGains(
        played, source, 0, 2 * 44100,
        [&](LONG f) {
            return f < jumpAt    ? 1.0
                   : f < rampFrom ? gLow
                   : f < rampTo   ? gLow + (gHigh - gLow) * double(f - rampFrom) / double(rampTo - rampFrom)
                                  : gHigh;
        },
        [&](LONG f) { return f >= jumpAt && f < jumpAt + settle; });
}

// A pre-fader send from the track to a new bus (made by the send, playing to the main output),
// switched on as the strip's send switch does, the track's own fader drawn down to silence, and an
// envelope drawn on the send's level: unity to 0.5 s, then a straight fader move from 0.55 to 0.7
// over half a second, held from there. The device plays the tone at the send envelope's gains,
// every frame by hand within two 16-bit steps (the jump down smoothed over its first 512 frames).
TEST_F(ProgramEnvelopePlay, ASendLevelEnvelopeShapesWhatTheBusItFeedsPlays) {
    const float low = 0.55f, high = 0.7f;
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(2.5));
    CTopologyManager& m = graph->Manager();
    LONG output = -1, input = -1;
    ASSERT_EQ(S_OK, AddSend(&m, track->GetId(), nullptr, kPlainBusKind, 0, &output, &input));
    CAudioBus* bus = m.BusObject(track->GetId());
    ASSERT_NE(bus, nullptr);
    LONG position = -1;
    ASSERT_EQ(S_OK, bus->GetOutputStreamIndex(output, &position));
    ASSERT_EQ(S_OK, m.SetOutputPreFader(track->GetId(), position, TRUE));
    ASSERT_EQ(S_OK, m.EnableNodeOutput(track->GetId(), position, TRUE));
    ASSERT_EQ(0.0f, FaderPositionToGain(0.0f));
    ASSERT_NO_FATAL_FAILURE(DrawEnvelope(0, {Jump(0, 0.0)}));
    ASSERT_NO_FATAL_FAILURE(DrawBusEnvelope(bus, output, 0, {Jump(0, kUnity), Line(960, 1920, low, high), Jump(1920, high)}));
    ASSERT_NO_FATAL_FAILURE(PlayFor(1800));
    ASSERT_NO_FATAL_FAILURE(ExpectUnityThenTheMove(low, high));
}

// The track routed by the document's routing command to a new bus, which plays to the main
// output: the bus is made with its automation, so its volume has a group, and an envelope drawn on
// it (unity to 0.5 s, then a straight fader move from 0.55 to 0.7 over half a second, held from
// there) shapes what the device plays, every frame by hand within two 16-bit steps (the jump down
// smoothed over its first 512 frames). The track's own fader stays at unity. (The command made
// its buses without automation: no group, nothing to draw on.)
TEST_F(ProgramEnvelopePlay, ABusMadeByTheRoutingCommandPlaysItsVolumeEnvelope) {
    const float low = 0.55f, high = 0.7f;
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(2.5));
    CTopologyManager& m = graph->Manager();
    doc->SetCurrentTrack(track->GetId(), FALSE);
    ASSERT_EQ(S_OK, doc->RouteTracksToBus(CFenwirthDoc::kNewBus, -1));
    const LONG made = StripOutputTarget(&m, track->GetId());
    ASSERT_GE(made, 0);
    ASSERT_NE(made, DefaultOutputBus(&m));
    EXPECT_EQ(StripOutputTarget(&m, made), DefaultOutputBus(&m));
    CAudioBus* bus = m.BusObject(made);
    ASSERT_NE(bus, nullptr);
    EXPECT_TRUE(bus->IsAutomationConnected());
    ASSERT_NO_FATAL_FAILURE(DrawBusEnvelope(bus, bus->Outputs()[0].streamId, 0,
                                            {Jump(0, kUnity), Line(960, 1920, low, high), Jump(1920, high)}));
    ASSERT_NO_FATAL_FAILURE(PlayFor(1800));
    ASSERT_NO_FATAL_FAILURE(ExpectUnityThenTheMove(low, high));
}

// The test effects' server loaded, its timed parameter gain registered with the program's
// class registry for the life of the object.
struct TimedGainServer {
    TimedGainServer() {
        module = dlopen(TALVO_GAIN_FILTER, RTLD_NOW | RTLD_LOCAL);
        if (!module) return;
        using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
        void* symbol = dlsym(module, "DllGetClassObject");
        GetClassObject get = nullptr;
        static_assert(sizeof(get) == sizeof(symbol));
        if (symbol) std::memcpy(&get, &symbol, sizeof(get));
        IUnknown* factory = nullptr;
        if (get && SUCCEEDED(get(kTimedParamGainFilterClass, IID_IUnknown, reinterpret_cast<void**>(&factory))) &&
            factory) {
            registered = SUCCEEDED(CoRegisterClassObject(kTimedParamGainFilterClass, factory, CLSCTX_INPROC_SERVER,
                                                         REGCLS_MULTIPLEUSE, &cookie));
            factory->Release();
        }
    }
    ~TimedGainServer() {
        if (registered) CoRevokeClassObject(cookie);
        // The module stays loaded: objects it made may outlive the test's engine by a release.
    }
    void* module = nullptr;
    DWORD cookie = 0;
    bool registered = false;
};

// A gain plug-in in the track's bin, its one parameter ("Gain", 0 to 1) under an envelope drawn
// in the project: 0.8 to 0.5 s, a straight move from 0.3 to 0.9 over half a second, then 0.25.
// The bin's plug-in gets its connection as it is inserted (the track bus has its automation), the
// envelope joins its group, and the play command's windows reach the plug-in, which follows them
// along its samples' times: the device plays the tone at those gains, every frame by hand within
// two 16-bit steps (the track's fader at unity: the plug-in is the only gain).
TEST_F(ProgramEnvelopePlay, APlugInParameterEnvelopeShapesWhatTheTrackPlays) {
    TimedGainServer server;
    ASSERT_TRUE(server.registered);
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(2.5));
    CAudioBus* bus = graph->Manager().BusObject(track->GetId());
    ASSERT_NE(bus, nullptr);
    ASSERT_TRUE(bus->IsAutomationConnected());
    auto* bin = dynamic_cast<CEffectsBin*>(bus->GetBusEffectsBin());
    ASSERT_NE(bin, nullptr);
    ASSERT_EQ(S_OK, bin->InsertPlugIn(-1, kTimedParamGainFilterClass, 0));
    CDxPlugIn* gain = bin->GetPlugInNode(0);
    ASSERT_NE(gain, nullptr);
    ASSERT_EQ(gain->GetParamConnectionCount(), 1u);
    IParamConnection* connection = nullptr;
    ASSERT_EQ(S_OK, gain->GetParamConnection(0)->QueryInterface(IID_IParamConnection, reinterpret_cast<void**>(&connection)));
    DrawEnvelopeOn(connection, {Jump(0, 0.8), Line(960, 1920, 0.3, 0.9), Jump(1920, 0.25)});
    connection->Release();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(PlayFor(1800));
    probewav::Wav played, source;
    ASSERT_NO_FATAL_FAILURE(ReadPlayed(&played));
    ASSERT_TRUE(probewav::Read(tone, &source));
    const LONG rampFrom = FrameOfTick(960), rampTo = FrameOfTick(1920);
    ExpectFramesAtGains(played, source, 0, 66150, [&](LONG f) {
        return f < rampFrom ? 0.8 : f < rampTo ? 0.3 + 0.6 * double(f - rampFrom) / double(rampTo - rampFrom) : 0.25;
    });
}

// Started from the now time at tick 1440 (0.75 s), between the jump down and the fader move: the
// run's first window gives the value there, and the move and the hold follow at their own times.
TEST_F(ProgramEnvelopePlay, StartedInsideTheEnvelopeItPlaysTheValuesFromThere) {
    const float low = 0.55f, high = 0.7f;
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(2.5));
    ASSERT_NO_FATAL_FAILURE(DrawEnvelope(0, {Jump(0, kUnity), Jump(960, low), Line(1920, 2880, low, high), Jump(2880, high)}));
    seq->SetNowTime(CXTime(seq->GetTimeServer(), LONGLONG(1440) << 16));
    ASSERT_NO_FATAL_FAILURE(PlayFor(1200));
    probewav::Wav played, source;
    ASSERT_NO_FATAL_FAILURE(ReadPlayed(&played));
    ASSERT_TRUE(probewav::Read(tone, &source));
    const LONG start = FrameOfTick(1440), rampFrom = FrameOfTick(1920), rampTo = FrameOfTick(2880);
    const double gLow = FaderPositionToGain(low), gHigh = FaderPositionToGain(high);
    ExpectFramesAtGains(played, source, start, 44100, [&](LONG f) {
        return f < rampFrom ? gLow
               : f < rampTo ? gLow + (gHigh - gLow) * double(f - rampFrom) / double(rampTo - rampFrom)
                            : gHigh;
    });
}

// Looped from tick 960 to 1920 (0.5 s to 1 s) over a fader move from 0.55 to 0.7 across the loop:
// every pass plays the move at the same gains, the device's frame n playing the timeline frame the
// loop puts there (the tone wraps with it), by hand within two 16-bit steps; past each wrap the
// mixer smooths the jump back over its first 512 frames. (With the From and Thru selection taken
// for the loop, the envelope ran on past the loop end and the passes held unity; with the audio
// thread holding its last value while the wrap's window was being sent, one 4096-frame buffer of
// the first pass stood still.)
TEST_F(ProgramEnvelopePlay, UnderALoopEveryPassPlaysTheEnvelopeAtTheSameGains) {
    const float low = 0.55f, high = 0.7f;
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(2.5));
    ASSERT_NO_FATAL_FAILURE(DrawEnvelope(0, {Jump(0, kUnity), Line(960, 1920, low, high), Jump(1920, kUnity)}));
    seq->m_loop.SetLoop(TRUE, LONGLONG(960) << 16, LONGLONG(1920) << 16);
    ASSERT_NO_FATAL_FAILURE(PlayFor(2300));
    probewav::Wav played, source;
    ASSERT_NO_FATAL_FAILURE(ReadPlayed(&played));
    ASSERT_TRUE(probewav::Read(tone, &source));
    const LONG loopFrom = FrameOfTick(960), loopTo = FrameOfTick(1920), length = loopTo - loopFrom, settle = 512;
    constexpr LONG kTotal = 2 * 44100;  // the first pass and two more
    ASSERT_GE(played.data.size(), size_t(kTotal) * 4);
    const double gLow = FaderPositionToGain(low), gHigh = FaderPositionToGain(high);
    // The move is cut just before the loop end (its last sample in reference time, two frames
    // before it here) and holds there.
    const LONG cut = length - 2;
    double worst = 0.0;
    LONG worstAt = -1;
    for (LONG n = 0; n < kTotal; ++n) {
        const LONG f = n < loopTo ? n : loopFrom + (n - loopFrom) % length;
        if (n >= loopTo && f < loopFrom + settle) continue;
        const double g = f < loopFrom ? 1.0 : gLow + (gHigh - gLow) * double(std::min(f - loopFrom, cut)) / double(cut);
        for (int c = 0; c < 2; ++c) {
            const double miss = std::abs(SampleAt(played, n, c) - SampleAt(source, f, c) * g);
            if (miss > worst) worst = miss, worstAt = n;
        }
    }
    EXPECT_LT(worst, 2.0 / 32768) << "at device frame " << worstAt;
}

// The MIDI track's volume envelope under a loop from 0.5 s to 1 s: 100 to 0.75 s, 40 from there
// to the loop end. Each pass starts again at the loop start's value (played again though it
// differs from nothing the pass played yet) and jumps a quarter second later.
TEST_F(ProgramEnvelopePlay, UnderALoopEachPassPlaysTheControllerValuesAgain) {
    TALVO_REQUIRE_COMMAND("midicsv");
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(2.5));
    ASSERT_NO_FATAL_FAILURE(DrawMidiVolumeEnvelope({Jump(0, 100.0 / 127), Jump(1440, 40.0 / 127), Jump(1920, 100.0 / 127)}));
    seq->m_loop.SetLoop(TRUE, LONGLONG(960) << 16, LONGLONG(1920) << 16);
    TalvoMidiOutClearCapture(0);
    ASSERT_NO_FATAL_FAILURE(PlayFor(2300));
    const std::vector<std::pair<long, int>> heard = CapturedVolumes();
    // The strip's volume, the first pass from the start, two passes of the loop and the start of
    // a third. The output keeps to the audio clock, and how long after the play command the device
    // began varies: the third pass's jump (2.25 s into the song) comes before the stop at 2.3 s
    // when it began within 50 ms, and is not heard otherwise.
    const std::vector<int> values = {101, 100, 40, 100, 40, 100, 40, 100, 40};
    ASSERT_GE(heard.size(), values.size() - 1);
    ASSERT_LE(heard.size(), values.size());
    for (size_t i = 0; i < heard.size(); ++i) EXPECT_EQ(heard[i].second, values[i]) << i;
    // Every pass a loop's length after the one before: its start a quarter second after the
    // jump before it, its own jump a quarter second on.
    for (size_t i = 3; i < heard.size(); i += 2) {
        EXPECT_NEAR(heard[i].first - heard[i - 1].first, 250, 11) << "pass " << (i - 1) / 2;
        if (i + 1 < heard.size()) {
            EXPECT_NEAR(heard[i + 1].first - heard[i].first, 250, 11) << "pass " << (i - 1) / 2;
        }
    }
}

// A jump every 50 ms for five seconds (on an audio track's volume, the MIDI track's volume and an
// RPN of it): once warm, sending the windows on the play thread and following them on the audio
// thread allocate nothing, call no C allocator and touch no file, while the gains still change
// under the tone (the played level moves between the two values).
TEST_F(ProgramEnvelopePlay, NeitherThePlayThreadNorTheAudioThreadAllocatesWhileTheEnvelopePlays) {
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(5.5));
    std::vector<CEvent> segments;
    for (LONG tick = 0; tick < 5 * 1920; tick += 96) segments.push_back(Jump(tick, (tick / 96) % 2 ? 0.5 : kUnity));
    ASSERT_NO_FATAL_FAILURE(DrawEnvelope(0, segments));
    // The MIDI track's volume and an RPN of it move with the same steps: the play thread plays
    // them as messages.
    ASSERT_NO_FATAL_FAILURE(DrawMidiVolumeEnvelope(segments));
    IParamConnection* rpn = AddMidiConnection(PARAM_TYPE_MIDI_2, 258);
    ASSERT_NE(rpn, nullptr);
    ASSERT_NO_FATAL_FAILURE(DrawEnvelopeOn(rpn, segments, MidiTrack()));
    rpn->Release();
    TalvoMidiOutClearCapture(0);
    ASSERT_NO_FATAL_FAILURE(PlayForCountingFrom(4500, 1500));
    int messages = 0;
    for (const TalvoMidiSent& m : TalvoMidiOutCaptured(0))
        if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0xB0 && m.bytes[1] == 7) ++messages;
    // A step every 50 ms for the 4.5 s played, and the strip's volume first.
    EXPECT_GE(messages, 85);
    int parameters = 0;
    for (const TalvoMidiSent& m : TalvoMidiOutCaptured(0))
        if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0xB0 && m.bytes[1] == 101) ++parameters;
    EXPECT_GE(parameters, 85);
    probewav::Wav played, source;
    ASSERT_NO_FATAL_FAILURE(ReadPlayed(&played));
    ASSERT_TRUE(probewav::Read(tone, &source));
    // Inside each 50 ms step, past the smoothing, the tone at that step's gain: every step.
    const double gHalf = FaderPositionToGain(0.5f);
    int steps = 0, matching = 0;
    std::string firstMiss;
    for (LONG tick = 96; tick + 96 < 4 * 1920; tick += 96) {
        const double g = (tick / 96) % 2 ? gHalf : 1.0;
        ++steps;
        ++matching;
        for (LONG f = FrameOfTick(tick) + 600; f < FrameOfTick(tick + 96) - 10; f += 97) {
            const double s = SampleAt(source, f, 0);
            if (std::abs(SampleAt(played, f, 0) - s * g) < 2.0 / 32768) continue;
            --matching;
            if (firstMiss.empty())
                firstMiss = "the step at tick " + std::to_string(tick) + " (frames " + std::to_string(FrameOfTick(tick)) +
                            " to " + std::to_string(FrameOfTick(tick + 96)) + ") wants gain " + std::to_string(g) +
                            " but frame " + std::to_string(f) + " played " +
                            std::to_string(std::abs(s) > 1e-3 ? SampleAt(played, f, 0) / s : 0.0) + " times the tone";
            break;
        }
    }
    EXPECT_EQ(matching, steps) << matching << " of " << steps << " steps at their gain; " << firstMiss;
}

}  // namespace
}  // namespace playtest
