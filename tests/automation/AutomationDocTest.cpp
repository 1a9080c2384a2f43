// The automation document: its faces and settings, what it writes and reads back, damaged chunks,
// and closing.
#include <cmath>
#include <functional>
#include <limits>

#include "automation/RendererInterfaces.h"
#include "automation/ServerSupport.h"
#include "tests/automation/DocFixture.h"
#include "tests/automation/EnvelopeFakes.h"

namespace fwauto::test {
namespace {

using Document = DocFixture;

// Lets the fixture's own document go; the module count left is what a test's documents must return to.
LONG WithoutTheFixturesDocument(DocFixture& f) {
    // The collections are aggregated, so a pointer to either one counts as a reference to the
    // document. All of them must go before the count is read, or the baseline would include a
    // living document.
    f.groups = nullptr;
    f.gangs = nullptr;
    f.docs.clear();
    f.doc = nullptr;
    return ModuleLockCount();
}

// COM gives one IUnknown pointer per object, whichever interface is asked, so two faces belong
// together when these pointers are equal. The reference is given back at once: the result is for
// comparing only, while the caller still holds the object.
IUnknown* Identity(IUnknown* p) {
    IUnknown* id = nullptr;
    p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id));
    if (id) id->Release();
    return id;
}

// Each face must lead to the document's own IUnknown and also back to IAutomationDoc. The second
// check matters because a collection answering for itself would hand out faces from which the
// document can't be reached.
TEST_F(Document, AggregatedCollectionsAnswerUnderTheDocumentsIdentity) {
    IUnknown* self = Identity(doc.Get());
    EXPECT_EQ(static_cast<IUnknown*>(doc.Get()), self);
    for (const IID* iid : {&IID_IParamConnections, &IID_IParamConnectionEnvelopes, &IID_IParamConnectionGroups,
                           &IID_IParamGangs, &IID_IPersistStreamInit, &IID_IPersistStream, &IID_IPersist,
                           &IID_IAutomationRenderer, &IID_IAutomationRenderer2}) {
        ComPtr<IUnknown> face;
        ASSERT_EQ(S_OK, doc->QueryInterface(*iid, reinterpret_cast<void**>(&face)));
        EXPECT_EQ(self, Identity(face.Get()));
        ComPtr<IAutomationDoc> back;
        EXPECT_EQ(S_OK, face->QueryInterface(IID_IAutomationDoc, reinterpret_cast<void**>(&back)));
    }
    CLSID clsid = GUID_NULL;
    ComPtr<IPersistStream> ps;
    doc->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&ps));
    EXPECT_EQ(S_OK, ps->GetClassID(&clsid));
    EXPECT_EQ(CLSID_AutomationDoc, clsid);
    // Aggregation asks for the inner unknown and nothing else.
    IUnknown* p = nullptr;
    EXPECT_EQ(CLASS_E_NOAGGREGATION, CAutomationDoc::CreateInstance(self, IID_IAutomationDoc, reinterpret_cast<void**>(&p)));
}

// Refusals are checked by their result, and the record mode is read back afterwards to show that a
// refused mode did not replace the one set before.
TEST_F(Document, SettingsAndContainerHandles) {
    // Only the modes the recorder works in are taken; others are refused, not ignored.
    EXPECT_EQ(S_OK, doc->SetRecordMode(AUTOMATION_RECORDMODE_DISABLED));
    for (auto refused : {AUTOMATION_RECORDMODE_OVERWRITE, AUTOMATION_RECORDMODE_AUTOPUNCH})
        EXPECT_EQ(E_INVALIDARG, doc->SetRecordMode(refused));
    AUTOMATION_RECORDMODE record;
    doc->GetRecordMode(&record);
    EXPECT_EQ(AUTOMATION_RECORDMODE_DISABLED, record);
    EXPECT_EQ(E_INVALIDARG, doc->SetAutomationMode(static_cast<AUTOMATION_MODE>(7)));

    // The null GUID gives kAnyContainer whatever number comes with it, while a GUID that is no
    // mapped container type hands the number back as it is, here 7.
    GUID null = GUID_NULL, track = CONTAINER_TRACK, other = CATEGORY_MIXER;
    int h = 0;
    EXPECT_EQ(S_OK, doc->GetContainerHandle(&null, 7, &h));
    EXPECT_EQ(kAnyContainer, h);
    EXPECT_EQ(S_OK, doc->GetContainerHandle(&other, 7, &h));
    EXPECT_EQ(7, h);
    EXPECT_EQ(E_INVALIDARG, doc->CreateContainerHandle(&track, -1, &h));
    // The outputs are preset to 5 so that the test can tell a written 0 from an output left alone.
    int size = 5, c = 5;
    EXPECT_EQ(S_OK, doc->GetHandleMapSize(&track, &size));
    EXPECT_EQ(0, size);
    EXPECT_EQ(E_INVALIDARG, doc->GetHandleMapPair(&track, 0, &c, &h));
    // Set again because the track call wrote 0. For the mixer category both calls answer S_OK yet
    // leave size and c at the 5 put in beforehand, so a caller must preset its outputs.
    size = 5;
    EXPECT_EQ(S_OK, doc->GetHandleMapSize(&other, &size));
    EXPECT_EQ(5, size);
    EXPECT_EQ(S_OK, doc->GetHandleMapPair(&other, 0, &c, &h));
    EXPECT_EQ(5, c);
}

// A document with groups of every attribute kind, gangs with names and data, and set modes.
struct Filled : DocFixture {
    void SetUp() override {
        // The three groups differ on purpose: a plain track parameter, a plugin parameter with a
        // class id and a name, and a bus parameter without container GUID or name. Only the third
        // has a name and notify mode of its own, and it stays out of the gang.
        auto volume = Group(0.25, TrackParam(1, 3));
        Attributes plugin = TrackParam(2, 9);
        plugin.category = CATEGORY_PLUGIN;
        plugin.clsid = {0xABCDEF01, 0x2345, 0x6789, {1, 2, 3, 4, 5, 6, 7, 8}};
        plugin.name = u"Cutoff";
        auto cutoff = Group(0.75, plugin);
        Attributes bus = TrackParam(4, 1);
        bus.container = CONTAINER_BUS;
        bus.containerGuid = GUID_NULL;
        bus.name.clear();
        auto pan = Group(0.5, bus);
        pan->SetName(const_cast<LPWSTR>(u"Bus pan"));
        pan->SetNotifyMode(TRUE);
        auto gang = Gang(u"Strings");
        BYTE data[] = {9, 8, 7};
        gang->SetData(data, 3);
        gang->SetMappingMode(GANG_MAPPINGMODE_CUSTOM);
        ASSERT_EQ(S_OK, gang->Advise(volume.Get()));
        ASSERT_EQ(S_OK, gang->Advise(cutoff.Get()));
        Gang();  // a gang without a name or members
        doc->SetAutomationMode(AUTOMATION_MODE_LIVE);
        doc->SetRecordMode(AUTOMATION_RECORDMODE_DISABLED);
        doc->SetRenderMode(AUTOMATION_RENDERMODE_TRACK);
        doc->SetPunchIn(10000000);
        doc->SetPunchOut(20000000);
        // Tests look groups up by position here: 0 is the volume, 1 the cutoff, 2 the bus pan.
        groupIds = {IdOf(volume.Get()), IdOf(cutoff.Get()), IdOf(pan.Get())};
        // Saved last, so that the bytes hold every setting above and the document starts each test
        // clean.
        saved = Save(doc.Get());
    }
    std::vector<GUID> groupIds;
    // The document as SetUp left it. Tests load it into fresh documents, so it must not be
    // replaced by a later save.
    Bytes saved;
};

// Equal bytes after a second save cover every stored field at once, including those with no getter
// checked here.
TEST_F(Filled, SaveLoadSaveGivesTheSameBytesAndTheModesAsSaved) {
    // An empty document takes 108 bytes, so more than 200 shows that the groups and gangs were
    // really written.
    ASSERT_GT(saved.size(), 200u);
    auto reopened = NewDoc();
    ASSERT_EQ(S_OK, Load(reopened.Get(), saved));
    AUTOMATION_MODE mode;
    AUTOMATION_RECORDMODE record;
    AUTOMATION_RENDERMODE render;
    reopened->GetAutomationMode(&mode);
    reopened->GetRecordMode(&record);
    reopened->GetRenderMode(&render);
    EXPECT_EQ(AUTOMATION_MODE_LIVE, mode);
    EXPECT_EQ(AUTOMATION_RECORDMODE_DISABLED, record);
    EXPECT_EQ(AUTOMATION_RENDERMODE_TRACK, render);
    LONGLONG in = 0;
    reopened->GetPunchIn(&in);
    EXPECT_EQ(10000000, in);
    // No connection is advised again: the loaded groups are still written.
    EXPECT_EQ(saved, Save(reopened.Get()));
    // A document is initialised once, by Load or by InitNew. After a successful load both are
    // refused.
    EXPECT_EQ(E_UNEXPECTED, Load(reopened.Get(), saved));
    ComPtr<IPersistStreamInit> init;
    reopened->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&init));
    EXPECT_EQ(E_UNEXPECTED, init->InitNew());
}

// Hands back the raw result, S_OK for dirty and S_FALSE for clean. Both are success codes, so
// callers must compare the value and not use SUCCEEDED.
HRESULT Dirty(IAutomationDoc* d) {
    ComPtr<IPersistStream> ps;
    d->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&ps));
    return ps->IsDirty();
}

// A save stands between the changes, so that each one has to make a clean document dirty by
// itself: a setting, a new gang, and a new name on a group inside the collection.
TEST_F(Filled, ChangesMakeTheDocumentDirtyAndSavesAndLoadsMakeItClean) {
    EXPECT_EQ(S_FALSE, Dirty(doc.Get()));  // the save cleared every part
    doc->SetPunchOut(20000000);
    EXPECT_EQ(S_FALSE, Dirty(doc.Get()));  // no change
    doc->SetPunchOut(30000000);
    EXPECT_EQ(S_OK, Dirty(doc.Get()));
    Save(doc.Get());
    ComPtr<IParamGang> gang;
    ASSERT_EQ(S_OK, gangs->Create(nullptr, nullptr, &gang));
    EXPECT_EQ(S_OK, Dirty(doc.Get()));
    Save(doc.Get());
    ComPtr<IParamConnectionGroup> g;
    ASSERT_EQ(S_OK, groups->Find(&groupIds[2], &g));
    g->SetName(const_cast<LPWSTR>(u"Renamed"));
    EXPECT_EQ(S_OK, Dirty(doc.Get()));
    auto reopened = NewDoc();
    ASSERT_EQ(S_OK, Load(reopened.Get(), saved));
    EXPECT_EQ(S_FALSE, Dirty(reopened.Get()));
}

TEST_F(Filled, ALoadedGroupAndGangComeBackWithTheirState) {
    auto reopened = NewDoc();
    ASSERT_EQ(S_OK, Load(reopened.Get(), saved));
    ComPtr<IParamConnectionGroup> pan;
    // The group is found by the identifier it had when saved, so identifiers have to survive the
    // file.
    ASSERT_EQ(S_OK, GroupsOf(reopened.Get())->Find(&groupIds[2], &pan));
    LPWSTR name = nullptr;
    pan->GetName(&name);
    EXPECT_EQ(std::u16string(u"Bus pan"), name);
    // Names and data come back as copies owned by the caller, who frees them with CoTaskMemFree.
    CoTaskMemFree(name);
    int32_t offset = 0;
    pan->GetNotifyMode(&offset);
    EXPECT_TRUE(offset);
    ComPtr<IParamConnectionGroup> volume;
    ASSERT_EQ(S_OK, GroupsOf(reopened.Get())->Find(&groupIds[0], &volume));
    ComPtr<IParamGang> gang;
    // The gang is reached through its member and not through the collection, which shows that the
    // membership was restored and not just the gang.
    ASSERT_EQ(S_OK, volume->GetGang(&gang));
    ASSERT_TRUE(gang);
    void* data = nullptr;
    ULONG size = 0;
    ASSERT_EQ(S_OK, gang->GetData(&data, &size));
    EXPECT_EQ(3u, size);
    EXPECT_EQ(7, static_cast<BYTE*>(data)[2]);
    CoTaskMemFree(data);
    GANG_MAPPINGMODE mode;
    gang->GetMappingMode(&mode);
    EXPECT_EQ(GANG_MAPPINGMODE_CUSTOM, mode);
    // The stored entries wait in the attribute index for their connections.
    GUID type = CONNTYPE_AUDIO_PARAM, container = CONTAINER_TRACK, any = GUID_NULL, mixer = CATEGORY_MIXER,
         param = IndexToGuid(40);
    GUID containerGuid = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
    ULONG found = 0;
    ComPtr<IEnumParamConnectionGroups> e;
    EXPECT_EQ(S_OK, GroupsOf(reopened.Get())
                        ->FindByAttribute(&type, &container, 1, &containerGuid, &mixer, &any, &param, 3, nullptr, &e,
                                          &found));
    EXPECT_EQ(1u, found);
}

// The gangs' names in the collection's enumeration.
std::vector<std::u16string> GangNames(IParamGangs* gangs) {
    std::vector<std::u16string> out;
    ComPtr<IEnumParamGangs> e;
    // A failed or missing enumerator gives an empty list, which then fails the caller's
    // comparison.
    if (FAILED(gangs->Enum(&e)) || !e) return out;
    // Reads one gang at a time and stops at the first answer other than S_OK with one item. The
    // pointer is declared inside the loop, so each gang is let go before the next is fetched.
    for (;;) {
        ComPtr<IParamGang> g;
        ULONG n = 0;
        if (e->Next(1, &g, &n) != S_OK || n != 1) break;
        LPWSTR name = nullptr;
        g->GetName(&name);
        // A gang without a name may give a null pointer, which is listed as an empty string;
        // CoTaskMemFree accepts null.
        out.push_back(name ? name : u"");
        CoTaskMemFree(name);
    }
    return out;
}

// Gangs are listed and written in the order they were made, whatever their identifiers, and a
// reopened document lists them in that order; a deleted one leaves the others' order alone.
TEST_F(Document, GangsKeepTheOrderTheyWereMadeInThroughASave) {
    // Sorted by identifier the gangs would come out as Fourth, Second, Third, First, so an order
    // taken from the identifiers can't pass for the order of making.
    const GUID ids[] = {{0x30000000, 0, 0, {1}}, {0x10000000, 0, 0, {2}}, {0x20000000, 0, 0, {3}}, {0x05000000, 0, 0, {4}}};
    const char16_t* names[] = {u"First", u"Second", u"Third", u"Fourth"};
    // The collection lists a gang while someone holds it.
    std::vector<ComPtr<IParamGang>> held(4);
    for (int i = 0; i < 4; ++i) {
        GUID id = ids[i];
        ASSERT_EQ(S_OK, gangs->Create(&id, const_cast<LPWSTR>(names[i]), &held[size_t(i)]));
    }
    const std::vector<std::u16string> made = {u"First", u"Second", u"Third", u"Fourth"};
    EXPECT_EQ(made, GangNames(gangs.Get()));
    const Bytes saved = Save(doc.Get());
    auto reopened = NewDoc();
    ASSERT_EQ(S_OK, Load(reopened.Get(), saved));
    ComPtr<IParamGangs> read;
    ASSERT_EQ(S_OK, reopened->QueryInterface(IID_IParamGangs, reinterpret_cast<void**>(&read)));
    EXPECT_EQ(made, GangNames(read.Get()));
    // Equal bytes show that the order is kept in the file too, and not only in the enumeration.
    EXPECT_EQ(saved, Save(reopened.Get()));
    GUID second = ids[1];
    ComPtr<IParamGang> g;
    ASSERT_EQ(S_OK, read->Find(&second, &g));
    ASSERT_EQ(S_OK, read->Delete(g.Get()));
    EXPECT_EQ((std::vector<std::u16string>{u"First", u"Third", u"Fourth"}), GangNames(read.Get()));
}

TEST_F(Document, EmptyCollectionsWriteTheirShortestForms) {
    // The 48 bytes are five fields, each with a size of 4 bytes before it: three of 4 bytes make
    // 24 and two of 8 bytes make 24.
    const Bytes b = Save(doc.Get());
    // Document chunk: header, five sized fields, the gang collection, the group collection.
    ASSERT_EQ(12u + 48 + 28 + 20, b.size());
    // A chunk starts with its length in 8 bytes, which counts the 12 byte header itself, then a
    // tag whose high half is the persist id and whose low half is the version.
    EXPECT_EQ(b.size(), U64At(b, 0));
    EXPECT_EQ(0x00010001u, U32At(b, 8));
    const size_t gangsAt = 60;
    // 28 is the outer header of 12, the header of the version inside it, also 12, and a plain
    // count of 4.
    EXPECT_EQ(28u, U64At(b, gangsAt));
    EXPECT_EQ(16u, U64At(b, gangsAt + 12));  // only version 1, of 4 bytes: the empty version 0 is dropped
    EXPECT_EQ(0x00010001u, U32At(b, gangsAt + 20));
    EXPECT_EQ(0u, U32At(b, gangsAt + 24));
    const size_t groupsAt = gangsAt + 28;
    EXPECT_EQ(0x00010000u, U32At(b, groupsAt + 8));
    // The group collection has no inner version header, and its count is a sized field: the size
    // 4, then the count 0.
    EXPECT_EQ(Bytes({4, 0, 0, 0, 0, 0, 0, 0}), Bytes(b.begin() + groupsAt + 12, b.end()));
    ComPtr<IPersistStream> ps;
    doc->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&ps));
    ULARGE_INTEGER max{};
    EXPECT_EQ(S_OK, ps->GetSizeMax(&max));
    // GetSizeMax is an upper bound for the space a save needs, so it may be larger than what was
    // written but never smaller.
    EXPECT_GE(max.QuadPart, b.size());
}

// The null container GUID keeps the entry at its shortest. An entry that has one carries 16 bytes
// more, as in GroupV3 below.
TEST_F(Document, AGroupWithOneEntryWritesTheSizeOfItsFields) {
    Attributes a = TrackParam(1, 0);
    a.containerGuid = GUID_NULL;
    a.name = u"Gain";  // 10 bytes with its zero
    Group(0.5, a);
    const Bytes b = Save(doc.Get());
    // Steps over the document header and fields (60), the empty gang collection (28), the group
    // collection's header (12), its sized count (8) and the sized group id (4 + 16), which gives
    // offset 128.
    const size_t group = 60 + 28 + 12 + 8 + 20;
    EXPECT_EQ(12u + 12 + 97, U64At(b, group));  // outer and version 3 headers, then 64 + 23 + 10
    EXPECT_EQ(0x00010003u, U32At(b, group + 8));
    EXPECT_EQ(0x00010003u, U32At(b, group + 20));
}

// Hand-made files of older writers.
struct OldFiles : DocFixture {
    const GUID groupId = {0x0A0B0C0D, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    const GUID gangId = {0x0E0F0000, 1, 2, {3, 4, 5, 6, 7, 8, 9, 11}};

    // One attribute entry under its own header. The defaults make a valid entry; a test passes
    // another header to damage it, or another parameter index to choose whether the stored number
    // 5 is kept or widened to any number when loaded.
    static Bytes EntryV1(DWORD header = 0x00010000, int paramIndex = 60, DWORD paramNumber = 5) {
        Builder f;
        f.Sized(CONNTYPE_AUDIO_PARAM).Sized(CONTAINER_TRACK).Sized(int32_t(3)).Sized(GUID_NULL).Sized(CATEGORY_MIXER);
        f.Sized(GUID_NULL).Sized(IndexToGuid(uint16_t(paramIndex))).Sized(paramNumber).Name(u"Vol").Sized(uint8_t(0));
        Builder e;
        // The length counts the 12 bytes of the header written around the fields, as everywhere in
        // this format.
        e.Plain(uint64_t(f.b.size() + 12)).Plain(header).Raw(f.b);
        return e.b;
    }
    // The fields of versions 0 and 1, which differ only in the enabled field. The group names
    // gangId as its gang, so the document around it needs a gang with that identifier for the link
    // to be restored.
    Bytes GroupV01(int version, const Bytes& entry) const {
        Builder g;
        g.Sized(uint32_t(2)).Sized(0.6).Sized(int64_t(500)).Sized(0.1).Sized(0.9).Sized(gangId);
        if (version == 1) g.Sized(uint32_t(0));  // disabled
        g.Sized(uint32_t(1)).Name(u"Old").Sized(uint32_t(1)).Raw(entry);
        return g.b;
    }
    // Version 2 holds only three fields and repeats nothing of version 1, so a reader needs both
    // chunks to restore a group; Versions12 puts them side by side.
    static Bytes GroupV2() {
        Builder g;
        g.Sized(uint32_t(1)).Sized(0.3).Sized(0.2);
        return g.b;
    }
    static Bytes GangPayload() {
        Builder one;
        one.Sized(int32_t(GANG_MAPPINGMODE_CUSTOM)).Name(u"G").Plain(uint32_t(0));
        return one.b;
    }
    // The gang collection as this server writes it: version 1, plain count and ids.
    Bytes GangsV1() const {
        // Count and identifier are plain here but sized in version 0, so the version decides how
        // the same values are read.
        Builder gangs;
        gangs.Plain(uint32_t(1)).Plain(gangId).Raw(GangPayload());
        return Builder::Chunk(1, 1, Builder::Chunk(1, 1, gangs.b));
    }
    // A document whose collections hold what is given.
    Bytes DocWith(const Bytes& groupRecords, uint32_t groupCount, const Bytes& gangs = {}) const {
        // The count is written as given and not checked against the records, which lets a test
        // claim more or fewer groups than follow.
        Builder collection;
        collection.Sized(groupCount).Raw(groupRecords);
        Builder d;
        // The five fields are the automation, record and render modes and the two punch times. The
        // render mode 4 is not the default, so a load that really took the modes can be told from
        // one that did not.
        d.Sized(int32_t(AUTOMATION_MODE_READWRITE)).Sized(int32_t(0)).Sized(int32_t(4)).Sized(int64_t(0)).Sized(int64_t(0));
        // An empty argument stands for the usual collection with one gang, not for a document
        // without gangs.
        d.Raw(gangs.empty() ? GangsV1() : gangs);
        d.Raw(Builder::Chunk(1, 0, collection.b));
        return Builder::Chunk(1, 1, d.b);
    }
    // The identifier stands before the group's chunk and outside it, taking 20 bytes with its
    // size.
    Bytes Record(const Bytes& groupChunk) const {
        Builder r;
        r.Sized(groupId).Raw(groupChunk);
        return r.b;
    }
    Bytes Versions12(const Bytes& entry = EntryV1()) const {
        Builder inner;
        // The outer header carries the highest version inside, 2, and the chunks follow in rising
        // order.
        inner.Raw(Builder::Chunk(1, 1, GroupV01(1, entry))).Raw(Builder::Chunk(1, 2, GroupV2()));
        return Record(Builder::Chunk(1, 2, inner.b));
    }
};

// Checks the fields of both chunks after loading, then saves and looks at the raw headers to see
// that the old forms were replaced and not carried along.
TEST_F(OldFiles, VersionsOneAndTwoLoadAndTheNextSaveWritesVersionThree) {
    ASSERT_EQ(S_OK, Load(doc.Get(), DocWith(Versions12(), 1)));
    AUTOMATION_RENDERMODE render;
    doc->GetRenderMode(&render);
    EXPECT_EQ(12, render);  // the old aux bit brings the bus bit
    ComPtr<IParamConnectionGroup> g;
    GUID id = groupId;
    ASSERT_EQ(S_OK, groups->Find(&id, &g));
    EXPECT_DOUBLE_EQ(0.1, Min(g.Get()));
    EXPECT_DOUBLE_EQ(0.9, Max(g.Get()));
    // The stored enabled field is 0, and S_FALSE is how the group reports being disabled.
    EXPECT_EQ(S_FALSE, g->IsGroupEnabled());
    int32_t offset = 0;
    g->GetNotifyMode(&offset);
    EXPECT_TRUE(offset);
    ULONG recording = 0;
    groups->GetRecordEnabledCount(&recording);
    EXPECT_EQ(1u, recording);
    EXPECT_EQ(gangId, GangIdOf(g.Get()));
    GUID any = GUID_NULL;
    CONNECTION_ATTRIBUTES* records = nullptr;
    ULONG count = 0;
    // Every argument is a wildcard, so the call returns all entries of the group, in an array the
    // caller frees.
    ASSERT_EQ(S_OK, g->FindAttributes(&any, &any, kAnyContainer, &any, &any, &any, &any, kAnyParameter, &records, &count));
    ASSERT_EQ(1u, count);
    EXPECT_EQ(kAnyParameter, records[0].dwParameterNum);  // a parameter type that stands for any number
    EXPECT_EQ(3, records[0].nContainerNum);
    CoTaskMemFree(records);

    const Bytes b = Save(doc.Get());
    // The gang collection now holds a gang, so its length is read from the file; the fixed 28
    // holds only for an empty one.
    const size_t gangsLength = size_t(U64At(b, 60));
    const size_t group = 60 + gangsLength + 12 + 8 + 20;
    EXPECT_EQ(0x00010003u, U32At(b, group + 8));
    EXPECT_EQ(0x00010003u, U32At(b, group + 20));
    // The outer length exceeds the inner one by just the outer header's 12 bytes, which leaves no
    // room for a second version chunk beside it.
    EXPECT_EQ(U64At(b, group), U64At(b, group + 12) + 12);  // version 3 only
}

// With no enabled field stored, a group must come back enabled.
TEST_F(OldFiles, VersionZeroHasNoEnabledField) {
    // Version 0 stands directly in its chunk, whereas later versions are wrapped in a second
    // header.
    const Bytes chunk = Builder::Chunk(1, 0, GroupV01(0, EntryV1(0x00010000, 40, 5)));
    ASSERT_EQ(S_OK, Load(doc.Get(), DocWith(Record(chunk), 1)));
    ComPtr<IParamConnectionGroup> g;
    GUID id = groupId;
    ASSERT_EQ(S_OK, groups->Find(&id, &g));
    EXPECT_EQ(S_OK, g->IsGroupEnabled());
    LPWSTR name = nullptr;
    g->GetName(&name);
    EXPECT_EQ(std::u16string(u"Old"), name);
    CoTaskMemFree(name);
}

// Each gang is a complete chunk with its own header, after a sized identifier. The group's link is
// checked too, as it depends on the gang being registered under that identifier.
TEST_F(OldFiles, GangCollectionVersionZeroHoldsWholeGangObjects) {
    Builder list;
    list.Sized(uint32_t(1)).Sized(gangId).Raw(Builder::Chunk(1, 0, GangPayload()));
    ASSERT_EQ(S_OK, Load(doc.Get(), DocWith(Versions12(), 1, Builder::Chunk(1, 0, list.b))));
    ComPtr<IParamGang> gang;
    GUID id = gangId;
    ASSERT_EQ(S_OK, gangs->Find(&id, &gang));
    LPWSTR name = nullptr;
    gang->GetName(&name);
    EXPECT_EQ(std::u16string(u"G"), name);
    CoTaskMemFree(name);
    ComPtr<IParamConnectionGroup> g;
    GUID group = groupId;
    ASSERT_EQ(S_OK, groups->Find(&group, &g));
    EXPECT_EQ(gangId, GangIdOf(g.Get()));
}

// A version 3 group with one entry in its version 3 form, written by hand.
Bytes GroupV3(double lastValue, bool trailing = false) {
    const GUID containerGuid = {0x77777777, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    Builder g;
    g.Plain(uint32_t(2)).Plain(lastValue).Plain(int64_t(7)).Plain(0.0).Plain(1.0);
    g.Plain(uint8_t(0)).Plain(uint8_t(1)).Plain(uint8_t(0)).Plain(uint32_t(0)).Plain(uint32_t(1));
    // The single byte 1 announces the container GUID that follows it; with a null GUID those 16
    // bytes are not written.
    g.Plain(uint16_t(1)).Plain(uint16_t(10)).Plain(int32_t(4)).Plain(uint8_t(1)).Plain(containerGuid);
    g.Plain(uint16_t(17)).Plain(uint8_t(0)).Plain(uint16_t(60)).Plain(uint32_t(5)).Plain(uint32_t(0)).Plain(uint8_t(0));
    g.Plain(uint8_t(0)).Plain(-1.0).Plain(-1.0);
    // The extra byte is added before the headers are made, so both lengths include it. The lengths
    // are consistent and only the field reader can notice that something is left over.
    if (trailing) g.Plain(uint8_t(0));
    return Builder::Chunk(1, 3, Builder::Chunk(1, 3, g.b));
}

TEST_F(OldFiles, VersionThreeByHandClampsTheValueAndWidensTheParameter) {
    // The range is 0 to 1: a stored 1.7 loads as 1.0 and -0.2 as 0.0, where a value that is not a
    // number makes the load fail.
    for (const auto& [stored, loaded] : {std::pair{1.7, 1.0}, std::pair{-0.2, 0.0}}) {
        auto d = NewDoc();
        ASSERT_EQ(S_OK, Load(d.Get(), DocWith(Record(GroupV3(stored)), 1)));
        ComPtr<IParamConnectionGroup> g;
        GUID id = groupId;
        ASSERT_EQ(S_OK, GroupsOf(d.Get())->Find(&id, &g));
        double value = -1;
        g->GetValue(&value);
        EXPECT_EQ(loaded, value);
        GUID any = GUID_NULL;
        CONNECTION_ATTRIBUTES* records = nullptr;
        ULONG count = 0;
        ASSERT_EQ(S_OK, g->FindAttributes(&any, &any, kAnyContainer, &any, &any, &any, &any, kAnyParameter, &records,
                                          &count));
        ASSERT_EQ(1u, count);
        EXPECT_EQ(4, records[0].nContainerNum);
        // The file stores the number 5, but parameter index 60 is one whose number is read as any.
        EXPECT_EQ(kAnyParameter, records[0].dwParameterNum);
        EXPECT_EQ(CONTAINER_TRACK, records[0].guidContainerID);
        EXPECT_EQ(0x77777777u, records[0].guidContainerGUID.Data1);
        CoTaskMemFree(records);
    }
    // A byte left over after the last field fails the load instead of being skipped.
    auto d = NewDoc();
    EXPECT_EQ(STG_E_UNKNOWN, Load(d.Get(), DocWith(Record(GroupV3(0.5, true)), 1)));
}

// What every damaged file must leave: a document as it was before the load, that can still start new.
void ExpectUntouched(DocFixture& f, IAutomationDoc* d) {
    EXPECT_EQ(0u, f.GroupCount(DocFixture::GroupsOf(d).Get()));
    // Preset to 9 so that the 0 has to come from the call.
    unsigned int gangs = 9;
    DocFixture::GangsOf(d)->GetCount(&gangs);
    EXPECT_EQ(0u, gangs);
    AUTOMATION_RENDERMODE render;
    d->GetRenderMode(&render);
    // The test files store another render mode, so a mode applied before the damage was met would
    // show here.
    EXPECT_EQ(AUTOMATION_RENDERMODE_ALL, render);
    ComPtr<IPersistStreamInit> init;
    d->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&init));
    // InitNew is refused once a load has succeeded, so S_OK shows that the failed load did not use
    // up the one initialisation. It has to come last because it initialises the document itself.
    EXPECT_EQ(S_OK, init->InitNew());
}

TEST_F(OldFiles, DamagedChunksFailAndLeaveTheDocumentAsItWas) {
    const Bytes good = DocWith(Versions12(), 1);
    // Each offset builds on the one before: the gang collection's length leads to the group
    // collection, its header and sized count (12 + 8) to the first record, and the sized id with
    // two headers (20 + 12 + 12) to the version 1 fields.
    const size_t collection = 12 + 48 + size_t(U64At(good, 60));
    const size_t record = collection + 12 + 8;
    const size_t groupPayload = record + 20 + 12 + 12;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Takes the bytes by value, so every row damages its own copy and the good file stays whole.
    auto patch = [](Bytes b, size_t at, const auto& v) {
        std::memcpy(b.data() + at, &v, sizeof v);
        return b;
    };
    Bytes twice = Versions12();
    twice.insert(twice.end(), twice.begin(), twice.end());
    Bytes trailing = good;
    // Patches skip the 4 byte size before a field. The last value lies at 12, after a sized 4 byte
    // field (8) and its own size (4), and the mapped minimum at 8 + 12 + 12 + 4 = 36. A count too
    // high runs out of bytes and is a read fault; a count too low leaves bytes over and gives
    // STG_E_UNKNOWN.
    const struct {
        const char* what;
        Bytes bytes;
        HRESULT expected;
    } rows[] = {
        {"group count 0xFFFFFFFF", patch(good, collection + 16, uint32_t(0xFFFFFFFF)), STG_E_READFAULT},
        {"group count 0 before a record", patch(good, collection + 16, uint32_t(0)), STG_E_UNKNOWN},
        {"group count 2 with one record", DocWith(Versions12(), 2), STG_E_READFAULT},
        {"duplicate group ids", DocWith(twice, 2), E_INVALIDARG},
        {"gang count 0xFFFFFFFF", patch(good, 60 + 24, uint32_t(0xFFFFFFFF)), STG_E_READFAULT},
        {"entry header", DocWith(Versions12(EntryV1(0x00020000)), 1), STG_E_INVALIDHEADER},
        {"last value NaN", patch(good, groupPayload + 4 + 4 + 4, nan), STG_E_DOCFILECORRUPT},
        {"mapped min infinite", patch(good, groupPayload + 8 + 12 + 12 + 4, inf), STG_E_DOCFILECORRUPT},
        {"record mode the document cannot take", patch(good, 12 + 12, int32_t(2)), STG_E_DOCFILECORRUPT},
        {"persist id", patch(good, 8, uint32_t(0x00070001)), STG_E_INVALIDHEADER},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto fresh = NewDoc();
        const HRESULT hr = Load(fresh.Get(), row.bytes);
        EXPECT_TRUE(FAILED(hr));
        EXPECT_EQ(row.expected, hr);
        ExpectUntouched(*this, fresh.Get());
    }
    // Cut at every byte.
    for (size_t n = 0; n < good.size(); ++n) {
        // Starts with an empty stream and stops one byte short of the full file, which would load.
        // Every cut gets a new document, so no result depends on an earlier failure.
        SCOPED_TRACE(n);
        auto fresh = NewDoc();
        EXPECT_TRUE(FAILED(Load(fresh.Get(), Bytes(good.begin(), good.begin() + n))));
        ExpectUntouched(*this, fresh.Get());
    }
}

TEST_F(Filled, EveryInnerLengthCutShortFailsCleanly) {
    // The outer lengths stay right; each chunk inside claims one byte less than it holds.
    size_t cuts = 0;
    // Finds the chunks by trying every offset for a header instead of following the format. It
    // starts at 12 to pass over the document's own header, whose length must stay right.
    for (size_t at = 12; at + 12 <= saved.size(); ++at) {
        const uint64_t length = U64At(saved, at);
        const uint32_t tag = U32At(saved, at + 8);
        // A header needs persist id 1, a length that covers at least itself, and an end within the
        // file. The loop condition keeps at below the size, so the subtraction can't wrap.
        if ((tag >> 16) != 1 || length < 12 || length > saved.size() - at) continue;
        Bytes b = saved;
        // For example, a collection of 28 bytes claims 27, so its last field no longer fits while
        // the byte itself is still there.
        const uint64_t shorter = length - 1;
        std::memcpy(b.data() + at, &shorter, 8);
        auto fresh = NewDoc();
        SCOPED_TRACE(at);
        ++cuts;
        EXPECT_TRUE(FAILED(Load(fresh.Get(), b)));
        ExpectUntouched(*this, fresh.Get());
    }
    EXPECT_GT(cuts, 1u);  // the document and at least one chunk inside it
}

// The renderer is the document's: a pass holds the render mode, and closing the document in the
// middle of a pass ends it and lets the rendered group and the document go.
TEST_F(Document, ClosingEndsTheRenderersPass) {
    const LONG baseline = WithoutTheFixturesDocument(*this);
    {
        // The block lets every pointer declared in it go before the module count is compared with
        // the baseline.
        auto d = NewDoc();
        docs.clear();  // the fixture would close it
        ComPtr<IAutomationRenderer2> renderer;
        ASSERT_EQ(S_OK, d->QueryInterface(IID_IAutomationRenderer2, reinterpret_cast<void**>(&renderer)));
        ComPtr<IAutomationRenderer> first;
        ASSERT_EQ(S_OK, d->QueryInterface(IID_IAutomationRenderer, reinterpret_cast<void**>(&first)));
        // Both renderer interfaces must come from one object, or a pass begun through one would be
        // unknown to the other.
        EXPECT_EQ(static_cast<IAutomationRenderer*>(renderer.Get()), first.Get());
        auto* env = SegmentEnvelope::Create(TrackParam(1, 0, CONNTYPE_ENVELOPE));
        env->segments = {Segment(0, 10000000, 0, 1)};
        ComPtr<IParamConnections> connections;
        d->QueryInterface(IID_IParamConnections, reinterpret_cast<void**>(&connections));
        // The envelope joins the document's connections first and is then advised to the group,
        // and both links are undone in the cleanup below.
        ASSERT_EQ(S_OK, connections->Add(env));
        ComPtr<IParamConnectionGroup> g;
        ASSERT_EQ(S_OK, GroupsOf(d.Get())->Create(nullptr, nullptr, &g));
        ASSERT_EQ(S_OK, g->Advise(env));
        ASSERT_EQ(S_OK, renderer->BeginEx(0, TRUE));
        EXPECT_EQ(S_OK, renderer->IsRenderingGroup(g.Get()));
        // The render mode can't change during a pass. The same call succeeds after Close, which
        // shows that the pass has really ended.
        EXPECT_EQ(E_UNEXPECTED, d->SetRenderMode(AUTOMATION_RENDERMODE_TRACK));
        ComPtr<IAutomationDocClose> close;
        ASSERT_EQ(S_OK, d->QueryInterface(IID_IAutomationDocClose, reinterpret_cast<void**>(&close)));
        EXPECT_EQ(S_OK, close->Close());
        EXPECT_EQ(S_FALSE, renderer->IsRendering());
        EXPECT_EQ(S_FALSE, renderer->IsRenderingGroup(g.Get()));
        // A closed document starts no new pass, even though the renderer pointer is still held and
        // answers.
        EXPECT_EQ(E_UNEXPECTED, renderer->BeginEx(0, TRUE));
        EXPECT_EQ(S_OK, d->SetRenderMode(AUTOMATION_RENDERMODE_TRACK));
        g->Unadvise(env);
        connections->Remove(env);
        // The envelope is held by a raw pointer, so its own reference has to be released by hand
        // once the group and the collection have let it go.
        env->Release();
    }
    EXPECT_EQ(baseline, ModuleLockCount());
}

TEST_F(Document, ClosingBreaksTheCyclesSoEverythingGoes) {
    const LONG baseline = WithoutTheFixturesDocument(*this);
    // Makes documents outside the fixture's list, so that nothing but the test itself closes them.
    auto make = [this] {
        ComPtr<IAutomationDoc> d;
        EXPECT_EQ(S_OK, CAutomationDoc::CreateInstance(nullptr, IID_IAutomationDoc, reinterpret_cast<void**>(&d)));
        d->SetTimeServer(&timeServer);
        return d;
    };
    auto close = [](IAutomationDoc* d) {
        ComPtr<IAutomationDocClose> c;
        EXPECT_EQ(S_OK, d->QueryInterface(IID_IAutomationDocClose, reinterpret_cast<void**>(&c)));
        return c->Close();
    };
    Bytes saved;
    {
        auto made = make();
        auto g = GroupsOf(made.Get());
        auto a = Group(0.2, TrackParam(1, 0), nullptr, g.Get());
        auto b = Group(0.4, TrackParam(2, 0), nullptr, g.Get());
        ComPtr<IParamGang> gang;
        ASSERT_EQ(S_OK, GangsOf(made.Get())->Create(nullptr, nullptr, &gang));
        // The gang and its members hold each other, so releasing the outside pointers alone would
        // never bring the count back; Close has to break the links.
        ASSERT_EQ(S_OK, gang->Advise(a.Get()));
        ASSERT_EQ(S_OK, gang->Advise(b.Get()));
        saved = Save(made.Get());
        // The fixture's connections also hold on to the groups, so they are released before
        // closing.
        ReleaseConnections(conns);
        EXPECT_EQ(S_OK, close(made.Get()));
    }
    EXPECT_EQ(baseline, ModuleLockCount());
    {
        // The loaded copy: groups in keep-alive holds, a gang and its members holding each other.
        auto loaded = make();
        ASSERT_EQ(S_OK, Load(loaded.Get(), saved));
        ComPtr<IEnumParamGangs> gangEnum;
        ComPtr<IEnumParamConnectionGroups> groupEnum;
        // The enumerators are still held while the document closes, so they must not keep the
        // groups and gangs linked after it.
        GangsOf(loaded.Get())->Enum(&gangEnum);
        GroupsOf(loaded.Get())->Enum(&groupEnum);
        EXPECT_EQ(S_OK, close(loaded.Get()));
        // Closing twice is allowed: the second call finds nothing to do and says so with S_FALSE.
        EXPECT_EQ(S_FALSE, close(loaded.Get()));
    }
    EXPECT_EQ(baseline, ModuleLockCount());
}

}  // namespace
}  // namespace fwauto::test
