// The topology chunk (0x2002): round trips, the repairs a load makes, and damaged chunks that
// must fail leaving the graph as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/nodes/AudioProcessor.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "foundation/persist/PersistTOC.h"
#include "tests/audio/graph/topology/TopologyTestSupport.h"

namespace topotest {
namespace {

uint32_t U32(const std::vector<BYTE>& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, &b[at], 4);
    return v;
}
uint64_t U64(const std::vector<BYTE>& b, size_t at) {
    uint64_t v = 0;
    std::memcpy(&v, &b[at], 8);
    return v;
}
void Put32(std::vector<BYTE>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

// Offset of a version's payload inside a saved topology, 0 when it is not there.
size_t Payload(const std::vector<BYTE>& b, DWORD version) {
    for (size_t at = 12; at + 12 <= b.size(); at += size_t(U64(b, at)))
        if ((U32(b, at + 8) & 0xFFFF) == version && (U32(b, at + 8) >> 16) == 0x2002) return at + 12;
    return 0;
}

// Where version 0's parts lie: the connection entries and the first bus record.
struct Layout {
    size_t counts, entries, firstBus;
    uint32_t entryCount, busCount;
};
Layout Parse(const std::vector<BYTE>& b) {
    Layout l{};
    l.counts = Payload(b, 0);
    l.entryCount = U32(b, l.counts);
    l.busCount = U32(b, l.counts + 8);
    const size_t renderer = l.counts + 16;
    l.entries = renderer + size_t(U64(b, renderer));
    l.firstBus = l.entries + 16 * size_t(l.entryCount);
    return l;
}
// The kind field of a bus record's chunk (after its empty version 0 and its node state).
size_t BusKindOffset(const std::vector<BYTE>& b, size_t record) {
    size_t at = record + 4 + 12;
    if (U32(b, at + 8) == 0x20070000u) at += size_t(U64(b, at));
    return at + 12 + size_t(U64(b, at + 12));
}

// With TALVO_SEED_DIR set, the saved graphs become seeds of the topology fuzz target.
void WriteSeed(const char* name, const std::vector<BYTE>& bytes) {
    const char* dir = std::getenv("TALVO_SEED_DIR");
    if (!dir) return;
    std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Pair {
    Rig a, b;
    std::unique_ptr<CTopologyManager> from, to;
    Pair(int portsFrom = 2, int portsTo = 2) : a(portsFrom), b(portsTo) {
        from = a.Make();
        to = b.Make();
        Populate(*from, a.LastSource());
        for (int i = 0; i < 3; ++i) b.LastSource()->AddTrack(100 + i);
        a.document.law = 3;
    }
};

TEST(TopologyPersist, RoundTripGivesTheSameBytes) {
    Pair p;
    ASSERT_EQ(CheckInvariants(*p.from), "");
    const std::vector<BYTE> first = Save(*p.from);
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(S_OK, Load(*p.to, first));
    EXPECT_EQ(CheckInvariants(*p.to), "");
    EXPECT_EQ(p.to->Dump(), p.from->Dump());
    EXPECT_EQ(p.b.document.law, 3);
    EXPECT_EQ(Save(*p.to), first);
    WriteSeed("populated", first);
}

namespace {
struct PlainNode final : CAudioProcessor {
    HRESULT ProcessInput(LONG, IMediaSample*) override { return E_NOTIMPL; }
    HRESULT ProcessOutput(LONG, IMediaSample**) override { return E_NOTIMPL; }
};
}  // namespace

// The classes with a LoadInstance of their own say so, else a child loading through a file's
// table of contents runs the base's steps past them; copies keep the answer.
TEST(TopologyPersist, ClassesWithTheirOwnLoadInstanceSaySo) {
    Rig rig(1);
    auto m = rig.Make();
    ASSERT_TRUE(m);
    auto own = [](IPersistStreamInit* p) { return static_cast<COVKPersistStream*>(p)->HasOwnLoadInstance(); };
    IPersistStreamInit* topology = nullptr;
    ASSERT_EQ(m->GetPersistStream(&topology), S_OK);
    EXPECT_TRUE(own(topology));
    topology->Release();
    IAudioBus* bus = nullptr;
    ASSERT_EQ(m->GetBus(NewBus(*m, 1, 1), &bus), S_OK);
    EXPECT_TRUE(own(static_cast<CAudioBus*>(bus)->GetPersistObject()));
    PlainNode node;
    EXPECT_TRUE(own(node.GetPersistObject()));
    CSurroundConfig surround;
    const CSurroundConfig copy(surround);
    EXPECT_TRUE(surround.HasOwnLoadInstance());
    EXPECT_TRUE(copy.HasOwnLoadInstance());
    EXPECT_FALSE(COVKPersistTOC().HasOwnLoadInstance());
}

TEST(TopologyPersist, DumpListsTheGraph) {
    Rig rig(1);
    auto m = rig.Make();
    ASSERT_TRUE(m);
    WriteSeed("one-port", Save(*m));
    EXPECT_EQ(m->Dump(),
              "node 0 source in=[] out=[]\n"
              "node 2 bus kind 2 in=[] out=[0]\n"
              "node 3 bus kind 2 in=[] out=[0]\n"
              "node 1 renderer type 1 in=[0x,1x] out=[]\n"
              "conn 1.0 -> 2.0\nconn 1.1 -> 3.0\nconn 2.0 -> 1.0\nconn 3.0 -> 1.1\n"
              "list 0:\nlist 1:\nlist 2: 2 3\nsolo:\nsurround bus -1 preset 17\nremembered -1\nnext 4\n");
}

TEST(TopologyPersist, SaveChecksBeforeWritingAndRemovesNothing) {
    Rig rig(1);
    auto m = rig.Make();
    // A track bus whose track has no stream stays through a save.
    IAudioBus* orphan = nullptr;
    ASSERT_EQ(S_OK, m->CreateBus(1, 77, 0, &orphan));
    HRESULT hr = E_FAIL;
    const auto bytes = Save(*m, &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(m->BusObject(77));
    // No renderer, no save.
    auto bare = rig.Make(0, false);
    Save(*bare, &hr);
    EXPECT_EQ(hr, E_UNEXPECTED);
}

TEST(TopologyPersist, LoadRepairs) {
    // The main output bus of the file was removed: the load makes a new one.
    {
        Pair p;
        const LONG main = MainBus(*p.from);
        ASSERT_EQ(S_OK, p.from->DestroyBus(main));
        WriteSeed("no-main-output", Save(*p.from));
        ASSERT_EQ(S_OK, Load(*p.to, Save(*p.from)));
        EXPECT_EQ(CheckInvariants(*p.to), "");
        const LONG made = MainBus(*p.to);
        ASSERT_GE(made, 0);
        // Every track bus output reaches a bus again.
        for (LONG id = 100; id < 103; ++id) {
            LONG peer = 0, stream = 0, out0 = 0;
            p.to->BusObject(id)->GetOutputStreamId(0, &out0);
            ASSERT_EQ(S_OK, p.to->GetConnection(id, out0, &peer, &stream));
            EXPECT_TRUE(p.to->BusObject(peer));
        }
    }
    // Fewer ports now: the output bus of the port that went is dropped.
    {
        Pair p(2, 1);
        LONG before = 0, after = 0;
        p.from->GetBusCount(&before, 2);
        ASSERT_EQ(S_OK, Load(*p.to, Save(*p.from)));
        p.to->GetBusCount(&after, 2);
        EXPECT_EQ(after, before - 1);
        EXPECT_EQ(CheckInvariants(*p.to), "");
    }
    // A saved list naming no bus loses that id; a bus missing from its list is appended.
    {
        Pair p;
        std::vector<BYTE> bytes = Save(*p.from);
        const size_t lists = Payload(bytes, 3);
        ASSERT_NE(lists, 0u);
        const uint32_t kind0 = U32(bytes, lists);
        ASSERT_EQ(kind0, 2u);
        const LONG kept = LONG(U32(bytes, lists + 8));
        Put32(bytes, lists + 4, 5555);
        ASSERT_EQ(S_OK, Load(*p.to, bytes));
        std::vector<LONG> ids;
        p.to->GetBusIdList(0, &ids, 2);
        EXPECT_EQ(ids[0], kept);
        EXPECT_EQ(CheckInvariants(*p.to), "");
    }
}

TEST(TopologyPersist, DamagedChunksChangeNothing) {
    Pair p;
    const std::vector<BYTE> good = Save(*p.from);
    // The target holds its own graph first.
    Rig own(2);
    auto target = own.Make();
    Populate(*target, own.LastSource(), 1);
    const std::string dump = target->Dump();
    const std::vector<BYTE> saved = Save(*target);
    const Layout l = Parse(good);
    ASSERT_GT(l.entryCount, 4u);
    ASSERT_GT(l.busCount, 2u);
    const size_t secondBus = [&] {
        const size_t record = l.firstBus;
        return record + 4 + size_t(U64(good, record + 4));
    }();
    struct Case {
        const char* what;
        std::function<void(std::vector<BYTE>&)> damage;
        HRESULT result;
    };
    const Case cases[] = {
        {"one-sided connection", [&](auto& b) { Put32(b, l.entries + 12, U32(b, l.entries + 12) + 50); }, E_INVALIDARG},
        {"missing node", [&](auto& b) { Put32(b, l.entries, 9999); }, E_INVALIDARG},
        {"missing stream", [&](auto& b) { Put32(b, l.entries + 4, 4444); }, E_INVALIDARG},
        {"duplicate bus id", [&](auto& b) { Put32(b, secondBus, U32(b, l.firstBus)); }, E_UNEXPECTED},
        {"bus under the renderer's id", [&](auto& b) { Put32(b, l.firstBus, U32(b, l.counts + 12)); }, E_UNEXPECTED},
        {"bad bus kind", [&](auto& b) { Put32(b, BusKindOffset(b, l.firstBus), 7); }, E_INVALIDARG},
        {"huge entry count", [&](auto& b) { Put32(b, l.counts, 0xFFFFFFF0u); }, STG_E_READFAULT},
        {"huge bus count", [&](auto& b) { Put32(b, l.counts + 8, 0x7FFFFFFFu); }, STG_E_READFAULT},
        {"solo names no bus", [&](auto& b) { Put32(b, Payload(b, 2) + 4, 8888); }, E_INVALIDARG},
        {"huge solo count", [&](auto& b) { Put32(b, Payload(b, 2), 0xFFFFFFFFu); }, STG_E_READFAULT},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> bytes = good;
        c.damage(bytes);
        EXPECT_EQ(c.result, Load(*target, bytes)) << c.what;
        EXPECT_EQ(target->Dump(), dump) << c.what;
    }
    EXPECT_EQ(Save(*target), saved);

    // A cut at any byte fails and changes nothing.
    for (size_t n = 0; n < good.size(); ++n) {
        const HRESULT hr = Load(*target, good.data(), n);
        EXPECT_TRUE(FAILED(hr) || n == 0) << n;
        if (target->Dump() != dump) {
            ADD_FAILURE() << "a load cut at " << n << " changed the graph";
            break;
        }
    }
    EXPECT_EQ(Save(*target), saved);
}

// A chunk that passes every check of the staged graph and fails only while it is put in place
// (found by the fuzz target): the failed load leaves the populated graph as it was.
TEST(TopologyPersist, LoadFailingWhileAppliedChangesNothing) {
    std::ifstream file(std::string(TALVO_TEST_DATA) + "/../../fuzz/seeds/topology_reader/failed-load-changes-graph",
                       std::ios::binary);
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    Rig rig(2);
    auto m = rig.Make();
    ASSERT_TRUE(m);
    Populate(*m, rig.LastSource(), 2);
    const std::string before = m->Dump();
    const std::vector<BYTE> saved = Save(*m);
    const LONG law = rig.document.law;
    EXPECT_TRUE(FAILED(Load(*m, bytes)));
    EXPECT_EQ(m->Dump(), before);
    EXPECT_EQ(Save(*m), saved);
    EXPECT_EQ(rig.document.law, law);
    EXPECT_EQ(CheckInvariants(*m), "");
    // What was taken back still works: its own save loads into it again unchanged.
    ASSERT_EQ(S_OK, Load(*m, saved));
    EXPECT_EQ(m->Dump(), before);
    EXPECT_EQ(Save(*m), saved);
}

// Version 1 is written empty and read as nothing; an older writer put the graph and the lists there.
TEST(TopologyPersist, VersionOneChunk) {
    Pair p;
    const std::vector<BYTE> good = Save(*p.from);
    const size_t v1 = Payload(good, 1);
    ASSERT_NE(v1, 0u);
    EXPECT_EQ(U64(good, v1 - 12), 12u);
    std::vector<BYTE> old(12);
    std::vector<BYTE> graphAndLists;
    for (DWORD version : {0u, 3u}) {
        const size_t at = Payload(good, version);
        graphAndLists.insert(graphAndLists.end(), good.begin() + std::ptrdiff_t(at),
                             good.begin() + std::ptrdiff_t(at - 12 + U64(good, at - 12)));
    }
    for (size_t at = 12; at + 12 <= good.size(); at += size_t(U64(good, at))) {
        const DWORD version = U32(good, at + 8) & 0xFFFF;
        if (version == 0 || version == 3) continue;
        if (version != 1) {
            old.insert(old.end(), good.begin() + std::ptrdiff_t(at), good.begin() + std::ptrdiff_t(at + U64(good, at)));
            continue;
        }
        std::vector<BYTE> header(12);
        const uint64_t length = 12 + graphAndLists.size();
        std::memcpy(header.data(), &length, 8);
        std::memcpy(header.data() + 8, &good[at + 8], 4);
        old.insert(old.end(), header.begin(), header.end());
        old.insert(old.end(), graphAndLists.begin(), graphAndLists.end());
    }
    const uint64_t total = old.size();
    std::memcpy(old.data(), &total, 8);
    std::memcpy(old.data() + 8, &good[8], 4);
    ASSERT_EQ(S_OK, Load(*p.to, old));
    EXPECT_EQ(p.to->Dump(), p.from->Dump());
    EXPECT_EQ(Save(*p.to), good);
}

TEST(TopologyPersist, StoredSendLoopIsRefused) {
    Rig rig(1);
    auto m = rig.Make();
    LONG a = 0, b = 0;
    m->AllocNodeId(&a, TRUE);
    m->AllocNodeId(&b, TRUE);
    IAudioBus* x = nullptr;
    IAudioBus* y = nullptr;
    m->CreateBus(0, a, 0, &x);
    m->CreateBus(0, b, 0, &y);
    LONG xin = 0, xin2 = 0, yin = 0, xout = 0, yout = 0;
    x->AddInputStream(&xin);
    x->AddInputStream(&xin2);
    y->AddInputStream(&yin);
    x->GetOutputStreamId(0, &xout);
    y->GetOutputStreamId(0, &yout);
    ASSERT_EQ(S_OK, m->Connect(a, xout, b, yin));
    EXPECT_EQ(E_INVALIDARG, m->Connect(b, yout, a, xin2));  // live edits refuse the loop
    std::vector<BYTE> bytes = Save(*m);
    // The file gets the loop's two entries anyway, with its chunk lengths grown to match.
    const Layout l = Parse(bytes);
    std::vector<BYTE> extra(32);
    const uint32_t words[8] = {uint32_t(a), uint32_t(xin2), uint32_t(b), uint32_t(yout),
                               uint32_t(b), uint32_t(yout), uint32_t(a), uint32_t(xin2)};
    std::memcpy(extra.data(), words, 32);
    bytes.insert(bytes.begin() + std::ptrdiff_t(l.firstBus), extra.begin(), extra.end());
    Put32(bytes, l.counts, l.entryCount + 2);
    for (size_t header : {size_t(0), l.counts - 12}) {
        uint64_t length = U64(bytes, header) + 32;
        std::memcpy(&bytes[header], &length, 8);
    }
    Rig other(1);
    auto target = other.Make();
    const std::string before = target->Dump();
    EXPECT_EQ(E_INVALIDARG, Load(*target, bytes));
    EXPECT_EQ(target->Dump(), before);
}

}  // namespace
}  // namespace topotest
