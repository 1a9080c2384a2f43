// A project's mix exported through the program's own objects: two audio tracks with clips of
// sox-made files, their buses into the main output bus, and that bus connected to an export
// renderer the project's graph makes; the engine plays the project on the virtual devices and
// the renderer writes the mix. The WAV file is sox's mix of the clips; the MP3 file, decoded
// by lame, has its length and correlates with it; the finished WAV becomes a clip of the project.
// A Delete Hole from the middle of the clips trims and splits them, and the mix is then sox's mix
// with the same range trimmed out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "app/ProjectEngineObjects.h"
#include "app/documents/BounceCommands.h"
#include "app/documents/BusCommands.h"
#include "app/documents/RenderCopy.h"
#include "app/documents/TrackFreeze.h"
#include "commands/undo/UndoComposite.h"
#include "model/Strip.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/PasteDlg.h"
#include "app/views/strips/StripEffectsBin.h"
#include "audio/clips/AudClip.h"
#include "audio/files/export/Mp3FileRenderer.h"
#include "audio/files/refs/FileRef.h"
#include "audio/fx/EffectsBin.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/bus/BusAutomation.h"
#include "audio/graph/topology/BusQueries.h"
#include "audio/graph/topology/BusRouting.h"
#include "audio/graph/topology/TopologyManager.h"
#include "foundation/AutomationTypeLib.h"
#include "seqengine/AutomationSender.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/streams/tracks/DiskReader.h"
#include "commands/edit/ClipboardHolder.h"
#include "commands/edit/CutCopyDelete.h"
#include "commands/edit/ClipCommands.h"
#include "commands/edit/InsertTime.h"
#include "commands/edit/Paste.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/TempoMap.h"
#include "model/AudEvent.h"
#include "model/AutomationIds.h"
#include "model/ParamConnectionTemplate.h"
#include "model/ShapeEvent.h"
#include "model/engine/ParamConnection.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/user/Clipboard.h"
#include "platform/user/CommDlg.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/NativePath.h"
#include "model/ClipObject.h"
#include "model/Event.h"
#include "platform/mfc/MemFile.h"
#include "projectfiles/ProjectOpen.h"
#include "tests/app/SongFiles.h"
#include "tests/app_audio/ModelClips.h"
#include "tests/app_audio/NativeSave.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/audio/streams/StreamsToolSupport.h"
#include "tests/model/ShapeSegments.h"
#include "tests/plugins/GainFilterIds.h"
#include "tests/support/CommonDialogScript.h"
#include "tests/support/MessageBoxScript.h"
#include "tests/support/MidiCsvNotes.h"
#include "tests/support/ModalScript.h"
#include "tests/support/NothrowNewFault.h"
#include "tests/support/ProbeRegister.h"
#include "tests/support/RunTool.h"

namespace {

namespace fs = std::filesystem;

// "track: " and what figures gives of each clip, for each clip of each track of the project.
template <class Figures>
std::vector<std::string> EachClip(CSeq* seq, Figures figures) {
    std::vector<std::string> out;
    for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        EXPECT_EQ(S_OK, seq->GetTrack(i, &track));
        for (LONG c = 0; track && c < track->GetClipCount(); ++c)
            out.push_back(std::to_string(i) + ": " + figures(track->GetClipAt(c)));
    }
    return out;
}

// "track: start length offset" of each clip, in samples.
std::vector<std::string> ClipFigures(CSeq* seq) {
    return EachClip(seq, [](CStream* clip) {
        const CXTime& start = clip->GetAbsStart();
        return std::to_string(start.GetSamples(nullptr, 44100)) + " " +
               std::to_string(clip->GetLength().GetSamples(&start, 44100)) + " " +
               std::to_string(clip->GetStart().GetSamples(&clip->GetAbsoluteStart(), 44100));
    });
}

// "track: fade-in fade-out" of each clip, in samples.
std::vector<std::string> FadeFigures(CSeq* seq) {
    return EachClip(seq, [](CStream* clip) {
        IClip* object = clipstest::ClipObjectOf(clip);
        LONG in = -1, fadeOut = -1;
        if (object) {
            object->GetFadeLengths(&in, &fadeOut);
            object->Release();
        }
        return std::to_string(in) + " " + std::to_string(fadeOut);
    });
}

class AppExport : public doctest::ProgramProjectTest {
protected:
    // Undithered, so that the file can be held against sox's mix step for step.
    std::string AudSettings() const override { return "DitherAlgorithm=0\n"; }
    void SetUp() override {
        TALVO_REQUIRE_COMMAND("sox");
        ASSERT_NO_FATAL_FAILURE(ProgramProjectTest::SetUp());
        fs::create_directories(dir.file("data"));
        a = dir.file("data/a.wav");
        b = dir.file("data/b.wav");
        ref = dir.file("ref.wav");
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + a + " synth 0.6 sine 440 sine 660 gain -6"));
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + b + " synth 0.6 sine 1000 sine 250 gain -9"));
        ASSERT_TRUE(talvotest::CheckPasses("sox " + b + " " + dir.file("b-late.wav") + " pad " + std::to_string(kSecondAt) + "s"));
        ASSERT_TRUE(talvotest::CheckPasses("sox -D -m -v 1 " + a + " -v 1 " + dir.file("b-late.wav") + " -b 16 " + ref));
        doc = NewDoc();
        ASSERT_TRUE(doc->InitEmptyProject());
        seq = doc->GetSeq();
        engine->SetEngineSeq(seq);
        LONG ids[2] = {};
        for (LONG& id : ids) {
            id = clipstest::NewAudioTrack(*engine, seq);
            ASSERT_GE(id, 0);
        }
        ASSERT_TRUE(clipstest::Import(seq, ids[0], a, 0));
        ASSERT_TRUE(clipstest::Import(seq, ids[1], b, kSecondAt));
    }
    void TearDown() override {
        doc.reset();
        ProgramProjectTest::TearDown();
    }
    // Every track over the ticks from .. thru.
    CTrkEvtSelection* SelectRange(LONG from, LONG thru) {
        CTrkEvtSelection* selection = doc->GetSelection();
        selection->Clear();
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) selection->SelectTrack(seq->TrackIndexToId(i), TRUE);
        selection->SelectTracksInRange(LONGLONG(from) << 16, LONGLONG(thru) << 16);
        return selection;
    }
    // A volume envelope of the clip: 0 .. 320 from 0 to 0.5, 320 .. 800 from 0.5 to 1, 800 .. 900
    // from 1 to 0.2 (ticks from the project's start), its window 0 .. 960.
    void AddVolumeEnvelope(CStream* clip) {
        ITimeConvert* conv = seq->GetTimeServer();
        CTrack* track = clip->GetTrack();
        CStream* envelope = CStream::Create(track, 4, CStream::kListedClip);
        ASSERT_NE(envelope, nullptr);
        IClip* object = clipstest::ClipObjectOf(clip);
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(S_OK, envelope->SetClip(object));
        object->Release();
        const CEvent segments[] = {MakeSegment(conv, 0, 320, 0.0, 0.5), MakeSegment(conv, 320, 480, 0.5, 1.0),
                                   MakeSegment(conv, 800, 100, 1.0, 0.2)};
        for (LONG i = 0; i < 3; ++i) {
            CEvent e = segments[i];
            ASSERT_EQ(S_OK, envelope->AddEvent(i, &e, 0));
        }
        envelope->SetLength(CXTime(conv, 960LL << 16), 0);
        IParamConnectionEnvelope* c = nullptr;
        ASSERT_EQ(S_OK, envelope->GetEnvelopeConnection(&c));
        GUID type = PARAM_TYPE_VOLUME, container = CONTAINER_CLIP;
        c->Lock(TRUE);
        c->SetParameterAttributes(&type, 0);
        c->SetContainerAttributes(&container, 0, nullptr);
        c->Lock(FALSE);
        c->Release();
        ASSERT_TRUE(CTrack::IsClipContainerEnvelope(envelope));
    }
    CProjectGraph* Graph() { return GraphOf(seq); }
    static CProjectGraph* GraphOf(CSeq* project) {
        CAudDocument* document = CProjectEngineObjects::EngineDocument(project->GetAudioDocument());
        return document ? dynamic_cast<CProjectGraph*>(document->GetGraph()) : nullptr;
    }
    // A bus of kind 0 that the first track plays into, muted, with a send (switched on) to the
    // main output beside its own output there.
    LONG MutedBusWithASend() {
        LONG id = -1;
        EXPECT_EQ(S_OK, doc->InsertBus(&id, 0, -1, 1));
        CProjectGraph* graph = Graph();
        if (id < 0 || !graph) return -1;
        CTopologyManager& m = graph->Manager();
        EXPECT_EQ(S_OK, RouteStripOutput(&m, seq->TrackIndexToId(0), id));
        LONG main = -1, output = -1, input = -1;
        EXPECT_EQ(S_OK, GetMainOutputBus(&m, &main));
        EXPECT_EQ(S_OK, AddSend(&m, id, &main, 0, 0, &output, &input));
        EXPECT_EQ(S_OK, SetConnectionEnabled(&m, id, output, TRUE));
        IBusParamConnection* mute = m.BusObject(id) ? m.BusObject(id)->MuteConnection() : nullptr;
        IBusParamGroup* group = nullptr;
        EXPECT_TRUE(mute && mute->GetConnectionGroup(&group) == S_OK && group);
        if (group) {
            EXPECT_EQ(S_OK, group->Notify(nullptr, 1.0, TRUE));
            group->Release();
        }
        EXPECT_EQ(m.BusObject(id)->IsMuted(), S_OK);
        return id;
    }

    // A renderer of the kind from the project's graph, fed by the main output bus in place of
    // the hardware renderer while the project plays; the graph's connections are put back after.
    // path empty: the renderer names the file. The renderer is handed back undestroyed.
    void Export(LONG kind, const std::string& path, IAudioRenderer** out) {
        CProjectGraph* graph = Graph();
        ASSERT_NE(graph, nullptr);
        CTopologyManager& m = graph->Manager();
        IAudioRenderer* r = nullptr;
        ASSERT_EQ(S_OK, m.CreateRenderer(kind, &r));
        ASSERT_EQ(S_OK, r->SetName(u"Wave File Renderer"));
        const LONG id = LONG(r->GetRendererId());
        LONG input = -1;
        ASSERT_EQ(S_OK, r->AddInputStream(&input));
        ASSERT_EQ(S_OK, r->SetInputStreamChannels(0, 2));
        WAVEFORMATEX f{1, 2, 44100, 44100 * 4, 4, 16, 0};
        ASSERT_EQ(S_OK, r->SetOutputFormat(&f, FALSE, FALSE));
        if (!path.empty()) {
            ASSERT_EQ(S_OK, r->SetFileName(0, TalvoWidePath(path).c_str()));
        }
        const LONG main = m.Graph().lists[2][1];
        CAudioBus* bus = m.BusObject(main);
        ASSERT_NE(bus, nullptr);
        const LONG output = bus->Outputs()[0].streamId;
        ASSERT_EQ(S_OK, m.PushConnections());
        (void)m.DisconnectStream(main, output);
        ASSERT_EQ(S_OK, m.Connect(main, output, id, input));
        CTrackGraphSource* source = clipstest::SourceOf(seq);
        ASSERT_NE(source, nullptr);
        ASSERT_NO_FATAL_FAILURE(clipstest::PlayOnDevice(*audio, *source, kTotal));
        ASSERT_EQ(S_OK, m.PopConnections());
        *out = r;
    }

    // A gain of 0.5 at the end of the node's effects bin (a track's or a bus's), and sox's mix with
    // the first clip halved; the bin is handed back for the test to look at.
    std::unique_ptr<CStripFxBinCore> HalvingGain(LONG nodeId, std::string* halvedMix) {
        EXPECT_TRUE(probereg::Register(kGainFilterClass, TALVO_GAIN_FILTER));
        auto bin = std::make_unique<CStripFxBinCore>(doc.get(), nodeId);
        PlugInInfo info;
        info.clsid = kGainFilterClass;
        std::strcpy(info.name, "Gain");
        if (!bin->Bin() || bin->InsertPlugIn(info, -1) != S_OK) return nullptr;
        *halvedMix = dir.file("halved.wav");
        EXPECT_TRUE(
            talvotest::CheckPasses("sox -D -m -v 0.5 " + a + " -v 1 " + dir.file("b-late.wav") + " -b 16 " + *halvedMix));
        return bin;
    }
    // The mix exported with the mix option at 1 and then at 0: each file holds what sox's file for
    // it does, check holds after each, and the project saves as before each time.
    void ExportWithOptionBothWays(int option, const std::string& atOne, const std::string& atZero,
                                  const std::function<void()>& check) {
        const std::string before = savetest::SaveBytes(*doc, dir.file("before.tvp"));
        for (const DWORD value : {DWORD(1), DWORD(0)}) {
            SCOPED_TRACE(value);
            BounceSettings file = BounceToFileDefaults();
            file.m_eFileType = 1;
            file.m_eChannelFormat = 1;
            file.m_abMixOptions[option] = value;
            const std::string out = dir.file("option" + std::to_string(option) + "-" + std::to_string(value) + ".wav");
            file.m_strFileName = TalvoWidePath(out).c_str();
            ASSERT_TRUE(doc->ExportAudio(file));
            EXPECT_LE(clipstest::ResidueAgainst(value ? atOne : atZero, out, dir.file("head.wav"), kTotal),
                      1.0 / 32768 + 1e-6);
            check();
            EXPECT_EQ(savetest::FirstDifference(savetest::SaveBytes(*doc, dir.file("after.tvp")), before), std::string());
        }
    }

    static constexpr LONG kLength = 26460, kSecondAt = 4410, kTotal = kLength + kSecondAt;
    std::unique_ptr<CFenwirthMFCDoc> doc;
    CSeq* seq = nullptr;
    std::string a, b, ref;
};

// The unnamed WAV takes the document's next "MX" name in its audio folder, holds sox's mix of
// the clips, and becomes a clip of the project as long as the file.
TEST_F(AppExport, TheMixGoesToAWavFileThatBecomesAClip) {
    IAudioRenderer* r = nullptr;
    ASSERT_NO_FATAL_FAILURE(Export(2, "", &r));
    CString name;
    ASSERT_EQ(S_OK, r->GetFileName(0, &name));
    const std::string path = TalvoNativePath(name.GetString());
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(dir.file("data")));
    EXPECT_EQ(fs::path(path).filename().string().substr(0, 2), "MX");
    EXPECT_EQ(fs::path(path).extension(), ".WAV");
    // Within one 16-bit step (sox prints six decimals: one step reads 0.000031).
    EXPECT_LE(clipstest::ResidueAgainst(ref, path, dir.file("head.wav"), kTotal), 1.0 / 32768 + 1e-6);
    CAudEvent* clip = nullptr;
    ASSERT_EQ(S_OK, r->CreateAudEvent(0, &clip));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(std::to_string(clip->GetLength()) + "\n", talvotest::ToolOutput("soxi -s '" + path + "'"));
    EXPECT_EQ(clip->GetChannelCount(), 2);
    delete clip;
    ASSERT_EQ(S_OK, Graph()->Manager().DestroyRenderer(LONG(r->GetRendererId())));
    // A finished export stays.
    EXPECT_TRUE(fs::exists(path));
}

// The same mix to MP3: lame decodes it to the mix's length, and it correlates with the mix.
TEST_F(AppExport, TheMixGoesToAnMp3FileThatDecodesToTheMix) {
    TALVO_REQUIRE_COMMAND("lame");
    TALVO_REQUIRE_TOOL(streamstest::HaveNumpy(), "python3-numpy is not installed");
    const std::string out = dir.file("mix.mp3");
    IAudioRenderer* r = nullptr;
    ASSERT_NO_FATAL_FAILURE(Export(3, out, &r));
    ASSERT_EQ(S_OK, Graph()->Manager().DestroyRenderer(LONG(r->GetRendererId())));
    const std::string decoded = dir.file("mix.dec.wav"), head = dir.file("mix.head.wav");
    ASSERT_TRUE(talvotest::CheckPasses("lame --quiet --decode '" + out + "' '" + decoded + "'"));
    // The export runs on until the devices stop: compare what the mix covers.
    ASSERT_TRUE(talvotest::CheckPasses("sox '" + decoded + "' '" + head + "' trim 0 " + std::to_string(kTotal) + "s"));
    std::ofstream(dir.file("corr.py")) << "import sys, wave, numpy as np\n"
                                          "def r(p):\n"
                                          "    w = wave.open(p, 'rb')\n"
                                          "    return np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(float)\n"
                                          "a, b = r(sys.argv[1]), r(sys.argv[2])\n"
                                          "n = min(len(a), len(b))\n"
                                          "print(len(a) // 2, len(b) // 2, np.corrcoef(a[:n], b[:n])[0, 1])\n";
    std::istringstream line(talvotest::ToolFirstLine(std::string(streamstest::DebianPython()) + " '" +
                                                     dir.file("corr.py") + "' '" + ref + "' '" + head + "'"));
    long refFrames = 0, headFrames = 0;
    double correlation = 0;
    line >> refFrames >> headFrames >> correlation;
    EXPECT_EQ(refFrames, kTotal);
    EXPECT_EQ(headFrames, kTotal);
    EXPECT_GE(correlation, 0.99);
}

// Delete with Delete Hole over 0.1 s .. 0.4 s (ticks 160 .. 640 at 100 beats per minute and 960
// a quarter: 1,600 ticks a second, samples 4,410 .. 17,640). Clip a (0 .. 26,460) is split: its
// head keeps 0 .. 4,410, its tail plays the audio from 17,640 on at 4,410 for 8,820 samples.
// Clip b (4,410 .. 30,870) starts on From: it keeps what follows Thru, 13,230 samples from
// offset 13,230, moved to 4,410. The export is sox's mix with 4,410 .. 17,640 trimmed out; undo
// gives the clips back as they were, and the engine plays them so; redo the cut ones.
TEST_F(AppExport, DeleteHoleFromTheMiddleOfTheClipsSplitsAndTrimsThemAsSoxTrimsTheMix) {
    ASSERT_EQ(seq->GetTempoMap()->GetEntry(0).tempo, 10000);
    ASSERT_EQ(seq->GetTimebase(), 960);
    constexpr LONG kFrom = 4410, kThru = 17640;
    SelectRange(160, 640);
    CutOrDeleteOptions options;
    options.deleteHole = TRUE;
    ASSERT_TRUE(doc->RunCommand(new CCmdDelete(options)));

    const std::vector<std::string> cut = {"0: 0 4410 0", "0: 4410 8820 17640", "1: 4410 13230 13230"};
    EXPECT_EQ(ClipFigures(seq), cut);
    const std::string trimmed = dir.file("ref-trimmed.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox " + ref + " " + trimmed + " trim 0 =" + std::to_string(kFrom) + "s =" +
                                       std::to_string(kThru) + "s"));
    const std::string out = dir.file("cut.wav");
    IAudioRenderer* r = nullptr;
    ASSERT_NO_FATAL_FAILURE(Export(2, out, &r));
    ASSERT_EQ(S_OK, Graph()->Manager().DestroyRenderer(LONG(r->GetRendererId())));
    constexpr LONG kLeft = kTotal - (kThru - kFrom);
    EXPECT_LE(clipstest::ResidueAgainst(trimmed, out, dir.file("cut-head.wav"), kLeft), 1.0 / 32768 + 1e-6);

    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(ClipFigures(seq), (std::vector<std::string>{"0: 0 26460 0", "1: 4410 26460 0"}));
    // The engine plays what the undo gave back.
    const std::string undone = dir.file("undone.wav");
    ASSERT_NO_FATAL_FAILURE(Export(2, undone, &r));
    ASSERT_EQ(S_OK, Graph()->Manager().DestroyRenderer(LONG(r->GetRendererId())));
    EXPECT_LE(clipstest::ResidueAgainst(ref, undone, dir.file("undone-head.wav"), kTotal), 1.0 / 32768 + 1e-6);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(ClipFigures(seq), cut);
}

// Insert Time of 160 ticks (0.1 s, 4,410 samples) at tick 320 (sample 8,820): both clips reach over
// the point and are cut there; each later part keeps all its audio from 8,820 on and starts 4,410
// samples later. The export is sox's mix with 4,410 samples of silence put in at 8,820 (as far as it
// plays); undo gives
// the clips back, redo the cut ones.
TEST_F(AppExport, InsertTimeCutsTheAudioClipsOverThePointAndTheMixGetsTheGap) {
    constexpr LONG kAt = 8820, kGap = 4410;
    SelectRange(0, 0);
    InsertTimeOptions options;
    options.at = LONGLONG(320) << 16;
    options.amount = 160;
    options.units = 1;
    ASSERT_TRUE(doc->RunCommand(new CCmdInsertTime(options, FALSE)));
    const std::vector<std::string> cut = {"0: 0 8820 0", "0: 13230 17640 8820", "1: 4410 4410 0",
                                          "1: 13230 22050 4410"};
    EXPECT_EQ(ClipFigures(seq), cut);
    const std::string gapped = dir.file("ref-gapped.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox " + ref + " " + gapped + " pad " + std::to_string(kGap) + "s@" +
                                       std::to_string(kAt) + "s trim 0 " + std::to_string(kTotal) + "s"));
    const std::string out = dir.file("inserted.wav");
    IAudioRenderer* r = nullptr;
    ASSERT_NO_FATAL_FAILURE(Export(2, out, &r));
    ASSERT_EQ(S_OK, Graph()->Manager().DestroyRenderer(LONG(r->GetRendererId())));
    EXPECT_LE(clipstest::ResidueAgainst(gapped, out, dir.file("inserted-head.wav"), kTotal), 1.0 / 32768 + 1e-6);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(ClipFigures(seq), (std::vector<std::string>{"0: 0 26460 0", "1: 4410 26460 0"}));
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(ClipFigures(seq), cut);
}

// Split Clips at tick 320 (sample 8,820): both clips become two whose windows meet there, the
// later ones playing their audio from the cut on; the mix is sox's, unchanged. Undo and redo give
// the clips back and again.
TEST_F(AppExport, SplitClipsAtATimeKeepsTheMix) {
    SelectRange(0, 1000);
    SplitClipsOptions options;
    options.time = LONGLONG(320) << 16;
    ASSERT_TRUE(doc->RunCommand(new CCmdSplitClips(options)));
    const std::vector<std::string> split = {"0: 0 8820 0", "0: 8820 17640 8820", "1: 4410 4410 0",
                                            "1: 8820 22050 4410"};
    EXPECT_EQ(ClipFigures(seq), split);
    const std::string out = dir.file("split.wav");
    IAudioRenderer* r = nullptr;
    ASSERT_NO_FATAL_FAILURE(Export(2, out, &r));
    ASSERT_EQ(S_OK, Graph()->Manager().DestroyRenderer(LONG(r->GetRendererId())));
    EXPECT_LE(clipstest::ResidueAgainst(ref, out, dir.file("split-head.wav"), kTotal), 1.0 / 32768 + 1e-6);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(ClipFigures(seq), (std::vector<std::string>{"0: 0 26460 0", "1: 4410 26460 0"}));
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(ClipFigures(seq), split);
}

// Clip b's audio over ticks 320 .. 480 (its samples 4,410 .. 8,820) copied from its track and
// pasted onto clip a's track at tick 160 (sample 4,410). Replacing, clip a is cut around the
// pasted range: its head plays 0 .. 4,410, its tail its audio from 8,820 on where it was. Sliding,
// clip a is cut at the paste time and its tail, all its audio from 4,410 on, plays 4,410 samples
// later. Each export is sox's mix of the same pieces put together; undo gives the clips back and
// the mix with them.
TEST_F(AppExport, AReplacingOrSlidingPasteCutsTheAudioClipUnderIt) {
    const std::string cutA = dir.file("a-head.wav"), part = dir.file("b-part.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox " + a + " " + cutA + " trim 0 4410s"));
    ASSERT_TRUE(talvotest::CheckPasses("sox " + b + " " + part + " trim 4410s 4410s"));
    struct Case {
        const char* name;
        LONG existing;
        LONG tailFrom;  // where in clip a's audio its tail starts
        std::vector<std::string> clips;
    };
    const Case cases[] = {
        {"replace", kPasteReplace, 8820, {"0: 0 4410 0", "0: 4410 4410 4410", "0: 8820 17640 8820", "1: 4410 26460 0"}},
        {"slide", kPasteSlide, 4410, {"0: 0 4410 0", "0: 4410 4410 4410", "0: 8820 22050 4410", "1: 4410 26460 0"}},
    };
    CTrkEvtSelection* selection = doc->GetSelection();
    const std::vector<std::string> unedited = ClipFigures(seq);
    for (const Case& c : cases) {
        selection->Clear();
        selection->SelectTrack(seq->TrackIndexToId(1), TRUE);
        selection->SelectTracksInRange(320LL << 16, 480LL << 16);
        CCmdCopy copy;
        ASSERT_TRUE(copy.Do(selection)) << c.name;
        selection->Clear();
        PasteOptions paste;
        paste.pasteTime = 160LL << 16;
        paste.startTrackId = seq->TrackIndexToId(0);
        paste.otherProject = FALSE;
        paste.repeatLength = GetClipboardHolder().GetThru() - GetClipboardHolder().GetFrom();
        paste.doWithExisting = c.existing;
        ASSERT_TRUE(doc->RunPaste(paste)) << c.name;
        std::vector<std::string> figures = ClipFigures(seq);
        std::sort(figures.begin(), figures.end());
        EXPECT_EQ(figures, c.clips) << c.name;

        const std::string tail = dir.file(std::string(c.name) + "-a-tail.wav"),
                          track = dir.file(std::string(c.name) + "-track.wav"),
                          mix = dir.file(std::string(c.name) + "-ref.wav");
        ASSERT_TRUE(talvotest::CheckPasses("sox " + a + " " + tail + " trim " + std::to_string(c.tailFrom) + "s"));
        ASSERT_TRUE(talvotest::CheckPasses("sox " + cutA + " " + part + " " + tail + " " + track));
        ASSERT_TRUE(talvotest::CheckPasses("sox -D -m -v 1 " + track + " -v 1 " + dir.file("b-late.wav") + " -b 16 " + mix));
        const std::string out = dir.file(std::string(c.name) + ".wav");
        IAudioRenderer* r = nullptr;
        ASSERT_NO_FATAL_FAILURE(Export(2, out, &r));
        ASSERT_EQ(S_OK, Graph()->Manager().DestroyRenderer(LONG(r->GetRendererId())));
        EXPECT_LE(clipstest::ResidueAgainst(mix, out, dir.file(std::string(c.name) + "-head.wav"), kTotal),
                  1.0 / 32768 + 1e-6)
            << c.name;

        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
        EXPECT_EQ(ClipFigures(seq), unedited) << c.name;
        const std::string undone = dir.file(std::string(c.name) + "-undone.wav");
        ASSERT_NO_FATAL_FAILURE(Export(2, undone, &r));
        ASSERT_EQ(S_OK, Graph()->Manager().DestroyRenderer(LONG(r->GetRendererId())));
        EXPECT_LE(clipstest::ResidueAgainst(ref, undone, dir.file(std::string(c.name) + "-undone-head.wav"), kTotal),
                  1.0 / 32768 + 1e-6)
            << c.name;
    }
    ResetClipboardHolder();
}

// The pastes of the test above, clip a with its volume envelope, each short of memory once at any
// point, before its wipe or slide or after it: what fails leaves the project's save as it was and
// files nothing; what succeeds is one step whose undo gives that save. The allocations that can
// fail without throwing fail here: a throwing one inside the making of the edit's working project
// leaves its half-made engine document behind, which is not the paste's to mend.
TEST_F(AppExport, AReplacingOrSlidingPasteShortOfMemoryLeavesTheProjectAsItWas) {
    CTrack* first = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(0, &first));
    ASSERT_NO_FATAL_FAILURE(AddVolumeEnvelope(first->GetClipAt(0)));
    CTrkEvtSelection* selection = doc->GetSelection();
    selection->Clear();
    selection->SelectTrack(seq->TrackIndexToId(1), TRUE);
    selection->SelectTracksInRange(320LL << 16, 480LL << 16);
    CCmdCopy copy;
    ASSERT_TRUE(copy.Do(selection));
    selection->Clear();
    const std::string before = savetest::SaveBytes(*doc, dir.file("before.tvp"));
    for (const LONG existing : {kPasteReplace, kPasteSlide}) {
        PasteOptions paste;
        paste.pasteTime = 160LL << 16;
        paste.startTrackId = seq->TrackIndexToId(0);
        paste.otherProject = FALSE;
        paste.repeatLength = GetClipboardHolder().GetThru() - GetClipboardHolder().GetFrom();
        paste.doWithExisting = existing;
        int failures = 0;
        for (int allowed = 0; allowed < 20000; allowed = allowed < 16 ? allowed + 1 : allowed * 3 / 2) {
            talvotest::FailOneNothrowNewAfter(allowed);
            const BOOL ok = doc->RunPaste(paste);
            talvotest::ClearNothrowNewFault();
            if (ok) {
                EXPECT_TRUE(doc->GetUndoHistory().Undo()) << existing << " " << allowed;
            } else {
                ++failures;
                EXPECT_FALSE(doc->GetUndoHistory().CanUndo()) << existing << " " << allowed;
            }
            EXPECT_EQ(savetest::FirstDifference(savetest::SaveBytes(*doc, dir.file("after.tvp")), before), "")
                << existing << " " << allowed;
        }
        EXPECT_GT(failures, 0) << existing;
    }
    ResetClipboardHolder();
}

// Fades of 1,000 and 2,000 samples on clip a are kept by both its parts after the Delete Hole of
// 4,410 .. 17,640; clip b's fade-in of 5,000 is kept by its last 13,230 samples.
TEST_F(AppExport, DeleteHoleKeepsTheFadeLengthsOfTheClipsItCuts) {
    CTrack* first = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(0, &first));
    CStream* clipA = first->GetClipAt(0);
    CTrack* second = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(1, &second));
    CStream* clipB = second->GetClipAt(0);
    const auto samples = [this](LONG n) { return clipstest::SampleTime(seq, n); };
    ASSERT_EQ(S_OK, clipA->SetFadePoints(samples(1000), samples(2000)));
    ASSERT_EQ(S_OK, clipB->SetFadePoints(samples(5000), samples(0)));
    const std::vector<std::string> faded = {"0: 1000 2000", "1: 5000 0"};
    ASSERT_EQ(FadeFigures(seq), faded);
    SelectRange(160, 640);
    CutOrDeleteOptions options;
    options.deleteHole = TRUE;
    ASSERT_TRUE(doc->RunCommand(new CCmdDelete(options)));
    EXPECT_EQ(FadeFigures(seq), (std::vector<std::string>{"0: 1000 2000", "0: 1000 2000", "1: 5000 0"}));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(FadeFigures(seq), faded);
}

// Cut of the same range without Delete Hole: the clipboard holds each clip's window cut to
// 4,410 .. 17,640 (clip a's 4,410 samples into its audio, clip b's from its start), the project
// keeps what lies outside it where it was; a Paste at From puts the parts back.
TEST_F(AppExport, CutOfTheMiddleOfTheClipsPutsTheirPartsInTheRangeOnTheClipboard) {
    SelectRange(160, 640);
    CutOrDeleteOptions options;
    ASSERT_TRUE(doc->RunCommand(new CCmdCut(options)));
    EXPECT_EQ(ClipFigures(seq), (std::vector<std::string>{"0: 0 4410 0", "0: 17640 8820 17640", "1: 17640 13230 13230"}));
    ASSERT_TRUE(GetClipboardHolder().HasData());
    EXPECT_TRUE(GetClipboardHolder().GetWord(kClipAudio));
    EXPECT_EQ(ClipFigures(GetClipboardHolder().GetProject()),
              (std::vector<std::string>{"0: 4410 13230 4410", "1: 4410 13230 0"}));
    // Pasted back at From, the parts fill the gap and the mix is sox's mix again.
    PasteOptions paste;
    paste.pasteTime = 160LL << 16;
    paste.startTrackId = seq->TrackIndexToId(0);
    paste.otherProject = FALSE;
    ASSERT_TRUE(doc->RunPaste(paste));
    std::vector<std::string> figures = ClipFigures(seq);
    std::sort(figures.begin(), figures.end());
    EXPECT_EQ(figures, (std::vector<std::string>{"0: 0 4410 0", "0: 17640 8820 17640", "0: 4410 13230 4410",
                                                 "1: 17640 13230 13230", "1: 4410 13230 0"}));
    const std::string out = dir.file("pasted.wav");
    IAudioRenderer* r = nullptr;
    ASSERT_NO_FATAL_FAILURE(Export(2, out, &r));
    ASSERT_EQ(S_OK, Graph()->Manager().DestroyRenderer(LONG(r->GetRendererId())));
    EXPECT_LE(clipstest::ResidueAgainst(ref, out, dir.file("pasted-head.wav"), kTotal), 1.0 / 32768 + 1e-6);
    ResetClipboardHolder();
}

// The segments of the clip's volume envelope; "none" without one.
std::vector<std::string> VolumeNodes(CStream* clip) {
    CStream* envelope = clip ? clip->FindClipEnvelope(PARAM_TYPE_VOLUME) : nullptr;
    if (!envelope) return {"none"};
    return SegmentLines(envelope);
}

// Clip a (ticks 0 .. 960) gets a volume envelope of the clip: 0 .. 320 from 0 to 0.5, 320 .. 800
// from 0.5 to 1, 800 .. 900 from 1 to 0.2. Delete Hole of 160 .. 640 splits the clip: its head
// keeps 0 .. 160 of the envelope (0 to 0.25); the tail, moved from 640 to 160, gets what lay from
// 640 on, 480 ticks earlier: 160 .. 320 from 0.83 (0.5 + 0.5 x 320 / 480) to 1, 320 .. 420 from 1
// to 0.2. Each part's envelope is found through its own clip. Undo gives the envelope back, redo
// the edited save byte for byte.
TEST_F(AppExport, DeleteHoleSplitsTheClipEnvelopesWithTheClip) {
    CTrack* first = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(0, &first));
    CStream* clipA = first->GetClipAt(0);
    ASSERT_NO_FATAL_FAILURE(AddVolumeEnvelope(clipA));
    const std::vector<std::string> original = {"0 320 0.00 0.50", "320 480 0.50 1.00", "800 100 1.00 0.20"};
    ASSERT_EQ(VolumeNodes(clipA), original);
    const std::string saved = savetest::SaveBytes(*doc, dir.file("original.tvp"));

    // The envelopes are split with their clip whether or not clip automation is cut.
    for (const BOOL clipAutomation : {TRUE, FALSE}) {
        const std::string name = clipAutomation ? "with" : "without";
        SelectRange(160, 640);
        CutOrDeleteOptions options;
        options.deleteHole = TRUE;
        options.clipAutomation = clipAutomation;
        ASSERT_TRUE(doc->RunCommand(new CCmdDelete(options)));
        // The audio clips of the track, in order of their start: the head, then the tail.
        const auto audioClips = [first]() {
            std::vector<CStream*> clips;
            for (LONG i = 0; i < first->GetClipCount(); ++i)
                if (first->GetClipAt(i)->GetStreamKind() == 1) clips.push_back(first->GetClipAt(i));
            std::sort(clips.begin(), clips.end(), [](CStream* x, CStream* y) {
                return x->GetAbsStart().GetFixedTicks() < y->GetAbsStart().GetFixedTicks();
            });
            return clips;
        };
        std::vector<CStream*> parts = audioClips();
        ASSERT_EQ(parts.size(), 2u);
        const std::vector<std::string> head = {"0 160 0.00 0.25"}, tail = {"160 160 0.83 1.00", "320 100 1.00 0.20"};
        EXPECT_EQ(VolumeNodes(parts[0]), head) << name;
        EXPECT_EQ(VolumeNodes(parts[1]), tail) << name;
        EXPECT_EQ(parts[1]->GetAbsStart().GetFixedTicks() >> 16, 160);
        const std::string edited = savetest::SaveBytes(*doc, dir.file(name + "-edited.tvp"));
        EXPECT_FALSE(edited == saved);

        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        parts = audioClips();
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(VolumeNodes(parts[0]), original) << name;
        ASSERT_TRUE(doc->GetUndoHistory().Redo());
        parts = audioClips();
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(VolumeNodes(parts[0]), head) << name;
        EXPECT_EQ(VolumeNodes(parts[1]), tail) << name;
        EXPECT_TRUE(savetest::SaveBytes(*doc, dir.file(name + "-redone.tvp")) == edited);
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
    }
}

// Insert Time of 160 ticks with clip a's volume envelope (see DeleteHoleSplitsTheClipEnvelopesWithTheClip):
// at the clip's start the clip moves whole and its envelope with it; inside the clip the head keeps
// the envelope up to the point (cut there with the value it has there) and the tail, 160 ticks
// later, the rest of it. Undo gives the envelope back; redo the moved one.
TEST_F(AppExport, InsertTimeMovesTheClipEnvelopesWithTheirClipsAndCutsThemAtThePoint) {
    CTrack* first = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(0, &first));
    ASSERT_NO_FATAL_FAILURE(AddVolumeEnvelope(first->GetClipAt(0)));
    // The audio clips of the track in order of their start, each with its envelope's segments.
    const auto parts = [first]() {
        std::vector<CStream*> clips;
        for (LONG i = 0; i < first->GetClipCount(); ++i)
            if (first->GetClipAt(i)->GetStreamKind() == 1) clips.push_back(first->GetClipAt(i));
        std::sort(clips.begin(), clips.end(), [](CStream* x, CStream* y) {
            return x->GetAbsStart().GetFixedTicks() < y->GetAbsStart().GetFixedTicks();
        });
        std::vector<std::string> out;
        for (CStream* clip : clips) {
            std::string line = std::to_string(clip->GetAbsStart().GetFixedTicks() >> 16) + ":";
            for (const std::string& segment : VolumeNodes(clip)) line += " " + segment;
            out.push_back(line);
        }
        return out;
    };
    const std::vector<std::string> original = parts();
    ASSERT_EQ(original, (std::vector<std::string>{"0: 0 320 0.00 0.50 320 480 0.50 1.00 800 100 1.00 0.20"}));
    struct Case {
        LONG at;
        std::vector<std::string> parts;
    } cases[] = {
        {0, {"160: 160 320 0.00 0.50 480 480 0.50 1.00 960 100 1.00 0.20"}},
        {160, {"0: 0 160 0.00 0.25", "320: 320 160 0.25 0.50 480 480 0.50 1.00 960 100 1.00 0.20"}},
        {320, {"0: 0 320 0.00 0.50", "480: 480 480 0.50 1.00 960 100 1.00 0.20"}},
    };
    for (const Case& c : cases) {
        SelectRange(0, 0);
        InsertTimeOptions options;
        options.at = LONGLONG(c.at) << 16;
        options.amount = 160;
        options.units = 1;
        ASSERT_TRUE(doc->RunCommand(new CCmdInsertTime(options, FALSE))) << c.at;
        EXPECT_EQ(parts(), c.parts) << c.at;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.at;
        EXPECT_EQ(parts(), original) << c.at;
        ASSERT_TRUE(doc->GetUndoHistory().Redo()) << c.at;
        EXPECT_EQ(parts(), c.parts) << c.at;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.at;
    }
}

// Clip a's volume envelope (see DeleteHoleSplitsTheClipEnvelopesWithTheClip) goes to the
// clipboard with the clip when Copy or Cut of 160 .. 640 takes clip automation: cut to the range,
// 160 .. 320 from 0.25 to 0.5 and 320 .. 640 from 0.5 to 0.83 (0.5 + 0.5 x 320 / 480). Pasted at
// 1,920 it rides on the pasted clip, 1,760 ticks later, its window the clip's; without clip
// automation neither the clipboard nor the pasted clip has one. Undo of the paste gives the save
// from before it byte for byte, redo the pasted one.
TEST_F(AppExport, ClipEnvelopesGoToTheClipboardWithTheirClipAndComeBackOnThePastedClip) {
    CTrack* first = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(0, &first));
    ASSERT_NO_FATAL_FAILURE(AddVolumeEnvelope(first->GetClipAt(0)));
    // The audio clip of the track whose window starts at the tick.
    const auto clipAt = [](CTrack* track, LONGLONG tick) -> CStream* {
        for (LONG i = 0; track && i < track->GetClipCount(); ++i) {
            CStream* s = track->GetClipAt(i);
            LONGLONG start = 0, end = 0;
            GetStreamWindow(s, &start, &end);
            if (s->GetStreamKind() == 1 && start >> 16 == tick) return s;
        }
        return nullptr;
    };
    const std::vector<std::string> copied = {"160 160 0.25 0.50", "320 320 0.50 0.83"};
    const std::vector<std::string> pasted = {"1920 160 0.25 0.50", "2080 320 0.50 0.83"};
    for (const BOOL cutting : {FALSE, TRUE})
        for (const BOOL clipAutomation : {TRUE, FALSE}) {
            const std::string name = std::string(cutting ? "cut" : "copy") + (clipAutomation ? "" : " without");
            SelectRange(160, 640);
            if (cutting) {
                CutOrDeleteOptions options;
                options.clipAutomation = clipAutomation;
                ASSERT_TRUE(doc->RunCommand(new CCmdCut(options))) << name;
            } else {
                CopyOptions options;
                options.clipAutomation = clipAutomation;
                CCmdCopy copy(options);
                ASSERT_TRUE(copy.Do(doc->GetSelection())) << name;
            }
            doc->GetSelection()->Clear();
            CClipboardHolder& holder = GetClipboardHolder();
            EXPECT_EQ(holder.GetWord(kClipClipAutomation) ? TRUE : FALSE, clipAutomation) << name;
            CTrack* board = nullptr;
            ASSERT_EQ(S_OK, holder.GetProject()->GetTrackById(first->GetId(), &board)) << name;
            CStream* onBoard = clipAt(board, 160);
            ASSERT_NE(onBoard, nullptr) << name;
            EXPECT_EQ(VolumeNodes(onBoard), clipAutomation ? copied : std::vector<std::string>{"none"}) << name;

            const std::string before = savetest::SaveBytes(*doc, dir.file("before.tvp"));
            PasteOptions paste;
            paste.pasteTime = 1920LL << 16;
            paste.startTrackId = first->GetId();
            paste.otherProject = FALSE;
            ASSERT_TRUE(doc->RunPaste(paste)) << name;
            CStream* clip = clipAt(first, 1920);
            ASSERT_NE(clip, nullptr) << name;
            EXPECT_EQ(VolumeNodes(clip), clipAutomation ? pasted : std::vector<std::string>{"none"}) << name;
            if (CStream* envelope = clip->FindClipEnvelope(PARAM_TYPE_VOLUME)) {
                EXPECT_TRUE(CTrack::IsClipContainerEnvelope(envelope)) << name;
                EXPECT_EQ(envelope->GetTrack(), first) << name;
                LONGLONG a = 0, b = 0, c = 0, d = 0;
                GetStreamWindow(clip, &a, &b);
                GetStreamWindow(envelope, &c, &d);
                EXPECT_EQ(std::make_pair(c, d), std::make_pair(a, b)) << name;
            }
            const std::string edited = savetest::SaveBytes(*doc, dir.file("edited.tvp"));
            ASSERT_TRUE(doc->GetUndoHistory().Undo()) << name;
            EXPECT_TRUE(savetest::SaveBytes(*doc, dir.file("undone.tvp")) == before) << name;
            ASSERT_TRUE(doc->GetUndoHistory().Redo()) << name;
            EXPECT_TRUE(savetest::SaveBytes(*doc, dir.file("redone.tvp")) == edited) << name;
            ASSERT_TRUE(doc->GetUndoHistory().Undo()) << name;
            if (cutting) {
                ASSERT_TRUE(doc->GetUndoHistory().Undo()) << name;
            }
        }
    ResetClipboardHolder();
}

// Edit > Copy over a clip with its own envelope offers clip automation (2034) with the clip:
// unticking the clips (1007) unticks it, ticking it ticks the clips again; OK with it unticked
// copies the clip without its envelope, and the next Copy opens with it unticked as left; ticked,
// the envelope comes along.
TEST_F(AppExport, TheCopyDialogOffersClipAutomationOnlyWithItsClips) {
    CTrack* first = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(0, &first));
    ASSERT_NO_FATAL_FAILURE(AddVolumeEnvelope(first->GetClipAt(0)));
    for (const BOOL keep : {FALSE, TRUE}) {
        SelectRange(160, 640);
        BOOL offered = FALSE, ticked = FALSE, followsClips = FALSE, bringsClips = FALSE;
        talvotest::ModalScript script;
        script.steps = {[&] {
            HWND d = GetActiveWindow();
            const auto checked = [d](int id) { return SendMessageW(GetDlgItem(d, id), BM_GETCHECK, 0, 0) == BST_CHECKED; };
            offered = IsWindowEnabled(GetDlgItem(d, 2034));
            ticked = checked(2034);
            SendMessageW(GetDlgItem(d, 1007), BM_CLICK, 0, 0);
            followsClips = !checked(1007) && !checked(2034);
            SendMessageW(GetDlgItem(d, 2034), BM_CLICK, 0, 0);
            bringsClips = checked(1007) && checked(2034);
            if (!keep) SendMessageW(GetDlgItem(d, 2034), BM_CLICK, 0, 0);
            SendMessageW(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
        }};
        script.Run([&] {
            doc->OnEditCopy();
            return 0;
        });
        EXPECT_TRUE(offered) << keep;
        EXPECT_EQ(ticked, !keep) << keep;
        EXPECT_TRUE(followsClips) << keep;
        EXPECT_TRUE(bringsClips) << keep;
        CClipboardHolder& holder = GetClipboardHolder();
        ASSERT_TRUE(holder.HasData()) << keep;
        EXPECT_TRUE(holder.GetWord(kClipAudio)) << keep;
        EXPECT_EQ(holder.GetWord(kClipClipAutomation) ? TRUE : FALSE, keep);
    }
    // The dialog's choices stay for the next Copy, and the copy was offered to other programs too:
    // leave both as they were.
    GetCopyOptions() = CopyOptions();
    ResetClipboardHolder();
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
}

// Create Clips over 160 .. 640 (samples 4,410 .. 17,640): clip a is cut at both ends, clip b (which
// starts on From) at Thru; the parts inside the range are the selection after it, and the mix is
// sox's, unchanged. Undo gives the clips back. With a volume envelope on clip a, the envelope is
// shared out among its parts: 0 .. 160 (0 to 0.25), then 160 .. 640 (0.25 to 0.5 and 0.5 to 0.83),
// then the rest; Split Clips at 320 shares it likewise.
TEST_F(AppExport, CreateClipsCutsTheAudioClipsToTheRangeWithTheirEnvelopesAndKeepsTheMix) {
    SelectRange(160, 640);
    ASSERT_TRUE(doc->RunCommand(new CCmdCreateClips()));
    EXPECT_EQ(ClipFigures(seq), (std::vector<std::string>{"0: 0 4410 0", "0: 4410 13230 4410", "0: 17640 8820 17640",
                                                          "1: 4410 13230 0", "1: 17640 13230 13230"}));
    std::vector<std::string> selected;
    for (CStream* s : doc->GetSelection()->GetSelectedStreams())
        selected.push_back(std::to_string(s->GetTrack() == nullptr ? -1 : seq->TrackIdToIndex(s->GetTrack()->GetId())) +
                           ": " + std::to_string(s->GetAbsStart().GetSamples(nullptr, 44100)) + " " +
                           std::to_string(s->GetLength().GetSamples(&s->GetAbsStart(), 44100)));
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (std::vector<std::string>{"0: 4410 13230", "1: 4410 13230"}));
    const std::string out = dir.file("created.wav");
    IAudioRenderer* r = nullptr;
    ASSERT_NO_FATAL_FAILURE(Export(2, out, &r));
    ASSERT_EQ(S_OK, Graph()->Manager().DestroyRenderer(LONG(r->GetRendererId())));
    EXPECT_LE(clipstest::ResidueAgainst(ref, out, dir.file("created-head.wav"), kTotal), 1.0 / 32768 + 1e-6);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(ClipFigures(seq), (std::vector<std::string>{"0: 0 26460 0", "1: 4410 26460 0"}));

    CTrack* first = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(0, &first));
    ASSERT_NO_FATAL_FAILURE(AddVolumeEnvelope(first->GetClipAt(0)));
    // The volume envelope of each audio clip of the first track, in order of their starts.
    const auto envelopes = [first]() {
        std::vector<std::pair<LONGLONG, std::vector<std::string>>> out;
        for (LONG i = 0; i < first->GetClipCount(); ++i)
            if (CStream* c = first->GetClipAt(i); c->GetStreamKind() == 1)
                out.emplace_back(c->GetAbsStart().GetFixedTicks(), VolumeNodes(c));
        std::sort(out.begin(), out.end());
        std::vector<std::vector<std::string>> nodes;
        for (auto& [at, n] : out) nodes.push_back(n);
        return nodes;
    };
    const std::vector<std::vector<std::string>> original = {{"0 320 0.00 0.50", "320 480 0.50 1.00", "800 100 1.00 0.20"}};
    ASSERT_EQ(envelopes(), original);
    SelectRange(160, 640);
    ASSERT_TRUE(doc->RunCommand(new CCmdCreateClips()));
    EXPECT_EQ(envelopes(), (std::vector<std::vector<std::string>>{
                               {"0 160 0.00 0.25"},
                               {"160 160 0.25 0.50", "320 320 0.50 0.83"},
                               {"640 160 0.83 1.00", "800 100 1.00 0.20"}}));
    // Each envelope's window is its clip's: the first track's figures come in pairs.
    std::vector<std::string> figures = ClipFigures(seq);
    std::sort(figures.begin(), figures.end());
    EXPECT_EQ(figures, (std::vector<std::string>{"0: 0 4410 0", "0: 0 4410 0", "0: 17640 8820 17640",
                                                 "0: 17640 8820 17640", "0: 4410 13230 4410", "0: 4410 13230 4410",
                                                 "1: 17640 13230 13230", "1: 4410 13230 0"}));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(envelopes(), original);

    SelectRange(0, 1000);
    SplitClipsOptions options;
    options.time = LONGLONG(320) << 16;
    ASSERT_TRUE(doc->RunCommand(new CCmdSplitClips(options)));
    EXPECT_EQ(envelopes(), (std::vector<std::vector<std::string>>{
                               {"0 320 0.00 0.50"}, {"320 480 0.50 1.00", "800 100 1.00 0.20"}}));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(envelopes(), original);
}

// A volume envelope of the first track (0 .. 480 from 0.2 to 0.8, 480 .. 960 from 0.8 to 0.4)
// copied over 0 .. 960 and pasted at 1,920 with automation to the main bus: the bus-automation
// track gets one volume envelope of that bus holding the two segments 1,920 later, and a second
// paste at 3,840 lands on the same envelope. Each paste is one undo step, byte for byte.
TEST_F(AppExport, TrackAutomationPastedToABusBecomesTheBussVolumeEnvelope) {
    CTrack* first = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(0, &first));
    ITimeConvert* conv = seq->GetTimeServer();
    CStream* envelope = CStream::Create(first, 2, CStream::kListedClip);
    ASSERT_NE(envelope, nullptr);
    const CEvent segments[] = {MakeSegment(conv, 0, 480, 0.2, 0.8), MakeSegment(conv, 480, 480, 0.8, 0.4)};
    for (LONG i = 0; i < 2; ++i) {
        CEvent e = segments[i];
        ASSERT_EQ(S_OK, envelope->AddEvent(i, &e, 0));
    }
    envelope->SetLength(CXTime(conv, 960LL << 16), 0);
    IParamConnectionEnvelope* c = nullptr;
    ASSERT_EQ(S_OK, envelope->GetEnvelopeConnection(&c));
    GUID type = PARAM_TYPE_VOLUME, container = CONTAINER_TRACK;
    c->Lock(TRUE);
    c->SetParameterAttributes(&type, 0);
    c->SetContainerAttributes(&container, first->GetId(), nullptr);
    c->Lock(FALSE);
    c->Release();
    ASSERT_FALSE(CTrack::IsClipContainerEnvelope(envelope));

    CTrkEvtSelection* selection = doc->GetSelection();
    selection->Clear();
    selection->SelectTrack(first->GetId(), TRUE);
    selection->SelectTracksInRange(0, 960LL << 16);
    CopyOptions copy;
    copy.events = FALSE;
    ASSERT_TRUE(CCmdCopy(copy).Do(selection));
    ASSERT_TRUE(GetClipboardHolder().GetWord(kClipTrackAutomation));
    selection->Clear();

    const LONG bus = Graph()->Manager().Graph().lists[2][1];
    CTrack* system = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrackById(CTrack::kSystemTrackId, &system));
    // "start length from to" of each segment of the bus's envelopes, one line per envelope.
    const auto busEnvelopes = [system, bus]() {
        std::vector<std::string> out;
        for (LONG i = 0; i < system->GetClipCount(); ++i) {
            CStream* s = system->GetClipAt(i);
            GUID owner = GUID_NULL, parameter = GUID_NULL;
            LONG number = -1;
            DWORD index = 0;
            if (s->GetStreamKind() != 2 || !s->GetEnvelopeParameter(&owner, &number, &parameter, &index)) continue;
            if (owner != CONTAINER_BUS || number != bus) continue;
            std::string line = parameter == PARAM_TYPE_VOLUME ? "volume:" : "other:";
            for (const std::string& segment : SegmentLines(s)) line += " " + segment;
            out.push_back(line);
        }
        return out;
    };
    ASSERT_TRUE(busEnvelopes().empty());
    const LONG trackClips = first->GetClipCount();
    const std::string before = savetest::SaveBytes(*doc, dir.file("before.tvp"));
    PasteOptions paste;
    paste.pasteTime = 1920LL << 16;
    paste.otherProject = FALSE;
    paste.automationToBus = TRUE;
    paste.destinationBus = bus;
    ASSERT_TRUE(doc->RunPaste(paste));
    const std::vector<std::string> once = {"volume: 1920 480 0.20 0.80 2400 480 0.80 0.40"};
    EXPECT_EQ(busEnvelopes(), once);
    // Nothing of the track changed: no clip, no envelope there.
    EXPECT_EQ(first->GetClipCount(), trackClips);
    const std::string pasted = savetest::SaveBytes(*doc, dir.file("pasted.tvp"));
    paste.pasteTime = 3840LL << 16;
    ASSERT_TRUE(doc->RunPaste(paste));
    EXPECT_EQ(busEnvelopes(), (std::vector<std::string>{
                                  "volume: 1920 480 0.20 0.80 2400 480 0.80 0.40 3840 480 0.20 0.80 4320 480 0.80 0.40"}));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_TRUE(savetest::SaveBytes(*doc, dir.file("undone1.tvp")) == pasted);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_TRUE(savetest::SaveBytes(*doc, dir.file("undone2.tvp")) == before);
    EXPECT_TRUE(busEnvelopes().empty());
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_TRUE(savetest::SaveBytes(*doc, dir.file("redone.tvp")) == pasted);
    EXPECT_EQ(busEnvelopes(), once);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());

    // From the Edit menu: the bus choice offers the project's buses; taken, it leaves the track
    // choices and the other kinds aside and pastes at the now time onto the chosen bus.
    seq->SetNowTime(CXTime(seq->GetTimeServer(), 3840LL << 16));
    const std::string unpasted = savetest::SaveBytes(*doc, dir.file("unpasted.tvp"));
    BOOL offered = FALSE, listed = FALSE, eventsOff = FALSE;
    talvotest::ModalScript script;
    script.steps = {[&] {
        HWND d = GetActiveWindow();
        HWND list = GetDlgItem(d, 2063);
        SendMessageW(GetDlgItem(d, 2062), BM_CLICK, 0, 0);
        offered = IsWindowEnabled(list);
        eventsOff = !IsWindowEnabled(GetDlgItem(d, 1007));
        const LRESULT n = SendMessageW(list, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i)
            if (SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == bus) {
                SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
                listed = TRUE;
            }
        SendMessageW(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
    }};
    script.Run([&] {
        doc->OnEditPaste();
        return 0;
    });
    EXPECT_TRUE(offered);
    EXPECT_TRUE(listed);
    EXPECT_TRUE(eventsOff);
    EXPECT_EQ(busEnvelopes(), (std::vector<std::string>{"volume: 3840 480 0.20 0.80 4320 480 0.80 0.40"}));
    EXPECT_EQ(first->GetClipCount(), trackClips);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_TRUE(savetest::SaveBytes(*doc, dir.file("undone3.tvp")) == unpasted);
    DestroyPasteDialog();
    ResetClipboardHolder();
}

// Each edit of the audio clips, with and without a clip envelope, undone gives the save from
// before it byte for byte and redone the edited save.
TEST_F(AppExport, UndoOfEachAudioEditGivesTheEarlierSaveByteForByte) {
    struct Case {
        const char* name;
        std::function<BOOL()> run;
    };
    const auto cut = [this](BOOL hole, BOOL cutting) {
        return [this, hole, cutting]() -> BOOL {
            SelectRange(160, 640);
            CutOrDeleteOptions options;
            options.deleteHole = hole;
            if (cutting) return doc->RunCommand(new CCmdCut(options));
            return doc->RunCommand(new CCmdDelete(options));
        };
    };
    const auto paste = [this](BOOL ontoFirst, LONG existing = kPasteBlend) {
        return [this, ontoFirst, existing]() -> BOOL {
            SelectRange(160, 640);
            CCmdCopy copy;
            if (!copy.Do(doc->GetSelection())) return FALSE;
            doc->GetSelection()->Clear();
            PasteOptions paste;
            paste.pasteTime = 800LL << 16;
            paste.startTrackId = ontoFirst ? seq->TrackIndexToId(0) : -1;
            paste.otherProject = FALSE;
            paste.doWithExisting = existing;
            paste.repeatLength = GetClipboardHolder().GetThru() - GetClipboardHolder().GetFrom();
            return doc->RunPaste(paste);
        };
    };
    const Case cases[] = {
        {"delete", cut(FALSE, FALSE)},
        {"delete hole", cut(TRUE, FALSE)},
        {"cut", cut(FALSE, TRUE)},
        {"paste", paste(TRUE)},
        {"replacing paste", paste(TRUE, kPasteReplace)},
        {"sliding paste", paste(TRUE, kPasteSlide)},
        // The new tracks' automation groups must come back as they were made, not remade.
        {"paste onto new tracks", paste(FALSE)},
        {"create clips", [this]() -> BOOL {
             SelectRange(160, 640);
             return doc->RunCommand(new CCmdCreateClips());
         }},
        {"split clips", [this]() -> BOOL {
             SelectRange(0, 1000);
             SplitClipsOptions options;
             options.time = LONGLONG(320) << 16;
             return doc->RunCommand(new CCmdSplitClips(options));
         }},
        {"insert time", [this]() -> BOOL {
             SelectRange(0, 0);
             InsertTimeOptions options;
             options.at = LONGLONG(320) << 16;
             options.amount = 160;
             options.units = 1;
             return doc->RunCommand(new CCmdInsertTime(options, FALSE));
         }},
    };
    CTrack* first = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(0, &first));
    for (const BOOL envelope : {FALSE, TRUE}) {
        if (envelope) {
            ASSERT_NO_FATAL_FAILURE(AddVolumeEnvelope(first->GetClipAt(0)));
        }
        for (const Case& c : cases) {
            const std::string name = std::string(c.name) + (envelope ? " with envelope" : "");
            const std::string before = savetest::SaveBytes(*doc, dir.file("before.tvp"));
            ASSERT_TRUE(c.run()) << name;
            const std::string edited = savetest::SaveBytes(*doc, dir.file("edited.tvp"));
            ASSERT_TRUE(doc->GetUndoHistory().Undo()) << name;
            const std::string undone = savetest::SaveBytes(*doc, dir.file("undone.tvp"));
            EXPECT_EQ(undone.size(), before.size()) << name;
            EXPECT_TRUE(undone == before) << name;
            ASSERT_TRUE(doc->GetUndoHistory().Redo()) << name;
            const std::string redone = savetest::SaveBytes(*doc, dir.file("redone.tvp"));
            EXPECT_EQ(redone.size(), edited.size()) << name;
            EXPECT_TRUE(redone == edited) << name;
            ASSERT_TRUE(doc->GetUndoHistory().Undo()) << name;
        }
    }
    ResetClipboardHolder();
}

// Clip a copied whole and pasted at tick 480 (sample 13,230) onto its own track with automatic
// crossfades: the old clip fades out and the pasted one in across the overlap, 26,460 - 13,230 =
// 13,230 samples, with the curves asked for; without them nothing fades. Undo gives the old
// clip its fades back, redo the crossfade, one step each.
TEST_F(AppExport, PastedAudioCrossfadesWithTheClipItOverlaps) {
    CTrack* first = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(0, &first));
    CStream* old = first->GetClipAt(0);
    ASSERT_NE(old, nullptr);
    CTrkEvtSelection* selection = doc->GetSelection();
    selection->Clear();
    selection->SelectTrack(first->GetId(), TRUE);
    selection->SelectTracksInRange(0, 960LL << 16);
    CCmdCopy copy;
    ASSERT_TRUE(copy.Do(selection));
    selection->Clear();
    const std::vector<std::string> unfaded = FadeFigures(seq);
    for (const BOOL crossfade : {FALSE, TRUE}) {
        PasteOptions paste;
        paste.pasteTime = 480LL << 16;
        paste.startTrackId = first->GetId();
        paste.otherProject = FALSE;
        paste.autoCrossfade = crossfade;
        paste.crossOutCurve = -2;
        paste.crossInCurve = 2;
        ASSERT_TRUE(doc->RunPaste(paste)) << crossfade;
        ASSERT_EQ(first->GetClipCount(), 2) << crossfade;
        CStream* pasted = first->GetClipAt(0) == old ? first->GetClipAt(1) : first->GetClipAt(0);
        std::vector<std::string> expected = unfaded;
        expected.insert(expected.begin() + 1, "0: 0 0");
        if (crossfade) expected = {"0: 0 13230", "0: 13230 0", unfaded[1]};
        EXPECT_EQ(FadeFigures(seq), expected) << crossfade;
        if (crossfade) {
            LONG in = 0, out = 0;
            ASSERT_EQ(pasted->GetFadeCurves(&in, &out), S_OK);
            EXPECT_EQ(in, 2);
            ASSERT_EQ(old->GetFadeCurves(&in, &out), S_OK);
            EXPECT_EQ(out, -2);
        }
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << crossfade;
        EXPECT_EQ(FadeFigures(seq), unfaded) << crossfade;
        if (crossfade) {
            ASSERT_TRUE(doc->GetUndoHistory().Redo());
            EXPECT_EQ(FadeFigures(seq), expected);
            ASSERT_TRUE(doc->GetUndoHistory().Undo());
        }
    }
    ResetClipboardHolder();
}

// Delete over the whole of clip a (ticks 0 .. 960) with its volume envelope, clip automation cut
// or not: the clip goes and its envelope with it, none left bound to a clip the project no longer
// has; undo brings both back, the save byte for byte.
TEST_F(AppExport, AWhollyDeletedClipTakesItsEnvelopesWithIt) {
    CTrack* first = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(0, &first));
    CStream* clipA = first->GetClipAt(0);
    ASSERT_NO_FATAL_FAILURE(AddVolumeEnvelope(clipA));
    const auto kinds = [first] {
        std::vector<LONG> out;
        for (LONG i = 0; i < first->GetClipCount(); ++i) out.push_back(first->GetClipAt(i)->GetStreamKind());
        std::sort(out.begin(), out.end());
        return out;
    };
    ASSERT_EQ(kinds(), (std::vector<LONG>{1, 2}));
    const std::string saved = savetest::SaveBytes(*doc, dir.file("original.tvp"));
    for (const BOOL clipAutomation : {TRUE, FALSE}) {
        CTrkEvtSelection* selection = doc->GetSelection();
        selection->Clear();
        selection->SelectTrack(first->GetId(), TRUE);
        selection->SelectTracksInRange(0, 960LL << 16);
        CutOrDeleteOptions options;
        options.clipAutomation = clipAutomation;
        ASSERT_TRUE(doc->RunCommand(new CCmdDelete(options))) << clipAutomation;
        EXPECT_TRUE(kinds().empty()) << clipAutomation;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << clipAutomation;
        EXPECT_EQ(kinds(), (std::vector<LONG>{1, 2})) << clipAutomation;
        EXPECT_TRUE(savetest::SaveBytes(*doc, dir.file("undone.tvp")) == saved) << clipAutomation;
    }
}

// A render reads the project and changes nothing of it: a save after an export to a file, the
// very first run of the engine for this project included, is the save before it byte for byte;
// a bounce to a new track, undone, gives that save again.
TEST_F(AppExport, AnExportAndAnUndoneBounceLeaveTheSaveAsItWas) {
    // As a clip imported in the program leaves it: the project follows its audio when played.
    seq->SetPlayState(3);
    const std::string before = savetest::SaveBytes(*doc, dir.file("before.tvp"));
    BounceSettings file = BounceToFileDefaults();
    file.m_eFileType = 1;
    file.m_strFileName = TalvoWidePath(dir.file("mix.wav")).c_str();
    ASSERT_TRUE(doc->ExportAudio(file));
    EXPECT_LE(clipstest::ResidueAgainst(ref, dir.file("mix.wav"), dir.file("head.wav"), kTotal), 1.0 / 32768 + 1e-6);
    const std::string exported = savetest::SaveBytes(*doc, dir.file("exported.tvp"));
    EXPECT_EQ(savetest::FirstDifference(exported, before), std::string()) << "after the export";

    BounceSettings bounce = BounceToTrackDefaults();
    bounce.m_eChannelFormat = 1;
    const LONG tracks = seq->GetTrackCount(FALSE);
    ASSERT_TRUE(doc->BounceToTrack(bounce));
    EXPECT_EQ(seq->GetTrackCount(FALSE), tracks + 1);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(seq->GetTrackCount(FALSE), tracks);
    const std::string undone = savetest::SaveBytes(*doc, dir.file("undone.tvp"));
    EXPECT_EQ(savetest::FirstDifference(undone, before), std::string()) << "after the bounce and its undo";
}

// A track muted by its own setter alone, as "unmute all", track insertion and merges do it, is
// silent in an export: the mix is then the other track's clip alone; unmuted, sox's mix again.
TEST_F(AppExport, ATrackMutedThroughItsSetterIsSilentInAnExport) {
    seq->SetPlayState(3);
    CTrack* first = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(0, &first));
    const std::string alone = dir.file("b-late.wav");
    for (const BOOL mute : {TRUE, FALSE, TRUE}) {
        SCOPED_TRACE(mute);
        first->SetMute(mute);
        EXPECT_EQ(first->GetStrip().GetMuteBits() & CStrip::kMuteExplicit, mute ? 1 : 0);
        BounceSettings file = BounceToFileDefaults();
        file.m_eFileType = 1;
        const std::string out = dir.file(std::string("muted-") + (mute ? "1" : "0") + ".wav");
        std::remove(out.c_str());
        file.m_strFileName = TalvoWidePath(out).c_str();
        ASSERT_TRUE(doc->ExportAudio(file));
        EXPECT_LE(clipstest::ResidueAgainst(mute ? alone : ref, out, dir.file("head.wav"), kTotal), 1.0 / 32768 + 1e-6);
    }
}

// The clips a freeze or a bounce keeps silent are silent in its render, nested scopes adding up:
// the render's copy mutes them, so the project itself is not touched (no flag set on it during or
// after, the save as before), and after the scopes the clip plays again.
TEST_F(AppExport, ClipsKeptSilentForARenderAreSilentInItAndTheProjectIsNotTouched) {
    seq->SetPlayState(3);
    CTrack* first = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(0, &first));
    ASSERT_EQ(first->GetClipCount(), 1);
    CStream* clip = first->GetClipAt(0);
    const std::string alone = dir.file("b-late.wav");
    auto exported = [&](const std::string& name) {
        BounceSettings file = BounceToFileDefaults();
        file.m_eFileType = 1;
        const std::string out = dir.file(name + ".wav");
        std::remove(out.c_str());
        file.m_strFileName = TalvoWidePath(out).c_str();
        EXPECT_TRUE(doc->ExportAudio(file));
        return out;
    };
    const std::string before = savetest::SaveBytes(*doc, dir.file("before.tvp"));
    {
        CRenderMutedClips quiet({clip});
        EXPECT_FALSE(clip->TestClipFlags(kClipFlagTempMute)) << "the project's clip is muted";
        EXPECT_LE(clipstest::ResidueAgainst(alone, exported("quiet"), dir.file("head.wav"), kTotal), 1.0 / 32768 + 1e-6);
        CRenderMutedClips nested({});
        EXPECT_LE(clipstest::ResidueAgainst(alone, exported("nested"), dir.file("head.wav"), kTotal), 1.0 / 32768 + 1e-6);
    }
    EXPECT_FALSE(clip->TestClipFlags(kClipFlagTempMute));
    EXPECT_EQ(savetest::FirstDifference(savetest::SaveBytes(*doc, dir.file("after.tvp")), before), std::string());
    EXPECT_LE(clipstest::ResidueAgainst(ref, exported("again"), dir.file("head.wav"), kTotal), 1.0 / 32768 + 1e-6);
}

// A freeze renders the track as it plays: its inverted phase is heard in the render (sox's clip
// inverted), as the freeze's own mix options keep phases; a bounce into clips, whose clip plays on
// through the track's phase, leaves the phase out (sox's clip as it is).
TEST_F(AppExport, AFreezeRendersTheTracksPhaseAndABounceIntoClipsLeavesItOut) {
    seq->SetPlayState(3);
    CTrack* first = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(0, &first));
    first->GetStrip().SetPhase(0);
    const std::string inverted = dir.file("a-inverted.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -v -1 " + a + " " + inverted));
    struct Case {
        BOOL trackEffects;
        std::string expected;
    };
    for (const Case& c : {Case{TRUE, inverted}, Case{FALSE, a}}) {
        SCOPED_TRACE(c.trackEffects ? "freeze" : "bounce into clips");
        std::set<fs::path> before;
        for (const auto& e : fs::recursive_directory_iterator(dir.path())) before.insert(e.path());
        CUndoComposite group(0);
        CStream* made = nullptr;
        ASSERT_EQ(S_OK, doc->RenderFreezeClip(first, 0, 1920LL << 16, 2, TRUE, c.trackEffects, &group, &made));
        ASSERT_NE(made, nullptr);
        std::string rendered;
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            if (!before.count(e.path()) && e.path().filename().string().rfind("Freeze", 0) == 0) rendered = e.path().string();
        ASSERT_FALSE(rendered.empty()) << "no render";
        EXPECT_LE(clipstest::ResidueAgainst(c.expected, rendered, dir.file("head.wav"), kLength), 1.0 / 32768 + 1e-6);
        group.Undo();
    }
}

// An export into a folder that cannot be made (its parent is a file) fails with one message: the
// render's failure, then the file the document could not create by name; no file is left, the
// document's error is spent and the project saves as before. An export that then can be written
// goes through.
TEST_F(AppExport, AnExportThatCannotCreateItsFileNamesItAndKeepsTheProject) {
    seq->SetPlayState(3);
    const std::string before = savetest::SaveBytes(*doc, dir.file("before.tvp"));
    std::ofstream(dir.file("blocker")) << "a file, not a folder";
    BounceSettings file = BounceToFileDefaults();
    file.m_eFileType = 1;
    file.m_strFileName = TalvoWidePath(dir.file("blocker/mix.wav")).c_str();
    MessageBoxClearLog();
    EXPECT_FALSE(doc->ExportAudio(file));
    const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string shown(boxes[0].text.begin(), boxes[0].text.end());  // the texts are ASCII
    EXPECT_EQ(shown.find("The mix could not be rendered or written.\n"), 0u) << shown;
    EXPECT_NE(shown.find("mix.wav"), std::string::npos) << shown;
    EXPECT_NE(shown.find("cannot be created"), std::string::npos) << shown;
    CAudDocument* audio = CProjectEngineObjects::EngineDocument(seq->GetAudioDocument());
    ASSERT_NE(audio, nullptr);
    EXPECT_FALSE(audio->GetErrorSink()->HasError()) << "the reason is spent";
    EXPECT_EQ(fs::file_size(dir.file("blocker")), 20u);
    EXPECT_EQ(savetest::FirstDifference(savetest::SaveBytes(*doc, dir.file("after.tvp")), before), std::string());
    file.m_strFileName = TalvoWidePath(dir.file("mix.wav")).c_str();
    MessageBoxClearLog();
    ASSERT_TRUE(doc->ExportAudio(file));
    EXPECT_TRUE(MessageBoxLog().empty());
    EXPECT_LE(clipstest::ResidueAgainst(ref, dir.file("mix.wav"), dir.file("head.wav"), kTotal), 1.0 / 32768 + 1e-6);
}

// Bounce to Track(s) over 0.1 s .. 0.4 s (ticks 160 .. 640, samples 4,410 .. 17,640) with both
// tracks soloed: a new track whose one clip starts at the range's first sample and holds sox's
// mix over the range; the clip's id is no other clip's; the live solos stay; one undo step, whose
// undo gives the save from before.
TEST_F(AppExport, BounceToTrackOfARangePutsItsClipAtTheRangesStartAsOneUndoStep) {
    seq->SetPlayState(3);
    for (LONG i = 0; i < 2; ++i) {
        CTrack* t = nullptr;
        ASSERT_EQ(S_OK, seq->GetTrack(i, &t));
        t->SetSolo(TRUE);
    }
    SelectRange(160, 640);
    const std::string before = savetest::SaveBytes(*doc, dir.file("before.tvp"));
    const LONG tracks = seq->GetTrackCount(FALSE);
    const int steps = doc->GetUndoHistory().GetCount();
    BounceSettings bounce = BounceToTrackDefaults();
    bounce.m_eChannelFormat = 1;
    ASSERT_TRUE(doc->BounceToTrack(bounce));
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps + 1);
    ASSERT_EQ(seq->GetTrackCount(FALSE), tracks + 1);
    for (LONG i = 0; i < 2; ++i) {
        CTrack* t = nullptr;
        ASSERT_EQ(S_OK, seq->GetTrack(i, &t));
        EXPECT_TRUE(t->GetStrip().GetSolo()) << "the live solo of track " << i;
    }
    CTrack* made = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(tracks, &made));
    ASSERT_EQ(made->GetClipCount(), 1);
    CStream* clip = made->GetClipAt(0);
    EXPECT_EQ(clip->GetAbsStart().GetSamples(nullptr, 44100), 4410);
    EXPECT_EQ(clip->GetLength().GetSamples(&clip->GetAbsStart(), 44100), 13230);
    GUID id = GUID_NULL;
    clip->GetClipId(&id);
    EXPECT_FALSE(IsEqualGUID(id, GUID_NULL));
    for (LONG i = 0; i < tracks; ++i) {
        CTrack* t = nullptr;
        ASSERT_EQ(S_OK, seq->GetTrack(i, &t));
        for (LONG c = 0; c < t->GetClipCount(); ++c) {
            GUID other = GUID_NULL;
            t->GetClipAt(c)->GetClipId(&other);
            EXPECT_FALSE(IsEqualGUID(id, other)) << "track " << i << " clip " << c;
        }
    }
    // The file is the mix over the range, sample for sample.
    CEvent* ev = clip->GetEventAt(0);
    auto* audio = ev ? dynamic_cast<CAudClip*>(ev->GetAudEvent()) : nullptr;
    ASSERT_TRUE(audio && audio->GetImp() && audio->GetImp()->GetCount() > 0);
    const std::string file = TalvoNativePath(audio->GetImp()->At(0)->fileRef->GetPath());
    EXPECT_EQ(talvotest::ToolFirstLine("soxi -s '" + file + "'"), "13230");
    const std::string range = dir.file("range.wav"), bounced = dir.file("bounced.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox " + ref + " " + range + " trim 4410s 13230s"));
    ASSERT_TRUE(fs::copy_file(file, bounced)) << file;
    EXPECT_LE(clipstest::ResidueAgainst(range, bounced, dir.file("bounce-head.wav"), 13230), 1.0 / 32768 + 1e-6);
    const std::string after = savetest::SaveBytes(*doc, dir.file("after.tvp"));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(seq->GetTrackCount(FALSE), tracks);
    EXPECT_EQ(savetest::FirstDifference(savetest::SaveBytes(*doc, dir.file("undone.tvp")), before), std::string());
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(savetest::FirstDifference(savetest::SaveBytes(*doc, dir.file("redone.tvp")), after), std::string());
}

// The render copy is the project read back from its own save, the engine's project until it
// is closed: rendered, it is sox's mix of the clips, as the project's own render is, and the
// project saves as before. The mix options at 0 take the copy's mutes, solos, archived states,
// trims and inverted phases away (a solo stays with the solo-selected-only switch), and each kind
// of envelope out of its render mode; at 1 they stay. The project keeps its own throughout.
TEST_F(AppExport, TheRenderCopyMixesAsTheProjectAndLeavesOutWhatTheMixOptionsSay) {
    seq->SetPlayState(3);
    const std::string before = savetest::SaveBytes(*doc, dir.file("before.tvp"));
    {
        std::unique_ptr<CRenderCopy> copy;
        ASSERT_EQ(S_OK, CRenderCopy::Make(doc->SideProjectServices(), seq, nullptr, &copy));
        ASSERT_NE(copy, nullptr);
        EXPECT_GT(copy->SavedBytes(), 0u);
        EXPECT_EQ(engine->GetEngineSeq(), copy->Project());
        ASSERT_NO_FATAL_FAILURE(clipstest::BounceOffline(*audio, kTotal, dir.file("copy.wav")));
    }
    EXPECT_EQ(engine->GetEngineSeq(), seq);
    EXPECT_LE(clipstest::ResidueAgainst(ref, dir.file("copy.wav"), dir.file("copy-head.wav"), kTotal), 1.0 / 32768 + 1e-6);
    EXPECT_EQ(savetest::FirstDifference(savetest::SaveBytes(*doc, dir.file("after.tvp")), before), std::string());

    CTrack* first = nullptr;
    CTrack* second = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(0, &first));
    ASSERT_EQ(S_OK, seq->GetTrack(1, &second));
    first->SetMute(TRUE);
    second->SetSolo(TRUE);
    second->GetStrip().SetArchived(TRUE);
    first->GetStrip().SetTrim(0.75);
    first->GetStrip().SetPhase(0);
    // "mute solo archived trim phase" of the two tracks.
    const auto states = [](CSeq* project) {
        std::string out;
        for (LONG i = 0; i < 2; ++i) {
            CTrack* t = nullptr;
            if (FAILED(project->GetTrack(i, &t)) || !t) return std::string("no track");
            CStrip& s = t->GetStrip();
            out += std::to_string(s.GetMuteBits() & CStrip::kMuteExplicit) + " " + std::to_string(s.GetSolo()) + " " +
                   std::to_string(s.IsArchived()) + " " + std::to_string(s.GetTrim()) + " " +
                   std::to_string(s.GetPhase()) + "; ";
        }
        return out;
    };
    const std::string live = states(seq);
    // The bus the first track plays into: "mute bypass send mode" (its mute, its effects' bypass,
    // its send's switch, the render mode of the project's automation).
    const LONG busId = MutedBusWithASend();
    ASSERT_GE(busId, 0);
    const auto busStates = [busId](CSeq* project) {
        CProjectGraph* graph = GraphOf(project);
        CAudioBus* bus = graph ? graph->Manager().BusObject(busId) : nullptr;
        auto* bin = bus ? dynamic_cast<CEffectsBin*>(bus->GetBusEffectsBin()) : nullptr;
        fwauto::IAutomationDoc* automation = nullptr;
        fwauto::AUTOMATION_RENDERMODE mode = fwauto::AUTOMATION_RENDERMODE_NONE;
        if (SUCCEEDED(GetProjectAutomationDoc(project, &automation)) && automation) {
            automation->GetRenderMode(&mode);
            automation->Release();
        }
        if (!bus || !bin || bus->Outputs().size() != 2) return std::string("no bus");
        return std::to_string(bus->IsMuted() == S_OK) + " " + std::to_string(bin->GetChainBypass()) + " " +
               std::to_string(bus->Outputs()[1].enabled) + " " + std::to_string(int(mode));
    };
    const std::string liveBus = busStates(seq);
    ASSERT_EQ(liveBus, "1 0 1 65535");
    struct Case {
        DWORD mutes, archived, trims;
        BOOL soloSelectedOnly;
        const char* expected;
        // Bus automation, bus effects, bus mutes, sends; null: the bus as it is live.
        DWORD busOptions[4] = {1, 1, 1, 1};
        const char* expectedBus = nullptr;
        // Inverted phases; the envelopes of tracks, clips, effects and the mixer.
        DWORD phases = 1;
        DWORD envelopes[4] = {1, 1, 1, 1};
    };
    const char* kAsLive = "1 0 0 0.750000 0; 0 1 1 0.500000 1; ";
    for (const Case& c : {Case{1, 1, 1, FALSE, kAsLive},
                          Case{0, 1, 1, FALSE, "0 0 0 0.750000 0; 0 0 1 0.500000 1; "},
                          Case{0, 1, 1, TRUE, "0 0 0 0.750000 0; 0 1 1 0.500000 1; "},
                          Case{1, 0, 0, FALSE, "1 0 0 0.500000 0; 0 1 0 0.500000 1; "},
                          Case{1, 1, 1, FALSE, kAsLive, {0, 1, 1, 1}, "1 0 1 65527"},
                          Case{1, 1, 1, FALSE, kAsLive, {1, 0, 1, 1}, "1 1 1 65535"},
                          Case{1, 1, 1, FALSE, kAsLive, {1, 1, 0, 1}, "0 0 1 65535"},
                          Case{1, 1, 1, FALSE, kAsLive, {1, 1, 1, 0}, "1 0 0 65535"},
                          Case{1, 1, 1, FALSE, "1 0 0 0.750000 1; 0 1 1 0.500000 1; ", {1, 1, 1, 1}, nullptr, 0},
                          Case{1, 1, 1, FALSE, kAsLive, {1, 1, 1, 1}, "1 0 1 65533", 1, {0, 1, 1, 1}},
                          Case{1, 1, 1, FALSE, kAsLive, {1, 1, 1, 1}, "1 0 1 65534", 1, {1, 0, 1, 1}},
                          Case{1, 1, 1, FALSE, kAsLive, {1, 1, 1, 1}, "1 0 1 65279", 1, {1, 1, 0, 1}},
                          Case{1, 1, 1, FALSE, kAsLive, {1, 1, 1, 1}, "1 0 1 65023", 1, {1, 1, 1, 0}},
                          Case{0, 0, 0, FALSE, "0 0 0 0.500000 1; 0 0 0 0.500000 1; ", {0, 0, 0, 0}, "0 1 0 64756", 0,
                               {0, 0, 0, 0}}}) {
        std::string options;
        for (DWORD o : {c.mutes, c.archived, c.trims, DWORD(c.soloSelectedOnly), c.busOptions[0], c.busOptions[1],
                        c.busOptions[2], c.busOptions[3], c.phases, c.envelopes[0], c.envelopes[1], c.envelopes[2],
                        c.envelopes[3]})
            options += std::to_string(o);
        SCOPED_TRACE(options);
        std::unique_ptr<CRenderCopy> copy;
        ASSERT_EQ(S_OK, CRenderCopy::Make(doc->SideProjectServices(), seq, nullptr, &copy));
        EXPECT_EQ(states(copy->Project()), live);
        EXPECT_EQ(busStates(copy->Project()), liveBus);
        BounceSettings settings = BounceToFileDefaults();
        settings.m_abMixOptions[7] = c.mutes;
        settings.m_abMixOptions[9] = c.archived;
        settings.m_abMixOptions[11] = c.trims;
        settings.m_bSoloSelectedOnly = c.soloSelectedOnly;
        settings.m_abMixOptions[2] = c.busOptions[0];
        settings.m_abMixOptions[5] = c.busOptions[1];
        settings.m_abMixOptions[8] = c.busOptions[2];
        settings.m_abMixOptions[12] = c.busOptions[3];
        settings.m_abMixOptions[10] = c.phases;
        settings.m_abMixOptions[0] = c.envelopes[0];
        settings.m_abMixOptions[1] = c.envelopes[1];
        settings.m_abMixOptions[3] = c.envelopes[2];
        settings.m_abMixOptions[4] = c.envelopes[3];
        copy->Neutralise(settings);
        EXPECT_EQ(states(copy->Project()), c.expected);
        EXPECT_EQ(busStates(copy->Project()), c.expectedBus ? c.expectedBus : liveBus);
        copy.reset();
        EXPECT_EQ(states(seq), live);
        EXPECT_EQ(busStates(seq), liveBus);
    }
}

// The first track's own effects (a gain of 0.5 in its bin) are heard in the export as they are
// live, and left out with their mix option at 0 (as a bounce to clips renders, whose clip plays on
// through them): sox's mix with the first clip halved, then sox's plain mix. The live bin keeps
// its gain playing and the project saves as before.
TEST_F(AppExport, TheTracksOwnEffectsAreLeftOutOnlyWhenTheirMixOptionSays) {
    seq->SetPlayState(3);
    std::string halved;
    const auto bin = HalvingGain(seq->TrackIndexToId(0), &halved);
    ASSERT_NE(bin, nullptr);
    ExportWithOptionBothWays(6, halved, ref, [&] { EXPECT_FALSE(bin->Bin()->GetChainBypass()); });
}

// The first track plays into a muted bus with a send: the export leaves it out (sox's second clip
// alone), with the sends left out too; with the bus mutes and the sends left out by their mix
// options the bus is heard once (sox's mix of both). The project keeps its muted bus and its send
// and saves as before.
TEST_F(AppExport, AMutedBusIsHeardInTheExportOnlyWhenTheMixOptionLeavesBusMutesOut) {
    seq->SetPlayState(3);
    ASSERT_GE(MutedBusWithASend(), 0);
    const std::string before = savetest::SaveBytes(*doc, dir.file("before.tvp"));
    struct Case {
        DWORD busMutes, sends;
        std::string expected;
    };
    for (const Case& c : {Case{1, 1, dir.file("b-late.wav")}, Case{1, 0, dir.file("b-late.wav")}, Case{0, 0, ref}}) {
        const std::string options = std::to_string(c.busMutes) + std::to_string(c.sends);
        SCOPED_TRACE(options);
        BounceSettings file = BounceToFileDefaults();
        file.m_eFileType = 1;
        file.m_eChannelFormat = 1;
        file.m_abMixOptions[8] = c.busMutes;
        file.m_abMixOptions[12] = c.sends;
        const std::string out = dir.file("bus" + options + ".wav");
        file.m_strFileName = TalvoWidePath(out).c_str();
        ASSERT_TRUE(doc->ExportAudio(file));
        EXPECT_LE(clipstest::ResidueAgainst(c.expected, out, dir.file("head.wav"), kTotal), 1.0 / 32768 + 1e-6);
        EXPECT_EQ(savetest::FirstDifference(savetest::SaveBytes(*doc, dir.file("after.tvp")), before), std::string());
    }
}

// The first track's phase is inverted: an export that keeps phases is sox's mix with that clip
// negated; with inverted phases left out by their mix option it is sox's plain mix. The project
// keeps its inverted phase and saves as before.
TEST_F(AppExport, AnInvertedPhaseIsHeardInTheExportOnlyWhenTheMixOptionKeepsPhases) {
    seq->SetPlayState(3);
    CTrack* first = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(0, &first));
    first->GetStrip().SetPhase(0);
    const std::string inverted = dir.file("inverted.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -D -m -v -1 " + a + " -v 1 " + dir.file("b-late.wav") + " -b 16 " + inverted));
    ExportWithOptionBothWays(10, inverted, ref, [&] { EXPECT_EQ(first->GetStrip().GetPhase(), 0); });
}

// An export of a time selection over the whole mix (ticks 0 .. 1120, kTotal samples) plays the
// tracks the selection holds: the second alone is sox's second clip, both are sox's mix, whatever
// the archive option says. The project keeps its tracks unarchived and saves as before.
TEST_F(AppExport, AnExportOfASelectionLeavesOutTheTracksItDoesNotHold) {
    seq->SetPlayState(3);
    CTrack* first = nullptr;
    CTrack* second = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(0, &first));
    ASSERT_EQ(S_OK, seq->GetTrack(1, &second));
    const std::string before = savetest::SaveBytes(*doc, dir.file("before.tvp"));
    struct Case {
        std::vector<CTrack*> selected;
        DWORD archived;
        std::string expected;
    };
    for (const Case& c : {Case{{second}, 1, dir.file("b-late.wav")}, Case{{second}, 0, dir.file("b-late.wav")},
                          Case{{first, second}, 0, ref}}) {
        const std::string name = std::to_string(c.selected.size()) + "-" + std::to_string(c.archived);
        SCOPED_TRACE(name);
        CTrkEvtSelection* selection = doc->GetSelection();
        selection->Clear();
        for (CTrack* t : c.selected) selection->SelectTrack(t->GetId(), TRUE);
        selection->SelectTracksInRange(0, 1120LL << 16);
        BounceSettings file = BounceToFileDefaults();
        file.m_eFileType = 1;
        file.m_eChannelFormat = 1;
        file.m_abMixOptions[9] = c.archived;
        const std::string out = dir.file("selection" + name + ".wav");
        file.m_strFileName = TalvoWidePath(out).c_str();
        ASSERT_TRUE(doc->ExportAudio(file));
        EXPECT_LE(clipstest::ResidueAgainst(c.expected, out, dir.file("head.wav"), kTotal), 1.0 / 32768 + 1e-6);
        EXPECT_FALSE(first->GetStrip().IsArchived());
        selection->Clear();
        EXPECT_EQ(savetest::FirstDifference(savetest::SaveBytes(*doc, dir.file("after.tvp")), before), std::string());
    }
}

// Of a track with two clips, the clip the selection holds plays alone in the export of a range
// over both: the file is sox's first clip with silence after it, and the project keeps both
// clips audible and saves as before.
TEST_F(AppExport, AnExportOfASelectedClipLeavesOutTheTracksOtherClips) {
    seq->SetPlayState(3);
    CTrack* first = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(0, &first));
    ASSERT_EQ(first->GetClipCount(), 1);
    CStream* kept = first->GetClipAt(0);
    ASSERT_NE(clipstest::Import(seq, first->GetId(), b, kLength), nullptr);
    ASSERT_EQ(first->GetClipCount(), 2);
    const std::string before = savetest::SaveBytes(*doc, dir.file("before.tvp"));
    CTrkEvtSelection* selection = doc->GetSelection();
    selection->Clear();
    ASSERT_TRUE(selection->SelectStream(kept));
    // 1920 ticks: both clips, a's 26460 samples and b's after them.
    selection->SetTimes(0, 1920LL << 16, FALSE);
    BounceSettings file = BounceToFileDefaults();
    file.m_eFileType = 1;
    file.m_eChannelFormat = 1;
    const std::string out = dir.file("clip.wav");
    file.m_strFileName = TalvoWidePath(out).c_str();
    ASSERT_TRUE(doc->ExportAudio(file));
    EXPECT_EQ(talvotest::ToolOutput("soxi -s " + out + " 2>&1"), std::to_string(2 * kLength) + "\n");
    EXPECT_LE(clipstest::ResidueAgainst(a, out, dir.file("head.wav"), 2 * kLength), 1.0 / 32768 + 1e-6);
    selection->Clear();
    for (LONG c = 0; c < first->GetClipCount(); ++c) EXPECT_FALSE(first->GetClipAt(c)->TestClipFlags(kClipFlagTempMute));
    EXPECT_EQ(savetest::FirstDifference(savetest::SaveBytes(*doc, dir.file("after.tvp")), before), std::string());
}

// Each track to its own file, the second track's name holding a folder's separator: each file
// is sox's own clip of its track step for step, and the project saves as before.
TEST_F(AppExport, EachTrackGoesToItsOwnFileNamedAfterIt) {
    seq->SetPlayState(3);
    CTrack* tracks[2] = {};
    ASSERT_EQ(S_OK, seq->GetTrack(0, &tracks[0]));
    ASSERT_EQ(S_OK, seq->GetTrack(1, &tracks[1]));
    tracks[0]->SetName(u"Lead");
    tracks[1]->SetName(u"Bus A/B");
    const std::string before = savetest::SaveBytes(*doc, dir.file("before.tvp"));
    BounceSettings file = BounceToFileDefaults();
    file.m_eFileType = 1;
    file.m_eChannelFormat = 1;
    file.m_eSourceKind = 0;
    file.m_setSources = {tracks[0]->GetId(), tracks[1]->GetId()};
    file.m_strFileName = TalvoWidePath(dir.file("each*.wav")).c_str();
    std::vector<CString> written;
    ASSERT_TRUE(doc->ExportAudio(file, &written));
    EXPECT_EQ(written.size(), 2u);
    const struct {
        std::string name, expected;
    } kFiles[] = {{"each-Lead-1.wav", a}, {"each-Bus A_B-2.wav", dir.file("b-late.wav")}};
    for (const auto& f : kFiles) {
        SCOPED_TRACE(f.name);
        const std::string out = dir.file(f.name);
        ASSERT_TRUE(fs::exists(out));
        EXPECT_LE(clipstest::ResidueAgainst(f.expected, "'" + out + "'", dir.file("head.wav"), kTotal), 1.0 / 32768 + 1e-6);
    }
    EXPECT_EQ(savetest::FirstDifference(savetest::SaveBytes(*doc, dir.file("after.tvp")), before), std::string());
}

// The first track plays into a bus whose effect halves it: the mix has it halved (sox), while the
// first track's own file is its output as it leaves the track, before the bus (sox's clip as it
// is), and the second's is its clip alone. The project keeps its bus and saves as before.
TEST_F(AppExport, EachTracksOwnFileIsTheTracksOutputBeforeTheBusesAfterIt) {
    seq->SetPlayState(3);
    for (LONG i = 0; i < 2; ++i) {
        CTrack* track = nullptr;
        ASSERT_EQ(S_OK, seq->GetTrack(i, &track));
        track->SetName(i ? u"B" : u"A");
    }
    LONG busId = -1;
    ASSERT_EQ(S_OK, doc->InsertBus(&busId, 0, -1, 1));
    ASSERT_EQ(S_OK, RouteStripOutput(&Graph()->Manager(), seq->TrackIndexToId(0), busId));
    std::string halved;
    const auto bin = HalvingGain(busId, &halved);
    ASSERT_NE(bin, nullptr);
    const std::string before = savetest::SaveBytes(*doc, dir.file("before.tvp"));
    struct Case {
        DWORD sourceKind;
        std::vector<std::pair<std::string, std::string>> files;  // written, what it holds
    };
    for (const Case& c : {Case{3, {{"mix.wav", halved}}},
                          Case{0, {{"each-A-1.wav", a}, {"each-B-2.wav", dir.file("b-late.wav")}}}}) {
        SCOPED_TRACE(c.sourceKind);
        BounceSettings file = BounceToFileDefaults();
        file.m_eFileType = 1;
        file.m_eChannelFormat = 1;
        file.m_eSourceKind = c.sourceKind;
        if (c.sourceKind == 0) file.m_setSources = {seq->TrackIndexToId(0), seq->TrackIndexToId(1)};
        file.m_strFileName = TalvoWidePath(dir.file(c.sourceKind ? "mix.wav" : "each*.wav")).c_str();
        ASSERT_TRUE(doc->ExportAudio(file));
        for (const auto& [name, expected] : c.files) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(fs::exists(dir.file(name)));
            EXPECT_LE(clipstest::ResidueAgainst(expected, dir.file(name), dir.file("head.wav"), kTotal), 1.0 / 32768 + 1e-6);
        }
        EXPECT_EQ(savetest::FirstDifference(savetest::SaveBytes(*doc, dir.file("after.tvp")), before), std::string());
    }
}

// A track of a mono clip: its own file (its output as it leaves it) is the mix of it alone through
// the main bus step for step, as nothing after it changes it, and both are sox's tone in each
// channel.
TEST_F(AppExport, AMonoTracksOwnFileIsTheMixOfItAlone) {
    seq->SetPlayState(3);
    const std::string mono = dir.file("data/mono.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 -b 16 " + mono + " synth 0.6 sine 550 gain -6"));
    const LONG id = clipstest::NewAudioTrack(*engine, seq);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(clipstest::Import(seq, id, mono, 0));
    CTrack* own = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrackById(id, &own));
    own->SetName(u"M");
    // The mix of that track alone: a range over the whole mix that holds it only.
    CTrkEvtSelection* selection = doc->GetSelection();
    selection->Clear();
    selection->SelectTrack(id, TRUE);
    selection->SelectTracksInRange(0, 1120LL << 16);
    BounceSettings file = BounceToFileDefaults();
    file.m_eFileType = 1;
    file.m_eChannelFormat = 1;
    file.m_strFileName = TalvoWidePath(dir.file("alone.wav")).c_str();
    ASSERT_TRUE(doc->ExportAudio(file));
    file.m_eSourceKind = 0;
    file.m_setSources = {id};
    file.m_strFileName = TalvoWidePath(dir.file("own*.wav")).c_str();
    ASSERT_TRUE(doc->ExportAudio(file));
    ASSERT_TRUE(fs::exists(dir.file("own-M.wav")));
    EXPECT_EQ(talvotest::ToolOutput("soxi -c " + dir.file("own-M.wav") + " 2>&1"), "2\n");
    EXPECT_LE(clipstest::ResidueAgainst(dir.file("alone.wav"), dir.file("own-M.wav"), dir.file("head.wav"), kTotal),
              1e-6);
    // Both hold the tone at its level in each channel (sox's file made stereo).
    ASSERT_TRUE(talvotest::CheckPasses("sox " + mono + " -c 2 " + dir.file("mono2.wav") + " pad 0 0.1"));
    EXPECT_LE(clipstest::ResidueAgainst(dir.file("mono2.wav"), dir.file("own-M.wav"), dir.file("head.wav"), kTotal),
              1.0 / 32768 + 1e-6);
    selection->Clear();
}

// A file gone from the disk since the project opened (the project still has it open) asks
// nothing of the user when a render copy is made: its load shares the open file, so the copy
// plays sox's mix of the clips as the project does.
TEST_F(AppExport, TheRenderCopyAsksNothingAboutAFileGoneSinceTheProjectOpened) {
    const std::string path = dir.file("gone.tvp");
    ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
    std::unique_ptr<CFenwirthMFCDoc> opened = NewDoc();
    // Where the program shows windows, its projects ask about the files they miss.
    opened->SetShowUnpackDialogs(TRUE);
    ASSERT_TRUE(opened->OnOpenDocument(TalvoWidePath(path).c_str())) << opened->GetLastFileResult();
    engine->SetEngineSeq(opened->GetSeq());
    ASSERT_TRUE(fs::remove(b));
    // The headless display answers whatever is asked, and logs it.
    const auto asked = [] {
        std::u16string out;
        for (const CommonDialogRecord& r : CommonDialogLog()) out += u"[" + r.title + u"]";
        for (const MessageBoxRecord& r : MessageBoxLog()) out += u"[" + r.text + u"]";
        return out;
    };
    CommonDialogClearLog();
    MessageBoxClearLog();
    {
        std::unique_ptr<CRenderCopy> copy;
        ASSERT_EQ(S_OK, opened->MakeRenderCopy(&copy));
        ASSERT_NO_FATAL_FAILURE(clipstest::BounceOffline(*audio, kTotal, dir.file("gone.wav")));
    }
    EXPECT_EQ(asked(), u"");
    EXPECT_LE(clipstest::ResidueAgainst(ref, dir.file("gone.wav"), dir.file("gone-head.wav"), kTotal), 1.0 / 32768 + 1e-6);
    EXPECT_EQ(engine->GetEngineSeq(), opened->GetSeq());
    engine->SetEngineSeq(seq);
}


// A project whose audio file is gone opened where nothing can be asked (no missing-file question):
// its clips stay, and a save of it is the save it was opened from. A batch run of the program
// saves it as it saves it with the file there.
TEST_F(AppExport, AProjectOpenedWithoutItsAudioFileWhereNothingCanBeAskedKeepsItsClips) {
    seq->SetPlayState(3);
    const std::string path = dir.file("whole.tvp");
    const std::string saved = savetest::SaveBytes(*doc, path);
    fs::create_directories(dir.file("home"));
    const auto batch = [&](const std::string& out) {
        const talvotest::ToolRun run = talvotest::RunTool(
            "env TALVO_HOME='" + dir.file("home") + "' TALVO_AUDIO=virtual TALVO_MIDI=virtual TALVO_DISPLAY=headless "
            "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 '" TALVO_APP_PROGRAM
            "' '" + path + "' --save-as '" + out + "' --quit 2>&1");
        EXPECT_TRUE(run.Ok()) << run.out;
        return savetest::WithoutSaveTime(savetest::FileBytes(out));
    };
    const std::string withFile = batch(dir.file("with-file.tvp"));
    ASSERT_TRUE(fs::remove(b));
    EXPECT_EQ(savetest::FirstDifference(batch(dir.file("without-file.tvp")), withFile), std::string());
    std::unique_ptr<CFenwirthMFCDoc> opened = NewDoc();
    opened->SetShowUnpackDialogs(FALSE);
    ASSERT_TRUE(opened->OnOpenDocument(TalvoWidePath(path).c_str())) << opened->GetLastFileResult();
    engine->SetEngineSeq(opened->GetSeq());
    EXPECT_EQ(savetest::FirstDifference(savetest::SaveBytes(*opened, dir.file("again.tvp")), saved), std::string());
    engine->SetEngineSeq(seq);
}

// A song whose Keys track has one clip of five notes (960 ticks a quarter): 60 over 0..960, 62
// over 960..1440, 64 over 1440..1920, 65 over 2400..3360 and 67 over 3840..4320.
constexpr const char* kFiveNotesCsv =
    "0, 0, Header, 1, 2, 960\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n"
    "2, 0, Note_on_c, 0, 60, 100\n2, 960, Note_off_c, 0, 60, 0\n"
    "2, 960, Note_on_c, 0, 62, 100\n2, 1440, Note_off_c, 0, 62, 0\n"
    "2, 1440, Note_on_c, 0, 64, 100\n2, 1920, Note_off_c, 0, 64, 0\n"
    "2, 2400, Note_on_c, 0, 65, 100\n2, 3360, Note_off_c, 0, 65, 0\n"
    "2, 3840, Note_on_c, 0, 67, 100\n2, 4320, Note_off_c, 0, 67, 0\n"
    "2, 4800, End_track\n0, 0, End_of_file\n";

class RenderCopyTrim : public doctest::ProgramProjectTest {
protected:
    void SetUp() override {
        TALVO_REQUIRE_TOOL(songfiles::HaveMidicsv(), "midicsv is missing");
        ASSERT_NO_FATAL_FAILURE(ProgramProjectTest::SetUp());
        doc = OpenCsvSong(kFiveNotesCsv);
        ASSERT_NE(doc, nullptr);
    }
    void TearDown() override {
        doc.reset();
        ProgramProjectTest::TearDown();
    }
    // The notes of the project as a MIDI file of it has them (midicsv).
    std::vector<std::string> SavedNotes(CSeq* project, const std::string& name) {
        CMemFile file(1 << 12);
        const LONG type = project->GetFileType();
        project->SetFileType(kFileTypeSmf1);
        EXPECT_EQ(project->SaveFile(&file), 22);
        project->SetFileType(type);
        std::string bytes(size_t(file.GetLength()), '\0');
        file.Seek(0, CFile::begin);
        file.Read(bytes.data(), UINT(bytes.size()));
        std::ofstream(dir.file(name), std::ios::binary) << bytes;
        return talvotest::NoteList(dir.file(name));
    }
    std::unique_ptr<CFenwirthMFCDoc> doc;
};

// Of a clip the selection holds notes 60, 62, 65 and 67 of, over the range 480..2880, the render
// copy plays what a render of the selection hears: 60 (over the range's start) as it is, 62 (in
// the range), 65 cut at the range's end; 64 (not selected) and 67 (after the range) leave. The
// live project keeps its five notes and saves as before.
TEST_F(RenderCopyTrim, APartlySelectedMidiClipPlaysItsSelectedNotesCutToTheRange) {
    CSeq* seq = doc->GetSeq();
    CTrack* keys = nullptr;
    for (LONG i = 0; i < seq->GetTrackCount(FALSE) && !keys; ++i) {
        CTrack* t = nullptr;
        if (SUCCEEDED(seq->GetTrack(i, &t)) && t && t->GetClipCount() == 1) keys = t;
    }
    ASSERT_NE(keys, nullptr);
    CStream* clip = keys->GetClipAt(0);
    ASSERT_NE(clip, nullptr);
    const std::vector<std::string> all = SavedNotes(seq, "live.mid");
    ASSERT_EQ(all, (std::vector<std::string>{"60@0+960/100/0", "62@960+480/100/0", "64@1440+480/100/0",
                                              "65@2400+960/100/0", "67@3840+480/100/0"}));
    const std::string before = savetest::SaveBytes(*doc, dir.file("before.tvp"));
    CTrkEvtSelection* selection = doc->GetSelection();
    selection->Clear();
    for (LONG e = 0; e < clip->GetEventCount(); ++e) {
        const CEvent* ev = clip->GetEventAt(e);
        if (ev && ev->GetKind() == EventKind::NOTE && ev->GetKey() != 64) {
            ASSERT_TRUE(selection->SelectEvent(clip, e));
        }
    }
    selection->SetTimes(480LL << 16, 2880LL << 16, FALSE);
    const std::vector<RenderClipTrim> trims =
        SelectionClipTrims(seq, *selection, selection->GetFrom(), selection->GetThru());
    ASSERT_EQ(trims.size(), 1u);
    {
        std::unique_ptr<CRenderCopy> copy;
        ASSERT_EQ(S_OK, CRenderCopy::Make(doc->SideProjectServices(), seq, nullptr, &copy));
        copy->TrimClips(trims);
        EXPECT_EQ(SavedNotes(copy->Project(), "copy.mid"),
                  (std::vector<std::string>{"60@0+960/100/0", "62@960+480/100/0", "65@2400+480/100/0"}));
    }
    // A clip selected whole is no trim; nor is one with no selected events.
    selection->Clear();
    ASSERT_TRUE(selection->SelectStream(clip));
    selection->SetTimes(480LL << 16, 2880LL << 16, FALSE);
    EXPECT_TRUE(SelectionClipTrims(seq, *selection, selection->GetFrom(), selection->GetThru()).empty());
    selection->Clear();
    EXPECT_TRUE(SelectionClipTrims(seq, *selection, 480LL << 16, 2880LL << 16).empty());
    EXPECT_EQ(SavedNotes(seq, "after.mid"), all);
    EXPECT_EQ(savetest::FirstDifference(savetest::SaveBytes(*doc, dir.file("after.tvp")), before), std::string());
}

}  // namespace
