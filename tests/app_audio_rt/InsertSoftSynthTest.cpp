// A soft synth inserted as the Insert menu inserts it, with the options the dialog stores: the
// test sine synth in the project's rack, an audio track for each of its outputs named after it
// at 101/127 and the middle, a MIDI track on the synth's port (the hardware outputs, then the
// rack's entries); a note on that port sounds at the device; one undo takes the tracks and the
// rack entry out, a redo puts them back. A synth the rack cannot host leaves the rack and the
// tracks as they were (the user's earlier synth among them) and says so; tracks that cannot all
// be made take back what the step held before them.
#include <cmath>
#include <memory>
#include <string>

#include "app/InsertSoftSynthOptionsDlg.h"
#include "app/documents/BusCommands.h"
#include "audio/graph/project/ProjectGraph.h"
#include "app/views/strips/PlugInMenus.h"
#include "commands/undo/UndoStep.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/Track.h"
#include "seqengine/MidiOutDev.h"
#include "tests/app_audio/ProgramSynthPlayback.h"
#include "tests/plugins/SineSynthIds.h"
#include "tests/support/GmReference.h"
#include "tests/support/MessageBoxScript.h"
#include "tests/support/ProjectSaves.h"
#include "tests/support/RegistrySeed.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"

namespace playtest {
namespace {

const std::vector<SmfEvent> kInsTempo = {{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}};  // 120 BPM
// {7A3C5E10-1B2D-4C3E-8F40-5A6B7C8D9E01}: no server anywhere.
const GUID kNoSuchSynth = {0x7A3C5E10, 0x1B2D, 0x4C3E, {0x8F, 0x40, 0x5A, 0x6B, 0x7C, 0x8D, 0x9E, 0x01}};
const GUID kSynthKind = {0x5BBDF239, 0x3046, 0x4DAA, {0x8A, 0xDD, 0x3B, 0x93, 0x73, 0x54, 0x5B, 0x74}};

class InsertSoftSynthProgram : public ProgramSynthPlayback {
protected:
    InsertSoftSynthProgram() : ProgramSynthPlayback(true) {}
    void SetUp() override {
        ProgramSynthPlayback::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/sine_synth.txt",
                                            {{"SINE_SYNTH", TALVO_SINE_SYNTH}}));
        ASSERT_NO_FATAL_FAILURE(OpenSong(SmfOf(480, {kInsTempo, Drums(1920L * 4)}), true));
        seq = doc->GetSeq();
        rack = seq ? seq->GetSynthRack() : nullptr;
        ASSERT_NE(rack, nullptr);
        saved = CurrentSynthOptions();
    }
    void TearDown() override {
        CurrentSynthOptions() = saved;
        ProgramSynthPlayback::TearDown();
    }
    static void Options(BOOL perOutput, BOOL master, BOOL midi) {
        SoftSynthOptions& o = CurrentSynthOptions();
        o.perOutputAudioTracks = perOutput;
        o.masterOutAudioTrack = master;
        o.midiSourceTrack = midi;
        o.askEveryTime = FALSE;
        o.showRack = o.showProperties = FALSE;
    }
    int Entries() {
        int n = -1;
        rack->GetSynthCount(&n);
        return n;
    }
    CSeq* seq = nullptr;
    CSynthRack* rack = nullptr;
    SoftSynthOptions saved;
};

TEST_F(InsertSoftSynthProgram, TheSynthComesInWithItsTracksAndOneUndoTakesThemAndItsEntryOut) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    const CPlugIn sine(kSineSynthClass, kSynthKind, u"Sine Synth", u"Sine Synth", CString(), CString(), -1);
    const LONG tracks = seq->GetTrackCount(FALSE);
    const int entries = Entries();
    const int steps = doc->GetUndoHistory().GetCount();
    const auto save = [&] {
        const std::string path = dir.file("saved.tvp");
        const std::u16string wide(path.begin(), path.end());
        return doc->OnSaveDocument(wide.c_str()) ? talvotest::WithoutFileStats(talvotest::ReadFileBytes(path))
                                                 : std::string();
    };
    const std::string before = save();
    ASSERT_FALSE(before.empty());

    // What each set of options makes: audio tracks, a MIDI track.
    struct Case {
        BOOL perOutput, master, midi;
        LONG audio, midiTracks;
    };
    const Case cases[] = {
        {TRUE, FALSE, TRUE, 1, 1},
        {FALSE, TRUE, FALSE, 1, 0},
        {FALSE, FALSE, TRUE, 0, 1},
        {FALSE, FALSE, FALSE, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "per output " << c.perOutput << ", master " << c.master << ", MIDI " << c.midi);
        Options(c.perOutput, c.master, c.midi);
        ASSERT_TRUE(doc->InsertSoftSynth(&sine));
        ASSERT_EQ(Entries(), entries + 1);
        ASSERT_EQ(seq->GetTrackCount(FALSE), tracks + c.audio + c.midiTracks);
        EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps + 1) << "one step, even with the entry alone";
        const int index = entries;
        const std::u16string port = rack->GetPortName(index);
        for (LONG i = 0; i < c.audio; ++i) {
            CTrack* t = nullptr;
            ASSERT_EQ(S_OK, seq->GetTrack(tracks + i, &t));
            ASSERT_TRUE(t && t->IsAudioTrack());
            int output = 0;
            ASSERT_EQ(S_OK, rack->GetOutputId(index, int(i), &output));
            std::u16string name;
            ASSERT_EQ(S_OK, rack->GetOutputName(output, &name));
            EXPECT_EQ(std::u16string(t->GetName()), name);
            EXPECT_EQ(name, port + u" Sine Out");
            EXPECT_EQ(t->GetStrip().GetInput(), output);
            EXPECT_NEAR(t->GetStrip().GetVolume(), 101.0 / 127.0, 1e-9);
            EXPECT_NEAR(t->GetStrip().GetPan(), 0.5, 1e-9);
            EXPECT_EQ(rack->TestOutputFlag(index, int(i)), S_OK);
        }
        if (c.midiTracks) {
            CTrack* t = nullptr;
            ASSERT_EQ(S_OK, seq->GetTrack(tracks + c.audio, &t));
            ASSERT_TRUE(t && !t->IsAudioTrack());
            EXPECT_EQ(std::u16string(t->GetName()), port);
            // One hardware output in the fixture, then the rack's entries.
            EXPECT_EQ(t->GetStrip().GetOutput(), 1 + index);
        }
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(seq->GetTrackCount(FALSE), tracks);
        EXPECT_EQ(Entries(), entries) << "undo leaves the rack entry";
        ASSERT_TRUE(doc->GetUndoHistory().Redo());
        EXPECT_EQ(seq->GetTrackCount(FALSE), tracks + c.audio + c.midiTracks);
        EXPECT_EQ(Entries(), entries + 1);
        if (c.audio) {
            CTrack* t = nullptr;
            ASSERT_EQ(S_OK, seq->GetTrack(tracks, &t));
            EXPECT_EQ(t->GetStrip().GetInput(), -2);
            EXPECT_NEAR(t->GetStrip().GetVolume(), 101.0 / 127.0, 1e-9) << "redone as it was made";
        }
        if (c.perOutput && c.midi) {
            // A note on the synth's port sounds at the device through its audio track.
            rack->GetMidiOutPort(index)->SendShortMsg(0x644590);  // note 69, velocity 100
            ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
            for (ULONGLONG t = 0; t < 2000; t += 10) ASSERT_TRUE(StepTheClock());
            ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
        }
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        ASSERT_EQ(seq->GetTrackCount(FALSE), tracks);
        ASSERT_EQ(Entries(), entries);
        const std::string after = save();
        size_t at = 0;
        while (at < after.size() && at < before.size() && after[at] == before[at]) ++at;
        std::string near;
        for (size_t k = at > 48 ? at - 48 : 0; k < at + 16 && k < before.size(); ++k) {
            char b[16];
            std::snprintf(b, sizeof b, "%02x/%02x ", unsigned(uint8_t(before[k])), unsigned(uint8_t(after[k])));
            near += b;
        }
        EXPECT_TRUE(after == before) << "undone, the save differs from byte " << at << " of " << before.size() << ": " << near;
    }
    audio->Close();
    ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("out.wav") + " " + dir.file("part.wav") + " trim 0.5 1"));
    EXPECT_GT(talvotest::SoxRmsDb(dir.file("part.wav")), -40.0) << "the note on the synth's port was not heard";
}

// The rack cannot make the synth: the message, no tracks, no step, and the synth the user had in
// the rack before stays where it was.
TEST_F(InsertSoftSynthProgram, ASynthTheRackRefusesLeavesTheRackAndTheTracksAsTheyWere) {
    const CPlugIn sine(kSineSynthClass, kSynthKind, u"Sine Synth", u"Sine Synth", CString(), CString(), -1);
    const CPlugIn none(kNoSuchSynth, kSynthKind, u"Gone Synth", u"Gone Synth", CString(), CString(), -1);
    Options(TRUE, FALSE, TRUE);
    ASSERT_TRUE(doc->InsertSoftSynth(&sine));
    const int entries = Entries();
    const LONG tracks = seq->GetTrackCount(FALSE);
    const int steps = doc->GetUndoHistory().GetCount();
    const ComPtr<IUnknown> earlier = rack->GetSynthObject(entries - 1);
    ASSERT_TRUE(earlier);
    MessageBoxClearLog();
    EXPECT_FALSE(doc->InsertSoftSynth(&none));
    const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"The soft synth could not be inserted into the synth rack.");
    EXPECT_EQ(Entries(), entries);
    EXPECT_EQ(rack->GetSynthObject(entries - 1).Get(), earlier.Get()) << "the earlier synth was taken out";
    EXPECT_EQ(seq->GetTrackCount(FALSE), tracks);
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps);
}

// A step already in the group when the tracks fail part-way (here an output past the synth's
// one): the whole group is taken back, that step too, and nothing is filed.
class CountedStep final : public CUndoStep {
public:
    explicit CountedStep(int* reverts) : m_reverts(reverts) {}

protected:
    HRESULT Apply() override { return S_OK; }
    HRESULT Revert() override {
        ++*m_reverts;
        return S_OK;
    }

private:
    int* m_reverts;
};

TEST_F(InsertSoftSynthProgram, TracksFailingPartWayTakeBackTheWholeStep) {
    const CPlugIn sine(kSineSynthClass, kSynthKind, u"Sine Synth", u"Sine Synth", CString(), CString(), -1);
    Options(FALSE, FALSE, FALSE);
    ASSERT_TRUE(doc->InsertSoftSynth(&sine));
    const LONG tracks = seq->GetTrackCount(FALSE);
    const int steps = doc->GetUndoHistory().GetCount();
    int reverts = 0;
    CFenwirthDoc::SynthTrackStep step;
    step.group = std::make_unique<CUndoComposite>(18235);
    auto lead = std::make_unique<CountedStep>(&reverts);
    ASSERT_EQ(S_OK, lead->Do());
    step.group->Add(std::move(lead));
    ASSERT_NE(doc->GetProjectGraph(), nullptr);
    const LONG bus = DefaultOutputBus(&doc->GetProjectGraph()->Manager());
    EXPECT_EQ(doc->InsertSynthTracks(-1, 2, 1, bus, -2, -1, 1, &step), E_INVALIDARG);
    EXPECT_EQ(reverts, 1);
    EXPECT_EQ(seq->GetTrackCount(FALSE), tracks);
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps);
}

}  // namespace
}  // namespace playtest
