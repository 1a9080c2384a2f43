// The program's pieces of a native project body, each against its own file layout: a track's
// connection block, the output-destinations table of a host without routers, the video file list
// and the topology configuration (its topology chunk kept whole while there is no graph).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/ProjectEngineObjects.h"
#include "app/ProjectHostParts.h"
#include "app/ProjectStripLink.h"
#include "midiplugins/events/MidiFxChain.h"
#include "tests/midiplugins/TestFxStore.h"
#include "app/documents/DrumMapFilePart.h"
#include "midiplugins/DrumMap.h"
#include "midiplugins/host/ProjectFxContext.h"
#include "seqengine/MidiDataQueue.h"
#include "midiplugins/RouterOutput.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/OpenMidiOutputs.h"
#include "tests/seqengine/KeptMidiOut.h"
#include "model/ProjectRouter.h"
#include "model/SeqPerProjectHost.h"
#include "app/documents/TopoConfig.h"
#include "app/documents/VideoFileRecords.h"
#include "midiplugins/synth/PresetManagerHost.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/Seq.h"
#include "model/engine/Destinations.h"
#include "model/engine/ProjectServices.h"
#include "platform/com/Stream.h"
#include "platform/mfc/OleStreamFile.h"
#include "projectfiles/ProjectOpen.h"
#include "surfaces/MidiOutRecord.h"
#include "model/engine/RemoteConnections.h"

namespace {

using Bytes = std::vector<BYTE>;

IStream* StreamOf(const Bytes& bytes) {
    IStream* stream = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ULONG put = 0;
    if (!bytes.empty()) stream->Write(bytes.data(), ULONG(bytes.size()), &put);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
}

Bytes BytesOf(IStream* stream) {
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    Bytes bytes(size_t(stat.cbSize.QuadPart));
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    if (!bytes.empty()) stream->Read(bytes.data(), ULONG(bytes.size()), &got);
    return bytes;
}

void Put32(Bytes* b, DWORD v) {
    for (int i = 0; i < 4; ++i) b->push_back(BYTE(v >> (8 * i)));
}
void Put64(Bytes* b, ULONGLONG v) {
    for (int i = 0; i < 8; ++i) b->push_back(BYTE(v >> (8 * i)));
}
// A chunk: u64 length (header included), u32 tag, payload.
Bytes Chunk(DWORD tag, const Bytes& payload) {
    Bytes b;
    Put64(&b, 12 + payload.size());
    Put32(&b, tag);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes SaveObject(IPersistStreamInit* object, HRESULT* result = nullptr) {
    IStream* stream = StreamOf({});
    const HRESULT hr = object->Save(stream, TRUE);
    if (result) *result = hr;
    Bytes bytes = BytesOf(stream);
    stream->Release();
    return bytes;
}

HRESULT LoadObject(IPersistStreamInit* object, const Bytes& bytes) {
    IStream* stream = StreamOf(bytes);
    const HRESULT hr = object->Load(stream);
    stream->Release();
    return hr;
}

// ---- A track's connection block -------------------------------------------------------------

struct HolderCase {
    const char* what;
    Bytes block;
    LONG status;
};

TEST(TrackConnectionBlock, IsTwoZeroCountsAndACutOrInputConnectionIsRefused) {
    CProjectTrackLink link;
    ITrackConnectionHolder* holder = link.CreateConnectionHolder(nullptr, FALSE);
    ASSERT_NE(holder, nullptr);
    {
        IStream* stream = StreamOf({});
        std::unique_ptr<CFile> file(link.OpenLegacyFile(stream));
        ASSERT_TRUE(file);
        LONG status = 22;
        holder->Save(file.get(), nullptr, &status);
        EXPECT_EQ(status, 22);
        EXPECT_EQ(BytesOf(stream), Bytes(8, 0));
        stream->Release();
    }
    // A whole saved output connection: a set without a document reads it past.
    Bytes whole = {1, 0, 0, 0};
    const std::vector<BYTE> record = MidiOutRecordBytes(MidiOutRecord{});
    whole.insert(whole.end(), record.begin(), record.end());
    whole.insert(whole.end(), 4, 0);
    const HolderCase cases[] = {
        {"no connections", Bytes(8, 0), 22},
        {"an output connection read past", whole, 22},
        {"an output connection cut short", {1, 0, 0, 0, 0, 0, 0, 0}, 4},
        {"an input connection", {0, 0, 0, 0, 0, 0, 0, 1}, 0},
        {"a short first count", {0, 0, 0}, 4},
        {"a short second count", {0, 0, 0, 0, 0}, 4},
        {"nothing", {}, 4},
    };
    for (const HolderCase& c : cases) {
        IStream* stream = StreamOf(c.block);
        std::unique_ptr<CFile> file(link.OpenLegacyFile(stream));
        LONG status = 22;
        holder->Load(file.get(), nullptr, &status);
        EXPECT_EQ(status, c.status) << c.what;
        stream->Release();
    }
    holder->Destroy();
    EXPECT_EQ(link.OpenLegacyFile(nullptr), nullptr);
}

// ---- The destinations table and its stored entries ------------------------------------------

TEST(ProjectDestinations, SaveNoEntryAndReadPastTheStoredOnes) {
    CProjectHostParts parts;
    std::unique_ptr<CDestinations> destinations(parts.CreateDestinations(nullptr));
    ASSERT_TRUE(destinations);
    IPersistStreamInit* face = destinations->GetPersistFace();
    const Bytes saved = SaveObject(face);
    // Its only version's payload, a count of 0.
    EXPECT_EQ(saved, Chunk(PERSIST_CDestinations.Tag(), Bytes(4, 0)));

    Bytes two;
    Put32(&two, 2);
    for (int i = 0; i < 18; ++i) Put32(&two, DWORD(i));
    struct {
        const char* what;
        Bytes payload;
        bool loads;
    } cases[] = {
        {"two entries", two, true},
        {"a count past the entries", Bytes(two.begin(), two.end() - 4), false},
        {"no count", {}, false},
    };
    for (const auto& c : cases) {
        const Bytes file = Chunk(PERSIST_CDestinations.Tag(), c.payload);
        EXPECT_EQ(SUCCEEDED(LoadObject(face, file)), c.loads) << c.what;
        // Whatever was read, nothing is kept: the next save is the empty table again.
        EXPECT_EQ(SaveObject(face), saved) << c.what;
    }
    // Drum maps are made, each behind a router that holds it.
    IUnknown* map = parts.CreateDrumMap();
    ASSERT_NE(map, nullptr);
    IProjectRouter* router = parts.CreateRouter(u"DM1-", map, GUID_NULL, nullptr);
    ASSERT_NE(router, nullptr);
    EXPECT_EQ(router->GetObject(), map);
    delete router;
    EXPECT_EQ(map->Release(), 0u);
    std::unique_ptr<CControlSurface> surface(parts.CreateSurface(nullptr));
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->CreateConnection(0), nullptr);
}

// ---- The video file list ---------------------------------------------------------------------

Bytes SaveRecords(const std::vector<VideoFileRecord>& records, HRESULT* hr) {
    COleStreamFile file;
    EXPECT_TRUE(file.CreateMemoryStream());
    *hr = SaveVideoFileRecords(&file, records);
    return BytesOf(file.GetStream());
}

TEST(VideoFileRecords, TheListsLayoutRoundTripsAndBlanksAreLeftOut) {
    std::vector<VideoFileRecord> records = {{"C:\\clips\\a.avi", 100, 5, 90}, {"", 7, 0, 0}, {"b.mpg", -200, 0, 1LL << 40}};
    HRESULT hr = E_FAIL;
    const Bytes bytes = SaveRecords(records, &hr);
    ASSERT_EQ(hr, S_OK);
    Bytes want;
    want.push_back(2);
    want.push_back(0);
    for (const VideoFileRecord* r : {&records[0], &records[2]}) {
        const WORD length = WORD(r->path.size() + 1);
        want.push_back(BYTE(length));
        want.push_back(BYTE(length >> 8));
        want.insert(want.end(), r->path.begin(), r->path.end());
        want.push_back(0);
        for (LONGLONG t : {r->start, r->trimIn, r->trimOut}) Put64(&want, ULONGLONG(t));
    }
    EXPECT_EQ(bytes, want);

    IStream* stream = StreamOf(bytes);
    COleStreamFile in(stream);
    std::vector<VideoFileRecord> read;
    ASSERT_EQ(LoadVideoFileRecords(&in, &read), S_OK);
    in.Detach();
    stream->Release();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].path, "b.mpg");
    EXPECT_EQ(read[1].start, -200);
    EXPECT_EQ(read[1].trimOut, 1LL << 40);
    EXPECT_EQ(read[0].trimIn, 5);
}

TEST(VideoFileRecords, ADamagedListFailsAndKeepsNothing) {
    HRESULT hr = E_FAIL;
    const Bytes good = SaveRecords({{"a.avi", 1, 2, 3}}, &hr);
    Bytes tooLong = {1, 0, 0x09, 0x02};  // a path of 521 bytes
    tooLong.resize(tooLong.size() + 521 + 24, 'x');
    struct {
        const char* what;
        Bytes bytes;
        HRESULT result;
    } cases[] = {
        {"no count", {}, E_FAIL},
        {"half a count", {1}, E_FAIL},
        {"a path longer than 520 bytes", tooLong, STG_E_READFAULT},
        {"a path of no bytes", {1, 0, 0, 0}, STG_E_READFAULT},
        {"cut in the times", Bytes(good.begin(), good.end() - 1), STG_E_READFAULT},
        {"a count past the entries", [&] {
             Bytes b = good;
             b[0] = 2;
             return b;
         }(),
         STG_E_READFAULT},
    };
    for (const auto& c : cases) {
        IStream* stream = StreamOf(c.bytes);
        COleStreamFile in(stream);
        std::vector<VideoFileRecord> read = {{"kept?", 0, 0, 0}};
        EXPECT_EQ(LoadVideoFileRecords(&in, &read), c.result) << c.what;
        EXPECT_TRUE(read.empty()) << c.what;
        in.Detach();
        stream->Release();
    }
}

// ---- The topology configuration --------------------------------------------------------------

// Stands in for the graph's topology chunk (0x2002): one word.
class WordTopology final : public COVKPersistObject {
public:
    WordTopology() : COVKPersistObject(MakePersistTag(0x2002, 0)) {}
    STDMETHOD(Serialize)(DWORD, CPersistArchive* ar) override { return ar->SerializeDWord(&value); }
    DWORD value = 0;
};

class ProgramProject : public ::testing::Test {
protected:
    void SetUp() override {
        services.engineObjects = &engine;
        services.trackLink = &link;
        services.projectFiles = GetProjectFileFormats();
        project = CSeq::CreateProject(services, nullptr, FALSE, 0);
        ASSERT_NE(project, nullptr);
    }
    void TearDown() override {
        if (project) {
            EXPECT_EQ(CSeq::Close(project), S_OK);
        }
    }
    CTopoConfig::Links Links(IPersistStreamInit* topology, std::vector<BYTE>* kept, LONG legacy = 0) {
        CTopoConfig::Links l;
        l.project = project;
        l.topology = topology;
        l.keptTopology = kept;
        l.legacyBusCount = legacy;
        return l;
    }
    CProjectEngineObjects engine;
    CProjectTrackLink link;
    ProjectServices services;
    CSeq* project = nullptr;
};

// Written with a graph, read and written again without one, read into a graph: the same bytes
// and the same topology.
TEST_F(ProgramProject, TheTopologyChunkIsKeptWholeWhileThereIsNoGraph) {
    WordTopology topology;
    topology.value = 0xC0FFEE;
    std::vector<BYTE> unused;
    CTopoConfig withGraph(Links(topology.GetPersistStreamInitFace(), &unused));
    HRESULT hr = E_FAIL;
    const Bytes first = SaveObject(withGraph.GetPersistStreamInitFace(), &hr);
    ASSERT_EQ(hr, S_OK);
    // The topology's own chunk is inside, whole.
    const Bytes inner = Chunk(MakePersistTag(0x2002, 0), {0xEE, 0xFF, 0xC0, 0});
    EXPECT_NE(std::search(first.begin(), first.end(), inner.begin(), inner.end()), first.end());

    std::vector<BYTE> kept;
    CTopoConfig without(Links(nullptr, &kept));
    ASSERT_EQ(LoadObject(without.GetPersistStreamInitFace(), first), S_OK);
    EXPECT_EQ(kept, inner);
    EXPECT_EQ(SaveObject(without.GetPersistStreamInitFace()), first);

    WordTopology again;
    CTopoConfig back(Links(again.GetPersistStreamInitFace(), &unused));
    ASSERT_EQ(LoadObject(back.GetPersistStreamInitFace(), first), S_OK);
    EXPECT_EQ(again.value, 0xC0FFEEu);
    EXPECT_EQ(project->GetFileResultCount(), 0);
}

// The legacy bus list (version 0) is only read; a file older than version 12 would build buses
// from it, which this program cannot.
TEST_F(ProgramProject, TheLegacyBusListIsReadAndOnlyOldFilesAreRefused) {
    Bytes entry;
    Put32(&entry, 1);  // port
    Put32(&entry, 2);  // channels
    Put32(&entry, 2);  // the name "A" and its NUL
    entry.push_back('A');
    entry.push_back(0);
    Bytes two = entry;
    two.insert(two.end(), entry.begin(), entry.end());
    struct {
        const char* what;
        LONG fileVersion;
        Bytes payload;
        bool loads;
    } cases[] = {
        {"two buses in a current file", 12, two, true},
        {"two buses in an old file", 11, two, false},
        {"one bus of two", 12, entry, false},
    };
    for (const auto& c : cases) {
        const LONG version[4] = {c.fileVersion, 0, 0, 0};
        project->SetSavedByVersion(version);
        std::vector<BYTE> kept;
        CTopoConfig config(Links(nullptr, &kept, 2));
        const Bytes file = Chunk(PERSIST_CTopoConfig.Tag(), Chunk(MakePersistTag(0x2000, 0), c.payload));
        EXPECT_EQ(SUCCEEDED(LoadObject(config.GetPersistStreamInitFace(), file)), c.loads) << c.what;
    }
}

TEST_F(ProgramProject, NoProjectIsAFailure) {
    CTopoConfig::Links none;
    CTopoConfig config(none);
    HRESULT hr = S_OK;
    SaveObject(config.GetPersistStreamInitFace(), &hr);
    EXPECT_EQ(hr, E_FAIL);
}

// The program's engine objects give a project its own preset host, which the body writes and
// reads as a child.
TEST_F(ProgramProject, TheProjectsPresetHostSavesAndLoads) {
    CPresetManagerHost* host = project->GetPresetHost();
    ASSERT_NE(host, nullptr);
    const GUID plugIn = {0x1234, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
    const GUID instance = {0x5678, 0, 0, {8, 7, 6, 5, 4, 3, 2, 1}};
    ASSERT_EQ(host->SetCurrentPreset(&plugIn, &instance, 3, u"Warm pad", 1), S_OK);
    HRESULT hr = E_FAIL;
    const Bytes saved = SaveObject(host->GetPersistStreamInitFace(), &hr);
    ASSERT_EQ(hr, S_OK);

    CSeq* other = CSeq::CreateProject(services, nullptr, FALSE, 0);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other->GetPresetHost(), nullptr);
    EXPECT_EQ(LoadObject(other->GetPresetHost()->GetPersistStreamInitFace(), saved), S_OK);
    std::u16string name;
    DWORD modified = 0;
    EXPECT_EQ(other->GetPresetHost()->GetPresetName(&plugIn, &instance, &name, &modified), S_OK);
    EXPECT_EQ(name, u"Warm pad");
    EXPECT_EQ(CSeq::Close(other), S_OK);
}

// A project's drum maps are real objects behind routers: the file part hands out each map's state,
// which saves and loads into the map of another project.
TEST_F(ProgramProject, DrumMapsSaveAndLoadThroughTheirFilePart) {
    CProjectHostParts parts;
    services.hostParts = &parts;
    CSeq* first = CSeq::CreateProject(services, nullptr, FALSE, 0);
    CSeq* second = CSeq::CreateProject(services, nullptr, FALSE, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(first->CreateDrumMap(), S_OK);
    ASSERT_EQ(second->CreateDrumMap(), S_OK);
    EXPECT_EQ(GetDrumMapChild(first, 1), nullptr);  // no second router

    IDrumMap* map = nullptr;
    ASSERT_EQ(first->GetRouterAt(0)->GetObject()->QueryInterface(IID_IDrumMap, reinterpret_cast<void**>(&map)), S_OK);
    DrumMapKey key{36};
    DrumMapEntry entry;
    entry.outChannel = 9;
    entry.outNote = 35;
    entry.velocityScale = 1.5f;
    ASSERT_EQ(map->AddEntry(&key, &entry), S_OK);
    map->Release();

    IPersistStreamInit* state = GetDrumMapChild(first, 0);
    ASSERT_NE(state, nullptr);
    HRESULT hr = E_FAIL;
    const Bytes saved = SaveObject(state, &hr);
    ASSERT_EQ(hr, S_OK);
    ReleaseDrumMapChild(state);

    IPersistStreamInit* into = GetDrumMapChild(second, 0);
    ASSERT_NE(into, nullptr);
    EXPECT_EQ(LoadObject(into, saved), S_OK);
    ReleaseDrumMapChild(into);
    ASSERT_EQ(second->GetRouterAt(0)->GetObject()->QueryInterface(IID_IDrumMap, reinterpret_cast<void**>(&map)), S_OK);
    DrumMapEntry loaded;
    EXPECT_EQ(map->FindEntry(DrumMapKey{36}, nullptr, &loaded), S_OK);
    EXPECT_EQ(loaded.outNote, 35);
    EXPECT_FLOAT_EQ(loaded.velocityScale, 1.5f);
    map->Release();
    EXPECT_EQ(std::u16string(first->GetRouterAt(0)->GetName()).substr(0, 4), u"DM1-");
    EXPECT_EQ(CSeq::Close(first), S_OK);
    EXPECT_EQ(CSeq::Close(second), S_OK);
}

// A drum map the project makes is connected to the project's host context: it registers with the
// project's destinations as a router, again with the ports it uses after each edit, and routes
// played notes by its rows.
TEST_F(ProgramProject, DrumMapsRegisterAsRoutersAndRouteNotes) {
    CProjectHostParts parts;
    services.hostParts = &parts;
    CSeq* own = CSeq::CreateProject(services, nullptr, FALSE, 0);
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(own->CreateDrumMap(), S_OK);
    IUnknown* object = own->GetRouterAt(0)->GetObject();
    std::vector<MfxRouterDestination> used{{7, 7}};
    ASSERT_TRUE(GetRegisteredRouterPorts(own, object, &used));
    EXPECT_TRUE(used.empty());

    IDrumMap* map = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IDrumMap, reinterpret_cast<void**>(&map)), S_OK);
    struct Row {
        LONG in, channel, out;
        float scale;
        LONG offset;
    } rows[] = {{36, 9, 35, 1.5f, 10}, {38, 9, 38, 1.0f, 0}, {42, 3, 42, 1.0f, 0}};
    for (const Row& r : rows) {
        DrumMapKey key{r.in};
        DrumMapEntry entry;
        entry.outChannel = r.channel;
        entry.outNote = r.out;
        entry.velocityScale = r.scale;
        entry.velocityOffset = r.offset;
        ASSERT_EQ(map->AddEntry(&key, &entry), S_OK);
    }
    ASSERT_EQ(map->SetMute(DrumMapKey{38}, TRUE), S_OK);
    map->Release();
    ASSERT_TRUE(GetRegisteredRouterPorts(own, object, &used));
    ASSERT_EQ(used.size(), 2u);  // port 0 (the only one), channels 3 and 9
    EXPECT_EQ(used[0].port, 0u);
    EXPECT_EQ(used[0].channel, 3);
    EXPECT_EQ(used[1].channel, 9);

    IMfxRouter* router = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IMfxRouter, reinterpret_cast<void**>(&router)), S_OK);
    CMidiDataQueue in(16), out(16);
    // Worked by hand: 36 at 100 -> 35 on channel 9 at min(127, 150 + 10); 36 at 50 -> 85 (0x55);
    // 38 is muted; 42 moves to channel 3; a controller passes as it is.
    for (DWORD m : {0x642490u, 0x322490u, 0x502690u, 0x402A90u, 0x0A07B0u}) in.AddMessage(0, m, 0);
    ASSERT_EQ(router->RouteInput(&in, &out), S_OK);
    router->Release();
    std::vector<DWORD> got;
    for (int i = 0; i < out.Count(); ++i) got.push_back(static_cast<DWORD>(out.Item(i)->message));
    EXPECT_EQ(got, (std::vector<DWORD>{0x7F2399u, 0x552399u, 0x402A93u, 0x0A07B0u}));

    // Synth notices reach the project's rack, which does not hold this plug-in.
    CMidiFxContext* context = GetMidiFxContextOf(own->GetMidiFxContext());
    ASSERT_NE(context, nullptr);
    IMfxNotifyHost* notify = nullptr;
    ASSERT_EQ(context->QueryInterface(IID_IMfxNotifyHost, reinterpret_cast<void**>(&notify)), S_OK);
    EXPECT_EQ(notify->OnPlugInNotify(kMfxNotifyDisconnectSynth, object, 0), E_INVALIDARG);
    EXPECT_EQ(notify->OnPlugInNotify(kMfxNotifySynthOutputsChanged, object, 0), E_INVALIDARG);
    notify->Release();
    EXPECT_EQ(CSeq::Close(own), S_OK);
}

// A drum map's router plays a message over the engine outputs and link of its project's record,
// whichever link the process has (none here).
TEST_F(ProgramProject, ADrumMapsRouterPlaysOverTheEngineOfItsProject) {
    CProjectHostParts parts;
    services.hostParts = &parts;
    KeptMidiOut device;
    COpenMidiOutputs open;
    open.Append(&device);
    CRouterProjectLink link;
    services.openOutputs = &open;
    services.projectLink = &link;
    CSeq* own = CSeq::CreateProject(services, nullptr, FALSE, 0);
    services.openOutputs = nullptr;
    services.projectLink = nullptr;
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(own->CreateDrumMap(), S_OK);
    IUnknown* object = own->GetRouterAt(0)->GetObject();
    IDrumMap* map = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IDrumMap, reinterpret_cast<void**>(&map)), S_OK);
    DrumMapKey key{36};
    DrumMapEntry entry;
    entry.outChannel = 9;
    entry.outNote = 35;
    ASSERT_EQ(map->AddEntry(&key, &entry), S_OK);
    map->Release();
    CMidiOutDev* router = link.GetRouterDevice(own, 0);
    ASSERT_NE(router, nullptr);
    EXPECT_TRUE(router->SendShortMsg(0x642490));
    EXPECT_EQ(device.last.load(), 0x642399u);  // worked by hand from the row
    EXPECT_EQ(device.sent.load(), 1);
    EXPECT_EQ(CSeq::Close(own), S_OK);
}

// Stands for an engine's host binding a project to its ports.
struct HeldPorts final : IPortProjectOwner {
    CSeq* project = nullptr;
    CSeq* GetPortProject() override { return project; }
    void ApplySyncPorts(CSeq*) override {}
};

// Each strip link asks the engine it was made with who holds the ports: while that engine holds
// none any project's strip previews, while it holds one only that project's does, and another
// engine's ports do not count.
TEST_F(ProgramProject, AStripLinkAsksItsOwnEngineWhichProjectThePortsPlay) {
    HeldPorts firstPorts, otherPorts;
    CProjectStripLink first(&firstPorts), other(&otherPorts), none;
    CSeq* a = CSeq::CreateProject(services, nullptr, FALSE, 0);
    CSeq* b = CSeq::CreateProject(services, nullptr, FALSE, 0);
    ASSERT_TRUE(a && b);
    CTrack* ofA = CTrack::Create(a, 1, 0, 0);
    CTrack* ofB = CTrack::Create(b, 1, 0, 0);
    ASSERT_TRUE(ofA && ofB);
    EXPECT_TRUE(first.IsPlayedProject(ofA));
    EXPECT_TRUE(first.IsPlayedProject(ofB));
    firstPorts.project = a;
    otherPorts.project = b;
    EXPECT_TRUE(first.IsPlayedProject(ofA));
    EXPECT_FALSE(first.IsPlayedProject(ofB));
    EXPECT_FALSE(other.IsPlayedProject(ofA));
    EXPECT_TRUE(other.IsPlayedProject(ofB));
    EXPECT_TRUE(none.IsPlayedProject(ofA));
    EXPECT_FALSE(first.IsPlayedProject(nullptr));
    EXPECT_EQ(CSeq::Close(a), S_OK);
    EXPECT_EQ(CSeq::Close(b), S_OK);
}

// A MIDI track's effects chain through the strip's part of the file: the transpose effect comes
// back with its state and saves to the same bytes; an effect whose class is not installed comes
// back as a placeholder that the track plays without, and its bytes are saved unchanged.
TEST_F(ProgramProject, AMidiTracksEffectsSaveAndLoadWithItsStrip) {
    ASSERT_TRUE(RegisterTestFx(kTransposeFxClass, u"" TALVO_TRANSPOSE_FX, u"Transpose"));
    CProjectStripLink strips;
    services.stripLink = &strips;
    CSeq* from = CSeq::CreateProject(services, nullptr, FALSE, 0);
    CSeq* into = CSeq::CreateProject(services, nullptr, FALSE, 0);
    ASSERT_TRUE(from && into);
    CTrack* source = CTrack::Create(from, 4, 0, 0);
    CTrack* target = CTrack::Create(into, 4, 0, 0);
    ASSERT_TRUE(source && target);
    auto save = [&](CTrack* track, HRESULT want = S_OK) {
        IStream* stream = StreamOf({});
        EXPECT_EQ(strips.SaveMidiFx(track, stream), want);
        Bytes bytes = BytesOf(stream);
        stream->Release();
        return bytes;
    };
    auto load = [&](CTrack* track, const Bytes& bytes) {
        IStream* stream = StreamOf(bytes);
        const LONG status = strips.LoadMidiFx(track, stream);
        stream->Release();
        return status;
    };
    EXPECT_FALSE(strips.HasMidiFxInsert(source));
    save(source, E_FAIL);
    ASSERT_TRUE(from->GetMidiFxInsert(4, nullptr, TRUE));
    CMidiFxChain* chain = from->GetMidiFxInsert(4)->GetChain();
    FxPlugInInfo fx;
    fx.classId = kTransposeFxClass;
    ASSERT_EQ(chain->InsertPlugIn(0, &fx, 0), S_OK);
    chain->SetPlugInBypass(0, 1);
    EXPECT_TRUE(strips.HasMidiFxInsert(source));
    const Bytes saved = save(source);
    ASSERT_FALSE(saved.empty());

    EXPECT_EQ(load(target, saved), 22);
    CMidiFxChain* loaded = into->GetMidiFxInsert(4)->GetChain();
    ASSERT_EQ(loaded->GetCount(), 1);
    EXPECT_FALSE(loaded->GetAt(0)->placeholder);
    EXPECT_EQ(loaded->GetAt(0)->classId, kTransposeFxClass);
    EXPECT_EQ(loaded->GetPlugInBypass(0), 1u);
    EXPECT_EQ(save(target), saved);

    // The same chain naming a class nobody installed.
    const CLSID missing = {0x0B6F2C55, 0x7E1D, 0x4A39, {0x8C, 0x0E, 0x5D, 0x2B, 0x91, 0xF4, 0xA6, 0x17}};
    Bytes renamed = saved;
    const BYTE* from16 = reinterpret_cast<const BYTE*>(&kTransposeFxClass);
    auto at = std::search(renamed.begin(), renamed.end(), from16, from16 + 16);
    ASSERT_NE(at, renamed.end());
    std::copy_n(reinterpret_cast<const BYTE*>(&missing), 16, at);
    loaded->RemoveAll();
    EXPECT_EQ(load(target, renamed), 22);
    ASSERT_EQ(loaded->GetCount(), 1);
    EXPECT_TRUE(loaded->GetAt(0)->placeholder);
    EXPECT_EQ(loaded->ReadPlayList([](const MidiFxPlayList& l) { return l.playing.size(); }), 0u);
    EXPECT_EQ(save(target), renamed);

    // A damaged chunk fails the strip's load and leaves the chain as it was.
    EXPECT_EQ(load(target, Bytes(renamed.begin(), renamed.begin() + 20)), 1);
    EXPECT_EQ(loaded->GetCount(), 1);
    chain->RemoveAll();
    loaded->RemoveAll();
    EXPECT_EQ(CSeq::Close(from), S_OK);
    EXPECT_EQ(CSeq::Close(into), S_OK);
}

}  // namespace
