// A project of the program's parts names what its synth port plays from the synth itself: the
// project's instrument lookup for the port after the hardware outputs is the soft synth's own
// instrument, whose patch names are the presets the synthesizer program lists for the SoundFont.
#include <cctype>
#include <optional>

#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/InstrumentSeqServices.h"
#include "midiplugins/instruments/NameList.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/engine/ProjectServices.h"
#include "platform/mm/FluidSynth.h"
#include "platform/win/Text.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"
#include "tests/app_audio/ProgramSynthPlayback.h"
#include "tests/support/GmReference.h"

namespace playtest {
namespace {

class ProgramSynthInstrument : public ProgramSynthPlayback {
protected:
    // As the program composes its project services: the instrument lookups are made after the
    // engine, over its outputs and link, before any project takes the record.
    void SetUp() override {
        ASSERT_TRUE(InitInstrumentDefinitions());
        ProgramSynthPlayback::SetUp();
        if (HasFatalFailure()) return;
        seqProject.emplace(AbsentProjectServices().seqProject, engine->OpenOutputs(), engine->PortLink());
        services.seqProject = &*seqProject;
    }
    void TearDown() override {
        ProgramSynthPlayback::TearDown();
        services.seqProject = nullptr;
        seqProject.reset();
        FreeInstrumentDefinitions();
    }
    std::optional<CInstrumentSeqServices> seqProject;
};

TEST_F(ProgramSynthInstrument, TheProjectsLookupForASynthPortNamesThePresetsOfTheSynth) {
    TALVO_REQUIRE_COMMAND("fluidsynth");
    const std::string soundFont = talvo::mm::FindGeneralMidiSoundFont(nullptr);
    TALVO_REQUIRE_TOOL(!soundFont.empty(), "no General MIDI SoundFont is installed");
    const std::vector<std::string> theirs = talvotest::ListedPresets(soundFont);
    ASSERT_GT(theirs.size(), 100u);

    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong()));
    CSeq* seq = doc->GetSeq();
    CSynthRack* rack = seq->GetSynthRack();
    ASSERT_NE(rack, nullptr);
    // Before the rack has a synth, port 1 is an ordinary port with the definitions' instrument.
    EXPECT_EQ(seq->GetInstrument(1, 0), GetDefaultInstrument());
    ASSERT_EQ(S_OK, rack->CreateSynth(&CLSID_TalvoBuiltInSynth, u"GM", nullptr, &AUDIO_SYNTH_KIND, 0x80000000, TRUE));
    ASSERT_TRUE(CSeqPortList::OfProject(seq).IsSynthPort(1));

    IInstrument* instrument = seq->GetInstrument(1, 0);
    ASSERT_NE(instrument, nullptr);
    // The port's own instrument, one for every channel of a synth without instruments of its own.
    EXPECT_EQ(instrument, rack->GetMidiOutPort(0)->GetChannelInstrument(0));
    EXPECT_EQ(seq->GetInstrument(1, 9), instrument);
    // Named as the rack named the synth's device.
    EXPECT_EQ(std::u16string(instrument->GetName()), std::u16string(rack->GetMidiOutPort(0)->GetName()));
    EXPECT_EQ(std::u16string(instrument->GetName()), u"GM");
    // Every preset of bank 0 as fluidsynth lists it, and one found by its name in capitals.
    CNameList* names = instrument->GetPatchNames(0);
    ASSERT_NE(names, nullptr);
    int checked = 0;
    for (const std::string& preset : theirs) {
        if (preset.rfind("000-", 0) != 0) continue;
        const LONG program = std::stoi(preset.substr(4, 3));
        EXPECT_EQ(Utf16ToAnsi(names->GetName(program).GetString()), preset.substr(8)) << preset;
        ++checked;
    }
    EXPECT_GT(checked, 100);
    std::string upper = theirs[0].substr(8);
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    LONG found = -1;
    if (theirs[0].rfind("000-", 0) == 0) {
        EXPECT_TRUE(names->FindValue(AnsiToUtf16(upper).c_str(), &found));
        EXPECT_EQ(found, std::stoi(theirs[0].substr(4, 3)));
    }
    names->Release();
    // The hardware output keeps the definitions' instrument.
    EXPECT_EQ(seq->GetInstrument(0, 0), GetDefaultInstrument());
}

}  // namespace
}  // namespace playtest
