// A soft synth put into a track's effects bin in a project of the program's own objects joins the
// project's synth rack, found through the project's audio document: it gets a rack entry under
// the bin's container with a MIDI port, the entry follows the plug-in's bypass, and it leaves
// the rack with the plug-in and with the track.
#include <gtest/gtest.h>

#include <memory>

#include "audio/fx/EffectsBin.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "midiplugins/synth/BuiltInSynth.h"
#include "midiplugins/synth/MidiPlugInServices.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/com/ClassRegistry.h"
#include "platform/mm/FluidSynth.h"
#include "seqengine/MidiOutDev.h"
#include "tests/app_audio/ModelSession.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/support/RequireTool.h"

namespace {

class ProgramBinSynth : public doctest::ProgramProjectTest {
protected:
    void SetUp() override {
        ProgramProjectTest::SetUp();
        if (HasFatalFailure()) return;
        services.midiPlugIns = &plugIns;  // as the program's start-up hands them
        auto* factory = new CBuiltInSynthFactory(nullptr, 44100);
        ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_TalvoBuiltInSynth, factory, CLSCTX_INPROC_SERVER,
                                              REGCLS_MULTIPLEUSE, &cookie));
        factory->Release();
        doc = NewDoc();
        ASSERT_TRUE(doc->InitEmptyProject());
        ASSERT_NE(doc->GetProjectGraph(), nullptr);
        topology = &doc->GetProjectGraph()->Manager();
    }
    void TearDown() override {
        doc.reset();
        if (cookie) CoRevokeClassObject(cookie);
        ProgramProjectTest::TearDown();
    }
    CEffectsBin* BinOf(LONG track) {
        CAudioBus* bus = topology->BusObject(track);
        return bus ? dynamic_cast<CEffectsBin*>(bus->GetBusEffectsBin()) : nullptr;
    }
    int Count(CSynthRack* rack) {
        int n = -1;
        rack->GetSynthCount(&n);
        return n;
    }

    CMidiPlugInServices plugIns;
    DWORD cookie = 0;
    std::unique_ptr<CFenwirthMFCDoc> doc;
    CTopologyManager* topology = nullptr;
};

TEST_F(ProgramBinSynth, ASoftSynthInATracksBinJoinsTheProjectsRackAndGoesWithItsPlugInAndItsTrack) {
    std::string reason;
    TALVO_REQUIRE_TOOL(!talvo::mm::FindGeneralMidiSoundFont(&reason).empty(), "no General MIDI SoundFont");
    CSeq* seq = doc->GetSeq();
    CSynthRack* rack = seq->GetSynthRack();
    ASSERT_NE(rack, nullptr);
    const LONG track = clipstest::NewAudioTrack(*engine, seq);
    ASSERT_GE(track, 0);
    CEffectsBin* bin = BinOf(track);
    ASSERT_NE(bin, nullptr);
    ASSERT_EQ(0, Count(rack));

    ASSERT_EQ(S_OK, bin->InsertPlugIn(-1, CLSID_TalvoBuiltInSynth, 0));
    ASSERT_EQ(1, Count(rack)) << "the bin found the rack through the project's audio document";
    CDxPlugIn* node = bin->GetPlugInNode(0);
    ASSERT_NE(node, nullptr);
    ComPtr<IUnknown> held;
    held.Attach(node->GetPlugInObject());
    IUnknown* plugIn = held.Get();
    ASSERT_NE(plugIn, nullptr);
    int index = -1;
    EXPECT_EQ(S_OK, rack->FindSynthByObject(plugIn, &index));
    EXPECT_EQ(0, index);
    EXPECT_EQ(node->InstanceId(), *rack->GetSynthId(0));
    EXPECT_EQ(CLSID_TalvoBuiltInSynth, *rack->GetSynthClsid(0));
    GUID container{};
    DWORD number = 0;
    ASSERT_EQ(S_OK, rack->GetSynthKind(0, &container, &number));
    EXPECT_EQ(bin->ContainerId(), container);
    EXPECT_EQ(DWORD(bin->ContainerNumber()), number);
    CDxFilterCapsule* entryNode = nullptr;
    ASSERT_EQ(S_OK, rack->GetAudioNode(0, &entryNode));
    EXPECT_EQ(static_cast<CDxFilterCapsule*>(node), entryNode);
    EXPECT_EQ(0, rack->GetSynthOutputCount()) << "its audio plays in the bin's chain";
    // Tracks reach it through its MIDI port, which hands messages to this very plug-in.
    ASSERT_NE(rack->GetMidiOutPort(0), nullptr);
    EXPECT_EQ(plugIn, rack->GetMidiOutPort(0)->GetPlugin());
    EXPECT_EQ(1, rack->GetPortCount());
    EXPECT_EQ(S_OK, rack->IsSynthConnected(0));

    // Bypassed in the bin, it takes no part in playback; back on, it does.
    ASSERT_EQ(S_OK, bin->SetPlugInBypass(0, TRUE));
    EXPECT_EQ(S_FALSE, rack->IsSynthConnected(0));
    EXPECT_EQ(S_FALSE, rack->IsPortEnabled(0));
    ASSERT_EQ(S_OK, bin->SetPlugInBypass(0, FALSE));
    EXPECT_EQ(S_OK, rack->IsSynthConnected(0));
    EXPECT_EQ(S_OK, rack->IsPortEnabled(0));

    // Removed from the bin, it leaves the rack; a second one leaves with its track.
    ASSERT_TRUE(bin->RemovePlugIn(0));
    EXPECT_EQ(0, Count(rack));
    EXPECT_EQ(0, rack->GetPortCount());
    ASSERT_EQ(S_OK, bin->InsertPlugIn(-1, CLSID_TalvoBuiltInSynth, 0));
    ASSERT_EQ(1, Count(rack));
    ASSERT_EQ(S_OK, topology->DestroyBus(track));
    EXPECT_EQ(0, Count(rack));
}

}  // namespace
