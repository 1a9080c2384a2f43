// Track templates over the program's engine on virtual devices: the current and selected tracks
// written with the buses they play into (and no other), read back into another project with their
// sends; buses matched by name or by their effects instead of copied, as the switches say; one
// undo step taking out every track and bus the import made; a template written over a longer file
// reading back the same; a merged track or bus deleted later, undone and redone across the merge;
// the switches' registry defaults and the options dialog's rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/AppRegKey.h"
#include "app/TrackTemplateDlgs.h"
#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/TrackCommands.h"
#include "app/documents/TrackTemplateOptions.h"
#include "app/icons/IconManager.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/BusQueries.h"
#include "audio/graph/topology/BusRouting.h"
#include "audio/graph/topology/TopologyManager.h"
#include "commands/UndoHistory.h"
#include "commands/edit/TrackKill.h"
#include "audio/fx/EffectsBin.h"
#include "midiplugins/synth/BuiltInSynth.h"
#include "midiplugins/synth/MidiPlugInServices.h"
#include "platform/com/ClassRegistry.h"
#include "platform/mm/FluidSynth.h"
#include "tests/support/RequireTool.h"
#include "model/AutomationIds.h"
#include "model/SeqBag.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/FolderActions.h"
#include "commands/undo/UndoComposite.h"
#include "midiplugins/DrumMap.h"
#include "model/engine/MfxInterfaces.h"
#include "model/FolderTrack.h"
#include "model/ProjectRouter.h"
#include "model/engine/DrumMap.h"
#include "model/engine/SeqTrackServices.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/ParamConnectionTemplate.h"
#include "surfaces/TrackAutomationLink.h"
#include "surfaces/TrackMidiOutput.h"
#include "platform/mfc/File.h"
#include "platform/win/NativePath.h"
#include "tests/app_audio/DrumMapFile.h"
#include "tests/app_audio/ModelSession.h"
#include "tests/app_audio/NativeSave.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/app_audio/TrackEnvelopes.h"
#include "tests/model/ShapeSegments.h"
#include "tests/support/MessageBoxScript.h"
#include "tests/support/NothrowNewFault.h"
#include "tests/support/ProjectSaves.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

// The file dialogs' drawing header renames GetObject; the routers' GetObject is meant here.
#undef GetObject

namespace {

struct Project {
    std::unique_ptr<CFenwirthMFCDoc> doc;
    CTopologyManager* graph = nullptr;
};

class TrackTemplate : public doctest::ProgramProjectTest {
protected:
    void SetUp() override {
        ProgramProjectTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(Make(&source));
        ASSERT_NO_FATAL_FAILURE(Make(&target));
    }
    void TearDown() override {
        source.doc.reset();
        target.doc.reset();
        ProgramProjectTest::TearDown();
    }
    void Make(Project* p) {
        p->doc = std::make_unique<CFenwirthMFCDoc>(services, audio.get(), nullptr);
        p->doc->m_bAutoDelete = FALSE;
        ASSERT_TRUE(p->doc->InitEmptyProject());
        ASSERT_NE(p->doc->GetProjectGraph(), nullptr);
        p->graph = &p->doc->GetProjectGraph()->Manager();
    }
    LONG Track(Project& p, const char16_t* name) {
        const LONG id = clipstest::NewAudioTrack(*engine, p.doc->GetSeq());
        CTrack* t = p.doc->GetTrack(id);
        if (t) t->SetName(name);
        return t ? id : -1;
    }
    LONG MidiTrack(Project& p, const char16_t* name) {
        LONG id = -1;
        if (FAILED(engine->GetTopologyManager(p.doc->GetSeq()->GetAudioDocument())->AllocateTrackId(&id, TRUE))) return -1;
        CTrack* t = CTrack::Create(p.doc->GetSeq(), id, 0, 0);
        if (t) t->SetName(name);
        return t ? id : -1;
    }
    LONG Bus(Project& p, const char16_t* name) {
        LONG id = -1;
        EXPECT_EQ(p.doc->InsertBus(&id, kPlainBusKind, -1, 1), S_OK);
        if (IAudioBus* bus = p.graph->BusObject(id)) bus->SetName(name);
        return id;
    }
    static std::vector<CString> BusNames(Project& p) {
        LONG n = 0;
        std::vector<LONG> ids;
        std::vector<CString> names;
        p.graph->GetBusCount(&n, kPlainBusKind);
        p.graph->GetBusIdList(kPlainBusKind, &ids, n);
        for (LONG id : ids) {
            CString name;
            p.graph->GetBusName(id, &name);
            names.push_back(name);
        }
        return names;
    }
    // The id of the project's last plain bus of that name; -1 without one.
    static LONG BusId(Project& p, const char16_t* wanted) {
        LONG n = 0, found = -1;
        std::vector<LONG> ids;
        p.graph->GetBusCount(&n, kPlainBusKind);
        p.graph->GetBusIdList(kPlainBusKind, &ids, n);
        for (LONG id : ids) {
            CString name;
            if (SUCCEEDED(p.graph->GetBusName(id, &name)) && name == wanted) found = id;
        }
        return found;
    }
    static std::vector<CString> TrackNames(Project& p) {
        std::vector<CString> names;
        for (LONG i = 0; i < p.doc->GetSeq()->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (SUCCEEDED(p.doc->GetSeq()->GetTrack(i, &t)) && t) names.push_back(t->GetName());
        }
        return names;
    }
    static LONG TrackId(Project& p, LONG index) {
        CTrack* t = nullptr;
        return SUCCEEDED(p.doc->GetSeq()->GetTrack(index, &t)) && t ? t->GetId() : -1;
    }
    // Where each output of the node plays: the destination's name, "pre" for a send before the
    // fader, "off" for one switched off.
    static std::vector<std::string> Outputs(Project& p, LONG node) {
        std::vector<std::string> out;
        CAudioBus* bus = p.graph->BusObject(node);
        for (size_t i = 0; bus && i < bus->Outputs().size(); ++i) {
            LONG peer = -1, stream = -1;
            std::string text = "(none)";
            if (SUCCEEDED(p.graph->GetConnection(node, bus->Outputs()[i].streamId, &peer, &stream))) {
                CString name;
                p.graph->GetBusName(peer, &name);
                IAudioBus* peerBus = p.graph->BusObject(peer);
                text = peerBus && peerBus->GetBusKind() == kPlainBusKind ? std::string(CStringA(name).GetString()) : "main";
            }
            if (i > 0 && p.graph->IsOutputPreFader(node, LONG(i)) == S_OK) text += " pre";
            if (i > 0 && bus->IsOutputStreamEnabled(LONG(i)) == S_FALSE) text += " off";
            out.push_back(text);
        }
        return out;
    }
    // The first automation group of a bus stream: its value, and a value given to it.
    static IBusParamGroup* StreamGroup(Project& p, LONG node, LONG stream) {
        CAudioBus* bus = p.graph->BusObject(node);
        const BusConnectionList* list = bus ? bus->GetStreamConnections(stream) : nullptr;
        IBusParamGroup* group = nullptr;
        if (!list || list->connections.empty() || list->connections[0]->GetConnectionGroup(&group) != S_OK) return nullptr;
        return group;
    }
    static bool SetStreamValue(Project& p, LONG node, LONG stream, double value) {
        IBusParamGroup* group = StreamGroup(p, node, stream);
        if (!group) return false;
        group->Notify(nullptr, value, TRUE);
        group->Release();
        return true;
    }
    static double StreamValue(Project& p, LONG node, size_t output) {
        CAudioBus* bus = p.graph->BusObject(node);
        IBusParamGroup* group = bus && output < bus->Outputs().size() ? StreamGroup(p, node, bus->Outputs()[output].streamId) : nullptr;
        double value = -1.0;
        if (group) {
            group->GetValue(&value);
            group->Release();
        }
        return value;
    }
    LONG Send(Project& p, LONG node, LONG bus) {
        LONG out = -1, in = -1;
        EXPECT_EQ(AddSend(p.graph, node, &bus, kPlainBusKind, 0, &out, &in), S_OK);
        return out;
    }
    // Two tracks sending to "Reverb" (one before its fader, the other switched off), the first
    // playing through "Group"; a third, not exported, alone playing to "Unused".
    void Band() {
        a = Track(source, u"Lead");
        b = Track(source, u"Pad");
        c = Track(source, u"Other");
        keys = MidiTrack(source, u"Keys");
        reverb = Bus(source, u"Reverb");
        group = Bus(source, u"Group");
        unused = Bus(source, u"Unused");
        ASSERT_EQ(RouteStripOutput(source.graph, a, group), S_OK);
        // A new send starts switched off.
        const LONG sendA = Send(source, a, reverb), sendB = Send(source, b, reverb);
        ASSERT_EQ(SetConnectionEnabled(source.graph, a, sendA, TRUE), S_OK);
        ASSERT_TRUE(SetStreamValue(source, a, sendA, 0.4));
        IAudioBus* bus = source.graph->BusObject(a);
        LONG position = -1;
        ASSERT_EQ(bus->GetOutputStreamIndex(sendA, &position), S_OK);
        ASSERT_EQ(source.graph->SetOutputPreFader(a, position, TRUE), S_OK);
        ASSERT_EQ(SetConnectionEnabled(source.graph, b, sendB, FALSE), S_OK);
        ASSERT_EQ(RouteStripOutput(source.graph, c, unused), S_OK);
        source.doc->GetSelection()->SelectTrack(a, TRUE);
        source.doc->GetSelection()->SelectTrack(keys, TRUE);
        source.doc->SetCurrentTrack(b, FALSE);
    }
    std::u16string Wide(const std::string& s) { return TalvoWidePath(s); }
    // A short stereo tone made by sox as a clip at the start of each of the source's tracks.
    ::testing::AssertionResult ToneClips(std::initializer_list<LONG> tracks) {
        const std::string tone = dir.file("tone.wav");
        if (!talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 0.2 sine 440 2>&1").Ok())
            return ::testing::AssertionFailure() << "sox made no tone";
        engine->SetEngineSeq(source.doc->GetSeq());
        for (LONG track : tracks)
            if (!clipstest::Import(source.doc->GetSeq(), track, tone, 0))
                return ::testing::AssertionFailure() << "no clip on track " << track;
        return ::testing::AssertionSuccess();
    }
    // A new drum map of the project under that name, one row for each note.
    static IUnknown* AddDrumMap(Project& p, const char16_t* name, std::initializer_list<LONG> notes) {
        CSeq* seq = p.doc->GetSeq();
        if (FAILED(seq->CreateDrumMap())) return nullptr;
        IUnknown* map = seq->GetRouterAt(seq->GetRouterCount() - 1)->GetObject();
        IMfxRouter* router = nullptr;
        IProjectDrumMap* rows = nullptr;
        if (FAILED(map->QueryInterface(IID_IMfxRouter, reinterpret_cast<void**>(&router))) ||
            FAILED(map->QueryInterface(IID_IProjectDrumMap, reinterpret_cast<void**>(&rows))))
            return nullptr;
        router->SetName(name);
        for (LONG note : notes) rows->AddEntry(note, 0, 9, u"Drum");
        router->Release();
        rows->Release();
        return map;
    }
    // A folder of the project under that name, holding the tracks.
    static LONG Folder(Project& p, const char16_t* name, std::set<LONG> tracks) {
        LONG made = -1;
        CSeq* seq = p.doc->GetSeq();
        if (FAILED(MoveTracksToFolder(seq, nullptr, &p.doc->GetUndoHistory(), -1, tracks, *tracks.begin(), nullptr, &made)))
            return -1;
        CFolderTrack* folder = nullptr;
        if (FAILED(seq->GetFolders()->GetFolderById(made, &folder)) || !folder) return -1;
        folder->SetName(name);
        return made;
    }
    // Each folder of the project in display order as "name:member,member" (members by name, in
    // track order).
    static std::vector<std::string> Folders(Project& p) {
        std::vector<std::string> out;
        CFolderTrackColl* folders = p.doc->GetSeq()->GetFolders();
        std::vector<LONG> ids, tracks;
        folders->GetFolderIds(&ids);
        p.doc->GetSeq()->GetTrackIds(&tracks, FALSE);
        for (LONG id : ids) {
            CString name;
            folders->GetFolderName(id, &name);
            CFolderTrack* folder = nullptr;
            std::set<LONG> members;
            if (SUCCEEDED(folders->GetFolderById(id, &folder)) && folder) folder->GetTracks(&members);
            std::string text = std::string(CStringA(name).GetString()) + ":";
            bool first = true;
            for (LONG t : tracks)
                if (members.count(t)) {
                    text += (first ? "" : ",") + std::string(CStringA(p.doc->GetTrack(t)->GetName()).GetString());
                    first = false;
                }
            out.push_back(text);
        }
        return out;
    }
    // Each drum map of the project as "name:note,note".
    static std::vector<std::string> DrumMaps(Project& p) {
        std::vector<std::string> out;
        CSeq* seq = p.doc->GetSeq();
        for (LONG i = 0; i < seq->GetRouterCount(); ++i) {
            IUnknown* object = seq->GetRouterAt(i)->GetObject();
            IMfxRouter* router = nullptr;
            IDrumMap* map = nullptr;
            WCHAR name[kMfxRouterNameChars] = {};
            if (SUCCEEDED(object->QueryInterface(IID_IMfxRouter, reinterpret_cast<void**>(&router)))) {
                router->GetName(name);
                router->Release();
            }
            std::string text = CStringA(CString(name).TrimRight(u'*')).GetString();
            text += ":";
            LONG count = 0;
            if (SUCCEEDED(object->QueryInterface(IID_IDrumMap, reinterpret_cast<void**>(&map)))) {
                map->GetEntryCount(&count);
                for (LONG e = 0; e < count; ++e) {
                    DrumMapKey key;
                    DrumMapEntry entry;
                    if (SUCCEEDED(map->GetEntryAt(e, &key, &entry))) text += (e ? "," : "") + std::to_string(key.note);
                }
                map->Release();
            }
            out.push_back(text);
        }
        return out;
    }

    // What a failed merge must leave as it was.
    struct Snapshot {
        std::vector<CString> tracks, buses;
        std::string graph;
        LONG ids = -1;
        LONG synths = -1;
        CIconManager::TrackTable icons;
    };
    Snapshot SnapshotOf(Project& p) {
        CSynthRack* rack = p.doc->GetSeq()->GetSynthRack();
        return {TrackNames(p), BusNames(p), p.graph->Dump(), p.graph->NextNodeId(), rack ? rack->GetEntryCount() : -1,
                p.doc->GetIconManager()->Tracks()};
    }
    void ExpectAsBefore(const Snapshot& before) {
        const Snapshot now = SnapshotOf(target);
        EXPECT_EQ(now.tracks, before.tracks);
        EXPECT_EQ(now.buses, before.buses);
        EXPECT_EQ(now.graph, before.graph);
        EXPECT_EQ(now.ids, before.ids);
        EXPECT_EQ(now.synths, before.synths);
        EXPECT_EQ(now.icons, before.icons);
    }
    // The template merged short of memory at one allocation after another (the read included):
    // each merge fails and leaves the target as it was (the save's length too), or merges the
    // tracks whole and one undo gives all that back.
    void MergeShortOfMemory(const std::string& file, const TrackTemplateOptions& options, int added) {
        CUndoHistory& history = target.doc->GetUndoHistory();
        const Snapshot before = SnapshotOf(target);
        const size_t saved = savetest::SaveBytes(*target.doc, dir.file("before.tvp")).size();
        const auto asBefore = [&] {
            ExpectAsBefore(before);
            EXPECT_EQ(savetest::SaveBytes(*target.doc, dir.file("now.tvp")).size(), saved);
        };
        int failures = 0, passes = 0;
        for (int allowed = 0, inARow = 0; allowed < 20000 && inARow < 40; allowed += 1 + allowed / 64) {
            SCOPED_TRACE(allowed);
            talvotest::FailOneNothrowNewAfter(allowed);
            const LONG result = target.doc->MergeFileWith(-1, Wide(file).c_str(), options);
            talvotest::ClearNothrowNewFault();
            if (result != 0) {
                ++failures;
                inARow = 0;
                EXPECT_EQ(history.GetCount(), 0) << "a failed merge filed an undo step";
            } else {
                ++passes;
                ++inARow;
                ASSERT_EQ(TrackNames(target).size(), before.tracks.size() + size_t(added));
                ASSERT_TRUE(history.Undo());
                history.Clear();
            }
            asBefore();
            if (HasFailure()) return;
        }
        EXPECT_GT(failures, 0) << "some allocation of the merge was failed";
        EXPECT_GE(passes, 40);
    }
    // The template cut short or with bytes changed at random (a fixed seed), each merged into the
    // target: it fails and leaves the target as it was, or merges and one undo gives that back.
    void MergeDamagedCopiesOf(const std::string& good) {
        const std::string bad = dir.file("bad.FWX");
        const std::string bytes = talvotest::ReadFileBytes(good);
        ASSERT_GT(bytes.size(), 64u);
        CUndoHistory& history = target.doc->GetUndoHistory();
        const Snapshot before = SnapshotOf(target);
        std::vector<std::string> cases;
        for (size_t cut = 0; cut < bytes.size(); cut += bytes.size() / 40 + 1) cases.push_back(bytes.substr(0, cut));
        std::mt19937 random(95);
        for (int i = 0; i < 160; ++i) {
            std::string changed = bytes;
            for (int k = 0; k < 1 + i % 4; ++k) changed[random() % changed.size()] = char(random() & 0xFF);
            cases.push_back(changed);
        }
        int merged = 0;
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(i);
            std::ofstream(bad, std::ios::binary | std::ios::trunc) << cases[i];
            if (target.doc->MergeFileWith(-1, Wide(bad).c_str(), TrackTemplateOptions()) == 0) {
                ++merged;
                ASSERT_TRUE(history.Undo());
                history.Clear();
            } else {
                EXPECT_EQ(history.GetCount(), 0);
            }
            ExpectAsBefore(before);
            if (HasFailure()) return;
        }
        EXPECT_LT(merged, int(cases.size())) << "no damage was noticed";
    }
    // The band's template written to the file, and the target holding one track of its own with
    // an empty history.
    void TemplateAndTarget(const std::string& file) {
        ASSERT_NO_FATAL_FAILURE(Band());
        ASSERT_EQ(source.doc->ExportTrackTemplate(Wide(file).c_str()), S_OK);
        Track(target, u"Mine");
        target.doc->GetUndoHistory().Clear();
    }

    talvotest::TempDir dir;
    Project source, target;
    LONG a = -1, b = -1, c = -1, keys = -1, reverb = -1, group = -1, unused = -1;
};

TEST_F(TrackTemplate, TheChosenTracksTravelWithTheBusesTheyUseAndTheirSends) {
    ASSERT_NO_FATAL_FAILURE(Band());
    const std::string file = dir.file("band.FWX");
    ASSERT_EQ(source.doc->ExportTrackTemplate(Wide(file).c_str()), S_OK);
    TrackTemplateOptions options;
    const std::vector<CString> busesBefore = BusNames(target);
    ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(file).c_str(), options), 0);
    EXPECT_EQ(TrackNames(target), (std::vector<CString>{u"Lead", u"Pad", u"Keys"}));
    std::vector<CString> buses = busesBefore;
    buses.insert(buses.end(), {u"Reverb", u"Group"});
    EXPECT_EQ(BusNames(target), buses) << "each bus once, and not the one only another track uses";
    const LONG lead = TrackId(target, 0), pad = TrackId(target, 1);
    EXPECT_EQ(Outputs(target, lead), (std::vector<std::string>{"Group", "Reverb pre"}));
    EXPECT_EQ(Outputs(target, pad), (std::vector<std::string>{"main", "Reverb off"}));
    EXPECT_DOUBLE_EQ(StreamValue(target, lead, 1), 0.4) << "the send's level";
    for (LONG i = 0; i < 2; ++i) EXPECT_EQ(target.doc->GetTrack(TrackId(target, i))->GetClipCount(), 0);

    // Without sends the tracks keep their outputs alone; without buses they play to the main
    // output and no bus comes in.
    TrackTemplateOptions noSends;
    noSends.useSends = FALSE;
    noSends.useExistingBus = FALSE;
    ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(file).c_str(), noSends), 0);
    EXPECT_EQ(Outputs(target, TrackId(target, 3)), (std::vector<std::string>{"Group"}));
    EXPECT_EQ(Outputs(target, TrackId(target, 4)), (std::vector<std::string>{"main"}));
    const size_t busCount = BusNames(target).size();
    TrackTemplateOptions noBuses;
    noBuses.useBuses = FALSE;
    ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(file).c_str(), noBuses), 0);
    EXPECT_EQ(BusNames(target).size(), busCount);
    EXPECT_EQ(Outputs(target, TrackId(target, 6)), (std::vector<std::string>{"main"}));

    // Nothing chosen (a project without tracks): nothing written.
    Project blank;
    ASSERT_NO_FATAL_FAILURE(Make(&blank));
    Bus(blank, u"Lonely");
    const std::string none = dir.file("none.FWX");
    EXPECT_EQ(blank.doc->ExportTrackTemplate(Wide(none).c_str()), S_FALSE);
    EXPECT_FALSE(std::ifstream(none).good());
}

TEST_F(TrackTemplate, AnExistingBusStandsInAsTheSwitchesSay) {
    ASSERT_NO_FATAL_FAILURE(Band());
    const std::string file = dir.file("band.FWX");
    ASSERT_EQ(source.doc->ExportTrackTemplate(Wide(file).c_str()), S_OK);
    const LONG existing = Bus(target, u"reverb");
    const std::vector<CString> before = BusNames(target);
    struct Case {
        const char* name;
        BOOL useExisting, byName;
        bool matched;
    };
    const Case cases[] = {
        {"by name, any case", TRUE, TRUE, true},
        {"not reusing buses", FALSE, TRUE, false},
        {"reusing, but not by name", TRUE, FALSE, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TrackTemplateOptions options;
        options.useExistingBus = k.useExisting;
        options.matchBusOnName = k.byName;
        const int steps = target.doc->GetUndoHistory().GetCursor();
        ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(file).c_str(), options), 0);
        const LONG lead = TrackId(target, target.doc->GetSeq()->GetTrackCount(FALSE) - 3);
        std::vector<CString> buses = before;
        if (!k.matched) buses.push_back(u"Reverb");
        buses.push_back(u"Group");
        EXPECT_EQ(BusNames(target), buses);
        EXPECT_EQ(Outputs(target, lead), (std::vector<std::string>{"Group", k.matched ? "reverb pre" : "Reverb pre"}));
        if (k.matched) {
            EXPECT_EQ(Outputs(target, existing), (std::vector<std::string>{"main"})) << "the existing bus is left as it was";
        }
        ASSERT_TRUE(target.doc->GetUndoHistory().Undo());
        EXPECT_EQ(target.doc->GetUndoHistory().GetCursor(), steps);
        EXPECT_EQ(BusNames(target), before);
    }

    // A bus whose effects are named as the template bus's is the same bus when effects names
    // count; neither bus here has effects, so none matches that way.
    TrackTemplateOptions byEffects;
    byEffects.matchBusOnName = FALSE;
    byEffects.matchBusOnEffectsName = TRUE;
    ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(file).c_str(), byEffects), 0);
    EXPECT_EQ(BusNames(target).size(), before.size() + 2);
}

TEST_F(TrackTemplate, OneUndoTakesOutEveryTrackAndBusAndTheProjectSavesAsBefore) {
    ASSERT_NO_FATAL_FAILURE(Band());
    const std::string file = dir.file("band.FWX");
    ASSERT_EQ(source.doc->ExportTrackTemplate(Wide(file).c_str()), S_OK);
    Track(target, u"Mine");
    const std::string before = savetest::SaveBytes(*target.doc, dir.file("before.tvp"));
    const std::string dumpBefore = target.graph->Dump();
    const LONG idsBefore = target.graph->NextNodeId();
    TrackTemplateOptions options;
    options.useExistingBus = FALSE;
    ASSERT_EQ(target.doc->MergeFileWith(0, Wide(file).c_str(), options), 0);
    EXPECT_EQ(TrackNames(target), (std::vector<CString>{u"Lead", u"Pad", u"Keys", u"Mine"})) << "merged at the position";
    const std::string after = savetest::SaveBytes(*target.doc, dir.file("after.tvp"));
    const std::string dumpAfter = target.graph->Dump();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(target.doc->GetUndoHistory().Undo());
        EXPECT_EQ(TrackNames(target), (std::vector<CString>{u"Mine"}));
        EXPECT_EQ(target.graph->Dump(), dumpBefore);
        EXPECT_EQ(target.graph->NextNodeId(), idsBefore);
        EXPECT_TRUE(savetest::SaveBytes(*target.doc, dir.file("undone.tvp")) == before) << "the undo saves as before";
        ASSERT_TRUE(target.doc->GetUndoHistory().Redo());
        EXPECT_EQ(TrackNames(target), (std::vector<CString>{u"Lead", u"Pad", u"Keys", u"Mine"}));
        EXPECT_EQ(target.graph->Dump(), dumpAfter);
        // The buses come back under their ids and in their automation groups: the very bytes.
        EXPECT_TRUE(savetest::SaveBytes(*target.doc, dir.file("redone.tvp")) == after) << "the redo saves as the merge did";
    }
}

// The chosen tracks' icons travel in the template. The copies show the template's pictures under
// icon ids the target's library has free, its own tracks keep theirs, and the merge's one undo
// step takes the copies' icons away with them (the save as before) and its redo brings them back.
TEST_F(TrackTemplate, TrackIconsComeWithTheCopiesUnderIconIdsTheTargetHasFree) {
    ASSERT_NO_FATAL_FAILURE(Band());
    const COLORREF redColour = RGB(200, 10, 10), blueColour = RGB(10, 10, 200);
    CIconBitmap red(96, 96), blue(96, 96);
    red.Fill(redColour);
    blue.Fill(blueColour);
    ASSERT_EQ(source.doc->GetIconManager()->SetTrackIconFromBitmap(red, u"red.bmp", a), S_OK);
    const std::string file = dir.file("band.FWX");
    ASSERT_EQ(source.doc->ExportTrackTemplate(Wide(file).c_str()), S_OK);
    const LONG mine = Track(target, u"Mine");
    CIconManager* icons = target.doc->GetIconManager();
    ASSERT_EQ(icons->SetTrackIconFromBitmap(blue, u"blue.bmp", mine), S_OK);
    const CIconManager::KindMap mineBefore = icons->Tracks().at(mine);
    // The first save puts the new icon record after the file's statistics, later ones before.
    savetest::SaveBytes(*target.doc, dir.file("first.tvp"));
    const std::string before = savetest::SaveBytes(*target.doc, dir.file("before.tvp"));
    target.doc->GetUndoHistory().Clear();
    const auto centre = [&](LONG track) {
        const CIconBitmap* master = icons->FindTrackBitmap(track, CIconManager::kMaster, -1);
        return master ? master->GetPixel(master->Width() / 2, master->Height() / 2) : CLR_INVALID;
    };

    ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(file).c_str(), TrackTemplateOptions()), 0);
    ASSERT_EQ(TrackNames(target), (std::vector<CString>{u"Mine", u"Lead", u"Pad", u"Keys"}));
    const LONG lead = TrackId(target, 1), pad = TrackId(target, 2);
    const std::string after = savetest::SaveBytes(*target.doc, dir.file("after.tvp"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(centre(lead), redColour);
        EXPECT_EQ(centre(mine), blueColour);
        EXPECT_EQ(icons->Tracks().count(pad), 0u) << "a track without an icon gets none";
        ASSERT_EQ(icons->Tracks().count(lead), 1u);
        EXPECT_EQ(icons->Tracks().at(mine), mineBefore) << "the target's own icons keep their ids";
        for (const auto& [kind, id] : icons->Tracks().at(lead))
            for (const auto& [theirKind, theirId] : mineBefore) EXPECT_NE(id, theirId) << kind << " " << theirKind;
        EXPECT_TRUE(savetest::SaveBytes(*target.doc, dir.file("merged.tvp")) == after);

        ASSERT_TRUE(target.doc->GetUndoHistory().Undo());
        EXPECT_EQ(icons->Tracks().count(lead), 0u);
        EXPECT_EQ(centre(mine), blueColour);
        EXPECT_TRUE(savetest::SaveBytes(*target.doc, dir.file("undone.tvp")) == before) << "the undo saves as before";
        ASSERT_TRUE(target.doc->GetUndoHistory().Redo());
    }

    // The copy's icon goes into the copy's own project file and is read back from it.
    Project reopened;
    ASSERT_NO_FATAL_FAILURE(Make(&reopened));
    ASSERT_EQ(reopened.doc->MergeFileWith(-1, Wide(dir.file("merged.tvp")).c_str(), TrackTemplateOptions()), 0);
    CIconManager* again = reopened.doc->GetIconManager();
    const CIconBitmap* master = again->FindTrackBitmap(TrackId(reopened, 1), CIconManager::kMaster, -1);
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->GetPixel(48, 48), redColour);
}

// The band's MIDI track "Keys" and its bus "Reverb" have the same id, as in projects saved while
// the graph numbered its buses apart from MIDI tracks (its node counter here passes over no track
// ids), so the library's one entry under it shows on both. The icon comes to the copy of the track
// and to the copy of the bus, as the source showed it, and to no other.
TEST_F(TrackTemplate, AnIconUnderAnIdATrackAndABusShareComesToTheCopiesOfBoth) {
    source.graph->SetIdTakenElsewhere(nullptr);
    ASSERT_NO_FATAL_FAILURE(Band());
    ASSERT_EQ(keys, reverb) << "the case this test is about";
    const COLORREF redColour = RGB(200, 10, 10);
    CIconBitmap red(96, 96);
    red.Fill(redColour);
    ASSERT_EQ(source.doc->GetIconManager()->SetTrackIconFromBitmap(red, u"red.bmp", keys), S_OK);
    const std::string file = dir.file("band.FWX");
    ASSERT_EQ(source.doc->ExportTrackTemplate(Wide(file).c_str()), S_OK);
    Track(target, u"Mine");
    target.doc->GetUndoHistory().Clear();
    TrackTemplateOptions options;
    options.useExistingBus = FALSE;
    ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(file).c_str(), options), 0);
    ASSERT_EQ(TrackNames(target), (std::vector<CString>{u"Mine", u"Lead", u"Pad", u"Keys"}));
    const LONG copiedReverb = BusId(target, u"Reverb");
    ASSERT_NE(copiedReverb, -1);
    CIconManager* icons = target.doc->GetIconManager();
    const auto centre = [&](LONG id) {
        const CIconBitmap* master = icons->FindTrackBitmap(id, CIconManager::kMaster, -1);
        return master ? master->GetPixel(48, 48) : CLR_INVALID;
    };
    EXPECT_EQ(centre(TrackId(target, 3)), redColour) << "the MIDI track's copy";
    EXPECT_EQ(centre(copiedReverb), redColour) << "the bus's copy";
    for (LONG other : {TrackId(target, 0), TrackId(target, 1), TrackId(target, 2)})
        EXPECT_EQ(icons->Tracks().count(other), 0u) << other;
    ASSERT_TRUE(target.doc->GetUndoHistory().Undo());
    EXPECT_TRUE(icons->Tracks().empty());
}

// With the remote-control side of track automation the program's projects have, so that MIDI
// tracks can be given connections of their own.
class TrackTemplateConnections : public TrackTemplate {
protected:
    void SetUp() override {
        TrackTemplate::SetUp();
        if (HasFatalFailure()) return;
        services.trackAutomation = &automationLink;
        source.doc.reset();
        target.doc.reset();
        ASSERT_NO_FATAL_FAILURE(Make(&source));
        ASSERT_NO_FATAL_FAILURE(Make(&target));
    }
    CTrackAutomationLink automationLink;
};

// The MIDI parameter connections a chosen MIDI track holds (a controller on channel 2, an NRPN)
// come with its copy, addressed to the copy; one of a track not chosen does not come. The merge's
// one undo takes them off with the copy (the save as before) and its redo puts them back (the
// save as after the merge).
TEST_F(TrackTemplateConnections, AMidiTracksParameterConnectionsComeWithItsCopyAndGoWithTheUndo) {
    ASSERT_NO_FATAL_FAILURE(Band());
    const LONG spare = MidiTrack(source, u"Spare");
    const DWORD cutoff = 0x0100004A, nrpn = 0x00000123, other = 0x00000014;
    CTrack* from = source.doc->GetTrack(keys);
    ASSERT_NE(from->GetConnectionHolder(), nullptr) << "a live project's MIDI track holds connections";
    ASSERT_EQ(from->AddMidiParamConnection(&PARAM_TYPE_CONTROLLER, cutoff), S_OK);
    ASSERT_EQ(from->AddMidiParamConnection(&PARAM_TYPE_MIDI_1, nrpn), S_OK);
    ASSERT_EQ(source.doc->GetTrack(spare)->AddMidiParamConnection(&PARAM_TYPE_CONTROLLER, other), S_OK);
    const std::string file = dir.file("band.FWX");
    ASSERT_EQ(source.doc->ExportTrackTemplate(Wide(file).c_str()), S_OK);
    Track(target, u"Mine");
    const std::string before = savetest::SaveBytes(*target.doc, dir.file("before.tvp"));
    target.doc->GetUndoHistory().Clear();

    ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(file).c_str(), TrackTemplateOptions()), 0);
    ASSERT_EQ(TrackNames(target), (std::vector<CString>{u"Mine", u"Lead", u"Pad", u"Keys"}));
    const LONG copy = TrackId(target, 3);
    const auto holds = [&](const GUID& type, DWORD number) {
        CTrack* t = target.doc->GetTrack(copy);
        ITrackConnectionHolder* holder = t ? t->GetConnectionHolder() : nullptr;
        IParamConnection* c = nullptr;
        const bool found = holder && holder->FindConnection(0, &type, number, &c) == S_OK && c;
        if (c) c->Release();
        return found;
    };
    // The copy's connection is addressed to the copy and takes the value its group is given.
    const auto answers = [&](double value) {
        ITrackConnectionHolder* holder = target.doc->GetTrack(copy)->GetConnectionHolder();
        IParamConnection* c = nullptr;
        IParamConnectionGroup* group = nullptr;
        if (holder->FindConnection(0, &PARAM_TYPE_CONTROLLER, cutoff, &c) != S_OK || !c) return -2.0;
        GUID container{}, object{};
        LONG number = -1;
        double current = -3.0;
        if (SUCCEEDED(c->GetContainerAttributes(&container, &number, &object)) && container == CONTAINER_TRACK &&
            number == copy && c->GetConnectionGroup(&group) == S_OK && group) {
            group->Notify(nullptr, value, TRUE);
            group->Release();
            c->GetCurrentValue(&current);
        }
        c->Release();
        return current;
    };
    const std::string after = savetest::SaveBytes(*target.doc, dir.file("after.tvp"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(holds(PARAM_TYPE_CONTROLLER, cutoff));
        EXPECT_TRUE(holds(PARAM_TYPE_MIDI_1, nrpn));
        EXPECT_FALSE(holds(PARAM_TYPE_CONTROLLER, other)) << "the track not chosen keeps its own";
        EXPECT_FALSE(holds(PARAM_TYPE_CONTROLLER, 0x0000004A)) << "the channel came with the controller";
        EXPECT_TRUE(savetest::SaveBytes(*target.doc, dir.file("merged.tvp")) == after);
        ASSERT_TRUE(target.doc->GetUndoHistory().Undo());
        EXPECT_EQ(TrackNames(target), (std::vector<CString>{u"Mine"}));
        EXPECT_TRUE(savetest::SaveBytes(*target.doc, dir.file("undone.tvp")) == before) << "the undo saves as before";
        ASSERT_TRUE(target.doc->GetUndoHistory().Redo());
    }
    EXPECT_NEAR(answers(0.25), 0.25, 1e-9);
    EXPECT_NEAR(answers(0.75), 0.75, 1e-9);
}

// A connection of a MIDI track and the group it is in: the group's value, current value and
// mapped range ("none" without the connection).
struct ConnectionState {
    double value = -1.0, current = -1.0, low = -1.0, high = -1.0;
    bool operator==(const ConnectionState&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ConnectionState& c) {
    return out << "value " << c.value << " current " << c.current << " range " << c.low << ".." << c.high;
}
ConnectionState StateOf(CTrack* track, const GUID& type, DWORD number) {
    ConnectionState out;
    ITrackConnectionHolder* holder = track ? track->GetConnectionHolder() : nullptr;
    IParamConnection* c = nullptr;
    IParamConnectionGroup* group = nullptr;
    if (holder && holder->FindConnection(0, &type, number, &c) == S_OK && c && c->GetConnectionGroup(&group) == S_OK &&
        group) {
        group->GetValue(&out.value);
        c->GetCurrentValue(&out.current);
        group->GetMappedMin(&out.low);
        group->GetMappedMax(&out.high);
    }
    if (group) group->Release();
    if (c) c->Release();
    return out;
}
// Gives the track's connection's group a value and a mapped range.
bool SetConnectionState(CTrack* track, const GUID& type, DWORD number, double value, double low, double high) {
    ITrackConnectionHolder* holder = track ? track->GetConnectionHolder() : nullptr;
    IParamConnection* c = nullptr;
    IParamConnectionGroup* group = nullptr;
    bool done = false;
    if (holder && holder->FindConnection(0, &type, number, &c) == S_OK && c && c->GetConnectionGroup(&group) == S_OK &&
        group)
        done = group->SetMappedMin(low) == S_OK && group->SetMappedMax(high) == S_OK &&
               SUCCEEDED(group->Notify(nullptr, value, TRUE));
    if (group) group->Release();
    if (c) c->Release();
    return done;
}

constexpr DWORD kCutoff = 0x0100004A, kNrpn = 0x00000123;

// The MIDI track given a controller on channel 2 (its group at 0.3, mapped 0.25 to 0.75) and an
// NRPN (at 0.8); the two as they stand.
void ConnectTrack(CTrack* track, ConnectionState* controller, ConnectionState* parameter) {
    ASSERT_EQ(track->AddMidiParamConnection(&PARAM_TYPE_CONTROLLER, kCutoff), S_OK);
    ASSERT_EQ(track->AddMidiParamConnection(&PARAM_TYPE_MIDI_1, kNrpn), S_OK);
    ASSERT_TRUE(SetConnectionState(track, PARAM_TYPE_CONTROLLER, kCutoff, 0.3, 0.25, 0.75));
    ASSERT_TRUE(SetConnectionState(track, PARAM_TYPE_MIDI_1, kNrpn, 0.8, 0.0, 1.0));
    *controller = StateOf(track, PARAM_TYPE_CONTROLLER, kCutoff);
    *parameter = StateOf(track, PARAM_TYPE_MIDI_1, kNrpn);
    ASSERT_EQ(*controller, (ConnectionState{0.3, 0.3, 0.25, 0.75}));
    ASSERT_EQ(*parameter, (ConnectionState{0.8, 0.8, 0.0, 1.0}));
}

// The copy's connection answers as the source's did: its group's value and mapped range come with
// it (a new group would stand at its neutral value), through the merge's undo and redo.
TEST_F(TrackTemplateConnections, ACopysConnectionAnswersWithTheValueAndRangeOfTheSourcesGroup) {
    ASSERT_NO_FATAL_FAILURE(Band());
    const DWORD cutoff = kCutoff, nrpn = kNrpn;
    ConnectionState controller, parameter;
    ASSERT_NO_FATAL_FAILURE(ConnectTrack(source.doc->GetTrack(keys), &controller, &parameter));
    const std::string file = dir.file("band.FWX");
    ASSERT_EQ(source.doc->ExportTrackTemplate(Wide(file).c_str()), S_OK);
    Track(target, u"Mine");
    target.doc->GetUndoHistory().Clear();
    ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(file).c_str(), TrackTemplateOptions()), 0);
    ASSERT_EQ(TrackNames(target), (std::vector<CString>{u"Mine", u"Lead", u"Pad", u"Keys"}));
    const LONG copy = TrackId(target, 3);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(StateOf(target.doc->GetTrack(copy), PARAM_TYPE_CONTROLLER, cutoff), controller);
        EXPECT_EQ(StateOf(target.doc->GetTrack(copy), PARAM_TYPE_MIDI_1, nrpn), parameter);
        ASSERT_TRUE(target.doc->GetUndoHistory().Undo());
        ASSERT_TRUE(target.doc->GetUndoHistory().Redo());
    }
}

// A template opened with File > Open is a project whose MIDI track has the template's
// connections, with their values. Its saves keep them, and a connection taken off stays off in
// the next save.
TEST_F(TrackTemplateConnections, ATemplateOpenedAsAProjectHoldsItsConnectionsThroughItsSaves) {
    ASSERT_NO_FATAL_FAILURE(Band());
    const DWORD cutoff = kCutoff, nrpn = kNrpn;
    ConnectionState controller, parameter;
    ASSERT_NO_FATAL_FAILURE(ConnectTrack(source.doc->GetTrack(keys), &controller, &parameter));
    const std::string tpl = dir.file("band.FWX"), saved = dir.file("opened.tvp"), again = dir.file("again.tvp");
    ASSERT_EQ(source.doc->ExportTrackTemplate(Wide(tpl).c_str()), S_OK);
    const auto keysOf = [&](Project& p) {
        const std::vector<CString> names = TrackNames(p);
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == u"Keys") return p.doc->GetTrack(TrackId(p, LONG(i)));
        return static_cast<CTrack*>(nullptr);
    };
    const auto open = [&](Project* p, const std::string& path) {
        p->doc.reset();
        Make(p);
        return p->doc->OnOpenDocument(Wide(path).c_str());
    };
    Project opened;
    ASSERT_TRUE(open(&opened, tpl));
    ASSERT_NE(keysOf(opened), nullptr);
    EXPECT_EQ(StateOf(keysOf(opened), PARAM_TYPE_CONTROLLER, cutoff), controller);
    EXPECT_EQ(StateOf(keysOf(opened), PARAM_TYPE_MIDI_1, nrpn), parameter);
    EXPECT_EQ(opened.doc->GetUndoHistory().GetCount(), 0) << "an open files no undo step";
    ASSERT_TRUE(opened.doc->OnSaveDocument(Wide(saved).c_str()));

    ASSERT_TRUE(open(&opened, saved));
    ASSERT_NE(keysOf(opened), nullptr);
    EXPECT_EQ(StateOf(keysOf(opened), PARAM_TYPE_CONTROLLER, cutoff), controller) << "the save held it";
    ASSERT_EQ(keysOf(opened)->RemoveMidiParamConnection(&PARAM_TYPE_MIDI_1, nrpn), S_OK);
    ASSERT_TRUE(opened.doc->OnSaveDocument(Wide(again).c_str()));
    ASSERT_TRUE(open(&opened, again));
    EXPECT_EQ(StateOf(keysOf(opened), PARAM_TYPE_MIDI_1, nrpn), ConnectionState{}) << "taken off, it stays off";
    EXPECT_EQ(StateOf(keysOf(opened), PARAM_TYPE_CONTROLLER, cutoff), controller);
}

// A project file merged in: a MIDI track's connection that an envelope of its own uses is in the
// track's record of the file. Read aside, the track holds no connections, yet the copy gets the
// connection, and the merge's undo and redo take it and give it back.
TEST_F(TrackTemplateConnections, AMergedProjectFilesMidiTrackBringsItsConnectionsToTheCopy) {
    const LONG id = MidiTrack(source, u"Keys");
    CTrack* from = source.doc->GetTrack(id);
    const DWORD cutoff = 0x0100004A;
    ASSERT_EQ(from->AddMidiParamConnection(&PARAM_TYPE_CONTROLLER, cutoff), S_OK);
    ITimeConvert* conv = source.doc->GetSeq()->GetTimeServer();
    const CEvent segments[] = {MakeSegment(conv, 0, 960, 0.2, 0.6)};
    CStream* envelope = MakeTrackEnvelope(from, conv, segments, 3840);
    ASSERT_NE(envelope, nullptr);
    ASSERT_EQ(envelopetest::BindToTrackConnection(envelope, from, PARAM_TYPE_CONTROLLER, cutoff), S_OK);
    const std::string saved = dir.file("song.tvp");
    ASSERT_TRUE(source.doc->OnSaveDocument(Wide(saved).c_str()));
    Track(target, u"Mine");
    target.doc->GetUndoHistory().Clear();

    ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(saved).c_str(), TrackTemplateOptions()), 0);
    ASSERT_EQ(TrackNames(target), (std::vector<CString>{u"Mine", u"Keys"}));
    const LONG copy = TrackId(target, 1);
    const std::string after = savetest::SaveBytes(*target.doc, dir.file("after.tvp"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(savetest::SaveBytes(*target.doc, dir.file("merged.tvp")) == after);
        EXPECT_NE(StateOf(target.doc->GetTrack(copy), PARAM_TYPE_CONTROLLER, cutoff), ConnectionState{});
        EXPECT_EQ(StateOf(target.doc->GetTrack(copy), PARAM_TYPE_CONTROLLER, 0x0000004A), ConnectionState{})
            << "on its own channel";
        ASSERT_TRUE(target.doc->GetUndoHistory().Undo());
        EXPECT_EQ(TrackNames(target), (std::vector<CString>{u"Mine"}));
        ASSERT_TRUE(target.doc->GetUndoHistory().Redo());
    }
}

// The connection group records of a saved project that hold a value (state 2) and a mapped range,
// counted by a reader of the record's fields as they lie in the file: state (4 bytes), value and
// time (8 each), then the range's two ends.
int GroupRecordsAt(const std::string& path, const char* value, const char* low, const char* high) {
    const std::string script =
        "import struct, sys\n"
        "b = open(sys.argv[1], 'rb').read()\n"
        "v, lo, hi = map(float, sys.argv[2:5])\n"
        "head, tail = struct.pack('<id', 2, v), struct.pack('<dd', lo, hi)\n"
        "print(sum(1 for i in range(len(b) - 36) if b[i:i + 12] == head and b[i + 20:i + 36] == tail))\n";
    const std::string out = talvotest::ToolOutput("python3 -c \"" + script + "\" '" + path + "' " + value + " " + low +
                                                  " " + high);
    return out.empty() ? -1 : std::atoi(out.c_str());
}

// A project file merged in whose MIDI track's connection group stands at 0.3, mapped 0.25 to
// 0.75: the copy's group takes that value and range from the file (not a new group's neutral
// value), and the saves after the merge and after its undo and redo hold them.
TEST_F(TrackTemplateConnections, AMergedProjectFilesConnectionTakesTheValueItsGroupHasInTheFile) {
    TALVO_REQUIRE_COMMAND("python3");
    const LONG id = MidiTrack(source, u"Keys");
    CTrack* from = source.doc->GetTrack(id);
    ASSERT_EQ(from->AddMidiParamConnection(&PARAM_TYPE_CONTROLLER, kCutoff), S_OK);
    ITimeConvert* conv = source.doc->GetSeq()->GetTimeServer();
    const CEvent segments[] = {MakeSegment(conv, 0, 960, 0.2, 0.6)};
    CStream* envelope = MakeTrackEnvelope(from, conv, segments, 3840);
    ASSERT_NE(envelope, nullptr);
    ASSERT_EQ(envelopetest::BindToTrackConnection(envelope, from, PARAM_TYPE_CONTROLLER, kCutoff), S_OK);
    ASSERT_TRUE(SetConnectionState(from, PARAM_TYPE_CONTROLLER, kCutoff, 0.3, 0.25, 0.75));
    const ConnectionState kept = StateOf(from, PARAM_TYPE_CONTROLLER, kCutoff);
    ASSERT_EQ(kept, (ConnectionState{0.3, 0.3, 0.25, 0.75}));
    const std::string saved = dir.file("song.tvp"), merged = dir.file("merged.tvp"), before = dir.file("before.tvp");
    ASSERT_TRUE(source.doc->OnSaveDocument(Wide(saved).c_str()));
    ASSERT_EQ(GroupRecordsAt(saved, "0.3", "0.25", "0.75"), 1) << "the reader finds the source's group";
    Track(target, u"Mine");
    ASSERT_TRUE(target.doc->OnSaveDocument(Wide(before).c_str()));
    ASSERT_EQ(GroupRecordsAt(before, "0.3", "0.25", "0.75"), 0);
    target.doc->GetUndoHistory().Clear();

    ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(saved).c_str(), TrackTemplateOptions()), 0);
    ASSERT_EQ(TrackNames(target), (std::vector<CString>{u"Mine", u"Keys"}));
    const LONG copy = TrackId(target, 1);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(StateOf(target.doc->GetTrack(copy), PARAM_TYPE_CONTROLLER, kCutoff), kept);
        ASSERT_TRUE(target.doc->OnSaveDocument(Wide(merged).c_str()));
        EXPECT_EQ(GroupRecordsAt(merged, "0.3", "0.25", "0.75"), 1) << "the save names the file's value";
        ASSERT_TRUE(target.doc->GetUndoHistory().Undo());
        ASSERT_TRUE(target.doc->GetUndoHistory().Redo());
    }
}

// A project file or a template merged in: its MIDI and audio tracks' volume and pan live in their
// groups, which the project read aside keeps waiting for connections that never come there. The
// copies take the values (a MIDI copy of a project file stood at the neutral 101/127 and centre
// before), through the merge's undo and redo.
TEST_F(TrackTemplateConnections, TracksMergedFromAProjectFileOrATemplateKeepTheVolumeAndPanTheirGroupsHold) {
    const LONG keysId = MidiTrack(source, u"Keys"), voiceId = Track(source, u"Voice");
    CTrack* keys = source.doc->GetTrack(keysId);
    CTrack* voice = source.doc->GetTrack(voiceId);
    ASSERT_TRUE(keys && voice);
    keys->GetStrip().SetVolume(0.4);
    keys->GetStrip().SetPan(0.2);
    voice->GetStrip().SetVolume(0.3);
    voice->GetStrip().SetPan(0.9);
    for (const LONG id : {keysId, voiceId}) source.doc->GetSelection()->SelectTrack(id, TRUE);
    const std::string saved = dir.file("song.tvp"), tpl = dir.file("song.FWX");
    ASSERT_TRUE(source.doc->OnSaveDocument(Wide(saved).c_str()));
    ASSERT_EQ(source.doc->ExportTrackTemplate(Wide(tpl).c_str()), S_OK);
    Track(target, u"Mine");
    target.doc->GetUndoHistory().Clear();

    for (const std::string& file : {saved, tpl}) {
        SCOPED_TRACE(file);
        ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(file).c_str(), TrackTemplateOptions()), 0);
        ASSERT_EQ(TrackNames(target), (std::vector<CString>{u"Mine", u"Keys", u"Voice"}));
        const LONG keysCopy = TrackId(target, 1), voiceCopy = TrackId(target, 2);
        const auto levels = [&](LONG id) {
            CStrip& strip = target.doc->GetTrack(id)->GetStrip();
            return std::pair<double, double>(strip.GetVolume(), strip.GetPan());
        };
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            EXPECT_NEAR(levels(keysCopy).first, 0.4, 1e-9);
            EXPECT_NEAR(levels(keysCopy).second, 0.2, 1e-9);
            EXPECT_NEAR(levels(voiceCopy).first, 0.3, 1e-9);
            EXPECT_NEAR(levels(voiceCopy).second, 0.9, 1e-9);
            ASSERT_TRUE(target.doc->GetUndoHistory().Undo());
            ASSERT_TRUE(target.doc->GetUndoHistory().Redo());
        }
        ASSERT_TRUE(target.doc->GetUndoHistory().Undo());
        ASSERT_EQ(TrackNames(target), (std::vector<CString>{u"Mine"}));
    }
}

// Soloed, muted, armed tracks whose mute groups hold the automated mute: with "UseMSR" each copy
// comes as its source is, without it unsoloed, unmuted and not armed, its automated mute (which
// lives in the track's own group, apart from the explicit mute) cleared with the rest. From a
// template and from a project file alike, through the merge's undo and redo, and in the merged
// project's save opened again.
TEST_F(TrackTemplateConnections, SoloMuteAndArmComeWithTheCopiesOnlyWithTheirSwitch) {
    const LONG voice = Track(source, u"Voice"), midi = MidiTrack(source, u"Keys");
    std::vector<BOOL> armed;
    for (const LONG id : {voice, midi}) {
        CTrack* t = source.doc->GetTrack(id);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->GetMuteGroup(), nullptr) << id;
        t->SetSolo(TRUE);
        t->SetMute(TRUE);
        t->SetRecordArm(TRUE);
        ASSERT_EQ(t->GetMuteGroup()->Notify(nullptr, 1.0, FALSE), S_OK);
        // An audio track with no input to record from stays unarmed.
        armed.push_back(t->GetStrip().GetRecordArm());
        source.doc->GetSelection()->SelectTrack(id, TRUE);
    }
    ASSERT_TRUE(armed[1]);
    const std::string tpl = dir.file("armed.FWX"), project = dir.file("armed.tvp");
    ASSERT_EQ(source.doc->ExportTrackTemplate(Wide(tpl).c_str()), S_OK);
    ASSERT_TRUE(source.doc->OnSaveDocument(Wide(project).c_str()));
    for (const std::string& file : {tpl, project}) {
        for (const BOOL msr : {TRUE, FALSE}) {
            SCOPED_TRACE(testing::Message() << file << (msr ? ", with the switch" : ", without it"));
            TrackTemplateOptions options;
            options.useMSR = msr;
            ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(file).c_str(), options), 0);
            ASSERT_EQ(TrackNames(target), (std::vector<CString>{u"Voice", u"Keys"}));
            const auto automatedMute = [](Project& p, LONG row) {
                CTrack* t = p.doc->GetTrack(TrackId(p, row));
                IParamConnectionGroup* mute = t ? t->GetMuteGroup() : nullptr;
                double automated = -1.0;
                return mute && mute->GetValue(&automated) == S_OK ? automated : -1.0;
            };
            for (int round = 0; round < 2; ++round) {
                for (LONG row = 0; row < 2; ++row) {
                    SCOPED_TRACE(testing::Message() << "round " << round << ", row " << row);
                    CTrack* copy = target.doc->GetTrack(TrackId(target, row));
                    ASSERT_NE(copy, nullptr);
                    EXPECT_EQ(copy->GetStrip().GetSolo(), msr);
                    EXPECT_EQ((copy->GetStrip().GetMuteBits() & CStrip::kMuteExplicit) != 0, msr != FALSE);
                    EXPECT_EQ(copy->GetStrip().GetRecordArm(), msr && armed[size_t(row)]);
                    EXPECT_EQ(automatedMute(target, row), msr ? 1.0 : 0.0);
                }
                const std::string merged = dir.file("merged.tvp");
                ASSERT_TRUE(target.doc->OnSaveDocument(Wide(merged).c_str()));
                Project opened;
                ASSERT_NO_FATAL_FAILURE(Make(&opened));
                ASSERT_TRUE(opened.doc->OnOpenDocument(Wide(merged).c_str()));
                ASSERT_EQ(TrackNames(opened), (std::vector<CString>{u"Voice", u"Keys"}));
                for (LONG row = 0; row < 2; ++row)
                    EXPECT_EQ(automatedMute(opened, row), msr ? 1.0 : 0.0) << "round " << round << ", row " << row;
                ASSERT_TRUE(target.doc->GetUndoHistory().Undo());
                ASSERT_TRUE(target.doc->GetUndoHistory().Redo());
            }
            ASSERT_TRUE(target.doc->GetUndoHistory().Undo());
            ASSERT_TRUE(TrackNames(target).empty());
        }
    }
}

// A record of a template's connections laid out by hand: the version and the count, then for each
// connection the track's id, the parameter type's GUID as it lies in memory (its first three
// fields little-endian, then its eight bytes) and the parameter number, all little-endian.
struct RecordEntry {
    LONG track;
    GUID type;
    DWORD number;
};
std::string HandMadeRecord(DWORD version, DWORD count, const std::vector<RecordEntry>& entries) {
    std::string out;
    const auto put = [&](ULONGLONG v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
    };
    put(version, 4);
    put(count, 4);
    for (const RecordEntry& e : entries) {
        put(DWORD(e.track), 4);
        put(e.type.Data1, 4);
        put(e.type.Data2, 2);
        put(e.type.Data3, 2);
        for (BYTE b : e.type.Data4) out += char(b);
        put(e.number, 4);
    }
    return out;
}

// The source project, with the record in its bags, written as a template is (the project's own
// save would write the record again from its tracks).
void WriteWithRecord(Project& p, const std::string& record, const std::string& path) {
    ASSERT_TRUE(p.doc->GetSeq()->GetBagSet()->Replace(u"TrackParamConnections",
                                                      reinterpret_cast<const BYTE*>(record.data()),
                                                      DWORD(record.size())));
    CFile file;
    ASSERT_TRUE(file.Open(TalvoWidePath(path).c_str(), CFile::modeCreate | CFile::modeWrite));
    ASSERT_EQ(p.doc->GetSeq()->SaveFile(&file), 22);
    file.Close();
}

// A version 1 record names the connections without their groups' values: merged or opened as a
// project, the template's MIDI track gets both (the controller on channel 2 and the NRPN), each in
// a group that starts as a new one does, and nothing is said.
TEST_F(TrackTemplateConnections, AVersionOneRecordMakesItsConnectionsInNewGroups) {
    const LONG keys = MidiTrack(source, u"Keys");
    MidiTrack(source, u"Pad");
    const std::string file = dir.file("old.FWX");
    const std::string record =
        HandMadeRecord(1, 2, {{keys, PARAM_TYPE_CONTROLLER, kCutoff}, {keys, PARAM_TYPE_MIDI_1, kNrpn}});
    ASSERT_NO_FATAL_FAILURE(WriteWithRecord(source, record, file));
    // What a connection made afresh on a MIDI track of the target answers.
    CTrack* fresh = target.doc->GetTrack(MidiTrack(target, u"Fresh"));
    ASSERT_EQ(fresh->AddMidiParamConnection(&PARAM_TYPE_CONTROLLER, kCutoff), S_OK);
    ASSERT_EQ(fresh->AddMidiParamConnection(&PARAM_TYPE_MIDI_1, kNrpn), S_OK);
    const ConnectionState controller = StateOf(fresh, PARAM_TYPE_CONTROLLER, kCutoff),
                          parameter = StateOf(fresh, PARAM_TYPE_MIDI_1, kNrpn);
    ASSERT_NE(controller, ConnectionState{});
    ASSERT_NE(parameter, ConnectionState{});
    MessageBoxClearLog();

    ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(file).c_str(), TrackTemplateOptions()), 0);
    ASSERT_EQ(TrackNames(target), (std::vector<CString>{u"Fresh", u"Keys", u"Pad"}));
    EXPECT_EQ(StateOf(target.doc->GetTrack(TrackId(target, 1)), PARAM_TYPE_CONTROLLER, kCutoff), controller);
    EXPECT_EQ(StateOf(target.doc->GetTrack(TrackId(target, 1)), PARAM_TYPE_MIDI_1, kNrpn), parameter);
    EXPECT_EQ(StateOf(target.doc->GetTrack(TrackId(target, 2)), PARAM_TYPE_CONTROLLER, kCutoff), ConnectionState{});

    Project opened;
    ASSERT_NO_FATAL_FAILURE(Make(&opened));
    ASSERT_TRUE(opened.doc->OnOpenDocument(Wide(file).c_str()));
    EXPECT_EQ(StateOf(opened.doc->GetTrack(keys), PARAM_TYPE_CONTROLLER, kCutoff), controller);
    EXPECT_EQ(StateOf(opened.doc->GetTrack(keys), PARAM_TYPE_MIDI_1, kNrpn), parameter);
    EXPECT_TRUE(MessageBoxLog().empty());
}

// A template whose record cannot be read, opened as a project: the user is told, no connection is
// made, and a save keeps the record byte for byte as it came. Each case is one way of damage.
TEST_F(TrackTemplateConnections, ADamagedRecordOfAnOpenedTemplateIsSaidAndKept) {
    const LONG keys = MidiTrack(source, u"Keys");
    const RecordEntry good{keys, PARAM_TYPE_CONTROLLER, kCutoff};
    const struct {
        const char* what;
        std::string record;
    } cases[] = {
        {"a count past its entries", HandMadeRecord(1, 2, {good})},
        {"a version of no reader", HandMadeRecord(3, 1, {good})},
        {"a controller no message has", HandMadeRecord(1, 1, {{keys, PARAM_TYPE_CONTROLLER, 200}})},
        {"a channel past 16", HandMadeRecord(1, 1, {{keys, PARAM_TYPE_CONTROLLER, 0x1000004A}})},
        {"a header cut short", HandMadeRecord(1, 1, {}).substr(0, 6)},
    };
    CString said;
    ASSERT_TRUE(said.LoadString(27740));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.file("damaged.FWX"), saved = dir.file("saved.tvp");
        ASSERT_NO_FATAL_FAILURE(WriteWithRecord(source, c.record, file));
        MessageBoxClearLog();
        Project opened;
        ASSERT_NO_FATAL_FAILURE(Make(&opened));
        ASSERT_TRUE(opened.doc->OnOpenDocument(Wide(file).c_str()));
        const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, std::u16string(said.GetString()));
        ASSERT_NE(opened.doc->GetTrack(keys), nullptr);
        EXPECT_EQ(StateOf(opened.doc->GetTrack(keys), PARAM_TYPE_CONTROLLER, kCutoff), ConnectionState{});
        ASSERT_TRUE(opened.doc->OnSaveDocument(Wide(saved).c_str()));
        EXPECT_NE(savetest::FileBytes(saved).find(c.record), std::string::npos) << "the record as it came";
    }
}

// The same template damaged at random or merged short of memory: whole, connections and all, or
// nothing.
TEST_F(TrackTemplateConnections, TemplatesWithConnectionsDamagedOrShortOfMemoryMergeWholeOrLeaveNothing) {
    const std::string file = dir.file("band.FWX");
    ASSERT_NO_FATAL_FAILURE(Band());
    ASSERT_EQ(source.doc->GetTrack(keys)->AddMidiParamConnection(&PARAM_TYPE_CONTROLLER, 0x0100004A), S_OK);
    ASSERT_EQ(source.doc->ExportTrackTemplate(Wide(file).c_str()), S_OK);
    Track(target, u"Mine");
    target.doc->GetUndoHistory().Clear();
    MergeDamagedCopiesOf(file);
    if (HasFailure()) return;
    TrackTemplateOptions options;
    options.useExistingBus = FALSE;
    MergeShortOfMemory(file, options, 3);
}

// A merge short of memory at any one allocation, the template's read included: it fails and
// leaves the project as it was (rows, buses, graph, id counters, history, the save's length), or
// it merges whole and one undo gives all that back.
TEST_F(TrackTemplate, AMergeShortOfMemoryAnywhereLeavesNothingOrMergesWhole) {
    const std::string file = dir.file("band.FWX");
    ASSERT_NO_FATAL_FAILURE(TemplateAndTarget(file));
    TrackTemplateOptions options;
    options.useExistingBus = FALSE;
    MergeShortOfMemory(file, options, 3);
}

// Templates cut short or with bytes changed at random (a fixed seed): each merge fails and leaves
// the project as it was, or merges and one undo gives that back; none crashes or leaks.
TEST_F(TrackTemplate, DamagedTemplatesMergeWholeOrLeaveNothing) {
    const std::string good = dir.file("band.FWX");
    ASSERT_NO_FATAL_FAILURE(TemplateAndTarget(good));
    MergeDamagedCopiesOf(good);
}

// The same with a track icon in the template: a damaged icon record refuses the whole template.
TEST_F(TrackTemplate, DamagedTemplatesWithIconsMergeWholeOrLeaveNothing) {
    const std::string good = dir.file("band.FWX");
    ASSERT_NO_FATAL_FAILURE(Band());
    CIconBitmap red(96, 96);
    red.Fill(RGB(200, 10, 10));
    ASSERT_EQ(source.doc->GetIconManager()->SetTrackIconFromBitmap(red, u"red.bmp", a), S_OK);
    ASSERT_EQ(source.doc->ExportTrackTemplate(Wide(good).c_str()), S_OK);
    const LONG mine = Track(target, u"Mine");
    ASSERT_EQ(target.doc->GetIconManager()->SetTrackIconFromBitmap(red, u"mine.bmp", mine), S_OK);
    target.doc->GetUndoHistory().Clear();
    MergeDamagedCopiesOf(good);
}

// A template whose icon record cannot be read, opened as a project: the user is told once, and a
// save keeps the record byte for byte as it came. The record whole opens without a word.
TEST_F(TrackTemplate, ADamagedIconRecordOfAnOpenedTemplateIsSaidAndKept) {
    const LONG lead = Track(source, u"Lead");
    CIconBitmap red(96, 96);
    red.Fill(RGB(200, 10, 10));
    ASSERT_EQ(source.doc->GetIconManager()->SetTrackIconFromBitmap(red, u"red.bmp", lead), S_OK);
    CSeqBagSet* bags = source.doc->GetSeq()->GetBagSet();
    ASSERT_EQ(source.doc->GetIconManager()->Save(source.doc->GetSeq()), S_OK);
    CSeqBag* bag = nullptr;
    ASSERT_TRUE(bags->Find(CIconManager::kBagName, &bag) && bag);
    const std::string whole(reinterpret_cast<const char*>(bag->GetData()), bag->GetSize());
    ASSERT_GT(whole.size(), 64u);
    const struct {
        const char* what;
        const WCHAR* name;
        std::string record;
        bool damaged;
    } cases[] = {
        {"the record whole", CIconManager::kBagName, whole, false},
        {"a record cut short", CIconManager::kBagName, whole.substr(0, whole.size() / 2), true},
        {"bytes of no record", CIconManager::kBagName, std::string(40, '\x7f'), true},
        {"an old record whose list runs past its end", CIconManager::kLegacyBagName, "\xff\xff\xff\x7f\x01\x02", true},
    };
    CString said;
    ASSERT_TRUE(said.LoadString(27741));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bags->Remove(CIconManager::kBagName, TRUE);
        bags->Remove(CIconManager::kLegacyBagName, TRUE);
        ASSERT_TRUE(bags->Replace(c.name, reinterpret_cast<const BYTE*>(c.record.data()), DWORD(c.record.size())));
        // Written as a template is: the project's own save would write the record again.
        const std::string file = dir.file("icons.FWX"), saved = dir.file("saved.tvp");
        {
            CFile out;
            ASSERT_TRUE(out.Open(Wide(file).c_str(), CFile::modeCreate | CFile::modeWrite));
            ASSERT_EQ(source.doc->GetSeq()->SaveFile(&out), 22);
            out.Close();
        }
        MessageBoxClearLog();
        Project opened;
        ASSERT_NO_FATAL_FAILURE(Make(&opened));
        ASSERT_TRUE(opened.doc->OnOpenDocument(Wide(file).c_str()));
        const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
        const CIconBitmap* shown = opened.doc->GetIconManager()->FindTrackBitmap(lead, CIconManager::kMaster, -1);
        if (c.damaged) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, std::u16string(said.GetString()));
            EXPECT_EQ(shown, nullptr);
        } else {
            EXPECT_TRUE(boxes.empty());
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->GetPixel(48, 48), RGB(200, 10, 10));
        }
        ASSERT_TRUE(opened.doc->OnSaveDocument(Wide(saved).c_str()));
        if (c.damaged) {
            EXPECT_NE(savetest::FileBytes(saved).find(c.record), std::string::npos) << "the record as it came";
        }
    }
}

// A merged track, or a merged bus the copies send into, deleted as a step of its own: the two
// undone, redone and undone again give at each point the graph, the rows and the save they gave
// before, so the merge's redo gives back what the delete's steps hold.
TEST_F(TrackTemplate, AMergedTrackOrBusDeletedLaterUndoesAndRedoesAcrossTheMerge) {
    ASSERT_NO_FATAL_FAILURE(Band());
    const std::string file = dir.file("band.FWX");
    ASSERT_EQ(source.doc->ExportTrackTemplate(Wide(file).c_str()), S_OK);
    Track(target, u"Mine");
    TrackTemplateOptions options;
    options.useExistingBus = FALSE;
    struct Point {
        std::string graph;
        std::vector<CString> tracks, buses;
        size_t saved = 0;
    };
    const auto here = [&](const char* name) {
        return Point{target.graph->Dump(), TrackNames(target), BusNames(target),
                     savetest::SaveBytes(*target.doc, dir.file(std::string(name) + ".tvp")).size()};
    };
    const auto expectAt = [&](const Point& p, const char* what) {
        const Point now = here(what);
        EXPECT_EQ(now.graph, p.graph) << what;
        EXPECT_EQ(now.tracks, p.tracks) << what;
        EXPECT_EQ(now.buses, p.buses) << what;
        EXPECT_EQ(now.saved, p.saved) << what;
    };
    // The bus the copy of "Lead" sends into, and the copy of "Keys" (the third merged row).
    for (const bool bus : {true, false}) {
        SCOPED_TRACE(bus ? "the bus \"Reverb\"" : "the track \"Keys\"");
        const Point before = here("before");
        ASSERT_EQ(target.doc->MergeFileWith(0, Wide(file).c_str(), options), 0);
        const Point done = here("done");
        ASSERT_EQ(Outputs(target, TrackId(target, 0)), (std::vector<std::string>{"Group", "Reverb pre"}));
        if (bus) {
            const LONG reverbCopy = BusId(target, u"Reverb");
            ASSERT_GE(reverbCopy, 0);
            ASSERT_EQ(target.doc->DeleteBus(reverbCopy), S_OK);
        } else {
            const LONG keysCopy = TrackId(target, 2);
            ASSERT_EQ(target.doc->GetTrack(keysCopy)->GetName(), CString(u"Keys"));
            target.doc->GetSelection()->Clear();
            target.doc->GetSelection()->SelectTrack(keysCopy, TRUE);
            target.doc->SetCurrentTrack(keysCopy, FALSE);
            ASSERT_TRUE(target.doc->RunCommand(new CCmdTrackKill(keysCopy)));
        }
        const Point gone = here("gone");
        ASSERT_FALSE(gone.tracks == done.tracks && gone.buses == done.buses);
        CUndoHistory& history = target.doc->GetUndoHistory();
        ASSERT_TRUE(history.Undo());
        expectAt(done, "delete undone");
        ASSERT_TRUE(history.Undo());
        expectAt(before, "both undone");
        ASSERT_TRUE(history.Redo());
        expectAt(done, "merge redone");
        ASSERT_TRUE(history.Redo());
        expectAt(gone, "delete redone");
        ASSERT_TRUE(history.Undo());
        ASSERT_TRUE(history.Undo());
        expectAt(before, "both undone again");
        if (HasFatalFailure()) return;
    }
}

// Delete Track on an audio track playing through a bus with a send, between tracks that send to
// the same bus: undone, the track plays through the bus and sends as before (the same inputs at the
// same places, level, pan and switch, its stream on the source output it had), the graph dumps as
// before and the project saves byte for byte as before, automation groups and all; redone, the
// buses keep no input of it and it saves as after the delete; undone again, the same.
TEST_F(TrackTemplate, ADeletedAudioTrackComesBackWithItsOutputAndSends) {
    const LONG first = Track(source, u"First");
    a = Track(source, u"Lead");
    b = Track(source, u"After");
    reverb = Bus(source, u"Reverb");
    group = Bus(source, u"Group");
    const LONG early = Send(source, first, reverb);
    ASSERT_EQ(RouteStripOutput(source.graph, a, group), S_OK);
    const LONG send = Send(source, a, reverb);
    Send(source, b, reverb);
    ASSERT_EQ(SetConnectionEnabled(source.graph, a, send, TRUE), S_OK);
    ASSERT_EQ(SetConnectionEnabled(source.graph, first, early, TRUE), S_OK);
    ASSERT_TRUE(SetStreamValue(source, a, send, 0.4));
    LONG position = -1;
    ASSERT_EQ(source.graph->BusObject(a)->GetOutputStreamIndex(send, &position), S_OK);
    ASSERT_EQ(source.graph->SetOutputPreFader(a, position, TRUE), S_OK);
    ASSERT_EQ(Outputs(source, a), (std::vector<std::string>{"Group", "Reverb pre"}));
    const auto inputs = [&](LONG bus) { return source.graph->BusObject(bus)->Inputs().size(); };
    const size_t reverbInputs = inputs(reverb), groupInputs = inputs(group);
    // A clip on the track, so that its streams are switched on as what plays.
    ASSERT_TRUE(ToneClips({a}));

    // The stopped graph worked out once, as a stop leaves it: a new track's stream starts
    // switched on until then, and the undo switches the streams as the graph now runs.
    ASSERT_EQ(source.doc->GetProjectGraph()->PrepareGraph(0, 1, 0, 0), S_OK);
    const std::string before = savetest::SaveBytes(*source.doc, dir.file("before.tvp"));
    const std::string dumpBefore = source.graph->Dump();
    source.doc->GetSelection()->Clear();
    source.doc->SetCurrentTrack(a, FALSE);
    auto step = std::make_unique<CUndoComposite>(32785);  // the Delete Track step's name
    ASSERT_EQ(AddTrackDeletion(source.doc.get(), step.get(), a), S_OK);
    ASSERT_TRUE(source.doc->GetUndoHistory().Add(step.get()));
    step.release();
    ASSERT_EQ(TrackNames(source), (std::vector<CString>{u"First", u"After"}));
    const auto expectGone = [&](const char* what) {
        EXPECT_EQ(inputs(reverb), reverbInputs - 1) << what << ": no input of the deleted track stays";
        EXPECT_EQ(inputs(group), groupInputs - 1) << what;
        EXPECT_EQ(source.graph->BusObject(a), nullptr) << what;
    };
    expectGone("deleted");
    const std::string dumpGone = source.graph->Dump();
    const std::string gone = savetest::SaveBytes(*source.doc, dir.file("gone.tvp"));
    CUndoHistory& history = source.doc->GetUndoHistory();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(history.Undo());
        EXPECT_EQ(TrackNames(source), (std::vector<CString>{u"First", u"Lead", u"After"}));
        EXPECT_EQ(Outputs(source, a), (std::vector<std::string>{"Group", "Reverb pre"}));
        EXPECT_DOUBLE_EQ(StreamValue(source, a, 1), 0.4) << "the send's level";
        EXPECT_EQ(source.graph->Dump(), dumpBefore);
        EXPECT_EQ(savetest::FirstDifference(savetest::SaveBytes(*source.doc, dir.file("undone.tvp")), before), "")
            << "the save before the delete";
        ASSERT_TRUE(history.Redo());
        expectGone("redone");
        EXPECT_EQ(source.graph->Dump(), dumpGone);
        EXPECT_EQ(savetest::FirstDifference(savetest::SaveBytes(*source.doc, dir.file("redone.tvp")), gone), "")
            << "the save after the delete";
    }

    // The first track, whose stream is the source's first output, and its send, the same way,
    // deleted by the command run alone.
    ASSERT_TRUE(history.Undo());
    LONG stream = -1, place = -1;
    ASSERT_EQ(source.doc->GetProjectGraph()->TrackSource()->GetTrackOutput(first, &stream, &place), S_OK);
    ASSERT_EQ(place, 0);
    source.doc->SetCurrentTrack(first, FALSE);
    ASSERT_TRUE(source.doc->RunCommand(new CCmdTrackKill(first)));
    ASSERT_EQ(TrackNames(source), (std::vector<CString>{u"Lead", u"After"}));
    EXPECT_EQ(inputs(reverb), reverbInputs - 1) << "no input of the deleted track stays";
    ASSERT_NE(history.GetUndoAction(), nullptr);
    EXPECT_EQ(history.GetUndoAction()->GetName(), CString(u"Delete Track"));
    const std::string firstGone = savetest::SaveBytes(*source.doc, dir.file("firstgone.tvp"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(history.Undo());
        LONG now = -1, at = -1;
        ASSERT_EQ(source.doc->GetProjectGraph()->TrackSource()->GetTrackOutput(first, &now, &at), S_OK);
        EXPECT_EQ(now, stream);
        EXPECT_EQ(at, 0) << "back on the first output";
        EXPECT_EQ(source.graph->Dump(), dumpBefore);
        EXPECT_EQ(savetest::FirstDifference(savetest::SaveBytes(*source.doc, dir.file("undone.tvp")), before), "");
        ASSERT_TRUE(history.Redo());
        EXPECT_EQ(savetest::FirstDifference(savetest::SaveBytes(*source.doc, dir.file("redone.tvp")), firstGone), "");
    }
}

// Delete Track made while the transport plays, undone and redone once it has stopped: the streams
// that ran only for the play are off again, so the undone project saves as it did stopped before
// the play, and the redone one as the delete saved once stopped. Two tracks with clips, one routed
// through a bus with a send before its fader, the other sending too and staying.
TEST_F(TrackTemplate, ATrackDeletedWhilePlayingAndUndoneOnceStoppedSavesAsItDidStopped) {
    a = Track(source, u"Lead");
    b = Track(source, u"After");
    reverb = Bus(source, u"Reverb");
    group = Bus(source, u"Group");
    ASSERT_EQ(RouteStripOutput(source.graph, a, group), S_OK);
    const LONG send = Send(source, a, reverb), other = Send(source, b, reverb);
    ASSERT_EQ(SetConnectionEnabled(source.graph, a, send, TRUE), S_OK);
    ASSERT_EQ(SetConnectionEnabled(source.graph, b, other, TRUE), S_OK);
    LONG position = -1;
    ASSERT_EQ(source.graph->BusObject(a)->GetOutputStreamIndex(send, &position), S_OK);
    ASSERT_EQ(source.graph->SetOutputPreFader(a, position, TRUE), S_OK);
    ASSERT_TRUE(ToneClips({a, b}));
    CProjectGraph* graph = source.doc->GetProjectGraph();
    const auto switches = [&] {
        CTopologyManager::StreamSwitches s;
        EXPECT_EQ(source.graph->SaveStreamSwitches(&s), S_OK);
        std::vector<std::vector<BOOL>> flags;
        for (const auto& n : s.nodes) {
            flags.push_back(n.inputs);
            flags.push_back(n.outputs);
        }
        return flags;
    };
    ASSERT_EQ(graph->PrepareGraph(0, 1, 0, 0), S_OK);
    const std::string before = savetest::SaveBytes(*source.doc, dir.file("before.tvp"));
    const auto stopped = switches();

    ASSERT_EQ(graph->PrepareGraph(1, 0, 0, 0), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
    ASSERT_NE(switches(), stopped) << "nothing runs for the play";
    source.doc->GetSelection()->Clear();
    source.doc->SetCurrentTrack(a, FALSE);
    ASSERT_TRUE(source.doc->RunCommand(new CCmdTrackKill(a)));
    ASSERT_EQ(TrackNames(source), (std::vector<CString>{u"After"}));
    ASSERT_EQ(graph->Stop(), S_OK);
    const std::string gone = savetest::SaveBytes(*source.doc, dir.file("gone.tvp"));
    CUndoHistory& history = source.doc->GetUndoHistory();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(history.Undo());
        EXPECT_EQ(TrackNames(source), (std::vector<CString>{u"Lead", u"After"}));
        EXPECT_EQ(switches(), stopped) << "switches of the play given back";
        EXPECT_EQ(savetest::FirstDifference(savetest::SaveBytes(*source.doc, dir.file("undone.tvp")), before), "")
            << "the save before the play";
        ASSERT_TRUE(history.Redo());
        EXPECT_EQ(savetest::FirstDifference(savetest::SaveBytes(*source.doc, dir.file("redone.tvp")), gone), "")
            << "the delete's save once stopped";
    }
}

// A track node taken out of the graph while it still plays through a bus and sends to another:
// neither bus keeps an input of it, nor any connection from it.
TEST_F(TrackTemplate, ATrackNodeRemovedStillRoutedLeavesNoInputOnAnyBus) {
    a = Track(source, u"Lead");
    b = Track(source, u"After");
    reverb = Bus(source, u"Reverb");
    group = Bus(source, u"Group");
    ASSERT_EQ(RouteStripOutput(source.graph, a, group), S_OK);
    Send(source, a, reverb);
    Send(source, b, reverb);
    const LONG main = StripOutputTarget(source.graph, b);
    ASSERT_GE(main, 0);
    const auto inputs = [&](LONG bus) { return source.graph->BusObject(bus)->Inputs().size(); };
    const size_t reverbInputs = inputs(reverb), groupInputs = inputs(group), mainInputs = inputs(main);
    ASSERT_EQ(source.doc->GetProjectGraph()->RemoveNode(a), S_OK);
    EXPECT_EQ(source.graph->BusObject(a), nullptr);
    EXPECT_EQ(inputs(reverb), reverbInputs - 1) << "the send's input";
    EXPECT_EQ(inputs(group), groupInputs - 1) << "the main output's input on a plain bus";
    EXPECT_EQ(inputs(main), mainInputs) << "the group still plays to the main output";
    EXPECT_EQ(source.graph->Dump().find("-> " + std::to_string(a) + "."), std::string::npos);
    EXPECT_EQ(source.graph->Dump().find("conn " + std::to_string(a) + "."), std::string::npos);
    EXPECT_EQ(Outputs(source, b), (std::vector<std::string>{"main", "Reverb off"})) << "the other track as it was";
}

TEST_F(TrackTemplate, DrumMapsTheProjectLacksComeInFromTheDrumMapFolderAndGoWithTheUndo) {
    ASSERT_NO_FATAL_FAILURE(Band());
    ASSERT_NE(AddDrumMap(source, u"Kit", {36, 38}), nullptr);
    ASSERT_NE(AddDrumMap(source, u"Perc", {40}), nullptr);
    ASSERT_NE(AddDrumMap(source, u"Loose", {42}), nullptr);
    const std::string file = dir.file("drums.FWX");
    ASSERT_EQ(source.doc->ExportTrackTemplate(Wide(file).c_str()), S_OK);

    // The user's "Kit" has other notes than the template's; the target has a "PERC" already.
    const std::string maps = dir.file("maps");
    std::filesystem::create_directories(maps);
    Project other;
    ASSERT_NO_FATAL_FAILURE(Make(&other));
    ASSERT_TRUE(drummaptest::SaveDrumMap(AddDrumMap(other, u"Kit", {50, 51}), maps + "/Kit.map"));
    ASSERT_NE(AddDrumMap(target, u"PERC", {60}), nullptr);
    const std::vector<std::string> before = DrumMaps(target);
    const std::string savedBefore = savetest::SaveBytes(*target.doc, dir.file("before.tvp"));
    const CString folderName(Wide(maps).c_str());

    TrackTemplateOptions noSynths;
    noSynths.useSynths = FALSE;
    ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(file).c_str(), noSynths, &folderName), 0);
    EXPECT_EQ(DrumMaps(target), before) << "drum maps come with the synths";
    ASSERT_TRUE(target.doc->GetUndoHistory().Undo());

    ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(file).c_str(), TrackTemplateOptions(), &folderName), 0);
    std::vector<std::string> after = before;
    after.insert(after.end(), {"Kit:50,51", "Loose:42"});
    EXPECT_EQ(DrumMaps(target), after) << "the folder's file first, else the template's own map";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(target.doc->GetUndoHistory().Undo());
        EXPECT_EQ(DrumMaps(target), before);
        // Nothing of the maps taken out is saved beside the one that stays.
        EXPECT_TRUE(savetest::SaveBytes(*target.doc, dir.file("undone.tvp")) == savedBefore);
        ASSERT_TRUE(target.doc->GetUndoHistory().Redo());
        EXPECT_EQ(DrumMaps(target), after);
    }
    // A second import finds them all by name.
    ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(file).c_str(), TrackTemplateOptions(), &folderName), 0);
    EXPECT_EQ(DrumMaps(target), after);
}

// A project's own new drum map, and a template's drum map merged in and undone: the save is as
// before, with nothing of the merged map's destinations kept beside the project's own.
TEST_F(TrackTemplate, AnUndoneMergeSavesNothingOfTheDrumMapsItMade) {
    ASSERT_NO_FATAL_FAILURE(Band());
    ASSERT_NE(AddDrumMap(source, u"Kit", {36, 38}), nullptr);
    const std::string file = dir.file("drums.FWX");
    ASSERT_EQ(source.doc->ExportTrackTemplate(Wide(file).c_str()), S_OK);
    ASSERT_TRUE(SUCCEEDED(target.doc->GetSeq()->CreateDrumMap()));
    const std::string before = savetest::SaveBytes(*target.doc, dir.file("before.tvp"));
    const CString noFolder;
    ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(file).c_str(), TrackTemplateOptions(), &noFolder), 0);
    ASSERT_EQ(target.doc->GetSeq()->GetRouterCount(), 2);
    ASSERT_TRUE(target.doc->GetUndoHistory().Undo());
    EXPECT_EQ(savetest::FirstDifference(savetest::SaveBytes(*target.doc, dir.file("undone.tvp")), before), "");
}

TEST_F(TrackTemplate, ADrumMapNameThatReachesOutsideTheDrumMapFolderIsRefused) {
    // A hand-made template: a project whose drum maps carry names no export would write. Beside
    // the drum map folder lie the files those names would open.
    const std::string maps = dir.file("maps/inner");
    std::filesystem::create_directories(maps);
    Project other;
    ASSERT_NO_FATAL_FAILURE(Make(&other));
    IUnknown* bait = AddDrumMap(other, u"Bait", {99});
    ASSERT_NE(bait, nullptr);
    for (const char* outside : {"maps/x.map", "maps/y.map", "maps/inner/sub/z.map", "w.map"}) {
        std::filesystem::create_directories(std::filesystem::path(dir.file(outside)).parent_path());
        ASSERT_TRUE(drummaptest::SaveDrumMap(bait, dir.file(outside)));
    }
    const char16_t* refused[] = {u"..\\x", u"../y", u"sub\\z", u"sub/z", u"C:w", u"..", u"\\w", u"/w"};
    for (const char16_t* name : refused) ASSERT_NE(AddDrumMap(source, name, {36}), nullptr);
    ASSERT_NE(AddDrumMap(source, u"Plain", {37}), nullptr);
    Track(source, u"Drums");
    const std::string crafted = dir.file("crafted.FWX");
    savetest::SaveBytes(*source.doc, crafted);

    const std::vector<std::string> before = DrumMaps(target);
    const CString folderName(Wide(maps).c_str());
    ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(crafted).c_str(), TrackTemplateOptions(), &folderName), 0);
    std::vector<std::string> after = before;
    after.push_back("Plain:37");
    EXPECT_EQ(DrumMaps(target), after) << "only the plainly named map comes in, and nothing reads the bait";
    EXPECT_EQ(TrackNames(target), (std::vector<CString>{u"Drums"}));
}

TEST_F(TrackTemplate, TracksFromAFolderGoIntoOneFolderNewOrFoundByName) {
    ASSERT_NO_FATAL_FAILURE(Band());
    ASSERT_GE(Folder(source, u"Drums", {a, b}), 0);
    ASSERT_GE(Folder(source, u"Keys", {keys}), 0);
    const std::string file = dir.file("folders.FWX");
    ASSERT_EQ(source.doc->ExportTrackTemplate(Wide(file).c_str()), S_OK);

    const LONG mine = Track(target, u"Mine");
    ASSERT_GE(Folder(target, u"drums", {mine}), 0);
    const std::vector<std::string> before = Folders(target);
    ASSERT_EQ(before, (std::vector<std::string>{"drums:Mine"}));
    const LONG idsBefore = target.graph->NextNodeId();
    const size_t savedBefore = savetest::SaveBytes(*target.doc, dir.file("before.tvp")).size();
    struct Case {
        const char* name;
        BOOL folders, existingName;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"without folders", FALSE, TRUE, {"drums:Mine"}},
        {"new folders even where the name exists", TRUE, FALSE, {"drums:Mine", "Drums:Lead,Pad", "Keys:Keys"}},
        {"into the folder of that name, any case", TRUE, TRUE, {"drums:Mine,Lead,Pad", "Keys:Keys"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TrackTemplateOptions options;
        options.useTrackFolders = k.folders;
        options.useExistingFolderName = k.existingName;
        ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(file).c_str(), options), 0);
        EXPECT_EQ(Folders(target), k.after);
        const LONG idsAfter = target.graph->NextNodeId();
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(target.doc->GetUndoHistory().Undo());
            EXPECT_EQ(Folders(target), before);
            EXPECT_EQ(target.graph->NextNodeId(), idsBefore);
            EXPECT_EQ(savetest::SaveBytes(*target.doc, dir.file("undone.tvp")).size(), savedBefore);
            ASSERT_TRUE(target.doc->GetUndoHistory().Redo());
            EXPECT_EQ(Folders(target), k.after);
            EXPECT_EQ(target.graph->NextNodeId(), idsAfter) << "a later id cannot meet a folder's";
        }
        ASSERT_TRUE(target.doc->GetUndoHistory().Undo());
    }
}

// The refusal above, watched from outside: the same test run again under strace reads no file the
// refused names point at, while the plainly named map's file is looked for in the folder.
TEST(TrackTemplateOpens, ARefusedDrumMapNameOpensNoFileOutsideTheDrumMapFolder) {
    if (std::getenv("TALVO_UNDER_STRACE")) GTEST_SKIP() << "the run being watched";
    talvotest::TempDir dir;
    const std::string log = dir.file("opens.txt");
    // The leak checker cannot run under a tracer.
    // The run's own shard must not leave the watched test out of the child.
    const std::string command = "env -u GTEST_SHARD_INDEX -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_STATUS_FILE "
                                "TALVO_UNDER_STRACE=1 ASAN_OPTIONS=detect_leaks=0 strace -f -e trace=openat -o '" + log + "' " +
                                std::filesystem::read_symlink("/proc/self/exe").string() +
                                " --gtest_filter=TrackTemplate.ADrumMapNameThatReachesOutsideTheDrumMapFolderIsRefused"
                                " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(log);
    std::string line;
    bool lookedInFolder = false;
    std::vector<std::string> outside;
    while (std::getline(in, line)) {
        if (line.find("O_RDONLY") == std::string::npos) continue;
        if (line.find("/maps/inner/Plain.map\"") != std::string::npos) lookedInFolder = true;
        for (const char* bait : {"/maps/x.map\"", "/maps/y.map\"", "/sub/z.map\"", "/w.map\""})
            if (line.find(bait) != std::string::npos) outside.push_back(line);
    }
    EXPECT_TRUE(lookedInFolder) << "the watch sees the merge's opens";
    EXPECT_TRUE(outside.empty()) << outside.front();
}

TEST_F(TrackTemplate, ATemplateWrittenOverALongerFileReadsBackTheSame) {
    ASSERT_NO_FATAL_FAILURE(Band());
    const std::string fresh = dir.file("fresh.FWX"), over = dir.file("over.FWX");
    ASSERT_EQ(source.doc->ExportTrackTemplate(Wide(fresh).c_str()), S_OK);
    const std::string bytes = savetest::FileBytes(fresh);
    std::ofstream(over, std::ios::binary) << bytes << std::string(bytes.size() * 2, 'x');
    ASSERT_EQ(source.doc->ExportTrackTemplate(Wide(over).c_str()), S_OK);
    EXPECT_EQ(savetest::FileBytes(over).size(), bytes.size());
    ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(over).c_str(), TrackTemplateOptions()), 0);
    EXPECT_EQ(TrackNames(target), (std::vector<CString>{u"Lead", u"Pad", u"Keys"}));

    // Files that are not templates change nothing.
    const int steps = target.doc->GetUndoHistory().GetCount();
    const std::string dump = target.graph->Dump();
    const std::string damaged = dir.file("damaged.FWX");
    for (const std::string& content : {std::string(), bytes.substr(0, bytes.size() / 2), std::string(4096, '\x5a')}) {
        std::ofstream(damaged, std::ios::binary | std::ios::trunc) << content;
        EXPECT_EQ(target.doc->MergeFileWith(-1, Wide(damaged).c_str(), TrackTemplateOptions()), 1);
        EXPECT_EQ(target.doc->GetUndoHistory().GetCount(), steps);
        EXPECT_EQ(TrackNames(target).size(), 3u);
        EXPECT_EQ(target.graph->Dump(), dump);
    }
}

TEST_F(TrackTemplate, TheSwitchesKeepTheirDefaultsUntilStoredAndTheDialogTiesThem) {
    CAppRegKey(nullptr, TRUE).DeleteSubTree(u"TrackTemplate Import Settings");
    const TrackTemplateOptions defaults;
    TrackTemplateOptions read = LoadTrackTemplateImportSettings();
    for (const auto& f : kTrackTemplateOptionFields) EXPECT_EQ(read.*f.member, defaults.*f.member) << CStringA(f.name).GetString();
    TrackTemplateOptions flipped;
    for (const auto& f : kTrackTemplateOptionFields) flipped.*f.member = !(defaults.*f.member);
    StoreTrackTemplateImportSettings(flipped);
    read = LoadTrackTemplateImportSettings();
    for (const auto& f : kTrackTemplateOptionFields) EXPECT_EQ(read.*f.member, flipped.*f.member) << CStringA(f.name).GetString();
    EXPECT_EQ(CAppRegKey(u"TrackTemplate Import Settings", FALSE).ReadDWord(u"UseTrackColors", 7), 1u);
    CAppRegKey(nullptr, TRUE).DeleteSubTree(u"TrackTemplate Import Settings");

    using Boxes = CImportTrackTemplateOptionsDlg::Boxes;
    // Indexes as the fields are stored: tracks, colours, folders, folder name, buses, existing
    // bus, by name, by effects, mute/solo/record, effects, sends, synths.
    const auto rules = [&](TrackTemplateOptions checked, const TrackTemplateOptions& stored) {
        Boxes boxes;
        boxes.checked = checked;
        CImportTrackTemplateOptionsDlg::ApplyRules(&boxes, stored);
        return boxes;
    };
    TrackTemplateOptions o;
    o.useTracks = FALSE;
    Boxes r = rules(o, defaults);
    EXPECT_FALSE(r.enabled[1] || r.enabled[2] || r.enabled[3]);
    EXPECT_TRUE(r.enabled[8] && r.enabled[9] && r.enabled[10]);
    o.useBuses = FALSE;
    r = rules(o, defaults);
    EXPECT_FALSE(r.enabled[5] || r.enabled[6] || r.enabled[7] || r.enabled[8] || r.enabled[9] || r.enabled[10]);
    EXPECT_TRUE(r.ok);
    o.useSynths = FALSE;
    EXPECT_FALSE(rules(o, defaults).ok);
    // The folder name box follows the folders box.
    o = defaults;
    EXPECT_FALSE(rules(o, defaults).enabled[3]);
    o.useTrackFolders = TRUE;
    EXPECT_TRUE(rules(o, defaults).enabled[3]);
    // "UseExistingBus" and "MatchBusOnName" move together, whichever was clicked.
    TrackTemplateOptions off = defaults;
    off.useExistingBus = off.matchBusOnName = FALSE;
    o = off;
    o.useExistingBus = TRUE;
    r = rules(o, off);
    EXPECT_TRUE(r.checked.matchBusOnName);
    EXPECT_TRUE(r.enabled[7]);
    o = defaults;
    o.matchBusOnName = FALSE;
    r = rules(o, defaults);
    EXPECT_FALSE(r.checked.useExistingBus);
    EXPECT_FALSE(r.enabled[7]);
}


// The port lists as the sequencer engine numbers them: one hardware output, then a port for each
// synth of the project's rack, then one for each of its routers (the drum maps).
class EnginePorts final : public ISeqTrackServices {
public:
    // The outputs of the rack's synths, the inputs audio tracks can take (ids -2, -3, ...).
    LONG GetInputCount(CSeq* p) override { return p->GetSynthRack() ? p->GetSynthRack()->GetSynthOutputCount() : 0; }
    LONG GetAudioInputCount(CSeq*) override { return 0; }
    LONG GetOutputCount(CSeq* p) override { return 1 + Synths(p) + std::max<LONG>(p->GetRouterCount(), 0); }
    BOOL IsValidMidiOutPort(CSeq* p, LONG port) override { return port >= 0 && port < GetOutputCount(p); }
    BOOL IsSynthPort(CSeq* p, LONG port) override { return port >= 1 && port < 1 + Synths(p); }
    LONG GetSynthIndex(CSeq* p, LONG port) override { return IsSynthPort(p, port) ? port - 1 : -1; }
    BOOL IsOtherPort(CSeq* p, LONG port) override { return port >= 1 + Synths(p) && port < GetOutputCount(p); }
    LONG GetOtherIndex(CSeq* p, LONG port) override { return IsOtherPort(p, port) ? port - 1 - Synths(p) : -1; }
    void SendShortMsgToPort(LONG, DWORD) override {}
    CString GetOutputName(CSeq*, LONG, LONG) override { return CString(); }
    LONG GetCurrentTrackId() override { return -1; }
    BOOL IsEchoCurrentTrackOn() override { return FALSE; }
    LONG GetReservedInputChannel() override { return -1; }
    WORD GetInputPortEchoMask(LONG) override { return 0xFFFF; }
    void RefreshProjectPlayState(CSeq*) override {}

private:
    static LONG Synths(CSeq* p) { return p->GetSynthRack() ? p->GetSynthRack()->GetEntryCount() : 0; }
};

class TrackTemplatePorts : public TrackTemplate {
protected:
    void SetUp() override {
        services.seqTracks = &ports;
        TrackTemplate::SetUp();
    }
    // The drum map the MIDI track of that name plays ("" for another port).
    std::string PlaysDrumMap(Project& p, const char16_t* name) {
        CSeq* seq = p.doc->GetSeq();
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (FAILED(seq->GetTrack(i, &t)) || !t || t->GetName() != CString(name)) continue;
            const LONG port = t->GetStrip().GetOutput();
            if (!ports.IsOtherPort(seq, port)) return "";
            const std::string map = DrumMaps(p).at(size_t(ports.GetOtherIndex(seq, port)));
            return map.substr(0, map.find(':'));
        }
        return "no track";
    }
    EnginePorts ports;
};

TEST_F(TrackTemplatePorts, AMergedMidiTrackPlaysTheDrumMapThatStandsForItsOwn) {
    ASSERT_NO_FATAL_FAILURE(Band());
    // A map no template takes along stands first, so the maps the template keeps move up.
    ASSERT_NE(AddDrumMap(source, u"..\\x", {35}), nullptr);
    ASSERT_NE(AddDrumMap(source, u"Kit", {36}), nullptr);
    ASSERT_NE(AddDrumMap(source, u"Loose", {42}), nullptr);
    CTrack* played = source.doc->GetTrack(keys);
    ASSERT_NE(played, nullptr);
    played->SetOutput(1 + 2);
    ASSERT_EQ(PlaysDrumMap(source, u"Keys"), "Loose");
    const std::string file = dir.file("drums.FWX");
    ASSERT_EQ(source.doc->ExportTrackTemplate(Wide(file).c_str()), S_OK);

    // The target has a "loose" of its own, at another place, and no "Kit".
    ASSERT_NE(AddDrumMap(target, u"Perc", {60}), nullptr);
    ASSERT_NE(AddDrumMap(target, u"loose", {61}), nullptr);
    ASSERT_NE(AddDrumMap(target, u"Extra", {62}), nullptr);
    const CString noFolder;
    ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(file).c_str(), TrackTemplateOptions(), &noFolder), 0);
    EXPECT_EQ(DrumMaps(target), (std::vector<std::string>{"Perc:60", "loose:61", "Extra:62", "Kit:36"}));
    EXPECT_EQ(PlaysDrumMap(target, u"Keys"), "loose") << "the target's map of that name plays the merged track";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(target.doc->GetUndoHistory().Undo());
        EXPECT_EQ(PlaysDrumMap(target, u"Keys"), "no track");
        ASSERT_TRUE(target.doc->GetUndoHistory().Redo());
        EXPECT_EQ(PlaysDrumMap(target, u"Keys"), "loose");
    }

    // Into a project without drum maps the template's own "Loose" comes and plays it.
    Project empty;
    ASSERT_NO_FATAL_FAILURE(Make(&empty));
    ASSERT_EQ(empty.doc->MergeFileWith(-1, Wide(file).c_str(), TrackTemplateOptions(), &noFolder), 0);
    EXPECT_EQ(DrumMaps(empty), (std::vector<std::string>{"Kit:36", "Loose:42"}));
    EXPECT_EQ(PlaysDrumMap(empty, u"Keys"), "Loose");
}


// The program's synth in an audio track's bin, as the program's start-up makes the bins' synths
// join the project's rack.
class TrackTemplateBinSynths : public TrackTemplatePorts {
protected:
    void SetUp() override {
        services.midiPlugIns = &plugIns;
        auto* factory = new CBuiltInSynthFactory(nullptr, 44100);
        ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_TalvoBuiltInSynth, factory, CLSCTX_INPROC_SERVER,
                                              REGCLS_MULTIPLEUSE, &cookie));
        factory->Release();
        TrackTemplatePorts::SetUp();
    }
    void TearDown() override {
        TrackTemplatePorts::TearDown();
        if (cookie) CoRevokeClassObject(cookie);
    }
    bool AddBinSynth(Project& p, LONG track) {
        CAudioBus* bus = p.graph->BusObject(track);
        auto* bin = bus ? dynamic_cast<CEffectsBin*>(bus->GetBusEffectsBin()) : nullptr;
        return bin && bin->InsertPlugIn(-1, CLSID_TalvoBuiltInSynth, 0) == S_OK;
    }
    // The name of the track whose bin hosts the synth the MIDI track of that name plays.
    std::string PlaysBinOf(Project& p, const char16_t* name) {
        CSeq* seq = p.doc->GetSeq();
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (FAILED(seq->GetTrack(i, &t)) || !t || t->GetName() != CString(name) || t->IsAudioTrack()) continue;
            const LONG port = t->GetStrip().GetOutput();
            GUID owner{};
            LONG number = -1;
            CTrack* host = nullptr;
            if (!ports.IsSynthPort(seq, port) ||
                seq->GetSynthRack()->GetSynthOwner(ports.GetSynthIndex(seq, port), &owner, &number) != S_OK ||
                owner != CONTAINER_TRACK || FAILED(seq->GetTrackById(number, &host)) || !host)
                return "";
            return CStringA(host->GetName()).GetString();
        }
        return "no track";
    }
    static bool AddRackSynth(Project& p, const char16_t* name) {
        CSynthRack* rack = p.doc->GetSeq()->GetSynthRack();
        return rack && rack->CreateSynth(&CLSID_TalvoBuiltInSynth, name, nullptr, &AUDIO_SYNTH_KIND, 0, TRUE) == S_OK;
    }
    static std::vector<BYTE> StateOf(CSynthRack* rack, LONG index) {
        std::vector<BYTE> state;
        ComPtr<IUnknown> plugIn = rack->GetSynthObject(int(index));
        if (plugIn) SavePlugInState(plugIn.Get(), FALSE, &state);
        return state;
    }
    // Two synths in the source's rack, the second played by the chosen MIDI track "Keys" and
    // taken as its input by the chosen audio track "Voice" (on the main output), the tracks
    // written as the template.
    void RackTemplate(const std::string& file) {
        const LONG voice = Track(source, u"Voice"), midi = MidiTrack(source, u"Keys");
        ASSERT_GE(voice, 0);
        ASSERT_GE(midi, 0);
        source.doc->GetSelection()->SelectTrack(voice, TRUE);
        source.doc->GetSelection()->SelectTrack(midi, TRUE);
        ASSERT_TRUE(AddRackSynth(source, u"Spare"));
        ASSERT_TRUE(AddRackSynth(source, u"Piano"));
        int firstOutput = 0;
        ASSERT_EQ(source.doc->GetSeq()->GetSynthRack()->GetOutputId(1, 0, &firstOutput), S_OK);
        source.doc->GetTrack(midi)->SetOutput(1 + 1);
        source.doc->GetTrack(voice)->SetInput(firstOutput);
        ASSERT_EQ(source.doc->GetTrack(voice)->GetStrip().GetInput(), firstOutput);
        ASSERT_EQ(source.doc->ExportTrackTemplate(Wide(file).c_str()), S_OK);
    }
    // The rack template written, and the target holding a synth of its own with an empty history.
    void RackTemplateAndTarget(const std::string& file) {
        ASSERT_NO_FATAL_FAILURE(RackTemplate(file));
        ASSERT_TRUE(AddRackSynth(target, u"Organ"));
        target.doc->GetUndoHistory().Clear();
    }
    CMidiPlugInServices plugIns;
    DWORD cookie = 0;
};

TEST_F(TrackTemplateBinSynths, AMergedMidiTrackPlaysTheSynthOfTheCopyOfItsHostsBin) {
    std::string reason;
    TALVO_REQUIRE_TOOL(!talvo::mm::FindGeneralMidiSoundFont(&reason).empty(), "no General MIDI SoundFont");
    ASSERT_NO_FATAL_FAILURE(Band());
    ASSERT_TRUE(AddBinSynth(source, a));
    CTrack* played = source.doc->GetTrack(keys);
    ASSERT_NE(played, nullptr);
    played->SetOutput(1);
    ASSERT_EQ(PlaysBinOf(source, u"Keys"), "Lead");
    const std::string file = dir.file("synth.FWX");
    // The synth's state travels in memory: nothing is left in (or named into) the temporary folder.
    const std::string temporary = dir.file("tmp");
    std::filesystem::create_directories(temporary);
    const char* before = std::getenv("TMPDIR");
    const std::string kept = before ? before : "";
    setenv("TMPDIR", temporary.c_str(), 1);
    const HRESULT exported = source.doc->ExportTrackTemplate(Wide(file).c_str());
    if (before) setenv("TMPDIR", kept.c_str(), 1);
    else unsetenv("TMPDIR");
    ASSERT_EQ(exported, S_OK);
    EXPECT_TRUE(std::filesystem::is_empty(temporary));

    // The target's rack holds a synth already: the merged one comes after it.
    const LONG host = Track(target, u"Host");
    ASSERT_TRUE(AddBinSynth(target, host));
    const CString noFolder;
    ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(file).c_str(), TrackTemplateOptions(), &noFolder), 0);
    ASSERT_EQ(target.doc->GetSeq()->GetSynthRack()->GetEntryCount(), 2);
    EXPECT_EQ(PlaysBinOf(target, u"Keys"), "Lead") << "the merged track plays another track's synth";
    ASSERT_TRUE(target.doc->GetUndoHistory().Undo());
    EXPECT_EQ(target.doc->GetSeq()->GetSynthRack()->GetEntryCount(), 1) << "the merged synth goes with its track";
    ASSERT_TRUE(target.doc->GetUndoHistory().Redo());
    EXPECT_EQ(PlaysBinOf(target, u"Keys"), "Lead");
}

// A synth the rack hosts itself, played by a chosen MIDI track and taken as its input by a chosen
// audio track: the template carries it (and not a synth nothing chosen uses) with its state;
// merged, it is made anew after the target's own synth, the MIDI track plays it and the audio
// track takes its output. One undo gives the save before and redo the save after, byte for byte.
TEST_F(TrackTemplateBinSynths, ARackSynthTravelsWithItsStateAndTheMergedTracksPlayIt) {
    std::string reason;
    TALVO_REQUIRE_TOOL(!talvo::mm::FindGeneralMidiSoundFont(&reason).empty(), "no General MIDI SoundFont");
    const std::string file = dir.file("rack.FWX");
    ASSERT_NO_FATAL_FAILURE(RackTemplateAndTarget(file));
    const std::vector<BYTE> state = StateOf(source.doc->GetSeq()->GetSynthRack(), 1);
    ASSERT_FALSE(state.empty());
    CSynthRack* to = target.doc->GetSeq()->GetSynthRack();
    const std::string before = savetest::SaveBytes(*target.doc, dir.file("before.tvp"));
    const CString noFolder;
    ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(file).c_str(), TrackTemplateOptions(), &noFolder), 0);
    ASSERT_EQ(to->GetEntryCount(), 2) << "the synth nothing chosen plays stayed behind";
    EXPECT_EQ(to->GetPortName(1), u"Piano 2") << "numbered after the target's synth of that kind";
    EXPECT_EQ(*to->GetSynthClsid(1), CLSID_TalvoBuiltInSynth);
    EXPECT_EQ(StateOf(to, 1), state);
    int copiedOutput = 0;
    ASSERT_EQ(to->GetOutputId(1, 0, &copiedOutput), S_OK);
    const auto played = [&] {
        std::vector<LONG> out;
        for (LONG i = 0; i < target.doc->GetSeq()->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (SUCCEEDED(target.doc->GetSeq()->GetTrack(i, &t)) && t)
                out.push_back(t->IsAudioTrack() ? t->GetStrip().GetInput() : t->GetStrip().GetOutput());
        }
        return out;
    };
    const std::vector<LONG> merged = played();
    ASSERT_EQ(TrackNames(target), (std::vector<CString>{u"Voice", u"Keys"}));
    EXPECT_EQ(merged[0], copiedOutput) << "the audio track takes the copy's output";
    EXPECT_EQ(merged[1], 1 + 1) << "the MIDI track plays the copy's port";
    const std::string after = savetest::SaveBytes(*target.doc, dir.file("after.tvp"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(target.doc->GetUndoHistory().Undo());
        EXPECT_EQ(to->GetEntryCount(), 1);
        EXPECT_TRUE(savetest::SaveBytes(*target.doc, dir.file("undone.tvp")) == before) << "undo left a difference";
        ASSERT_TRUE(target.doc->GetUndoHistory().Redo());
        EXPECT_EQ(played(), merged);
        EXPECT_TRUE(savetest::SaveBytes(*target.doc, dir.file("redone.tvp")) == after) << "redo made another project";
    }
}

// A template with a synth of the rack, damaged or merged short of memory (the synth's making and
// its node's graph among it): each merge makes the synth with the tracks or leaves the target's
// rack as it was, and nothing is left behind.
TEST_F(TrackTemplateBinSynths, DamagedRackSynthTemplatesMergeWholeOrLeaveNothing) {
    std::string reason;
    TALVO_REQUIRE_TOOL(!talvo::mm::FindGeneralMidiSoundFont(&reason).empty(), "no General MIDI SoundFont");
    const std::string file = dir.file("rack.FWX");
    ASSERT_NO_FATAL_FAILURE(RackTemplateAndTarget(file));
    MergeDamagedCopiesOf(file);
}

TEST_F(TrackTemplateBinSynths, ARackSynthTemplateMergedShortOfMemoryLeavesNothingOrMergesWhole) {
    std::string reason;
    TALVO_REQUIRE_TOOL(!talvo::mm::FindGeneralMidiSoundFont(&reason).empty(), "no General MIDI SoundFont");
    const std::string file = dir.file("rack.FWX");
    ASSERT_NO_FATAL_FAILURE(RackTemplateAndTarget(file));
    MergeShortOfMemory(file, TrackTemplateOptions(), 2);
}

}  // namespace

namespace {

// Every track keeps its record of remote connections in the file, live or not: a template written
// from tracks copied aside opens on its own as a project, and a project saved from the program
// merges as a template, each with the tracks it holds.
TEST_F(TrackTemplate, ATemplateOpensAsAProjectAndAProjectMergesAsATemplate) {
    ASSERT_NO_FATAL_FAILURE(Band());
    const std::string tpl = dir.file("band.FWX"), saved = dir.file("band.tvp");
    ASSERT_EQ(source.doc->ExportTrackTemplate(Wide(tpl).c_str()), S_OK);
    const std::vector<CString> chosen = [&] {
        Project merged;
        Make(&merged);
        EXPECT_EQ(merged.doc->MergeFileWith(-1, Wide(tpl).c_str(), TrackTemplateOptions()), 0);
        return TrackNames(merged);
    }();
    ASSERT_FALSE(chosen.empty());
    Project opened;
    ASSERT_NO_FATAL_FAILURE(Make(&opened));
    ASSERT_TRUE(opened.doc->OnOpenDocument(Wide(tpl).c_str())) << opened.doc->GetLastFileResult();
    EXPECT_EQ(TrackNames(opened), chosen);

    ASSERT_TRUE(source.doc->OnSaveDocument(Wide(saved).c_str()));
    const std::vector<CString> before = TrackNames(target);
    ASSERT_EQ(target.doc->MergeFileWith(-1, Wide(saved).c_str(), TrackTemplateOptions()), 0);
    std::vector<CString> expected = before;
    for (const CString& name : TrackNames(source)) expected.push_back(name);
    EXPECT_EQ(TrackNames(target), expected);
}

}  // namespace



