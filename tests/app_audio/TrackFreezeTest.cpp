// The freeze and thaw commands over a project of the program's own parts, with a renderer that
// puts a sox file on the track where the render would go (or fails when told): a render failing
// part-way leaves clips, flags and freeze state as they were; undo of a freeze whose track has
// left the project fails and steps nothing, so that it works once the track is back; a thaw
// deletes only the clips the freeze rendered, a clip added since stays, and a track never frozen
// is refused. The soft-synth freeze over tracks whose bins host a synth: the rack entry is frozen
// out of playback and the chain bypassed, undo gives both back as they were, the quick variants
// act on their own tracks whatever the document selects meanwhile, and a render failing part-way
// leaves every track, entry and chain as before.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/AppRegKey.h"
#include "app/documents/AudioFileImport.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/SynthFreeze.h"
#include "app/documents/TrackFreeze.h"
#include "app/views/strips/controls/TVControl.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "audio/engine/Interfaces.h"
#include "commands/UndoHistory.h"
#include "commands/edit/TrackKill.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoComposite.h"
#include "midiplugins/synth/MidiPlugInServices.h"
#include "midiplugins/synth/SynthRack.h"
#include "platform/com/Stream.h"
#include "model/AutomationIds.h"
#include "model/FreezePersist.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/engine/AudTrack.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/win/NativePath.h"
#include "tests/app_audio/ModelSession.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"

namespace {

struct Render {
    LONGLONG from, thru;
    LONG channels;
};

// The "render": the prepared file as a clip on the track at from, through the import the real
// renderer uses; the call numbered failAt fails instead.
class FileRenderer final : public IFreezeRenderer {
public:
    FileRenderer(CFenwirthMFCDoc* doc, std::string file) : m_doc(doc), m_file(std::move(file)) {}
    HRESULT RenderTrackRange(CTrack* track, LONGLONG from, LONGLONG thru, LONG channels, BOOL, BOOL,
                             CUndoComposite* group, CStream** made) override {
        calls.push_back({from, thru, channels});
        *made = nullptr;
        if (int(calls.size()) == failAt) return E_ABORT;
        const LONG before = track->GetClipCount();
        LONG index = track->GetIndex();
        CXTime at(m_doc->GetSeq()->GetTimeServer(), from);
        if (!ImportAudioFile(group, m_doc->GetSeq(), m_doc, &index, &at, FALSE, 0, TalvoWidePath(m_file).c_str(), FALSE,
                             nullptr))
            return E_ABORT;
        if (track->GetClipCount() != before + 1) return E_ABORT;
        for (LONG c = 0; c < track->GetClipCount(); ++c)
            if (CString(track->GetClipAt(c)->GetName()) == CString(u"render")) *made = track->GetClipAt(c);
        return *made ? S_OK : E_ABORT;
    }
    std::vector<Render> calls;
    int failAt = 0;

private:
    CFenwirthMFCDoc* m_doc;
    std::string m_file;
};

class TrackFreeze : public doctest::ProgramProjectTest {
protected:
    void SetUp() override {
        ProgramProjectTest::SetUp();
        if (HasFatalFailure()) return;
        TALVO_REQUIRE_COMMAND("sox");
        doc = NewDoc();
        ASSERT_TRUE(doc->InitEmptyProject());
        seq = doc->GetSeq();
        engine->SetEngineSeq(seq);
        for (const char* name : {"one", "two", "late", "render"})
            ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + dir.file(std::string(name) + ".wav") +
                                               "' synth 0.25 sine 440"));
        trackId = clipstest::NewAudioTrack(*engine, seq);
        ASSERT_GE(trackId, 0);
        ASSERT_TRUE(Place("one", 0));
        ASSERT_TRUE(Place("two", 44100));
        renderer = std::make_unique<FileRenderer>(doc.get(), dir.file("render.wav"));
    }
    void TearDown() override {
        {
            CAppRegKey root(nullptr, TRUE);
            root.DeleteSubTree(u"FreezeSettings");
        }
        renderer.reset();
        doc.reset();
        ProgramProjectTest::TearDown();
    }
    // The file as a clip of the track at the sample, one step of the history.
    bool Place(const std::string& name, LONG sample, LONG onTrack = -1) {
        auto group = std::make_unique<CUndoComposite>(kImportAudioUndoName);
        LONG index = seq->TrackIdToIndex(onTrack < 0 ? trackId : onTrack);
        CXTime at = clipstest::SampleTime(seq, sample);
        return ImportAudioFile(group.get(), seq, doc.get(), &index, &at, FALSE, 0,
                               TalvoWidePath(dir.file(name + ".wav")).c_str(), FALSE, nullptr) &&
               doc->GetUndoHistory().Add(group.release());
    }
    CTrack* Track(LONG id = -1) { return doc->GetTrack(id < 0 ? trackId : id); }
    // The selection the Track menu makes: the track and its material from 0 to its end.
    CTrkEvtSelection* Selection() {
        CTrkEvtSelection* s = doc->GetSelection();
        s->Clear();
        s->SelectTrack(trackId, TRUE);
        CXTime end;
        Track()->GetEnd(&end, TRUE);
        s->SelectTracksInRange(0, end.GetFixedTicks());
        return s;
    }
    // Each clip of the track by name, with a mark for the hidden ones: "one", "two*".
    std::vector<std::string> Clips(LONG id = -1) {
        std::vector<std::string> out;
        for (LONG c = 0; Track(id) && c < Track(id)->GetClipCount(); ++c) {
            CStream* clip = Track(id)->GetClipAt(c);
            const CString name(clip->GetName());
            std::string text(name.GetString(), name.GetString() + name.GetLength());
            out.push_back(text + (clip->TestClipFlags(kClipHiddenByFreeze) ? "*" : ""));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    LONG Mode(LONG id = -1) { return Track(id)->GetStrip().GetFreezeMode(); }
    // Saved and opened again as a new document of the same engine.
    void Reopen(const std::string& name) {
        const std::string path = dir.file(name);
        ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
        renderer.reset();
        doc = NewDoc();
        ASSERT_TRUE(doc->OnOpenDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
        seq = doc->GetSeq();
        engine->SetEngineSeq(seq);
        renderer = std::make_unique<FileRenderer>(doc.get(), dir.file("render.wav"));
        ASSERT_NE(Track(), nullptr);
    }
    // The channel mode and phase as the strip keeps them and as the engine plays them.
    void ExpectPlays(LONG mode, LONG phase, const char* when) {
        SCOPED_TRACE(when);
        CAudTrack* engineTrack = Track()->GetTrackStream();
        ASSERT_NE(engineTrack, nullptr);
        EXPECT_EQ(Track()->GetStrip().GetChannelMode(), mode);
        EXPECT_EQ(engineTrack->GetNodeValue(), DWORD(mode));
        EXPECT_EQ(Track()->GetStrip().GetPhase(), phase);
        EXPECT_EQ(engineTrack->GetBusValue(), DWORD(phase));
    }

    std::unique_ptr<CFenwirthMFCDoc> doc;
    CSeq* seq = nullptr;
    LONG trackId = -1;
    std::unique_ptr<FileRenderer> renderer;
    using Names = std::vector<std::string>;
};

TEST_F(TrackFreeze, ARenderFailingPartWayLeavesClipsFlagsAndStateAsTheyWere) {
    // No tail, a render per range: the two clips, a second apart, make two ranges, each from a
    // tick before its clip (0 for the clip at 0).
    {
        CAppRegKey key(u"FreezeSettings", TRUE);
        const double none = 0.0;
        key.WriteBinary(u"FreezeTailDuration", &none, sizeof(none));
        key.WriteDWord(u"SingleBouncePerTrack", 0);
    }
    renderer->failAt = 2;
    EXPECT_EQ(CCmdFreezeTracks::Create(Selection(), renderer.get(), TRUE), nullptr);
    ASSERT_EQ(renderer->calls.size(), 2u);
    const CXTime second = clipstest::SampleTime(seq, 44100);
    EXPECT_EQ(renderer->calls[0].from, 0);
    EXPECT_EQ(renderer->calls[1].from, (LONGLONG(second.GetRoundedTicks()) - 1) << 16);
    EXPECT_EQ(renderer->calls[0].channels, 2);
    EXPECT_EQ(Clips(), (Names{"one", "two"})) << "the first render's clip is taken back";
    EXPECT_EQ(Mode(), 0);
    EXPECT_TRUE(doc->GetSelection()->IsEmpty());

    // The same freeze succeeding renders both ranges and hides what they replace.
    renderer->calls.clear();
    renderer->failAt = 0;
    auto freeze = CCmdFreezeTracks::Create(Selection(), renderer.get(), TRUE);
    ASSERT_NE(freeze, nullptr);
    EXPECT_EQ(renderer->calls.size(), 2u);
    EXPECT_EQ(Clips(), (Names{"one*", "render", "render", "two*"}));
    EXPECT_EQ(Mode(), 1);
}

TEST_F(TrackFreeze, UndoOfAFreezeWhoseTrackLeftFailsAndStepsNothingUntilTheTrackIsBack) {
    auto freeze = CCmdFreezeTracks::Create(Selection(), renderer.get(), TRUE);
    ASSERT_NE(freeze, nullptr);
    ASSERT_EQ(renderer->calls.size(), 1u) << "one range with the tail";
    EXPECT_EQ(Clips(), (Names{"one*", "render", "two*"}));
    ASSERT_TRUE(doc->RunCommand(new CCmdTrackKill(trackId)));
    ASSERT_EQ(Track(), nullptr);
    EXPECT_FALSE(freeze->Undo());
    EXPECT_EQ(freeze->GetState(), CUndoAction::kDone);
    ASSERT_TRUE(doc->GetUndoHistory().Undo()) << "the track comes back";
    ASSERT_NE(Track(), nullptr);
    EXPECT_EQ(Clips(), (Names{"one*", "render", "two*"})) << "nothing was stepped meanwhile";
    ASSERT_TRUE(freeze->Undo());
    EXPECT_EQ(Clips(), (Names{"one", "two"}));
    EXPECT_EQ(Mode(), 0);
    EXPECT_FALSE(freeze->Undo()) << "undone once";
    ASSERT_TRUE(freeze->Redo());
    EXPECT_EQ(Clips(), (Names{"one*", "render", "two*"}));
    EXPECT_EQ(Mode(), 1);
}

TEST_F(TrackFreeze, AThawDeletesOnlyTheRenderedClipsAndANeverFrozenTrackIsRefused) {
    EXPECT_EQ(CCmdThawTracks::Create(Selection(), renderer.get(), TRUE), nullptr) << "never frozen";
    EXPECT_EQ(CCmdThawTracks::Create(Selection(), renderer.get(), FALSE), nullptr) << "never frozen, quick";
    EXPECT_EQ(Clips(), (Names{"one", "two"}));

    auto freeze = CCmdFreezeTracks::Create(Selection(), renderer.get(), TRUE);
    ASSERT_NE(freeze, nullptr);
    ASSERT_TRUE(Place("late", 3 * 44100));
    EXPECT_EQ(Clips(), (Names{"late", "one*", "render", "two*"}));

    // Quick unfreeze and refreeze switch the kept clips; nothing is rendered.
    auto quick = CCmdThawTracks::Create(Selection(), renderer.get(), FALSE);
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(Clips(), (Names{"late", "one", "render*", "two"}));
    EXPECT_EQ(Mode(), 2);
    EXPECT_NE(CCmdFreezeTracks::Create(Selection(), renderer.get(), FALSE), nullptr);
    EXPECT_EQ(renderer->calls.size(), 1u);
    EXPECT_EQ(Mode(), 1);
    EXPECT_EQ(Clips(), (Names{"late*", "one*", "render", "two*"})) << "a refreeze hides every clip it did not render";

    // The clip added after the freeze is one the thaw keeps.
    auto thaw = CCmdThawTracks::Create(Selection(), renderer.get(), TRUE);
    ASSERT_NE(thaw, nullptr);
    EXPECT_EQ(Clips(), (Names{"late", "one", "two"}));
    EXPECT_EQ(Mode(), 0);
    ASSERT_TRUE(thaw->Undo());
    EXPECT_EQ(Clips(), (Names{"late*", "one*", "render", "two*"}));
    EXPECT_EQ(Mode(), 1);
    ASSERT_TRUE(thaw->Redo());
    EXPECT_EQ(Clips(), (Names{"late", "one", "two"}));
    EXPECT_EQ(CCmdThawTracks::Create(Selection(), renderer.get(), TRUE), nullptr) << "thawed already";
}

TEST_F(TrackFreeze, AMonoAndAStereoTrackFrozenTogetherEachRenderAtTheirOwnWidth) {
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 -b 16 '" + dir.file("mono.wav") + "' synth 0.25 sine 330"));
    const LONG mono = clipstest::NewAudioTrack(*engine, seq);
    ASSERT_TRUE(Place("mono", 0, mono));
    CTrkEvtSelection* s = doc->GetSelection();
    s->Clear();
    s->SelectTrack(mono, TRUE);
    s->SelectTrack(trackId, TRUE);
    CXTime end;
    Track()->GetEnd(&end, TRUE);
    s->SelectTracksInRange(0, end.GetFixedTicks());
    auto freeze = CCmdFreezeTracks::Create(s, renderer.get(), TRUE);
    ASSERT_NE(freeze, nullptr);
    ASSERT_EQ(renderer->calls.size(), 2u);
    // The tracks in id order: the stereo one was made first.
    EXPECT_EQ(renderer->calls[0].channels, 2);
    EXPECT_EQ(renderer->calls[1].channels, 1);
    EXPECT_EQ(Mode(), 1);
    EXPECT_EQ(Mode(mono), 1);
}

// A freeze plays the render in stereo and normal phase; the thaw gives back the channel mode and
// phase the track had, both in the engine and in what the project saves, across a save while
// frozen and one after the thaw.
TEST_F(TrackFreeze, AThawGivesBackTheChannelModeAndPhaseAndTheProjectSavesThem) {
    struct Case {
        const char* name;
        LONG mode, phase;
    };
    const Case cases[] = {{"mono", 1, 1}, {"stereo", 2, 1}, {"mono inverted", 1, 0}, {"stereo inverted", 2, 0}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SUCCEEDED(Track()->GetStrip().SetChannelMode(c.mode)));
        Track()->GetStrip().SetPhase(c.phase);
        ExpectPlays(c.mode, c.phase, "before");

        ASSERT_NE(CCmdFreezeTracks::Create(Selection(), renderer.get(), TRUE), nullptr);
        ASSERT_EQ(Mode(), 1);
        ExpectPlays(2, 1, "frozen");
        ASSERT_NO_FATAL_FAILURE(Reopen("frozen" + std::to_string(n) + ".tvp"));
        ASSERT_EQ(Mode(), 1);
        ExpectPlays(2, 1, "frozen, reopened");

        ASSERT_NE(CCmdThawTracks::Create(Selection(), renderer.get(), TRUE), nullptr);
        ASSERT_EQ(Mode(), 0);
        ExpectPlays(c.mode, c.phase, "thawed");
        ASSERT_NO_FATAL_FAILURE(Reopen("thawed" + std::to_string(n++) + ".tvp"));
        ExpectPlays(c.mode, c.phase, "thawed, reopened");
    }
}


// The bins of the tracks named host a soft synth each: the chains answer its rack entry's id.
class BinSynths final : public IMidiPlugInServices {
public:
    void CollectChainSynths(CTrack* track, std::vector<GUID>* out) override {
        const auto found = synths.find(track->GetId());
        if (found != synths.end()) out->push_back(found->second);
    }
    ISynthRack* GetSynthRack(CSeq*) override { return nullptr; }
    LONG GetMidiFxPlugInCount(CSeq*, LONG) override { return 0; }
    IFxChain* GetMidiFxChain(CSeq*, LONG, BOOL) override { return nullptr; }
    std::map<LONG, GUID> synths;
};

// Each track's chain bypass as the synth commands set it; the engine keeps every device open
// when releases says so.
class Chains final : public ISynthFreezeHost {
public:
    BOOL ReleasesFrozenSynths() override { return releases; }
    HRESULT GetTrackChainBypass(LONG id, BOOL* bypassed) override {
        *bypassed = bypass[id];
        return S_OK;
    }
    HRESULT SetTrackChainBypass(LONG id, BOOL on) override {
        bypass[id] = on;
        return S_OK;
    }
    // Each call as "shown 3 4" or "hidden 3".
    void ShowTrackStrips(const std::set<LONG>& ids, BOOL show) override {
        std::string call = show ? "shown" : "hidden";
        for (const LONG id : ids) call += " " + std::to_string(id);
        strips.push_back(call);
    }
    std::map<LONG, BOOL> bypass;
    std::vector<std::string> strips;
    BOOL releases = FALSE;
};

class SynthFreeze : public TrackFreeze {
protected:
    void SetUp() override {
        services.midiPlugIns = &plugIns;
        TrackFreeze::SetUp();
        if (HasFatalFailure()) return;
        // A second soft-synth track and a plain one beside the first.
        other = clipstest::NewAudioTrack(*engine, seq);
        plain = clipstest::NewAudioTrack(*engine, seq);
        ASSERT_TRUE(Place("one", 0, other) && Place("one", 0, plain));
        for (const LONG id : {trackId, other}) {
            GUID synth{};
            ASSERT_EQ(CoCreateGuid(&synth), S_OK);
            chains.synths[id] = synth;
            ASSERT_TRUE(AddRackEntry(synth));
        }
    }
    // A rack entry of that id, playing, with an object standing for its plug-in.
    bool AddRackEntry(const GUID& id) {
        CSynthRack* rack = seq->GetSynthRack();
        if (!rack) return false;
        auto entry = std::make_unique<CSynthRack::CSynthAttributes>();
        entry->instanceId = id;
        IStream* object = nullptr;
        if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &object))) return false;
        entry->plugIn = ComPtr<IUnknown>(object);
        object->Release();
        entry->connected = TRUE;
        return SUCCEEDED(rack->AppendEntry(std::move(entry)));
    }
    // The entry's freeze state and whether it plays, as "1 off".
    std::string Entry(LONG track) {
        CSynthRack* rack = seq->GetSynthRack();
        const int i = rack->FindSynthById(&chains.synths[track]);
        DWORD state = 9;
        rack->GetFreezeState(i, &state);
        return std::to_string(state) + (rack->IsSynthConnected(i) == S_OK ? " on" : " off");
    }
    CTrkEvtSelection* Select(std::initializer_list<LONG> ids) {
        CTrkEvtSelection* s = doc->GetSelection();
        s->Clear();
        for (const LONG id : ids) s->SelectTrack(id, TRUE);
        return s;
    }

    BinSynths chains;
    CMidiPlugInServices plugIns{&chains};
    Chains host;
    LONG other = -1, plain = -1;
};

TEST_F(SynthFreeze, TheRackEntryAndTheChainFollowFreezeThawUndoAndRedo) {
    ASSERT_TRUE(Track()->HasSynthSource());
    ASSERT_FALSE(Track(plain)->HasSynthSource());
    EXPECT_EQ(CCmdThawSynths::Create(Select({trackId}), renderer.get(), &host, TRUE), nullptr) << "never frozen";
    EXPECT_EQ(Entry(trackId), "0 on");
    EXPECT_EQ(CCmdFreezeSynths::Create(Select({plain}), renderer.get(), &host, TRUE), nullptr) << "no synth";
    EXPECT_TRUE(renderer->calls.empty());

    auto freeze = CCmdFreezeSynths::Create(Select({trackId, plain}), renderer.get(), &host, TRUE);
    ASSERT_NE(freeze, nullptr);
    ASSERT_EQ(renderer->calls.size(), 1u);
    EXPECT_EQ(renderer->calls[0].channels, 2);
    EXPECT_EQ(Clips(), (Names{"one*", "render", "two*"}));
    EXPECT_EQ(Mode(), 1);
    EXPECT_EQ(Entry(trackId), "1 off");
    EXPECT_EQ(host.bypass[trackId], TRUE);
    // Only the soft-synth tracks: the plain track and the other synth are left alone.
    EXPECT_EQ(Clips(plain), (Names{"one"}));
    EXPECT_EQ(Mode(plain), 0);
    EXPECT_EQ(Entry(other), "0 on");
    EXPECT_FALSE(host.bypass.count(other));

    ASSERT_TRUE(freeze->Undo());
    EXPECT_EQ(Clips(), (Names{"one", "two"}));
    EXPECT_EQ(Mode(), 0);
    EXPECT_EQ(Entry(trackId), "0 on");
    EXPECT_EQ(host.bypass[trackId], FALSE);
    ASSERT_TRUE(freeze->Redo());
    EXPECT_EQ(Clips(), (Names{"one*", "render", "two*"}));
    EXPECT_EQ(Entry(trackId), "1 off");
    EXPECT_EQ(host.bypass[trackId], TRUE);

    auto thaw = CCmdThawSynths::Create(Select({trackId}), renderer.get(), &host, TRUE);
    ASSERT_NE(thaw, nullptr);
    EXPECT_EQ(Clips(), (Names{"one", "two"}));
    EXPECT_EQ(Entry(trackId), "0 on");
    EXPECT_EQ(host.bypass[trackId], FALSE);
    ASSERT_TRUE(thaw->Undo());
    EXPECT_EQ(Clips(), (Names{"one*", "render", "two*"}));
    EXPECT_EQ(Entry(trackId), "1 off");
    EXPECT_EQ(host.bypass[trackId], TRUE);
    EXPECT_EQ(renderer->calls.size(), 1u) << "nothing rendered since";
}

// A document asks its own engine whether a frozen synth's plug-in is let go (the engine keeps
// every device open); one made without an engine says no, even while another engine is open.
TEST_F(SynthFreeze, TheDocumentAsksItsOwnEngineWhetherFrozenSynthsAreLetGo) {
    IAudConfig* settings = audio->AudConfig();
    ASSERT_NE(settings, nullptr);
    LONG was = 0;
    ASSERT_EQ(settings->GetAlwaysOpenAllDevices(&was), S_OK);
    CFenwirthMFCDoc bare(services, nullptr, nullptr);
    bare.m_bAutoDelete = FALSE;
    for (const LONG openAll : {1, 0}) {
        ASSERT_EQ(settings->SetAlwaysOpenAllDevices(openAll), S_OK);
        EXPECT_EQ(doc->ReleasesFrozenSynths(), openAll ? TRUE : FALSE) << openAll;
        EXPECT_FALSE(bare.ReleasesFrozenSynths()) << openAll;
        EXPECT_EQ(bare.GetAudioEngine(), nullptr);
    }
    settings->SetAlwaysOpenAllDevices(was);
    settings->Release();
}

// A frozen synth's entry is marked unloaded only when the engine the document has keeps every
// device open. (The entry holds no plug-in here, so the mark is all an unload does.)
TEST_F(SynthFreeze, AFrozenSynthIsUnloadedOnlyWhenTheEngineSaysSo) {
    CSynthRack* rack = seq->GetSynthRack();
    const int i = rack->FindSynthById(&chains.synths[trackId]);
    ASSERT_GE(i, 0);
    rack->GetAttributes(i)->plugIn = ComPtr<IUnknown>();
    for (const BOOL releases : {FALSE, TRUE}) {
        host.releases = releases;
        auto freeze = CCmdFreezeSynths::Create(Select({trackId}), renderer.get(), &host, TRUE);
        ASSERT_NE(freeze, nullptr) << releases;
        EXPECT_EQ(Entry(trackId), "1 off") << releases;
        EXPECT_EQ(rack->IsSynthUnloaded(i), releases) << releases;
        // Unfrozen again for the next round (without a plug-in it cannot play again).
        ASSERT_TRUE(freeze->Undo());
        EXPECT_EQ(Entry(trackId), "0 off") << releases;
    }
}

// The strips of the MIDI tracks the command walked: with "HideMidiTracks" on, a freeze and the
// redo of a freeze or the undo of a thaw hide them, and the other steps show them; with it off
// only the thaw and the undo of a freeze show them. Audio tracks are never hidden.
TEST_F(SynthFreeze, TheMidiTracksStripsHideWithAFreezeWhenTheOptionsSaySo) {
    LONG keys = -1;
    ASSERT_EQ(engine->GetTopologyManager(seq->GetAudioDocument())->AllocateTrackId(&keys, TRUE), S_OK);
    ASSERT_NE(CTrack::Create(seq, keys, 0, 0), nullptr);
    const std::string k = std::to_string(keys);
    for (const DWORD hide : {1u, 0u}) {
        SCOPED_TRACE(hide);
        {
            CAppRegKey key(u"FreezeSettings", TRUE);
            key.WriteDWord(u"HideMidiTracks", hide);
        }
        host.strips.clear();
        auto freeze = CCmdFreezeSynths::Create(Select({trackId, keys, plain}), renderer.get(), &host, TRUE);
        ASSERT_NE(freeze, nullptr);
        ASSERT_TRUE(freeze->Undo());
        ASSERT_TRUE(freeze->Redo());
        auto thaw = CCmdThawSynths::Create(Select({trackId, keys}), renderer.get(), &host, TRUE);
        ASSERT_NE(thaw, nullptr);
        ASSERT_TRUE(thaw->Undo());
        ASSERT_TRUE(thaw->Redo());
        if (hide)
            EXPECT_EQ(host.strips, (std::vector<std::string>{"hidden " + k, "shown " + k, "hidden " + k, "shown " + k,
                                                             "hidden " + k, "shown " + k}));
        else
            EXPECT_EQ(host.strips, (std::vector<std::string>{"shown " + k, "shown " + k, "shown " + k}));
    }
}

// A strip switch without a strip.
struct PreviewSwitch : CTVControl {
    PreviewSwitch() : CTVControl(nullptr, nullptr) { SetRange(0.0, 1.0); }
    void Draw(CDC*) override {}
};

// The value of the track's waveform-preview group; NAN when it has none.
double WavePreviewOf(CSeq* seq, LONG track) {
    IParamConnectionGroups* groups = nullptr;
    if (FAILED(seq->GetAudioParamInterface(&groups)) || !groups) return NAN;
    GUID type = GUID_NULL, container = CONTAINER_TRACK, containerGuid = GUID_NULL, category = GUID_NULL,
         clsid = GUID_NULL, parameter = PARAMTYPE_WavePreview;
    IEnumParamConnectionGroups* found = nullptr;
    ULONG count = 0;
    double value = NAN;
    if (groups->FindByAttribute(&type, &container, track, &containerGuid, &category, &clsid, &parameter,
                                kAnyParamNumber, nullptr, &found, &count) == S_OK &&
        found) {
        IParamConnectionGroup* group = nullptr;
        ULONG got = 0;
        if (found->Next(1, &group, &got) == S_OK && group) {
            group->GetValue(&value);
            group->Release();
        }
        found->Release();
    }
    groups->Release();
    return value;
}

// The synth freeze switches the soft-synth track's waveform preview off; a thaw leaves it.
TEST_F(SynthFreeze, TheFreezeSwitchesTheSynthTracksWavePreviewOff) {
    IUnknown* automation = seq->GetAudioDocumentInterface();
    ASSERT_NE(automation, nullptr);
    PreviewSwitch preview, otherPreview;
    ASSERT_EQ(preview.ConnectIn(automation, u"waveprev", 0.0, 0.0, &GUID_SwitchWidgetConnection, &CONTAINER_TRACK,
                                trackId, &PARAMTYPE_WavePreview, DWORD(-1)),
              S_OK);
    ASSERT_EQ(otherPreview.ConnectIn(automation, u"waveprev", 0.0, 0.0, &GUID_SwitchWidgetConnection, &CONTAINER_TRACK,
                                     other, &PARAMTYPE_WavePreview, DWORD(-1)),
              S_OK);
    automation->Release();
    for (const LONG id : {trackId, other}) {
        IParamConnectionGroups* groups = nullptr;
        ASSERT_EQ(seq->GetAudioParamInterface(&groups), S_OK);
        ASSERT_EQ(CFreezePersist::SetTrackParamValue(groups, &CONTAINER_TRACK, &PARAMTYPE_WavePreview, 1.0, id), S_OK);
        groups->Release();
        ASSERT_EQ(WavePreviewOf(seq, id), 1.0);
    }
    auto freeze = CCmdFreezeSynths::Create(Select({trackId}), renderer.get(), &host, TRUE);
    ASSERT_NE(freeze, nullptr);
    EXPECT_EQ(WavePreviewOf(seq, trackId), 0.0);
    EXPECT_EQ(WavePreviewOf(seq, other), 1.0) << "a synth track the freeze left alone";
    auto thaw = CCmdThawSynths::Create(Select({trackId}), renderer.get(), &host, TRUE);
    ASSERT_NE(thaw, nullptr);
    EXPECT_EQ(WavePreviewOf(seq, trackId), 0.0);
}

TEST_F(SynthFreeze, TheQuickVariantsStepTheirOwnTracksWhateverTheDocumentSelects) {
    ASSERT_NE(CCmdFreezeSynths::Create(Select({trackId}), renderer.get(), &host, TRUE), nullptr);
    ASSERT_NE(CCmdFreezeSynths::Create(Select({other}), renderer.get(), &host, TRUE), nullptr);
    // The other synth quick-unfrozen: its state is the one a wrong walk would change.
    ASSERT_NE(CCmdThawSynths::Create(Select({other}), renderer.get(), &host, FALSE), nullptr);
    ASSERT_EQ(Mode(other), 2);
    const Names otherClips = Clips(other);

    auto quick = CCmdThawSynths::Create(Select({trackId}), renderer.get(), &host, FALSE);
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(Mode(), 2);
    EXPECT_EQ(Clips(), (Names{"one", "render*", "two"}));
    EXPECT_EQ(Entry(trackId), "2 on");
    EXPECT_EQ(host.bypass[trackId], FALSE);
    // The document now selects the other track: undo and redo still step the first.
    Select({other});
    ASSERT_TRUE(quick->Undo());
    EXPECT_EQ(Mode(), 1);
    EXPECT_EQ(Clips(), (Names{"one*", "render", "two*"}));
    EXPECT_EQ(Entry(trackId), "1 off");
    EXPECT_EQ(host.bypass[trackId], TRUE);
    EXPECT_EQ(Mode(other), 2);
    EXPECT_EQ(Clips(other), otherClips);
    EXPECT_EQ(Entry(other), "2 on");
    ASSERT_TRUE(quick->Redo());
    EXPECT_EQ(Mode(), 2);
    EXPECT_EQ(Entry(trackId), "2 on");
    EXPECT_EQ(Mode(other), 2);

    auto refreeze = CCmdFreezeSynths::Create(Select({trackId}), renderer.get(), &host, FALSE);
    ASSERT_NE(refreeze, nullptr);
    EXPECT_EQ(Mode(), 1);
    EXPECT_EQ(Entry(trackId), "1 off");
    Select({other});
    ASSERT_TRUE(refreeze->Undo());
    EXPECT_EQ(Mode(), 2);
    EXPECT_EQ(Entry(trackId), "2 on");
    EXPECT_EQ(Mode(other), 2);
    EXPECT_EQ(Entry(other), "2 on");
    EXPECT_EQ(renderer->calls.size(), 2u) << "the quick variants render nothing";
}

TEST_F(SynthFreeze, ARenderFailingPartWayLeavesTracksEntriesAndChainsAsTheyWere) {
    renderer->failAt = 2;
    EXPECT_EQ(CCmdFreezeSynths::Create(Select({trackId, other}), renderer.get(), &host, TRUE), nullptr);
    EXPECT_EQ(renderer->calls.size(), 2u);
    for (const LONG id : {trackId, other}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Mode(id), 0);
        EXPECT_EQ(Entry(id), "0 on");
        EXPECT_EQ(host.bypass[id], FALSE);
    }
    EXPECT_EQ(Clips(), (Names{"one", "two"})) << "the first track's render is taken back";
    EXPECT_EQ(Clips(other), (Names{"one"}));
    EXPECT_TRUE(doc->GetSelection()->IsEmpty());

    // Undo of a freeze whose track has left fails and steps nothing.
    renderer->failAt = 0;
    auto freeze = CCmdFreezeSynths::Create(Select({trackId, other}), renderer.get(), &host, TRUE);
    ASSERT_NE(freeze, nullptr);
    ASSERT_TRUE(doc->RunCommand(new CCmdTrackKill(other)));
    EXPECT_FALSE(freeze->Undo());
    EXPECT_EQ(freeze->GetState(), CUndoAction::kDone);
    EXPECT_EQ(Entry(trackId), "1 off");
    EXPECT_EQ(Clips(), (Names{"one*", "render", "two*"}));
    ASSERT_TRUE(doc->GetUndoHistory().Undo()) << "the track comes back";
    ASSERT_TRUE(freeze->Undo());
    EXPECT_EQ(Clips(), (Names{"one", "two"}));
    EXPECT_EQ(Entry(trackId), "0 on");
    EXPECT_EQ(Entry(other), "0 on");
}

}  // namespace
