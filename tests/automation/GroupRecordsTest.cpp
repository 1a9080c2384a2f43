// A group written out as a record and made again from it: the ids, state and entries a project
// saves come back, whatever the ids of the connections that join it.
#include "tests/automation/DocFixture.h"

namespace fwauto::test {
namespace {

struct Records : DocFixture {
    ComPtr<IParamGroupRecords> records;
    void SetUp() override {
        ASSERT_EQ(S_OK, doc->QueryInterface(IID_IParamGroupRecords, reinterpret_cast<void**>(&records)));
    }
    // Two connections of different parameters in one group with its value, name and record switch.
    // ids: the two connections' ids' first fields, which order the group's members.
    ComPtr<IParamConnectionGroup> Pair(unsigned long first, unsigned long second, FakeConnection** a,
                                       FakeConnection** b) {
        ComPtr<IParamConnectionGroup> g;
        EXPECT_EQ(S_OK, groups->Create(nullptr, const_cast<LPWSTR>(u"Send"), &g));
        *a = Member(g.Get(), TrackParam(4, 2), first);
        Attributes pan = TrackParam(4, 2);
        pan.paramType = IndexToGuid(41);
        pan.name = u"Pan";
        *b = Member(g.Get(), pan, second);
        g->Notify(nullptr, 0.625, TRUE);
        g->EnableRecord(TRUE);
        return g;
    }
    static ULONG Count(IParamConnectionGroup* g) {
        ULONG n = 0;
        g->GetConnectionCount(&n);
        return n;
    }
    FakeConnection* Member(IParamConnectionGroup* g, const Attributes& a, unsigned long id) {
        conns.push_back(FakeConnection::Create(a));
        conns.back()->id.Data1 = id;
        EXPECT_EQ(S_OK, g->Advise(conns.back()));
        return conns.back();
    }
    ComPtr<IStream> Record(IParamConnectionGroup* g) {
        ComPtr<IStream> s;
        EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &s));
        EXPECT_EQ(S_OK, records->SaveGroupRecord(g, s.Get()));
        LARGE_INTEGER zero{};
        s->Seek(zero, STREAM_SEEK_SET, nullptr);
        return s;
    }
    // The group now holding connections of a's attributes (a reference), or null.
    ComPtr<IParamConnectionGroup> Holding(const Attributes& a) {
        GUID type = a.type, container = a.container, containerGuid = a.containerGuid, category = a.category,
             clsid = a.clsid, param = a.paramType;
        ComPtr<IEnumParamConnectionGroups> e;
        ULONG n = 0;
        ComPtr<IParamConnectionGroup> g;
        if (groups->FindByAttribute(&type, &container, a.number, &containerGuid, &category, &clsid, &param,
                                    a.paramNumber, nullptr, &e, &n) == S_OK &&
            e) {
            ULONG got = 0;
            e->Next(1, &g, &got);
        }
        return g;
    }
};

// The group's connections leave and the group goes; made again from its record it saves as
// before, waiting and once connections with new ids (ordered the other way) have joined it.
TEST_F(Records, AGroupMadeAgainFromItsRecordSavesAsBeforeWhateverItsConnectionsIds) {
    FakeConnection *level = nullptr, *pan = nullptr;
    auto g = Pair(0x10, 0x20, &level, &pan);
    const GUID id = IdOf(g.Get());
    const Bytes before = Save(doc.Get());
    auto record = Record(g.Get());
    ASSERT_EQ(S_OK, g->Unadvise(level));
    ASSERT_EQ(S_OK, g->Unadvise(pan));
    g = nullptr;
    ComPtr<IParamConnectionGroup> gone;
    ASSERT_NE(S_OK, groups->Find(const_cast<GUID*>(&id), &gone)) << "the emptied group stayed";
    ASSERT_NE(before, Save(doc.Get()));

    GUID made = GUID_NULL;
    ASSERT_EQ(S_OK, records->RestoreGroupRecord(record.Get(), &made));
    EXPECT_EQ(id, made);
    EXPECT_EQ(before, Save(doc.Get())) << "the waiting group does not save as the group did";
    // New connections of the same parameters find it by their attributes.
    auto waiting = Holding(level->attrs);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(id, IdOf(waiting.Get()));
    FakeConnection* level2 = Member(waiting.Get(), level->attrs, 0x30);
    FakeConnection* pan2 = Member(waiting.Get(), pan->attrs, 0x05);
    EXPECT_EQ(2u, Count(waiting.Get()));
    double value = 0;
    waiting->GetValue(&value);
    EXPECT_EQ(0.625, value);
    EXPECT_EQ(S_OK, waiting->IsRecordEnabled());
    EXPECT_EQ(before, Save(doc.Get())) << "the joined group does not save as the group did";

    // A listed group with connections is left alone.
    record = Record(waiting.Get());
    EXPECT_EQ(S_FALSE, records->RestoreGroupRecord(record.Get(), &made));
    EXPECT_EQ(S_FALSE, records->DropWaitingGroup(&id));
    EXPECT_EQ(2u, Count(waiting.Get()));
    waiting->Unadvise(level2);
    waiting->Unadvise(pan2);
}

// A group still held by another owner after its connections left takes its record back itself,
// so that owner reaches the group new connections join; one that none joins is dropped again. A
// group with nothing to save gives no record, and a damaged record leaves no group behind.
TEST_F(Records, AHeldGroupTakesItsRecordBackAndAnUnjoinedOneIsDropped) {
    const Bytes empty = Save(doc.Get());
    FakeConnection *level = nullptr, *pan = nullptr;
    auto held = Pair(0x20, 0x10, &level, &pan);
    const GUID id = IdOf(held.Get());
    auto record = Record(held.Get());
    ULARGE_INTEGER size{};
    LARGE_INTEGER zero{};
    record->Seek(zero, STREAM_SEEK_END, &size);
    record->Seek(zero, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(S_OK, held->Unadvise(level));
    ASSERT_EQ(S_OK, held->Unadvise(pan));
    ComPtr<IStream> none;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &none));
    EXPECT_EQ(S_FALSE, records->SaveGroupRecord(held.Get(), none.Get()));
    EXPECT_EQ(empty, Save(doc.Get()));

    ASSERT_EQ(S_OK, records->RestoreGroupRecord(record.Get(), nullptr));
    EXPECT_EQ(held.Get(), Holding(level->attrs).Get()) << "the held group did not take the record";
    EXPECT_EQ(S_OK, held->IsRecordEnabled());
    EXPECT_NE(empty, Save(doc.Get()));
    EXPECT_EQ(S_OK, records->DropWaitingGroup(&id));
    EXPECT_FALSE(Holding(level->attrs));
    EXPECT_EQ(empty, Save(doc.Get()));
    held = nullptr;

    // Emptied instead of dropped, a held group stays listed for its owner and saves as it did
    // before the record filled it, the next time too; once the owner lets go it is gone.
    held = Pair(0x30, 0x31, &level, &pan);
    const GUID second = IdOf(held.Get());
    record = Record(held.Get());
    ASSERT_EQ(S_OK, held->Unadvise(level));
    ASSERT_EQ(S_OK, held->Unadvise(pan));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        record->Seek(zero, STREAM_SEEK_SET, nullptr);
        ASSERT_EQ(S_OK, records->RestoreGroupRecord(record.Get(), nullptr));
        EXPECT_NE(empty, Save(doc.Get()));
        EXPECT_EQ(S_OK, records->EmptyWaitingGroup(&second));
        EXPECT_EQ(empty, Save(doc.Get()));
        GUID key = second;
        ComPtr<IParamConnectionGroup> listed;
        EXPECT_EQ(S_OK, groups->Find(&key, &listed));
        EXPECT_EQ(listed.Get(), held.Get());
    }
    // One a connection joined is left as it is.
    record->Seek(zero, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(S_OK, records->RestoreGroupRecord(record.Get(), nullptr));
    ASSERT_EQ(S_OK, held->Advise(level));
    EXPECT_EQ(S_FALSE, records->EmptyWaitingGroup(&second));
    ASSERT_EQ(S_OK, held->Unadvise(level));
    EXPECT_EQ(S_OK, records->EmptyWaitingGroup(&second));
    held = nullptr;
    EXPECT_EQ(0u, GroupCount(groups.Get()));
    EXPECT_EQ(S_FALSE, records->EmptyWaitingGroup(&second));

    // Every record cut short fails and lists nothing.
    Bytes whole(size.QuadPart);
    ULONG got = 0;
    record->Seek(zero, STREAM_SEEK_SET, nullptr);
    record->Read(whole.data(), ULONG(whole.size()), &got);
    for (size_t cut = 0; cut < whole.size(); cut += 7) {
        ComPtr<IStream> part;
        ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &part));
        ULONG written = 0;
        if (cut) part->Write(whole.data(), ULONG(cut), &written);
        part->Seek(zero, STREAM_SEEK_SET, nullptr);
        EXPECT_TRUE(FAILED(records->RestoreGroupRecord(part.Get(), nullptr))) << cut;
        EXPECT_EQ(0u, GroupCount(groups.Get())) << cut;
    }
}

}  // namespace
}  // namespace fwauto::test
