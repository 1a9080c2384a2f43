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
#include "model/engine/MfxSoftSynth.h"
#include "platform/com/ClassRegistry.h"
#include "platform/mm/FluidSynth.h"
#include "seqengine/MidiOutDev.h"
#include "tests/app_audio/ModelSession.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/support/RequireTool.h"

namespace {

// A soft synth that keeps the host context it is given and counts the detaches.
class HostRecordingSynth final : public CMfxSoftSynthWithoutNames {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IMfxSoftSynth) return *out = nullptr, E_NOINTERFACE;
        *out = static_cast<IMfxSoftSynth*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }  // lives on the test's stack
    STDMETHODIMP AttachContext(IUnknown* given) override {
        context = ComPtr<IUnknown>(given);
        ++attaches;
        return S_OK;
    }
    STDMETHODIMP DetachContext() override {
        context = nullptr;
        ++detaches;
        return S_OK;
    }
    STDMETHODIMP OnPlayStart(LONG) override { return S_OK; }
    STDMETHODIMP OnPlayLoop(LONG, LONG) override { return S_OK; }
    STDMETHODIMP OnPlayStop(LONG) override { return S_OK; }
    STDMETHODIMP ProcessEvents(LONG, LONG, DWORD, IMfxEventQueue*) override { return S_OK; }
    STDMETHODIMP ReceiveEvents(IMfxDataQueue*, LONG) override { return S_OK; }

    ComPtr<IUnknown> context;
    int attaches = 0, detaches = 0;
    ULONG refs = 1;
};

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

namespace {

// The engine's project hands a soft synth its host context: the synth is detached from any it had
// and attached to the project's (the one its rack gives its synths); an object that is no soft
// synth is refused; the rack detaches a synth it removes.
TEST_F(ProgramBinSynth, TheEngineProjectAttachesASoftSynthToItsHostContextAndTheRackDetachesItOnRemoval) {
    CSeq* seq = doc->GetSeq();
    HostRecordingSynth other;
    EXPECT_EQ(S_OK, seq->AttachEngineHost(&other));
    EXPECT_EQ(0, other.attaches) << "only the engine's project hands out its host";
    engine->SetEngineSeq(seq);
    CSynthRack* rack = seq->GetSynthRack();
    ASSERT_NE(rack, nullptr);
    ComPtr<IUnknown> host;
    ASSERT_EQ(S_OK, rack->GetDXiContext(&host));
    ASSERT_TRUE(host);

    HostRecordingSynth synth;
    ASSERT_EQ(S_OK, seq->AttachEngineHost(&synth));
    EXPECT_EQ(1, synth.attaches);
    EXPECT_EQ(1, synth.detaches) << "detached first";
    EXPECT_EQ(host.Get(), synth.context.Get());
    ASSERT_EQ(S_OK, engine->AttachSynthHost(seq->GetSynthContext(), &synth));
    EXPECT_EQ(2, synth.attaches);
    EXPECT_EQ(host.Get(), synth.context.Get());
    struct Plain final : IUnknown {
        STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
            if (riid != IID_IUnknown) return *out = nullptr, E_NOINTERFACE;
            *out = this;
            return S_OK;
        }
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
    } plain;
    EXPECT_EQ(E_NOINTERFACE, engine->AttachSynthHost(seq->GetSynthContext(), &plain));
    EXPECT_EQ(E_INVALIDARG, engine->AttachSynthHost(nullptr, &synth));

    // In the rack as a MIDI-only synth, its removal detaches it.
    const GUID classId = {0x7A11C0DE, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}, id = {0x7A11C0DE, 1, 2, {3, 4, 5, 6, 7, 8, 9, 11}};
    const GUID midiKind = {0x7A11C0DE, 1, 2, {3, 4, 5, 6, 7, 8, 9, 12}};
    ASSERT_EQ(S_OK, rack->InsertSynth(&classId, &synth, nullptr, u"Recorder", &id, &midiKind, 0, TRUE, TRUE));
    const int detaches = synth.detaches;
    ASSERT_EQ(S_OK, rack->RemoveSynth(id));
    EXPECT_EQ(detaches + 1, synth.detaches);
    EXPECT_FALSE(synth.context);
    host = nullptr;
    EXPECT_EQ(1u, synth.refs) << "nothing keeps the synth";
}

}  // namespace
