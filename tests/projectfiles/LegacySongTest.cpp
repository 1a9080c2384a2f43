// Legacy song files through the project open: container, pre-scan, the reading primitives and
// the event, header, settings, tempo, meter and marker chunks. The files come from the test
// generator (no file of the old program is at hand).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "foundation/persist/StreamIO.h"
#include "model/ClipObject.h"
#include "model/LoopMarkerManager.h"
#include "model/StreamLoopRemix.h"
#include "tests/model/FakeNeighbours.h"
#include "model/SeqAudBridge.h"
#include "model/engine/AudTrack.h"
#include "model/EnvelopeParamConnection.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/ProjMetrics.h"
#include "model/SeqBag.h"
#include "model/PercLayout.h"
#include "model/SeqBagSet.h"
#include "model/TabLayout.h"
#include "model/ShapeEvent.h"
#include "model/SoundFontBanks.h"
#include "model/TempoMap.h"
#include "model/engine/FxChain.h"
#include "model/engine/SynthRack.h"
#include "platform/win/Text.h"
#include "projectfiles/ProjectLoadContext.h"
#include "seqengine/SysxBank.h"
#include "projectfiles/ProjectOpen.h"
#include "projectfiles/ProjectSave.h"
#include "projectfiles/legacy/LegacyAudio.h"
#include "projectfiles/legacy/LegacyRead.h"
#include "projectfiles/legacy/LegacySong.h"
#include "tests/projectfiles/LegacySongBuilder.h"
#include "tests/model/FakeAutomation.h"
#include "tests/model/UnusedAutomation.h"
#include "tests/model/FakeStripParts.h"
#include "tests/model/FakeTrackParts.h"
#include "tests/projectfiles/SmfFixture.h"
#include "tests/support/NullAudioProcessor.h"
#include "tests/support/RackWithoutBins.h"
#include "tests/support/RequireTool.h"

namespace {

// The song of the open test: two tracks, events of both event-list forms, tempos, meters,
// markers and a system-exclusive bank, at 480 ticks per quarter note.
const char* const kSong = R"(
magic 0x0300
chunk 0x58 u32:5
chunk 0x4a str:9.1.50
chunk 0x0a u16:480
chunk 0x03 u32:0 zeros:8 u8:7 u8:4 zeros:75
chunk 0x5a n32:2 u32:12000 i32:0 u32:9000 i32:960
chunk 0x17 n16:2 u16:1 u8:4 u8:2 i8:1 u16:3 u8:3 u8:3 i8:-2
chunk 0x5e n32:1 u16:0 i64:0xFFFF000003C00000 i32:-1 str:Verse
chunk 0x15 n32:1 u16:0 i32:240 u32:0 str:Intro
chunk 0x01 u16:1 str:Bass str:Low u8:0 i8:0 i8:0 i8:0 u8:0
chunk 0x01 u16:2 str:Lead str:"" u8:1 i8:0 i8:0 i8:0 u8:0
chunk 0x02 u16:1 n16:2 u16:0 u8:0 u8:0x90 u8:60 u8:100 u16:240 u16:480 u8:0 u8:0x90 u8:62 u8:90 u16:480
chunk 0x16 n16:1 str:Text u8:0x21
chunk 0x12 u16:2 n32:3 u32:0x910003C0 u8:64 u8:80 u16:120 u32:0xE10005A0 u8:0x85 u8:0x85 u32:0x210000F0 text:Hello
chunk 0x07 zeros:10
chunk 0x14 u16:0 n32:4 u8:0x31 str:Bank hex:F04310F7
chunk 0x1a tag:Title chars:Demo
end
)";

std::u16string LegacyPathText(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A track's MIDI-effects chain: plug-ins made from descriptors (a class whose first word is
// 0xFFFFFFFF cannot be made), each keeping the state it was given.
struct RecordedMidiFx final : IPersistStream {
    ULONG refs = 1;
    GUID classId = GUID_NULL;
    std::vector<BYTE> state;
    bool refuse = false;
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IPersistStream || riid == IID_IPersist) {
            *out = static_cast<IPersistStream*>(this);
            ++refs;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override {
        if (--refs) return refs;
        delete this;
        return 0;
    }
    STDMETHOD(GetClassID)(CLSID* id) override {
        *id = classId;
        return S_OK;
    }
    STDMETHOD(IsDirty)() override { return S_FALSE; }
    STDMETHOD(Load)(IStream* stream) override {
        BYTE b[256];
        ULONG got = 0;
        while (SUCCEEDED(stream->Read(b, sizeof b, &got)) && got > 0) state.insert(state.end(), b, b + got);
        return refuse ? E_FAIL : S_OK;
    }
    STDMETHOD(Save)(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER*) override { return E_NOTIMPL; }
};
struct RecordedMidiFxChain final : IFxChain, IFxChainInsert {
    std::vector<RecordedMidiFx*> fx;
    std::vector<std::vector<BYTE>> descriptors;
    ~RecordedMidiFxChain() {
        for (RecordedMidiFx* f : fx) f->Release();
    }
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        if (riid == IID_IFxChainInsert) {
            *out = static_cast<IFxChainInsert*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    LONG GetCount() override { return static_cast<LONG>(fx.size()); }
    BOOL GetEntryInfo(LONG, FxEntryInfo*) override { return FALSE; }
    BOOL GetPlugIn(LONG i, IUnknown** out) override {
        if (i < 0 || i >= GetCount()) return FALSE;
        *out = fx[static_cast<size_t>(i)];
        (*out)->AddRef();
        return TRUE;
    }
    HRESULT InsertFromDescriptor(LONG index, const BYTE* d, DWORD bytes) override {
        if (bytes != kFxDescriptorBytes || index != GetCount()) return E_INVALIDARG;
        GUID id;
        std::memcpy(&id, d + 4, sizeof id);
        if (id.Data1 == 0xFFFFFFFF) return E_FAIL;
        descriptors.emplace_back(d, d + bytes);
        auto* f = new RecordedMidiFx;
        f->classId = id;
        f->refuse = id.Data1 == 0xBAD;
        fx.push_back(f);
        return S_OK;
    }
};
// Engine objects that give every track a recorded MIDI-effects chain.
struct LegacyEngineObjects : SmfEngineObjects {
    std::map<CMidiFxInsert*, std::unique_ptr<RecordedMidiFxChain>> chains;
    CMidiFxInsert* CreateMidiFxInsert(CSeq*) override {
        CMidiFxInsert* insert = Make<CMidiFxInsert>("fx insert");
        if (insert) chains[insert] = std::make_unique<RecordedMidiFxChain>();
        return insert;
    }
    IFxChain* GetMidiFxInsertChain(CMidiFxInsert* insert) override {
        auto it = chains.find(insert);
        return it == chains.end() ? nullptr : it->second.get();
    }
};

class LegacySongTest : public SmfTest {
protected:
    void SetUp() override {
        if (projectServices.engineObjects == &eng) projectServices.engineObjects = &legacyEngine;
        if (!projectServices.audioEvents) projectServices.audioEvents = FakeAudEventServices();
        SmfTest::SetUp();
    }
    void TearDown() override {
        if (opened) CSeq::Close(opened);
        SmfTest::TearDown();
    }
    // Writes the bytes and opens them as a project; the project stays in `opened` on success.
    LONG Open(const std::vector<uint8_t>& bytes) {
        if (opened) CSeq::Close(opened);
        opened = nullptr;
        const std::string path = dir.file("song.wrk");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        LONG type = -1;
        const std::u16string wide = LegacyPathText(path);
        return OpenProjectAt(projectServices, CString(wide.c_str()), &opened, &type);
    }
    LONG Open(const std::string& description) { return Open(BuildLegacySong(description).bytes); }
    // The song with one more chunk line in front of the end byte.
    static std::string With(const std::string& lines) {
        return "magic\nchunk 0x0a u16:480\n" + lines + "\nend\n";
    }
    // The tracks in the order the file named them (ids 0, 1, ...).
    CTrack* TrackAt(LONG index) {
        CTrack* t = nullptr;
        return opened && opened->HasTrackId(index) && SUCCEEDED(opened->GetTrackById(index, &t)) ? t : nullptr;
    }
    // Pre-scan and reading pass straight into the fixture's project with the given bus routing;
    // the loop counts the file left are copied out before the load's end drops them.
    LONG ReadDirect(const std::string& description, ILegacyBusRouting* buses, std::map<CTrack*, LONG>* loops = nullptr) {
        const std::vector<uint8_t> b = BuildLegacySong(description).bytes;
        BeginProjectLoad(seq, nullptr);
        ProjectLoadContext& ctx = GetProjectLoadContext();
        ctx.trackLoopCounts.reset(new std::map<CTrack*, LONG>());
        LONG status = -1;
        PrescanLegacySong(seq, b.data(), b.size(), &status);
        if (status >= 9) ReadLegacySong(b.data(), b.size(), seq, &status, buses);
        if (loops) *loops = *ctx.trackLoopCounts;
        return FinishProjectLoad(seq, status);
    }
    // Pre-scan and reading pass into a fresh project with the given audio readers and bus routing,
    // and the steps after every load; the project stays in `opened` unless the status is an error.
    LONG ReadFresh(const std::string& description, ILegacyAudioReaders* audio, ILegacyBusRouting* buses = nullptr) {
        if (opened) CSeq::Close(opened);
        opened = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        if (!opened) return -1;
        const std::vector<uint8_t> b = BuildLegacySong(description).bytes;
        BeginProjectLoad(opened, u"song.wrk");
        GetProjectLoadContext().trackLoopCounts.reset(new std::map<CTrack*, LONG>());
        LONG status = -1;
        PrescanLegacySong(opened, b.data(), b.size(), &status);
        if (status >= 9) ReadLegacySong(b.data(), b.size(), opened, &status, buses, audio);
        status = FinishProjectLoad(opened, status);
        if (status < 9) {
            CSeq::Close(opened);
            opened = nullptr;
        }
        return status;
    }
    // The project's warning set.
    std::vector<LONG> Warnings() const {
        std::vector<LONG> out;
        for (int i = 0; opened && i < opened->GetFileResultCount(); ++i) out.push_back(opened->GetFileResultAt(i));
        return out;
    }
    CTrack* SeqTrack(LONG id) {
        CTrack* t = nullptr;
        return seq->HasTrackId(id) && SUCCEEDED(seq->GetTrackById(id, &t)) ? t : nullptr;
    }
    CSeq* opened = nullptr;
    // Outlive the projects that take them from their services.
    FakeStripLink stripLink;
    LegacyEngineObjects legacyEngine;
};

// The legacy bus routing as the topology manager will give it: every call kept.
struct RecordingBusRouting final : ILegacyBusRouting {
    std::vector<std::pair<CTrack*, LONG>> calls;
    HRESULT answer = S_OK;
    HRESULT beginAnswer = S_OK;
    LONG topologyCount = -1, auxCount = -1;
    int ended = 0;
    HRESULT BeginLegacyBuses(CSeq*, LONG topology, LONG aux) override {
        topologyCount = topology;
        auxCount = aux;
        return beginAnswer;
    }
    HRESULT ConnectTrackToLegacyBuses(CTrack* track, LONG code) override {
        calls.emplace_back(track, code);
        return answer;
    }
    struct TopologyBus {
        LONG index, channels, port;
        std::u16string name;
    };
    std::vector<TopologyBus> topologyBuses;
    std::vector<std::pair<LONG, std::u16string>> auxNames;
    std::vector<LONG> auxAsked;
    LONG missingAux = -1;  // the graph has no aux bus of this index
    HRESULT SetLegacyTopologyBus(CSeq*, LONG index, LPCWSTR name, LONG channels, LONG port) override {
        topologyBuses.push_back({index, channels, port, name});
        return answer;
    }
    HRESULT NameLegacyAuxBus(CSeq*, LONG index, LPCWSTR name) override {
        if (!name) auxAsked.push_back(index);
        if (index == missingAux) return E_FAIL;
        if (name) auxNames.emplace_back(index, name);
        return S_OK;
    }
    void EndLegacyBuses(CSeq*) override { ++ended; }
};

// A synth rack of given synth identities, and the plug-in side that hands it out.
struct IdRack final : talvotest::RackWithoutBins {
    std::vector<GUID> ids;
    LONG GetEntryCount() override { return static_cast<LONG>(ids.size()); }
    HRESULT GetEntryClassId(LONG, GUID* out) override {
        *out = GUID_NULL;
        return S_OK;
    }
    const GUID* GetSynthId(LONG i) override { return i >= 0 && i < GetEntryCount() ? &ids[static_cast<size_t>(i)] : nullptr; }
    HRESULT SetInputInUse(LONG, BOOL) override { return S_OK; }
    HRESULT CheckSynthInput(LONG) override { return S_FALSE; }
    HRESULT GetSynthForInput(LONG, LONG*) override { return E_FAIL; }
    HRESULT NotifySolo(const GUID*, BOOL) override { return S_OK; }
    HRESULT NotifyMute(const GUID*, BOOL) override { return S_OK; }
};

struct RackPlugIns final : IMidiPlugInServices {
    IdRack rack;
    void CollectChainSynths(CTrack*, std::vector<GUID>*) override {}
    ISynthRack* GetSynthRack(CSeq*) override { return &rack; }
    LONG GetMidiFxPlugInCount(CSeq*, LONG) override { return 0; }
    IFxChain* GetMidiFxChain(CSeq*, LONG, BOOL) override { return nullptr; }
};

// A track record (chunks 0x24 and 0x5c): number, name, bank, patch, volume, pan, key and velocity
// offsets, time offset, split key, clef, second name, port, channel, mute bits, archived.
std::string TrackRecord(int id, int number, const std::string& name, const std::string& rest) {
    return "chunk " + std::to_string(id) + " u16:" + std::to_string(number) + " str:\"" + name + "\" " + rest;
}

// Two MIDI tracks made by records, the lists that walk them, and the chunks that name a track by
// number, at 480 ticks per quarter note.
const char* const kTrackSong = R"(
magic 0x0300
chunk 0x4a str:9.1.50
chunk 0x0a u16:480
chunk 0x24 u16:4 str:Piano i16:2 i16:5 i16:100 i16:-1 i8:3 i8:-4 i32:240 u8:0 i8:1 str:x i8:2 i8:9 u8:1 u8:1
chunk 0x24 u16:9 str:Bass i16:-1 i16:33 i16:-1 i16:90 i8:0 i8:0 i32:0 u8:48 i8:0 str:"" i8:0 i8:1 u8:0 u8:0
chunk 0x64 str:First str:Second
chunk 0x39 i32:-1 i32:-1
chunk 0x3a u32:5 u32:0x8000
chunk 0x3b n32:1 u32:1 u32:2 n32:1 u32:0x005B0002 u32:100 n32:1 u32:0x005E000F u32:30
chunk 0x3c i32:0 i32:1
chunk 0x56 i32:0x100 i32:0
chunk 0x57 i32:3 i32:4
chunk 0x66 zeros:128
chunk 0x70 n32:2 zeros:32
chunk 0x0c u16:4 i16:3
chunk 0x36 i32:9 u32:2
chunk 0x3f i32:4 n32:1 zeros:152 n32:3 hex:010203
chunk 0x65 i32:9 n32:1 u32:1 zeros:156 n32:2 hex:0102
chunk 0x02 u16:9 n16:1 u16:0 u8:0 u8:0x90 u8:40 u8:100 u16:240
chunk 0x31 u16:4 u32:0 u32:7 u32:1 str:Riff u32:5 zeros:16 n32:2 u32:0x900000F0 u8:60 u8:100 u16:240 u32:0x090001E0 n32:2 u16:12
chunk 0x31 u16:9 u32:1920 u32:7 u32:0
chunk 0x47 u32:7 n32:1 i32:0 u16:0x0535
chunk 0x48 u16:0 u16:1
chunk 0x6c i32:9
chunk 0x5c u16:11 str:Late i16:0 i16:7 i16:-1 i16:-1 i8:0 i8:5 i32:0 u8:0 i8:0 str:"" i8:1 i8:3 u8:0 u8:0
end
)";

TEST_F(LegacySongTest, SongOpensWithTracksEventsMapsAndBank) {
    ASSERT_EQ(Open(kSong), 22);
    CTrack* bass = TrackAt(0);
    CTrack* lead = TrackAt(1);
    ASSERT_TRUE(bass && lead);
    EXPECT_EQ(std::u16string(bass->GetName()), u"Bass | Low");
    EXPECT_EQ(std::u16string(lead->GetName()), u"Lead");
    // 480 ticks per quarter in the file, 960 in the project.
    LONG ticks = -1;
    CEvent e = At(bass, 1, &ticks);
    EXPECT_EQ(ticks, 960);
    EXPECT_EQ(e.GetKind(), EventKind::NOTE);
    EXPECT_EQ(e.GetKey(), 62);
    EXPECT_EQ(e.GetDurationTicks(), 960u);
    e = At(lead, 0, &ticks);
    EXPECT_EQ(ticks, 480);
    EXPECT_EQ(e.GetKind(), EventKind::TEXT);
    EXPECT_EQ(std::u16string(e.GetText().GetString()), u"Hello");
    e = At(lead, 1, &ticks);
    EXPECT_EQ(ticks, 1920);
    EXPECT_EQ(e.GetChannel(), 1);
    e = At(lead, 2, &ticks);
    EXPECT_EQ(ticks, 2880);
    EXPECT_EQ(e.GetKind(), EventKind::WHEEL);
    EXPECT_EQ(e.data1, 0x85);  // the first byte as stored
    EXPECT_EQ(e.data2, 0x05);  // a MIDI data byte: bit 7 dropped

    CTempoMap* tm = opened->GetTempoMap();
    ASSERT_EQ(tm->GetCount(), 2);
    EXPECT_EQ(tm->GetEntry(0).tempo, 12000);
    EXPECT_EQ(tm->GetEntry(1).tempo, 9000);
    EXPECT_EQ(tm->GetEntry(1).tick, 1920);
    CMeterMap* mm = opened->GetMeterMap();
    ASSERT_EQ(mm->GetCount(), 2);
    EXPECT_EQ(mm->GetEntry(0)->key, 1);
    EXPECT_EQ(mm->GetEntry(1)->measure, 3);
    EXPECT_EQ(mm->GetEntry(1)->beats, 3);
    EXPECT_EQ(mm->GetEntry(1)->beatUnit, 3);
    EXPECT_EQ(mm->GetEntry(1)->key, -2);
    CMarkerMap* markers = opened->GetMarkerMap();
    ASSERT_EQ(markers->GetCount(), 2);
    EXPECT_EQ(std::u16string(markers->GetMarker(0).name.GetString()), u"Intro");
    EXPECT_EQ(std::u16string(markers->GetMarker(1).name.GetString()), u"Verse");
    EXPECT_EQ(markers->GetMarkerTicks(markers->GetMarker(0)), 480LL * 65536);
    EXPECT_EQ(markers->GetMarkerTicks(markers->GetMarker(1)), 960LL * 65536);

    CSysxBank* bank = opened->FindSysxBank(0);
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(bank->GetLength(), 4u);
    EXPECT_EQ(std::vector<BYTE>(bank->GetData(), bank->GetData() + 4), (std::vector<BYTE>{0xF0, 0x43, 0x10, 0xF7}));
    EXPECT_TRUE(bank->GetAutoSend());
    EXPECT_EQ(std::u16string(opened->m_info[0].GetString()), u"Demo");
    EXPECT_EQ(opened->GetPlayState(), 3);
    // Read, never written: the project saves as a native one.
    EXPECT_EQ(opened->GetFileType(), kFileTypeNative);
}

TEST_F(LegacySongTest, SavedAsMidiFileMidicsvShowsTheDoubledTimes) {
    TALVO_REQUIRE_TOOL(std::system("midicsv -u >/dev/null 2>&1") != 127, "midicsv is not installed");
    ASSERT_EQ(Open(kSong), 22);
    const std::string path = dir.file("song.mid");
    ASSERT_EQ(SaveProjectToPath(opened, kFileTypeSmf1, CString(LegacyPathText(path).c_str())), 22);
    const auto csv = CommandLines("midicsv '" + path + "' 2>/dev/null");
    ASSERT_FALSE(csv.empty());
    const LONG tb = opened->GetTimebase();
    auto at = [tb](LONG ticks960) { return std::to_string(static_cast<long long>(ticks960) * tb / 960); };
    std::vector<std::string> notes;
    for (const std::string& l : csv)
        if (l.find("Note_on_c") != std::string::npos && l.substr(l.rfind(',') + 2) != "0") notes.push_back(l.substr(l.find(',') + 2));
    EXPECT_EQ(notes, (std::vector<std::string>{at(0) + ", Note_on_c, 0, 60, 100", at(960) + ", Note_on_c, 0, 62, 90",
                                               at(1920) + ", Note_on_c, 1, 64, 80"}));
}

TEST_F(LegacySongTest, ContainerEdges) {
    struct Case {
        const char* name;
        std::string description;
        LONG status;
    } cases[] = {
        {"ends after the version", "magic", 4},
        {"unknown version", "magic 0x0400\nend", 2},
        {"no chunks", "magic\nend", 22},
        {"chunk 0x07 passed over by its length", With("chunk 0x07 zeros:10\nchunk 0x58 u32:3"), 22},
        {"length past the file", "magic\nchunk 0x07 len=100 zeros:10\nend", 4},
        {"negative length", "magic\nchunk 0x07 len=0x80000000 zeros:10\nend", 4},
        {"refused chunk 0x68", With("chunk 0x68 u32:0"), 2},
        {"writer 10.0.0", With("chunk 0x4a str:10.0.0"), 6},
        {"writer 10.1.99", With("chunk 0x4a str:10.1.99"), 6},
        {"writer 9.1.50", With("chunk 0x4a str:9.1.50"), 22},
        {"writer 10.1.101", With("chunk 0x4a str:10.1.101"), 22},
        {"timebase 0", "magic\nchunk 0x0a u16:0\nend", 4},
        {"tempo 0", With("chunk 0x5a n32:1 u32:0 i32:0"), 4},
        {"beat unit 12", With("chunk 0x17 n16:1 u16:1 u8:4 u8:12 i8:0"), 4},
        {"key byte 12", With("chunk 0x03 u32:0 zeros:8 u8:12 zeros:76"), 4},
        {"song header short", With("chunk 0x03 zeros:88"), 4},
        {"packed status below 0x90", With("chunk 0x02 u16:1 n16:1 u16:0 u8:0 u8:0x80 u8:1 u8:1 u16:0"), 4},
        {"id marker not 6", With("chunk 0x1c u16:5 u16:0 u16:1"), 4},
        {"bank number 256", With("chunk 0x14 u16:256 n32:0 u8:0 str:x"), 1},
        {"bank without F0..F7", With("chunk 0x14 u16:1 n32:2 u8:0 str:x hex:0102"), 4},
        {"main bus id far out", With("chunk 0x38 i32:0x10000 i32:0 i32:0"), 4},
        {"stated bus count far out", With("chunk 0x6e u16:0 i32:100000 i32:1"), 4},
        {"length shorter than its record", With("chunk 0x02 len=6 u16:1 n16:1 u16:0 u8:0 u8:0x90 u8:60 u8:1 u16:0"), 4},
    };
    for (const Case& c : cases) EXPECT_EQ(Open(c.description), c.status) << c.name;
}

TEST_F(LegacySongTest, SongHeaderKeyAndPlayState) {
    struct Case {
        int key;
        int play;
        LONG songKey;
        LONG playState;
    } cases[] = {{7, 4, 1, 3}, {10, 2, -2, 0}, {0, 1, 0, 1}, {11, 9, 5, 0}};
    for (const Case& c : cases) {
        // The meter chunk 0x05 carries the song key into the map.
        const std::string song = With("chunk 0x03 u32:0 zeros:8 u8:" + std::to_string(c.key) + " u8:" + std::to_string(c.play) +
                                      " zeros:75\nchunk 0x05 n16:1 zeros:4 u16:1 u8:4 u8:2 zeros:4");
        ASSERT_EQ(Open(song), 22) << c.key;
        EXPECT_EQ(opened->GetMeterMap()->GetEntry(0)->key, c.songKey) << c.key;
        EXPECT_EQ(opened->GetPlayState(), c.playState) << c.key;
    }
}

// The input map of the song header: channels 0 and 1 name the first track, 2 the second.
TEST_F(LegacySongTest, InputMapJoinsTheChannelsOfATrack) {
    stripLink.inputDevices = {0, 3};
    projectServices.stripLink = &stripLink;
    const std::string song = With("chunk 0x01 u16:5 str:A str:\"\" u8:0 i8:0 i8:0 i8:0 u8:0\n"
                                  "chunk 0x01 u16:6 str:B str:\"\" u8:0 i8:0 i8:0 i8:0 u8:0\n"
                                  "chunk 0x03 zeros:40 u8:1 u8:0 u8:0 u8:1 u8:7 hex:090909090909090909090909 zeros:32");
    const LONG status = Open(song);
    ASSERT_EQ(status, 22);
    ASSERT_TRUE(TrackAt(0) && TrackAt(0)->GetStrip().GetInputFilter() && TrackAt(1)->GetStrip().GetInputFilter());
    for (LONG d : {0, 3}) {
        EXPECT_EQ(TrackAt(0)->GetStrip().GetInputFilter()->GetChannelMask(d), 0x0003) << d;
        EXPECT_EQ(TrackAt(1)->GetStrip().GetInputFilter()->GetChannelMask(d), 0x0004) << d;
    }
}

TEST_F(LegacySongTest, SettingsChunks) {
    struct Case {
        int rate;
        LONG format;
    } rates[] = {{24, 0}, {25, 1}, {29, 2}, {30, 3}};
    for (const Case& c : rates) {
        ASSERT_EQ(Open(With("chunk 0x0b u16:" + std::to_string(c.rate) + " u32:90")), 22);
        EXPECT_EQ(opened->GetTempoMap()->GetSmpteFormat(), c.format) << c.rate;
        EXPECT_EQ(opened->GetTempoMap()->GetSmpteOffset(), 90);
    }
    // From and thru in file ticks, 480 per quarter.
    ASSERT_EQ(Open(With("chunk 0x50 u32:0 i32:480 i32:1440")), 22);
    EXPECT_EQ(opened->GetFromTime(), 960);
    EXPECT_EQ(opened->GetThruTime(), 2880);
}

TEST_F(LegacySongTest, EventRecords) {
    // Key 0xBC and velocity 0x90 carry the two high bits; status 0xF7 is a bank reference.
    ASSERT_EQ(Open(With("chunk 0x02 u16:1 n16:2 u16:0 u8:0 u8:0x90 u8:0xBC u8:0x90 u16:10"
                        " u16:1 u8:0 u8:0xF7 u8:200 u8:0 u16:0")),
              22);
    CEvent e = At(TrackAt(0), 0);
    EXPECT_EQ(e.GetKey(), 0x3C);
    EXPECT_EQ(e.GetVelocity(), 0x10);
    EXPECT_EQ(e.GetHighBits(), 3);
    e = At(TrackAt(0), 1);
    EXPECT_EQ(e.GetKind(), EventKind::SYSX);
    EXPECT_EQ(e.value16, 200);
    // Count 0: no stream and no track.
    ASSERT_EQ(Open(With("chunk 0x02 u16:1 n16:0\nchunk 0x12 u16:1 n32:0")), 22);
    EXPECT_EQ(TrackAt(0), nullptr);
    // Without chunk 0x16 a status below 0x90 is passed over by its length; 0xFF takes one data byte.
    ASSERT_EQ(Open(With("chunk 0x12 u16:1 n32:2 u32:0x01000000 text:skipped u32:0xFF000010 u8:7")), 22);
    ASSERT_EQ(Clip(TrackAt(0))->GetEventCount(), 1);
    EXPECT_EQ(At(TrackAt(0), 0).GetKind(), EventKind::SYSX);
    // A text of 40000 bytes is read whole and kept empty; the record after it is in step.
    const std::string big(40000, 'a');
    ASSERT_EQ(Open(With("chunk 0x16 n16:1 str:Text u8:1\nchunk 0x12 u16:1 n32:2 u32:0x01000000 text:" + big +
                        " u32:0xC0000010 u8:5")),
              22);
    ASSERT_EQ(Clip(TrackAt(0))->GetEventCount(), 2);
    EXPECT_TRUE(At(TrackAt(0), 0).GetText().IsEmpty());
    EXPECT_EQ(At(TrackAt(0), 1).GetKind(), EventKind::PATCH);
}

TEST_F(LegacySongTest, NamedCompactStreams) {
    // Bank controllers then a patch, in order: the patch takes the bank and they go.
    ASSERT_EQ(Open(With("chunk 0x23 u16:4 str:Verse n32:3 u32:0xB0000032 u8:0 u8:1 u32:0xB0000033 u8:32 u8:2"
                        " u32:0xC0000034 u8:5")),
              22);
    CStream* clip = Clip(TrackAt(0));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(std::u16string(clip->GetName()), u"Verse");
    EXPECT_EQ(clip->GetEventCount(), 1);
    // Times 100, 50, 60: from the step back on, patches are placed as they are.
    ASSERT_EQ(Open(With("chunk 0x2d u16:4 str:\"\" n32:3 u32:0xB0000064 u8:0 u8:1 u32:0xB0000032 u8:32 u8:2"
                        " u32:0xC000003C u8:5")),
              22);
    EXPECT_EQ(Clip(TrackAt(0))->GetEventCount(), 3);
    // The other bodies: text, expression, hairpin, chord, system-exclusive data.
    ASSERT_EQ(Open(With("chunk 0x30 u16:4 str:x n32:5 u32:0x01000000 text:Hi u32:0x05000001 u16:0 text:dolce"
                        " u32:0x06000002 u16:1 u16:240 u16:0 u16:0 u32:0x07000003 text:Am u8:2 i8:3 i8:1 i8:-1 i8:0"
                        " u32:0x08000004 n16:3 hex:F07EF7")),
              22);
    clip = Clip(TrackAt(0));
    ASSERT_EQ(clip->GetEventCount(), 5);
    EXPECT_EQ(At(TrackAt(0), 1).GetKind(), EventKind::EXPRESSION);
    CEvent hairpin = At(TrackAt(0), 2);
    EXPECT_EQ(hairpin.GetHairpinDirection(), 1);
    EXPECT_EQ(hairpin.GetDurationTicks(), 480u);
    CEvent chord = At(TrackAt(0), 3);
    ASSERT_EQ(chord.GetChordStringCount(), 2u);
    EXPECT_EQ(chord.GetChordFret(0), 3);
    EXPECT_EQ(chord.GetChordFinger(0), 1);
    EXPECT_EQ(chord.GetChordFret(1), -1);
    CEvent sysx = At(TrackAt(0), 4);
    ASSERT_EQ(sysx.GetSysxLength(), 3);
    EXPECT_EQ(sysx.GetSysxData()[1], 0x7E);
    // Count 0: the track is made, no clip. From revision 10 on the chunk is passed over.
    ASSERT_EQ(Open(With("chunk 0x23 u16:4 str:x n32:0")), 22);
    ASSERT_NE(TrackAt(0), nullptr);
    EXPECT_EQ(TrackAt(0)->GetClipCount(), 0);
    ASSERT_EQ(Open(With("chunk 0x58 u32:10\nchunk 0x23 u16:4 str:x n32:1 u32:0x01000000 text:Hi")), 22);
    EXPECT_EQ(TrackAt(0), nullptr);
}

TEST_F(LegacySongTest, TempoChunks) {
    // Whole beats per minute are multiplied by 100; hundredths are taken as they are.
    ASSERT_EQ(Open(With("chunk 0x04 n16:1 u32:0 zeros:4 u16:120 zeros:8")), 22);
    EXPECT_EQ(opened->GetTempoMap()->GetEntry(0).tempo, 12000);
    ASSERT_EQ(Open(With("chunk 0x0f n16:1 u32:0 zeros:4 u16:120 zeros:8")), 22);
    EXPECT_EQ(opened->GetTempoMap()->GetEntry(0).tempo, 120);
    ASSERT_EQ(Open(With("chunk 0x0f n16:0")), 22);
    ASSERT_EQ(opened->GetTempoMap()->GetCount(), 1);
    EXPECT_EQ(opened->GetTempoMap()->GetEntry(0).tempo, 10000);
    // From revision 10 on the older layouts change nothing.
    ASSERT_EQ(Open(With("chunk 0x58 u32:10\nchunk 0x04 n16:1 u32:0 zeros:4 u16:120 zeros:8\nchunk 0x15 n32:1 u16:0 i32:0 u32:0 str:x")), 22);
    EXPECT_EQ(opened->GetTempoMap()->GetEntry(0).tempo, seq->GetTempoMap()->GetEntry(0).tempo);
    EXPECT_EQ(opened->GetMarkerMap()->GetCount(), 0);
}

TEST_F(LegacySongTest, PrescanMetrics) {
    ASSERT_EQ(Open(With("")), 22);
    CProjMetrics& m = GetLastProjMetrics();
    EXPECT_EQ(m.m_nBusCountMin1, 1);
    EXPECT_EQ(m.m_nAuxBusCount, 1);
    EXPECT_EQ(m.m_nMaxAudioOutput, 1);
    EXPECT_EQ(m.m_nMinAudioOutput, 1);
    // A versioned chain of descriptors of versions 1, 2 and 3 (160, 176 and 188 bytes) is passed
    // over in step: the bus record after it is read. Unversioned descriptors are 152 bytes.
    const std::string chain = "i32:3 u32:1 zeros:156 i32:2 zeros:2 u32:2 zeros:172 i32:0 u32:3 zeros:184 i32:1 zeros:1";
    // No reader of the buses' effect chains is at hand: the song opens with the warning that part
    // of it was left out.
    ASSERT_EQ(Open(With("chunk 0x52 i32:0 i32:0 " + chain + " i32:4 i32:0 i32:0 i32:0x7FFFFFFF\n"
                        "chunk 0x38 i32:1 i32:0 i32:1 zeros:152 i32:0 i32:6 i32:0 i32:0")),
              22);
    ASSERT_EQ(opened->GetFileResultCount(), 1);
    EXPECT_EQ(opened->GetFileResultAt(0), kLegacyPartlyRead);
    EXPECT_EQ(m.m_nBusCount, 7);
    // A descriptor version no writer used has no known length: its bus list ends there (read on,
    // the bytes after it would give a bus 20) and the next chunk is read.
    ASSERT_EQ(Open(With("chunk 0x52 i32:0 i32:0 i32:1 u32:5 zeros:5 i32:20 i32:0 i32:0 i32:0x7FFFFFFF\n"
                        "chunk 0x38 i32:1 i32:0 i32:0 i32:0x7FFFFFFF")),
              22);
    EXPECT_EQ(m.m_nBusCount, 2);
}

// A song pre-scanned again (a bundle's reader scans it before its load) counts its tracks once,
// and what a pre-scan counted ends with its load.
TEST_F(LegacySongTest, ASecondPrescanCountsTheTracksOnce) {
    const std::vector<uint8_t> b = BuildLegacySong(kTrackSong).bytes;
    LONG status = -1;
    PrescanLegacySong(seq, b.data(), b.size(), &status);
    ASSERT_EQ(status, 22);
    const LONG once = GetLastProjMetrics().m_nTrackCount;
    ASSERT_EQ(once, 2);
    PrescanLegacySong(seq, b.data(), b.size(), &status);
    ASSERT_EQ(status, 22);
    EXPECT_EQ(GetLastProjMetrics().m_nTrackCount, once);
    EXPECT_EQ(GetProjectLoadContext().legacyTrackCount, once);
    ASSERT_EQ(Open(kTrackSong), 22);
    EXPECT_EQ(GetProjectLoadContext().legacyTrackCount, 0);
    EXPECT_EQ(GetProjectLoadContext().legacyTopologyListCount, 0);
    const LONG tracks = opened->GetTrackCount(FALSE);
    // Scanned once more with the count of the load left behind, then opened again.
    PrescanLegacySong(seq, b.data(), b.size(), &status);
    ASSERT_EQ(Open(kTrackSong), 22);
    EXPECT_EQ(opened->GetTrackCount(FALSE), tracks);
}

TEST_F(LegacySongTest, FileInformationAndBags) {
    ASSERT_EQ(Open(With("chunk 0x1a tag:Title chars:Night\nchunk 0x1a tag:Subtitle chars:Two\n"
                        "chunk 0x1a tag:Instructions chars:Loud\nchunk 0x1a tag:Author chars:Me\n"
                        "chunk 0x1a tag:Copyright hex:A932303230\nchunk 0x1a tag:Keywords chars:k\n"
                        "chunk 0x1a tag:Extra hex:000102\nchunk 0x1a tag:Empty\nchunk 0x19 hex:0A0B\nchunk 0x19")),
              22);
    const std::u16string texts[] = {u"Night", u"Two", u"Loud", u"Me", u"\u00A9" u"2020", u"k"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(std::u16string(opened->m_info[i].GetString()), texts[i]) << i;
    CSeqBagSet* bags = opened->GetBagSet();
    ASSERT_NE(bags, nullptr);
    EXPECT_EQ(bags->GetCount(), 2);  // an empty value makes no bag
    CSeqBag* bag = nullptr;
    ASSERT_TRUE(bags->Find(u"Extra", &bag));
    EXPECT_EQ(std::vector<BYTE>(bag->GetData(), bag->GetData() + bag->GetSize()), (std::vector<BYTE>{0, 1, 2}));
    ASSERT_TRUE(bags->Find(u"FADERS", &bag));
    EXPECT_EQ(bag->GetSize(), 2u);

    struct Case {
        const char* name;
        std::string lines;
        LONG status;
    } cases[] = {
        {"tag cut short", "chunk 0x1a zeros:10", 0},
        {"comments longer than the chunk", "chunk 0x08 u16:9 chars:ab", 4},
        {"bank 0x06 number 64", "chunk 0x06 u8:64 n16:0 u8:0 str:x", 1},
        {"bank 0x4f number 8192", "chunk 0x4f u16:8192 n32:0 u16:0 u8:0 str:x", 1},
        {"bank 0x06 data without F0", "chunk 0x06 u8:1 n16:3 u8:1 str:x hex:4310F7", 4},
        {"bank 0x2c data cut short", "chunk 0x2c u16:1 n32:9 u16:0 u8:1 str:x hex:F0F7", 4},
    };
    for (const Case& c : cases) EXPECT_EQ(Open(With(c.lines)), c.status) << c.name;

    // A repeated tag keeps the first bag; the song opens with the warning in its set.
    ASSERT_EQ(Open(With("chunk 0x1a tag:X chars:a\nchunk 0x1a tag:X chars:bc\nchunk 0x1a tag:Title chars:T")), 22);
    ASSERT_TRUE(opened->GetBagSet()->Find(u"X", &bag));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bag->GetData()), bag->GetSize()), "a");
    EXPECT_EQ(std::u16string(opened->m_info[0].GetString()), u"T");
    ASSERT_EQ(opened->GetFileResultCount(), 1);
    EXPECT_EQ(opened->GetFileResultAt(0), kLegacyPartlyRead);
}

// Under the Japanese setting (code page 932) the first single-byte copyright sign becomes (C); a
// double-byte character whose second byte is 0xA9 is left whole.
TEST_F(LegacySongTest, CopyrightSignUnderTheJapaneseSetting) {
    ASSERT_TRUE(SetAnsiCodePage(932));
    const LONG status = Open(With("chunk 0x1a tag:Copyright hex:81A941A9A9"));
    const std::u16string copyright = opened ? std::u16string(opened->m_info[4].GetString()) : u"";
    SetAnsiCodePage(1252);
    ASSERT_EQ(status, 22);
    // python3: b'\x81\xa9A'.decode('cp932') == '\u2190A'; then "(C)" and the second sign as 932 reads it.
    EXPECT_EQ(copyright.substr(0, 5), u"\u2190A(C)");
    EXPECT_EQ(copyright.size(), 6u);
}

TEST_F(LegacySongTest, CommentsInTheOemCodePage) {
    // '@', "one", a line feed, "two" and two bytes of code page 437 (python3: 'éü').
    ASSERT_EQ(Open(With("chunk 0x08 n16:10 hex:406F6E650A74776F8281")), 22);
    EXPECT_TRUE(opened->m_commentFlag);
    EXPECT_EQ(std::u16string(opened->m_notes.GetString()), u"one\r\ntwo\u00E9\u00FC");
    ASSERT_EQ(Open(With("chunk 0x08 n16:3 chars:abc")), 22);
    EXPECT_FALSE(opened->m_commentFlag);
    EXPECT_EQ(std::u16string(opened->m_notes.GetString()), u"abc");
}

// Texts of the file against python3's codecs: track names in the ANSI code page (1252, or 932
// under the Japanese setting), the comments in the OEM code page 437.
TEST_F(LegacySongTest, TextsDecodeAsPythonCodecsDo) {
    TALVO_REQUIRE_TOOL(std::system("python3 -c 1 >/dev/null 2>&1") == 0, "python3 is not installed");
    auto python = [](const std::string& hex, const char* codec) {
        const std::vector<std::string> out = CommandLines(
            "python3 -c \"import sys; print(bytes.fromhex(sys.argv[1]).decode(sys.argv[2]).encode('utf-16-le').hex())\" " +
            hex + " " + codec);
        std::u16string text;
        if (out.empty()) return text;
        const std::vector<uint8_t> b = legacysong::Hex(out[0]);
        for (size_t i = 0; i + 1 < b.size(); i += 2) text += static_cast<char16_t>(b[i] | (b[i + 1] << 8));
        return text;
    };
    struct Case {
        UINT codePage;
        const char* codec;
        const char* hex;
    } cases[] = {
        {1252, "cp1252", "809A9FA9C4E9FF"},          // euro, s caron, Y diaeresis, copyright, Latin letters
        {1252, "cp1252", "416263"},
        {932, "cp932", "82A093FA967B8CEAB1DF"},     // hiragana a, kanji, half-width katakana
        {932, "cp932", "8160815C41"},               // wave dash and em dash as the code page maps them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        ASSERT_TRUE(SetAnsiCodePage(c.codePage));
        const std::string bytes(reinterpret_cast<const char*>(legacysong::Hex(c.hex).data()), std::strlen(c.hex) / 2);
        const LONG status = Open(With("chunk 0x18 u16:1 str:\"" + bytes + "\""));
        const std::u16string name = opened && TrackAt(0) ? std::u16string(TrackAt(0)->GetName()) : u"";
        SetAnsiCodePage(1252);
        ASSERT_EQ(status, 22);
        const std::u16string expected = python(c.hex, c.codec);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(name, expected);
    }
    // Comments: every high byte of code page 437 the ANSI page would read otherwise.
    const char* oem = "809BA8B0C5DBE0E3EAFBFD";
    const std::string bytes(reinterpret_cast<const char*>(legacysong::Hex(oem).data()), std::strlen(oem) / 2);
    ASSERT_EQ(Open(With("chunk 0x08 n16:11 chars:\"" + bytes + "\"")), 22);
    EXPECT_EQ(std::u16string(opened->m_notes.GetString()), python(oem, "cp437"));
}

// Wide strings: the units as python3's UTF-16 decoder reads them, and counts the bytes cannot
// hold refused without reading on.
TEST(LegacyWideString, UnitsDecodeAsPythonAndCountsAreHeldToTheChunk) {
    TALVO_REQUIRE_TOOL(std::system("python3 -c 1 >/dev/null 2>&1") == 0, "python3 is not installed");
    const char* texts[] = {
        "4200610073007300",  // Bass
        "C400AC20",          // A diaeresis, euro sign
        "E5652C67",          // two kanji
        "3CD8B5DF4100",      // a surrogate pair, then A
    };
    for (const char* hex : texts) {
        SCOPED_TRACE(hex);
        const std::vector<uint8_t> units = legacysong::Hex(hex);
        std::vector<uint8_t> bytes = {static_cast<uint8_t>(units.size() / 2), 0, 0, 0};
        bytes.insert(bytes.end(), units.begin(), units.end());
        bytes.push_back(0x7F);  // the next field
        LONG status = 22;
        LegacyCursor c(bytes.data(), bytes.size(), &status);
        std::u16string text;
        ASSERT_TRUE(ReadLegacyWideString(c, &text));
        EXPECT_EQ(status, 22);
        EXPECT_EQ(c.pos, bytes.size() - 1);
        const std::vector<std::string> out = CommandLines(
            std::string("python3 -c \"import sys; print(bytes.fromhex(sys.argv[1]).decode('utf-16-le').encode().hex())\" ") +
            hex);
        ASSERT_EQ(out.size(), 1u);
        const std::vector<uint8_t> utf8 = legacysong::Hex(out[0]);
        EXPECT_EQ(Utf16ToUtf8(text), std::string(utf8.begin(), utf8.end()));
    }
    struct Edge {
        const char* hex;
        size_t limit;
        BOOL ok;
        LONG status;
        size_t pos;
    } edges[] = {
        {"000000004100", 6, TRUE, 22, 4},      // count 0: an empty text, nothing more read
        {"030000004100420043", 9, FALSE, 4, 9},   // three units, two and a half left
        {"FFFFFFFF41004200", 8, FALSE, 4, 8},   // a count no file holds, refused before any allocation
        {"0200000041004200", 6, FALSE, 4, 6},   // the chunk ends after one unit though the file goes on
        {"020000", 3, FALSE, 4, 3},              // the count itself cut short
    };
    for (const Edge& e : edges) {
        SCOPED_TRACE(e.hex);
        const std::vector<uint8_t> bytes = legacysong::Hex(e.hex);
        LONG status = 22;
        LegacyCursor c(bytes.data(), bytes.size(), &status);
        c.limit = e.limit;
        std::u16string text = u"old";
        EXPECT_EQ(ReadLegacyWideString(c, &text), e.ok);
        EXPECT_EQ(status, e.status);
        EXPECT_EQ(c.pos, e.pos);
        EXPECT_TRUE(text.empty());
    }
}

TEST_F(LegacySongTest, BankLayoutsAndSoundFontFiles) {
    ASSERT_EQ(Open(With("chunk 0x06 u8:63 n16:2 u8:1 str:Old hex:F0F7\n"
                        "chunk 0x14 u16:255 n32:2 u8:0x31 str:Mid hex:F0F7\n"
                        "chunk 0x2c u16:8191 n32:3 u16:7 u8:1 str:New hex:F001F7\n"
                        "chunk 0x4f u16:300 n32:0 u16:1 u8:1 str:None\n"
                        "chunk 0x37 u32:2 str:a.sf2\nchunk 0x37 u32:2 str:b.sf2\nchunk 0x37 u32:5 str:c.sf2")),
              22);
    struct Bank {
        LONG number;
        BOOL flag;
        LONG value;
        const char16_t* name;
        DWORD length;
    } banks[] = {{63, TRUE, 0, u"Old", 2}, {255, TRUE, 3, u"Mid", 2}, {8191, TRUE, 7, u"New", 3}};
    for (const Bank& b : banks) {
        CSysxBank* bank = opened->FindSysxBank(b.number);
        ASSERT_NE(bank, nullptr) << b.number;
        EXPECT_EQ(bank->GetAutoSend(), b.flag) << b.number;
        EXPECT_EQ(bank->GetPort(), b.value) << b.number;
        EXPECT_EQ(std::u16string(bank->GetName()), b.name) << b.number;
        EXPECT_EQ(bank->GetLength(), b.length) << b.number;
    }
    EXPECT_EQ(opened->FindSysxBank(300), nullptr);  // no data: no bank
    CSoundFontBanks* fonts = opened->GetSoundFontBanks();
    ASSERT_NE(fonts, nullptr);
    EXPECT_EQ(fonts->GetCount(), 2);
    LPCWSTR path = nullptr;
    ASSERT_TRUE(fonts->GetBankFile(2, &path));
    EXPECT_EQ(std::u16string(path), u"b.sf2");
}

// The settings groups: the song header's bytes, the settings chunk's values and the metronome,
// output and loop chunks, each field routed to its member.
TEST_F(LegacySongTest, SettingsGroups) {
    // Song header: output word 300 at 15, flags 1, 1, 0 (O5 set), 1 at 17-20, loop enable, end 960
    // file ticks, rewind, start 480, click bytes 1 0 1 4, input 7, armed, presets 1 (100, 110, 120), O4 from 0xFF.
    ASSERT_EQ(Open(With("chunk 0x03 zeros:15 u16:300 u8:1 u8:1 u8:0 u8:1 u8:1 u32:960 u8:1 u32:480 u8:1 u8:0 u8:1 u8:4"
                        " zeros:3 u16:7 zeros:17 u8:1 u8:9 u8:100 u8:110 u8:120 zeros:15 u8:0xFF zeros:11")),
              22);
    const CSeqOutputProps& out = opened->m_outputProps;
    EXPECT_EQ(out.m_outWord1, 300u);
    EXPECT_TRUE(out.m_outFlag1 && out.m_outFlag2 && out.m_outFlag4 && out.m_fastCpu && out.m_outFlag3);
    const CSeqShuttleProps& loop = opened->m_loop;
    EXPECT_TRUE(loop.m_loopEnable && loop.m_rewindToLoopStart && loop.m_loopArmed);
    EXPECT_EQ(loop.m_loopStart, 960LL << 16);  // 480 per quarter in the file
    EXPECT_EQ(loop.m_loopEnd, 1920LL << 16);
    const CMetronome& m = opened->m_metronome;
    EXPECT_TRUE(m.m_clickPlayback && !m.m_clickRecording && m.m_reserved);
    EXPECT_EQ(m.m_countInLength, 4);
    EXPECT_EQ(opened->m_inputProps.m_inputWord, 7u);
    CTempoMap* tm = opened->GetTempoMap();
    EXPECT_EQ(tm->GetPresetIndex(), 2);  // 9 is taken as 2
    EXPECT_EQ(tm->GetPreset(0), 100);
    EXPECT_EQ(tm->GetPreset(2), 120);

    // The settings chunk: 33 values, the metronome in its own order.
    ASSERT_EQ(Open(With("chunk 0x5b i32:2 i32:240 i32:1 i32:0 i32:1 i32:0 i32:1 u32:77 i32:1 i32:0 i32:1 i32:10 i32:20"
                        " i32:1 i32:1 i32:2 i32:1 i32:0 i32:1 i32:0 i32:3 i32:9 i32:40 i32:120 i32:41 i32:90 i32:8"
                        " u32:0 u32:55 i32:60 i32:70 i32:80 i32:1")),
              22);
    EXPECT_EQ(opened->GetPlayState(), 2);
    EXPECT_EQ(opened->GetTimebase(), 240);
    EXPECT_TRUE(opened->m_outputProps.m_fastCpu && !opened->m_outputProps.m_outFlag1 && opened->m_outputProps.m_outFlag4);
    EXPECT_EQ(opened->m_outputProps.m_outWord1, 77u);
    EXPECT_EQ(opened->m_loop.m_loopStart, 10LL << 16);  // as stored, not rescaled
    EXPECT_EQ(opened->m_loop.m_loopEnd, 20LL << 16);
    const CMetronome& n = opened->m_metronome;
    const LONG got[] = {n.m_countInLength, n.m_countInUnit, n.m_port, n.m_channel, n.m_accentNote,
                        n.m_accentVelocity, n.m_normalNote, n.m_normalVelocity, n.m_noteLength};
    EXPECT_EQ(std::vector<LONG>(std::begin(got), std::end(got)), (std::vector<LONG>{2, 1, 3, 9, 40, 120, 41, 90, 8}));
    EXPECT_FALSE(n.m_reserved);
    EXPECT_EQ(opened->m_inputProps.m_inputWord, 55u);
    EXPECT_EQ(opened->GetTempoMap()->GetPresetIndex(), 1);
    EXPECT_EQ(opened->GetTempoMap()->GetPreset(1), 70);

    // Metronome chunks of the older layouts; 0x2b's port and channel sign-extended.
    ASSERT_EQ(Open(With("chunk 0x2b u16:1 u16:1 u16:2 u16:0 u16:99 u16:99 u16:1 u16:0 u16:37 u16:127 u16:38 u16:64"
                        " u16:0xFFFF u16:5\nchunk 0x40 u16:3 u16:1")),
              22);
    const CMetronome& k = opened->m_metronome;
    const LONG got2[] = {k.m_countInLength, k.m_countInUnit, k.m_port, k.m_channel, k.m_accentNote, k.m_accentVelocity,
                         k.m_normalNote, k.m_normalVelocity};
    EXPECT_EQ(std::vector<LONG>(std::begin(got2), std::end(got2)), (std::vector<LONG>{3, 1, -1, 5, 37, 127, 38, 64}));
    EXPECT_TRUE(k.m_speaker && !k.m_midiNote);
    ASSERT_EQ(Open(With("chunk 0x2f u16:0 u16:1 u16:2 u16:1 u16:0 u16:1 u16:50 u16:110 u16:51 u16:70 u16:12 u16:2 u16:4\n"
                        "chunk 0x11 u16:0xFFFE u16:6 u16:44 u16:99 u16:3 u32:0")),
              22);
    const CMetronome& q = opened->m_metronome;
    const LONG got3[] = {q.m_port, q.m_channel, q.m_accentNote, q.m_normalNote, q.m_accentVelocity, q.m_normalVelocity, q.m_noteLength};
    EXPECT_EQ(std::vector<LONG>(std::begin(got3), std::end(got3)), (std::vector<LONG>{0, 6, 44, 44, 99, 99, 3}));
    EXPECT_EQ(q.m_countInLength, 2);
    // From revision 10 on the metronome chunks change nothing.
    ASSERT_EQ(Open(With("chunk 0x58 u32:10\nchunk 0x40 u16:3 u16:1")), 22);
    EXPECT_EQ(opened->m_metronome.m_countInLength, seq->m_metronome.m_countInLength);

    // Output words and the output port list.
    struct PortCase {
        int v;
        LONG count;
    } ports[] = {{-1, 0}, {5, 1}, {0x1FF, 1}};
    for (const PortCase& p : ports) {
        ASSERT_EQ(Open(With("chunk 0x1f u16:1 u16:9\nchunk 0x2e i16:" + std::to_string(p.v))), 22) << p.v;
        EXPECT_EQ(opened->m_outputProps.m_portList1Count, p.count) << p.v;
        if (p.count) {
            EXPECT_EQ(opened->m_outputProps.m_portList1[0], p.v & 0xFF) << p.v;
        }
        EXPECT_TRUE(opened->m_outputProps.m_outFlag5);
        EXPECT_EQ(opened->m_outputProps.m_outWord2, 9u);
    }
    // Loop, From and Thru as stored; the unused chunks are read in step.
    ASSERT_EQ(Open(With("chunk 0x69 i64:65536 i64:131072 i64:100 i64:200\nchunk 0x10 zeros:14\nchunk 0x4b u16:1")), 22);
    EXPECT_EQ(opened->m_loop.m_loopStart, 65536);
    EXPECT_EQ(opened->m_loop.m_loopEnd, 131072);
    EXPECT_EQ(opened->GetFromTime(), 100);
    EXPECT_EQ(opened->GetThruTime(), 200);
    EXPECT_EQ(Open(With("chunk 0x5b zeros:128")), 4);
}

// The two texts of a track header are joined in a 127-byte buffer: a longer pair is cut there.
TEST_F(LegacySongTest, JoinedTrackNamesAreBounded) {
    const std::string a(100, 'a');
    const std::string b(100, 'b');
    ASSERT_EQ(Open(With("chunk 0x01 u16:1 str:" + a + " str:" + b + " u8:0 i8:0 i8:0 i8:0 u8:0\n"
                        "chunk 0x01 u16:2 str:" + a + a.substr(0, 27) + " str:\"\" u8:0 i8:0 i8:0 i8:0 u8:0")),
              22);
    const std::string joined = a + " | " + b.substr(0, 24);
    EXPECT_EQ(std::u16string(TrackAt(0)->GetName()), std::u16string(joined.begin(), joined.end()));
    EXPECT_EQ(std::u16string(TrackAt(1)->GetName()).size(), 127u);
}

TEST_F(LegacySongTest, TrackPropertiesByNumber) {
    ASSERT_EQ(Open(With("chunk 0x01 u16:3 str:Bass str:\"\" u8:0 i8:0 i8:0 i8:0 u8:0x12\n"
                        "chunk 0x18 u16:3 str:Drums\nchunk 0x0e u16:3 i16:33\nchunk 0x1e u16:3 i16:-1\n"
                        "chunk 0x13 u16:3 i16:127 i16:-1\nchunk 0x1b u16:3 i32:-240\nchunk 0x1d u16:3 u8:60 i8:2 u16:0\n"
                        "chunk 0x09 u16:4 i16:48\nchunk 0x1d u16:4 u8:0 i8:-3 u16:0\nchunk 0x13 u16:4 i16:-1 i16:127")),
              22);
    CTrack* drums = TrackAt(0);
    CTrack* other = TrackAt(1);
    ASSERT_TRUE(drums && other);
    EXPECT_EQ(std::u16string(drums->GetName()), u"Drums");
    EXPECT_TRUE(drums->GetStrip().IsArchived());  // flags 0x12: muted and archived
    EXPECT_EQ(drums->GetStrip().GetPatch(), 33);
    EXPECT_EQ(drums->GetStrip().GetBank(), -1);
    EXPECT_EQ(drums->GetStrip().GetTimeOffset(), -480);  // file ticks at 480 per quarter
    EXPECT_EQ(drums->m_staffClef, -127);  // split staff at key 60
    EXPECT_EQ(drums->m_staffParam, 60);
    EXPECT_EQ(other->GetStrip().GetTimeOffset(), 96);
    EXPECT_EQ(other->m_staffClef, -3);
    EXPECT_EQ(other->m_staffParam, 0);
    // Chunk 0x6f: a MIDI track's velocity offset (truncated) and its description; other versions
    // are passed over.
    ASSERT_EQ(Open(With("chunk 0x6f u32:1 u16:3 hex:CDCCCCCCCCCC2940 str:\"Lead line\"\nchunk 0x6f u32:2 u16:8")), 22);
    ASSERT_NE(TrackAt(0), nullptr);
    EXPECT_EQ(TrackAt(0)->GetStrip().GetVelocityOffset(), 12);  // 12.9
    EXPECT_EQ(TrackAt(0)->m_userText, CString(u"Lead line"));
    EXPECT_EQ(TrackAt(1), nullptr);
    // A record cut short is refused; the number alone makes the track.
    EXPECT_EQ(Open(With("chunk 0x13 u16:3 i16:127")), 4);
    ASSERT_EQ(Open(With("chunk 0x18 u16:9 str:\"\"")), 22);
    EXPECT_NE(TrackAt(0), nullptr);
}

// Records 0x24 and 0x5c make the tracks by number (7, 3, 7 give display indexes 0, 1, 0) and set
// every property they hold.
TEST_F(LegacySongTest, TrackRecords) {
    const std::string piano = "i16:2 i16:5 i16:100 i16:-1 i8:3 i8:-4 i32:240 u8:0 i8:1 str:x i8:2 i8:9 u8:1 u8:1";
    ASSERT_EQ(Open(With(TrackRecord(0x24, 7, "Piano", piano) + "\n" +
                        TrackRecord(0x24, 3, "Bass", "i16:-1 i16:33 i16:-1 i16:-1 i8:0 i8:0 i32:0 u8:48 i8:0 str:\"\" i8:0 i8:1 u8:0 u8:0") +
                        "\n" + TrackRecord(0x5c, 7, "Keys", "i16:2 i16:6 i16:100 i16:-1 i8:3 i8:-4 i32:240 u8:0 i8:1 str:x i8:2 i8:9 u8:1 u8:1"))),
              22);
    CTrack* keys = TrackAt(0);
    CTrack* bass = TrackAt(1);
    ASSERT_TRUE(keys && bass);
    EXPECT_EQ(TrackAt(2), nullptr);
    EXPECT_EQ(std::u16string(keys->GetName()), u"Keys");
    const CStrip& k = keys->GetStrip();
    EXPECT_EQ(k.GetBank(), 2);
    EXPECT_EQ(k.GetPatch(), 6);
    EXPECT_EQ(k.GetKeyOffset(), 3);
    EXPECT_EQ(k.GetVelocityOffset(), -4);
    EXPECT_EQ(k.GetTimeOffset(), 480);  // 240 at 480 per quarter
    EXPECT_EQ(keys->m_staffClef, 1);
    EXPECT_EQ(keys->m_staffParam, 0);
    EXPECT_EQ(k.GetOutput(), 2);
    EXPECT_EQ(k.GetChannel(), 9);
    EXPECT_EQ(k.GetMuteBits() & CStrip::kMuteExplicit, CStrip::kMuteExplicit);
    EXPECT_TRUE(k.IsArchived());
    EXPECT_FALSE(keys->IsAudioTrack());
    EXPECT_EQ(std::u16string(bass->GetName()), u"Bass");
    EXPECT_EQ(bass->GetStrip().GetPatch(), 33);
    EXPECT_EQ(bass->m_staffClef, -127);  // split staff at key 48
    EXPECT_EQ(bass->m_staffParam, 48);
    EXPECT_EQ(bass->GetStrip().GetMuteBits() & CStrip::kMuteExplicit, 0);
    EXPECT_FALSE(bass->GetStrip().IsArchived());

    // From revision 10 on, 0x24 is passed over whole; 0x5c is read, its velocity byte an offset.
    const std::string rest = "i16:0 i16:1 i16:-1 i16:-1 i8:0 i8:5 i32:0 u8:0 i8:0 str:\"\" i8:-1 i8:0 u8:0 u8:0";
    ASSERT_EQ(Open(With("chunk 0x58 u32:10\n" + TrackRecord(0x24, 1, "Old", rest))), 22);
    EXPECT_EQ(TrackAt(0), nullptr);
    ASSERT_EQ(Open(With("chunk 0x58 u32:12\n" + TrackRecord(0x5c, 1, "New", "i16:0 i16:1 i16:-1 i16:-1 i8:0 i8:5 i32:0 u8:0 i8:0 str:\"\" i8:0 i8:0 u8:0 u8:0"))), 22);
    ASSERT_NE(TrackAt(0), nullptr);
    EXPECT_EQ(TrackAt(0)->GetStrip().GetVelocityOffset(), 5);

    // Number 2047 is the special track: id 2047, no display index; the next number takes index 0.
    // The special track needs its connection holder from the track link.
    FakeTrackLink trackLink;
    projectServices.trackLink = &trackLink;
    ASSERT_EQ(Open(With(TrackRecord(0x5c, 2047, "Sys", "i16:0 i16:1 i16:-1 i16:-1 i8:0 i8:0 i32:0 u8:0 i8:0 str:\"\" i8:0 i8:0 u8:0 u8:0") +
                        "\nchunk 0x18 u16:5 str:Five")),
              22);
    CTrack* special = nullptr;
    ASSERT_TRUE(opened->HasTrackId(CTrack::kSystemTrackId) && SUCCEEDED(opened->GetTrackById(CTrack::kSystemTrackId, &special)));
    EXPECT_TRUE(special->IsSystemTrack());
    ASSERT_NE(TrackAt(0), nullptr);
    EXPECT_EQ(std::u16string(TrackAt(0)->GetName()), u"Five");
    CSeq::Close(opened);
    opened = nullptr;
    projectServices.trackLink = nullptr;

    struct Case {
        const char* name;
        std::string lines;
        LONG status;
    } cases[] = {
        {"record cut short", "chunk 0x5c u16:1 str:A i16:0 i16:0", 4},
        {"name past the chunk", "chunk 0x5c u16:1 len=3 u16:1 u8:200", 4},
        // Without a legacy bus routing an audio output stays on the default one.
        {"audio output without routing", TrackRecord(0x24, 1, "Audio", "i16:0 i16:0 i16:0 i16:0 i8:0 i8:0 i32:0 u8:0 i8:0 str:\"\" i8:-1 i8:0 u8:0 u8:0"), 22},
    };
    for (const Case& c : cases) EXPECT_EQ(Open(With(c.lines)), c.status) << c.name;
}

// An audio output goes to the legacy bus routing with its output code (-1 - the highest audio
// output of the pre-scan - the port) and the track's port becomes -1.
TEST_F(LegacySongTest, TrackRecordAudioOutputs) {
    RecordingBusRouting buses;
    const std::string audio = "i16:-1 i16:-1 i16:-1 i16:-1 i8:0 i8:127 i32:0 u8:0 i8:0 str:\"\" i8:";
    ASSERT_EQ(ReadDirect(With(TrackRecord(0x24, 1, "Vox", audio + "-1 i8:0 u8:0 u8:0") + "\n" +
                              TrackRecord(0x24, 2, "Gtr", audio + "-2 i8:0 u8:0 u8:0")),
                         &buses),
              22);
    ASSERT_EQ(buses.calls.size(), 2u);
    // The default buses come first, of the pre-scan's counts (outputs 1 and 2, one aux bus), and
    // the lists are let go at the end.
    EXPECT_EQ(buses.topologyCount, 2);
    EXPECT_EQ(buses.auxCount, 1);
    EXPECT_EQ(buses.ended, 1);
    // With the buses built, the track ids come from the project's counter.
    ASSERT_TRUE(buses.calls[0].first && buses.calls[1].first);
    EXPECT_EQ(std::u16string(buses.calls[0].first->GetName()), u"Vox");
    EXPECT_EQ(buses.calls[0].second, -2);
    EXPECT_EQ(std::u16string(buses.calls[1].first->GetName()), u"Gtr");
    EXPECT_EQ(buses.calls[1].second, -1);
    EXPECT_NE(buses.calls[0].first->GetId(), buses.calls[1].first->GetId());
    for (const auto& call : buses.calls) {
        CTrack* track = call.first;
        EXPECT_EQ(SeqTrack(track->GetId()), track);
        EXPECT_EQ(track->GetStrip().GetOutput(), -1);
        EXPECT_TRUE(track->IsAudioTrack());
        // The velocity byte is the audio pan there, not an offset.
        EXPECT_EQ(track->GetStrip().GetVelocityOffset(), 0);
    }
    // Default buses the graph refuses leave the song to open with warning 15.
    buses.beginAnswer = E_FAIL;
    EXPECT_EQ(ReadDirect(With(TrackRecord(0x5c, 1, "Vox", audio + "-1 i8:0 u8:0 u8:0")), &buses), 22);
    ASSERT_EQ(seq->GetFileResultCount(), 1);
    EXPECT_EQ(seq->GetFileResultAt(0), 15);
    EXPECT_EQ(buses.ended, 2);
    buses.beginAnswer = S_OK;
    // A connection that fails fails the load with 0.
    buses.answer = E_FAIL;
    EXPECT_EQ(ReadDirect(With(TrackRecord(0x5c, 1, "Vox", audio + "-1 i8:0 u8:0 u8:0")), &buses), 0);
    // Without legacy buses the song still opens, on the default output, with warning 15 kept.
    EXPECT_EQ(ReadDirect(With(TrackRecord(0x5c, 1, "Vox", audio + "-1 i8:0 u8:0 u8:0")), nullptr), 22);
    ASSERT_EQ(seq->GetFileResultCount(), 1);
    EXPECT_EQ(seq->GetFileResultAt(0), 15);
    ASSERT_NE(SeqTrack(0), nullptr);
    EXPECT_EQ(SeqTrack(0)->GetStrip().GetOutput(), -1);
}

// The lists in file track order and the chunks that address a track by number.
// A track record leaves its strip with the bank method of the instrument on the record's final
// port and channel; a later bank method chunk still overrides it.
TEST_F(LegacySongTest, TrackRecordsTakeTheBankMethodOfTheirPortsInstrument) {
    stripLink.methodFromMap = 3;
    projectServices.stripLink = &stripLink;
    ASSERT_EQ(Open(kTrackSong), 22);
    CTrack* piano = TrackAt(0);
    CTrack* bass = TrackAt(1);
    CTrack* late = TrackAt(2);
    ASSERT_TRUE(piano && bass && late);
    EXPECT_EQ(piano->GetStrip().GetBankSelectMethod(), 3);
    EXPECT_EQ(late->GetStrip().GetBankSelectMethod(), 3);
    EXPECT_EQ(bass->GetStrip().GetBankSelectMethod(), 2);  // chunk 0x36
    const auto asked = [&](const std::string& what) {
        return std::find(stripLink.log.begin(), stripLink.log.end(), what) != stripLink.log.end();
    };
    EXPECT_TRUE(asked("method? 2 9"));  // the piano's port and channel
    EXPECT_TRUE(asked("method? 1 3"));  // the late track's
}

TEST_F(LegacySongTest, PerTrackListsAndNumberedChunks) {
    stripLink.inputDevices = {0, 3};
    projectServices.stripLink = &stripLink;
    RackPlugIns plugIns;
    plugIns.rack.ids = {GUID{1, 2, 3, {4}}, GUID{5, 6, 7, {8}}};
    projectServices.midiPlugIns = &plugIns;
    // The second track plays the rack's second synth.
    std::string song = kTrackSong;
    const std::string synths = "chunk 0x70 n32:2 zeros:32";
    song.replace(song.find(synths), synths.size(), "chunk 0x70 n32:2 zeros:16 hex:05000000060007000800000000000000");
    ASSERT_EQ(Open(song), 22);
    CTrack* piano = TrackAt(0);
    CTrack* bass = TrackAt(1);
    ASSERT_TRUE(piano && bass);
    EXPECT_EQ(piano->m_userText, CString(u"First"));
    EXPECT_EQ(bass->m_userText, CString(u"Second"));
    ASSERT_TRUE(piano->GetStrip().GetInputFilter() && bass->GetStrip().GetInputFilter());
    for (LONG d : {0, 3}) {
        EXPECT_EQ(piano->GetStrip().GetInputFilter()->GetChannelMask(d), 0x0005) << d;
        EXPECT_EQ(bass->GetStrip().GetInputFilter()->GetChannelMask(d), 0x8000) << d;
    }
    EXPECT_EQ(piano->GetStrip().m_channelTableA[2], 100);
    EXPECT_EQ(bass->GetStrip().m_channelTableB[15], 30);
    EXPECT_EQ(bass->GetStrip().m_channelTableA[2], 0);
    EXPECT_EQ(piano->GetStrip().GetOutput(), 2);  // no synth named
    // Chunk 0x3c holds the bass's output: the synth output chunk after it leaves the record's port.
    EXPECT_EQ(bass->GetOutputHold(), 1u);
    EXPECT_EQ(bass->GetStrip().GetOutput(), 0);
    EXPECT_EQ(bass->GetStrip().GetBankSelectMethod(), 2);
    // Without the hold the bass plays rack entry 1 after no hardware output.
    std::string released = song;
    released.replace(released.find("chunk 0x3c i32:0 i32:1"), 22, "chunk 0x3c i32:0 i32:0");
    ASSERT_EQ(Open(released), 22);
    bass = TrackAt(1);
    piano = TrackAt(0);
    EXPECT_EQ(bass->GetOutputHold(), 0u);
    EXPECT_EQ(bass->GetStrip().GetOutput(), 1);
    // Each track's MIDI-effects chain holds its plug-in with the state the file gave it.
    auto chainOf = [this](CTrack* t) {
        IFxChain* chain = nullptr;
        return opened->GetMidiFxInsert(t->GetId(), &chain, FALSE) ? static_cast<RecordedMidiFxChain*>(chain) : nullptr;
    };
    ASSERT_TRUE(chainOf(piano) && chainOf(bass));
    ASSERT_EQ(chainOf(piano)->fx.size(), 1u);
    EXPECT_EQ(chainOf(piano)->fx[0]->state, (std::vector<BYTE>{1, 2, 3}));
    ASSERT_EQ(chainOf(bass)->fx.size(), 1u);
    EXPECT_EQ(chainOf(bass)->fx[0]->state, (std::vector<BYTE>{1, 2}));
    // The effect chunks consume their records: the events after them are read.
    ASSERT_NE(Clip(bass), nullptr);
    EXPECT_EQ(At(bass, 0).GetKey(), 40);

    // Controller table entries outside the sixteen channels, and other controllers, change nothing.
    ASSERT_EQ(Open(With(TrackRecord(0x24, 1, "A", "i16:0 i16:0 i16:0 i16:0 i8:0 i8:0 i32:0 u8:0 i8:0 str:\"\" i8:0 i8:0 u8:0 u8:0") +
                        "\nchunk 0x3b n32:0 n32:3 u32:0x005B0010 u32:5 u32:0x005BFFFF u32:6 u32:0x00070001 u32:7")),
              22);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(TrackAt(0)->GetStrip().m_channelTableA[i], 0) << i;
        EXPECT_EQ(TrackAt(0)->GetStrip().m_channelTableB[i], 64) << i;
    }
    // A list longer than the tracks: the rest is passed over with the chunk.
    ASSERT_EQ(Open(With(TrackRecord(0x24, 1, "A", "i16:0 i16:0 i16:0 i16:0 i8:0 i8:0 i32:0 u8:0 i8:0 str:\"\" i8:0 i8:0 u8:0 u8:0") +
                        "\nchunk 0x64 str:One str:Two str:Three")),
              22);
    EXPECT_EQ(TrackAt(0)->m_userText, CString(u"One"));
    EXPECT_EQ(TrackAt(1), nullptr);

    const std::string one = TrackRecord(0x24, 1, "A", "i16:0 i16:0 i16:0 i16:0 i8:0 i8:0 i32:0 u8:0 i8:0 str:\"\" i8:0 i8:0 u8:0 u8:0") + "\n";
    struct Case {
        const char* name;
        std::string lines;
        LONG status;
    } cases[] = {
        {"description cut short", one + "chunk 0x64 u8:5 chars:ab", 4},
        {"mask cut short", one + "chunk 0x3a u16:5", 4},
        {"output switches cut short", one + "chunk 0x66 zeros:63", 4},
        {"engine pairs past the chunk", one + "chunk 0x3b n32:0x7FFFFFFF", 4},
        {"negative entry count", one + "chunk 0x3b n32:0 n32:-1", 4},
        {"entries past the chunk", one + "chunk 0x3b n32:0 n32:2 u32:0x005B0001 u32:1", 4},
        {"synth entries past the chunk", one + "chunk 0x70 n32:1000 zeros:16", 4},
        {"negative synth count", one + "chunk 0x70 n32:-1", 4},
        {"effects past the chunk", one + "chunk 0x3f i32:1 n32:1000 zeros:152 u32:0", 4},
        {"effect state past the chunk", one + "chunk 0x3f i32:1 n32:1 zeros:152 u32:100 zeros:4", 4},
        {"versioned effect cut short", one + "chunk 0x65 i32:1 n32:1 zeros:159", 4},
        {"bank method cut short", one + "chunk 0x36 i32:1 u16:0", 4},
        {"no track for a negative number", "chunk 0x36 i32:-1 u32:3", 22},
        {"lists without tracks", "chunk 0x64 str:One\nchunk 0x3b n32:0 n32:5", 22},
    };
    for (const Case& c : cases) EXPECT_EQ(Open(With(c.lines)), c.status) << c.name;
    ASSERT_EQ(Open(With("chunk 0x36 i32:-1 u32:3")), 22);
    EXPECT_EQ(TrackAt(0), nullptr);
}

// Chunk 0x0c keeps loop counts of 2 and more for the end of the load.
TEST_F(LegacySongTest, LoopCounts) {
    std::map<CTrack*, LONG> loops;
    ASSERT_EQ(ReadDirect(With("chunk 0x0c u16:1 i16:1\nchunk 0x0c u16:2 i16:4\nchunk 0x0c u16:3 i16:-2"), nullptr, &loops), 22);
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops.begin()->first, SeqTrack(1));
    EXPECT_EQ(loops.begin()->second, 4);
}

// Chunk 0x31: a stream the file numbers, with a bank reference record, and a linked copy of it on
// another track at its own start; chunk 0x47 gives the stream's notes their tablature bits.
TEST_F(LegacySongTest, IdentifiedStreamsAndTablature) {
    const std::string source =
        "chunk 0x31 u16:1 u32:999 u32:7 u32:1 str:Riff u32:5 zeros:16 n32:3 u32:0x900000F0 u8:60 u8:100 u16:240 "
        "u32:0x090001E0 n32:2 u16:12 u32:0x900002D0 u8:64 u8:90 u16:240\n";
    ASSERT_EQ(Open(With("chunk 0x31 u16:1 u32:0 u32:7 u32:0\n" + source +  // a copy before its source makes nothing
                        "chunk 0x31 u16:2 u32:1920 u32:7 u32:0\n"
                        "chunk 0x47 u32:7 n32:2 i32:0 u16:0x0535 i32:2 u16:0x0003\n"
                        "chunk 0x47 u32:8 n32:1 i32:0 u16:1\n"
                        "chunk 0x48 u16:2 u16:0xBEEF\nchunk 0x6c i32:9")),
              22);
    CTrack* first = TrackAt(0);
    CTrack* second = TrackAt(1);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->GetClipCount(), 1);
    CStream* riff = Clip(first);
    EXPECT_EQ(std::u16string(riff->GetName()), u"Riff");
    EXPECT_EQ(riff->GetCachedIndex(), 5);
    ASSERT_EQ(riff->GetEventCount(), 3);
    LONG ticks = -1;
    CEvent e = At(first, 1, &ticks);
    EXPECT_EQ(e.GetKind(), EventKind::SYSX);
    EXPECT_EQ(ticks, 960);
    e = At(first, 0, &ticks);
    EXPECT_EQ(e.GetTabString(), 5);
    EXPECT_FALSE(e.GetTabFlag());
    EXPECT_EQ(e.GetTabBits(), 0x29);
    const LONG sourceTicks = ticks;
    e = At(first, 2);
    EXPECT_EQ(e.GetKey(), 64);
    EXPECT_EQ(e.GetTabString(), 3);
    EXPECT_TRUE(e.GetTabFlag());
    // The copy shares the events, tablature bits included, and begins at its own start.
    ASSERT_EQ(second->GetClipCount(), 1);
    ASSERT_EQ(Clip(second)->GetEventCount(), 3);
    e = At(second, 0, &ticks);
    EXPECT_EQ(e.GetKey(), 60);
    EXPECT_EQ(e.GetTabString(), 5);
    EXPECT_EQ(sourceTicks, 480);
    EXPECT_EQ(ticks, 3840);
    EXPECT_EQ(opened->GetMarkerMap()->GetDefaultPitch(), 9);
    EXPECT_EQ(opened->GetRecordPlacement(), 2);
    EXPECT_EQ(opened->GetRecordPlacementWord(), 0xBEEF);

    struct Case {
        const char* name;
        std::string lines;
        LONG status;
    } cases[] = {
        {"tablature index past the stream", source + "chunk 0x47 u32:7 n32:1 i32:3 u16:0", 4},
        {"negative tablature index", source + "chunk 0x47 u32:7 n32:1 i32:-1 u16:0", 4},
        {"tablature entries past the chunk", source + "chunk 0x47 u32:7 n32:1000 i32:0 u16:0", 4},
        {"bank reference of 3 bytes", "chunk 0x31 u16:1 u32:0 u32:7 u32:1 str:\"\" u32:0 zeros:16 n32:1 u32:0x09000000 n32:3 u16:1 u8:0", 4},
        {"record placement cut short", "chunk 0x48 u16:0", 4},
        {"marker map value cut short", "chunk 0x6c u16:0", 4},
        {"source without records", "chunk 0x31 u16:1 u32:0 u32:7 u32:1 str:x u32:0 zeros:16 n32:0\nchunk 0x31 u16:2 u32:0 u32:7 u32:0", 22},
    };
    for (const Case& c : cases) EXPECT_EQ(Open(With(c.lines)), c.status) << c.name;
    // From revision 10 on both chunks are passed over whole.
    ASSERT_EQ(Open(With("chunk 0x58 u32:10\n" + source + "chunk 0x47 u32:7 n32:1 i32:99 u16:0")), 22);
    EXPECT_EQ(TrackAt(0), nullptr);
}

// Chunk 0x59 at 480 ticks a quarter: a stream with its header (origin at tick 480, length 1920),
// full records of every kind family, a linked copy on another track sharing events and clip, and
// streams that end up empty going into the discard set.
const char* const kNoEnvelope = "guid:F35A36A3-276D-11D4-8550-009027DC745A";
const char* const kClipGuid = "guid:11111111-2222-3333-4444-555555555555";

std::string HeaderedStream(int track, const std::string& name, DWORD kind, const std::string& body,
                           const std::string& envelope = kNoEnvelope, DWORD version = 1, DWORD number = 7) {
    return "chunk 0x59 i32:" + std::to_string(track) + " u32:" + std::to_string(version) +
           " u32:1 i64:0xFFFF000001E00000 u32:1 i64:0xFFFF000000000000 u32:1 i64:0xFFFF000007800000"
           " guid:0A0B0C0D-0102-0304-0506-0708090A0B0C u32:0 str:" + name + " u32:" + std::to_string(number) + " i32:0 " + envelope + " " + kClipGuid +
           " u32:" + std::to_string(kind) + (body.empty() ? "" : " " + body);
}

TEST_F(LegacySongTest, HeaderedStreamsReadEveryRecordKindAndLinkTheirCopies) {
    const std::string records =
        "u32:3 zeros:16 n32:9 "
        // note at 720: high bits 3, key 60, velocity 100, 240 long, tab flag 0, string 5, value 9
        "i64:0xFFFF000002D00000 u8:0x93 i32:3 i32:188 i32:100 i32:240 i32:0 i32:5 i32:9 "
        "i64:0xFFFF000003C00000 u8:0xB1 i32:7 i32:99 "          // controller 7 = 99 at 960
        "i64:0xFFFF000003C00000 u8:0xC2 i32:5 i32:12 i32:0x1234 "  // bank 5, patch 12
        "i64:0xFFFF000003C00000 u8:0xF3 "                          // no event, nothing more read
        "i64:0xFFFF000003C00000 u8:11 "                            // no event
        "i64:0xFFFF000004B00000 u8:1 str:Hi "                      // text at 1200
        "i64:0xFFFF000004B00000 u8:0x70 i32:4 i32:0x1234 i32:77 "  // NRPN on channel 4
        "i64:0xFFFF000004B00000 u8:0xE5 i32:9000 "                 // wheel
        // a segment from 1440 lasting 240, values -0.5 and 7 clamped, curve 2, spare -1
        "i64:0xFFFF000005A00000 u8:10 u32:1 u32:1 i64:0xFFFF000005A00000 u32:1 i64:0xFFFF000000F00000 "
        "i64:0xBFE0000000000000 i64:0x401C000000000000 u32:2 i32:-1";
    ASSERT_EQ(Open(With(HeaderedStream(1, "Verse", 1, records) + "\n" + HeaderedStream(2, "Copy", 0, "") + "\n" +
                        HeaderedStream(3, "Lonely", 0, "", kNoEnvelope, 1, 9) + "\n" +  // a copy whose number names nothing
                        "chunk 0x59 i32:4 u32:1 u32:1 i64:0xFFFF000000000000 u32:1 i64:0xFFFF000000000000 u32:1 "
                        "i64:0xFFFF000000000000 zeros:16 u32:0 str:Odd u32:8 i32:1 " + std::string(kNoEnvelope) + " " +
                        "guid:99999999-2222-3333-4444-555555555555 u32:1 u32:0 zeros:16 n32:2 "
                        "i64:0xFFFF000000000000 u8:0x80 i64:0xFFFF000000000000 u8:0x65")),  // kinds with no event
              22);
    CTrack* first = TrackAt(0);
    CTrack* second = TrackAt(1);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->GetClipCount(), 1);
    CStream* verse = Clip(first);
    EXPECT_EQ(std::u16string(verse->GetName()), u"Verse");
    EXPECT_EQ(verse->GetCachedIndex(), 3);
    EXPECT_EQ(verse->GetStart().GetFixedTicks(), 0);
    EXPECT_EQ(verse->GetLength().GetFixedTicks(), 3840LL * 65536);  // 1920 file ticks
    EXPECT_EQ(verse->GetAbsoluteStart().GetFixedTicks(), 960LL * 65536);
    ASSERT_EQ(verse->GetEventCount(), 7);
    LONG ticks = -1;
    CEvent e = At(first, 0, &ticks);
    EXPECT_EQ(ticks, 1440);
    EXPECT_EQ(e.GetKind(), EventKind::NOTE);
    EXPECT_EQ(e.GetChannel(), 3);
    EXPECT_EQ(e.GetKey(), 60);
    EXPECT_EQ(e.GetVelocity(), 100);
    EXPECT_EQ(e.GetHighBits(), 3);
    EXPECT_EQ(e.GetDurationTicks(), 480u);
    EXPECT_FALSE(e.GetTabFlag());
    EXPECT_EQ(e.GetTabString(), 5);
    EXPECT_EQ(e.GetTabBits(), 9);
    e = At(first, 1, &ticks);
    EXPECT_EQ(ticks, 1920);
    EXPECT_EQ(e.GetKind(), EventKind::CONTROL);
    EXPECT_EQ(e.GetCtrlNum(), 7);
    EXPECT_EQ(e.GetCtrlVal(), 99);
    e = At(first, 2);
    EXPECT_EQ(e.GetKind(), EventKind::PATCH);
    EXPECT_EQ(e.attr, 5);
    EXPECT_EQ(e.data1, 12);
    EXPECT_EQ(e.data2, 0x34);
    e = At(first, 3, &ticks);
    EXPECT_EQ(ticks, 2400);
    EXPECT_EQ(e.GetKind(), EventKind::TEXT);
    EXPECT_EQ(std::u16string(e.GetText()), u"Hi");
    e = At(first, 4);
    EXPECT_EQ(e.GetKind(), EventKind::NRPN);
    EXPECT_EQ(e.GetChannel(), 4);
    EXPECT_EQ(e.GetCtrlNum(), 0x1234);
    EXPECT_EQ(e.GetCtrlVal(), 77);
    e = At(first, 5);
    EXPECT_EQ(e.GetKind(), EventKind::WHEEL);
    EXPECT_EQ(e.GetValue14(), 9000);
    e = At(first, 6, &ticks);
    EXPECT_EQ(ticks, 2880);
    ASSERT_NE(e.GetShapeEvent(), nullptr);
    EXPECT_EQ(e.GetShapeEvent()->GetStartValue(), 0.0);
    EXPECT_EQ(e.GetShapeEvent()->GetEndValue(), 1.0);
    EXPECT_EQ(e.GetShapeEvent()->GetCurve(), 2);
    EXPECT_EQ(e.GetShapeEvent()->GetSpare(), -1);
    // The copy shares the events and the clip object; the streams left empty are gone.
    ASSERT_EQ(second->GetClipCount(), 1);
    EXPECT_EQ(Clip(second)->GetStore(), verse->GetStore());
    IClip* a = nullptr;
    IClip* b = nullptr;
    verse->GetClip(&a);
    Clip(second)->GetClip(&b);
    EXPECT_TRUE(a && a == b);
    if (a) a->Release();
    if (b) b->Release();
    EXPECT_EQ(TrackAt(2)->GetClipCount(), 0);
    EXPECT_EQ(TrackAt(3)->GetClipCount(), 0);

    struct Case {
        const char* name;
        std::string lines;
        LONG status;
    } cases[] = {
        {"header of version 2", HeaderedStream(1, "x", 1, records, kNoEnvelope, 2), 4},
        {"time of version 2", HeaderedStream(1, "x", 1, "u32:0 zeros:16 n32:1 i64:0 u8:10 u32:1 u32:2 i64:0"), 4},
        {"count past the chunk", HeaderedStream(1, "x", 1, "u32:0 zeros:16 n32:5 i64:0xFFFF000000000000 u8:0xB0 i32:1 i32:2"), 4},
        {"chord pairs past the chunk", HeaderedStream(1, "x", 1, "u32:0 zeros:16 n32:1 i64:0 u8:7 str:C i32:100000 i32:1"), 4},
        {"sysex past the chunk", HeaderedStream(1, "x", 1, "u32:0 zeros:16 n32:1 i64:0 u8:8 i32:9 u8:0xF0"), 4},
        {"seconds that are no number", HeaderedStream(1, "x", 1, "u32:0 zeros:16 n32:1 i64:0x7FF0000000000001 u8:0xB0 i32:1 i32:2"), 4},
        // The fuzzer's wave event lay -5.8e303 s away; no song reaches a year (3.2e7 s) either way.
        {"seconds past any song", HeaderedStream(1, "x", 1, "u32:0 zeros:16 n32:1 i64:0xFF00FA0001E00000 u8:0xB0 i32:1 i32:2"), 4},
        {"seconds a year and more before", HeaderedStream(1, "x", 1, "u32:0 zeros:16 n32:1 i64:0xc197d78400000000 u8:0xB0 i32:1 i32:2"), 4},
        {"seconds a year and more after", HeaderedStream(1, "x", 1, "u32:0 zeros:16 n32:1 i64:0x418312d000000000 u8:0xB0 i32:1 i32:2"), 4},
        {"envelope name past the chunk", HeaderedStream(1, "x", 1, "", "guid:12345678-0000-0000-0000-000000000000 zeros:84 n32:99"), 4},
        {"a stream cut inside its header", "chunk 0x59 i32:1 u32:1 u32:1 i64:0", 4},
    };
    for (const Case& c : cases) EXPECT_EQ(Open(With(c.lines)), c.status) << c.name;
}

// Streams with an envelope part, in a project whose engine gives an automation document.
class LegacyEnvelopeSongTest : public LegacySongTest {
protected:
    void SetUp() override {
        docEngine.doc = doc.Unk();
        projectServices.engineObjects = &docEngine;
        LegacySongTest::SetUp();
    }
    FakeDoc doc;
    SmfDocEngineObjects docEngine;
};

TEST_F(LegacyEnvelopeSongTest, AnOldTrackEnvelopeBindsUnderItsNewTargetAndAnUnboundOneIsDropped) {
    // An envelope part of the old track form: its target is renamed before the binding.
    const std::string segment =
        "u32:0 zeros:16 n32:1 i64:0xFFFF000001E00000 u8:10 u32:1 u32:1 i64:0xFFFF000001E00000 u32:1 "
        "i64:0xFFFF000000F00000 i64:0 i64:0x3FF0000000000000 u32:1 i32:-1";
    const std::string oldTrack =
        "guid:B7BDD9AA-001C-11D4-8544-009027DC745A guid:B7BDD965-001C-11D4-8544-009027DC745A u32:3 "
        "guid:00000000-0000-0000-0000-000000000000 guid:B7BDD966-001C-11D4-8544-009027DC745A "
        "guid:00000000-0000-0000-0000-000000000000 guid:B7BDD94F-001C-11D4-8544-009027DC745A u32:2 n32:3 "
        "u16:0x56 u16:0x6F u16:0x6C guid:00000000-0000-0000-0000-000000000000";
    ASSERT_EQ(Open(With(HeaderedStream(1, "Env", 1, segment, oldTrack))), 22);
    ASSERT_EQ(TrackAt(0)->GetClipCount(), 1);
    CStream* env = Clip(TrackAt(0));
    ASSERT_NE(env->PeekEnvelopeConnection(), nullptr);
    GUID type = GUID_NULL, container = GUID_NULL;
    DWORD param = 0;
    int containerNumber = 0;
    env->PeekEnvelopeConnection()->GetParameterAttributes(&type, &param);
    env->PeekEnvelopeConnection()->GetContainerAttributes(&container, &containerNumber, nullptr);
    EXPECT_EQ(type, (GUID{0xf12efb40, 0x5389, 0x11d4, {0x8e, 0xce, 0x00, 0x10, 0x4b, 0xc9, 0x25, 0x03}}));
    EXPECT_EQ(param, 2u);
    EXPECT_EQ(container, (GUID{0xb7bdd965, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}}));
    EXPECT_EQ(containerNumber, 3);
    ASSERT_EQ(env->GetEventCount(), 1);
    EXPECT_NE(At(TrackAt(0), 0).GetShapeEvent(), nullptr);

    // Without a document to bind in, the same stream is set aside with the load's other leftovers.
    docEngine.doc = nullptr;
    ASSERT_EQ(Open(With(HeaderedStream(1, "Env", 1, segment, oldTrack))), 22);
    EXPECT_EQ(TrackAt(0)->GetClipCount(), 0);
}

// A track link that makes the real notation layouts, as the program's does.
template <class T>
struct LayoutNotation final : ITrackNotation {
    T* object = T::Create();
    ~LayoutNotation() { delete object; }
    IPersistStreamInit* GetPersistFace() override { return object->GetPersistStreamInitFace(); }
    void Free() override { delete this; }
};
struct LayoutTrackLink final : FakeTrackLink {
    ITrackNotation* CreatePercLayout() override { return new LayoutNotation<CPercLayout>; }
    ITrackNotation* CreateTabLayout() override { return new LayoutNotation<CTabLayout>; }
};

// Chunk 0x32 gives a track its percussion layout from the layout's byte form, chunk 0x46 its
// tablature settings; a damaged layout is refused and the track keeps the one it had.
TEST_F(LegacySongTest, PercussionAndTablatureLayoutsByTrackNumber) {
    LayoutTrackLink link;
    projectServices.trackLink = &link;
    // Default note 40, binding 572; two bindings: note 36 and note 38.
    const std::string perc = "chunk 0x32 u16:1 u8:40 u32:572 u16:2 u8:36 u32:0x00010224 u8:38 u32:0x00000426";
    const std::string tab = "chunk 0x46 i32:1 i32:1 i32:1 i32:2 i32:3 i32:4 i32:5 i32:6 i32:0 n32:4 i32:40 i32:45 i32:50 i32:55";
    ASSERT_EQ(Open(With(perc + "\n" + tab)), 22);
    CTrack* track = TrackAt(0);
    ASSERT_NE(track, nullptr);
    CPercLayout* layout = track->GetPercLayout() ? dynamic_cast<CPercLayout*>(track->GetPercLayout()->GetPersistFace()) : nullptr;
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->GetBindingCount(), 2);
    EXPECT_TRUE(layout->HasBinding(36));
    EXPECT_TRUE(layout->HasBinding(38));
    EXPECT_FALSE(layout->HasBinding(40));
    // The layout writes back the bytes it was read from.
    std::vector<BYTE> blob(layout->GetBlobSize());
    ASSERT_TRUE(layout->WriteBlob(blob.data(), static_cast<DWORD>(blob.size())));
    EXPECT_EQ(blob, BuildLegacySong("fields u8:40 u32:572 u16:2 u8:36 u32:0x00010224 u8:38 u32:0x00000426").bytes);
    CTabLayout* tabs = dynamic_cast<CTabLayout*>(track->GetTabLayout()->GetPersistFace());
    ASSERT_NE(tabs, nullptr);
    EXPECT_TRUE(tabs->IsEnabled());
    EXPECT_EQ(tabs->GetOption4(), 5);
    ASSERT_EQ(tabs->GetStringCount(), 4);
    EXPECT_EQ(tabs->GetStringNote(1), 40);
    EXPECT_EQ(tabs->GetStringNote(4), 55);

    struct Case {
        const char* name;
        std::string lines;
        LONG status;
    } cases[] = {
        {"a layout one byte short", "chunk 0x32 u16:1 u8:40 u32:572 u16:2 u8:36 u32:1 u8:38 u16:0", 4},
        {"a layout of more bindings than bytes", "chunk 0x32 u16:1 u8:40 u32:572 u16:0xFFFF", 4},
        {"a layout with a byte over", "chunk 0x32 u16:1 u8:40 u32:572 u16:0 u8:0", 4},
        {"a header cut short", "chunk 0x32 u16:1 u8:40", 4},
        {"nine strings", "chunk 0x46 i32:1 zeros:32 n32:9 zeros:36", 4},
        {"strings cut short", "chunk 0x46 i32:1 zeros:32 n32:4 zeros:8", 4},
    };
    for (const Case& c : cases) EXPECT_EQ(Open(With(c.lines)), c.status) << c.name;
    // Without a link that makes layouts, a percussion layout cannot be made.
    projectServices.trackLink = nullptr;
    EXPECT_EQ(Open(With(perc)), 0);
}

// Chunk 0x66 switches the output streams of an audio track's engine node, the j-th value for
// stream j; streams past the node's count and tracks without a node are left alone.
TEST_F(LegacySongTest, OutputSwitchesReachTheEngineNodesStreams) {
    struct Node final : talvotest::NullAudioProcessorOf<> {
        DWORD count = 4;
        std::vector<std::pair<LONG, BOOL>> switched;
        HRESULT GetOutputStreamCount(DWORD* n) override {
            *n = count;
            return S_OK;
        }
        HRESULT EnableOutputStream(LONG position, BOOL on) override {
            switched.emplace_back(position, on);
            return S_OK;
        }
    };
    struct EngineTrack final : CAudTrack {
        Node* node = nullptr;
        void SetBusValue(DWORD) override {}
        DWORD GetBusValue() override { return 0; }
        DWORD GetNodeValue() override { return 0; }
        HRESULT Rebuild(LONG) override { return S_OK; }
        void SetInputEcho(BOOL) override {}
        IAudioProcessor* GetGraphNode() override { return node; }
    };
    struct Bridge final : CNoEngineAudBridge {
        std::map<LONG, EngineTrack>* tracks = nullptr;
        void AddAudioEvent(CStream*, CEvent*) override {}
        void RemoveAudioEvent(CStream*, CEvent*) override {}
        void RemoveAllAudio(CStream*) override {}
        void Refresh() override {}
        CAudTrack* GetAudTrack(LONG id) override {
            auto it = tracks->find(id);
            return it == tracks->end() ? nullptr : &it->second;
        }
    };
    struct Engine final : SmfEngineObjects {
        std::map<LONG, EngineTrack> tracks;
        CSeqAudBridge* CreateAudioBridge(CSeq*, CAudDocument*) override {
            auto* b = new Bridge;
            b->tracks = &tracks;
            return b;
        }
    } engine;
    Node node;
    engine.tracks[0].node = &node;  // the first track has a node; the second an engine track without one
    engine.tracks[1];
    projectServices.engineObjects = &engine;
    const std::string one = TrackRecord(0x24, 1, "A", "i16:0 i16:0 i16:0 i16:0 i8:0 i8:0 i32:0 u8:0 i8:0 str:\"\" i8:0 i8:0 u8:0 u8:0") + "\n";
    const std::string two = TrackRecord(0x24, 2, "B", "i16:0 i16:0 i16:0 i16:0 i8:0 i8:0 i32:0 u8:0 i8:0 str:\"\" i8:0 i8:0 u8:0 u8:0") + "\n";
    ASSERT_EQ(Open(With(one + two + "chunk 0x66 u32:1 u32:0 u32:7 u32:0 zeros:48 u32:1 zeros:60")), 22);
    // Four streams: values 1 to 3 reach streams 1 to 3; the fourth value and later have no stream.
    const std::vector<std::pair<LONG, BOOL>> expected = {{1, TRUE}, {2, FALSE}, {3, TRUE}};
    EXPECT_EQ(node.switched, expected);
    // The project goes before the engine objects it was made with.
    CSeq::Close(opened);
    opened = nullptr;
    projectServices.engineObjects = &legacyEngine;
}

// Chunks 0x3f and 0x65 put MIDI effects into a track's insert: the descriptor's class, name and
// words reach the chain, each plug-in loads its state, one that cannot be made has its state
// passed over, and an audio track's chunk changes nothing.
TEST_F(LegacySongTest, MidiEffectRecordsFillTheTracksInsert) {
    const std::string one = TrackRecord(0x24, 1, "A", "i16:0 i16:0 i16:0 i16:0 i8:0 i8:0 i32:0 u8:0 i8:0 str:\"\" i8:0 i8:0 u8:0 u8:0") + "\n";
    const std::string name = "chars:Arp zeros:125";
    ASSERT_EQ(Open(With(one + "chunk 0x3f i32:1 n32:3 "
                              "guid:11111111-0000-0000-0000-000000000001 " + name + " u32:5 u32:6 n32:2 hex:AABB "
                              "guid:FFFFFFFF-0000-0000-0000-000000000002 " + name + " u32:0 u32:0 n32:3 hex:CCCCCC "
                              "guid:11111111-0000-0000-0000-000000000003 " + name + " u32:0 u32:0 n32:0\n"
                              "chunk 0x65 i32:1 n32:1 u32:9 guid:22222222-0000-0000-0000-000000000004 " + name +
                              " u32:7 u32:8 u32:1 n32:1 hex:DD")),
              22);
    IFxChain* face = nullptr;
    ASSERT_TRUE(opened->GetMidiFxInsert(TrackAt(0)->GetId(), &face, FALSE));
    auto* chain = static_cast<RecordedMidiFxChain*>(face);
    ASSERT_EQ(chain->fx.size(), 3u);
    EXPECT_EQ(chain->fx[0]->classId.Data1, 0x11111111u);
    EXPECT_EQ(chain->fx[0]->state, (std::vector<BYTE>{0xAA, 0xBB}));
    EXPECT_EQ(chain->fx[1]->classId.Data4[7], 3);  // the one that could not be made is left out
    EXPECT_TRUE(chain->fx[1]->state.empty());
    EXPECT_EQ(chain->fx[2]->classId.Data1, 0x22222222u);
    EXPECT_EQ(chain->fx[2]->state, (std::vector<BYTE>{0xDD}));
    // The descriptor as the chain takes it: the name, the words; the versioned one with its third.
    const std::vector<BYTE>& d = chain->descriptors[2];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data() + 20)), "Arp");
    EXPECT_EQ(persistio::GetU32(d.data() + 148), 7u);
    EXPECT_EQ(persistio::GetU32(d.data() + 152), 8u);
    EXPECT_EQ(persistio::GetU32(d.data() + 156), 1u);
    EXPECT_EQ(persistio::GetU32(chain->descriptors[0].data() + 156), 0u);

    struct Case {
        const char* name;
        std::string lines;
        LONG status;
        size_t plugIns;  // a damaged file leaves no project
    } cases[] = {
        {"a state the plug-in refuses", one + "chunk 0x3f i32:1 n32:1 guid:00000BAD-0000-0000-0000-000000000000 zeros:136 n32:1 u8:0", 4, 0},
        {"a state past the chunk", one + "chunk 0x3f i32:1 n32:1 zeros:152 u32:9 u8:0", 4, 0},
        {"an audio track", TrackRecord(0x24, 1, "A", "i16:0 i16:0 i16:0 i16:0 i8:0 i8:0 i32:0 u8:0 i8:0 str:\"\" i8:-1 i8:0 u8:0 u8:0") +
                               "\nchunk 0x3f i32:1 n32:1 zeros:152 n32:1 u8:0", 22, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Open(With(c.lines)), c.status) << c.name;
        IFxChain* got = nullptr;
        const size_t n = opened && TrackAt(0) && opened->GetMidiFxInsert(TrackAt(0)->GetId(), &got, FALSE)
                             ? static_cast<RecordedMidiFxChain*>(got)->fx.size() : 0;
        EXPECT_EQ(n, c.plugIns) << c.name;
    }
}

// Every prefix of the song is refused with 2 or 4; only the whole file opens.
TEST_F(LegacySongTest, EveryPrefixIsRefused) {
    for (const char* description : {kSong, kTrackSong}) {
        const std::vector<uint8_t> song = BuildLegacySong(description).bytes;
        for (size_t i = 0; i < song.size(); ++i) {
            const LONG status = Open(std::vector<uint8_t>(song.begin(), song.begin() + static_cast<long>(i)));
            ASSERT_TRUE(status == 2 || status == 4) << i << ": " << status;
        }
        EXPECT_EQ(Open(song), 22);
    }
}

// Edge values in every count and length field: a status comes back, never a crash or a hang.
TEST_F(LegacySongTest, EdgeValuesInEveryCountField) {
    const unsigned long long values[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (const char* description : {kSong, kTrackSong}) {
        const LegacySongFile song = BuildLegacySong(description);
        for (const LegacyField& f : song.counts) {
            for (unsigned long long v : values) {
                std::vector<uint8_t> bytes = song.bytes;
                for (int i = 0; i < f.width; ++i) bytes[f.offset + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
                const LONG status = Open(bytes);
                EXPECT_TRUE(status == 22 || status == 0 || status == 1 || status == 2 || status == 4 || status == 6)
                    << f.offset << " = " << v << ": " << status;
            }
        }
    }
}


// ---- The audio side ----------------------------------------------------------------------------

// The stored form of the test audio events: "FAKA", i32 length, u8 tempo lock, u16 velocity. They
// follow the tempo, so that their times stay musical in a project without a sample rate.
std::string AudioRecord(int length, int velocity) {
    return "chars:FAKA i32:" + std::to_string(length) + " u8:1 u16:" + std::to_string(velocity);
}

// The audio layers' readers as a test sees them: every call kept in order, each record read as
// one u32 (so that a reader out of step shows), the answers set by the test.
struct RecordingAudioReaders final : ILegacyAudioReaders {
    std::vector<std::string> calls;
    HRESULT clipAnswer = S_OK, offsetAnswer = S_OK, beginAnswer = S_OK, waveAnswer = S_OK, commitAnswer = S_OK;
    HRESULT engineAnswer = S_OK, effectsAnswer = S_OK, keepAnswer = S_FALSE, referAnswer = S_OK;
    bool leaveOnScratch = false;  // each clip record leaves a clip on the scratch track
    std::vector<CTrack*> scratchTracks;
    std::vector<ULONGLONG> wavePositions;
    CSeq* kept = nullptr;

    static DWORD ReadU32(IStream* s) {
        BYTE b[4] = {};
        ULONG got = 0;
        s->Read(b, 4, &got);
        return got == 4 ? persistio::GetU32(b) : 0xFFFFFFFF;
    }
    static std::string Hex(DWORD v) {
        char text[16];
        std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(v));
        return text;
    }
    HRESULT LoadAudioClip(CStream* clip, LONG index, IStream* file, CTrack* scratch) override {
        const DWORD tag = ReadU32(file);
        (void)clip;
        calls.push_back("clip " + std::to_string(index) + " " + Hex(tag));
        scratchTracks.push_back(scratch);
        if (leaveOnScratch && !CStream::Create(scratch, 1, 0)) return E_OUTOFMEMORY;
        return clipAnswer;
    }
    HRESULT KeepScratchTrack(CSeq*, CTrack* scratch) override {
        calls.push_back("keep");
        if (keepAnswer == S_OK) kept = scratch->GetProject(), keptTrack = scratch;
        return keepAnswer;
    }
    HRESULT SetLegacyOffset(CAudEvent* audio, LONG value) override {
        calls.push_back("offset " + std::to_string(static_cast<FakeAudEvent*>(audio)->length) + " " + std::to_string(value));
        return offsetAnswer;
    }
    HRESULT SetLegacyPair(CSeq*, DWORD a, DWORD b) override {
        pairs.emplace_back(a, b);
        return S_OK;
    }
    std::vector<std::pair<DWORD, DWORD>> pairs;
    HRESULT BeginWaveBatch(CSeq*) override {
        calls.push_back("begin");
        return beginAnswer;
    }
    HRESULT ReadWaveData(CAudEvent* audio, IStream* file) override {
        const DWORD tag = ReadU32(file);
        calls.push_back("wave " + std::to_string(static_cast<FakeAudEvent*>(audio)->length) + " " + Hex(tag));
        return tag == 0xBAD ? waveAnswer : S_OK;
    }
    HRESULT CommitWaveBatch(CSeq*) override {
        calls.push_back("commit");
        return commitAnswer;
    }
    void AbortWaveBatch(CSeq*) override { calls.push_back("abort"); }
    HRESULT LoadEngineState(CSeq*, IStream* file) override {
        calls.push_back("engine " + Hex(ReadU32(file)));
        return engineAnswer;
    }
    // The chains' bytes here are the status the reader gives.
    HRESULT LoadEffects(CSeq*, IStream* file, BOOL versioned, LONG* status) override {
        *status = static_cast<LONG>(ReadU32(file));
        calls.push_back(std::string(versioned ? "effects versioned " : "effects ") + std::to_string(*status));
        return effectsAnswer;
    }
    HRESULT LoadTopologyEffects(CSeq*, IStream* file, BOOL versioned, LONG* status) override {
        *status = static_cast<LONG>(ReadU32(file));
        calls.push_back(std::string(versioned ? "topology versioned " : "topology ") + std::to_string(*status));
        return effectsAnswer;
    }
    HRESULT LoadRemoteControl(CSeq*, IStream* file, LONG* status) override {
        *status = static_cast<LONG>(ReadU32(file));
        calls.push_back("remote " + std::to_string(*status));
        return S_OK;
    }
    HRESULT SyncAllTracks(CSeq*) override {
        calls.push_back("sync");
        return S_OK;
    }
    HRESULT ReferEmbeddedWave(CSeq*, CAudEvent* audio, LPCWSTR, ULONGLONG position) override {
        wavePositions.push_back(position);
        static_cast<FakeAudEvent*>(audio)->length = 441;
        return referAnswer;
    }
    CTrack* keptTrack = nullptr;
};

// A song at 480 ticks a quarter: track 1 holds a stream of three audio records (at 0, 480 and
// 960, stored velocities 32767, 0 and 16384) around a note, track 2 a headered stream with one
// audio record at 480; then the per-event chunks, and a stream read after the clip records.
std::string AudioSong(const std::string& perEvent) {
    return "magic\nchunk 0x0a u16:480\n"
           "chunk 0x31 u16:1 u32:0 u32:7 u32:1 str:Takes u32:0 zeros:16 n32:4 "
           "u32:0x04000000 " + AudioRecord(1000, 32767) + " u32:0x900000F0 u8:60 u8:100 u16:240 "
           "u32:0x040001E0 " + AudioRecord(2000, 0) + " u32:0x040003C0 " + AudioRecord(3000, 16384) + "\n" +
           HeaderedStream(2, "Solo", 1, "u32:0 zeros:16 n32:1 i64:0xFFFF000001E00000 u8:4 " + AudioRecord(4000, 32767)) +
           "\n" + perEvent + "\nend\n";
}

TEST_F(LegacySongTest, AudioRecordsBecomeAudioEventsAndThePerEventChunksVisitThemInFileOrder) {
    RecordingAudioReaders readers;
    const std::string passes =
        "chunk 0x41 u32:0xA1 u32:0xA2 u32:0xA3 u32:0xA4\n"
        // read after the clip records: a note at 960 is taken as stored
        "chunk 0x31 u16:3 u32:0 u32:8 u32:1 str:Late u32:0 zeros:16 n32:1 u32:0x900003C0 u8:64 u8:90 u16:960\n"
        "chunk 0x43 i32:11 i32:22 i32:33 i32:44\n"
        "chunk 0x61 u32:0xB1 u32:0xB2 u32:0xB3 u32:0xB4\n";
    ASSERT_EQ(ReadFresh(AudioSong(passes), &readers), 22);
    const std::vector<std::string> expected = {
        "clip 0 A1", "clip 2 A2", "clip 3 A3", "clip 0 A4", "offset 1000 11", "offset 2000 22", "offset 3000 33",
        "offset 4000 44", "begin", "wave 1000 B1", "wave 2000 B2", "wave 3000 B3", "wave 4000 B4", "commit"};
    EXPECT_EQ(readers.calls, expected);

    // Three audio events and the note; times doubled from 480 ticks, velocities scaled to 0-127.
    CTrack* takes = TrackAt(0);
    ASSERT_NE(takes, nullptr);
    ASSERT_EQ(takes->GetClipCount(), 1);
    ASSERT_EQ(Clip(takes)->GetEventCount(), 4);
    EXPECT_EQ(Clip(takes)->GetAudioEventCount(), 3);
    struct Want {
        LONG index, ticks, velocity, length;
    };
    for (const Want& w : {Want{0, 0, 127, 1000}, Want{2, 960, 0, 2000}, Want{3, 1920, 63, 3000}}) {
        LONG ticks = -1;
        const CEvent e = At(takes, w.index, &ticks);
        ASSERT_NE(e.GetAudEvent(), nullptr) << w.index;
        EXPECT_EQ(ticks, w.ticks) << w.index;
        EXPECT_EQ(e.GetVelocity(), w.velocity) << w.index;
        EXPECT_EQ(static_cast<const FakeAudEvent*>(e.GetAudEvent())->length, w.length) << w.index;
    }
    EXPECT_EQ(At(takes, 1).GetKind(), EventKind::NOTE);
    // The headered stream's audio event lies at its origin (960): the clip keeps it there.
    CStream* soloClip = Clip(TrackAt(1));
    ASSERT_NE(soloClip, nullptr);
    ASSERT_EQ(soloClip->GetEventCount(), 1);
    const CEvent* solo = soloClip->GetEventAt(0);
    ASSERT_NE(solo->GetAudEvent(), nullptr);
    EXPECT_EQ(solo->GetVelocity(), 127);
    EXPECT_EQ(static_cast<const FakeAudEvent*>(solo->GetAudEvent())->length, 4000);
    EXPECT_EQ(solo->GetRawTime() & 0xFFFFFFFFFFFFull, 0u);
    EXPECT_EQ(soloClip->GetAbsoluteStart().GetFixedTicks(), 960LL * 65536);
    LONG ticks = -1;
    // After the clip records the file's ticks are at 960 a quarter: the late note stays at 960.
    At(TrackAt(2), 0, &ticks);
    EXPECT_EQ(ticks, 960);
    // The reader left nothing on the scratch track: nothing was offered to keep.
    ASSERT_EQ(readers.scratchTracks.size(), 4u);
    for (CTrack* t : readers.scratchTracks) EXPECT_EQ(t, readers.scratchTracks[0]);
}

TEST_F(LegacySongTest, AudioReadersAnswersBecomeTheChunksStatus) {
    struct Case {
        const char* name;
        std::string chunk;
        void (*set)(RecordingAudioReaders&);
        LONG status;
        std::vector<std::string> calls;
        std::vector<LONG> warnings;
    };
    const auto none = [](RecordingAudioReaders&) {};
    const std::vector<Case> cases = {
        {"a clip record the reader refuses", "chunk 0x41 u32:1 u32:2 u32:3 u32:4",
         [](RecordingAudioReaders& r) { r.clipAnswer = E_FAIL; }, 4, {"clip 0 1"}, {}},
        {"an offset refused", "chunk 0x43 i32:1 i32:2 i32:3 i32:4",
         [](RecordingAudioReaders& r) { r.offsetAnswer = E_INVALIDARG; }, 4, {"offset 1000 1"}, {}},
        {"offsets cut short", "chunk 0x43 i32:1 i32:2", none, 4, {"offset 1000 1", "offset 2000 2"}, {}},
        {"a batch that cannot begin reads nothing", "chunk 0x61 u32:1 u32:2 u32:3 u32:4",
         [](RecordingAudioReaders& r) { r.beginAnswer = E_FAIL; }, 0, {"begin"}, {}},
        {"a failed wave read aborts the batch", "chunk 0x61 u32:1 u32:0xBAD u32:3 u32:4",
         [](RecordingAudioReaders& r) { r.waveAnswer = E_FAIL; }, 4, {"begin", "wave 1000 1", "wave 2000 BAD", "abort"}, {}},
        {"a failed commit", "chunk 0x61 u32:1 u32:2 u32:3 u32:4", [](RecordingAudioReaders& r) { r.commitAnswer = E_FAIL; },
         0, {"begin", "wave 1000 1", "wave 2000 2", "wave 3000 3", "wave 4000 4", "commit"}, {}},
        {"engine state whole", "chunk 0x42 u16:0 u32:0xE5", none, 22, {"engine E5"}, {}},
        {"engine state in part", "chunk 0x42 u16:0 u32:0xE5", [](RecordingAudioReaders& r) { r.engineAnswer = S_FALSE; },
         22, {"engine E5"}, {kLegacyPartlyRead}},
        {"engine state of bad data", "chunk 0x42 u16:0 u32:0xE5", [](RecordingAudioReaders& r) { r.engineAnswer = E_FAIL; },
         4, {"engine E5"}, {}},
        {"engine state without memory", "chunk 0x42 u16:0 u32:0xE5",
         [](RecordingAudioReaders& r) { r.engineAnswer = E_OUTOFMEMORY; }, 0, {"engine E5"}, {}},
        {"engine state cut inside its word", "chunk 0x42 u8:0", none, 4, {}, {}},
        {"effect chains", "chunk 0x51 u32:22\nchunk 0x33 u32:22", none, 22, {"effects versioned 22", "effects 22"}, {}},
        {"effect chains refused", "chunk 0x51 u32:4", none, 4, {"effects versioned 4"}, {}},
        {"effect chains without an engine link", "chunk 0x52 u32:0", none, 0, {"topology versioned 0"}, {}},
        {"topology effect chains", "chunk 0x52 u32:22\nchunk 0x38 u32:22", none, 22,
         {"topology versioned 22", "topology 22"}, {}},
        {"the unversioned forms from revision 10 on are passed over", "chunk 0x58 u32:10\nchunk 0x33 u32:4\nchunk 0x38 u32:4",
         none, 22, {}, {}},
        {"remote-control connections", "chunk 0x5f u32:22", none, 22, {"remote 22"}, {}},
        {"remote-control connections refused", "chunk 0x5f u32:4", none, 4, {"remote 4"}, {}},
    };
    for (const Case& c : cases) {
        RecordingAudioReaders readers;
        c.set(readers);
        EXPECT_EQ(ReadFresh(AudioSong(c.chunk), &readers), c.status) << c.name;
        EXPECT_EQ(readers.calls, c.calls) << c.name;
        if (c.status >= 9) {
            EXPECT_EQ(Warnings(), c.warnings) << c.name;
        }
    }
    // Without audio events a batch is still begun and committed; an offsets chunk reads nothing.
    RecordingAudioReaders readers;
    ASSERT_EQ(ReadFresh("magic\nchunk 0x43 i32:5\nchunk 0x61\nend\n", &readers), 22);
    EXPECT_EQ(readers.calls, (std::vector<std::string>{"begin", "commit"}));
}

// The engine pairs of chunk 0x3b go to the audio layers in file order; without them they are
// passed over, and the chunk after is read either way.
TEST_F(LegacySongTest, EnginePairsGoToTheAudioLayersInFileOrder) {
    const std::string song = "magic\nchunk 0x3b n32:3 u32:0x00280000 u32:80 u32:0x00280001 u32:120 u32:0xFFFFFFFF "
                             "u32:0\nchunk 0x5a n32:1 u32:9000 i32:0\nend\n";
    RecordingAudioReaders readers;
    ASSERT_EQ(ReadFresh(song, &readers), 22);
    EXPECT_EQ(readers.pairs, (std::vector<std::pair<DWORD, DWORD>>{{0x00280000, 80}, {0x00280001, 120}, {0xFFFFFFFF, 0}}));
    EXPECT_EQ(opened->GetTempoMap()->GetEntry(0).tempo, 9000);
    ASSERT_EQ(ReadFresh(song, nullptr), 22);
    EXPECT_EQ(opened->GetTempoMap()->GetEntry(0).tempo, 9000);
}

TEST_F(LegacySongTest, WithoutTheAudioReadersTheSongOpensWithPartOfItLeftOut) {
    // Each chunk is passed over whole: the tempo chunk after it is still read.
    const char* const chunks[] = {"chunk 0x41 u32:1 u32:2 u32:3 u32:4", "chunk 0x43 i32:1 i32:2 i32:3 i32:4",
                                  "chunk 0x61 u32:1",  "chunk 0x42 u16:0 zeros:8", "chunk 0x51 i32:1 zeros:20",
                                  "chunk 0x33 i32:1",  "chunk 0x52 zeros:12", "chunk 0x38 zeros:12",
                                  "chunk 0x5f zeros:12"};
    for (const char* chunk : chunks) {
        ASSERT_EQ(ReadFresh(AudioSong(std::string(chunk) + "\nchunk 0x5a n32:1 u32:9000 i32:0"), nullptr), 22) << chunk;
        EXPECT_EQ(Warnings(), std::vector<LONG>{kLegacyPartlyRead}) << chunk;
        EXPECT_EQ(opened->GetTempoMap()->GetEntry(0).tempo, 9000) << chunk;
    }
    // Without the embedded-wave reader a wave record is passed over; the events after it stay.
    const std::string waves = "magic\nchunk 0x0a u16:480\nchunk 0x16 n16:1 str:Wave u8:0x22\n"
                              "chunk 0x12 u16:1 n32:2 u32:0x220001E0 i32:6 hex:524946460000 u32:0x910003C0 u8:64 u8:80 u16:120\nend\n";
    ASSERT_EQ(ReadFresh(waves, nullptr), 22);
    EXPECT_EQ(Warnings(), std::vector<LONG>{kLegacyPartlyRead});
    ASSERT_EQ(Clip(TrackAt(0))->GetEventCount(), 1);
    EXPECT_EQ(At(TrackAt(0), 0).GetKind(), EventKind::NOTE);
    // With it the wave is an audio event at its (doubled) time, referring to the bytes after its
    // length inside the song file.
    RecordingAudioReaders readers;
    ASSERT_EQ(ReadFresh(waves, &readers), 22);
    ASSERT_EQ(Clip(TrackAt(0))->GetEventCount(), 2);
    LONG ticks = -1;
    const CEvent wave = At(TrackAt(0), 0, &ticks);
    ASSERT_NE(wave.GetAudEvent(), nullptr);
    EXPECT_EQ(ticks, 960);
    const std::vector<uint8_t> bytes = BuildLegacySong(waves).bytes;
    ASSERT_EQ(readers.wavePositions.size(), 1u);
    EXPECT_EQ(std::memcmp(bytes.data() + readers.wavePositions[0], "RIFF", 4), 0);
    // A refused reference, and a wave length past the chunk, are damage.
    readers.referAnswer = E_FAIL;
    EXPECT_EQ(ReadFresh(waves, &readers), 4);
    readers.referAnswer = S_OK;
    EXPECT_EQ(ReadFresh("magic\nchunk 0x16 n16:1 str:Wave u8:0x22\nchunk 0x12 u16:1 n32:1 u32:0x22000000 i32:7 hex:52494646\nend\n",
                        &readers),
              4);
}

TEST_F(LegacySongTest, AudioRecordsThatDoNotReadAndTheEnginesErrorWord) {
    // A record cut short, and one of another form, are damage.
    const std::string cut = "u32:0 zeros:16 n32:1 i64:0xFFFF000001E00000 u8:4 chars:FAKA i32:5";
    EXPECT_EQ(Open(With(HeaderedStream(1, "x", 1, cut))), 4);
    EXPECT_EQ(Open(With("chunk 0x31 u16:1 u32:0 u32:7 u32:1 str:x u32:0 zeros:16 n32:1 u32:0x04000000 chars:NOPE zeros:7")), 4);
    // The engine's word after a record: a warning class joins the warning set, an error ends the load.
    struct Case {
        LONG engineClass, status;
        std::vector<LONG> warnings;
    };
    for (const Case& c : {Case{15, 22, {9}}, Case{10, 22, {}}, Case{4, 4, {}}, Case{13, 0, {}}}) {
        FakeAudEvent::s_errorOnLoad = c.engineClass;
        EXPECT_EQ(Open(With(HeaderedStream(1, "x", 1, "u32:0 zeros:16 n32:1 i64:0xFFFF000001E00000 u8:4 " + AudioRecord(5, 0)))),
                  c.status)
            << c.engineClass;
        if (c.status >= 9) {
            EXPECT_EQ(std::vector<LONG>(Warnings()), c.warnings) << c.engineClass;
        }
    }
    FakeAudEvent::s_errorOnLoad = 0;
}

TEST_F(LegacySongTest, TheScratchProjectOfTheClipRecords) {
    // What the clip records leave on the scratch track is offered to keep at the end of the pass;
    // a second chunk of clip records starts a scratch project of its own.
    RecordingAudioReaders readers;
    readers.leaveOnScratch = true;
    readers.keepAnswer = S_OK;
    ASSERT_EQ(ReadFresh(AudioSong("chunk 0x41 u32:1 u32:2 u32:3 u32:4\nchunk 0x41 u32:5 u32:6 u32:7 u32:8"), &readers), 22);
    ASSERT_EQ(readers.scratchTracks.size(), 8u);
    EXPECT_NE(readers.scratchTracks[0], readers.scratchTracks[4]);
    EXPECT_EQ(readers.calls.back(), "keep");
    ASSERT_EQ(readers.keptTrack, readers.scratchTracks[4]);
    EXPECT_EQ(readers.keptTrack->GetClipCount(), 4);
    CTrack::Detach(readers.keptTrack);
    CSeq::Close(readers.kept);
    // Declined, the scratch project is closed with its clips (the sanitizer sees any leak).
    RecordingAudioReaders declining;
    declining.leaveOnScratch = true;
    ASSERT_EQ(ReadFresh(AudioSong("chunk 0x41 u32:1 u32:2 u32:3 u32:4"), &declining), 22);
    EXPECT_EQ(declining.calls.back(), "keep");
}

// A clip stream of the headered form whose clip object has the identity kClipGuid.
const GUID kClipId = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
CClip* ClipObjectOf(CSeq* project) {
    IClip* found = nullptr;
    if (!project || FAILED(project->FindClipByGuid(kClipId, &found)) || !found) return nullptr;
    found->Release();  // the project keeps its own
    return dynamic_cast<CClip*>(found);
}
const std::string kClipStream = "u32:0 zeros:16 n32:1 i64:0xFFFF000001E00000 u8:0x90 i32:0 i32:60 i32:100 i32:240 i32:0 i32:0 i32:0";

TEST_F(LegacySongTest, ClipSettingsRecordsSetFadesRangeAndStart) {
    const std::string record = "guid:11111111-2222-3333-4444-555555555555 i32:100 i32:200 i32:1000 i32:9000 i32:0 zeros:12";
    ASSERT_EQ(Open(With(HeaderedStream(1, "Clip", 1, kClipStream) + "\nchunk 0x63 " + record)), 22);
    CClip* clip = ClipObjectOf(opened);
    ASSERT_NE(clip, nullptr);
    LONG in = -1, out = -1, start = -1, end = -1;
    clip->GetFadeLengths(&in, &out);
    clip->GetSampleRange(&start, &end);
    EXPECT_EQ(start, 1000);
    EXPECT_EQ(end, 9000);
    EXPECT_EQ(in, 100);
    EXPECT_EQ(out, 200);
    // Fades are held to the range the clip had before the record: 5000 + 5000 in the 8000 of
    // 1000..9000 are cut evenly, though the record's own range would hold them.
    const std::string wider = "guid:11111111-2222-3333-4444-555555555555 i32:5000 i32:5000 i32:0 i32:100000 i32:0 zeros:12";
    ASSERT_EQ(Open(With(HeaderedStream(1, "Clip", 1, kClipStream) + "\nchunk 0x63 " + record + " " + wider)), 22);
    clip = ClipObjectOf(opened);
    ASSERT_NE(clip, nullptr);
    clip->GetFadeLengths(&in, &out);
    clip->GetSampleRange(&start, &end);
    EXPECT_EQ(in, 4000);
    EXPECT_EQ(out, 4000);
    EXPECT_EQ(end, 100000);

    struct Case {
        const char* name;
        std::string records;
    };
    for (const Case& c : {Case{"a short last record", record + " zeros:47"},
                          Case{"a record of no clip", "guid:99999999-2222-3333-4444-555555555555 zeros:32"},
                          Case{"a record cut at its identity", "zeros:16"}}) {
        EXPECT_EQ(Open(With(HeaderedStream(1, "Clip", 1, kClipStream) + "\nchunk 0x63 " + c.records)), 4) << c.name;
    }
}

TEST_F(LegacySongTest, LoopClipSettingsAndTheirLists) {
    // Two clips on track 1: the first with settings, two transients and two markers; the second none.
    const std::string settings =
        "i32:1 i32:1 i32:1 i32:1 i32:0 i32:1 i32:8 i32:60 f64:120.0 f64:8.0 i32:16 i32:50 "
        "n32:2 i32:100 f32:0.5 i32:200 f32:1.0 "
        "n32:2 i32:1 i32:0 i32:9 i32:2 i64:9600 i64:0 i32:0 i32:1 i32:9 i32:2 i64:4800 i64:4000";
    const std::string song = HeaderedStream(1, "A", 1, kClipStream) + "\n" + HeaderedStream(1, "B", 1, kClipStream) + "\n";
    RecordingAudioReaders readers;
    ASSERT_EQ(ReadFresh(With(song + "chunk 0x62 " + settings + " i32:0\nchunk 0x5a n32:1 u32:9000 i32:0"), &readers), 22);
    EXPECT_EQ(readers.calls, std::vector<std::string>{"sync"});
    EXPECT_EQ(opened->GetTempoMap()->GetEntry(0).tempo, 9000);  // in step after the chunk
    CStream* a = TrackAt(0)->GetClipAt(0);
    CStream* b = TrackAt(0)->GetClipAt(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    if (std::u16string(a->GetName()) != u"A") std::swap(a, b);
    CStreamLoopRemix* remix = a->GetLoopRemix();
    EXPECT_TRUE(remix->IsBeatMode());
    EXPECT_TRUE(remix->IsLooping());
    EXPECT_TRUE(remix->GetFollowPitch());
    EXPECT_EQ(remix->GetBeats(), 8u);
    EXPECT_EQ(remix->GetRootNote(), 60u);
    EXPECT_EQ(remix->GetSourceTempo(), 120.0);
    EXPECT_EQ(remix->GetPitchRatio(), 4.0);  // held to 0.25..4
    EXPECT_EQ(remix->GetSliceResolution(), 16u);
    EXPECT_EQ(remix->GetTransientSensitivity(), 50u);
    ASSERT_EQ(remix->GetTransients().size(), 2u);
    EXPECT_EQ(remix->GetTransients()[1].position, 200);
    EXPECT_EQ(remix->GetTransients()[0].strength, 0.5f);
    // Markers go in sorted by position.
    ASSERT_EQ(remix->GetMarkers().GetMarkerCount(), 2);
    const std::vector<LoopMarker>& markers = remix->GetMarkers().GetMarkers();
    EXPECT_EQ(markers[0].position, 4800);
    EXPECT_EQ(markers[0].movedFromPosition, 4000);
    EXPECT_TRUE(markers[0].moved);
    EXPECT_EQ(markers[0].kind, 2u);
    EXPECT_EQ(markers[1].position, 9600);
    EXPECT_TRUE(markers[1].disabled);
    EXPECT_FALSE(markers[1].moved);
    EXPECT_FALSE(b->GetLoopRemix()->IsLooping());

    // No clip with settings: one i32 a clip, and no re-read of the tracks.
    readers.calls.clear();
    ASSERT_EQ(ReadFresh(With(song + "chunk 0x62 i32:0 i32:0\nchunk 0x5a n32:1 u32:9000 i32:0"), &readers), 22);
    EXPECT_TRUE(readers.calls.empty());
    EXPECT_EQ(opened->GetTempoMap()->GetEntry(0).tempo, 9000);

    // Lists the chunk cannot hold, and short reads anywhere in a clip, stop the chunk with 4.
    const std::string head = "i32:1 i32:0 i32:0 i32:0 i32:0 i32:0 i32:0 i32:0 f64:120.0 f64:1.0 i32:0 i32:0 ";
    struct Case {
        const char* name;
        std::string body;
    };
    for (const Case& c : {Case{"transients past the chunk", head + "n32:1000 i32:1"},
                          Case{"a negative transient count", head + "i32:-1"},
                          Case{"markers past the chunk", head + "n32:0 n32:2 zeros:32"},
                          Case{"a marker count far out", head + "n32:0 i32:0x7FFFFFFF"},
                          Case{"more markers than a loop has slices", head + "n32:0 n32:4097 zeros:131104"},
                          Case{"cut inside the settings", "i32:1 i32:1 i32:1"},
                          Case{"cut before the second clip's word", head + "n32:0 n32:0"}}) {
        readers.calls.clear();
        EXPECT_EQ(ReadFresh(With(song + "chunk 0x62 " + c.body), &readers), 4) << c.name;
        EXPECT_TRUE(readers.calls.empty()) << c.name;
    }
}

TEST_F(LegacySongTest, LegacyBusListsNameTheBusesTheRoutingBuilt) {
    RecordingBusRouting routing;
    RecordingAudioReaders readers;
    ASSERT_EQ(ReadFresh(With("chunk 0x6e u16:0 i32:2 n32:2 i32:0 i32:2 str:Main i32:3 i32:1 str:Mono\n"
                             "chunk 0x6d u16:0 i32:2 n32:2 str:Verb str:Delay"),
                        &readers, &routing),
              22);
    ASSERT_EQ(routing.topologyBuses.size(), 2u);
    EXPECT_EQ(routing.topologyBuses[1].index, 1);
    EXPECT_EQ(routing.topologyBuses[1].port, 3);
    EXPECT_EQ(routing.topologyBuses[1].channels, 1);
    EXPECT_EQ(routing.topologyBuses[1].name, u"Mono");
    EXPECT_EQ(routing.auxNames, (std::vector<std::pair<LONG, std::u16string>>{{0, u"Verb"}, {1, u"Delay"}}));
    // A bus the graph could not give is a warning; its name is read and not applied.
    routing = RecordingBusRouting();
    routing.missingAux = 0;
    ASSERT_EQ(ReadFresh(With("chunk 0x6d u16:0 i32:2 n32:2 str:Verb str:Delay"), &readers, &routing), 22);
    EXPECT_EQ(routing.auxNames, (std::vector<std::pair<LONG, std::u16string>>{{1, u"Delay"}}));
    EXPECT_EQ(Warnings(), std::vector<LONG>{11});
    // Lists end at the first entry the chunk does not hold whole.
    routing = RecordingBusRouting();
    ASSERT_EQ(ReadFresh(With("chunk 0x6e u16:0 i32:3 n32:3 i32:0 i32:2 str:Main i32:3 i32:1\n"
                             "chunk 0x6d u16:0 i32:2 n32:2 str:Verb u8:9 chars:De"),
                        &readers, &routing),
              22);
    EXPECT_EQ(routing.topologyBuses.size(), 1u);
    EXPECT_EQ(routing.auxNames.size(), 1u);
    // Counts beyond any bus list are damage.
    for (const char* chunk : {"chunk 0x6e u16:0 i32:2 n32:5000", "chunk 0x6e u16:0 i32:2 i32:-1", "chunk 0x6d u16:0 i32:2 n32:5000"}) {
        routing = RecordingBusRouting();
        EXPECT_EQ(ReadFresh(With(chunk), &readers, &routing), 4) << chunk;
    }
}


// An automation document that keeps the state it is given and answers as the test sets.
struct StateDoc final : UnusedDoc, IPersistStream {
    std::vector<BYTE> state;
    int loads = 0;
    HRESULT answer = S_OK;
    bool persists = true;
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        if (riid == IID_IPersistStream && persists) *out = static_cast<IPersistStream*>(this);
        else if (riid == IID_IUnknown || riid == IID_IAutomationDoc) *out = static_cast<IAutomationDoc*>(this);
        else *out = nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetClassID)(CLSID*) override { return E_NOTIMPL; }
    STDMETHOD(IsDirty)() override { return S_FALSE; }
    STDMETHOD(Load)(IStream* stream) override {
        ++loads;
        state.clear();
        BYTE b[256];
        ULONG got = 0;
        while (SUCCEEDED(stream->Read(b, sizeof b, &got)) && got > 0) state.insert(state.end(), b, b + got);
        return answer;
    }
    STDMETHOD(Save)(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER*) override { return E_NOTIMPL; }
};

class LegacyAutomationStateTest : public LegacySongTest {
protected:
    void SetUp() override {
        docEngine.doc = static_cast<IAutomationDoc*>(&doc);
        projectServices.engineObjects = &docEngine;
        LegacySongTest::SetUp();
    }
    StateDoc doc;
    SmfDocEngineObjects docEngine;
};

TEST_F(LegacyAutomationStateTest, TheAutomationDocumentReadsExactlyItsStateBytes) {
    // The stated bytes, and no more: the tempo chunk after them is read.
    ASSERT_EQ(Open(With("chunk 0x60 n32:5 hex:0102030405 hex:AABB\nchunk 0x5a n32:1 u32:9000 i32:0")), 22);
    EXPECT_EQ(doc.state, (std::vector<BYTE>{1, 2, 3, 4, 5}));
    EXPECT_EQ(opened->GetTempoMap()->GetEntry(0).tempo, 9000);
    struct Case {
        const char* name;
        std::string chunk;
        HRESULT answer;
        LONG status;
        int loads;
    };
    const Case cases[] = {
        {"an empty state", "chunk 0x60 n32:0", S_OK, 22, 1},
        {"a state the document finds unexpected", "chunk 0x60 n32:2 hex:0102", E_UNEXPECTED, 22, 1},
        {"a state the document refuses", "chunk 0x60 n32:2 hex:0102", E_FAIL, 4, 1},
        {"a length past the chunk", "chunk 0x60 n32:3 hex:0102", S_OK, 4, 0},
        {"a length near 4 GiB", "chunk 0x60 u32:0xFFFFFFF0 hex:0102", S_OK, 4, 0},
        {"a chunk cut inside the length", "chunk 0x60 u16:2", S_OK, 4, 0},
    };
    for (const Case& c : cases) {
        doc.loads = 0;
        doc.answer = c.answer;
        EXPECT_EQ(Open(With(c.chunk)), c.status) << c.name;
        EXPECT_EQ(doc.loads, c.loads) << c.name;
    }
    // A document that cannot load a state: status 1, nothing read.
    doc.answer = S_OK;
    doc.persists = false;
    doc.loads = 0;
    EXPECT_EQ(Open(With("chunk 0x60 n32:2 hex:0102")), 1);
    EXPECT_EQ(doc.loads, 0);
}

// The bank chunk of the widest form for bank n: F0 43 10, n in two 7-bit bytes, F7, on port
// n % 16 (as the chunk's value).
std::string WideBankChunk(int n) {
    char line[96];
    std::snprintf(line, sizeof line, "chunk 0x2c u16:%d n32:6 u16:%d u8:0 str:b hex:F04310%02X%02XF7\n", n, n % 16,
                  n & 0x7F, (n >> 7) & 0x7F);
    return line;
}

// Every bank number the chunks take (8192), each bank in the played table with its bytes and
// port once the song is read; and a song whose bank chunks break off half way (a chunk whose
// data is no message ends the read) plays exactly the banks it entered.
TEST_F(LegacySongTest, EveryBankOfASongPlaysAsEnteredAlsoWhenTheReadBreaksOff) {
    struct Case {
        const char* what;
        int banks;  // good chunks
        bool broken;  // followed by a chunk whose data does not end in F7, then more good ones
    } const cases[] = {{"every number", 8192, false}, {"broken off after 100", 100, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (seq) CSeq::Close(seq);
        seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        ASSERT_NE(seq, nullptr);
        std::string chunks;
        for (int n = 0; n < c.banks; ++n) chunks += WideBankChunk(n);
        if (c.broken) {
            chunks += "chunk 0x2c u16:200 n32:4 u16:1 u8:0 str:x hex:F04310F0\n";
            for (int n = 300; n < 310; ++n) chunks += WideBankChunk(n);
        }
        const LONG status = ReadDirect(With(chunks), nullptr);
        EXPECT_EQ(status, c.broken ? 4 : 22);
        EXPECT_EQ(seq->GetSysxBankCount(), c.banks);
        for (int n = 0; n < 8192; ++n) {
            CSysxBank* bank = seq->FindSysxBank(SHORT(n));
            const auto played = seq->GetPlayedSysxBank(SHORT(n), bank);
            if (n >= c.banks) {
                ASSERT_EQ(bank, nullptr) << n;
                ASSERT_EQ(seq->GetPlayedSysxBank(SHORT(n)), nullptr) << n;
                continue;
            }
            ASSERT_NE(played, nullptr) << n;
            const Bytes message{0xF0, 0x43, 0x10, BYTE(n & 0x7F), BYTE((n >> 7) & 0x7F), 0xF7};
            ASSERT_EQ(played->bytes, message) << n;
            ASSERT_EQ(played->port, n % 16) << n;
        }
    }
}

}  // namespace
