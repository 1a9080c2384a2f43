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

// A soft synth that keeps the host context it is given (the host's reference, which its attach
// consumes) and counts the detaches.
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
        context.Attach(given);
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
    const auto references = [&] {
        host->AddRef();
        return host->Release();
    };
    const ULONG unattached = references();

    HostRecordingSynth synth;
    ASSERT_EQ(S_OK, seq->AttachEngineHost(&synth));
    EXPECT_EQ(1, synth.attaches);
    EXPECT_EQ(1, synth.detaches) << "detached first";
    EXPECT_EQ(host.Get(), synth.context.Get());
    ASSERT_EQ(S_OK, engine->AttachSynthHost(seq->GetSynthContext(), &synth));
    EXPECT_EQ(2, synth.attaches);
    EXPECT_EQ(host.Get(), synth.context.Get());
    EXPECT_EQ(unattached + 1, references()) << "the synth keeps the one reference it was given";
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
    EXPECT_EQ(unattached, references()) << "attached and detached again, the context's count is as before";
    host = nullptr;
    EXPECT_EQ(1u, synth.refs) << "nothing keeps the synth";
}

}  // namespace

namespace {

// The rack's entry of a hosted synth by its plug-in, and the bin it names.
struct RackView {
    int index = -1;
    GUID container{};
    LONG number = -1;
};

RackView EntryOf(CSynthRack* rack, CDxPlugIn* node) {
    RackView view;
    ComPtr<IUnknown> plugIn;
    plugIn.Attach(node->GetPlugInObject());
    if (!plugIn || FAILED(rack->FindSynthByObject(plugIn.Get(), &view.index))) return view;
    if (FAILED(rack->GetSynthOwner(view.index, &view.container, &view.number))) view.index = -2;
    return view;
}

// A synth moved from one track's bin to another's keeps its one rack entry, with its port and
// plug-in, and the entry names the bin it is in now.
TEST_F(ProgramBinSynth, ASynthMovedToAnotherTracksBinKeepsItsOneEntryNowNamingTheNewBin) {
    std::string reason;
    TALVO_REQUIRE_TOOL(!talvo::mm::FindGeneralMidiSoundFont(&reason).empty(), "no General MIDI SoundFont");
    CSeq* seq = doc->GetSeq();
    CSynthRack* rack = seq->GetSynthRack();
    ASSERT_NE(rack, nullptr);
    const LONG first = clipstest::NewAudioTrack(*engine, seq), second = clipstest::NewAudioTrack(*engine, seq);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    CEffectsBin* from = BinOf(first);
    CEffectsBin* to = BinOf(second);
    ASSERT_TRUE(from && to);
    ASSERT_NE(from->ContainerNumber(), to->ContainerNumber());
    ASSERT_EQ(S_OK, from->InsertPlugIn(-1, CLSID_TalvoBuiltInSynth, 0));
    CDxPlugIn* node = from->GetPlugInNode(0);
    ASSERT_NE(node, nullptr);
    RackView before = EntryOf(rack, node);
    ASSERT_EQ(0, before.index);
    EXPECT_EQ(from->ContainerId(), before.container);
    EXPECT_EQ(from->ContainerNumber(), before.number);
    CMidiOutSoftware* port = rack->GetMidiOutPort(0);
    ASSERT_NE(port, nullptr);

    ASSERT_TRUE(from->MovePlugIn(0, to, 0));
    ASSERT_EQ(node, to->GetPlugInNode(0));
    EXPECT_EQ(0, from->GetPlugInCount());
    EXPECT_EQ(1, Count(rack)) << "one entry, not a second one for the new bin";
    RackView after = EntryOf(rack, node);
    ASSERT_EQ(0, after.index);
    EXPECT_EQ(to->ContainerId(), after.container);
    EXPECT_EQ(to->ContainerNumber(), after.number);
    EXPECT_EQ(node->InstanceId(), *rack->GetSynthId(0));
    EXPECT_EQ(port, rack->GetMidiOutPort(0)) << "the tracks that play it keep its port";
    EXPECT_EQ(S_OK, rack->IsSynthConnected(0));
    // The entry's bin is what the rack saves: the synth's kind fields carry it.
    GUID kind{};
    DWORD kindParam = 0;
    ASSERT_EQ(S_OK, rack->GetSynthKind(0, &kind, &kindParam));
    EXPECT_EQ(to->ContainerId(), kind);
    EXPECT_EQ(DWORD(to->ContainerNumber()), kindParam);

    // Into a bypassed chain it stays in the rack, out of playback; back home it plays again.
    to->SetChainBypass(TRUE);
    from->SetChainBypass(FALSE);
    EXPECT_EQ(S_FALSE, rack->IsSynthConnected(0));
    ASSERT_TRUE(to->MovePlugIn(0, from, 0));
    EXPECT_EQ(1, Count(rack));
    after = EntryOf(rack, node);
    EXPECT_EQ(from->ContainerNumber(), after.number);
    EXPECT_EQ(S_OK, rack->IsSynthConnected(0));
    ASSERT_TRUE(from->RemovePlugIn(0));
    EXPECT_EQ(0, Count(rack));
}

// The owner face: what the bins read and write, and what it refuses.
TEST_F(ProgramBinSynth, TheRacksOwnerFaceRefusesTheRacksOwnEntriesAndIndexesOutsideIt) {
    CSeq* seq = doc->GetSeq();
    CSynthRack* rack = seq->GetSynthRack();
    ASSERT_NE(rack, nullptr);
    HostRecordingSynth synth;
    const GUID classId = {0x7A11C0DE, 1, 2, {3, 4, 5, 6, 7, 8, 9, 20}}, id = {0x7A11C0DE, 1, 2, {3, 4, 5, 6, 7, 8, 9, 21}};
    const GUID bin = {0x7A11C0DE, 1, 2, {3, 4, 5, 6, 7, 8, 9, 22}}, other = {0x7A11C0DE, 1, 2, {3, 4, 5, 6, 7, 8, 9, 23}};
    ISynthRack* face = rack;
    ASSERT_EQ(S_OK, face->AddSynth(classId, &synth, nullptr, u"Hosted", id, bin, 7, 1, TRUE));
    GUID container{};
    LONG number = 0;
    ASSERT_EQ(S_OK, face->GetSynthOwner(0, &container, &number));
    EXPECT_EQ(bin, container);
    EXPECT_EQ(7, number);
    ASSERT_EQ(S_OK, face->SetSynthOwner(0, other, 3));
    ASSERT_EQ(S_OK, face->GetSynthOwner(0, &container, &number));
    EXPECT_EQ(other, container);
    EXPECT_EQ(3, number);
    EXPECT_EQ(E_INVALIDARG, face->SetSynthOwner(0, AUDIO_SYNTH_KIND, 0)) << "a bin's node never becomes the rack's";
    EXPECT_EQ(E_INVALIDARG, face->GetSynthOwner(1, &container, &number));
    EXPECT_EQ(E_INVALIDARG, face->GetSynthOwner(-1, &container, &number));
    EXPECT_EQ(E_INVALIDARG, face->SetSynthOwner(1, bin, 0));
    EXPECT_EQ(E_POINTER, face->GetSynthOwner(0, nullptr, &number));
    // An entry of the rack's own has no bin.
    const GUID ownId = {0x7A11C0DE, 1, 2, {3, 4, 5, 6, 7, 8, 9, 24}};
    ASSERT_EQ(S_OK, rack->InsertSynth(&classId, nullptr, nullptr, u"Own", &ownId, &AUDIO_SYNTH_KIND, 0, FALSE, TRUE));
    const int own = rack->FindSynthById(&ownId);
    ASSERT_GE(own, 0);
    EXPECT_EQ(E_INVALIDARG, face->GetSynthOwner(own, &container, &number));
    EXPECT_EQ(E_INVALIDARG, face->SetSynthOwner(own, bin, 0));
    ASSERT_EQ(S_OK, rack->RemoveSynth(id));
    ASSERT_EQ(S_OK, rack->RemoveSynth(ownId));
}

}  // namespace

namespace {

CEffectsBin* BinIn(CFenwirthMFCDoc* doc, LONG track) {
    CProjectGraph* graph = doc ? doc->GetProjectGraph() : nullptr;
    CAudioBus* bus = graph ? graph->Manager().BusObject(track) : nullptr;
    return bus ? dynamic_cast<CEffectsBin*>(bus->GetBusEffectsBin()) : nullptr;
}

// A saved project's bin-hosted synths join the opened project's rack: each rack entry the file
// brought is bound again to the bin's own plug-in (one entry, under its bin, with a port that
// plays that plug-in). With the synth's class missing, a placeholder keeps an entry only where the
// rack lists its class under its bin; opened a second time, the fresh ids leave no stale entry.
TEST_F(ProgramBinSynth, ASavedProjectsBinSynthsJoinTheOpenedProjectsRackOnceUnderTheirBins) {
    std::string reason;
    TALVO_REQUIRE_TOOL(!talvo::mm::FindGeneralMidiSoundFont(&reason).empty(), "no General MIDI SoundFont");
    const std::string path = dir.file("bin-synths.tvp");
    LONG tracks[2] = {-1, -1}, midiTrack = -1, hardware = 0;
    GUID ids[2] = {};
    {
        CSeq* seq = doc->GetSeq();
        CSynthRack* rack = seq->GetSynthRack();
        ASSERT_NE(rack, nullptr);
        for (int i = 0; i < 2; ++i) {
            tracks[i] = clipstest::NewAudioTrack(*engine, seq);
            ASSERT_GE(tracks[i], 0);
            CEffectsBin* bin = BinOf(tracks[i]);
            ASSERT_NE(bin, nullptr);
            ASSERT_EQ(S_OK, bin->InsertPlugIn(-1, CLSID_TalvoBuiltInSynth, 0));
            ids[i] = bin->GetPlugInNode(0)->InstanceId();
        }
        ASSERT_EQ(2, Count(rack));
        // A MIDI track plays the second synth through its rack port.
        ASSERT_EQ(S_OK, engine->GetTopologyManager(seq->GetAudioDocument())->AllocateTrackId(&midiTrack, TRUE));
        CTrack* midi = CTrack::Create(seq, midiTrack, 0, 0);
        ASSERT_NE(midi, nullptr);
        hardware = seq->GetServices().transport->GetMidiOutDevCount();
        midi->SetOutput(hardware + rack->FindSynthById(&ids[1]));
        // The second synth's entry is listed under a bin that is not its own.
        const int second = rack->FindSynthById(&ids[1]);
        ASSERT_GE(second, 0);
        ASSERT_EQ(S_OK, rack->SetSynthOwner(second, BinOf(tracks[1])->ContainerId(), 999));
        ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
        ASSERT_EQ(ids[1], midi->GetStrip().GetSynthClassId()) << "the saved strip names the synth it plays";
    }
    doc.reset();

    std::unique_ptr<CFenwirthMFCDoc> opened = NewDoc();
    ASSERT_TRUE(opened->OnOpenDocument(TalvoWidePath(path).c_str()))
        << opened->GetLastFileResult() << " " << std::hex << GetSeqLastError();
    CSynthRack* rack = opened->GetSeq()->GetSynthRack();
    ASSERT_NE(rack, nullptr);
    EXPECT_EQ(2, Count(rack)) << "the file's entries re-bound, none added";
    for (int i = 0; i < 2; ++i) {
        CEffectsBin* bin = BinIn(opened.get(), tracks[i]);
        ASSERT_NE(bin, nullptr) << i;
        CDxPlugIn* node = bin->GetPlugInNode(0);
        ASSERT_NE(node, nullptr) << i;
        ASSERT_FALSE(node->IsPlaceholder()) << i;
        EXPECT_EQ(ids[i], node->InstanceId()) << i;
        const RackView entry = EntryOf(rack, node);
        ASSERT_GE(entry.index, 0) << i;
        EXPECT_EQ(ids[i], *rack->GetSynthId(entry.index)) << i;
        EXPECT_EQ(bin->ContainerId(), entry.container) << i;
        EXPECT_EQ(bin->ContainerNumber(), entry.number) << "a real synth takes its entry whatever bin it named";
        ComPtr<IUnknown> plugIn;
        plugIn.Attach(node->GetPlugInObject());
        ASSERT_NE(rack->GetMidiOutPort(entry.index), nullptr) << i;
        EXPECT_EQ(plugIn.Get(), rack->GetMidiOutPort(entry.index)->GetPlugin()) << i;
        EXPECT_EQ(S_OK, rack->IsSynthConnected(entry.index)) << i;
        CDxFilterCapsule* entryNode = nullptr;
        ASSERT_EQ(S_OK, rack->GetAudioNode(entry.index, &entryNode));
        EXPECT_EQ(static_cast<CDxFilterCapsule*>(node), entryNode) << "the bin renders it";
    }
    EXPECT_EQ(0, rack->GetSynthOutputCount());
    CTrack* midi = opened->GetTrack(midiTrack);
    ASSERT_NE(midi, nullptr);
    EXPECT_EQ(hardware + rack->FindSynthById(&ids[1]), midi->GetStrip().GetOutput()) << "the loaded track plays the synth's port";
    // Saved again with the second entry back under its bin; removing a synth still removes its entry.
    ASSERT_TRUE(opened->OnSaveDocument(TalvoWidePath(path).c_str())) << opened->GetLastFileResult();
    const int second = rack->FindSynthById(&ids[1]);
    ASSERT_GE(second, 0);
    ASSERT_EQ(S_OK, rack->SetSynthOwner(second, BinIn(opened.get(), tracks[1])->ContainerId(), 999));
    const std::string moved = dir.file("bin-synths-2.tvp");
    ASSERT_TRUE(opened->OnSaveDocument(TalvoWidePath(moved).c_str())) << opened->GetLastFileResult();

    // The synth's class gone, opened while the first copy is still open.
    ASSERT_EQ(S_OK, CoRevokeClassObject(cookie));
    cookie = 0;
    std::unique_ptr<CFenwirthMFCDoc> again = NewDoc();
    ASSERT_TRUE(again->OnOpenDocument(TalvoWidePath(moved).c_str()))
        << again->GetLastFileResult() << " " << std::hex << GetSeqLastError();
    CSynthRack* missing = again->GetSeq()->GetSynthRack();
    ASSERT_NE(missing, nullptr);
    ASSERT_NE(missing, rack);
    CDxPlugIn* listed = BinIn(again.get(), tracks[0])->GetPlugInNode(0);
    CDxPlugIn* unlisted = BinIn(again.get(), tracks[1])->GetPlugInNode(0);
    ASSERT_TRUE(listed && unlisted);
    ASSERT_TRUE(listed->IsPlaceholder());
    ASSERT_TRUE(unlisted->IsPlaceholder());
    EXPECT_NE(ids[0], listed->InstanceId()) << "the first copy still holds the saved ids";
    EXPECT_EQ(2, Count(missing)) << "the listed one's entry under its fresh id, the other's left unbound";
    const RackView entry = EntryOf(missing, listed);
    ASSERT_GE(entry.index, 0);
    EXPECT_EQ(listed->InstanceId(), *missing->GetSynthId(entry.index));
    EXPECT_EQ(BinIn(again.get(), tracks[0])->ContainerNumber(), entry.number);
    EXPECT_LT(missing->FindSynthById(&ids[0]), 0) << "no stale entry under the saved id";
    EXPECT_LT(EntryOf(missing, unlisted).index, 0) << "not listed under its bin: no entry";
    const int unbound = missing->FindSynthById(&ids[1]);
    ASSERT_GE(unbound, 0);
    GUID container{};
    LONG number = 0;
    ASSERT_EQ(S_OK, missing->GetSynthOwner(unbound, &container, &number));
    EXPECT_EQ(999, number);
    again.reset();
    opened.reset();
}

}  // namespace
