// The clip edits on a project of one audio track holding sox's two-second 440 Hz tone: Apply
// Trimming of a window cut from the tone, the crop back to the whole length, fade lengths and
// curves, and the mute of a clip, whole or over a time range. The mix the engine plays is held
// against sox's own cuts of the tone; every edit undone gives the save from before it byte for
// byte, and redone the edited one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/ProjectEngineObjects.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/RenderCopy.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/engine/Engine.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/streams/tracks/DiskReader.h"
#include "app/documents/AudioEngineErrors.h"
#include "app/documents/TrackFreeze.h"
#include "app/documents/AudioProcessCommands.h"
#include "app/views/clips/ZeroCrossing.h"
#include "app/views/loopcon/LoopEdits.h"
#include "commands/edit/ClipCommands.h"
#include "audio/clips/AudClip.h"
#include "audio/dxframework/offline/ClipPitch.h"
#include "audio/engine/EngineRoot.h"
#include "model/EventKinds.h"
#include "model/TempoMap.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/ErrorUI.h"
#include "audio/files/refs/FileRef.h"
#include "commands/edit/ClipEditActions.h"
#include "commands/edit/LoopRemix.h"
#include "app/views/loopcon/LoopEdits.h"
#include "model/LoopMarkerManager.h"
#include "model/StreamLoopRemix.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/UndoHistory.h"
#include "commands/undo/ShapeActions.h"
#include "commands/undo/UndoComposite.h"
#include "model/AudEvent.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/ShapeEvent.h"
#include "model/AutomationIds.h"
#include "model/ParamConnectionTemplate.h"
#include "model/engine/ParamConnection.h"
#include "foundation/props/FaderTaper.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "tests/support/CommandEnabled.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/win/NativePath.h"
#include "tests/app_audio/DocumentFolder.h"
#include "tests/app_audio/ModelClips.h"
#include "tests/app_audio/NativeSave.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/app_audio/TrackEnvelopes.h"
#include "tests/model/ShapeSegments.h"
#include "tests/support/NothrowNewFault.h"
#include "tests/support/RunTool.h"

namespace {

namespace fs = std::filesystem;

// 120 BPM and 960 ticks a quarter: half a second is 960 ticks and 22,050 samples.
constexpr LONG kRate = 44100, kHalf = 22050, kTone = 2 * kRate;
constexpr LONGLONG Ticks(LONG t) { return LONGLONG(t) << 16; }

class ClipEditActions : public doctest::ProgramProjectTest {
protected:
    std::string AudSettings() const override { return "DitherAlgorithm=0\n"; }
    void SetUp() override {
        TALVO_REQUIRE_COMMAND("sox");
        ASSERT_NO_FATAL_FAILURE(ProgramProjectTest::SetUp());
        fs::create_directories(dir.file("data"));
        tone = dir.file("data/tone.wav");
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + tone + " synth 2 sine 440 gain -6"));
        doc = NewDoc();
        ASSERT_TRUE(doc->InitEmptyProject());
        seq = doc->GetSeq();
        engine->SetEngineSeq(seq);
        trackId = clipstest::NewAudioTrack(*engine, seq);
        ASSERT_GE(trackId, 0);
        clip = clipstest::Import(seq, trackId, tone, 0);
        ASSERT_NE(clip, nullptr);
    }
    void TearDown() override {
        doc.reset();
        ProgramProjectTest::TearDown();
    }
    CTrack* Track() {
        CTrack* t = nullptr;
        EXPECT_EQ(S_OK, seq->GetTrackById(trackId, &t));
        return t;
    }
    // A clip at sample 0 of a new audio track, over the file sox makes from the arguments (the
    // file's name given first); null, with a failure, when any step fails.
    CStream* SoxClipOnNewTrack(const std::string& name, const std::string& synth, LONG* id = nullptr,
                               const std::string& format = "-c 2 -b 16") {
        const std::string path = dir.file("data/" + name);
        EXPECT_TRUE(talvotest::CheckPasses("sox -n -r 44100 " + format + " " + path + " synth " + synth));
        const LONG made = clipstest::NewAudioTrack(*engine, seq);
        EXPECT_GE(made, 0);
        if (id) *id = made;
        CStream* c = made >= 0 ? clipstest::Import(seq, made, path, 0) : nullptr;
        EXPECT_NE(c, nullptr);
        return c;
    }
    // One loop edit of the clip into the history.
    BOOL LoopEdit(CStream* c, LONG mode, const LoopRemixParams& p) {
        return CCmdLoopRemix::Perform(doc->GetSelection(), doc->GetUndoHistory(), c, mode, p);
    }
    // Four seconds of sox's tone made a loop that follows the tempo: 8 beats at 120, sliced on the
    // grid. Null, with a failure, when a step fails.
    CStream* FourSecondBeatLoop() {
        CStream* four = SoxClipOnNewTrack("four.wav", "4 sine 440 gain -6");
        LoopRemixParams follow;
        follow.tempoFollow = TRUE;
        if (!four || !LoopEdit(four, kSetTempoFollow, follow)) return nullptr;
        EXPECT_EQ(four->FindLoopRemix()->GetBeats(), 8u);
        return four;
    }
    // The same in one channel, as sox writes it by default.
    CStream* MonoClipOnNewTrack(const std::string& name, const std::string& synth, LONG* id = nullptr) {
        return SoxClipOnNewTrack(name, synth, id, "-c 1");
    }
    // Sox's eight 5 ms clicks, one every half second.
    CStream* Clicks(LONG* id = nullptr) {
        return MonoClipOnNewTrack("click.wav", "0.005 square 1000 pad 0 0.495 repeat 7", id);
    }
    // Remove Silence's material: sox's tone / 1 s of silence / tone on a track of its own (its id
    // in gappedTrack) and a square wave, loud from its first sample, on another (squareTrack).
    // Null, with a failure, when any step fails.
    CStream* GappedClipBesideASquare(CStream** square, LONG* gappedTrack, LONG* squareTrack) {
        const std::string a = dir.file("data/a.wav"), gapped = dir.file("data/gapped.wav");
        EXPECT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + a + " synth 1 sine 440 gain -6"));
        EXPECT_TRUE(talvotest::CheckPasses("sox " + a + " -p pad 0 1 | sox - " + a + " " + gapped));
        *gappedTrack = clipstest::NewAudioTrack(*engine, seq);
        EXPECT_GE(*gappedTrack, 0);
        CStream* made = *gappedTrack >= 0 ? clipstest::Import(seq, *gappedTrack, gapped, 0) : nullptr;
        EXPECT_NE(made, nullptr);
        *square = SoxClipOnNewTrack("square.wav", "2 square 440 gain -6", squareTrack);
        return *square ? made : nullptr;
    }
    // The gate with no hold and a 50 ms release, cutting the clips apart at the silences.
    static RemoveSilenceOptions SplittingGate() {
        RemoveSilenceOptions options;
        options.holdMs = 0;
        options.releaseMs = 50;
        options.splitClips = TRUE;
        return options;
    }
    CStream* SelectClip(CStream* c) {
        CTrkEvtSelection* selection = doc->GetSelection();
        selection->Clear();
        EXPECT_TRUE(selection->SelectStream(c));
        return c;
    }
    // The clip's window moved to [from, to) samples, its events where they are.
    void Window(CStream* c, LONG from, LONG to) {
        CropParams params(c);
        params.newStart = clipstest::SampleTime(seq, from - LONG(c->GetAbsoluteStart().GetSamples(nullptr, kRate)));
        params.newLength = clipstest::SampleTime(seq, to - from);
        ASSERT_TRUE(File(CCmdCropStream::Create(doc.get(), params)));
    }
    CProjectGraph* Graph() {
        CAudDocument* document = CProjectEngineObjects::EngineDocument(seq->GetAudioDocument());
        return document ? dynamic_cast<CProjectGraph*>(document->GetGraph()) : nullptr;
    }
    // The mix as the engine plays it, into a 16-bit stereo WAV through a renderer fed by the
    // main output bus; the graph's connections are put back after.
    void Mix(const std::string& path, LONG frames = kTone) {
        CProjectGraph* graph = Graph();
        ASSERT_NE(graph, nullptr);
        CTopologyManager& m = graph->Manager();
        IAudioRenderer* r = nullptr;
        ASSERT_EQ(S_OK, m.CreateRenderer(2, &r));
        ASSERT_EQ(S_OK, r->SetName(u"Wave File Renderer"));
        const LONG id = LONG(r->GetRendererId());
        LONG input = -1;
        ASSERT_EQ(S_OK, r->AddInputStream(&input));
        ASSERT_EQ(S_OK, r->SetInputStreamChannels(0, 2));
        WAVEFORMATEX f{1, 2, 44100, 44100 * 4, 4, 16, 0};
        ASSERT_EQ(S_OK, r->SetOutputFormat(&f, FALSE, FALSE));
        ASSERT_EQ(S_OK, r->SetFileName(0, TalvoWidePath(path).c_str()));
        const LONG main = m.Graph().lists[2][1];
        CAudioBus* bus = m.BusObject(main);
        ASSERT_NE(bus, nullptr);
        const LONG output = bus->Outputs()[0].streamId;
        ASSERT_EQ(S_OK, m.PushConnections());
        (void)m.DisconnectStream(main, output);
        ASSERT_EQ(S_OK, m.Connect(main, output, id, input));
        CTrackGraphSource* source = clipstest::SourceOf(seq);
        ASSERT_NE(source, nullptr);
        ASSERT_NO_FATAL_FAILURE(clipstest::PlayOnDevice(*this->audio, *source, frames));
        ASSERT_EQ(S_OK, m.PopConnections());
        ASSERT_EQ(S_OK, m.DestroyRenderer(id));
    }
    // The largest sample of the mix's first frames less ref (which has as many).
    double Residue(const std::string& ref, const std::string& mix, LONG frames = kTone) {
        return clipstest::ResidueAgainst(ref, mix, dir.file("head-" + fs::path(mix).filename().string()), frames);
    }
    // sox's tone with [from, to) samples silent in its place.
    std::string MutedReference(LONG from, LONG to) {
        const std::string gap = dir.file("gap.wav"), b = dir.file("b.wav"), ref = dir.file("ref.wav");
        EXPECT_TRUE(talvotest::CheckPasses("sox " + tone + " " + gap + " trim 0 " + std::to_string(from) + "s pad 0 " +
                                           std::to_string(to - from) + "s"));
        EXPECT_TRUE(talvotest::CheckPasses("sox " + tone + " " + b + " trim " + std::to_string(to) + "s"));
        EXPECT_TRUE(talvotest::CheckPasses("sox " + gap + " " + b + " " + ref));
        return ref;
    }
    // sox's stats of the mix's samples [from, to).
    std::string RangeStats(const std::string& mix, LONG from, LONG to) {
        const std::string range = dir.file("range.wav");
        if (!talvotest::CheckPasses("sox " + mix + " " + range + " trim " + std::to_string(from) + "s " +
                                    std::to_string(to - from) + "s"))
            return "no range";
        return talvotest::ToolOutput("sox " + range + " -n stats 2>&1");
    }
    // A done action into the history; FALSE for none.
    BOOL File(CUndoAction* action) {
        if (!action) return FALSE;
        if (doc->GetUndoHistory().Add(action)) return TRUE;
        delete action;
        return FALSE;
    }
    std::string Save(const std::string& name) { return savetest::SaveBytes(*doc, dir.file(name)); }
    // What the document's update handler of a menu command answers.
    bool Enabled(UINT id) { return talvotest::CommandEnabled(*doc, id) == TRUE; }
    // An edit, then its undo giving the save from before it and its redo the edited one.
    void ExpectUndoRedoBytes(const std::string& name, const std::function<BOOL()>& edit) {
        const std::string before = Save("before.tvp");
        ASSERT_TRUE(edit()) << name;
        const std::string edited = Save("edited.tvp");
        EXPECT_FALSE(edited == before) << name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << name;
        EXPECT_TRUE(Save("undone.tvp") == before) << name;
        ASSERT_TRUE(doc->GetUndoHistory().Redo()) << name;
        EXPECT_TRUE(Save("redone.tvp") == edited) << name;
    }

    std::unique_ptr<CFenwirthMFCDoc> doc;
    CSeq* seq = nullptr;
    LONG trackId = -1;
    CStream* clip = nullptr;
    std::string tone;
};

// The window [0.5 s, 1.5 s) of the tone: Apply Trimming leaves one audio event of 44,100
// samples at 0.5 s, and the mix before and after is the same (sox's tone with the first half
// second silent and everything after 1.5 s cut). Cropped back to [0, 2 s) the first half
// second stays silent and the rest is the trimmed second.
TEST_F(ClipEditActions, ApplyTrimmingKeepsWhatTheWindowPlaysAndDropsTheRest) {
    ASSERT_NO_FATAL_FAILURE(Window(clip, kHalf, 3 * kHalf));
    const std::string ref = dir.file("ref.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox " + tone + " " + dir.file("mid.wav") + " trim 0.5 1.0"));
    ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("mid.wav") + " " + ref + " pad 0.5 0.5"));
    ASSERT_NO_FATAL_FAILURE(Mix(dir.file("windowed.wav")));
    EXPECT_LE(Residue(ref, dir.file("windowed.wav")), 1.0 / 32768 + 1e-6);

    SelectClip(clip);
    ExpectUndoRedoBytes("apply trimming", [this] { return doc->RunCommand(new CCmdApplyTrimming); });
    ASSERT_EQ(Track()->GetClipCount(), 1);
    CStream* trimmed = Track()->GetClipAt(0);
    ASSERT_EQ(trimmed->GetEventCount(), 1);
    DWORD start = 0, end = 0;
    CEvent* ev = trimmed->GetEventSampleRange(0, &start, &end);
    ASSERT_NE(ev->GetAudEvent(), nullptr);
    EXPECT_EQ(ev->GetAudEvent()->GetLength(), 2 * kHalf);
    EXPECT_EQ(LONG(start), kHalf);
    EXPECT_EQ(trimmed->GetAbsStart().GetSamples(nullptr, kRate), kHalf);
    EXPECT_EQ(trimmed->GetAbsEnd().GetSamples(nullptr, kRate), 3 * kHalf);
    ASSERT_NO_FATAL_FAILURE(Mix(dir.file("trimmed.wav")));
    EXPECT_LE(Residue(ref, dir.file("trimmed.wav")), 1.0 / 32768 + 1e-6);

    // Nothing is hidden any more: the window back over the whole length plays the same.
    ASSERT_NO_FATAL_FAILURE(Window(trimmed, 0, kTone));
    ASSERT_NO_FATAL_FAILURE(Mix(dir.file("cropped.wav")));
    EXPECT_LE(Residue(ref, dir.file("cropped.wav")), 1.0 / 32768 + 1e-6);
}

// Edges that reach past the audio come back to it; an edge outside the selection's range is not
// trimmed (the range must select the audio, or the clip is not in the selection); a window over
// no audio removes the clip. Each case on a new clip of the tone at 0.5 s beside the others, its
// window and the selected range in samples.
TEST_F(ClipEditActions, ApplyTrimmingEdgesAsATable) {
    struct Case {
        const char* name;
        LONG from, to;          // the window
        LONG rangeFrom, rangeTo;  // the selected range (the clip whole when rangeTo is 0)
        LONG start, end, audio;  // the window after, and the audio's length; -1: removed
    };
    const LONG at = kHalf, stop = kHalf + kTone;
    const Case cases[] = {
        {"window over the audio and beyond", 0, stop + kHalf, 0, 0, at, stop, kTone},
        {"window inside the audio", at + 100, stop - 100, 0, 0, at + 100, stop - 100, kTone - 200},
        {"only the start edge in the range", at + 100, stop - 100, at, at + 200, at + 100, stop - 100, kTone - 100},
        // The range selects the audio's start and holds the window's start alone.
        {"only the start edge before the audio", at - 1000, stop - 100, at - 1000, at + 10, at, stop - 100, kTone},
        {"window past the audio's end", stop + 100, stop + 500, 0, 0, -1, -1, -1},
    };
    for (const Case& c : cases) {
        CStream* s = clipstest::Import(seq, trackId, tone, at);
        ASSERT_NE(s, nullptr) << c.name;
        ASSERT_NO_FATAL_FAILURE(Window(s, c.from, c.to)) << c.name;
        CTrkEvtSelection* selection = doc->GetSelection();
        selection->Clear();
        if (c.rangeTo == 0) {
            ASSERT_TRUE(selection->SelectStream(s)) << c.name;
        } else {
            ASSERT_TRUE(selection->SelectTrack(trackId, TRUE));
            selection->SelectTracksInRange(clipstest::SampleTime(seq, c.rangeFrom).GetFixedTicks(),
                                           clipstest::SampleTime(seq, c.rangeTo).GetFixedTicks());
        }
        const LONG clipsBefore = Track()->GetClipCount();
        ASSERT_TRUE(doc->RunCommand(new CCmdApplyTrimming)) << c.name;
        if (c.audio < 0) {
            EXPECT_EQ(Track()->GetClipCount(), clipsBefore - 1) << c.name;
        } else {
            ASSERT_EQ(Track()->GetClipCount(), clipsBefore) << c.name;
            EXPECT_EQ(s->GetAbsStart().GetSamples(nullptr, kRate), c.start) << c.name;
            EXPECT_EQ(s->GetAbsEnd().GetSamples(nullptr, kRate), c.end) << c.name;
            ASSERT_EQ(s->GetEventCount(), 1) << c.name;
            EXPECT_EQ(s->GetEventAt(0)->GetAudEvent()->GetLength(), c.audio) << c.name;
        }
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
        EXPECT_EQ(Track()->GetClipCount(), clipsBefore) << c.name;
        EXPECT_EQ(s->GetAbsStart().GetSamples(nullptr, kRate), c.from) << c.name;
        EXPECT_EQ(s->GetEventAt(0)->GetAudEvent()->GetLength(), kTone) << c.name;
    }
}

// Fade lengths in samples as asked and as the clip keeps them; each undone gives the earlier
// lengths back and the save from before byte for byte.
TEST_F(ClipEditActions, FadeLengthsAsATable) {
    struct Case {
        LONG in, out, keptIn, keptOut;
    };
    const Case cases[] = {
        {1000, 2000, 1000, 2000},
        {-5, 300, 0, 300},
        // Together 10,000 more than the clip: each gives up half of it.
        {kTone / 2 + 5000, kTone / 2 + 5000, kTone / 2, kTone / 2},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.in) + " " + std::to_string(c.out);
        ExpectUndoRedoBytes(name, [&] {
            return File(CCmdFadeStream::Create(doc.get(), clip, c.in, c.out));
        });
        IClip* object = clipstest::ClipObjectOf(clip);
        ASSERT_NE(object, nullptr);
        LONG in = -1, out = -1;
        object->GetFadeLengths(&in, &out);
        object->Release();
        EXPECT_EQ(in, c.keptIn) << name;
        EXPECT_EQ(out, c.keptOut) << name;
    }
}

// The curve codes a clip keeps: 1, 2 and -2 as given, any other as 1; undo gives back the pair
// before, and the actions of one group are undone last first.
TEST_F(ClipEditActions, FadeCurveCodesAsATable) {
    const LONG cases[][4] = {{2, -2, 2, -2}, {-2, 1, -2, 1}, {0, 3, 1, 1}, {7, 2, 1, 2}};
    for (const auto& c : cases) {
        ASSERT_TRUE(File(CCmdSetFadeCurve::Create(doc.get(), clip, c[0], c[1])));
        LONG in = 0, out = 0;
        ASSERT_EQ(S_OK, clip->GetFadeCurves(&in, &out));
        EXPECT_EQ(in, c[2]) << c[0] << " " << c[1];
        EXPECT_EQ(out, c[3]) << c[0] << " " << c[1];
    }
    auto group = std::make_unique<CUndoComposite>(kClipMuteName);
    ASSERT_TRUE(group->Add(std::unique_ptr<CUndoAction>(CCmdSetFadeCurve::Create(doc.get(), clip, 2, 2))));
    ASSERT_TRUE(group->Add(std::unique_ptr<CUndoAction>(CCmdSetFadeCurve::Create(doc.get(), clip, -2, -2))));
    ASSERT_TRUE(group->Undo());
    LONG in = 0, out = 0;
    ASSERT_EQ(S_OK, clip->GetFadeCurves(&in, &out));
    EXPECT_EQ(in, 1);
    EXPECT_EQ(out, 2);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(doc->GetUndoHistory().Undo());
    ASSERT_EQ(S_OK, clip->GetFadeCurves(&in, &out));
    EXPECT_EQ(in, 1);
    EXPECT_EQ(out, 1);
}

// A muted clip plays silence; the document's toggle mutes the selected clip as one undo step,
// and undone the mix is the tone again.
TEST_F(ClipEditActions, AMutedClipPlaysSilence) {
    SelectClip(clip);
    ExpectUndoRedoBytes("mute", [this] { return doc->ToggleSelectedClipMute(); });
    ASSERT_NO_FATAL_FAILURE(Mix(dir.file("muted.wav")));
    const std::string stats = talvotest::ToolOutput("sox " + dir.file("muted.wav") + " -n stats 2>&1");
    EXPECT_NE(stats.find("Max level   0.000000"), std::string::npos) << stats;
    EXPECT_NE(stats.find("Min level   0.000000"), std::string::npos) << stats;
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    ASSERT_NO_FATAL_FAILURE(Mix(dir.file("unmuted.wav")));
    EXPECT_LE(Residue(tone, dir.file("unmuted.wav")), 1.0 / 32768 + 1e-6);
}

// "time value" of each segment of the clip's mute envelope, in samples from the project's start.
std::vector<std::string> MuteSegments(CStream* c) {
    std::vector<std::string> out;
    CStream* e = CCmdClipMuteByTime::FindMuteEnvelope(c);
    for (LONG i = 0; e && i < e->GetEventCount(); ++i) {
        CXTime t;
        const CEvent* ev = e->GetEventTime(i, &t);
        const CShapeEvent* shape = ev->GetShapeEvent();
        out.push_back(std::to_string(t.GetSamples(nullptr, kRate)) + " " + (shape ? std::to_string(int(shape->GetStartValue())) : "?"));
    }
    return out;
}

// Mute by time writes the range into the clip's mute envelope, made with a sounding start when
// the clip has none; after a muted range the clip sounds again; toggling a muted range unmutes
// it. Undone the envelope is gone again and the save is the one from before.
TEST_F(ClipEditActions, MuteByTimeWritesTheRangeIntoTheMuteEnvelope) {
    const LONG quarter = kHalf / 2;
    const auto mute = [this](LONG from, LONG to, LONG mode) {
        return [this, from, to, mode]() -> BOOL {
            return File(CCmdClipMuteByTime::Create(doc.get(), clip, clipstest::SampleTime(seq, from).GetFixedTicks(),
                                                   clipstest::SampleTime(seq, to).GetFixedTicks(), mode));
        };
    };
    ExpectUndoRedoBytes("first range", mute(kHalf, 3 * kHalf, 1));
    EXPECT_EQ(MuteSegments(clip), (std::vector<std::string>{"0 0", "22050 1", "66150 0"}));
    // A range before the clip starts at its window's start.
    ExpectUndoRedoBytes("second range", mute(-kHalf, quarter, 1));
    EXPECT_EQ(MuteSegments(clip), (std::vector<std::string>{"0 1", "11025 0", "22050 1", "66150 0"}));
    // Toggled: the muted range sounds again, and so does what follows it.
    ExpectUndoRedoBytes("toggle", mute(kHalf, 3 * kHalf, 2));
    EXPECT_EQ(MuteSegments(clip), (std::vector<std::string>{"0 1", "11025 0", "22050 0"}));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(CCmdClipMuteByTime::FindMuteEnvelope(clip), nullptr);
    // A range outside the clip changes nothing.
    EXPECT_EQ(CCmdClipMuteByTime::Create(doc.get(), clip, Ticks(4000), Ticks(5000), 1), nullptr);
    EXPECT_EQ(CCmdClipMuteByTime::FindMuteEnvelope(clip), nullptr);
}

// A range muted by time is silent in what the engine plays and in an offline render, exactly
// over its frames: the mix nulls against sox's tone with [0.5 s, 1.5 s) cut out and silence in
// its place, and the frames of the range are zero. Undone, the tone plays whole again.
TEST_F(ClipEditActions, AMutedRangePlaysSilenceOverItsFrames) {
    const LONG from = kHalf, to = 3 * kHalf;
    ASSERT_TRUE(File(CCmdClipMuteByTime::Create(doc.get(), clip, clipstest::SampleTime(seq, from).GetFixedTicks(),
                                                clipstest::SampleTime(seq, to).GetFixedTicks(), 1)));
    const std::string ref = MutedReference(from, to);
    ASSERT_NO_FATAL_FAILURE(Mix(dir.file("played.wav")));
    EXPECT_LE(Residue(ref, dir.file("played.wav")), 1.0 / 32768 + 1e-6);
    std::string stats = RangeStats(dir.file("played.wav"), from, to);
    EXPECT_NE(stats.find("Max level   0.000000"), std::string::npos) << stats;
    EXPECT_NE(stats.find("Min level   0.000000"), std::string::npos) << stats;
    ASSERT_NO_FATAL_FAILURE(clipstest::BounceOffline(*audio, kTone, dir.file("bounced.wav")));
    EXPECT_LE(Residue(ref, dir.file("bounced.wav")), 1.0 / 32768 + 1e-6);
    stats = RangeStats(dir.file("bounced.wav"), from, to);
    EXPECT_NE(stats.find("Max level   0.000000"), std::string::npos) << stats;
    // Undone and redone, the engine follows.
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    ASSERT_NO_FATAL_FAILURE(Mix(dir.file("whole.wav")));
    EXPECT_LE(Residue(tone, dir.file("whole.wav")), 1.0 / 32768 + 1e-6);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    ASSERT_NO_FATAL_FAILURE(clipstest::BounceOffline(*audio, kTone, dir.file("again.wav")));
    EXPECT_LE(Residue(ref, dir.file("again.wav")), 1.0 / 32768 + 1e-6);
}

// A project read back from its save keeps a range muted by time: opened again from the file, its
// clip has the same mute envelope, renders the range silent and the rest as sox's tone, and saves
// as the first file but for its statistics.
TEST_F(ClipEditActions, AMutedRangeIsKeptBySaveAndReopen) {
    const LONG from = kHalf, to = 3 * kHalf;
    ASSERT_TRUE(File(CCmdClipMuteByTime::Create(doc.get(), clip, clipstest::SampleTime(seq, from).GetFixedTicks(),
                                                clipstest::SampleTime(seq, to).GetFixedTicks(), 1)));
    const std::vector<std::string> segments = MuteSegments(clip);
    ASSERT_EQ(segments, (std::vector<std::string>{"0 0", "22050 1", "66150 0"}));
    const std::string ref = MutedReference(from, to), path = dir.file("muted.tvp"), again = dir.file("again.tvp");
    ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
    std::unique_ptr<CFenwirthMFCDoc> opened = NewDoc();
    ASSERT_TRUE(opened->OnOpenDocument(TalvoWidePath(path).c_str())) << opened->GetLastFileResult();
    CSeq* back = opened->GetSeq();
    engine->SetEngineSeq(back);
    CTrack* track = nullptr;
    ASSERT_EQ(S_OK, back->GetTrackById(trackId, &track));
    CStream* reopened = nullptr;
    for (LONG i = 0; i < track->GetClipCount(); ++i)
        if (track->GetClipAt(i)->GetStreamKind() == 1) reopened = track->GetClipAt(i);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(MuteSegments(reopened), segments);
    // Saved again, the file is the first one but for its statistics.
    ASSERT_TRUE(opened->OnSaveDocument(TalvoWidePath(again).c_str())) << opened->GetLastFileResult();
    doctest::ExpectSameButFileStats(path, again);
    ASSERT_NO_FATAL_FAILURE(clipstest::BounceOffline(*audio, kTone, dir.file("reopened.wav")));
    EXPECT_LE(Residue(ref, dir.file("reopened.wav")), 1.0 / 32768 + 1e-6);
    const std::string stats = RangeStats(dir.file("reopened.wav"), from, to);
    EXPECT_NE(stats.find("Max level   0.000000"), std::string::npos) << stats;
    engine->SetEngineSeq(seq);
}

// The render copy is the project read back from its save: a range muted by time is silent in
// what it plays, the rest is sox's tone, and the project saves as before the copy.
TEST_F(ClipEditActions, AMutedRangeIsSilentInTheRenderCopy) {
    const LONG from = kHalf, to = 3 * kHalf;
    ASSERT_TRUE(File(CCmdClipMuteByTime::Create(doc.get(), clip, clipstest::SampleTime(seq, from).GetFixedTicks(),
                                                clipstest::SampleTime(seq, to).GetFixedTicks(), 1)));
    const std::string ref = MutedReference(from, to), mix = dir.file("copy.wav");
    const std::string before = Save("before.tvp");
    {
        std::unique_ptr<CRenderCopy> copy;
        ASSERT_EQ(S_OK, doc->MakeRenderCopy(&copy));
        ASSERT_NO_FATAL_FAILURE(clipstest::BounceOffline(*audio, kTone, mix));
    }
    EXPECT_LE(Residue(ref, mix), 1.0 / 32768 + 1e-6);
    const std::string stats = RangeStats(mix, from, to);
    EXPECT_NE(stats.find("Max level   0.000000"), std::string::npos) << stats;
    EXPECT_EQ(savetest::FirstDifference(Save("after.tvp"), before), std::string());
}

// An envelope stream of the clip, over the clip's window, without segments yet.
void NewClipEnvelope(CStream* clip, CStream** out) {
    *out = nullptr;
    CStream* envelope = CStream::Create(clip->GetTrack(), 4, CStream::kListedClip);
    ASSERT_NE(envelope, nullptr);
    IClip* object = clipstest::ClipObjectOf(clip);
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(SUCCEEDED(envelope->SetClip(object)));
    object->Release();
    envelope->CopyTimes(*clip);
    *out = envelope;
}

// One flat segment of value over the whole tone, as the envelope tools make them.
CEvent FlatSegment(CStream* clip, double value) {
    ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
    CShapeEvent* shape = CShapeEvent::Create(conv);
    CEvent segment;
    if (!shape) return segment;
    shape->SetCurve(MP_CURVE_LINEAR);
    shape->SetStart(clip->GetAbsStart());
    shape->SetDuration(CXTime(conv, clipstest::SampleTime(clip->GetProject(), kTone).GetFixedTicks()));
    shape->SetStartValue(value);
    shape->SetEndValue(value);
    segment.InitAsShape(shape);
    CShapeEvent::SafeDelete(shape);
    return segment;
}

// The envelope's connection names the parameter type of the clip.
void BindToClip(CStream* envelope, CStream* clip, const GUID& parameterType) {
    IParamConnectionEnvelope* c = nullptr;
    ASSERT_TRUE(SUCCEEDED(envelope->GetEnvelopeConnection(&c)) && c);
    GUID type = parameterType, container = CONTAINER_CLIP, object_id = GUID_NULL;
    clip->GetClipId(&object_id);
    c->Lock(TRUE);
    c->SetParameterAttributes(&type, 0xFFFFFFFF);
    c->SetContainerAttributes(&container, 0, &object_id);
    c->Lock(FALSE);
    c->Release();
    ASSERT_EQ(clip->FindClipEnvelope(parameterType), envelope);
}

// A clip envelope of the parameter type on the clip, one flat segment of value over the whole
// tone, its parameter named last. Nothing else tells the engine.
void GiveClipEnvelope(CStream* clip, const GUID& parameterType, double value) {
    CStream* envelope = nullptr;
    ASSERT_NO_FATAL_FAILURE(NewClipEnvelope(clip, &envelope));
    CEvent segment = FlatSegment(clip, value);
    ASSERT_NE(segment.GetShapeEvent(), nullptr);
    ASSERT_TRUE(SUCCEEDED(envelope->AddEvent(0, &segment, 0)));
    ASSERT_NO_FATAL_FAILURE(BindToClip(envelope, clip, parameterType));
}

// A clip's volume envelope at half the gain plays sox's tone at half the volume; a pan envelope
// hard left leaves the right side silent.
TEST_F(ClipEditActions, ClipVolumeAndPanEnvelopesPlayAsSoxShapesTheTone) {
    struct Case {
        const char* name;
        GUID type;
        double value;
        const char* sox;
    };
    const Case cases[] = {
        {"volume at half the gain", PARAM_TYPE_VOLUME, double(GainToFaderPosition(0.5f)), "vol 0.5"},
        {"pan hard left", PARAM_TYPE_PAN, 0.0, "remix 1 0"},
    };
    for (const Case& c : cases) {
        CStream* shaped = clipstest::Import(seq, clipstest::NewAudioTrack(*engine, seq), tone, 0);
        ASSERT_NE(shaped, nullptr) << c.name;
        clipstest::SetClipMuted(clip, TRUE);
        ASSERT_NO_FATAL_FAILURE(GiveClipEnvelope(shaped, c.type, c.value)) << c.name;
        const std::string ref = dir.file("ref.wav");
        ASSERT_TRUE(talvotest::CheckPasses("sox " + tone + " " + ref + " " + c.sox)) << c.name;
        ASSERT_NO_FATAL_FAILURE(Mix(dir.file("shaped.wav"))) << c.name;
        EXPECT_LE(Residue(ref, dir.file("shaped.wav")), 1.0 / 32768 + 1e-6) << c.name;
        clip = shaped;  // the next case mutes this one
    }
}

// The tone's clip plays at full level; a volume envelope added to it as it lies (half the gain,
// -6.02 dB) is heard at once, as sox's "vol 0.5"; its segment edited to a quarter, as "vol 0.25".
// Undo of the edit gives the half back, undo of the segment the tone as it is; redo the half.
TEST_F(ClipEditActions, AVolumeEnvelopeAddedOrEditedOnAPlacedClipIsHeardAndUndoPutsTheLevelBack) {
    ASSERT_NO_FATAL_FAILURE(Mix(dir.file("before.wav")));
    EXPECT_LE(Residue(tone, dir.file("before.wav")), 1.0 / 32768 + 1e-6);
    CStream* envelope = nullptr;
    ASSERT_NO_FATAL_FAILURE(NewClipEnvelope(clip, &envelope));
    ASSERT_NO_FATAL_FAILURE(BindToClip(envelope, clip, PARAM_TYPE_VOLUME));
    std::map<std::string, std::string> refs;
    for (const char* gain : {"0.5", "0.25"}) {
        refs[gain] = dir.file(std::string("vol") + gain + ".wav");
        ASSERT_TRUE(talvotest::CheckPasses("sox " + tone + " " + refs[gain] + " vol " + gain)) << gain;
    }
    const auto heard = [&](const std::string& ref, const char* name) {
        ASSERT_NO_FATAL_FAILURE(Mix(dir.file(name))) << name;
        EXPECT_LE(Residue(ref, dir.file(name)), 1.0 / 32768 + 1e-6) << name;
    };
    ASSERT_TRUE(File(CInsertShapeEvent::Create(envelope, 0, FlatSegment(clip, double(GainToFaderPosition(0.5f))), TRUE)));
    heard(refs["0.5"], "added.wav");
    ASSERT_TRUE(File(CModifyShapeEvent::Create(envelope, 0, FlatSegment(clip, double(GainToFaderPosition(0.25f))))));
    heard(refs["0.25"], "edited.wav");
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    heard(refs["0.5"], "edit-undone.wav");
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    heard(tone, "add-undone.wav");
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    heard(refs["0.5"], "add-redone.wav");
}

// A first do that runs out of memory at any step leaves nothing behind, the envelope it made
// or seeded included: the save is the one from before.
TEST_F(ClipEditActions, AFailedMuteByTimeLeavesNoEnvelope) {
    const std::string before = Save("before.tvp");
    CCmdClipMuteByTime* done = nullptr;
    int failures = 0;
    for (int allowed = 0; allowed < 200 && !done; ++allowed) {
        talvotest::FailNothrowNewAfter(allowed);
        done = CCmdClipMuteByTime::Create(doc.get(), clip, Ticks(960), Ticks(2880), 1);
        talvotest::ClearNothrowNewFault();
        if (done) break;
        ++failures;
        EXPECT_EQ(CCmdClipMuteByTime::FindMuteEnvelope(clip), nullptr) << allowed;
        EXPECT_EQ(Track()->GetClipCount(), 1) << allowed;
        ASSERT_TRUE(Save("failed.tvp") == before) << allowed;
    }
    ASSERT_NE(done, nullptr);
    EXPECT_GT(failures, 0);
    delete done;
}

// Reverse of the whole clip plays sox's reverse of the tone; a linear fade in over it plays
// sox's linear fade; each undone gives the save from before byte for byte and the tone back.
TEST_F(ClipEditActions, ReverseAndFadePlayAsSoxMakesThem) {
    struct Case {
        const char* name;
        UINT command;
        int curve;
        const char* sox;
    };
    const Case cases[] = {
        {"reverse", kCmdAudReverse, 0, "reverse"},
        {"linear fade in", kCmdAudFade, 2, "fade t 2"},
        {"linear fade out", kCmdAudFade, 3, "fade t 0 2 2"},
    };
    for (const Case& c : cases) {
        SelectClip(clip);
        ExpectUndoRedoBytes(c.name, [&] { return doc->RunAudioProcess(c.command, c.curve, nullptr); });
        const std::string ref = dir.file("ref.wav");
        ASSERT_TRUE(talvotest::CheckPasses("sox " + tone + " " + ref + " " + c.sox)) << c.name;
        ASSERT_NO_FATAL_FAILURE(Mix(dir.file("processed.wav")));
        EXPECT_LE(Residue(ref, dir.file("processed.wav")), 2.0 / 32768 + 1e-6) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
        ASSERT_NO_FATAL_FAILURE(Mix(dir.file("back.wav")));
        EXPECT_LE(Residue(tone, dir.file("back.wav")), 1.0 / 32768 + 1e-6) << c.name;
    }
}

// Each engine error as the user reads it: the engine's last error is spent by the lookup, and a
// cancel or no error gives no text.
TEST_F(ClipEditActions, EngineErrorsGiveTheTextOfTheirKind) {
    const auto loaded = [](UINT id) {
        CString text;
        EXPECT_TRUE(text.LoadString(id)) << id;
        return std::u16string(text.GetString());
    };
    struct Case {
        HRESULT hr;
        BOOL shown;
        std::u16string text;
    };
    const Case cases[] = {
        {S_OK, FALSE, u""},
        {E_ABORT, FALSE, u""},
        {AUDERR_ENGINE, TRUE, loaded(16886)},
        {AUDERR_FILE_106, TRUE, loaded(16884)},
        {AUDERR_DEVICE, TRUE, loaded(17146)},
        {HRESULT(0x80040207), TRUE, u"DirectShow error 0x80040207.\n" + loaded(17046)},
        {HRESULT(0x80040216), TRUE, u"DirectShow error 0x80040216.\nThe file or object could not be found."},
        {HRESULT(0x800D0001), TRUE, u"Windows Media error 0x800D0001."},
        {HRESULT_FROM_WIN32(ERROR_DISK_FULL), TRUE, u"Win32 error 0x80070070.\nThere is not enough space on the disk."},
        {HRESULT_FROM_WIN32(1392), TRUE, u"Win32 error 0x80070570."},
        {E_NOTIMPL, TRUE, loaded(17046)},
        {E_FAIL, TRUE, loaded(17048)},
        {STG_E_MEDIUMFULL, TRUE, loaded(17146)},
    };
    for (const Case& c : cases) {
        SetLastEngineErrorWord(c.hr);
        CString text(u"left over");
        EXPECT_EQ(GetAudioEngineErrorText(&text), c.shown) << std::hex << c.hr;
        EXPECT_EQ(std::u16string(text.GetString()), c.text) << std::hex << c.hr;
        EXPECT_EQ(PeekLastEngineErrorWord(), S_OK) << std::hex << c.hr;
    }
}

// The report shows the document's own pending error in place of the engine's, and only that;
// with neither nothing is shown.
TEST_F(ClipEditActions, AnEngineErrorReportPrefersTheDocumentsOwnError) {
    CAudDocument* audio = CProjectEngineObjects::EngineDocument(seq->GetAudioDocument());
    ASSERT_NE(audio, nullptr);
    IErrorUI* own = audio->GetErrorSink();
    ASSERT_NE(own, nullptr);
    MessageBoxClearLog();
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(ReportAudioEngineError(audio), 0);
    EXPECT_TRUE(MessageBoxLog().empty());

    ASSERT_EQ(own->SetError(0xC0000103u, u"a.wav", nullptr), S_OK);
    std::u16string pending;
    ASSERT_EQ(own->GetErrorText(&pending), S_OK);
    SetLastEngineErrorWord(AUDERR_ENGINE);
    EXPECT_EQ(ReportAudioEngineError(audio), 0);
    std::vector<MessageBoxRecord> boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, pending);
    EXPECT_FALSE(own->HasError());
    EXPECT_EQ(PeekLastEngineErrorWord(), AUDERR_ENGINE);

    // Without a pending error of its own, the engine's error is shown.
    MessageBoxClearLog();
    EXPECT_EQ(ReportAudioEngineError(audio), 0);
    boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    CString notRunning;
    notRunning.LoadString(16886);
    EXPECT_EQ(boxes[0].text, std::u16string(notRunning.GetString()));
}

// A process command whose new audio cannot be written (the audio folder lies under a file) says
// why, once, and leaves the project as it was with no undo step.
TEST_F(ClipEditActions, AProcessCommandThatCannotWriteSaysSoAndChangesNothing) {
    CAudDocument* audio = CProjectEngineObjects::EngineDocument(seq->GetAudioDocument());
    ASSERT_NE(audio, nullptr);
    std::ofstream(dir.file("blocker")) << "a file, not a folder";
    const std::u16string kept = audio->GetDataFolder() ? audio->GetDataFolder() : u"";
    audio->SetDataFolder(TalvoWidePath(dir.file("blocker/audio")).c_str());
    struct Case {
        const char* name;
        UINT command;
        int curve;
    };
    const Case cases[] = {{"reverse", kCmdAudReverse, 0}, {"fade", kCmdAudFade, 2}, {"remove dc", kCmdAudRemoveDC, 0}};
    for (const Case& c : cases) {
        SelectClip(clip);
        const std::string before = Save("before.tvp");
        const int steps = doc->GetUndoHistory().GetCount();
        MessageBoxClearLog();
        EXPECT_FALSE(doc->RunAudioProcess(c.command, c.curve, nullptr)) << c.name;
        const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        // The document's own error names the folder that could not be made.
        EXPECT_NE(boxes[0].text.find(u"blocker/audio"), std::u16string::npos) << c.name;
        EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps) << c.name;
        EXPECT_TRUE(Save("after.tvp") == before) << c.name;
    }
    audio->SetDataFolder(kept.c_str());
    // The folder back, the same command goes through.
    SelectClip(clip);
    EXPECT_TRUE(doc->RunAudioProcess(kCmdAudReverse, 0, nullptr));
}

// Bounce to Clip(s) over [1 s, 4 s) with two selected clips of the track (the tone at 0 and a
// second tone at 3 s) and a noise clip between them that is not selected: one new clip from the
// first clip's overlap start to the second's overlap end (1 s .. 4 s), stereo as the tone, named
// after the first selected clip, with an id of its own; its audio is the tone's second second,
// silence where only the unselected clip and another track's clip sound, then the second tone.
// One undo step, undone and redone byte for byte.
TEST_F(ClipEditActions, BounceToClipsRendersTheSelectedClipsOfATrackIntoOne) {
    const std::string second = dir.file("data/second.wav"), noise = dir.file("data/noise.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + second + " synth 2 sine 660 gain -6"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + noise + " synth 1 whitenoise gain -6"));
    CStream* later = clipstest::Import(seq, trackId, second, 3 * kRate);
    ASSERT_NE(later, nullptr);
    ASSERT_NE(clipstest::Import(seq, trackId, noise, 2 * kRate), nullptr);
    ASSERT_NE(SoxClipOnNewTrack("other.wav", "5 whitenoise gain -6"), nullptr);
    clip->SetName(u"Lead");
    const int clipsBefore = Track()->GetClipCount();

    const auto select = [&] {
        CTrkEvtSelection* selection = doc->GetSelection();
        selection->Clear();
        ASSERT_TRUE(selection->SelectStream(clip));
        ASSERT_TRUE(selection->SelectStream(later));
        selection->SetTimes(clipstest::SampleTime(seq, kRate).GetFixedTicks(),
                            clipstest::SampleTime(seq, 4 * kRate).GetFixedTicks(), FALSE);
    };
    CStream* made = nullptr;
    // The session's first render leaves engine state the project stores (the graph's largest
    // buffer, among others): one bounce and its undo first, so that the saves compare a bounce alone.
    select();
    ASSERT_TRUE(doc->BounceSelectionToClips());
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Track()->GetClipCount(), clipsBefore);
    std::set<std::string> before;
    for (const auto& f : fs::directory_iterator(dir.file("data"))) before.insert(f.path().string());
    ExpectUndoRedoBytes("bounce to clips", [&] {
        select();
        return doc->BounceSelectionToClips();
    });
    ASSERT_EQ(Track()->GetClipCount(), clipsBefore + 1);
    std::set<GUID, ClipIdLess> ids;
    for (LONG c = 0; c < Track()->GetClipCount(); ++c) {
        CStream* s = Track()->GetClipAt(c);
        GUID id = GUID_NULL;
        s->GetClipId(&id);
        EXPECT_TRUE(ids.insert(id).second) << "clip ids are unique";
        if (s->GetName() && std::u16string(s->GetName()) == u"Lead" && s != clip) made = s;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetAbsoluteStart().GetSamples(nullptr, kRate), kRate);
    const CEvent* ev = made->GetEventAt(0);
    ASSERT_TRUE(ev && ev->GetAudEvent());
    EXPECT_EQ(ev->GetAudEvent()->GetChannelCount(), 2);

    std::string bounced;
    for (const auto& f : fs::directory_iterator(dir.file("data")))
        if (!before.count(f.path().string()) && f.path().extension() != ".tvp") bounced = f.path().string();
    ASSERT_FALSE(bounced.empty());
    EXPECT_EQ(talvotest::ToolOutput("soxi -s " + bounced + " 2>&1"), std::to_string(3 * kRate) + "\n");
    const std::string ref = dir.file("bounce-ref.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox " + tone + " " + dir.file("t1.wav") + " trim 1 1 pad 0 1"));
    ASSERT_TRUE(talvotest::CheckPasses("sox " + second + " " + dir.file("t2.wav") + " trim 0 1"));
    ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("t1.wav") + " " + dir.file("t2.wav") + " " + ref));
    EXPECT_LE(clipstest::ResidueAgainst(ref, bounced, dir.file("bounce-head.wav"), 3 * kRate), 2.0 / 32768 + 1e-6);

    // Undone, the clip goes in one step; redone it is back.
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Track()->GetClipCount(), clipsBefore);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(Track()->GetClipCount(), clipsBefore + 1);
}

// A track whose selected clips are all mono gets a mono clip; another selected track with a
// stereo clip gets a stereo one, both in the same undo step.
TEST_F(ClipEditActions, BounceToClipsMakesEachTrackAsWideAsItsClips) {
    const std::string mono = dir.file("data/mono.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 -b 16 " + mono + " synth 1 sine 330 gain -6"));
    const LONG monoTrack = clipstest::NewAudioTrack(*engine, seq);
    ASSERT_GE(monoTrack, 0);
    CStream* monoClip = clipstest::Import(seq, monoTrack, mono, 0);
    ASSERT_NE(monoClip, nullptr);
    CTrkEvtSelection* selection = doc->GetSelection();
    selection->Clear();
    ASSERT_TRUE(selection->SelectStream(clip));
    ASSERT_TRUE(selection->SelectStream(monoClip));
    const int steps = doc->GetUndoHistory().GetCount();
    ASSERT_TRUE(doc->BounceSelectionToClips());
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps + 1);
    const struct {
        LONG track;
        LONG channels;
        LONG length;
    } cases[] = {{trackId, 2, kTone}, {monoTrack, 1, kRate}};
    for (const auto& c : cases) {
        CTrack* track = nullptr;
        ASSERT_EQ(seq->GetTrackById(c.track, &track), S_OK);
        ASSERT_EQ(track->GetClipCount(), 2) << c.track;
        CStream* made = track->GetClipAt(0) == clip || track->GetClipAt(0) == monoClip ? track->GetClipAt(1)
                                                                                        : track->GetClipAt(0);
        const CEvent* ev = made->GetEventAt(0);
        ASSERT_TRUE(ev && ev->GetAudEvent()) << c.track;
        EXPECT_EQ(ev->GetAudEvent()->GetChannelCount(), c.channels) << c.track;
        EXPECT_EQ(ev->GetAudEvent()->GetLength(), c.length) << c.track;
    }
}

// Remove DC Offset of a tone shifted by 0.1: the mix's mean (0.1 at the track's gain before)
// comes near 0 (the tone's own clip muted meanwhile).
TEST_F(ClipEditActions, RemoveDcOffsetBringsTheMeanToZero) {
    CStream* dc = SoxClipOnNewTrack("dc.wav", "2 sine 440 gain -6 dcshift 0.1");
    ASSERT_NE(dc, nullptr);
    clipstest::SetClipMuted(clip, TRUE);
    const auto mean = [this](const std::string& path) {
        const std::string stats = talvotest::ToolOutput("sox " + path + " -n stat 2>&1");
        const size_t at = stats.find("Mean    amplitude:");
        EXPECT_NE(at, std::string::npos) << stats;
        return at == std::string::npos ? 1.0 : std::atof(stats.c_str() + at + 18);
    };
    ASSERT_NO_FATAL_FAILURE(Mix(dir.file("shifted.wav")));
    EXPECT_GT(mean(dir.file("shifted.wav")), 0.05);
    SelectClip(dc);
    RemoveDcParams params;
    ExpectUndoRedoBytes("remove dc", [&] { return doc->RunAudioProcess(kCmdAudRemoveDC, 0, &params); });
    ASSERT_NO_FATAL_FAILURE(Mix(dir.file("removed.wav")));
    EXPECT_NEAR(mean(dir.file("removed.wav")), 0.0, 0.0005);
}

// Extract Timing over a click every half second, with the resolution index of a macro or a stale
// setting outside the list: the index is brought to the list's nearest end, so a pulse is a whole
// note (480 BPM) below it and a 48th note (10 BPM) above it, each one tempo at the range's start.
TEST_F(ClipEditActions, ExtractTimingBringsAResolutionIndexOutsideTheListToItsNearestEnd) {
    CStream* clicks = SoxClipOnNewTrack("click.wav", "0.02 sine 1000 pad 0 0.48 repeat 7");
    ASSERT_NE(clicks, nullptr);
    clipstest::SetClipMuted(clip, TRUE);
    const LONG original = seq->GetTempoMap()->GetEntry(0).tempo;
    struct Case {
        LONG index, tempo;  // hundredths of a BPM
    } cases[] = {{-7, 48000}, {0, 48000}, {3, 12000}, {10, 1000}, {1000, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        SelectClip(clicks);
        // Far past the clicks' four seconds at any tempo the case makes.
        doc->GetSelection()->SetTimes(0, LONGLONG(64 * 960) << 16, FALSE);
        ExtractTimingOptions options;
        options.resolutionIndex = c.index;
        ASSERT_TRUE(doc->RunCommand(new CCmdAudExtractTiming(doc->MakeAudioProcessRun(), options)));
        const CTempoMap* tempos = seq->GetTempoMap();
        ASSERT_EQ(tempos->GetCount(), 1);
        EXPECT_EQ(tempos->GetEntry(0).tempo, c.tempo);
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(seq->GetTempoMap()->GetEntry(0).tempo, original) << "undone";
    }
}

// Crossfade of two overlapping clips of the tone, the second half a second later on the same
// track: over the overlap the first fades out and the second in, both linearly, which sox's
// fades of the two mixed give; one undo step gives both clips' audio back.
TEST_F(ClipEditActions, CrossfadeFadesTheOverlapOfTwoClipsAsSoxDoes) {
    CStream* later = clipstest::Import(seq, trackId, tone, kHalf);
    ASSERT_NE(later, nullptr);
    CTrkEvtSelection* selection = doc->GetSelection();
    selection->Clear();
    ASSERT_TRUE(selection->SelectStream(clip));
    ASSERT_TRUE(selection->SelectStream(later));
    // Linear out for the earlier clip; the later takes the opposite, linear in.
    ExpectUndoRedoBytes("crossfade", [this] { return doc->RunAudioProcess(kCmdAudXFade, 3, nullptr); });
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav"), ref = dir.file("ref.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox " + tone + " " + a + " fade t 0 2 1.5 pad 0 0.5"));
    ASSERT_TRUE(talvotest::CheckPasses("sox " + tone + " " + b + " fade t 1.5 pad 0.5"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -D -m -v 1 " + a + " -v 1 " + b + " -b 16 " + ref));
    ASSERT_NO_FATAL_FAILURE(Mix(dir.file("crossfaded.wav"), kTone + kHalf));
    EXPECT_LE(Residue(ref, dir.file("crossfaded.wav"), kTone + kHalf), 3.0 / 32768 + 1e-6);
    // Clips that do not overlap have nothing to crossfade: warning 17258, and the command is no
    // step.
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    selection->Clear();
    ASSERT_TRUE(selection->SelectStream(clip));
    MessageBoxClearLog();
    EXPECT_FALSE(doc->RunAudioProcess(kCmdAudXFade, 3, nullptr));
    EXPECT_TRUE(doc->GetUndoHistory().CanRedo()) << "nothing new was kept over the undone crossfade";
    CString warning;
    ASSERT_TRUE(warning.LoadString(17258));
    const auto boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::u16string(warning.GetString()));
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONEXCLAMATION);
}

// What the member connection of the track bus's output parameter index drives.
EnvelopeTarget OutputTarget(CProjectGraph& graph, LONG trackId, size_t index) {
    EnvelopeTarget t{};
    CAudioBus* bus = graph.Manager().BusObject(trackId);
    const BusConnectionList* list = bus ? bus->GetStreamConnections(bus->Outputs()[0].streamId) : nullptr;
    if (!list || index >= list->connections.size() || !list->connections[index]) return t;
    auto* member = static_cast<IParamConnection*>(list->connections[index]->GetEngineConnection());
    if (!member) return t;
    member->GetConnectionType(&t.connectionType);
    member->GetContainerAttributes(&t.containerId, &t.containerNum, &t.containerObjectId);
    member->GetCategoryAttributes(&t.categoryId, &t.categoryClsid);
    member->GetParameterAttributes(&t.parameterType, &t.parameterNum);
    return t;
}

// An envelope of the track's volume re-targeted to its pan: the pan's group takes the envelope's
// value at the now time (0.125 a quarter into a rise 0 .. 0.5 over a half note) and the volume
// is no longer driven; undo drives the volume again and gives the pan back the value it held,
// in its group and in the mixer's connection, redo drives the pan. A target the connection
// refuses (no container) fails and leaves the envelope on the volume.
TEST_F(ClipEditActions, AssignEnvelopeDrivesTheNewParameterAndUndoTheOld) {
    CProjectGraph* graph = Graph();
    ASSERT_NE(graph, nullptr);
    const EnvelopeTarget volume = OutputTarget(*graph, trackId, 0), pan = OutputTarget(*graph, trackId, 1);
    ASSERT_NE(volume.parameterType, GUID_NULL);
    ASSERT_NE(pan.parameterType, GUID_NULL);
    ASSERT_NE(volume.parameterType, pan.parameterType);
    IParamConnectionGroup* volumeGroup = envelopetest::OutputGroupOf(*graph, trackId, 0);
    IParamConnectionGroup* panGroup = envelopetest::OutputGroupOf(*graph, trackId, 1);
    ASSERT_TRUE(volumeGroup && panGroup);
    ITimeConvert* conv = seq->GetTimeServer();
    CStream* envelope = CStream::Create(Track(), 4, 0);
    ASSERT_NE(envelope, nullptr);
    CEvent e = MakeSegment(conv, 0, 1920, 0.0, 0.5);
    ASSERT_EQ(S_OK, envelope->AddEvent(0, &e, 0));
    EnvelopeTarget v = volume;
    ASSERT_EQ(S_OK, envelope->BindEnvelope(&v.containerId, v.containerNum, &v.containerObjectId, &v.parameterType,
                                           v.parameterNum, &v.categoryId, &v.categoryClsid, TRUE));
    seq->SetNowTime(CXTime(conv, Ticks(480)));
    const auto value = [](IParamConnectionGroup* g) {
        double x = -1;
        EXPECT_EQ(S_OK, g->GetValue(&x));
        return x;
    };
    // What the mixer's own connection of the track's pan was last given.
    const auto mixerPan = [&] {
        CAudioBus* bus = graph->Manager().BusObject(trackId);
        const BusConnectionList* list = bus ? bus->GetStreamConnections(bus->Outputs()[0].streamId) : nullptr;
        return list && list->connections.size() > 1 && list->connections[1] ? list->connections[1]->CurrentValue() : -1.0;
    };
    ASSERT_EQ(S_OK, volumeGroup->NotifyEx(nullptr, 0.9, 0.0));
    ASSERT_EQ(S_OK, panGroup->NotifyEx(nullptr, 0.3, 0.0));
    // Switched off, as a controller's group is until something drives it: the envelope's joining
    // switches it on, and undo off again.
    ASSERT_EQ(S_OK, panGroup->EnableGroup(FALSE));

    ASSERT_TRUE(CCmdAssignEnvelope::Assign(doc->GetUndoHistory(), envelope, pan));
    EXPECT_EQ(CCmdAssignEnvelope::ReadTarget(envelope).parameterType, pan.parameterType);
    EXPECT_EQ(panGroup->IsGroupEnabled(), S_OK);
    EXPECT_NEAR(value(panGroup), 0.125, 1e-6);
    EXPECT_NEAR(mixerPan(), 0.125, 1e-6);
    EXPECT_NEAR(value(volumeGroup), 0.9, 1e-6);
    ASSERT_EQ(S_OK, volumeGroup->NotifyEx(nullptr, 0.7, 0.0));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(CCmdAssignEnvelope::ReadTarget(envelope).parameterType, volume.parameterType);
    EXPECT_NEAR(value(volumeGroup), 0.125, 1e-6);
    EXPECT_NEAR(value(panGroup), 0.3, 1e-6) << "the pan keeps the value the envelope gave it";
    EXPECT_NEAR(mixerPan(), 0.3, 1e-6) << "the mixer keeps the pan the envelope gave it";
    EXPECT_EQ(panGroup->IsGroupEnabled(), S_FALSE) << "the pan stays switched on";
    EXPECT_EQ(volumeGroup->IsGroupEnabled(), S_OK);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(CCmdAssignEnvelope::ReadTarget(envelope).parameterType, pan.parameterType);
    EXPECT_EQ(panGroup->IsGroupEnabled(), S_OK);
    EXPECT_NEAR(value(panGroup), 0.125, 1e-6);
    EXPECT_NEAR(mixerPan(), 0.125, 1e-6);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_NEAR(value(panGroup), 0.3, 1e-6);
    EXPECT_NEAR(mixerPan(), 0.3, 1e-6);
    EXPECT_EQ(panGroup->IsGroupEnabled(), S_FALSE);

    EnvelopeTarget refused = pan;
    refused.containerId = GUID_NULL;
    ASSERT_EQ(S_OK, volumeGroup->NotifyEx(nullptr, 0.9, 0.0));
    EXPECT_FALSE(CCmdAssignEnvelope::Assign(doc->GetUndoHistory(), envelope, refused));
    EXPECT_EQ(CCmdAssignEnvelope::ReadTarget(envelope).parameterType, volume.parameterType);
    EXPECT_NEAR(value(volumeGroup), 0.125, 1e-6);
    EXPECT_TRUE(doc->GetUndoHistory().CanRedo());
    volumeGroup->Release();
    panGroup->Release();
}

// The loop clip edits as a table on the tone made a loop: each changes what it says in the
// clip's loop settings, is one undo step whose undo gives the save from before byte for byte and
// whose redo the edited one; a mode that has nothing to do files nothing (restoring a marker
// that is not switched off, a slice index of -1).
TEST_F(ClipEditActions, LoopRemixModesAsATable) {
    CTrkEvtSelection* selection = doc->GetSelection();
    const auto perform = [&](LONG mode, const LoopRemixParams& p) {
        return CCmdLoopRemix::Perform(selection, doc->GetUndoHistory(), clip, mode, p);
    };
    LoopRemixParams looping;
    looping.looping = TRUE;
    ASSERT_TRUE(perform(kSetLooping, looping));
    CStreamLoopRemix* loop = clip->FindLoopRemix();
    ASSERT_NE(loop, nullptr);
    ASSERT_TRUE(loop->IsLooping());
    EXPECT_FALSE(loop->IsBeatMode());
    const auto markers = [this] { return clip->FindLoopRemix()->GetMarkers().GetMarkerCount(); };
    const LONG baseMarkers = markers();
    struct Case {
        const char* name;
        LONG mode;
        std::function<void(LoopRemixParams&)> set;
        std::function<bool()> holds;  // null: the mode refuses and files nothing
    };
    const Case cases[] = {
        {"add a slice marker", kAddSliceMarker, [](LoopRemixParams& p) { p.position = Ticks(480); },
         [&] { return markers() == baseMarkers + 1; }},
        {"restore a marker that is on", kRestoreSliceMarker, [](LoopRemixParams& p) { p.markerIndex = 0; }, nullptr},
        {"remove a marker past the list", kRemoveSliceMarker, [](LoopRemixParams& p) { p.markerIndex = 99; }, nullptr},
        {"gain of slice -1", kSetSliceGain, [](LoopRemixParams& p) { p.sliceGain = 0.5f; }, nullptr},
        {"gain of slice 0", kSetSliceGain, [](LoopRemixParams& p) { p.sliceIndex = 0; p.sliceGain = 0.5f; },
         [this] { return clip->FindLoopRemix()->GetSliceGain(0) == 0.5f; }},
        {"pan of slice 0", kSetSlicePan, [](LoopRemixParams& p) { p.sliceIndex = 0; p.slicePan = 0.25f; },
         [this] { return clip->FindLoopRemix()->GetSlicePan(0) == 0.25f; }},
        {"transpose slice 0", kSetSliceTranspose, [](LoopRemixParams& p) { p.sliceIndex = 0; p.sliceTranspose = 3; },
         [this] { return clip->FindLoopRemix()->GetSliceSemitones(0) == 3; }},
        {"pitch an octave up", kSetLoopPitch, [](LoopRemixParams& p) { p.pitchRatio = 2.0; },
         [this] { return clip->FindLoopRemix()->GetPitchRatio() == 2.0; }},
        {"the loop's tempo", kSetLoopTempo, [](LoopRemixParams& p) { p.tempo = 100.0; },
         [this] { return clip->FindLoopRemix()->GetSourceTempo() == 100.0; }},
        {"follow the project's pitch", kSetLoopFlag, [](LoopRemixParams& p) { p.loopFlag = TRUE; },
         [this] { return clip->FindLoopRemix()->GetFollowPitch() == TRUE; }},
        {"root note", kSetLoopOption, [](LoopRemixParams& p) { p.loopOption = 62; },
         [this] { return clip->FindLoopRemix()->GetRootNote() == 62; }},
        {"follow the project's tempo", kSetTempoFollow, [](LoopRemixParams& p) { p.tempoFollow = TRUE; },
         [this] { return clip->FindLoopRemix()->IsBeatMode() == TRUE; }},
        {"loop length", kSetLoopLength, [](LoopRemixParams& p) { p.length = Ticks(960); },
         [this] { return clip->GetLength().GetFixedTicks(&clip->GetAbsStart()) == Ticks(960); }},
        {"properties: a new name", kApplyClipProperties,
         [](LoopRemixParams& p) { p.looping = TRUE; p.name = u"Riff"; p.pitchRatio = 1.0; },
         [this] { return CString(clip->GetName()) == CString(u"Riff"); }},
    };
    for (const Case& c : cases) {
        LoopRemixParams p;
        c.set(p);
        if (!c.holds) {
            const LONG cursor = doc->GetUndoHistory().GetCursor();
            const std::string before = Save("before.tvp");
            EXPECT_FALSE(perform(c.mode, p)) << c.name;
            EXPECT_EQ(doc->GetUndoHistory().GetCursor(), cursor) << c.name;
            EXPECT_TRUE(Save("after.tvp") == before) << c.name;
            continue;
        }
        ExpectUndoRedoBytes(c.name, [&] { return perform(c.mode, p); });
        EXPECT_TRUE(c.holds()) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
    }
    // Following the project's tempo slices the loop on a grid of automatic markers; one switched
    // off cuts again once restored.
    LoopRemixParams follow;
    follow.tempoFollow = TRUE;
    ASSERT_TRUE(perform(kSetTempoFollow, follow));
    const auto& list = clip->FindLoopRemix()->GetMarkers().GetMarkers();
    LONG automatic = -1;
    for (size_t i = 0; i < list.size() && automatic < 0; ++i)
        if (list[i].kind == CLoopMarkerManager::kAutomatic) automatic = LONG(i);
    ASSERT_GE(automatic, 0) << list.size();
    LoopRemixParams at;
    at.markerIndex = automatic;
    ASSERT_TRUE(perform(kDisableSliceMarker, at));
    ASSERT_TRUE(clip->FindLoopRemix()->GetMarkers().GetMarkers()[size_t(automatic)].disabled);
    ExpectUndoRedoBytes("restore", [&] { return perform(kRestoreSliceMarker, at); });
    EXPECT_FALSE(clip->FindLoopRemix()->GetMarkers().GetMarkers()[size_t(automatic)].disabled);
}

// Made a loop, a clip of six hits every 0.33 s (each a 1 kHz tone dying away over 0.2 s) is cut
// at its onsets: the loop's transients are detected from its audio, a marker stands within 5 ms
// of each hit after the first (the one at 0 cuts nothing) and the clip is six slices. Undone, it
// is one clip without transients again.
TEST_F(ClipEditActions, MadeALoopAClipIsSlicedAtTheOnsetsOfItsAudio) {
    CStream* hits = SoxClipOnNewTrack("hits.wav", "0.2 sine 1000 vol 0.8 fade q 0 0.2 0.2 pad 0 0.13 repeat 5");
    ASSERT_NE(hits, nullptr);
    LoopRemixParams looping;
    looping.looping = TRUE;
    ASSERT_TRUE(CCmdLoopRemix::Perform(doc->GetSelection(), doc->GetUndoHistory(), hits, kSetLooping, looping));
    CStreamLoopRemix* loop = hits->FindLoopRemix();
    ASSERT_NE(loop, nullptr);
    const LONG period = LONG(0.33 * kRate + 0.5);
    std::vector<LONG> found;
    const double ticksPerSample = loop->GetFixedTicksPerSample();
    ASSERT_GT(ticksPerSample, 0.0);
    for (const LoopMarker& m : loop->GetMarkers().GetMarkers()) found.push_back(LONG(double(m.position) / ticksPerSample + 0.5));
    ASSERT_EQ(found.size(), 5u) << ::testing::PrintToString(found);
    for (size_t k = 0; k < found.size(); ++k) EXPECT_NEAR(found[k], period * LONG(k + 1), 220) << "hit " << k + 1;
    EXPECT_GE(loop->GetTransients().size(), 6u);
    EXPECT_EQ(hits->GetEventCount(), 6);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    CTrack* track = hits->GetTrack();
    ASSERT_EQ(track->GetClipCount(), 1);
    CStream* back = track->GetClipAt(0);
    EXPECT_EQ(back->GetEventCount(), 1);
    EXPECT_TRUE(!back->FindLoopRemix() || back->FindLoopRemix()->GetTransients().empty());
}

// A four-second tone made a beat-mode loop (8 beats at 120, sliced on the grid): each loop edit
// undone gives back the slices it had, as many and each starting where it did, and redone the
// ones the edit made; a slice edit after the undo still reaches any slice.
TEST_F(ClipEditActions, LoopEditsUndoneAndRedoneKeepTheSlices) {
    CStream* four = FourSecondBeatLoop();
    ASSERT_NE(four, nullptr);
    const auto perform = [&](LONG mode, const LoopRemixParams& p) { return LoopEdit(four, mode, p); };
    // The slices of one loop: each one's time after the first and its samples.
    const auto slices = [&] {
        std::vector<std::pair<LONGLONG, LONGLONG>> out;
        const LONG n = four->FindLoopRemix()->GetSlicesPerLoop();
        LONGLONG first = -1;
        for (LONG i = 0; i < four->GetEventCount() && LONG(out.size()) < n; ++i) {
            const CEvent* e = four->GetEventAt(i);
            const CAudEvent* a = e ? e->GetAudEvent() : nullptr;
            if (!a) continue;
            const LONGLONG at = e->GetFixedTicksFrom(four->GetAbsStart());
            if (first < 0) first = at;
            out.push_back({at - first, a->GetLength()});
        }
        return out;
    };
    ASSERT_GT(slices().size(), 4u);
    // The slices' starts in ticks.
    const auto starts = [&] {
        std::vector<LONGLONG> out;
        for (const auto& [at, samples] : slices()) out.push_back(at / Ticks(1));
        return out;
    };
    // As many starts as given, a step of ticks apart from 0.
    const auto grid = [](LONG count, LONG step) {
        std::vector<LONGLONG> out;
        for (LONG k = 0; k < count; ++k) out.push_back(LONGLONG(k) * step);
        return out;
    };
    // Eighth notes: 16 slices, 480 ticks apart.
    ASSERT_EQ(starts(), grid(16, 480));
    struct Case {
        const char* name;
        LONG mode;
        std::function<void(LoopRemixParams&)> set;
        LONG slices, step;  // after the edit
    };
    const Case cases[] = {
        {"gain of slice 3", kSetSliceGain, [](LoopRemixParams& p) { p.sliceIndex = 3; p.sliceGain = 0.5f; }, 16, 480},
        // Eighth notes of 16 beats in the same 4 s.
        {"16 beats at 240", kSetLoopBeats, [](LoopRemixParams& p) { p.beats = 16; p.tempo = 240.0; }, 32, 480},
        {"sliced at quarters", kSetSlicing, [](LoopRemixParams& p) { p.slicingMode = 3; p.slicingSensitivity = 90; },
         8, 960},
    };
    for (const Case& c : cases) {
        LoopRemixParams p;
        c.set(p);
        const auto before = slices();
        ASSERT_TRUE(perform(c.mode, p)) << c.name;
        const auto after = slices();
        EXPECT_EQ(starts(), grid(c.slices, c.step)) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
        EXPECT_EQ(slices(), before) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Redo()) << c.name;
        EXPECT_EQ(slices(), after) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
        EXPECT_EQ(slices(), before) << c.name;
        // The last slice takes an edit after the undo.
        LoopRemixParams gain;
        gain.sliceIndex = LONG(before.size()) - 1;
        gain.sliceGain = 0.25f;
        ASSERT_TRUE(perform(kSetSliceGain, gain)) << c.name;
        EXPECT_EQ(four->FindLoopRemix()->GetSliceGain(gain.sliceIndex), 0.25f) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
    }
}

// 16 beats asked of the four-second loop of 8 beats, after an edit of one slice: 16 beats in 4 s
// are 240 a minute, so the loop's tempo becomes 240 and its 176,400 samples are one loop of
// 16 x 960 ticks.
TEST_F(ClipEditActions, NewBeatsOfALoopTakeTheTempoItsAudioSpans) {
    CStream* four = FourSecondBeatLoop();
    ASSERT_NE(four, nullptr);
    LoopRemixParams gain;
    gain.sliceIndex = 0;
    gain.sliceGain = 0.5f;
    ASSERT_TRUE(LoopEdit(four, kSetSliceGain, gain));
    loopedit::CLoopEdits edits(doc.get(), four);
    ASSERT_EQ(edits.SetBeatCount(16), loopedit::Result::Issued);
    CStreamLoopRemix* loop = four->FindLoopRemix();
    EXPECT_EQ(loop->GetBeats(), 16u);
    EXPECT_DOUBLE_EQ(loop->GetSourceTempo(), 240.0);
    EXPECT_EQ(loop->GetLoopLength(), Ticks(16 * 960));
    EXPECT_EQ(loop->GetContentSamples(TRUE), 4 * kRate);
}

// A looping clip split in two: both parts loop with the clip's settings (the edit works on
// copies of the clip that take its place), and undo gives back the one clip with them.
TEST_F(ClipEditActions, ALoopingClipSplitKeepsItsLoopSettingsInBothParts) {
    CTrkEvtSelection* selection = doc->GetSelection();
    LoopRemixParams looping;
    looping.looping = TRUE;
    ASSERT_TRUE(CCmdLoopRemix::Perform(selection, doc->GetUndoHistory(), clip, kSetLooping, looping));
    LoopRemixParams root;
    root.loopOption = 62;
    ASSERT_TRUE(CCmdLoopRemix::Perform(selection, doc->GetUndoHistory(), clip, kSetLoopOption, root));
    const auto loopsAt62 = [](CStream* c) {
        const CStreamLoopRemix* loop = c->FindLoopRemix();
        return loop && loop->IsLooping() && loop->GetRootNote() == 62;
    };
    SelectClip(clip);
    SplitClipsOptions o;
    o.time = clipstest::SampleTime(seq, kHalf).GetFixedTicks();
    ExpectUndoRedoBytes("split", [&] { return doc->RunCommand(new CCmdSplitClips(o)); });
    ASSERT_EQ(Track()->GetClipCount(), 2);
    for (LONG i = 0; i < 2; ++i) EXPECT_TRUE(loopsAt62(Track()->GetClipAt(i))) << i;
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    ASSERT_EQ(Track()->GetClipCount(), 1);
    EXPECT_TRUE(loopsAt62(Track()->GetClipAt(0)));
}

// Zero-crossing snapping on a clip of sox's 441 Hz sine (without dither: a zero every 50
// samples from sample 50 on, positive over 1001..1049): from 1020 the crossings are 1049 forward
// (the sample before a zero) and 1001 backward (the sample after one), and the nearer wins; a
// time before the clip stays.
TEST_F(ClipEditActions, ATimeSnapsToTheNearestZeroCrossingOfTheAudio) {
    const std::string sine = dir.file("data/sine.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -D -n -r 44100 -c 1 -b 16 " + sine + " synth 1 sine 441"));
    const LONG at = 4 * kHalf;
    CStream* mono = clipstest::Import(seq, trackId, sine, at);
    ASSERT_NE(mono, nullptr);
    std::vector<LONG> buffer;
    const auto snapped = [&](LONG sample) {
        const LONGLONG t = clipstest::SampleTime(seq, at + sample).GetFixedTicks();
        return LONG(CXTime(seq->GetTimeServer(), SnapTicksToZeroCrossing(mono, t, &buffer)).GetSamples()) - at;
    };
    EXPECT_EQ(snapped(1020), 1001);
    EXPECT_EQ(snapped(1040), 1049);
    EXPECT_EQ(snapped(1000), 1000);
    const LONGLONG before = clipstest::SampleTime(seq, at - 100).GetFixedTicks();
    EXPECT_EQ(SnapTicksToZeroCrossing(mono, before, &buffer), before);
}

// Isolation on a track shown in layers: the selected later clip sounds whole, the earlier one is
// muted over the time the later covers (to its own end, so no return to sounding follows), and
// the group undone takes both back. On a track not shown in layers nothing is made.
TEST_F(ClipEditActions, IsolationMutesTheOtherLayersUnderTheSelection) {
    CStream* later = clipstest::Import(seq, trackId, tone, kHalf);
    ASSERT_NE(later, nullptr);
    clipstest::SetClipMuted(later, TRUE);
    CTrkEvtSelection* selection = doc->GetSelection();
    selection->Clear();
    ASSERT_TRUE(selection->SelectStream(later));
    CUndoComposite* group = nullptr;
    ASSERT_TRUE(CCmdClipMute::IsolateSelection(selection, &group));
    EXPECT_EQ(group, nullptr);
    Track()->SetTag(1);
    const std::string before = Save("before.tvp");
    ASSERT_TRUE(CCmdClipMute::IsolateSelection(selection, &group));
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(File(group));
    IClip* object = clipstest::ClipObjectOf(later);
    ASSERT_NE(object, nullptr);
    EXPECT_FALSE(object->TestFlags(1));
    EXPECT_EQ(MuteSegments(clip), (std::vector<std::string>{"0 0", "22050 1"}));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_TRUE(object->TestFlags(1));
    EXPECT_EQ(CCmdClipMuteByTime::FindMuteEnvelope(clip), nullptr);
    object->Release();
    EXPECT_TRUE(Save("after.tvp") == before);
}

// The engine's time-stretch analysis on a clip of sox's 220 Hz sine: every period it reports
// is 200 +/- 1 samples (44100 / 220 = 200.45), one about every 200 frames.
TEST_F(ClipEditActions, TheEnginesAnalysisReportsThePeriodsOfASine) {
    const std::string low = dir.file("data/low.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 -b 16 " + low + " synth 2 sine 220 gain -6"));
    CStream* stream = clipstest::Import(seq, trackId, low, 3 * kRate);
    ASSERT_NE(stream, nullptr);
    auto* audio = dynamic_cast<CAudClip*>(stream->GetEventAt(0)->GetAudEvent());
    ASSERT_NE(audio, nullptr);
    struct Log final : IPitchSink {
        void OnPeriod(int frames, double strength) override { periods.emplace_back(frames, strength); }
        std::vector<std::pair<int, double>> periods;
    } log;
    ASSERT_TRUE(DetectClipPitch(this->audio->TimeStretch(), *audio, 0, audio->GetLength(), 110.0, 1760.0, &log, 0, nullptr));
    int voiced = 0, near = 0;
    for (const auto& [frames, strength] : log.periods) {
        if (strength < 0) continue;
        ++voiced;
        near += std::abs(frames - 200) <= 1;
    }
    EXPECT_GT(voiced, 2 * kRate / 200 - 20);
    EXPECT_EQ(near, voiced);
}

class ClipEditActionsNoStretch : public ClipEditActions {
protected:
    bool WithStretch() const override { return false; }
};

// The command ran and failed with one message box, holding the text.
void ExpectOneBoxSaying(const std::u16string& text) {
    const auto boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(text), std::u16string::npos);
}

// Without the time-stretch analysis Pitch Detect has nothing to run: it says so, and the project
// is as it was.
TEST_F(ClipEditActionsNoStretch, PitchDetectSaysItCannotAndChangesNothing) {
    ASSERT_TRUE(audio->IsOpen()) << "the engine opens without the plug-in";
    EXPECT_EQ(audio->TimeStretch(), nullptr);
    SelectClip(clip);
    const std::string before = Save("before.tvp");
    MessageBoxClearLog();
    EXPECT_FALSE(doc->RunAudioProcess(kCmdAudPitchDetect, 0, nullptr));
    ExpectOneBoxSaying(u"time-stretch");
    EXPECT_FALSE(doc->GetUndoHistory().CanUndo());
    EXPECT_TRUE(Save("after.tvp") == before);
}

// Pitch Detect over the 440 Hz tone: a new MIDI track after the audio track gets one clip with
// one note, key 69 at velocity 64, over the tone's two seconds (less the few periods the
// analysis needs to settle), and pitch-wheel events only near the centre. One undo step; undone, the project saves as before; a range past the clip finds no
// pitch, says so and is no step.
TEST_F(ClipEditActions, PitchDetectWritesTheToneAsOneNoteOnANewTrack) {
    SelectClip(clip);
    const std::string before = Save("before.tvp");
    const LONG tracks = seq->GetTrackCount(FALSE);
    doc->PitchOptions().destTrack = tracks + 1;
    MessageBoxClearLog();
    ASSERT_TRUE(doc->RunAudioProcess(kCmdAudPitchDetect, 0, nullptr));
    EXPECT_TRUE(MessageBoxLog().empty());
    ASSERT_EQ(seq->GetTrackCount(FALSE), tracks + 1);
    CTrack* made = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrackById(seq->TrackIndexToId(tracks), &made));
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->GetClipCount(), 1);
    CStream* notes = made->GetClipAt(0);
    std::vector<std::tuple<LONG, int, int, LONG>> found;  // tick, key, velocity, duration
    int wheels = 0;
    for (LONG i = 0; i < notes->GetEventCount(); ++i) {
        LONGLONG at = 0;
        CEvent* ev = notes->GetEventAt(i, &at);
        ASSERT_NE(ev, nullptr);
        if (ev->GetKind() == EventKind::NOTE) {
            found.emplace_back(LONG(at >> 16), ev->GetKey(), ev->GetVelocity(), LONG(ev->GetDurationTicks()));
        } else if (ev->GetKind() == EventKind::WHEEL) {
            ++wheels;
            // Whole-frame periods of 100 or 101 frames are 441 Hz or 436.6 Hz: within a fifth of a
            // semitone of A (a bend range of 2 semitones).
            EXPECT_NEAR(ev->GetValue14(), 8192, 8191 / 2 / 5);
        }
    }
    ASSERT_EQ(found.size(), 1u);
    const auto [tick, key, velocity, duration] = found[0];
    EXPECT_EQ(key, 69);
    EXPECT_EQ(velocity, 64);
    const auto ticksOf = [&](LONG samples) {
        CXTime t(seq->GetTimeServer(), 0);
        t.SetSamples(samples, kRate);
        return t.GetRoundedTicks();
    };
    const LONG end = ticksOf(2 * kRate), settle = ticksOf(kRate / 20);
    EXPECT_LT(tick, settle);
    EXPECT_NEAR(tick + duration, end, settle);
    EXPECT_LT(wheels, 10);
    const std::string detected = Save("detected.tvp");
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(seq->GetTrackCount(FALSE), tracks);
    EXPECT_TRUE(Save("undone.tvp") == before);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(seq->GetTrackCount(FALSE), tracks + 1);
    EXPECT_TRUE(Save("redone.tvp") == detected);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_FALSE(doc->GetUndoHistory().CanUndo());

    // Nothing sounds after the tone: no pitch, no step.
    doc->GetSelection()->Clear();
    ASSERT_TRUE(doc->GetSelection()->SelectStream(clip));
    doc->GetSelection()->SetTimes(LONGLONG(end + settle) << 16, LONGLONG(2 * end) << 16, FALSE);
    MessageBoxClearLog();
    EXPECT_FALSE(doc->RunAudioProcess(kCmdAudPitchDetect, 0, nullptr));
    ExpectOneBoxSaying(u"No clear pitch");
    EXPECT_FALSE(doc->GetUndoHistory().CanUndo());
    EXPECT_EQ(seq->GetTrackCount(FALSE), tracks);
}

// Remove Silence with split clips over sox's tone / 1 s of silence / tone on a track of its own,
// beside a square wave (loud from its first sample) on another: the gated clip becomes two clips
// of about a second each, at the tones' places, and the square wave's clip, where the gate found
// nothing, keeps its window. One undo step; undone, the project saves as before.
TEST_F(ClipEditActions, RemoveSilenceSplitsAClipAtItsSilenceIntoTheSoundingPieces) {
    LONG other = -1, loud = -1;
    CStream* squareClip = nullptr;
    CStream* gappedClip = GappedClipBesideASquare(&squareClip, &other, &loud);
    ASSERT_NE(gappedClip, nullptr);
    CTrkEvtSelection* selection = doc->GetSelection();
    selection->Clear();
    ASSERT_TRUE(selection->SelectStream(gappedClip));
    ASSERT_TRUE(selection->SelectStream(squareClip));
    const std::string before = Save("before.tvp");
    std::shared_ptr<AudioProcessRun> run = doc->MakeAudioProcessRun();
    ASSERT_TRUE(run);
    ASSERT_TRUE(doc->RunCommand(new CCmdAudRemoveSilence(run, SplittingGate())));
    CTrack* track = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrackById(other, &track));
    ASSERT_EQ(track->GetClipCount(), 2);
    std::vector<std::pair<LONGLONG, LONGLONG>> pieces;
    for (LONG i = 0; i < 2; ++i) {
        CStream* s = track->GetClipAt(i);
        pieces.emplace_back(s->GetAbsStart().GetSamples(nullptr, kRate), s->GetAbsEnd().GetSamples(nullptr, kRate));
    }
    std::sort(pieces.begin(), pieces.end());
    // The gate opens a little into each tone and closes its release after the first ends.
    EXPECT_NEAR(double(pieces[0].first), 0, 441);
    EXPECT_GT(pieces[0].second, 44100);
    EXPECT_LT(pieces[0].second, 44100 + 4410);
    EXPECT_NEAR(double(pieces[1].first), 2 * 44100, 1000);
    EXPECT_EQ(pieces[1].second, 3 * 44100);
    CTrack* loudTrack = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrackById(loud, &loudTrack));
    ASSERT_EQ(loudTrack->GetClipCount(), 1);
    EXPECT_EQ(loudTrack->GetClipAt(0), squareClip);
    EXPECT_EQ(squareClip->GetAbsStart().GetSamples(nullptr, kRate), 0);
    EXPECT_EQ(squareClip->GetAbsEnd().GetSamples(nullptr, kRate), kTone);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(track->GetClipCount(), 1);
    EXPECT_TRUE(Save("undone.tvp") == before);
}

// Remove Silence splitting clips over a clip with a silent second and a square wave the gate
// never closes on, each with a volume envelope at half the gain: the square's clip keeps its
// envelope and is heard at half its level (sox's "vol 0.5"); the split clip's first piece keeps
// its share of its envelope. Undone, the save is the one from before; redone, the same pieces.
TEST_F(ClipEditActions, RemoveSilenceLeavesTheEnvelopesOfAClipItFoundNoSilenceIn) {
    LONG other = -1, loud = -1;
    CStream* squareClip = nullptr;
    CStream* gappedClip = GappedClipBesideASquare(&squareClip, &other, &loud);
    ASSERT_NE(gappedClip, nullptr);
    const double half = double(GainToFaderPosition(0.5f));
    ASSERT_NO_FATAL_FAILURE(GiveClipEnvelope(gappedClip, PARAM_TYPE_VOLUME, half));
    ASSERT_NO_FATAL_FAILURE(GiveClipEnvelope(squareClip, PARAM_TYPE_VOLUME, half));
    CTrkEvtSelection* selection = doc->GetSelection();
    selection->Clear();
    ASSERT_TRUE(selection->SelectStream(gappedClip));
    ASSERT_TRUE(selection->SelectStream(squareClip));
    const std::string before = Save("before.tvp");
    ASSERT_TRUE(doc->RunCommand(new CCmdAudRemoveSilence(doc->MakeAudioProcessRun(), SplittingGate())));
    CTrack* track = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrackById(other, &track));
    // The pieces, by their start (the envelopes are listed clips of the track as well).
    std::vector<CStream*> pieces;
    for (LONG i = 0; i < track->GetClipCount(); ++i)
        if (!CTrack::IsClipContainerEnvelope(track->GetClipAt(i))) pieces.push_back(track->GetClipAt(i));
    ASSERT_EQ(pieces.size(), 2u) << "the gate split the clip";
    std::sort(pieces.begin(), pieces.end(), [](CStream* x, CStream* y) {
        return x->GetAbsStart().GetSamples(nullptr, kRate) < y->GetAbsStart().GetSamples(nullptr, kRate);
    });
    EXPECT_NE(pieces[0]->FindClipEnvelope(PARAM_TYPE_VOLUME), nullptr) << "the first piece's share";
    CStream* kept = squareClip->FindClipEnvelope(PARAM_TYPE_VOLUME);
    ASSERT_NE(kept, nullptr) << "the square's envelope";
    ASSERT_EQ(kept->GetEventCount(), 1);
    ASSERT_NE(kept->GetEventAt(0)->GetShapeEvent(), nullptr);
    EXPECT_DOUBLE_EQ(kept->GetEventAt(0)->GetShapeEvent()->GetStartValue(), half);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(savetest::FirstDifference(Save("undone.tvp"), before), std::string());
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    ASSERT_EQ(squareClip->FindClipEnvelope(PARAM_TYPE_VOLUME), kept);
    // Heard alone (playing marks the project as played), the square plays at half its level.
    clipstest::SetClipMuted(clip, TRUE);
    for (CStream* piece : pieces) clipstest::SetClipMuted(piece, TRUE);
    const std::string ref = dir.file("square-half.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("data/square.wav") + " " + ref + " vol 0.5"));
    ASSERT_NO_FATAL_FAILURE(Mix(dir.file("square-mix.wav")));
    EXPECT_LE(Residue(ref, dir.file("square-mix.wav")), 1.0 / 32768 + 1e-6);
}

// The project's audio rewritten at 24 and then at 32 bits: the clip's new file has the width
// (soxi) and the tone's samples (sox: the difference with the original is silent).
TEST_F(ClipEditActions, ConvertProjectAudioRewritesEveryClipAtTheBitDepth) {
    for (const auto& [bits, encoding] : {std::pair<LONG, const char*>{24, "Signed Integer PCM"}, {32, "Floating Point PCM"}}) {
        ASSERT_TRUE(doc->ConvertProjectAudio(bits, TRUE)) << std::hex << PeekLastEngineErrorWord();
        CEvent* ev = clip->GetEventAt(0);
        auto* audio = ev ? dynamic_cast<CAudClip*>(ev->GetAudEvent()) : nullptr;
        ASSERT_NE(audio, nullptr);
        ASSERT_GT(audio->GetImp()->GetCount(), 0);
        CFileRef* ref = audio->GetImp()->At(0)->fileRef;
        ASSERT_NE(ref, nullptr);
        const std::string path = TalvoNativePath(ref->GetPath());
        EXPECT_EQ(talvotest::ToolFirstLine("soxi -b '" + path + "'"), std::to_string(bits));
        EXPECT_EQ(talvotest::ToolFirstLine("soxi -e '" + path + "'"), encoding);
        EXPECT_EQ(talvotest::ToolFirstLine("soxi -s '" + path + "'"), std::to_string(kTone));
        EXPECT_EQ(talvotest::ToolFirstLine("sox -m -v 1 '" + tone + "' -v -1 '" + path +
                                           "' -n stat 2>&1 | sed -n 's/^Maximum amplitude: *//p'"),
                  "0.000000");
    }
}

// The file the first audio event of the clip plays; empty when it has none.
std::string ClipFile(CStream* c) {
    CEvent* ev = c ? c->GetEventAt(0) : nullptr;
    auto* audio = ev ? dynamic_cast<CAudClip*>(ev->GetAudEvent()) : nullptr;
    if (!audio || !audio->GetImp() || audio->GetImp()->GetCount() < 1) return std::string();
    CFileRef* ref = audio->GetImp()->At(0)->fileRef;
    return ref ? TalvoNativePath(ref->GetPath()) : std::string();
}

// sox's "Maximum amplitude" of what the command line gives to "-n stat".
double SoxPeak(const std::string& input) {
    const std::string v =
        talvotest::ToolFirstLine("sox " + input + " -n stat 2>&1 | sed -n 's/^Maximum amplitude: *//p'");
    return v.empty() ? -1.0 : std::stod(v);
}

// The audio commands over clips at their edges: a clip of one sample is processed as sox would
// process it; a clip of six channels is reversed, normalized and freed of each channel's own DC
// offset, and the stereo gain matrix refuses it with its message; an empty clip and a fade given
// no curve (as a macro runs it) change nothing and leave no undo step.
TEST_F(ClipEditActions, AudioCommandsOnAOneSampleAnEmptyAndASixChannelClip) {
    const std::string one = dir.file("data/one.wav"), zero = dir.file("data/zero.wav"), six = dir.file("data/six.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + one + " synth 1s square 440 gain -6"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + zero + " trim 0 0"));
    // Each channel its own tone and its own offset.
    std::string merge = "sox -M";
    for (int c = 1; c <= 6; ++c) {
        const std::string part = dir.file("data/c" + std::to_string(c) + ".wav");
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 -b 16 " + part + " synth 0.5 sine " +
                                           std::to_string(300 + 100 * c) + " gain -9 dcshift 0.0" + std::to_string(c)));
        merge += " " + part;
    }
    ASSERT_TRUE(talvotest::CheckPasses(merge + " " + six));
    const auto place = [&](const std::string& path) {
        const LONG t = clipstest::NewAudioTrack(*engine, seq);
        return t >= 0 ? clipstest::Import(seq, t, path, kRate) : nullptr;
    };
    CStream* oneClip = place(one);
    CStream* zeroClip = place(zero);
    CStream* sixClip = place(six);
    ASSERT_NE(oneClip, nullptr);
    ASSERT_NE(zeroClip, nullptr);
    ASSERT_NE(sixClip, nullptr);
    GainParams inverted;
    inverted.invertLeft = inverted.invertRight = TRUE;
    const auto run = [&](UINT command) -> BOOL {
        switch (command) {
        case kCmdAudNormalize:
            return doc->RunCommand(new CCmdAudNormalize(doc->MakeAudioProcessRun(), -1.0));
        case kCmdAudGain:
            return doc->RunCommand(new CCmdAudGain(doc->MakeAudioProcessRun(), inverted));
        case kCmdAudFade:
            return doc->RunCommand(new CCmdAudFade(doc->MakeAudioProcessRun(), nullptr));
        default:
            return doc->RunAudioProcess(command, 0, nullptr);
        }
    };
    // Done and checked against sox, then undone to the save from before.
    struct Done {
        const char* name;
        CStream* clip;
        std::string source;
        UINT command;
        std::function<void(const std::string& source, const std::string& made)> check;
    };
    const Done done[] = {
        {"one sample reversed", oneClip, one, kCmdAudReverse,
         [](const std::string& source, const std::string& made) {
             EXPECT_EQ(talvotest::ToolFirstLine("soxi -s " + made), "1");
             EXPECT_EQ(SoxPeak("-m -v 1 " + source + " -v -1 " + made), 0.0);
         }},
        {"one sample normalized", oneClip, one, kCmdAudNormalize,
         [](const std::string&, const std::string& made) { EXPECT_NEAR(SoxPeak(made), 0.891, 0.001); }},
        {"one sample inverted", oneClip, one, kCmdAudGain,
         [](const std::string& source, const std::string& made) {
             EXPECT_GT(SoxPeak(source), 0.4);
             EXPECT_LE(SoxPeak("-m " + source + " " + made), 1.0 / 32768);
         }},
        {"six channels reversed", sixClip, six, kCmdAudReverse,
         [this](const std::string& source, const std::string& made) {
             const std::string ref = dir.file("six-reversed.wav");
             ASSERT_TRUE(talvotest::CheckPasses("sox " + source + " " + ref + " reverse"));
             EXPECT_EQ(talvotest::ToolFirstLine("soxi -c " + made), "6");
             EXPECT_LE(SoxPeak("-m -v 1 " + ref + " -v -1 " + made), 1.0 / 32768);
         }},
        {"six channels normalized", sixClip, six, kCmdAudNormalize,
         [](const std::string&, const std::string& made) { EXPECT_NEAR(SoxPeak(made), 0.891, 0.001); }},
        {"six channels without their offsets", sixClip, six, kCmdAudRemoveDC,
         [](const std::string& source, const std::string& made) {
             for (int c = 1; c <= 6; ++c) {
                 const auto mean = [c](const std::string& f) {
                     return std::stod(talvotest::ToolFirstLine("sox " + f + " -n remix " + std::to_string(c) +
                                                               " stat 2>&1 | sed -n 's/^Mean    amplitude: *//p'"));
                 };
                 EXPECT_NEAR(mean(source), 0.01 * c, 0.002) << c;
                 EXPECT_NEAR(mean(made), 0.0, 0.0005) << c;
             }
         }},
    };
    for (const Done& d : done) {
        SelectClip(d.clip);
        const std::string before = Save("before.tvp");
        ASSERT_TRUE(run(d.command)) << d.name;
        const std::string made = ClipFile(d.clip);
        ASSERT_NE(made, d.source) << d.name;
        ASSERT_NO_FATAL_FAILURE(d.check(d.source, made)) << d.name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << d.name;
        EXPECT_EQ(ClipFile(d.clip), d.source) << d.name;
        EXPECT_TRUE(Save("undone.tvp") == before) << d.name;
    }

    // Refused: nothing changes and nothing is left to undo; only the gain says why.
    CString stereoOnly;
    ASSERT_TRUE(stereoOnly.LoadString(34487));
    struct Refused {
        const char* name;
        CStream* clip;
        UINT command;
        const char16_t* message;
    };
    std::vector<Refused> refused = {{"six channels through the gain", sixClip, kCmdAudGain, stereoOnly.GetString()},
                                    {"a fade with no curve", oneClip, kCmdAudFade, nullptr},
                                    {"a fade with no curve over six channels", sixClip, kCmdAudFade, nullptr}};
    for (UINT command : {kCmdAudReverse, kCmdAudNormalize, kCmdAudGain, kCmdAudRemoveDC})
        refused.push_back({"an empty clip", zeroClip, command, nullptr});
    for (const Refused& r : refused) {
        SelectClip(r.clip);
        const std::string before = Save("before.tvp");
        const std::string file = ClipFile(r.clip);
        const int steps = doc->GetUndoHistory().GetCount();
        MessageBoxClearLog();
        EXPECT_FALSE(run(r.command)) << r.name << " " << r.command;
        const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
        if (r.message) {
            ASSERT_EQ(boxes.size(), 1u) << r.name;
            EXPECT_EQ(boxes[0].text, std::u16string(r.message)) << r.name;
        } else {
            EXPECT_TRUE(boxes.empty()) << r.name << " " << r.command;
        }
        EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps) << r.name << " " << r.command;
        EXPECT_EQ(ClipFile(r.clip), file) << r.name << " " << r.command;
        EXPECT_TRUE(Save("after.tvp") == before) << r.name << " " << r.command;
    }
}

// A bit-depth conversion whose new file cannot be written (the audio folder lies under a file)
// fails and leaves the clip on its 16-bit file; the reason for the user's message is the folder
// the document could not make, spent once read. Without a pending error of the document's own,
// the engine's error is the reason. With the folder back, the conversion goes through.
TEST_F(ClipEditActions, ABitDepthConversionThatCannotWriteKeepsTheClipAndGivesItsReason) {
    CAudDocument* audio = CProjectEngineObjects::EngineDocument(seq->GetAudioDocument());
    ASSERT_NE(audio, nullptr);
    std::ofstream(dir.file("blocker")) << "a file, not a folder";
    const std::u16string folder = audio->GetDataFolder() ? audio->GetDataFolder() : u"";
    audio->SetDataFolder(TalvoWidePath(dir.file("blocker/audio")).c_str());
    SetLastEngineErrorWord(S_OK);
    const std::string file = ClipFile(clip);
    ASSERT_FALSE(file.empty());
    EXPECT_FALSE(doc->ConvertProjectAudio(24, TRUE));
    EXPECT_EQ(ClipFile(clip), file);
    EXPECT_EQ(talvotest::ToolFirstLine("soxi -b '" + file + "'"), "16");
    CString reason;
    ASSERT_TRUE(GetAudioFailureText(audio, &reason));
    EXPECT_NE(std::u16string(reason.GetString()).find(u"blocker/audio"), std::u16string::npos);
    EXPECT_FALSE(audio->GetErrorSink()->HasError()) << "the reason is spent";
    SetLastEngineErrorWord(S_OK);
    EXPECT_FALSE(GetAudioFailureText(audio, &reason));
    // The engine's own error, when the document has none.
    SetLastEngineErrorWord(HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    ASSERT_TRUE(GetAudioFailureText(audio, &reason));
    EXPECT_NE(std::u16string(reason.GetString()).find(u"not enough space"), std::u16string::npos);
    audio->SetDataFolder(folder.c_str());
    EXPECT_TRUE(doc->ConvertProjectAudio(24, TRUE));
    EXPECT_EQ(talvotest::ToolFirstLine("soxi -b '" + ClipFile(clip) + "'"), "24");
}

// Crossfade partners of clips given as (start, length) inside a range: the first later clip
// that overlaps, one partner each, none wholly inside the other.
TEST(CrossfadePairs, AsATable) {
    using Clips = std::vector<std::pair<LONG, LONG>>;
    using Pairs = std::vector<std::pair<size_t, size_t>>;
    struct Case {
        const char* name;
        Clips clips;
        LONG start, end;
        Pairs pairs;
    };
    const Case cases[] = {
        {"two overlapping", {{0, 1000}, {800, 1000}}, 0, 5000, {{0, 1}}},
        {"touching", {{0, 1000}, {1000, 1000}}, 0, 5000, {}},
        {"second inside the first, third over its end", {{0, 1000}, {200, 300}, {900, 500}}, 0, 5000, {{0, 2}}},
        {"a chain", {{0, 1000}, {800, 1000}, {1700, 500}}, 0, 5000, {{0, 1}, {1, 2}}},
        {"overlap outside the range", {{0, 1000}, {800, 1000}}, 0, 700, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(CCmdAudXFade::FindPairs(c.clips, c.start, c.end), c.pairs) << c.name;
}

// The notes and pitch-wheel events of a steady tone reported as periods: at 440 Hz one note 69
// and no wheel; 25 cents above (44,640 / 100 Hz) with a bend range of 2, note 69 and the wheel
// at 9215 while it sounds.
TEST(PitchFollower, SteadyTonesGiveOneNoteAndTheirBend) {
    struct Case {
        LONG rate;
        std::vector<PitchEvent> events;
    };
    // 100-sample periods; a tick is ten samples; 400 periods.
    const Case cases[] = {
        {44000, {{30, 0x90, 69, 4000 - 30}}},
        // The wheel goes back to the centre when the note ends.
        {44640, {{30, 0xE0, 9215, 0}, {4000, 0xE0, 8192, 0}, {30, 0x90, 69, 4000 - 30}}},
    };
    for (const Case& c : cases) {
        PitchFollowOptions options;
        options.sampleRate = c.rate;
        CPitchFollower follower(options, [](void*, LONG samples) { return samples / 10; }, nullptr);
        follower.Begin(0);
        for (int i = 0; i < 400; ++i) follower.AddPeriod(100, 1.0);
        follower.End();
        const std::vector<PitchEvent>& got = follower.Events();
        ASSERT_EQ(got.size(), c.events.size()) << c.rate;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].tick, c.events[i].tick) << c.rate << " " << i;
            EXPECT_EQ(got[i].kind, c.events[i].kind) << c.rate << " " << i;
            EXPECT_EQ(got[i].value, c.events[i].value) << c.rate << " " << i;
            EXPECT_EQ(got[i].duration, c.events[i].duration) << c.rate << " " << i;
        }
    }
}

// The menu's Convert to Loop Clips on a clip of eight 5 ms clicks, one every half second (4 s,
// mono): at 120 BPM that is 8 beats, so the clip loops at tempo 120 in one undo step, its audio
// file untouched and its slices adding up to the clip's 176,400 samples. Reopened, the save keeps
// the loop; undone, the save is the one from before byte for byte.
TEST_F(ClipEditActions, ConvertToLoopClipsMakesTheSelectedClipALoopInOneStep) {
    LONG track = -1;
    CStream* clicks = Clicks(&track);
    ASSERT_NE(clicks, nullptr);
    const std::string click = dir.file("data/click.wav");
    const std::string clickBytes = savetest::FileBytes(click);
    SelectClip(clicks);
    EXPECT_TRUE(Enabled(33609));
    MessageBoxClearLog();
    const int steps = doc->GetUndoHistory().GetCount();
    ExpectUndoRedoBytes("convert", [&] { return doc->OnCmdMsg(33609, CN_COMMAND, nullptr, nullptr); });
    EXPECT_TRUE(MessageBoxLog().empty());
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps + 1);
    CStreamLoopRemix* loop = clicks->FindLoopRemix();
    ASSERT_NE(loop, nullptr);
    EXPECT_TRUE(loop->IsLooping());
    EXPECT_FALSE(loop->IsBeatMode());
    EXPECT_NEAR(loop->GetSourceTempo(), 120.0, 1e-9);
    EXPECT_EQ(loop->GetContentSamples(FALSE), 8 * kHalf);
    // Sliced at the clicks' onsets: a marker for each click after the first, in order inside the clip.
    std::vector<LONG> markers;
    for (const LoopMarker& m : loop->GetMarkers().GetMarkers())
        markers.push_back(LONG(double(m.position) / loop->GetFixedTicksPerSample() + 0.5));
    ASSERT_EQ(markers.size(), 7u) << ::testing::PrintToString(markers);
    EXPECT_TRUE(std::is_sorted(markers.begin(), markers.end()) && markers.front() > 0 && markers.back() < 8 * kHalf)
        << ::testing::PrintToString(markers);
    EXPECT_EQ(clicks->GetEventCount(), 8);
    EXPECT_TRUE(savetest::FileBytes(click) == clickBytes);
    EXPECT_TRUE(doc->GetSelection()->IsStreamSelected(clicks));
    // A clip that loops already is not converted again: no step, no message.
    const int converted = doc->GetUndoHistory().GetCount();
    EXPECT_FALSE(doc->ConvertSelectedToLoopClips());
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), converted);
    EXPECT_TRUE(MessageBoxLog().empty());

    const std::string saved = dir.file("looped.tvp");
    Save("looped.tvp");
    auto reopened = NewDoc();
    ASSERT_TRUE(reopened->OnOpenDocument(TalvoWidePath(saved).c_str())) << reopened->GetLastFileResult();
    CTrack* t = nullptr;
    ASSERT_EQ(S_OK, reopened->GetSeq()->GetTrackById(track, &t));
    ASSERT_EQ(t->GetClipCount(), 1);
    const CStreamLoopRemix* kept = t->GetClipAt(0)->FindLoopRemix();
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->IsLooping());
    EXPECT_NEAR(kept->GetSourceTempo(), 120.0, 1e-9);
    reopened.reset();
    engine->SetEngineSeq(seq);
}

// Clips Convert to Loop Clips leaves as they are: one too short to span a beat tells the user the
// beats it has and the range a loop needs, and files nothing; with nothing selected the item is
// off and the command changes nothing.
TEST_F(ClipEditActions, ConvertToLoopClipsRefusesAClipOutsideTheBeatRangeAndSaysWhy) {
    CStream* shortClip = MonoClipOnNewTrack("tick.wav", "0.001 square 1000");
    ASSERT_NE(shortClip, nullptr);
    struct Case {
        const char* name;
        CStream* select;  // null: nothing selected
        bool enabled;
        const char16_t* message;  // null: no message
    };
    const Case cases[] = {
        {"a clip of 44 samples", shortClip, true,
         u"The clip is 0 beats long; a loop clip needs 1 to 256 beats. It was left as it is."},
        {"nothing selected", nullptr, false, nullptr},
    };
    for (const Case& c : cases) {
        doc->GetSelection()->Clear();
        if (c.select) SelectClip(c.select);
        EXPECT_EQ(Enabled(33609), c.enabled) << c.name;
        MessageBoxClearLog();
        const int steps = doc->GetUndoHistory().GetCount();
        const std::string before = Save("before.tvp");
        EXPECT_FALSE(doc->ConvertSelectedToLoopClips()) << c.name;
        EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps) << c.name;
        EXPECT_TRUE(Save("after.tvp") == before) << c.name;
        const auto boxes = MessageBoxLog();
        if (c.message) {
            ASSERT_EQ(boxes.size(), 1u) << c.name;
            EXPECT_TRUE(boxes[0].text == c.message) << c.name;
        } else {
            EXPECT_TRUE(boxes.empty()) << c.name;
        }
        EXPECT_FALSE(shortClip->FindLoopRemix() && shortClip->FindLoopRemix()->IsLooping()) << c.name;
    }
}

// The loop settings the view's fields and commands edit, on the clicks in beat mode (8 beats at
// 120.00, as the fields show): each value at its limit is taken in one undo step (undone, the
// save from before byte for byte), one past it or not a number is refused with nothing filed, a
// loop setting typed out of range says why, and the value already stored records nothing.
TEST_F(ClipEditActions, LoopEditLimitsAsATable) {
    CStream* clicks = Clicks();
    ASSERT_NE(clicks, nullptr);
    loopedit::CLoopEdits edits(doc.get(), clicks);
    MessageBoxClearLog();
    ASSERT_EQ(edits.ToggleBeatMode(), loopedit::Result::Issued);
    CStreamLoopRemix* loop = edits.Loop();
    ASSERT_NE(loop, nullptr);
    EXPECT_TRUE(loop->IsBeatMode());
    EXPECT_EQ(loop->GetBeats(), 8u);
    EXPECT_NEAR(loop->GetSourceTempo(), 120.0, 0.005);
    EXPECT_TRUE(MessageBoxLog().empty());
    using loopedit::Result;
    const double nan = std::nan(""), ceiling = std::pow(10.0, 0.6);
    struct Case {
        const char* name;
        std::function<Result()> edit;
        Result expected;
        const char16_t* message;        // the box a refusal shows; null: none
        std::function<bool()> holds;    // after an issued edit
    };
    const Case cases[] = {
        {"8 beats again", [&] { return edits.SetBeatCount(8); }, Result::Unchanged, nullptr, nullptr},
        {"257 beats", [&] { return edits.SetBeatCount(257); }, Result::Refused,
         u"The loop would be 257 beats long; a loop has 1 to 256 beats. Nothing was changed.", nullptr},
        {"0 beats", [&] { return edits.SetBeatCount(0); }, Result::Refused,
         u"The loop would be 0 beats long; a loop has 1 to 256 beats. Nothing was changed.", nullptr},
        {"256 beats (3840 BPM)", [&] { return edits.SetBeatCount(256); }, Result::Refused,
         u"The loop's tempo would fall outside 8.00 to 1000.00 beats a minute. Nothing was changed.", nullptr},
        {"tempo 1000", [&] { return edits.SetTempo(1000.0); }, Result::Issued, nullptr,
         [&] { return loop->GetSourceTempo() == 1000.0; }},
        {"tempo 8", [&] { return edits.SetTempo(8.0); }, Result::Issued, nullptr, [&] { return loop->GetSourceTempo() == 8.0; }},
        {"tempo 1000.01", [&] { return edits.SetTempo(1000.01); }, Result::Refused,
         u"A loop's tempo is 8.00 to 1000.00 beats a minute. Nothing was changed.", nullptr},
        {"tempo 7.99", [&] { return edits.SetTempo(7.99); }, Result::Refused,
         u"A loop's tempo is 8.00 to 1000.00 beats a minute. Nothing was changed.", nullptr},
        {"tempo NaN", [&] { return edits.SetTempo(nan); }, Result::Refused,
         u"A loop's tempo is 8.00 to 1000.00 beats a minute. Nothing was changed.", nullptr},
        {"+24 semitones +50 cents", [&] { return edits.SetTranspose(24, 50.0); }, Result::Issued, nullptr,
         [&] { return loop->GetPitchRatio() == 4.0; }},
        {"-24 semitones -50 cents", [&] { return edits.SetTranspose(-24, -50.0); }, Result::Issued, nullptr,
         [&] { return loop->GetPitchRatio() == 0.25; }},
        {"25 semitones", [&] { return edits.SetTranspose(25, 0.0); }, Result::Refused, nullptr, nullptr},
        {"50.01 cents", [&] { return edits.SetTranspose(0, 50.01); }, Result::Refused, nullptr, nullptr},
        {"cents NaN", [&] { return edits.SetTranspose(0, nan); }, Result::Refused, nullptr, nullptr},
        {"no transposition again", [&] { return edits.SetTranspose(0, 0.0); }, Result::Unchanged, nullptr, nullptr},
        {"root note 11", [&] { return edits.SetRootNote(11); }, Result::Issued, nullptr, [&] { return loop->GetRootNote() == 11; }},
        {"root note 12", [&] { return edits.SetRootNote(12); }, Result::Refused, nullptr, nullptr},
        {"slicing 3, 80", [&] { return edits.SetSlicing(3, 80); }, Result::Issued, nullptr,
         [&] { return loop->GetSliceResolution() == 3 && loop->GetTransientSensitivity() == 80; }},
        {"slicing as it is", [&] { return edits.SetSlicing(4, 90); }, Result::Unchanged, nullptr, nullptr},
        {"sensitivity 101", [&] { return edits.SetSlicing(4, 101); }, Result::Refused, nullptr, nullptr},
        {"slice gain +12 dB", [&] { return edits.SetSliceGain(0, ceiling, FALSE); }, Result::Issued, nullptr,
         [&] { return std::fabs(loop->GetSliceGain(0) - ceiling) < 1e-5; }},
        {"slice gain 0", [&] { return edits.SetSliceGain(0, 0.0, FALSE); }, Result::Issued, nullptr,
         [&] { return loop->GetSliceGain(0) == 0.0f; }},
        {"slice gain 4", [&] { return edits.SetSliceGain(0, 4.0, FALSE); }, Result::Refused, nullptr, nullptr},
        {"slice gain NaN", [&] { return edits.SetSliceGain(0, nan, FALSE); }, Result::Refused, nullptr, nullptr},
        {"slice gain as it is", [&] { return edits.SetSliceGain(0, 1.0, FALSE); }, Result::Unchanged, nullptr, nullptr},
        {"slice gain as it is, forced", [&] { return edits.SetSliceGain(0, 1.0, TRUE); }, Result::Issued, nullptr,
         [&] { return loop->GetSliceGain(0) == 1.0f; }},
        {"gain of a slice past the last", [&] { return edits.SetSliceGain(9999, 0.5, FALSE); }, Result::Unchanged, nullptr, nullptr},
        {"slice pan right", [&] { return edits.SetSlicePan(0, 1.0, FALSE); }, Result::Issued, nullptr,
         [&] { return loop->GetSlicePan(0) == 1.0f; }},
        {"slice pan 1.01", [&] { return edits.SetSlicePan(0, 1.01, FALSE); }, Result::Refused, nullptr, nullptr},
        {"slice pitch +24", [&] { return edits.SetSlicePitch(0, 24, FALSE); }, Result::Issued, nullptr,
         [&] { return loop->GetSliceSemitones(0) == 24; }},
        {"slice pitch -25", [&] { return edits.SetSlicePitch(0, -25, FALSE); }, Result::Refused, nullptr, nullptr},
        {"slice fine -50", [&] { return edits.SetSliceFine(0, -50.0, FALSE); }, Result::Issued, nullptr,
         [&] { return std::fabs(loop->GetSlicePitchRatio(0) - std::pow(2.0, -50.0 / 1200)) < 1e-9; }},
        {"slice fine 50.5", [&] { return edits.SetSliceFine(0, 50.5, FALSE); }, Result::Refused, nullptr, nullptr},
        {"tempo mode on a beat-mode loop", [&] { return edits.ToggleTempoMode(); }, Result::Unchanged, nullptr, nullptr},
        {"16 beats", [&] { return edits.SetBeatCount(16); }, Result::Issued, nullptr, [&] { return loop->GetBeats() == 16; }},
    };
    for (const Case& c : cases) {
        MessageBoxClearLog();
        const int steps = doc->GetUndoHistory().GetCursor();
        const std::string before = Save("before.tvp");
        EXPECT_EQ(c.edit(), c.expected) << c.name;
        const auto boxes = MessageBoxLog();
        if (c.message) {
            EXPECT_TRUE(boxes.size() == 1 && boxes[0].text == c.message) << c.name;
        } else {
            EXPECT_TRUE(boxes.empty()) << c.name;
        }
        if (c.expected != Result::Issued) {
            EXPECT_EQ(doc->GetUndoHistory().GetCursor(), steps) << c.name;
            EXPECT_TRUE(Save("after.tvp") == before) << c.name;
            continue;
        }
        EXPECT_EQ(doc->GetUndoHistory().GetCursor(), steps + 1) << c.name;
        loop = edits.Loop();
        ASSERT_NE(loop, nullptr) << c.name;
        EXPECT_TRUE(c.holds()) << c.name << ": beats " << loop->GetBeats() << ", tempo " << loop->GetSourceTempo()
                                 << ", ratio " << loop->GetPitchRatio();
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
        EXPECT_TRUE(Save("undone.tvp") == before) << c.name;
        loop = edits.Loop();
        ASSERT_NE(loop, nullptr) << c.name;
    }
    // Beat mode sliced the clicks on its grid of eighths: every onset aubioonset hears starts a
    // slice within 5 ms.
    if (talvotest::RunTool("command -v aubioonset").Ok()) {
        std::vector<LONG> starts{0};
        for (const LoopMarker& m : loop->GetMarkers().GetMarkers())
            if (!m.disabled) starts.push_back(LONG(double(m.position) / loop->GetFixedTicksPerSample() + 0.5));
        const auto onsets = talvotest::ToolLines("aubioonset -i " + dir.file("data/click.wav"));
        EXPECT_FALSE(onsets.empty());
        for (const std::string& line : onsets) {
            const LONG at = LONG(std::stod(line) * kRate + 0.5);
            LONG nearest = 0x7FFFFFFF;
            for (LONG s : starts) nearest = std::min(nearest, std::abs(s - at));
            EXPECT_LE(nearest, kRate / 200) << "onset at " << line;
        }
    }
    // Off again: one step back to a plain clip.
    ASSERT_EQ(edits.ToggleBeatMode(), loopedit::Result::Issued);
    EXPECT_EQ(edits.Loop(), nullptr);
}

// An estimate beat mode cannot take tells the user why nothing changed: a clip too short for one
// beat is left as it is with the beats it has and the range a loop needs.
TEST_F(ClipEditActions, BeatModeOnAClipTooShortSaysWhy) {
    CStream* tick = MonoClipOnNewTrack("tick.wav", "0.001 square 1000");
    ASSERT_NE(tick, nullptr);
    loopedit::CLoopEdits edits(doc.get(), tick);
    MessageBoxClearLog();
    const int steps = doc->GetUndoHistory().GetCount();
    EXPECT_EQ(edits.ToggleBeatMode(), loopedit::Result::Refused);
    const auto boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text == u"The loop would be 0 beats long; a loop has 1 to 256 beats. Nothing was changed.");
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps);
    EXPECT_EQ(edits.Loop(), nullptr);
}

}  // namespace

// A MIDI clip of four quarter notes, one a beat, made a loop of its beats: a loop of fewer beats
// keeps only the notes that start before its end, as one undo step (undone, the save is the one
// before byte for byte, and all four notes are back); a loop as long or longer keeps them all.
TEST_F(ClipEditActions, AShorterMidiLoopKeepsTheNotesBeforeItsEnd) {
    const LONG midiTrack = clipstest::NewAudioTrack(*engine, seq);
    ASSERT_GE(midiTrack, 0);
    CTrack* track = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrackById(midiTrack, &track));
    CStream* midi = CStream::Create(track, 1, 0);
    ASSERT_NE(midi, nullptr);
    for (int beat = 0; beat < 4; ++beat) {
        CEvent note(static_cast<BYTE>(EventKind::NOTE));
        note.SetKey(static_cast<BYTE>(60 + beat));
        note.SetDuration(480);
        note.SetTime(CXTime(seq->GetTimeServer(), Ticks(960 * beat)));
        ASSERT_TRUE(midi->AppendEvent(note));
    }
    CTrkEvtSelection* selection = doc->GetSelection();
    const auto perform = [&](LONG mode, const LoopRemixParams& p) {
        return CCmdLoopRemix::Perform(selection, doc->GetUndoHistory(), midi, mode, p);
    };
    LoopRemixParams follow;
    follow.tempoFollow = TRUE;
    ASSERT_TRUE(perform(kSetTempoFollow, follow));
    ASSERT_NE(midi->FindLoopRemix(), nullptr);
    ASSERT_TRUE(midi->FindLoopRemix()->IsMidiLoop());
    const DWORD beats = midi->FindLoopRemix()->GetBeats();
    ASSERT_EQ(midi->GetEventCount(), 4);
    struct Case {
        LONG beats;
        LONG kept;
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {8, 4}};
    for (const Case& c : cases) {
        LoopRemixParams p;
        p.beats = c.beats;
        p.tempo = 120.0;
        const std::string name = std::to_string(c.beats) + " beats";
        if (DWORD(c.beats) == beats) continue;  // the same beats again is no edit
        ExpectUndoRedoBytes(name, [&] { return perform(kSetLoopBeats, p); });
        EXPECT_EQ(midi->GetEventCount(), c.kept) << name;
        EXPECT_EQ(midi->FindLoopRemix()->GetBeats(), DWORD(c.beats)) << name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << name;
        EXPECT_EQ(midi->GetEventCount(), 4) << name << " undone";
    }
}

// A MIDI clip of quarter notes on beats 1 to 4 (keys 60 to 63), its window set as each case has
// it, made a loop of so many beats by the clip properties' batch: the loop starts at the first
// note when the window holds it and else at the window's start with the notes before it gone,
// the notes after its end go, every note kept stays at its song time, and the window is the loop.
// Each is one undo step (the save back byte for byte); turning the loop off keeps the notes where
// they are.
TEST_F(ClipEditActions, AMidiClipMadeALoopFitsItsWindowToTheBeats) {
    struct Case {
        LONG windowStart, windowEnd, beats;  // song ticks
        LONG loopStart;
        std::vector<int> kept;
    } cases[] = {
        {0, 4800, 4, 960, {60, 61, 62, 63}},     // the window holds the first note: the loop starts there
        {0, 4800, 2, 960, {60, 61}},             // shorter: the notes from its end on go
        {960, 4800, 8, 960, {60, 61, 62, 63}},   // longer than the notes: all stay
        {1500, 4800, 4, 1500, {61, 62, 63}},     // the first note before the window goes
        {1500, 4800, 1, 1500, {61}},             // and the loop of one beat keeps one note
        {2000, 4800, 2, 2000, {62, 63}},
    };
    CTrkEvtSelection* selection = doc->GetSelection();
    for (const Case& c : cases) {
        const std::string name = "window " + std::to_string(c.windowStart) + "-" + std::to_string(c.windowEnd) + ", " +
                                 std::to_string(c.beats) + " beats";
        // A track of its own for each clip.
        const LONG midiTrack = clipstest::NewAudioTrack(*engine, seq);
        ASSERT_GE(midiTrack, 0) << name;
        CTrack* track = nullptr;
        ASSERT_EQ(S_OK, seq->GetTrackById(midiTrack, &track)) << name;
        CStream* midi = CStream::Create(track, 1, 0);
        ASSERT_NE(midi, nullptr) << name;
        ITimeConvert* conv = seq->GetTimeServer();
        for (int beat = 1; beat <= 4; ++beat) {
            CEvent note(static_cast<BYTE>(EventKind::NOTE));
            note.SetKey(static_cast<BYTE>(59 + beat));
            note.SetDuration(480);
            note.SetTime(CXTime(conv, Ticks(960 * beat)));
            ASSERT_TRUE(midi->AppendEvent(note)) << name;
        }
        // The window is set from the clip's origin, which its first note placed.
        const LONGLONG origin = midi->GetAbsoluteStart().GetFixedTicks();
        ASSERT_EQ(S_OK, midi->SetStart(CXTime(conv, Ticks(c.windowStart) - origin))) << name;
        ASSERT_EQ(midi->GetAbsStart().GetFixedTicks(), Ticks(c.windowStart)) << name;
        ASSERT_EQ(S_OK, midi->SetLength(CXTime(conv, Ticks(c.windowEnd - c.windowStart)), 0)) << name;
        // The notes' song times, by key.
        const auto notes = [&] {
            std::vector<std::pair<int, LONGLONG>> out;
            for (LONG i = 0; i < midi->GetEventCount(); ++i) {
                const CEvent* ev = midi->GetEventAt(i);
                out.emplace_back(ev->GetKey(), midi->GetAbsoluteStart().GetFixedTicks() +
                                                   ev->GetTime(conv).GetFixedTicks());
            }
            return out;
        };
        LoopRemixParams p;
        p.tempoFollow = TRUE;
        p.beats = c.beats;
        p.tempo = 120.0;
        ExpectUndoRedoBytes(name, [&] {
            return CCmdLoopRemix::Perform(selection, doc->GetUndoHistory(), midi, kApplyClipProperties, p);
        });
        const CStreamLoopRemix* loop = midi->FindLoopRemix();
        ASSERT_TRUE(loop && loop->IsBeatMode()) << name;
        EXPECT_EQ(loop->GetBeats(), DWORD(c.beats)) << name;
        EXPECT_EQ(midi->GetAbsStart().GetFixedTicks(), Ticks(c.loopStart)) << name;
        EXPECT_EQ(midi->GetAbsEnd().GetFixedTicks(), Ticks(c.loopStart + 960 * c.beats)) << name;
        const auto looped = notes();
        ASSERT_EQ(looped.size(), c.kept.size()) << name;
        for (size_t i = 0; i < looped.size(); ++i) {
            EXPECT_EQ(looped[i].first, c.kept[i]) << name;
            EXPECT_EQ(looped[i].second, Ticks(960 * (c.kept[i] - 59))) << name << ": note " << c.kept[i] << " moved";
        }
        // Off again: the notes and the window stay at their song times.
        LoopRemixParams off;
        off.beats = c.beats;
        off.tempo = 120.0;
        ASSERT_TRUE(CCmdLoopRemix::Perform(selection, doc->GetUndoHistory(), midi, kApplyClipProperties, off)) << name;
        EXPECT_TRUE(notes() == looped) << name << ": unlooped, the notes moved";
        EXPECT_EQ(midi->GetAbsStart().GetFixedTicks(), Ticks(c.loopStart)) << name;
    }
}

// Two and three clips on one track (in the order the track sorts them), each in turn edited so
// that its start moves, and the edit undone: the save after the undo is the one before byte for
// byte, the clip order of the file included, and the redo gives the edited save again. Beat mode
// and the clip properties move a MIDI clip's window to its first note, the loop view's edge drag
// moves a plain audio clip's start, and a drag in the track view moves either.
TEST_F(ClipEditActions, ClipsSharingATrackComeBackInTheirOrderWhenAnEditMovingOneIsUndone) {
    struct Clip {
        LONG windowStart, windowEnd;  // song ticks; an audio clip's in samples a 22.96875th of them
        std::vector<LONG> notes;      // song ticks; none for an audio clip over all of its file
    };
    enum class Edit { BeatMode, ClipProperties, EdgeDrag, TrackMove };
    struct Case {
        const char* name;
        std::vector<Clip> clips;
    } cases[] = {
        // One start: the longer first; the edit of the first moves it behind the second.
        {"two MIDI at one start", {{0, 4800, {960, 1920, 2880, 3840}}, {0, 3840, {0, 960, 1920}}}},
        // One start and one length: only the order they were listed in tells them apart.
        {"two MIDI alike", {{0, 4800, {960, 1920, 2880}}, {0, 4800, {1920, 2880}}}},
        {"two MIDI apart", {{0, 4800, {1920, 2880}}, {960, 4800, {960, 1920}}}},
        {"three MIDI at one start", {{0, 4800, {960, 1920}}, {0, 4800, {1920, 2880}}, {0, 4800, {0, 960, 2880}}}},
        {"three MIDI crossing", {{0, 4800, {2880, 3840}}, {960, 4800, {960}}, {1920, 3840, {1920, 2880}}}},
        {"two audio at one start", {{0, 4800, {}}, {0, 3840, {}}}},
        {"two audio alike", {{0, 3840, {}}, {0, 3840, {}}}},
        {"three audio", {{0, 3840, {}}, {0, 3840, {}}, {320, 1920, {}}}},
    };
    CTrkEvtSelection* selection = doc->GetSelection();
    ITimeConvert* conv = seq->GetTimeServer();
    const auto samples = [](LONG ticks) { return LONG(LONGLONG(ticks) * kHalf / 960); };
    int files = 0;
    for (const Case& c : cases) {
        const LONG id = clipstest::NewAudioTrack(*engine, seq);
        ASSERT_GE(id, 0) << c.name;
        CTrack* track = nullptr;
        ASSERT_EQ(S_OK, seq->GetTrackById(id, &track)) << c.name;
        std::vector<CStream*> made;
        bool audio = false;
        for (const Clip& k : c.clips) {
            CStream* clip = nullptr;
            if (k.notes.empty()) {
                audio = true;
                const std::string path = dir.file("data/order" + std::to_string(++files) + ".wav");
                ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 " + path + " synth " +
                                                   std::to_string(samples(k.windowEnd - k.windowStart)) + "s sine 440"));
                clip = clipstest::Import(seq, id, path, samples(k.windowStart));
                ASSERT_NE(clip, nullptr) << c.name;
            } else {
                clip = CStream::Create(track, 1, 0);
                ASSERT_NE(clip, nullptr) << c.name;
                for (size_t i = 0; i < k.notes.size(); ++i) {
                    CEvent note(static_cast<BYTE>(EventKind::NOTE));
                    note.SetKey(static_cast<BYTE>(60 + i));
                    note.SetDuration(480);
                    note.SetTime(CXTime(conv, Ticks(k.notes[i])));
                    ASSERT_TRUE(clip->AppendEvent(note)) << c.name;
                }
                const LONGLONG origin = clip->GetAbsoluteStart().GetFixedTicks();
                ASSERT_EQ(S_OK, clip->SetStart(CXTime(conv, Ticks(k.windowStart) - origin))) << c.name;
                ASSERT_EQ(S_OK, clip->SetLength(CXTime(conv, Ticks(k.windowEnd - k.windowStart)), 0)) << c.name;
                ASSERT_EQ(clip->GetAbsStart().GetFixedTicks(), Ticks(k.windowStart)) << c.name;
            }
            made.push_back(clip);
        }
        track->SortClips();
        const std::string original = Save("original.tvp");
        std::vector<std::pair<Edit, std::string>> edits;
        if (audio) {
            edits = {{Edit::EdgeDrag, "edge drag"}, {Edit::TrackMove, "track move"}};
        } else {
            edits = {{Edit::BeatMode, "beat mode"}, {Edit::ClipProperties, "clip properties"}, {Edit::TrackMove, "track move"}};
        }
        for (size_t i = 0; i < made.size(); ++i)
            for (const auto& [edit, editName] : edits) {
                const std::string name = std::string(c.name) + ", clip " + std::to_string(i + 1) + ", " + editName;
                CStream* clip = made[i];
                const LONGLONG start = clip->GetAbsStart().GetFixedTicks(), end = clip->GetAbsEnd().GetFixedTicks();
                const auto run = [&]() -> BOOL {
                    LoopRemixParams p;
                    p.tempo = 120.0;
                    switch (edit) {
                    case Edit::BeatMode:
                        p.tempoFollow = TRUE;
                        return CCmdLoopRemix::Perform(selection, doc->GetUndoHistory(), clip, kSetTempoFollow, p);
                    case Edit::ClipProperties:
                        p.tempoFollow = TRUE;
                        p.beats = 2;
                        return CCmdLoopRemix::Perform(selection, doc->GetUndoHistory(), clip, kApplyClipProperties, p);
                    case Edit::EdgeDrag: {
                        loopedit::CLoopEdits view(doc.get(), clip);
                        return view.SetClipWindow(start + Ticks(480), end) == loopedit::Result::Issued;
                    }
                    case Edit::TrackMove: {
                        selection->Clear();
                        if (!selection->SelectStream(clip)) return FALSE;
                        selection->SelectTrack(id, TRUE);
                        DragDropPlan plan;
                        plan.delta = Ticks(1200);
                        plan.trackMap[id] = id;
                        auto command = std::make_unique<CCmdDragDrop>(plan);
                        if (!command->Run(selection)) return FALSE;
                        if (!doc->GetUndoHistory().Add(command.get())) {
                            command->Undo();
                            return FALSE;
                        }
                        command.release();
                        return TRUE;
                    }
                    }
                    return FALSE;
                };
                ExpectUndoRedoBytes(name, run);
                if (HasFatalFailure()) return;
                ASSERT_TRUE(doc->GetUndoHistory().Undo()) << name;
                EXPECT_TRUE(Save("back.tvp") == original) << name;
                selection->Clear();
            }
    }
}
