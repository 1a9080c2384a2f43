// What every effects bin does with its chain, on the chains of a project of the program's own
// objects with the test's parameter gain (its state: its one value, set as its own control sets
// it): a copy between two tracks'
// bins is a new instance with the same state bytes, a move takes the entry out of its source;
// a drop takes only a record of this process that names a live chain and an entry as it is, and
// a refused drop changes nothing and marks nothing modified; so does a removal the project's
// synth rack refuses, which keeps the synth's automation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <memory>
#include <vector>

#include "app/views/strips/StripEffectsBin.h"
#include "audio/engine/EngineError.h"
#include "audio/fx/EffectsBin.h"
#include "audio/fx/PlugInState.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/TopologyManager.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/engine/SynthRack.h"
#include "platform/com/ComPtr.h"
#include "platform/mfc/String.h"
#include "platform/win/Memory.h"
#include "platform/win/NativePath.h"
#include "platform/win/Thread.h"
#include "tests/app_audio/ModelSession.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/plugins/GainFilterIds.h"
#include "tests/support/MessageBoxScript.h"
#include "tests/support/ProjectSaves.h"
#include "tests/support/ProbeRegister.h"
#include "tests/support/RecordingRack.h"

namespace {

class StripFxBinCore : public doctest::ProgramProjectTest {
protected:
    void SetUp() override {
        ProgramProjectTest::SetUp();
        if (HasFatalFailure()) return;
        services.midiPlugIns = MidiPlugIns();
        ASSERT_TRUE(probereg::Register(kParamGainFilterClass, TALVO_GAIN_FILTER));
        doc = NewDoc();
        ASSERT_TRUE(doc->InitEmptyProject());
        ASSERT_NE(doc->GetProjectGraph(), nullptr);
        a = clipstest::NewAudioTrack(*engine, doc->GetSeq());
        b = clipstest::NewAudioTrack(*engine, doc->GetSeq());
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        binA = std::make_unique<CStripFxBinCore>(doc.get(), a);
        binB = std::make_unique<CStripFxBinCore>(doc.get(), b);
        ASSERT_NE(binA->Bin(), nullptr);
        ASSERT_NE(binB->Bin(), nullptr);
    }
    void TearDown() override {
        binA.reset();
        binB.reset();
        doc.reset();
        ProgramProjectTest::TearDown();
    }
    // The MIDI plug-in side the documents are made with (null: none).
    virtual IMidiPlugInServices* MidiPlugIns() { return nullptr; }
    // The gain inserted at the end of a bin, its value set.
    void InsertGain(CStripFxBinCore& core, float value, const CLSID& clsid = kParamGainFilterClass) {
        PlugInInfo info;
        info.clsid = clsid;
        std::strcpy(info.name, "Param Gain");
        ASSERT_EQ(S_OK, core.InsertPlugIn(info, -1));
        CDxPlugIn* node = core.Bin()->GetPlugInNode(FxBinShownToRaw(core.Bin(), core.LastPlaced()));
        ASSERT_NE(node, nullptr);
        // As the user moves the plug-in's own control: its automation hears of it too.
        ComPtr<IUnknown> object;
        object.Attach(node->GetPlugInObject());
        ComPtr<ITestGainProbe> probe;
        ASSERT_EQ(S_OK, object->QueryInterface(IID_ITestGainProbe, reinterpret_cast<void**>(&probe)));
        ASSERT_EQ(S_OK, probe->MoveControl(value));
    }
    std::vector<BYTE> StateOf(CStripFxBinCore& core, LONG index) {
        std::vector<BYTE> bytes;
        CDxPlugIn* node = core.Bin()->GetPlugInNode(FxBinShownToRaw(core.Bin(), index));
        if (!node) return bytes;
        ComPtr<IUnknown> object;
        object.Attach(node->GetPlugInObject());
        EXPECT_EQ(S_OK, SavePlugInState(object.Get(), &bytes, 1 << 20));
        return bytes;
    }
    GUID InstanceOf(CStripFxBinCore& core, LONG index) {
        PlugInInfo info;
        return core.GetInfo(index, &info) ? info.instanceId : GUID_NULL;
    }

    std::unique_ptr<CFenwirthMFCDoc> doc;
    LONG a = -1, b = -1;
    std::unique_ptr<CStripFxBinCore> binA, binB;
};

TEST_F(StripFxBinCore, ACopyIsANewInstanceWithTheSameStateAndAMoveLeavesItsSource) {
    ASSERT_NO_FATAL_FAILURE(InsertGain(*binA, 0.25f));
    const std::vector<BYTE> state = StateOf(*binA, 0);
    ASSERT_FALSE(state.empty());
    PlugInInfo info;
    ASSERT_TRUE(binA->GetInfo(0, &info));

    ASSERT_EQ(S_OK, binB->CopyPlugIn(binA->Bin(), 0, info, -1));
    ASSERT_EQ(binB->GetCount(), 1);
    EXPECT_EQ(binA->GetCount(), 1) << "the source keeps its plug-in";
    EXPECT_EQ(StateOf(*binB, 0), state) << "the same state bytes";
    EXPECT_FALSE(IsEqualGUID(InstanceOf(*binB, 0), InstanceOf(*binA, 0))) << "a new instance";
    EXPECT_FALSE(binB->IsPlugInBypassed(0)) << "the copy plays as its source did";

    // A move: the destination gets the very instance, the source is one shorter.
    const GUID moving = InstanceOf(*binA, 0);
    ASSERT_EQ(S_OK, binB->MovePlugIn(binA->Bin(), 0, 0));
    EXPECT_EQ(binA->GetCount(), 0);
    ASSERT_EQ(binB->GetCount(), 2);
    EXPECT_TRUE(IsEqualGUID(InstanceOf(*binB, 0), moving));
    EXPECT_EQ(StateOf(*binB, 0), state);
    // Within one bin: the first entry to the end.
    const GUID second = InstanceOf(*binB, 1);
    ASSERT_EQ(S_OK, binB->MovePlugIn(binB->Bin(), 0, -1));
    EXPECT_TRUE(IsEqualGUID(InstanceOf(*binB, 0), second));
    EXPECT_TRUE(IsEqualGUID(InstanceOf(*binB, 1), moving));
}

// An effect of a track's or a bus's bin whose state cannot be saved stops the save: the box names
// it and its owner ("n: name" for the track, the bus by its name), the file stays as it was and
// the project changed; once it saves again, so does the project.
TEST_F(StripFxBinCore, AnEffectWhoseStateCannotBeSavedStopsTheSaveNamingItsTrackOrBus) {
    ASSERT_TRUE(probereg::Register(kRefusingSaveGainFilterClass, TALVO_GAIN_FILTER));
    CTopologyManager& topology = doc->GetProjectGraph()->Manager();
    // A plain bus under the first id no node holds.
    IAudioBus* bus = nullptr;
    LONG busId = topology.NextNodeId();
    while (busId < topology.NextNodeId() + 1000 && topology.CreateBus(0, busId, 0, &bus) != S_OK) ++busId;
    ASSERT_NE(bus, nullptr);
    topology.SetNextNodeId(std::max(topology.NextNodeId(), busId + 1));
    ASSERT_EQ(S_OK, bus->SetName(u"Drums"));
    CStripFxBinCore onBus(doc.get(), busId);
    ASSERT_NE(onBus.Bin(), nullptr);
    CTrack* track = nullptr;
    const LONG index = doc->GetSeq()->TrackIdToIndex(b);
    ASSERT_EQ(S_OK, doc->GetSeq()->GetTrack(index, &track));
    track->SetName(u"Bass");
    const std::string project = folder.dir.file("refused.tvp"), refuse = folder.dir.file("refuse");
    ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(project).c_str()));
    ASSERT_EQ(setenv("TALVO_TEST_REFUSE_SAVE", refuse.c_str(), 1), 0);
    struct Case {
        CStripFxBinCore* core;
        std::string owner;
    } cases[] = {{binB.get(), "the track \"" + std::to_string(index + 1) + ": Bass\""}, {&onBus, "the bus \"Drums\""}};
    for (const Case& c : cases) {
        PlugInInfo info;
        info.clsid = kRefusingSaveGainFilterClass;
        std::strcpy(info.name, "Refusing Gain");
        ASSERT_EQ(S_OK, c.core->InsertPlugIn(info, -1));
        std::ofstream(refuse) << "on";
        const std::string saved = talvotest::ReadFileBytes(project);
        ASSERT_FALSE(saved.empty());
        MessageBoxClearLog();
        EXPECT_FALSE(doc->OnSaveDocument(TalvoWidePath(project).c_str())) << c.owner;
        const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
        ASSERT_EQ(boxes.size(), 1u) << c.owner;
        const std::string text(boxes[0].text.begin(), boxes[0].text.end());  // ASCII
        EXPECT_EQ(text, "Could not save " + project + ".\nThe plug-in \"Refusing Gain\" of " + c.owner +
                            " could not save its settings (Unspecified error).");
        EXPECT_TRUE(talvotest::ReadFileBytes(project) == saved) << "the file is as it was";
        EXPECT_TRUE(doc->IsModified());
        std::filesystem::remove(refuse);
        // Out again, so that the next case's plug-in is the one that fails.
        ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(project).c_str())) << c.owner;
        ASSERT_EQ(S_OK, c.core->RemovePlugIn(c.core->GetCount() - 1));
    }
    unsetenv("TALVO_TEST_REFUSE_SAVE");
}

// A copy whose plug-in does not take the source's saved state is no copy: it goes again, the
// destination's chain is as it was, the source keeps its plug-in and the user is told.
TEST_F(StripFxBinCore, ACopyThatDoesNotTakeItsSourcesStateGoesAgainAndTellsTheUser) {
    ASSERT_TRUE(probereg::Register(kRefusingLoadGainFilterClass, TALVO_GAIN_FILTER));
    ASSERT_NO_FATAL_FAILURE(InsertGain(*binA, 0.25f, kRefusingLoadGainFilterClass));
    ASSERT_NO_FATAL_FAILURE(InsertGain(*binB, 0.75f));
    const GUID kept = InstanceOf(*binB, 0);
    const std::vector<BYTE> keptState = StateOf(*binB, 0), sourceState = StateOf(*binA, 0);
    PlugInInfo info;
    ASSERT_TRUE(binA->GetInfo(0, &info));
    MessageBoxClearLog();
    EXPECT_TRUE(FAILED(binB->CopyPlugIn(binA->Bin(), 0, info, 0)));
    ASSERT_EQ(binB->GetCount(), 1);
    EXPECT_TRUE(IsEqualGUID(InstanceOf(*binB, 0), kept));
    EXPECT_EQ(StateOf(*binB, 0), keptState);
    EXPECT_EQ(binB->LastPlaced(), -1) << "nothing was placed";
    ASSERT_EQ(binA->GetCount(), 1);
    EXPECT_EQ(StateOf(*binA, 0), sourceState);
    const auto log = MessageBoxLog();
    ASSERT_EQ(log.size(), 1u);
    CString expected;
    ASSERT_TRUE(expected.LoadString(17959));
    EXPECT_EQ(log[0].text, std::u16string(expected.GetString()));
}

// A data object as a drag offers it: the record and the process block.
struct OfferedDrag {
    COleDataSource source;
    COleDataObject data;
    OfferedDrag(const PlugInDragData* record, SIZE_T recordBytes, const DWORD* process) {
        if (record) {
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, recordBytes ? recordBytes : 1);
            auto* at = static_cast<BYTE*>(GlobalLock(block));
            if (recordBytes >= kPlugInDragBytes) record->Write(at);
            GlobalUnlock(block);
            source.CacheGlobalData(CStripFxBinCore::PlugInFormat(), block);
        }
        if (process) {
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
            fxdrag::WriteProcess(static_cast<BYTE*>(GlobalLock(block)), *process);
            GlobalUnlock(block);
            source.CacheGlobalData(CStripFxBinCore::ProcessFormat(), block);
        }
        data.Attach(source.GetInterface(), FALSE);
    }
};

TEST_F(StripFxBinCore, ADropTakesOnlyARecordOfThisProcessNamingALiveEntryAndARefusalChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(InsertGain(*binA, 0.75f));
    PlugInDragData good;
    ASSERT_TRUE(binA->GetInfo(0, &good.info));
    good.chainToken = fxdrag::Register(binA->Bin());
    good.sourceIndex = 0;
    const DWORD self = GetCurrentProcessId(), other = self + 1;

    struct Case {
        const char* what;
        PlugInDragData record;
        SIZE_T bytes;
        const DWORD* process;
    };
    PlugInDragData unknownToken = good, pastEnd = good, stale = good, midi = good;
    unknownToken.chainToken = good.chainToken ^ 0x5A5A5A5A;
    pastEnd.sourceIndex = 1;
    CoCreateGuid(&stale.info.instanceId);
    midi.isMidi = 1;
    const Case refused[] = {
        {"another process", good, kPlugInDragBytes, &other},
        {"no process block", good, kPlugInDragBytes, nullptr},
        {"a short record", good, 203, &self},
        {"an unknown token", unknownToken, kPlugInDragBytes, &self},
        {"an index past the chain", pastEnd, kPlugInDragBytes, &self},
        {"an entry that is no longer the one described", stale, kPlugInDragBytes, &self},
        {"a MIDI effect", midi, kPlugInDragBytes, &self},
    };
    doc->SetModifiedFlag(FALSE);
    for (const Case& c : refused) {
        OfferedDrag drag(&c.record, c.bytes, c.process);
        EXPECT_FALSE(binB->CanAccept(&drag.data)) << c.what;
        EXPECT_FALSE(binB->Drop(&drag.data, DROPEFFECT_COPY, -1)) << c.what;
        EXPECT_EQ(binB->GetCount(), 0) << c.what;
        EXPECT_EQ(binA->GetCount(), 1) << c.what;
        EXPECT_FALSE(doc->IsModified()) << c.what << ": a refused drop marks nothing";
    }
    {
        OfferedDrag drag(&good, kPlugInDragBytes, &self);
        EXPECT_TRUE(binB->CanAccept(&drag.data));
        // Onto its own row: nothing.
        EXPECT_FALSE(binA->Drop(&drag.data, DROPEFFECT_MOVE, 0));
        EXPECT_FALSE(doc->IsModified());
        EXPECT_TRUE(binB->Drop(&drag.data, DROPEFFECT_COPY, -1));
        EXPECT_EQ(binB->GetCount(), 1);
        EXPECT_EQ(StateOf(*binB, 0), StateOf(*binA, 0));
        EXPECT_TRUE(doc->IsModified());
    }
    // Once the source's drag is over its token names nothing.
    fxdrag::Forget(binA->Bin());
    OfferedDrag late(&good, kPlugInDragBytes, &self);
    EXPECT_FALSE(binB->CanAccept(&late.data));
}

// The project's rack is the test's, which can refuse to let a synth go.
class StripFxBinCoreRefusingRack : public StripFxBinCore, private IMidiPlugInServices {
protected:
    IMidiPlugInServices* MidiPlugIns() override { return this; }
    void CollectChainSynths(CTrack*, std::vector<GUID>*) override {}
    ISynthRack* GetSynthRack(CSeq*) override { return &rack; }
    LONG GetMidiFxPlugInCount(CSeq*, LONG) override { return 0; }
    IFxChain* GetMidiFxChain(CSeq*, LONG, BOOL) override { return nullptr; }

    talvotest::RecordingRack rack;
};

TEST_F(StripFxBinCoreRefusingRack, ARemovalTheChainRefusesChangesNothingMarksNothingAndKeepsTheAutomation) {
    ASSERT_TRUE(probereg::Register(kParamSoftSynthFilterClass, TALVO_GAIN_FILTER));
    ASSERT_NO_FATAL_FAILURE(InsertGain(*binA, 0.25f));
    PlugInInfo synthInfo;
    synthInfo.clsid = kParamSoftSynthFilterClass;
    synthInfo.isSoftSynth = 1;
    std::strcpy(synthInfo.name, "Param Synth");
    ASSERT_EQ(S_OK, binA->InsertPlugIn(synthInfo, -1));
    ASSERT_EQ(binA->GetCount(), 2);
    ASSERT_EQ(rack.entries.size(), 1u) << "the synth joined the project's rack";
    const GUID gain = InstanceOf(*binA, 0), synth = InstanceOf(*binA, 1);
    CDxPlugIn* node = binA->Bin()->GetPlugInNode(FxBinShownToRaw(binA->Bin(), 1));
    ASSERT_NE(node, nullptr);
    const size_t connections = node->GetParamConnectionCount();
    ASSERT_GT(connections, 0u) << "the synth's parameter is bound to the project's automation";
    IUnknown* connection = node->GetParamConnection(0);
    const std::vector<BYTE> state = StateOf(*binA, 1);

    rack.refuseRemove = true;
    doc->SetModifiedFlag(FALSE);
    MessageBoxClearLog();
    EXPECT_EQ(E_FAIL, binA->RemovePlugIn(1));
    EXPECT_EQ(rack.removes, 1) << "the rack was asked";
    EXPECT_FALSE(doc->IsModified()) << "a refused removal changed nothing";
    EXPECT_EQ(MessageBoxLog().size(), 1u) << "the user is told";
    ASSERT_EQ(binA->GetCount(), 2);
    EXPECT_TRUE(IsEqualGUID(InstanceOf(*binA, 0), gain));
    EXPECT_TRUE(IsEqualGUID(InstanceOf(*binA, 1), synth));
    EXPECT_EQ(binA->Bin()->GetPlugInNode(FxBinShownToRaw(binA->Bin(), 1)), node) << "the very node stays";
    EXPECT_EQ(node->GetParamConnectionCount(), connections) << "its automation stays";
    EXPECT_EQ(node->GetParamConnection(0), connection);
    EXPECT_EQ(StateOf(*binA, 1), state);
    EXPECT_EQ(rack.entries.size(), 1u);

    // Indexes the bin does not show: refused before anything is asked.
    for (const LONG index : {-1L, 2L}) {
        EXPECT_EQ(E_INVALIDARG, binA->RemovePlugIn(index)) << index;
        EXPECT_FALSE(doc->IsModified()) << index;
    }
    EXPECT_EQ(rack.removes, 1);

    // Once the rack lets it go the synth leaves, and only it.
    rack.refuseRemove = false;
    EXPECT_EQ(S_OK, binA->RemovePlugIn(1));
    EXPECT_TRUE(doc->IsModified());
    ASSERT_EQ(binA->GetCount(), 1);
    EXPECT_TRUE(IsEqualGUID(InstanceOf(*binA, 0), gain));
    EXPECT_TRUE(rack.entries.empty());
}

// An insertion the chain refuses leaves the chain as it was, marks nothing and says why: the
// application's refusal (0x8CA10001) in any bin and a plug-in that cannot run on a clip
// (0x8CA10002) in a clip's bin have their own warnings; any other failure offers to leave the
// class out of the plug-in lists (answered No here, so the lists stay).
TEST_F(StripFxBinCoreRefusingRack, AnInsertionTheChainRefusesKeepsTheChainAndTellsWhy) {
    ASSERT_TRUE(probereg::Register(kParamSoftSynthFilterClass, TALVO_GAIN_FILTER));
    ASSERT_NO_FATAL_FAILURE(InsertGain(*binA, 0.25f));
    // A clip's bin: the same chain, owned by no graph node.
    int taken = 0;
    CStripFxBinCore clip(doc.get(), [this] { return binA->Bin(); }, [&taken] { ++taken; });
    const GUID gain = InstanceOf(*binA, 0);
    constexpr UINT kQuestion = 0;
    struct Case {
        const char* what;
        CStripFxBinCore* core;
        HRESULT failure;
        UINT text;  // kQuestion: the offer to leave the class out
    };
    const Case cases[] = {
        {"a strip's bin, the application's refusal", binA.get(), AUDERR_APP_1, 17334},
        {"a strip's bin, another engine code", binA.get(), AUDERR_APP_2, kQuestion},
        {"a strip's bin, a plain failure", binA.get(), E_FAIL, kQuestion},
        {"a clip's bin, the application's refusal", &clip, AUDERR_APP_1, 17334},
        {"a clip's bin, a plug-in that cannot run on a clip", &clip, AUDERR_APP_2, 17958},
        {"a clip's bin, a plain failure", &clip, E_FAIL, kQuestion},
    };
    PlugInInfo synth;
    synth.clsid = kParamSoftSynthFilterClass;
    synth.isSoftSynth = 1;
    std::strcpy(synth.name, "Param Synth");
    rack.refuseAdd = true;
    for (const Case& c : cases) {
        rack.addFailure = c.failure;
        doc->SetModifiedFlag(FALSE);
        MessageBoxClearLog();
        MessageBoxClearScript();
        if (c.text == kQuestion) MessageBoxScriptAnswer(IDNO);
        EXPECT_EQ(c.core->InsertPlugIn(synth, 0), c.failure) << c.what;
        // The question tells the engine's error, which is then spent; a warning leaves it.
        EXPECT_EQ(PeekLastEngineErrorWord(), c.text == kQuestion ? S_OK : c.failure) << c.what;
        ASSERT_EQ(binA->GetCount(), 1) << c.what;
        EXPECT_TRUE(IsEqualGUID(InstanceOf(*binA, 0), gain)) << c.what;
        EXPECT_FALSE(doc->IsModified()) << c.what;
        EXPECT_TRUE(rack.entries.empty()) << c.what;
        const auto log = MessageBoxLog();
        ASSERT_EQ(log.size(), 1u) << c.what;
        if (c.text == kQuestion) {
            EXPECT_EQ(log[0].type & 0xF, UINT(MB_YESNO)) << c.what;
            EXPECT_NE(log[0].text.find(u"Param Synth"), std::u16string::npos) << c.what;
        } else {
            CString expected;
            ASSERT_TRUE(expected.LoadString(c.text)) << c.what;
            EXPECT_EQ(log[0].text, std::u16string(expected.GetString())) << c.what;
            EXPECT_EQ(log[0].type & 0xF, UINT(MB_OK)) << c.what;
        }
    }
    EXPECT_EQ(taken, 0) << "the clip's track takes no chain that did not change";
    MessageBoxClearScript();
    // Let in, the synth joins: the refusals left nothing behind in the lists.
    rack.refuseAdd = false;
    EXPECT_EQ(S_OK, binA->InsertPlugIn(synth, -1));
    EXPECT_EQ(binA->GetCount(), 2);
}

}  // namespace
