/*
 * Saves whole projects to bytes, loads them into new projects and compares values, call order and
 * the bytes of a second save. A set of fakes replaces the engine: each keeps its data by project
 * or by audio document, so source and copy never share state. FullProject fills the parts to be
 * saved, and other tests cut, patch or rebuild the saved bytes to try damaged and old files. The
 * fixture closes the projects it was told of before its fakes are destroyed, then expects no
 * engine object to be alive.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistStream.h"
#include "foundation/PtrToPtrDict.h"
#include "model/ClipObject.h"
#include "model/SeqEffectsBin.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/SeqFileParts.h"
#include "model/SeqPerProjectHost.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "model/TempoMap.h"
#include "model/TimeServer.h"
#include "model/Track.h"
#include "tests/model/ClipOfStream.h"
#include "tests/model/FakeClipEffects.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"
#include "tests/model/FakeStripParts.h"
#include "tests/model/FakeTrackParts.h"
#include "tests/model/PersistBytes.h"

using namespace persistbytes;

namespace {

// Times are kept in units of 1/65536 tick, so tick 480 is stored as 480 * 65536.
constexpr LONGLONG kTick = 65536;

// Reads eight bytes as a little-endian number, highest byte first into v. The tests use it for
// chunk lengths; the caller must make sure that at + 8 lies within the bytes, as nothing is
// checked here.
ULONGLONG ReadU64(const Bytes& b, size_t at) {
    ULONGLONG v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

// The counterpart of ReadU64, for patching a chunk's length after bytes were put in or taken out.
void WriteU64(Bytes* b, size_t at, ULONGLONG v) {
    for (int i = 0; i < 8; ++i) (*b)[at + static_cast<size_t>(i)] = static_cast<BYTE>(v >> (8 * i));
}


// One word in its own chunk: stands in for every engine object the body writes as a child.
class FakeBlob : public COVKPersistObject {
public:
    explicit FakeBlob(WORD id) : COVKPersistObject(MakePersistTag(id, 0)) {}
    STDMETHOD(Serialize)(DWORD, CPersistArchive* ar) override { return ar->SerializeDWord(&value); }
    DWORD value = 0;
};

// Each project's engine parts: children by kind and index, sections as a tag and a word.
struct ProjectParts {
    std::map<std::pair<int, LONG>, std::unique_ptr<FakeBlob>> children;
    std::map<int, DWORD> sections;
    std::map<CSysxBank*, std::unique_ptr<FakeBlob>> banks;
    // Makes the child on first use, so a test can set its value before a save, and an entry in
    // children shows that a child was asked for. The kind goes into the chunk's tag, so a child
    // read in place of one of another kind is noticed; the index does not.
    FakeBlob* Child(SeqFileChild kind, LONG index) {
        auto& slot = children[{static_cast<int>(kind), index}];
        if (!slot) slot = std::make_unique<FakeBlob>(static_cast<WORD>(0x3000 + static_cast<int>(kind)));
        return slot.get();
    }
};

class FakeFileParts : public ISeqFileParts {
public:
    explicit FakeFileParts(FakeEngineObjects* eng) : eng(eng) {}
    // Hands out a pointer into an object that the map goes on owning, which is why ReleaseChild
    // has nothing to do. A kind listed in absent yields null.
    IPersistStreamInit* GetChild(CSeq* seq, SeqFileChild kind, LONG index) override {
        if (absent.count(static_cast<int>(kind))) return nullptr;
        return projects[seq].Child(kind, index)->GetPersistStreamInitFace();
    }
    void ReleaseChild(SeqFileChild, IPersistStreamInit*) override {}
    LONG GetLegacyAuxCount() override { return legacyAux; }
    // Writes a tag naming the section and then its word. On a load the tag is overwritten by what
    // the stream holds, so the comparison fails as soon as the reader is out of step with the
    // writer. When storing, tag still has its own value and the comparison passes.
    HRESULT SerializeSection(CSeq* seq, SeqFileSection section, CPersistArchive* ar, LONG* code) override {
        DWORD tag = 0x5EC00000u + static_cast<DWORD>(section);
        DWORD& value = projects[seq].sections[static_cast<int>(section)];
        HRESULT hr = ar->SerializeDWord(&tag);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&value);
        if (SUCCEEDED(hr) && tag != 0x5EC00000u + static_cast<DWORD>(section)) hr = STG_E_READFAULT;
        *code = ar->IsStoring() ? 22 : loadCode[static_cast<int>(section)];
        // Looking up a section without an entry in loadCode gives 0, which is turned into 22;
        // tests therefore list only the sections that should report something else.
        if (!*code) *code = 22;
        return hr;
    }
    HRESULT CheckEngineState(CSeq*, LONG* code) override {
        *code = engineState;
        return S_OK;
    }
    BOOL GetAudioFolderSource(CSeq*, CString* filePath, CString* folderText) override {
        *filePath = u"C:\\Songs\\song.prj";
        *folderText = folderFromFile;
        return TRUE;
    }
    HRESULT SetAudioDataFolder(CSeq*, const CString& folder) override {
        audioFolder = folder;
        return S_OK;
    }
    // Starts the count of steps afresh, so advanced tells about the latest load only, while opened
    // and closed run on over all loads and can be compared.
    void OpenProgress(CSeq*, UINT stringId, LONG total) override {
        ++opened;
        progressString = stringId;
        progressTotal = total;
        advanced = 0;
    }
    void AdvanceProgress(CSeq*) override { ++advanced; }
    void CloseProgress(CSeq*) override { ++closed; }
    HRESULT RunStep(CSeq*, SeqFileStep step) override {
        steps.push_back(step);
        return S_OK;
    }
    CSysxBank* CreateSysxBank(CSeq* seq, SHORT key) override {
        CSysxBank* bank = eng->Make<CSysxBank>("sysx bank");
        if (bank && !seq->AddSysxBank(key, bank)) return nullptr;
        return bank;
    }
    // The call names no project, so all of them are searched. A new blob is filed under the null
    // project, where the next call for the same bank finds it again.
    IPersistStreamInit* GetSysxBankChild(CSysxBank* bank) override {
        for (auto& [seq, parts] : projects) {
            auto it = parts.banks.find(bank);
            if (it != parts.banks.end()) return it->second->GetPersistStreamInitFace();
        }
        auto& slot = projects[nullptr].banks[bank];
        slot = std::make_unique<FakeBlob>(0x3100);
        return slot->GetPersistStreamInitFace();
    }

    FakeEngineObjects* eng;
    std::map<CSeq*, ProjectParts> projects;
    std::set<int> absent;
    std::map<int, LONG> loadCode;
    LONG legacyAux = 0;
    LONG engineState = 22;
    std::vector<SeqFileStep> steps;
    CString folderFromFile = u"Audio";
    CString audioFolder;
    int opened = 0, closed = 0, advanced = 0;
    UINT progressString = 0;
    LONG progressTotal = 0;
};

// Every audio document with its own track order.
class TwoDocEngine : public FakeEngineObjects {
public:
    // Makes the topology on first use. A map never moves its elements, so the address handed out
    // stays good when further documents are added.
    ITopologyManager* GetTopologyManager(CAudDocument* doc) override { return &topologies[doc]; }
    std::map<CAudDocument*, FakeTopology> topologies;
};

// New tracks join the audio graph of their project, the system track apart.
class GraphTrackLink : public FakeTrackLink {
public:
    explicit GraphTrackLink(TwoDocEngine* eng) : eng(eng) {}
    void AddTrackToBridge(CSeq* seq, CTrack* track, LONG) override {
        // The system track is kept out of the graph's order; the project lists it last by itself,
        // after the tracks in this order.
        if (track->GetId() != CTrack::kSystemTrackId) eng->topologies[seq->GetAudioDocument()].order.push_back(track->GetId());
    }
    TwoDocEngine* eng;
};

CEvent Note(LONG ticks, BYTE key) {
    CEvent e(EventKind::NOTE, key, 100);
    e.SetTicks(ticks);
    e.SetDuration(240);
    return e;
}

// The services record points at members of the fixture, so a project may not outlive a test.
// NewProject enters each one in made, and TearDown closes them all while the fakes still exist.
class ProjectPersistTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A process-wide switch: empty versions are left out of the saved bytes, which the tests
        // that patch chunks by offset rely on. TearDown sets it back to TRUE for the tests that
        // follow.
        SetKeepEmptyVersionChunks(FALSE);
        projectServices.engineObjects = &eng;
        projectServices.hostParts = &hostFactory;
        projectServices.trackLink = &link;
        projectServices.stripLink = &stripLink;
        projectServices.fileParts = &parts;
    }
    void TearDown() override {
        for (CSeq* seq : made) EXPECT_EQ(CSeq::Close(seq), S_OK);
        SetKeepEmptyVersionChunks(TRUE);
        EXPECT_EQ(eng.alive, 0);
    }
    CSeq* NewProject() {
        CSeq* seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        if (seq) made.push_back(seq);
        return seq;
    }
    // A project with something in every part the body writes.
    CSeq* FullProject() {
        // The values are chosen to differ from one another, so that a field that is lost or
        // swapped shows up in the comparison after a load.
        CSeq* seq = NewProject();
        if (!seq) return nullptr;
        seq->SetPlayState(3);
        seq->SetTimebase(480);
        seq->SetAutoPunch(TRUE);
        seq->SetFromTime(960 * kTick);
        seq->SetThruTime(7680 * kTick);
        seq->SetFlags(TRUE, FALSE);
        seq->SetUserWord(1);
        seq->SetOption(0, FALSE);
        seq->SetOption(2, TRUE);
        seq->m_title = u"Song";
        seq->m_info[0] = u"by me";
        seq->m_info[5] = u"notes";
        seq->m_flagA = TRUE;
        seq->m_loop.m_loopStart = 1920 * kTick;
        seq->m_loop.PublishLoop();
        seq->m_outputProps.m_outWord2 = 9;
        seq->m_chan2Track.m_enabled = TRUE;
        seq->GetDocCompatibility().m_strFileVersion = u"12.0.0.5";

        MarkerEntry late, early;
        late.time = 3840 * kTick;
        late.name = u"Chorus";
        early.time = 0;
        early.name = u"Intro";
        early.pitch = 3;
        // The later marker goes in first, so the map has to put them in order of time.
        seq->GetMarkerMap()->InsertMarker(late);
        seq->GetMarkerMap()->InsertMarker(early);
        TempoEntry tempo;
        MakeTempoEntry(&tempo, 1920, 9000);
        seq->GetTempoMap()->SetTempoEntry(seq, tempo, nullptr);
        MeterEntry meter{3, 3, 2, -2, 0, 0, 0};
        seq->GetMeterMap()->SetMeterEntry(meter);

        // Bass has id 4 but is made before drums with id 1, so the display order 4, 1 cannot be
        // mistaken for an order by id.
        CTrack* bass = CTrack::Create(seq, 4, 0, 0);
        CTrack* drums = CTrack::Create(seq, 1, 0, 0);
        CTrack* system = CTrack::Create(seq, CTrack::kSystemTrackId, 0, 0);
        if (!bass || !drums || !system) return nullptr;
        system->SetSystemTrack(TRUE);
        bass->SetName(u"Bass");
        bass->GetStrip().SetChannel(2);
        drums->SetName(u"Drums");
        CStream* clip = CStream::Create(bass, 4, 0);
        if (!clip) return nullptr;
        clip->GetStore()->InsertEvents(0, Note(0, 40), 1, FALSE);
        clip->GetStore()->InsertEvents(1, Note(480, 43), 1, FALSE);
        clip->GetStore()->InsertEvents(2, Note(960, 45), 1, FALSE);
        // This clip stays empty on purpose: a load must cope with a clip that has no events.
        if (!CStream::Create(drums, 1, 0)) return nullptr;

        if (FAILED(seq->CreateDrumMap()) || FAILED(seq->CreateDrumMap())) return nullptr;
        parts.CreateSysxBank(seq, 5);
        ProjectParts& p = parts.projects[seq];
        p.Child(SeqFileChild::Metronome, 0)->value = 0x11;
        p.Child(SeqFileChild::DrumMap, 1)->value = 0x22;
        p.Child(SeqFileChild::Folders, 0)->value = 0x33;
        p.sections[static_cast<int>(SeqFileSection::BridgeSecond)] = 0x44;
        p.sections[static_cast<int>(SeqFileSection::Automation)] = 0x55;
        for (auto& [bank, blob] : parts.projects[nullptr].banks) blob->value = 0x66;
        seq->SetNowFixedTicks(2880 * kTick);
        return seq;
    }
    // The bass clip of a full project and a second clip on the drums track, with events of its
    // own, share one clip object; null when the project cannot be set up so.
    CClip* LinkBassClipToDrums(CSeq* seq) {
        CTrack* bass = nullptr;
        CTrack* drums = nullptr;
        if (!seq || FAILED(seq->GetTrackById(4, &bass)) || FAILED(seq->GetTrackById(1, &drums))) return nullptr;
        CStream* content = bass->GetClipAt(0);
        // Both existing clips get an object of their own first; only the second drums clip, made
        // below, joins the bass clip's object.
        if (FAILED(content->CreateClip()) || FAILED(drums->GetClipAt(0)->CreateClip())) return nullptr;
        CStream* second = CStream::Create(drums, 1, 0);
        if (!second) return nullptr;
        second->GetStore()->InsertEvents(0, Note(0, 50), 1, FALSE);
        IClip* object = nullptr;
        if (FAILED(content->GetClip(&object))) return nullptr;
        const HRESULT hr = second->SetClip(object);
        // GetClip gave the test a reference, returned here. The pointer stays usable afterwards
        // because the clips sharing the object keep it alive.
        object->Release();
        return SUCCEEDED(hr) ? dynamic_cast<CClip*>(object) : nullptr;
    }
    // A new project loaded from the bytes as the loader reads one; null when the load fails.
    CSeq* Reloaded(const Bytes& saved) {
        // The loading mark is set around the read and cleared on failure too. A project whose load
        // fails is still in made and is closed by TearDown.
        CSeq* seq = NewProject();
        seq->SetBeingLoaded(TRUE);
        const HRESULT hr = LoadFrom(*seq, saved);
        seq->SetBeingLoaded(FALSE);
        return SUCCEEDED(hr) ? seq : nullptr;
    }

    // Declared before link and parts, which take its address, and so destroyed after them.
    TwoDocEngine eng;
    ProjectServices projectServices;
    FakeHostFactory hostFactory;
    GraphTrackLink link{&eng};
    FakeStripLink stripLink;
    FakeFileParts parts{&eng};
    // The effects layer of the tests that give their projects one; it outlives them.
    clipfx::FakeClipEngine effectsEngine;
    std::vector<CSeq*> made;
};

// The full round trip. Each value set by FullProject is checked in the copy, then the copy is
// saved again: equal bytes also cover what no single check looks at.
TEST_F(ProjectPersistTest, AWholeProjectComesBackEqualAndSavesToTheSameBytes) {
    CSeq* a = FullProject();
    ASSERT_NE(a, nullptr);
    Bytes saved = Saved(*a);
    ASSERT_FALSE(saved.empty());
    ULARGE_INTEGER size{};
    ASSERT_EQ(a->GetSizeMax(&size), S_OK);
    // Measuring runs the same body; the bound also counts the headers of the empty versions 0 and 2.
    EXPECT_EQ(size.QuadPart, saved.size() + 2 * 12);

    CSeq* b = NewProject();
    ASSERT_NE(b, nullptr);
    // Emptied so that the list of steps compared below holds only those of this load.
    parts.steps.clear();
    ASSERT_EQ(LoadFrom(*b, saved), S_OK);
    EXPECT_EQ(b->GetPlayState(), 3);
    EXPECT_EQ(b->GetTimebase(), 480);
    EXPECT_TRUE(b->IsAutoPunch());
    EXPECT_EQ(b->GetFromTime(), 960 * kTick);
    EXPECT_EQ(b->GetThruTime(), 7680 * kTick);
    EXPECT_TRUE(b->GetFlagB());
    EXPECT_FALSE(b->GetFlagC());
    EXPECT_EQ(b->GetUserWord(), 1);
    EXPECT_FALSE(b->GetOption(0));
    EXPECT_FALSE(b->GetOption(1));
    EXPECT_TRUE(b->GetOption(2));
    EXPECT_EQ(b->m_title, CString(u"Song"));
    EXPECT_EQ(b->m_info[0], CString(u"by me"));
    EXPECT_EQ(b->m_info[5], CString(u"notes"));
    EXPECT_TRUE(b->m_flagA);
    EXPECT_EQ(b->m_loop.m_loopStart, 1920 * kTick);
    EXPECT_EQ(b->m_outputProps.m_outWord2, 9u);
    EXPECT_TRUE(b->m_chan2Track.m_enabled);
    // The compatibility record comes through the table of contents, not through this copy.
    EXPECT_EQ(b->GetDocCompatibility().m_strFileVersion, CString());

    ASSERT_EQ(b->GetMarkerMap()->GetCount(), 2);
    // Intro was inserted second but has time 0, so it comes first.
    EXPECT_EQ(CString(b->GetMarkerMap()->GetMarker(0).name), CString(u"Intro"));  // sorted by time
    EXPECT_EQ(b->GetMarkerMap()->GetMarker(0).pitch, 3);
    EXPECT_FALSE(b->GetTempoMap()->IsDifferent(*a->GetTempoMap()));
    ASSERT_EQ(b->GetMeterMap()->GetCount(), a->GetMeterMap()->GetCount());
    // The entry set by the test is at index 1, behind the one the map already has at its start.
    EXPECT_EQ(b->GetMeterMap()->GetEntry(1)->beats, 3);

    // Tracks in display order, the system track last, each with its id and clips.
    std::vector<LONG> ids;
    ASSERT_EQ(b->GetTrackIds(&ids, TRUE), S_OK);
    EXPECT_EQ(ids, (std::vector<LONG>{4, 1, 2047}));
    CTrack* bass = nullptr;
    ASSERT_EQ(b->GetTrackById(4, &bass), S_OK);
    EXPECT_EQ(CString(bass->CBaseSeqCont::GetName()), CString(u"Bass"));
    EXPECT_EQ(bass->GetStrip().GetChannel(), 2);
    ASSERT_EQ(bass->GetClipCount(), 1);
    CStream* clip = bass->GetClipAt(0);
    ASSERT_EQ(clip->GetEventCount(), 3);
    EXPECT_EQ(clip->GetEventAt(1)->GetFixedTicks(), 480 * kTick);
    EXPECT_EQ(b->GetStreamSetCount(), 0);  // the empty drums clip finished with the clip objects

    EXPECT_EQ(b->GetRouterCount(), 2);
    EXPECT_EQ(b->GetSysxBankCount(), 1);
    ProjectParts& p = parts.projects[b];
    EXPECT_EQ(p.Child(SeqFileChild::Metronome, 0)->value, 0x11u);
    EXPECT_EQ(p.Child(SeqFileChild::DrumMap, 1)->value, 0x22u);
    EXPECT_EQ(p.Child(SeqFileChild::Folders, 0)->value, 0x33u);
    EXPECT_EQ(p.sections[static_cast<int>(SeqFileSection::BridgeSecond)], 0x44u);
    EXPECT_EQ(p.sections[static_cast<int>(SeqFileSection::Automation)], 0x55u);
    EXPECT_EQ(b->GetNowTime(), 2880 * kTick);  // the saved now time survives the load
    // The file gives the folder as Audio, which is resolved against the folder of
    // C:\Songs\song.prj.
    EXPECT_EQ(parts.audioFolder, CString(u"C:\\Songs\\Audio"));
    EXPECT_EQ(parts.progressString, 0x68BDu);
    EXPECT_EQ(parts.progressTotal, 5);  // three tracks and the bridge's two sections
    EXPECT_EQ(parts.advanced, 5);
    EXPECT_EQ(parts.opened, parts.closed);
    EXPECT_EQ(parts.steps, (std::vector<SeqFileStep>{SeqFileStep::PrepareEngine, SeqFileStep::RebindSynths,
                                                     SeqFileStep::FinishBridgeLoad}));

    // The file version did not come over with the body, so it is set by hand; without it the
    // second save would differ from the first.
    b->GetDocCompatibility().m_strFileVersion = u"12.0.0.5";
    const Bytes again = Saved(*b);
    ASSERT_EQ(again.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i) ASSERT_EQ(again[i], saved[i]) << "at byte " << i;
}

// Tries each length from 0 to one byte short of the whole, so a read whose failure is ignored
// anywhere in the body is found.
TEST_F(ProjectPersistTest, AStreamCutShortAnywhereFailsAndTheSourceStaysWhole) {
    CSeq* a = FullProject();
    ASSERT_NE(a, nullptr);
    const Bytes saved = Saved(*a);
    for (size_t cut = 0; cut < saved.size(); ++cut) {
        // Made and closed inside the loop rather than through NewProject, so that the projects of
        // thousands of cuts do not pile up until TearDown.
        CSeq* b = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(FAILED(LoadFrom(*b, Bytes(saved.begin(), saved.begin() + static_cast<long>(cut))))) << cut;
        // The fakes keep their data by address. A later project may get the same address, so the
        // entries are dropped before the close and nothing is inherited; the document must also be
        // asked for while the project still exists.
        parts.projects.erase(b);
        eng.topologies.erase(b->GetAudioDocument());
        EXPECT_EQ(CSeq::Close(b), S_OK);
    }
    // Without this the comparison of opened and closed would also pass if no load ever got that
    // far.
    EXPECT_GT(parts.opened, 0);
    EXPECT_EQ(parts.opened, parts.closed);  // closed on every exit after it was opened
    EXPECT_EQ(Saved(*a), saved);
}

TEST_F(ProjectPersistTest, WarningsAreKeptAndErrorsStopTheLoad) {
    CSeq* a = FullProject();
    ASSERT_NE(a, nullptr);
    const Bytes saved = Saved(*a);

    // Code 12 lets the load succeed and is kept in the list of results. Code 4 ends it, and the
    // HRESULT carries the code in its low part: 0x8CA20000 + 4.
    parts.loadCode[static_cast<int>(SeqFileSection::BridgeFirst)] = 12;  // a warning
    CSeq* b = NewProject();
    ASSERT_EQ(LoadFrom(*b, saved), S_OK);
    ASSERT_EQ(b->GetFileResultCount(), 1);
    EXPECT_EQ(b->GetFileResultAt(0), 12);

    parts.loadCode[static_cast<int>(SeqFileSection::BridgeFirst)] = 4;  // an error
    CSeq* c = NewProject();
    EXPECT_EQ(LoadFrom(*c, saved), static_cast<HRESULT>(0x8CA20004));
    // Cleared so that the last load can fail only because of the engine's state.
    parts.loadCode.clear();

    parts.engineState = 1;  // the engine cannot take part
    CSeq* d = NewProject();
    EXPECT_EQ(LoadFrom(*d, saved), static_cast<HRESULT>(0x8CA20001));
}

TEST_F(ProjectPersistTest, ClipObjectsAnOldFileAndItsTrackIds) {
    CSeq* a = FullProject();
    ASSERT_NE(a, nullptr);
    Bytes saved = Saved(*a);
    // The clip-object list ends the version 1 body before the now time: here only its end.
    const Bytes listEnd = Cat({Bytes(16, 0), I64(2880 * kTick)});
    auto found = std::search(saved.begin(), saved.end(), listEnd.begin(), listEnd.end());
    ASSERT_NE(found, saved.end());
    const size_t zeroAt = static_cast<size_t>(found - saved.begin());

    // A clip object nobody can place is passed over by its length and the load goes on.
    GUID unknown = {0x12345678, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
    // An entry of the list is an id of 16 bytes followed by a chunk. This one holds an id no
    // loader knows and a body of five bytes.
    Bytes foreign(reinterpret_cast<BYTE*>(&unknown), reinterpret_cast<BYTE*>(&unknown) + 16);
    const Bytes body = Chunk(0x1020, 0, {9, 9, 9, 9, 9});
    foreign.insert(foreign.end(), body.begin(), body.end());
    Bytes withForeign = saved;
    withForeign.insert(withForeign.begin() + static_cast<long>(zeroAt), foreign.begin(), foreign.end());
    // The project's chunk and its version 1 chunk (the first, version 0 being left out) grow.
    for (size_t at : {size_t{0}, size_t{12}}) WriteU64(&withForeign, at, ReadU64(withForeign, at) + foreign.size());
    ASSERT_EQ(withForeign[12 + 8], 1);  // version 1
    CSeq* b = NewProject();
    ASSERT_EQ(LoadFrom(*b, withForeign), S_OK);
    EXPECT_EQ(b->GetNowTime(), 2880 * kTick);
    // A length running past the body is refused.
    Bytes overlong = withForeign;
    // Changes the lowest byte of the foreign chunk's length, which stands right behind its id, to
    // 240, far more than its few bytes.
    overlong[zeroAt + 16] = 0xF0;
    EXPECT_TRUE(FAILED(LoadFrom(*NewProject(), overlong)));

    // An old file: ids come from the graph's counter, the system track keeps 2047.
    LONG old[4] = {11, 0, 0, 0};
    a->SetSavedByVersion(old);
    CSeq* c = NewProject();
    c->SetSavedByVersion(old);
    // The counter gives 2046 to the first track. Next would be 2047, the system track's id, so it
    // is passed over and the second track gets 2048.
    eng.topologies[c->GetAudioDocument()].next = 2046;
    parts.steps.clear();
    ASSERT_EQ(LoadFrom(*c, saved), S_OK);
    std::vector<LONG> ids;
    ASSERT_EQ(c->GetTrackIds(&ids, TRUE), S_OK);
    EXPECT_EQ(ids, (std::vector<LONG>{2046, 2048, 2047}));
    // The old automation is upgraded before any other step of the load.
    EXPECT_EQ(parts.steps.front(), SeqFileStep::UpgradeAutomation);
}

TEST_F(ProjectPersistTest, NoAudioDocumentOrUnknownVersionFails) {
    CSeq bare(nullptr);
    CPersistArchive ar;
    // This project was made without an audio document, so it fails even with a version that is
    // otherwise known.
    EXPECT_EQ(bare.Serialize(MakePersistTag(0x1002, 1), &ar), E_FAIL);
    CSeq* a = NewProject();
    MemStream s;
    CPersistArchive store(s, TRUE, TRUE);
    // Here the document exists and only version 9 is unknown; the code 8 in the result tells this
    // from the failure above.
    EXPECT_EQ(a->Serialize(MakePersistTag(0x1002, 9), &store), static_cast<HRESULT>(0x8CA20008));
}

// A project whose record has no file parts writes and reads no version of its body: no file
// ever lacks the engine's data.
TEST_F(ProjectPersistTest, WithoutFilePartsNoVersionIsWrittenOrRead) {
    ProjectServices without = projectServices;
    without.fileParts = nullptr;
    CSeq* a = CSeq::CreateProject(without, nullptr, FALSE, 0);
    ASSERT_NE(a, nullptr);
    made.push_back(a);
    // The null in the record has been replaced by the absent parts, so the project can call them
    // without a test for null.
    ASSERT_TRUE(IsAbsentFileParts(a->GetServices().fileParts));
    for (WORD version = 0; version <= 8; ++version) {
        MemStream s;
        CPersistArchive store(s, TRUE, TRUE);
        EXPECT_EQ(a->Serialize(MakePersistTag(0x1002, version), &store), E_FAIL) << version;
        // The refusal comes before the first byte, both when storing and when loading, so nothing
        // half written is left and the reader is not moved.
        EXPECT_EQ(s.Position(), 0u) << version;
        MemStream in(Bytes(64, 1));
        CPersistArchive load(in, FALSE, FALSE);
        EXPECT_EQ(a->Serialize(MakePersistTag(0x1002, version), &load), E_FAIL) << version;
        EXPECT_EQ(in.Position(), 0u) << version;
    }
}

// Builds an old file out of a new one. The project's header of 12 bytes is copied, the topology
// child is cut out of the version 1 chunk, the chunk is relabelled as version 0, and the rest is
// put behind it unchanged.
TEST_F(ProjectPersistTest, TheOldLayoutOfVersionZeroReadsTheSameBody) {
    CSeq* a = FullProject();
    ASSERT_NE(a, nullptr);
    const Bytes saved = Saved(*a);
    // Saving leaves version 0 out: the first inner chunk is version 1, led by the topology child.
    ASSERT_EQ(saved[12 + 8], 1);
    const size_t v1Length = static_cast<size_t>(ReadU64(saved, 12));
    // The first child starts at 24, behind the header of the project at 0 and that of version 1 at
    // 12. Its length counts its own header: 12 + 4 bytes of content = 16.
    const size_t topoLength = static_cast<size_t>(ReadU64(saved, 24));
    ASSERT_EQ(topoLength, 16u);

    // The same body as version 0, without the topology child.
    Bytes old(saved.begin(), saved.begin() + 12);
    Bytes v0(saved.begin() + 12, saved.begin() + 12 + static_cast<long>(v1Length));
    v0.erase(v0.begin() + 12, v0.begin() + 12 + static_cast<long>(topoLength));
    // The inner length is corrected once the child is gone, the outer one below when all pieces
    // are joined; a stale length would put the reader at the wrong place.
    WriteU64(&v0, 0, v0.size());
    v0[8] = 0;
    old.insert(old.end(), v0.begin(), v0.end());
    old.insert(old.end(), saved.begin() + 12 + static_cast<long>(v1Length), saved.end());
    WriteU64(&old, 0, old.size());

    CSeq* b = NewProject();
    ASSERT_EQ(LoadFrom(*b, old), S_OK);
    // Looks into the map directly, because Child would create the entry. None there means that
    // version 0 never asked for the topology child.
    EXPECT_EQ(parts.projects[b].children.count({static_cast<int>(SeqFileChild::TopoConfig), 0}), 0u);
    EXPECT_EQ(b->m_title, CString(u"Song"));
    EXPECT_EQ(b->GetTrackCount(TRUE), 3);
    EXPECT_EQ(b->GetNowTime(), 2880 * kTick);
}

// A relative text is joined to the folder of the project file, with . and .. worked out. If ..
// would climb above that folder, the folder itself is the result and the rest is dropped, so
// ..\..\Windows gives C:\Songs. Drive, server and rooted paths are kept as they are, an empty text
// stays empty, and without a project file the text is returned unchanged.
TEST(AudioDataFolder, ARelativeFolderStaysInsideTheProjectsFolderAndAnAbsoluteOneIsKept) {
    const struct {
        const char16_t* file;
        const char16_t* text;
        const char16_t* folder;
    } cases[] = {
        {u"C:\\Songs\\a.prj", u"Audio", u"C:\\Songs\\Audio"},
        {u"C:\\Songs\\a.prj", u".\\Audio\\Takes\\", u"C:\\Songs\\Audio\\Takes"},
        {u"C:\\Songs\\a.prj", u"Audio\\..\\Wave", u"C:\\Songs\\Wave"},
        {u"C:\\Songs\\a.prj", u"..\\..\\Windows", u"C:\\Songs"},
        {u"C:\\Songs\\a.prj", u"Audio\\..\\..", u"C:\\Songs"},
        {u"C:\\Songs\\a.prj", u"D:\\Elsewhere", u"D:\\Elsewhere"},
        {u"C:\\Songs\\a.prj", u"\\\\server\\share", u"\\\\server\\share"},
        {u"/home/u/Songs/a.prj", u"/srv/audio/takes", u"/srv/audio/takes"},
        {u"/home/u/Songs/a.prj", u"Audio/Takes", u"/home/u/Songs\\Audio\\Takes"},
        {u"C:\\Songs\\a.prj", u"", u""},
        {u"", u"Audio", u"Audio"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveAudioDataFolder(CString(c.file), CString(c.text)), CString(c.folder)) << CStringA(c.text).GetString();
}

}  // namespace

// The shared object gets a non-default value in each property, goes through a save and a load, and
// must come back as one object used by both clips, not as two equal ones.
TEST_F(ProjectPersistTest, ClipObjectsAreWrittenOnceAndSharedAgainAfterALoad) {
    CSeq* a = FullProject();
    ASSERT_NE(a, nullptr);
    // A second clip of the bass clip's object, on the other track, with events of its own.
    CClip* clip = LinkBassClipToDrums(a);
    ASSERT_NE(clip, nullptr);
    // The ninth bit is set as well, to show below that it is not saved.
    clip->SetFlags(0xFFFFFFFF, 0x1FF);
    clip->SetSampleRange(100, 1100);
    // The fades are given as positions and read back as lengths: in is 300 - 100 = 200 and out is
    // 1100 - 900 = 200.
    clip->SetFadePoints(300, 900);
    clip->SetFadeCurves(-2, 2);
    clip->SetLooping(TRUE);
    GUID id = GUID_NULL;
    clip->GetId(&id);

    const Bytes saved = Saved(*a);
    const Bytes idBytes(reinterpret_cast<const BYTE*>(&id), reinterpret_cast<const BYTE*>(&id) + 16);
    // The id stands in both streams' chunks and once in the clip-object list.
    size_t count = 0;
    // Counts each place where the id's 16 bytes occur; after a match the search goes on one byte
    // further. An object written once per clip would raise the count above three.
    for (auto it = saved.begin(); (it = std::search(it, saved.end(), idBytes.begin(), idBytes.end())) != saved.end(); ++it)
        ++count;
    EXPECT_EQ(count, 3u);

    CSeq* b = Reloaded(saved);
    ASSERT_NE(b, nullptr);
    CTrack* bass2 = nullptr;
    CTrack* drums2 = nullptr;
    ASSERT_EQ(b->GetTrackById(4, &bass2), S_OK);
    ASSERT_EQ(b->GetTrackById(1, &drums2), S_OK);
    ASSERT_EQ(drums2->GetClipCount(), 2);
    IClip* x = nullptr;
    IClip* y = nullptr;
    ASSERT_EQ(bass2->GetClipAt(0)->GetClip(&x), S_OK);
    // Index 1 is the linked clip; index 0 on the drums track is the empty one.
    ASSERT_EQ(drums2->GetClipAt(1)->GetClip(&y), S_OK);
    // Equal pointers, not just equal ids: the load must join both clips to a single object.
    EXPECT_EQ(x, y);
    CClip* loaded = dynamic_cast<CClip*>(x);
    ASSERT_NE(loaded, nullptr);
    GUID loadedId = GUID_NULL;
    loaded->GetId(&loadedId);
    EXPECT_EQ(loadedId, id);
    EXPECT_EQ(loaded->GetFlags(), 0xFFu);  // only the low byte is kept
    LONG in = 0, out = 0;
    ASSERT_EQ(loaded->GetFadeLengths(&in, &out), S_OK);
    EXPECT_EQ(in, 200);
    EXPECT_EQ(out, 200);
    ASSERT_EQ(loaded->GetFadeCurves(&in, &out), S_OK);
    EXPECT_EQ(in, -2);
    EXPECT_EQ(out, 2);
    EXPECT_TRUE(loaded->IsLooping());
    EXPECT_EQ(loaded->GetStreams().size(), 2u);
    // GetClip added a reference for each of the two calls, so each is released, although both
    // point to the same object.
    x->Release();
    y->Release();
    // The empty drums clip keeps an object of its own, which is not listed.
    GUID emptyId = GUID_NULL;
    drums2->GetClipAt(0)->GetClipId(&emptyId);
    EXPECT_NE(emptyId, id);
    b->GetDocCompatibility().m_strFileVersion = u"12.0.0.5";
    EXPECT_EQ(Saved(*b), saved);
}

namespace {

// The text state of the one plug-in of a clip's effects chain; empty without one.
std::string ChainState(CClip* clip) {
    CSeqEffectsBin* effects = clip ? clip->GetEffects() : nullptr;
    auto* chain = effects ? static_cast<clipfx::FakeChain*>(effects->GetChain()) : nullptr;
    return chain && chain->GetCount() == 1 ? chain->entries[0].plugIn->state : std::string();
}

// A null clip gives the null id, so a failed lookup ends as a failed comparison and not as a
// crash.
GUID IdOf(CClip* clip) {
    GUID id = GUID_NULL;
    if (clip) clip->GetId(&id);
    return id;
}

}  // namespace

// Two linked clips share one clip object whose effects hold a plug-in with state "ABC"; a copy
// made with its own effects holds its own "ABC". After a save and load the linked clips share one
// object with the one id again, the copy keeps its own, and the project saves to the same bytes.
TEST_F(ProjectPersistTest, LinkedClipsShareTheirEffectsAndACopyKeepsItsOwn) {
    // Set before the first project is made, since the projects are created from this record.
    projectServices.clipEffects = &effectsEngine;
    CSeq* a = FullProject();
    ASSERT_NE(a, nullptr);
    CClip* clip = LinkBassClipToDrums(a);
    ASSERT_NE(clip, nullptr);
    CTrack* bass = nullptr;
    ASSERT_EQ(a->GetTrackById(4, &bass), S_OK);
    CStream* content = bass->GetClipAt(0);
    ASSERT_EQ(clip->CreateEffects(), S_OK);
    ASSERT_EQ(clip->GetEffectsKind(), 2);
    static_cast<clipfx::FakeChain*>(clip->GetEffects()->GetChain())->Add(7, "ABC");
    CPtrToPtrDict map(4);
    ASSERT_EQ(clip->Duplicate(bass, bass, 1, 1, &map, 2), S_OK);  // the content alone
    FWCELL made = 0;
    // Duplicate enters the new stream in the map under the old one, and this is how the test finds
    // the copy.
    ASSERT_TRUE(map.Lookup(reinterpret_cast<FWCELL>(content), &made));
    CClip* copy = ClipOfStream(reinterpret_cast<CStream*>(made));
    ASSERT_NE(copy, clip);
    // The copy's effects must be another object with equal content; sharing them would let an edit
    // of one clip change the other.
    ASSERT_NE(copy->GetEffects(), clip->GetEffects());
    EXPECT_EQ(ChainState(copy), "ABC");
    const GUID id = IdOf(clip), copyId = IdOf(copy);
    ASSERT_EQ(bass->GetClipCount(), 2);

    const Bytes saved = Saved(*a);
    CSeq* b = Reloaded(saved);
    ASSERT_NE(b, nullptr);
    CTrack* bass2 = nullptr;
    CTrack* drums2 = nullptr;
    ASSERT_EQ(b->GetTrackById(4, &bass2), S_OK);
    ASSERT_EQ(b->GetTrackById(1, &drums2), S_OK);
    ASSERT_EQ(bass2->GetClipCount(), 2);
    ASSERT_EQ(drums2->GetClipCount(), 2);
    CClip* shared = nullptr;
    CClip* own = nullptr;
    // The order of the two clips on the track is not relied on: each is sorted by whether it has
    // the shared id. Both pointers set afterwards means there was one of each.
    for (LONG i = 0; i < 2; ++i) {
        CClip* c = ClipOfStream(bass2->GetClipAt(i));
        (IdOf(c) == id ? shared : own) = c;
    }
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(own, nullptr);
    // The same object as on the bass track, reached through the other track's second clip.
    EXPECT_EQ(ClipOfStream(drums2->GetClipAt(1)), shared);
    EXPECT_EQ(shared->GetStreams().size(), 2u);
    EXPECT_EQ(IdOf(own), copyId);
    EXPECT_NE(own->GetEffects(), shared->GetEffects());
    // With the effects objects known to differ, equal states show that each was written and read
    // on its own.
    EXPECT_EQ(ChainState(shared), "ABC");
    EXPECT_EQ(ChainState(own), "ABC");
    b->GetDocCompatibility().m_strFileVersion = u"12.0.0.5";  // as the saving program's
    // The ids are part of the bytes, so equality also shows that loading gave no clip object a new
    // id.
    EXPECT_EQ(Saved(*b), saved);
}
