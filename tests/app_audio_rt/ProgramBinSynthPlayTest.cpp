// The built-in synth in an audio track's effects bin, played through the program's play command
// over the virtual devices: a MIDI track on the synth's rack port is heard where its notes lie,
// at the level fluidsynth renders them, with no allocation on the play or audio thread once
// warm. The same holds for the project saved and opened again, also opened beside the first
// copy (where the bin's synth gets a fresh instance id and the MIDI track follows it). An outside
// synth in a bin (the test sine synth) hears the same track through its own soft-synth face.
#include <cmath>
#include <cstring>

#include "audio/fx/EffectsBin.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "midiplugins/synth/BuiltInSynth.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/Track.h"
#include "platform/mm/FluidSynth.h"
#include "platform/win/NativePath.h"
#include "resources/Resources.h"
#include "tests/app_audio/ProgramFileFormats.h"
#include "tests/app_audio/ProgramSynthPlayback.h"
#include "tests/app_audio_rt/MarkingGraphPull.h"
#include "tests/app_audio_rt/PlayedSamples.h"
#include "tests/plugins/SineSynthIds.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/CountingMalloc.h"
#include "tests/support/GmReference.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RegistrySeed.h"
#include "tests/support/RequireTool.h"

namespace playtest {
namespace binsynth {

// 120 BPM at 480 ticks a quarter: a tick is 1/960 s.
const std::vector<SmfEvent> kTempo120 = {{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}};
// Channel 1: a warm-up note at 0.5 s, then A4 at 1.5 s and C5 at 2.5 s, each 0.25 s long; the
// song ends at 4 s.
const std::vector<SmfEvent> kNotes = {{480, {0x90, 60, 100}},  {720, {0x80, 60, 64}},  {1440, {0x90, 69, 100}},
                                      {1680, {0x80, 69, 64}},  {2400, {0x90, 72, 100}}, {2640, {0x80, 72, 64}},
                                      {3840, {0xB0, 7, 100}}};
const double kNoteSeconds[] = {0.5, 1.5, 2.5};

class ProgramBinSynthPlay : public ProgramSynthPlayback {
protected:
    ProgramBinSynthPlay() : ProgramSynthPlayback(true, &pull) { pull.Follow(*audio); }
    void SetUp() override {
        TALVO_REQUIRE_TOOL(talvotest::HaveCommand("fluidsynth") && talvotest::HaveCommand("sox"),
                           "fluidsynth and sox are needed");
        std::string reason;
        soundFont = talvo::mm::FindGeneralMidiSoundFont(&reason);
        TALVO_REQUIRE_TOOL(!soundFont.empty(), reason);
        // The program's version goes into the project files it writes.
        TalvoRegisterResources();
        ProgramSynthPlayback::SetUp();
        services.projectFiles = &fileFormats.formats;  // the program's formats, native files written too
    }
    void TearDown() override {
        beside.reset();
        ProgramSynthPlayback::TearDown();
    }

    static CEffectsBin* BinOf(CFenwirthMFCDoc* document, LONG trackId) {
        CProjectGraph* graph = document ? document->GetProjectGraph() : nullptr;
        CAudioBus* bus = graph ? graph->Manager().BusObject(trackId) : nullptr;
        return bus ? dynamic_cast<CEffectsBin*>(bus->GetBusEffectsBin()) : nullptr;
    }
    // The rack index of the synth a bin holds first; -1 when it has no entry.
    static int EntryOf(CSynthRack* rack, CEffectsBin* bin) {
        CDxPlugIn* node = bin ? bin->GetPlugInNode(0) : nullptr;
        if (!node) return -1;
        ComPtr<IUnknown> plugIn;
        plugIn.Attach(node->GetPlugInObject());
        int index = -1;
        return plugIn && SUCCEEDED(rack->FindSynthByObject(plugIn.Get(), &index)) ? index : -1;
    }

    std::unique_ptr<CFenwirthMFCDoc> Open(const std::string& path) {
        auto opened = std::make_unique<CFenwirthMFCDoc>(services, audio.get());
        opened->m_bAutoDelete = FALSE;
        if (!opened->OnOpenDocument(TalvoWidePath(path).c_str())) {
            ADD_FAILURE() << "opening " << path << ": " << opened->GetLastFileResult();
            return nullptr;
        }
        return opened;
    }
    // The song opened, an audio track made with the synth of that class (the built-in one by
    // default) in its bin, and the song's MIDI track put on the synth's rack port.
    void OpenWithTheSynthInABin(const CLSID& synthClass = CLSID_TalvoBuiltInSynth) {
        const std::vector<unsigned char> bytes = SmfOf(480, {kTempo120, kNotes});
        song = dir.file("song.mid");
        std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // With the audio engine the document writes the engine's parts of a native file.
        doc = Open(song);
        ASSERT_TRUE(doc);
        CSeq* seq = doc->GetSeq();
        const LONG before = seq->GetTrackCount(FALSE);
        ASSERT_EQ(S_OK, doc->InsertNewTrack(-1, TRUE));
        CTrack* track = nullptr;
        ASSERT_EQ(S_OK, seq->GetTrack(before, &track));
        ASSERT_TRUE(track && track->IsAudioTrack());
        audioTrack = track->GetId();
        CEffectsBin* bin = BinOf(doc.get(), audioTrack);
        ASSERT_NE(bin, nullptr);
        ASSERT_EQ(S_OK, bin->InsertPlugIn(-1, synthClass, 0));
        CSynthRack* rack = seq->GetSynthRack();
        ASSERT_NE(rack, nullptr);
        const int entry = EntryOf(rack, bin);
        ASSERT_GE(entry, 0);
        CTrack* melody = MelodyTrack(seq);
        ASSERT_NE(melody, nullptr);
        midiTrack = melody->GetId();
        melody->GetStrip().SetOutputPort(GetMidiOutDevCount() + entry);
        ASSERT_EQ(GetMidiOutDevCount() + entry, melody->GetStrip().GetOutput());
    }

    // The play command over the document's project to the song's end, counting allocations of
    // the play and audio threads from 1 s on (after the warm-up note). With the built-in synth
    // in the bin, none of its records came late.
    void PlayToTheEndCounting(CFenwirthMFCDoc* document, bool builtIn = true) {
        CSeq* seq = document->GetSeq();
        talvotest::PauseCounting(true);
        ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
        ASSERT_NE(engine->PlayThreadId(), std::thread::id());
        talvotest::CountAllocationsOfThread(engine->PlayThreadId());
        bool ended = false;
        for (ULONGLONG t = 0; t < 6000 && !ended; t += 10) {
            if (t == 1000) {
                talvotest::ResetCounts();
                talvotest::ResetMallocAndLogCounts();
                talvotest::PauseCounting(false);
            }
            ASSERT_TRUE(StepTheClock());
            ended = commands->Idle();
        }
        talvotest::PauseCounting(true);
        talvotest::CountAllocationsOfThread(std::thread::id());
        EXPECT_TRUE(ended) << "the song did not end";
        EXPECT_EQ(talvotest::CountedAllocations(), 0);
        EXPECT_EQ(talvotest::CountedMallocs(), 0);
        EXPECT_EQ(talvotest::CountedFileCalls(), 0);
        EXPECT_GT(pull.pulls.load(), 0);
        if (!builtIn) return;
        // Every record reached the synth before the buffer it falls in was rendered.
        CBuiltInSynth* synth = BinSynth(document);
        ASSERT_NE(synth, nullptr);
        EXPECT_EQ(synth->LateRecords(), 0u);
        EXPECT_EQ(synth->DroppedLateNotes(), 0u);
    }
    // The built-in synth the audio track's bin holds first; null when it holds none.
    CBuiltInSynth* BinSynth(CFenwirthMFCDoc* document) const {
        CEffectsBin* bin = BinOf(document, audioTrack);
        CDxPlugIn* node = bin ? bin->GetPlugInNode(0) : nullptr;
        ComPtr<IUnknown> plugIn;
        if (node) plugIn.Attach(node->GetPlugInObject());
        ComPtr<ISoftSynthRender> render;
        if (!plugIn || FAILED(plugIn->QueryInterface(IID_ISoftSynthRender, reinterpret_cast<void**>(&render))))
            return nullptr;
        return static_cast<CBuiltInSynth*>(render.Get());  // the bin holds it
    }

    // What the device played against fluidsynth's render of the same notes: silence before the
    // first note, each note's onset within 10 ms after its time (and within 5 ms of fluidsynth's),
    // and the level over the notes within 1 dB of fluidsynth's.
    void ExpectTheNotesAtTheDevice() {
        audio->Close();  // the device's file is written as it closes
        const LONG frames = LONG(2.8 * 44100);
        ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("out.wav") + " -b 16 " + dir.file("ours.wav") + " trim 0 " +
                                           std::to_string(frames) + "s"));
        const std::vector<unsigned char> reference = SmfOf(480, {kTempo120, kNotes});
        std::ofstream(dir.file("notes.mid"), std::ios::binary)
            .write(reinterpret_cast<const char*>(reference.data()), std::streamsize(reference.size()));
        const talvo::mm::FluidSynthSettings defaults;
        ASSERT_TRUE(talvotest::FluidsynthRender(soundFont, dir.file("notes.mid"), dir.file("ref.wav"), defaults.gain,
                                                defaults.reverb, defaults.chorus));
        ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("ref.wav") + " -b 16 " + dir.file("theirs.wav") +
                                           " trim 0 " + std::to_string(frames) + "s"));
        probewav::Wav ours, theirs;
        ASSERT_TRUE(probewav::Read(dir.file("ours.wav"), &ours));
        ASSERT_TRUE(probewav::Read(dir.file("theirs.wav"), &theirs));
        ASSERT_EQ(ours.channels, 2);
        ASSERT_EQ(theirs.channels, 2);
        ASSERT_GE(ours.data.size(), size_t(frames) * 4) << "the device played less than the song";
        auto onset = [](const probewav::Wav& w, double from, double to) {
            for (LONG f = LONG(from * 44100); f < LONG(to * 44100); ++f)
                if (std::fabs(SampleAt(w, f, 0)) >= 0.002) return f;
            return LONG(-1);
        };
        EXPECT_EQ(onset(ours, 0.0, kNoteSeconds[0]), -1) << "sound before the first note";
        for (double at : kNoteSeconds) {
            SCOPED_TRACE(at);
            // From just before the note: the last one's release has died away by then.
            const LONG mine = onset(ours, at - 0.2, at + 0.2), reference = onset(theirs, at - 0.2, at + 0.2);
            ASSERT_GE(reference, 0);
            ASSERT_GE(mine, 0) << "the note was not heard";
            EXPECT_GE(mine, LONG(at * 44100));
            EXPECT_LE(mine, LONG((at + 0.01) * 44100));
            EXPECT_NEAR(double(mine), double(reference), 0.005 * 44100);
        }
        const std::string cut = " trim " + std::to_string(kNoteSeconds[0]) + " 2.2";
        ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("ours.wav") + " " + dir.file("ours-notes.wav") + cut));
        ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("theirs.wav") + " " + dir.file("theirs-notes.wav") + cut));
        const double ourDb = talvotest::SoxRmsDb(dir.file("ours-notes.wav"));
        const double theirDb = talvotest::SoxRmsDb(dir.file("theirs-notes.wav"));
        EXPECT_GT(theirDb, -50.0);
        EXPECT_NEAR(ourDb, theirDb, 1.0);
    }
    // The bin's synth of a document with its rack entry, and the MIDI track on that entry's port.
    void ExpectTheMidiTrackOnTheBinsSynth(CFenwirthMFCDoc* document) {
        CSynthRack* rack = document->GetSeq()->GetSynthRack();
        ASSERT_NE(rack, nullptr);
        CEffectsBin* bin = BinOf(document, audioTrack);
        ASSERT_NE(bin, nullptr);
        ASSERT_NE(bin->GetPlugInNode(0), nullptr);
        ASSERT_FALSE(bin->GetPlugInNode(0)->IsPlaceholder());
        const int entry = EntryOf(rack, bin);
        ASSERT_GE(entry, 0);
        EXPECT_EQ(bin->GetPlugInNode(0)->InstanceId(), *rack->GetSynthId(entry));
        EXPECT_EQ(S_OK, rack->IsSynthConnected(entry));
        EXPECT_EQ(S_OK, rack->IsPortEnabled(entry));
        CTrack* midi = document->GetTrack(midiTrack);
        ASSERT_NE(midi, nullptr);
        EXPECT_EQ(GetMidiOutDevCount() + entry, midi->GetStrip().GetOutput()) << "the MIDI track left its synth";
        // Saved again, the strip names the synth by the id it goes by now.
        const std::string again = dir.file("again.tvp");
        ASSERT_TRUE(document->OnSaveDocument(TalvoWidePath(again).c_str())) << document->GetLastFileResult();
        EXPECT_EQ(*rack->GetSynthId(entry), midi->GetStrip().GetSynthClassId()) << "the strip names the synth it plays";
    }

    ProgramFileFormats fileFormats;
    // Counting paused until the test measures, and given back as every test finds it.
    talvotest::CountingPause counting;
    AppRtMarkingGraphPull pull;
    std::string soundFont;
    LONG audioTrack = -1, midiTrack = -1;
    std::unique_ptr<CFenwirthMFCDoc> beside;
};

TEST_F(ProgramBinSynthPlay, AMidiTrackOnABinsSynthSoundsWhereItsNotesLie) {
    ASSERT_NO_FATAL_FAILURE(OpenWithTheSynthInABin());
    ASSERT_NO_FATAL_FAILURE(PlayToTheEndCounting(doc.get()));
    ASSERT_NO_FATAL_FAILURE(ExpectTheNotesAtTheDevice());
}

TEST_F(ProgramBinSynthPlay, SavedAndOpenedAgainTheBinsSynthStillPlaysItsMidiTrack) {
    ASSERT_NO_FATAL_FAILURE(OpenWithTheSynthInABin());
    const std::string path = dir.file("bin-synth.tvp");
    ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult() << " " << std::hex << GetSeqLastError();
    doc.reset();
    doc = Open(path);
    ASSERT_TRUE(doc);
    ASSERT_NO_FATAL_FAILURE(ExpectTheMidiTrackOnTheBinsSynth(doc.get()));
    ASSERT_NO_FATAL_FAILURE(PlayToTheEndCounting(doc.get()));
    ASSERT_NO_FATAL_FAILURE(ExpectTheNotesAtTheDevice());
}

// A copy opened beside a loaded first copy: its bin synth gets a fresh instance id at load, and
// its rack entry and the MIDI track that plays it follow that id.
TEST_F(ProgramBinSynthPlay, OpenedBesideTheFirstCopyTheSecondCopysBinSynthPlaysItsMidiTrack) {
    ASSERT_NO_FATAL_FAILURE(OpenWithTheSynthInABin());
    const std::string path = dir.file("bin-synth.tvp");
    ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult() << " " << std::hex << GetSeqLastError();
    doc.reset();
    beside = Open(path);
    ASSERT_TRUE(beside);
    const GUID first = BinOf(beside.get(), audioTrack)->GetPlugInNode(0)->InstanceId();
    doc = Open(path);
    ASSERT_TRUE(doc);
    CEffectsBin* bin = BinOf(doc.get(), audioTrack);
    ASSERT_NE(bin, nullptr);
    ASSERT_NE(bin->GetPlugInNode(0), nullptr);
    EXPECT_NE(first, bin->GetPlugInNode(0)->InstanceId()) << "the first copy holds the saved id";
    CSynthRack* rack = doc->GetSeq()->GetSynthRack();
    ASSERT_NE(rack, nullptr);
    int count = 0;
    ASSERT_EQ(S_OK, rack->GetSynthCount(&count));
    EXPECT_EQ(1, count) << "one entry, under the fresh id";
    EXPECT_LT(rack->FindSynthById(&first), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectTheMidiTrackOnTheBinsSynth(doc.get()));
    ASSERT_NO_FATAL_FAILURE(PlayToTheEndCounting(doc.get()));
    ASSERT_NO_FATAL_FAILURE(ExpectTheNotesAtTheDevice());
}

// Through its soft-synth face the sine synth is shown each buffer's notes with the buffer's tick
// range before the bin renders it, so it places each note at its frame: heard from its time (to
// within a tick before, 10 ms after) for its quarter second, and silent again until the next.
TEST_F(ProgramBinSynthPlay, AnOutsideSynthInABinPlaysItsMidiTrackThroughItsOwnSoftSynthFace) {
    ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/sine_synth.txt",
                                        {{"SINE_SYNTH", TALVO_SINE_SYNTH}}));
    ASSERT_NO_FATAL_FAILURE(OpenWithTheSynthInABin(kSineSynthClass));
    ASSERT_NO_FATAL_FAILURE(PlayToTheEndCounting(doc.get(), false));
    audio->Close();  // the device's file is written as it closes
    ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("out.wav") + " -b 16 " + dir.file("ours.wav") + " trim 0 3.5"));
    probewav::Wav ours;
    ASSERT_TRUE(probewav::Read(dir.file("ours.wav"), &ours));
    ASSERT_EQ(ours.channels, 2);
    ASSERT_GE(ours.data.size(), size_t(3.5 * 44100) * 4) << "the device played less than the song";
    auto onset = [&](double from, double to) {
        for (LONG f = LONG(from * 44100); f < LONG(to * 44100); ++f)
            if (std::fabs(SampleAt(ours, f, 0)) >= 0.002) return f;
        return LONG(-1);
    };
    // The synth places a note by whole ticks of the range: up to a tick (1/960 s) early.
    const double tick = 1.0 / 960;
    EXPECT_EQ(onset(0.0, kNoteSeconds[0] - tick), -1) << "sound before the first note";
    for (double at : kNoteSeconds) {
        SCOPED_TRACE(at);
        const LONG mine = onset(at - 0.2, at + 0.2);
        ASSERT_GE(mine, 0) << "the note was not heard";
        EXPECT_GE(mine, LONG((at - tick) * 44100));
        EXPECT_LE(mine, LONG((at + 0.01) * 44100));
        // A quarter-second note: still sounding just before its end, silent from just after it
        // to the next note.
        EXPECT_GE(onset(at + 0.24, at + 0.25), 0) << "the note stopped early";
        EXPECT_EQ(onset(at + 0.26, at + 0.95), -1) << "the note did not stop";
    }
    // A4 at 440 Hz, C5 at 523.25 Hz (12-tone equal temperament), by sox over the notes' middles.
    const struct {
        double at, hz;
    } pitches[] = {{kNoteSeconds[1], 440.0}, {kNoteSeconds[2], 440.0 * std::pow(2.0, 3.0 / 12.0)}};
    for (const auto& p : pitches) {
        SCOPED_TRACE(p.at);
        const std::string cut = dir.file("note.wav");
        ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("ours.wav") + " " + cut + " trim " +
                                           std::to_string(p.at + 0.05) + " 0.15"));
        EXPECT_NEAR(talvotest::SoxFrequency(cut), p.hz, 2.0);
    }
}

}  // namespace binsynth
}  // namespace playtest
