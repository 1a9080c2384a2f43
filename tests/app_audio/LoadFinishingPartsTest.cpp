// The program's answers to the end of a load and to an older song's audio chunks: the engine
// document's track list with each track bus's sends, and the clip lists rebuilt by the project's
// audio bridge.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/ProjectAudioBridge.h"
#include "app/documents/BusCommands.h"
#include "app/documents/LoadFinishingParts.h"
#include "audio/engine/AudDocument.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/topology/BusRouting.h"
#include "audio/graph/project/ProjectGraph.h"
#include "model/AutomationReparent.h"
#include "model/FreezePersist.h"
#include "model/engine/AudTrack.h"
#include "model/GroupSearch.h"
#include "model/LegacyAutomationGangs.h"
#include "model/ParamConnectionTemplate.h"
#include "model/ProjMetrics.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/win/NativePath.h"
#include "tests/app_audio/ModelSession.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/app_audio/ProgramVersionAs.h"
#include "tests/projectfiles/LegacySongBuilder.h"

namespace {

using doctest::ProgramVersionAs;

std::string FinishingTrackRecord(int number, const std::string& name, int port) {
    return "chunk 0x24 u16:" + std::to_string(number) + " str:" + name +
           " i16:-1 i16:-1 i16:-1 i16:-1 i8:0 i8:0 i32:0 u8:0 i8:0 str:\"\" i8:" + std::to_string(port) +
           " i8:0 u8:0 u8:0";
}

// Two output buses, two aux buses, two audio tracks and a MIDI track.
const std::string kFinishingSong = "magic\nchunk 0x0a u16:480\nchunk 0x6e u16:0 i32:2 i32:2\nchunk 0x6d u16:0 i32:2 i32:2\n" +
                          FinishingTrackRecord(1, "Vox", -1) + "\n" + FinishingTrackRecord(2, "Gtr", -2) + "\n" +
                          "chunk 0x24 u16:3 str:Keys i16:0 i16:0 i16:100 i16:64 i8:0 i8:0 i32:0 u8:0 i8:0 str:\"\" "
                          "i8:0 i8:0 u8:0 u8:0\nend\n";

class LoadFinishingParts : public doctest::ProgramProjectTest {
protected:
    void TearDown() override {
        doc.reset();
        // The song's pre-scan figures outlive its load; later tests start without them.
        GetLastProjMetrics().Reset();
        ProgramProjectTest::TearDown();
    }
    LONG Open(const std::string& song) {
        const std::vector<uint8_t> bytes = BuildLegacySong(song).bytes;
        const std::string path = folder.dir.file("song.wrk");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        doc = NewDoc();
        if (!doc->OnOpenDocument(TalvoWidePath(path).c_str())) return -1;
        return doc->GetLastFileResult();
    }
    CSeq* Seq() { return doc ? doc->GetSeq() : nullptr; }
    CTopologyManager* Manager() {
        CAudDocument* engineDoc = Seq() ? CProjectEngineObjects::EngineDocument(Seq()->GetAudioDocument()) : nullptr;
        auto* graph = engineDoc ? dynamic_cast<CProjectGraph*>(engineDoc->GetGraph()) : nullptr;
        return graph ? &graph->Manager() : nullptr;
    }
    static std::u16string BusName(CTopologyManager& m, LONG id) {
        CString name;
        return SUCCEEDED(m.GetBusName(id, &name)) ? std::u16string(name.GetString()) : u"?";
    }

    std::unique_ptr<CFenwirthMFCDoc> doc;
};

TEST_F(LoadFinishingParts, TheEngineTrackListHoldsTheAudioTracksByIdWithASendPerAuxBus) {
    ASSERT_EQ(Open(kFinishingSong), 22);
    CSeq* seq = Seq();
    CTopologyManager* m = Manager();
    ASSERT_NE(m, nullptr);
    std::vector<LONG> audioIds;
    for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        ASSERT_EQ(seq->GetTrack(i, &track), S_OK);
        if (track->IsAudioTrack()) audioIds.push_back(track->GetId());
    }
    ASSERT_EQ(audioIds.size(), 2u);
    std::sort(audioIds.begin(), audioIds.end());

    std::vector<LoadFinishTrack> tracks;
    ASSERT_EQ(loadFinishing.GetDocumentTracks(seq, &tracks), S_OK);
    ASSERT_EQ(tracks.size(), 2u);
    for (size_t t = 0; t < tracks.size(); ++t) {
        EXPECT_EQ(tracks[t].trackId, audioIds[t]) << t;
        // Output s + 1 of the track bus is send s, and it plays to aux bus s.
        ASSERT_EQ(tracks[t].sendStreams.size(), 2u) << t;
        CAudioBus* bus = m->BusObject(tracks[t].trackId);
        ASSERT_NE(bus, nullptr);
        const std::u16string aux[2] = {u"Aux 1", u"Aux 2"};
        for (LONG s = 0; s < 2; ++s) {
            LONG stream = -1, peer = -1, at = -1;
            ASSERT_EQ(bus->GetOutputStreamId(s + 1, &stream), S_OK);
            EXPECT_EQ(tracks[t].sendStreams[size_t(s)], stream) << t << " " << s;
            ASSERT_EQ(m->GetConnection(tracks[t].trackId, stream, &peer, &at), S_OK);
            EXPECT_EQ(BusName(*m, peer), aux[s]) << t << " " << s;
        }
        EXPECT_TRUE(tracks[t].clips.empty());
    }
    // The engine document's automation, and a holding connection made over it.
    ComPtr<IUnknown> automation;
    ASSERT_EQ(loadFinishing.GetAutomationDocument(seq, &automation), S_OK);
    ASSERT_NE(automation.Get(), nullptr);
    ComPtr<IParamConnection> holding;
    ASSERT_EQ(loadFinishing.CreateHoldingConnection(seq, automation.Get(), &holding), S_OK);
    LPWSTR name = nullptr;
    ASSERT_EQ(holding->GetName(&name), S_OK);
    EXPECT_EQ(std::u16string(name), u"_reparenting_connection_");
    CoTaskMemFree(name);
    double neutral = -1.0;
    EXPECT_EQ(holding->GetNeutralValue(&neutral), S_OK);
    EXPECT_EQ(neutral, 0.0);
    EXPECT_EQ(loadFinishing.CreateHoldingConnection(seq, nullptr, &holding), E_INVALIDARG);
    EXPECT_EQ(loadFinishing.GetAutomationDocument(nullptr, &automation), E_NOTIMPL);
    EXPECT_EQ(automation.Get(), nullptr);
}

TEST_F(LoadFinishingParts, ClipListsAreRebuiltByTheProgramsBridgeAndAbsentWithoutOne) {
    ASSERT_EQ(Open(kFinishingSong), 22);
    CSeq* seq = Seq();
    CProjectAudioBridge* bridge = ProgramAudioBridge(seq);
    ASSERT_NE(bridge, nullptr);
    std::vector<LoadFinishTrack> tracks;
    ASSERT_EQ(loadFinishing.GetDocumentTracks(seq, &tracks), S_OK);
    ASSERT_FALSE(tracks.empty());
    for (const LoadFinishTrack& t : tracks) EXPECT_EQ(loadFinishing.SortTrackClips(seq, t.trackId), S_OK);
    EXPECT_EQ(legacyAudio.SyncAllTracks(seq), S_OK);
    // The chunk readers the audio layers do not give stay absent.
    LONG status = 22;
    EXPECT_EQ(legacyAudio.LoadEffects(seq, nullptr, TRUE, &status), E_NOTIMPL);
    EXPECT_EQ(legacyAudio.LoadEngineState(seq, nullptr), E_NOTIMPL);
    // No project, no engine document, no bridge.
    EXPECT_EQ(loadFinishing.GetDocumentTracks(nullptr, &tracks), E_NOTIMPL);
    EXPECT_TRUE(tracks.empty());
    EXPECT_EQ(loadFinishing.SortTrackClips(nullptr, 1), E_NOTIMPL);
    EXPECT_EQ(legacyAudio.SyncAllTracks(nullptr), E_NOTIMPL);
}

}  // namespace

namespace {

// The group of the parameter on a stream of the track bus, with a reference; null without one.
IParamConnectionGroup* StreamGroup(CTopologyManager& m, LONG trackId, LONG streamId, const GUID& type) {
    CAudioBus* bus = m.BusObject(trackId);
    const BusConnectionList* list = bus ? bus->GetStreamConnections(streamId) : nullptr;
    for (size_t i = 0; list && i < list->connections.size(); ++i) {
        auto* c = list->connections[i] ? static_cast<IParamConnection*>(list->connections[i]->GetEngineConnection()) : nullptr;
        GUID t = GUID_NULL;
        DWORD number = 0;
        if (!c || FAILED(c->GetParameterAttributes(&t, &number)) || t != type) continue;
        IParamConnectionGroup* g = nullptr;
        return c->GetConnectionGroup(&g) == S_OK ? g : nullptr;
    }
    return nullptr;
}

double ValueOf(IParamConnectionGroup* g) {
    double v = -1.0;
    if (!g || FAILED(g->GetCurrentValue(&v))) return -1.0;
    return v;
}

// The groups of (CATID_Track, number) for the parameter, with references.
std::vector<ComPtr<IParamConnectionGroup>> GroupsOf(IUnknown* doc, LONG number, const GUID& type, DWORD param) {
    std::vector<ComPtr<IParamConnectionGroup>> out;
    ComPtr<IParamConnectionGroups> groups = QueryFace<IParamConnectionGroups>(doc, IID_IParamConnectionGroups);
    ComPtr<IEnumParamConnectionGroups> e;
    ULONG count = 0;
    if (!groups || FAILED(FindGroupsByAttribute(groups.Get(), &GUID_NULL, &CATID_Track, number, &GUID_NULL, &GUID_NULL,
                                                &GUID_NULL, &type, param, nullptr, &e, &count)) ||
        !e)
        return out;
    IParamConnectionGroup* g = nullptr;
    while (e->Next(1, &g, nullptr) == S_OK) {
        ComPtr<IParamConnectionGroup> held;
        held.Attach(g);
        out.push_back(held);
    }
    return out;
}

// The groups of a track container as (parameter type's first word, parameter number, members), sorted.
std::vector<std::tuple<unsigned long, DWORD, ULONG>> GroupsAt(IUnknown* doc, LONG number) {
    std::vector<std::tuple<unsigned long, DWORD, ULONG>> out;
    for (const ComPtr<IParamConnectionGroup>& g : GroupsOf(doc, number, GUID_NULL, kAnyParamNumber)) {
        CONNECTION_ATTRIBUTES* records = nullptr;
        ULONG n = 0;
        GUID a = GUID_NULL, b = GUID_NULL, c = GUID_NULL, d = GUID_NULL, f = GUID_NULL, container = CATID_Track;
        ULONG members = 0;
        g->GetConnectionCount(&members);
        if (g->FindAttributes(&a, &container, number, &b, &c, &d, &f, kAnyParamNumber, &records, &n) == S_OK && n)
            out.emplace_back(records[0].guidParameterType.Data1, records[0].dwParameterNum, members);
        CoTaskMemFree(records);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// A project stamped by version 11 opens: its tracks take new ids, each audio track plays through
// a track bus of its new id, and the stored graph's buses of the old ids go. (The file is the
// program's own writing under an older version number; its groups stand at the old ids, so where
// they land is not what an older program's file would give. The moves themselves are the model's
// load-finishing tests.) Its groups left at positions no track takes stay held by the automation
// document until the project goes: LeakSanitizer checks that they go with it.
TEST_F(LoadFinishingParts, AProjectStampedByVersion11OpensWithATrackBusPerTrackUnderItsNewId) {
    constexpr int kTracks = 9;
    const std::string path = folder.dir.file("eleven.tvp");
    auto nameOf = [](int i) { return std::u16string(u"T") + char16_t(u'0' + i); };
    std::vector<LONG> before;
    {
        std::unique_ptr<CFenwirthMFCDoc> made = NewDoc();
        ASSERT_TRUE(made->InitEmptyProject());
        CSeq* seq = made->GetSeq();
        for (int i = 0; i < kTracks; ++i) {
            const LONG id = clipstest::NewAudioTrack(*engine, seq);
            ASSERT_GE(id, 0);
            before.push_back(id);
            CTrack* track = made->GetTrack(id);
            ASSERT_NE(track, nullptr);
            track->SetName(nameOf(i).c_str());
        }
        ProgramVersionAs eleven(u"11.0.0.100", 11);
        ASSERT_TRUE(eleven.ok);
        ASSERT_TRUE(made->OnSaveDocument(TalvoWidePath(path).c_str())) << made->GetLastFileResult();
    }

    doc = NewDoc();
    ASSERT_TRUE(doc->OnOpenDocument(TalvoWidePath(path).c_str()))
        << doc->GetLastFileResult() << " " << std::hex << GetSeqLastError();
    EXPECT_EQ(doc->GetLastFileResult(), 22);
    CSeq* seq = Seq();
    ASSERT_TRUE(seq->IsSavedBefore(12));
    CTopologyManager* m = Manager();
    ASSERT_NE(m, nullptr);
    LONG trackBuses = 0;
    ASSERT_EQ(S_OK, m->GetBusCount(&trackBuses, 1));
    EXPECT_EQ(trackBuses, kTracks);
    std::vector<LONG> ids(kTracks, -1);
    for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        ASSERT_EQ(S_OK, seq->GetTrack(i, &track));
        for (int n = 0; n < kTracks; ++n)
            if (std::u16string(track->GetName(TRUE)) == nameOf(n)) ids[size_t(n)] = track->GetId();
    }
    for (int n = 0; n < kTracks; ++n) {
        SCOPED_TRACE(n);
        const LONG id = ids[size_t(n)];
        ASSERT_GE(id, 0);
        EXPECT_EQ(std::count(before.begin(), before.end(), id), 0);  // a new id
        CAudioBus* bus = m->BusObject(id);
        ASSERT_NE(bus, nullptr);
        EXPECT_EQ(bus->GetBusKind(), 1);
        EXPECT_TRUE(bus->IsAutomationConnected());
        ComPtr<IParamConnectionGroup> g;
        g.Attach(StreamGroup(*m, id, bus->Outputs()[0].streamId, PARAM_TYPE_VOLUME));
        EXPECT_NE(g.Get(), nullptr);
    }
}

// A project with two buses its tracks send to, saved under version 11, opens with the buses and
// every send in place.
TEST_F(LoadFinishingParts, AProjectStampedByVersion11KeepsItsBusesAndSends) {
    const std::string path = folder.dir.file("sends.tvp");
    std::vector<std::u16string> busNames = {u"Verb", u"Delay"};
    {
        std::unique_ptr<CFenwirthMFCDoc> made = NewDoc();
        ASSERT_TRUE(made->InitEmptyProject());
        CSeq* seq = made->GetSeq();
        doc.reset(made.release());
        CTopologyManager* m = Manager();
        ASSERT_NE(m, nullptr);
        std::vector<LONG> buses;
        for (const std::u16string& name : busNames) {
            LONG id = -1;
            IAudioBus* bus = nullptr;
            ASSERT_EQ(S_OK, AddProjectBus(m, kPlainBusKind, 1, TRUE, &id, &bus));
            ASSERT_EQ(S_OK, m->BusObject(id)->SetName(name.c_str()));
            buses.push_back(id);
        }
        for (int t = 0; t < 2; ++t) {
            const LONG id = clipstest::NewAudioTrack(*engine, seq);
            ASSERT_GE(id, 0);
            for (LONG b : buses) {
                LONG output = -1, input = -1;
                ASSERT_EQ(S_OK, AddSend(m, id, &b, 0, 0, &output, &input));
            }
            // The second send of the first track plays before the fader.
            if (t == 0) {
                ASSERT_EQ(S_OK, m->SetOutputPreFader(id, 2, TRUE));
            }
        }
        ProgramVersionAs eleven(u"11.0.0.100", 11);
        ASSERT_TRUE(eleven.ok);
        ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
        doc.reset();
    }
    doc = NewDoc();
    ASSERT_TRUE(doc->OnOpenDocument(TalvoWidePath(path).c_str()))
        << doc->GetLastFileResult() << " " << std::hex << GetSeqLastError();
    EXPECT_EQ(doc->GetLastFileResult(), 22);
    CTopologyManager* m = Manager();
    ASSERT_NE(m, nullptr);
    // The two buses, once each, by name.
    std::vector<LONG> buses;
    LONG plain = 0;
    ASSERT_EQ(S_OK, m->GetBusCount(&plain, kPlainBusKind));
    for (const std::u16string& name : busNames) {
        LONG found = -1, times = 0;
        for (LONG i = 0; i < plain; ++i) {
            IAudioBus* face = nullptr;
            ASSERT_EQ(S_OK, m->GetBusAt(i, kPlainBusKind, &face));
            auto* bus = dynamic_cast<CAudioBus*>(face);
            ASSERT_NE(bus, nullptr);
            if (BusName(*m, bus->GetBusId()) == name) {
                found = bus->GetBusId();
                ++times;
            }
        }
        EXPECT_EQ(times, 1) << std::string(name.begin(), name.end());
        buses.push_back(found);
    }
    // Each audio track sends to both, through its outputs 1 and 2, besides its main output.
    CSeq* seq = Seq();
    int audioTracks = 0;
    for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        ASSERT_EQ(S_OK, seq->GetTrack(i, &track));
        if (!track->IsAudioTrack()) continue;
        ++audioTracks;
        CAudioBus* bus = m->BusObject(track->GetId());
        ASSERT_NE(bus, nullptr);
        DWORD outputs = 0;
        ASSERT_EQ(S_OK, bus->GetOutputStreamCount(&outputs));
        ASSERT_EQ(outputs, 3u);
        for (LONG s = 0; s < 2; ++s) {
            LONG stream = -1, peer = -1, at = -1;
            ASSERT_EQ(S_OK, bus->GetOutputStreamId(s + 1, &stream));
            ASSERT_EQ(S_OK, m->GetConnection(track->GetId(), stream, &peer, &at));
            EXPECT_EQ(peer, buses[size_t(s)]) << s;
            EXPECT_EQ(m->IsOutputPreFader(track->GetId(), s + 1), audioTracks == 1 && s == 1 ? S_OK : S_FALSE) << s;
        }
    }
    EXPECT_EQ(audioTracks, 2);
}


// A file as an older program writes it: its groups stand at the tracks' positions. On opening,
// each track's groups move to its new id, where its MIDI controller connections and its bus join
// them: one group per parameter, holding the value the file saved.
TEST_F(LoadFinishingParts, AnOlderFilesGroupsAtTrackPositionsAreTheOnlyGroupsOfItsTracks) {
    constexpr int kTracks = 3;
    const std::string path = folder.dir.file("positions.tvp");
    auto nameOf = [](int i) { return std::u16string(u"P") + char16_t(u'0' + i); };
    auto controllerValue = [](int k) { return 0.125 + 0.25 * k; };
    auto volumeValue = [](int k) { return 0.3 + 0.2 * k; };
    {
        doc = NewDoc();
        ASSERT_TRUE(doc->InitEmptyProject());
        CSeq* seq = Seq();
        std::vector<LONG> ids;
        for (int k = 0; k < kTracks; ++k) {
            const LONG id = clipstest::NewAudioTrack(*engine, seq);
            ASSERT_GE(id, 0);
            doc->GetTrack(id)->SetName(nameOf(k).c_str());
            ids.push_back(id);
        }
        ComPtr<IUnknown> automation;
        ASSERT_EQ(S_OK, loadFinishing.GetAutomationDocument(seq, &automation));
        std::vector<ContainerMove> moves;
        for (int k = 0; k < kTracks; ++k) {
            SCOPED_TRACE(k);
            auto controller = GroupsOf(automation.Get(), ids[size_t(k)], PARAM_TYPE_CONTROLLER, 7);
            auto volume = GroupsOf(automation.Get(), ids[size_t(k)], PARAM_TYPE_VOLUME, kAnyParamNumber);
            ASSERT_EQ(controller.size(), 1u);
            ASSERT_EQ(volume.size(), 1u);
            ASSERT_TRUE(SUCCEEDED(controller[0]->Notify(nullptr, controllerValue(k), TRUE)));
            ASSERT_TRUE(SUCCEEDED(volume[0]->Notify(nullptr, volumeValue(k), TRUE)));
            ASSERT_NEAR(ValueOf(controller[0].Get()), controllerValue(k), 1e-9);
            ASSERT_NEAR(ValueOf(volume[0].Get()), volumeValue(k), 1e-9);
            moves.push_back({CATID_Track, ids[size_t(k)], CATID_Track, k, nullptr});
        }
        ComPtr<IParamConnection> holding;
        ASSERT_EQ(S_OK, loadFinishing.CreateHoldingConnection(seq, automation.Get(), &holding));
        ASSERT_EQ(S_OK, ReparentContainers(automation.Get(), holding.Get(), moves, nullptr));
        ASSERT_EQ(GroupsOf(automation.Get(), 0, PARAM_TYPE_CONTROLLER, 7).size(), 1u);
        ProgramVersionAs eleven(u"11.0.0.100", 11);
        ASSERT_TRUE(eleven.ok);
        ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
        doc.reset();
    }
    doc = NewDoc();
    ASSERT_TRUE(doc->OnOpenDocument(TalvoWidePath(path).c_str()))
        << doc->GetLastFileResult() << " " << std::hex << GetSeqLastError();
    CSeq* seq = Seq();
    ComPtr<IUnknown> automation;
    ASSERT_EQ(S_OK, loadFinishing.GetAutomationDocument(seq, &automation));
    CTopologyManager* m = Manager();
    ASSERT_NE(m, nullptr);
    int seen = 0;
    for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        ASSERT_EQ(S_OK, seq->GetTrack(i, &track));
        int k = -1;
        for (int n = 0; n < kTracks; ++n)
            if (std::u16string(track->GetName(TRUE)) == nameOf(n)) k = n;
        if (k < 0) continue;
        ++seen;
        SCOPED_TRACE(k);
        auto controller = GroupsOf(automation.Get(), track->GetId(), PARAM_TYPE_CONTROLLER, 7);
        ASSERT_EQ(controller.size(), 1u);
        EXPECT_NEAR(ValueOf(controller[0].Get()), controllerValue(k), 1e-9);
        // The model's connection is in that group.
        ComPtr<IParamConnection> mine;
        ASSERT_EQ(S_OK, track->GetConnectionHolder()->FindConnection(0, &PARAM_TYPE_CONTROLLER, 7, &mine));
        ComPtr<IParamConnectionGroup> bound;
        ASSERT_EQ(S_OK, mine->GetConnectionGroup(&bound));
        EXPECT_EQ(bound.Get(), controller[0].Get());
        auto volume = GroupsOf(automation.Get(), track->GetId(), PARAM_TYPE_VOLUME, kAnyParamNumber);
        ASSERT_EQ(volume.size(), 1u);
        EXPECT_NEAR(ValueOf(volume[0].Get()), volumeValue(k), 1e-9);
        CAudioBus* bus = m->BusObject(track->GetId());
        ASSERT_NE(bus, nullptr);
        ComPtr<IParamConnectionGroup> busVolume;
        busVolume.Attach(StreamGroup(*m, track->GetId(), bus->Outputs()[0].streamId, PARAM_TYPE_VOLUME));
        EXPECT_EQ(busVolume.Get(), volume[0].Get());
    }
    EXPECT_EQ(seen, kTracks);
}

// An audio track whose file held no freeze record (an older song) gets one of what it is when the
// load ends; one the file held (the program's own) stays as read. (A track that is not frozen
// stores only its flag, so the record read keeps a fresh record's values.)
TEST_F(LoadFinishingParts, AnAudioTrackWithoutAStoredFreezeRecordGetsOneOfItsState) {
    const std::string song = "magic\nchunk 0x0a u16:480\n"
                             "chunk 0x24 u16:1 str:Vox i16:-1 i16:-1 i16:100 i16:16 i8:0 i8:0 i32:0 u8:0 i8:0 "
                             "str:\"\" i8:-1 i8:0 u8:0 u8:0\nend\n";
    ASSERT_EQ(Open(song), 22);
    auto recordOf = [](CTrack* track) { return dynamic_cast<CFreezePersist*>(track->GetStrip().GetFreezeState()); };
    auto audioTrack = [this]() {
        CTrack* found = nullptr;
        for (LONG i = 0; i < Seq()->GetTrackCount(FALSE); ++i) {
            CTrack* track = nullptr;
            if (SUCCEEDED(Seq()->GetTrack(i, &track)) && track && track->IsAudioTrack()) found = track;
        }
        return found;
    };
    CTrack* vox = audioTrack();
    ASSERT_NE(vox, nullptr);
    CFreezePersist* record = recordOf(vox);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_bSerialized, 0u);
    EXPECT_EQ(record->m_dPan, vox->GetStrip().GetPan());
    CAudTrack* engineTrack = vox->GetTrackStream();
    ASSERT_NE(engineTrack, nullptr);
    // What the engine track says differs from a fresh record's 2 channels and output state 0.
    ASSERT_TRUE(engineTrack->GetNodeValue() != 2 || engineTrack->GetBusValue() != 0);
    EXPECT_EQ(record->m_nChannels, engineTrack->GetNodeValue());
    EXPECT_EQ(record->m_nOutputState, engineTrack->GetBusValue());

    // Saved and opened again, the record is the file's (a track not frozen stores only its flag).
    const std::string path = folder.dir.file("frozen.tvp");
    ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
    doc = NewDoc();
    ASSERT_TRUE(doc->OnOpenDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
    vox = audioTrack();
    ASSERT_NE(vox, nullptr);
    record = recordOf(vox);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_bSerialized, 1u);
    engineTrack = vox->GetTrackStream();
    ASSERT_NE(engineTrack, nullptr);
    ASSERT_TRUE(engineTrack->GetNodeValue() != 2 || engineTrack->GetBusValue() != 0);
    EXPECT_EQ(record->m_nChannels, 2u);
    EXPECT_EQ(record->m_nOutputState, 0u);
}

namespace {

// The automation document's state as the project's document saves it.
std::vector<uint8_t> SavedAutomationState(IUnknown* automation) {
    std::vector<uint8_t> bytes;
    ComPtr<IPersistStream> persist = QueryFace<IPersistStream>(automation, IID_IPersistStream);
    IStream* memory = nullptr;
    if (!persist || FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &memory))) return bytes;
    if (SUCCEEDED(persist->Save(memory, FALSE))) {
        LARGE_INTEGER zero{};
        ULARGE_INTEGER end{};
        memory->Seek(zero, STREAM_SEEK_CUR, &end);
        memory->Seek(zero, STREAM_SEEK_SET, nullptr);
        bytes.resize(size_t(end.QuadPart));
        ULONG got = 0;
        if (!bytes.empty() && (FAILED(memory->Read(bytes.data(), ULONG(bytes.size()), &got)) || got != bytes.size()))
            bytes.clear();
    }
    memory->Release();
    return bytes;
}

std::string HexOf(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace

// An older song's automation document (chunk 0x60) comes in with the song, though its buses and
// tracks were made before the chunk: the groups the file keeps at the tracks' positions, with
// sends by index, end at the tracks' ids with the values the file gave, and each track bus joins
// its own groups, one group a parameter. The state is the program's own, moved back to the older
// addresses by hand.
TEST_F(LoadFinishingParts, AnOlderSongsAutomationStateArrivesAtItsTracksIds) {
    const std::string body = kFinishingSong.substr(0, kFinishingSong.rfind("end\n"));
    ASSERT_EQ(Open(kFinishingSong), 22);
    CSeq* seq = Seq();
    CTopologyManager* m = Manager();
    ASSERT_NE(m, nullptr);
    struct Want {
        LONG position;
        double volume, send;
    };
    const Want wants[] = {{0, 0.25, 0.125}, {1, 0.75, 0.375}};
    std::vector<LONG> ids;
    for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        ASSERT_EQ(seq->GetTrack(i, &track), S_OK);
        if (track->IsAudioTrack()) ids.push_back(track->GetId());
    }
    ASSERT_EQ(ids.size(), 2u);
    std::sort(ids.begin(), ids.end());  // the engine document's order
    // The older addresses must differ from the ids, or nothing would move.
    ASSERT_GT(ids[0], 1);
    ComPtr<IUnknown> automation;
    ASSERT_EQ(loadFinishing.GetAutomationDocument(seq, &automation), S_OK);
    ComPtr<IParamConnection> holding;
    ASSERT_EQ(loadFinishing.CreateHoldingConnection(seq, automation.Get(), &holding), S_OK);
    std::vector<ParamRenumbering> backToIndexes(2);
    std::vector<ContainerMove> moves;
    for (size_t t = 0; t < 2; ++t) {
        CAudioBus* bus = m->BusObject(ids[t]);
        ASSERT_NE(bus, nullptr);
        ComPtr<IParamConnectionGroup> volume;
        volume.Attach(StreamGroup(*m, ids[t], bus->Outputs()[0].streamId, PARAM_TYPE_VOLUME));
        ASSERT_NE(volume.Get(), nullptr);
        ASSERT_EQ(volume->Notify(nullptr, wants[t].volume, TRUE), S_OK);
        for (LONG s = 0; s < 2; ++s) {
            LONG stream = -1;
            ASSERT_EQ(bus->GetOutputStreamId(s + 1, &stream), S_OK);
            for (const GUID& type : kSendParamTypes) backToIndexes[t][type][DWORD(stream)] = DWORD(s);
            if (s != 1) continue;
            ComPtr<IParamConnectionGroup> send;
            send.Attach(StreamGroup(*m, ids[t], stream, kSendParamTypes[0]));
            ASSERT_NE(send.Get(), nullptr);
            ASSERT_EQ(send->Notify(nullptr, wants[t].send, TRUE), S_OK);
        }
        moves.push_back({CATID_Track, ids[t], CATID_Track, wants[t].position, &backToIndexes[t]});
    }
    // The MIDI track's reverb controller (its record sets volume and pan), which no position
    // addresses.
    auto keysVolume = [](CSeq* project) -> IParamConnectionGroup* {
        CTrack* keys = nullptr;
        IParamConnection* c = nullptr;
        IParamConnectionGroup* g = nullptr;
        if (FAILED(project->GetTrack(2, &keys)) || !keys || !keys->GetConnectionHolder() ||
            keys->GetConnectionHolder()->FindConnection(0, &PARAM_TYPE_CONTROLLER, 91, &c) != S_OK || !c)
            return nullptr;
        if (c->GetConnectionGroup(&g) != S_OK) g = nullptr;
        c->Release();
        return g;
    };
    {
        ComPtr<IParamConnectionGroup> keys;
        keys.Attach(keysVolume(seq));
        ASSERT_NE(keys.Get(), nullptr);
        ASSERT_EQ(keys->EnableGroup(TRUE), S_OK);
        ASSERT_EQ(keys->Notify(nullptr, 0.625, TRUE), S_OK);
    }
    ASSERT_EQ(ReparentContainers(automation.Get(), holding.Get(), moves, nullptr), S_OK);
    ASSERT_TRUE(GroupsAt(automation.Get(), ids[0]).empty());
    const std::vector<uint8_t> state = SavedAutomationState(automation.Get());
    ASSERT_FALSE(state.empty());
    holding.Reset();
    automation.Reset();

    ASSERT_EQ(Open(body + "chunk 0x60 n32:" + std::to_string(state.size()) + " hex:" + HexOf(state) + "\nend\n"), 22);
    seq = Seq();
    m = Manager();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(loadFinishing.GetAutomationDocument(seq, &automation), S_OK);
    ComPtr<IParamConnectionGroup> keys;
    keys.Attach(keysVolume(seq));
    EXPECT_DOUBLE_EQ(ValueOf(keys.Get()), 0.625);
    for (size_t t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        CAudioBus* bus = m->BusObject(ids[t]);
        ASSERT_NE(bus, nullptr);
        EXPECT_TRUE(bus->IsAutomationConnected());
        ComPtr<IParamConnectionGroup> volume;
        volume.Attach(StreamGroup(*m, ids[t], bus->Outputs()[0].streamId, PARAM_TYPE_VOLUME));
        EXPECT_DOUBLE_EQ(ValueOf(volume.Get()), wants[t].volume);
        LONG stream = -1;
        ASSERT_EQ(bus->GetOutputStreamId(2, &stream), S_OK);
        ComPtr<IParamConnectionGroup> send;
        send.Attach(StreamGroup(*m, ids[t], stream, kSendParamTypes[0]));
        EXPECT_DOUBLE_EQ(ValueOf(send.Get()), wants[t].send);
        // One group a parameter, each with the bus's connection: none came twice.
        const auto groups = GroupsAt(automation.Get(), ids[t]);
        for (size_t g = 1; g < groups.size(); ++g)
            EXPECT_FALSE(std::get<0>(groups[g]) == std::get<0>(groups[g - 1]) &&
                         std::get<1>(groups[g]) == std::get<1>(groups[g - 1]));
        for (const auto& g : groups) EXPECT_GE(std::get<2>(g), 1u);
        // Nothing stays at the older address.
        EXPECT_TRUE(GroupsAt(automation.Get(), wants[t].position).empty());
    }
}

// A file of version 12 mixed a main bus in its own volume, pan and mute; on opening, the hardware
// output's input it feeds takes them over and the bus's own go back to unity, centre and unmuted.
// Version 13 keeps them where they are. Volume 0.5 and pan 0.25 under the engine's sine/cosine
// law with a 0 dB centre: left sqrt(2) cos(pi/8) x 0.5 = 0.653281, right sqrt(2) sin(pi/8) x 0.5
// = 0.270598.
TEST_F(LoadFinishingParts, AVersion12MainBussMixMovesToTheHardwareOutputsInput) {
    struct Case {
        const char16_t* stamp;
        DWORD major;
        bool moves;
    };
    for (const Case& c : {Case{u"12.0.0.100", 12, true}, Case{u"13.0.0.100", 13, false}}) {
        SCOPED_TRACE(c.major);
        const std::string path = folder.dir.file("mains" + std::to_string(c.major) + ".tvp");
        LONG busId = -1;
        {
            doc = NewDoc();
            ASSERT_TRUE(doc->InitEmptyProject());
            CTopologyManager* m = Manager();
            ASSERT_NE(m, nullptr);
            LONG mains = 0;
            ASSERT_EQ(S_OK, m->GetBusCount(&mains, kMainBusKind));
            ASSERT_GE(mains, 1);
            IAudioBus* face = nullptr;
            ASSERT_EQ(S_OK, m->GetBusAt(0, kMainBusKind, &face));
            busId = dynamic_cast<CAudioBus*>(face)->GetBusId();
            // The program makes its main buses and the hardware output without automation; a
            // file of version 12 holds their groups, as this one will.
            ASSERT_EQ(S_OK, m->RebindAutomation(busId, TRUE));
            ASSERT_NE(m->HardwareRenderer(), nullptr);
            ASSERT_EQ(S_OK, m->RebindAutomation(LONG(m->HardwareRenderer()->GetRendererId()), TRUE));
            ComPtr<IUnknown> automation;
            ASSERT_EQ(S_OK, loadFinishing.GetAutomationDocument(Seq(), &automation));
            ComPtr<IParamConnectionGroups> groups =
                QueryFace<IParamConnectionGroups>(automation.Get(), IID_IParamConnectionGroups);
            const double values[3] = {0.5, 0.25, 1.0};
            const GUID* types[3] = {&PARAM_TYPE_VOLUME, &PARAM_TYPE_PAN, &PARAM_TYPE_MUTE};
            for (int i = 0; i < 3; ++i) {
                ComPtr<IParamConnectionGroup> g;
                ASSERT_EQ(S_OK, FindFirstConnectionGroup(groups.Get(), CATID_BusParams, busId, *types[i],
                                                         kAnyParamNumber, &g))
                    << i;
                ASSERT_TRUE(SUCCEEDED(g->Notify(nullptr, values[i], TRUE)));
            }
            ProgramVersionAs stamp(c.stamp, c.major);
            ASSERT_TRUE(stamp.ok);
            ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
            doc.reset();
        }
        doc = NewDoc();
        ASSERT_TRUE(doc->OnOpenDocument(TalvoWidePath(path).c_str()))
            << doc->GetLastFileResult() << " " << std::hex << GetSeqLastError();
        EXPECT_EQ(doc->GetLastFileResult(), 22);
        CTopologyManager* m = Manager();
        ASSERT_NE(m, nullptr);
        CAudioBus* bus = m->BusObject(busId);
        ASSERT_NE(bus, nullptr);
        ASSERT_EQ(bus->GetBusKind(), kMainBusKind);
        LONG peer = -1, input = -1;
        ASSERT_EQ(S_OK, m->GetConnection(busId, bus->Outputs()[0].streamId, &peer, &input));
        ASSERT_NE(m->HardwareRenderer(), nullptr);
        ASSERT_EQ(peer, LONG(m->HardwareRenderer()->GetRendererId()));
        ComPtr<IUnknown> automation;
        ASSERT_EQ(S_OK, loadFinishing.GetAutomationDocument(Seq(), &automation));
        ComPtr<IParamConnectionGroups> groups =
            QueryFace<IParamConnectionGroups>(automation.Get(), IID_IParamConnectionGroups);
        const GUID* types[3] = {&PARAM_TYPE_VOLUME, &PARAM_TYPE_PAN, &PARAM_TYPE_MUTE};
        const double kept[3] = {0.5, 0.25, 1.0}, reset[3] = {101.0 / 127.0, 0.5, 0.0};
        for (int i = 0; i < 3; ++i) {
            ComPtr<IParamConnectionGroup> g;
            ASSERT_EQ(S_OK, FindFirstConnectionGroup(groups.Get(), CATID_BusParams, busId, *types[i], kAnyParamNumber, &g));
            EXPECT_NEAR(ValueOf(g.Get()), c.moves ? reset[i] : kept[i], 1e-9) << i;
        }
        const double moved[4] = {0.653281, 0.270598, 1.0, 1.0};
        const double neutral[4] = {101.0 / 127.0, 101.0 / 127.0, 0.0, 0.0};
        for (int i = 0; i < 4; ++i) {
            ComPtr<IParamConnectionGroup> g;
            ASSERT_EQ(S_OK, FindFirstConnectionGroup(groups.Get(), CATID_HwOutput, peer, kHwOutputParamTypes[i],
                                                     DWORD(input), &g))
                << i;
            EXPECT_NEAR(ValueOf(g.Get()), c.moves ? moved[i] : neutral[i], 1e-6) << i;
        }
        doc.reset();
    }
}
