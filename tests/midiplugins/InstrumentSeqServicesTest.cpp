// The engine's instrument lookups answered by the instrument definitions; the rest of the
// engine's services go where they were given.
#include "midiplugins/instruments/InstrumentSeqServices.h"

#include <gtest/gtest.h>

#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/InstrumentFile.h"
#include "model/engine/ProjectServices.h"
#include "platform/mfc/String.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/OpenMidiOutputs.h"
#include "seqengine/SeqProjectLink.h"

namespace {

const char* const kKit =
    ".Note Names\r\n[Kit]\r\n36=Kick\r\n38=Snare\r\n"
    ".Instrument Definitions\r\n[Drums]\r\nKey[*,*]=Kit\r\nDrum[*,*]=1\r\n";

class InstrumentSeqServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InitInstrumentDefinitions());
        ASSERT_TRUE(LoadDefinitionBytes(kKit));
        ASSERT_TRUE(FindInstrument(u"Drums", &drums));
    }
    void TearDown() override { FreeInstrumentDefinitions(); }
    CInstrument* drums = nullptr;
    CInstrumentSeqServices services{AbsentProjectServices().seqProject, nullptr, nullptr};
};

TEST_F(InstrumentSeqServicesTest, TheAssignedInstrumentNamesTheDrums) {
    EXPECT_EQ(services.GetDefinedInstrument(1, 9), GetDefaultInstrument());  // nothing assigned yet
    AssignInstrument(1, 9, drums);
    EXPECT_EQ(services.GetDefinedInstrument(1, 9), drums);
    struct Case {
        LONG port, note;
        BOOL named;
        const char16_t* name;
    } cases[] = {{1, 36, TRUE, u"Kick"}, {1, 38, TRUE, u"Snare"}, {1, 37, FALSE, u""}, {1, 128, FALSE, u""}, {0, 36, FALSE, u""}};
    for (const Case& c : cases) {
        CString name;
        EXPECT_EQ(services.GetDefinedNoteName(c.port, 0, 0, c.note, &name), c.named) << c.port << "/" << c.note;
        EXPECT_EQ(name, CString(c.name)) << c.port << "/" << c.note;
    }
    // The engine's other services are still the absent ones.
    EXPECT_FALSE(services.IsMidiOutActive(0));
    EXPECT_EQ(services.GetSynthPortInstrument(nullptr, 0, 0), nullptr);
}

// Stands in for one soft synth's channel instruments.
class KitInstruments final : public ISoftInstrumentFactory {
public:
    IInstrument* CreateSoftInstrument(LPCWSTR, IUnknown*, int) override { return reinterpret_cast<IInstrument*>(&made); }
    void DestroySoftInstrument(IInstrument*) override {}
    int made = 0;
};

// A project whose one synth port follows the hardware outputs.
class OneSynthLink final : public CForwardingProjectLink {
public:
    explicit OneSynthLink(CMidiOutDev* synth) : CForwardingProjectLink(nullptr), m_synth(synth) {}
    int GetSynthPortCount(CSeq*) override { return 1; }
    CMidiOutUse GetSynthPortDevice(CSeq*, int i) override { return CMidiOutUse(i == 0 ? m_synth : nullptr); }

private:
    CMidiOutDev* m_synth;
};

// The synth port's instrument is found over the outputs and link the services were made with.
TEST(InstrumentSeqServices, TheSynthPortIsFoundOverTheEnginesItWasGiven) {
    KitInstruments instruments;
    CMidiOutSoftware synth(u"Kit", nullptr, GUID{}, &instruments);
    ASSERT_NE(synth.GetChannelInstrument(0), nullptr);
    OneSynthLink link(&synth);
    COpenMidiOutputs none;
    CSeq* const project = reinterpret_cast<CSeq*>(&instruments);  // only passed through
    CInstrumentSeqServices noEngine(AbsentProjectServices().seqProject, nullptr, nullptr);
    EXPECT_EQ(noEngine.GetSynthPortInstrument(project, 0, 0), nullptr);
    CInstrumentSeqServices services(AbsentProjectServices().seqProject, &none, &link);
    EXPECT_EQ(services.GetSynthPortInstrument(project, 0, 3), synth.GetChannelInstrument(3));
    EXPECT_EQ(services.GetSynthPortInstrument(project, 1, 3), nullptr);  // no such port: a router's place
    EXPECT_EQ(services.GetSynthPortInstrument(nullptr, 0, 3), nullptr);
}

TEST(InstrumentSeqServices, NoDefinitionsNoInstrument) {
    CInstrumentSeqServices services(AbsentProjectServices().seqProject, nullptr, nullptr);
    CString name;
    EXPECT_EQ(services.GetDefinedInstrument(0, 0), nullptr);
    EXPECT_FALSE(services.GetDefinedNoteName(0, 0, 0, 36, &name));
}

}  // namespace
