// The bus chunk (0x2007): round trips by kind, the surround flag of the two versions, the
// repairs on loading, and loads that fail leaving the bus as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "foundation/persist/PersistStream.h"
#include "platform/com/Stream.h"
#include "tests/audio/graph/bus/BusTestSupport.h"

namespace buspersist {

using bustest::Rig;

using bustest::Load;
using bustest::Save;

std::unique_ptr<CAudioBus> Make(Rig& rig, LONG kind, LONG id) {
    CAudioBus* b = nullptr;
    EXPECT_EQ(S_OK, rig.Make(kind, &b, id));
    return std::unique_ptr<CAudioBus>(b);
}

// A bus with a name, two inputs, a pre-fader send and a snapshot on output 0.
std::unique_ptr<CAudioBus> Populated(Rig& rig, LONG kind) {
    auto bus = Make(rig, kind, 42);
    bus->SetName(u"Drums");
    bus->AddInputStream(nullptr);
    bus->AddInputStream(nullptr);
    bus->EnableInputStream(1, TRUE);
    bus->AddOutputStream(nullptr);
    bus->SetOutputPreFader(1, TRUE);
    const GUID volume = {0xB7BDD94F, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
    bus->SetOutputStreamParam(0, volume, StreamParamSnapshot{0.6, 0.1, TRUE});
    if (auto* bin = bus->GetBusEffectsBin()) static_cast<bustest::PassBin*>(bin)->node.SetName(u"bin state");
    return bus;
}

uint32_t U32(const std::vector<BYTE>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}
uint64_t U64(const std::vector<BYTE>& b, size_t at) {
    uint64_t v;
    std::memcpy(&v, &b[at], 8);
    return v;
}
// Offset of the bus kind in a saved bus: after the outer and version 1 headers and the
// processor state chunk.
size_t KindOffset(const std::vector<BYTE>& b) {
    size_t at = 12;
    if (U32(b, at + 8) == 0x20070000u) at += size_t(U64(b, at));  // an empty version 0 chunk
    return at + 12 + size_t(U64(b, at + 12));
}

// The chunk set cut after its version 1 chunk, the outer length fixed.
std::vector<BYTE> OnlyVersion1(const std::vector<BYTE>& b) {
    size_t at = 12;
    if (U32(b, at + 8) == 0x20070000u) at += size_t(U64(b, at));
    std::vector<BYTE> out(b.begin(), b.begin() + long(at + U64(b, at)));
    uint64_t len = out.size();
    std::memcpy(out.data(), &len, 8);
    return out;
}

TEST(BusPersist, KindZeroRoundTripGivesTheSameBytesAndKeepsTheBinState) {
    Rig rig;
    auto a = Populated(rig, 0);
    std::vector<BYTE> first = Save(*a);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(0x20070002u, U32(first, 8));
    auto b = Make(rig, 0, 1);
    ASSERT_EQ(S_OK, Load(*b, first));
    EXPECT_EQ(first, Save(*b));
    EXPECT_EQ(42, b->GetBusId());
    EXPECT_EQ(0, b->GetBusKind());
    EXPECT_EQ(S_FALSE, b->IsSurround());
    EXPECT_EQ(S_OK, b->IsOutputPreFader(1));
    CString name;
    static_cast<bustest::PassBin*>(b->GetBusEffectsBin())->node.GetName(&name);
    EXPECT_EQ(CString(u"bin state"), name);
    EXPECT_EQ(1, rig.bins.last->rebuilt);
    // The mixer has its inputs again.
    ASSERT_NE(nullptr, b->Mixer()->InputPin(1));

    // Output 0 is never pre-fader after loading, whatever was stored.
    a->SetOutputPreFader(0, TRUE);
    ASSERT_EQ(S_OK, Load(*b, Save(*a)));
    EXPECT_EQ(S_FALSE, b->IsOutputPreFader(0));
}

// While the process keeps empty version chunks (its initial state) the save holds an empty
// version 0 chunk in front; it loads all the same, and so does a save without it.
TEST(BusPersist, EmptyVersionZeroChunkIsAcceptedInFrontOfTheData) {
    Rig rig;
    auto a = Populated(rig, 0);
    const BOOL keep = GetKeepEmptyVersionChunks();
    std::vector<BYTE> bytes[2];
    for (int k = 0; k < 2; ++k) {
        SetKeepEmptyVersionChunks(k == 0);
        bytes[k] = Save(*a);
    }
    SetKeepEmptyVersionChunks(keep);
    EXPECT_EQ(bytes[1].size() + 12, bytes[0].size());
    for (const auto& b : bytes) {
        auto c = Make(rig, 0, 1);
        ASSERT_EQ(S_OK, Load(*c, b));
        EXPECT_EQ(42, c->GetBusId());
    }
}

TEST(BusPersist, KindTwoComesBackWithoutAnEffectsBin) {
    Rig rig;
    auto a = Populated(rig, 2);
    std::vector<BYTE> bytes = Save(*a);
    auto b = Make(rig, 0, 1);
    ASSERT_NE(nullptr, b->GetBusEffectsBin());
    ASSERT_EQ(S_OK, Load(*b, bytes));
    EXPECT_EQ(2, b->GetBusKind());
    EXPECT_EQ(nullptr, b->GetBusEffectsBin());
    EXPECT_EQ(1u, b->Children().size());
    EXPECT_EQ(bytes, Save(*b));
}

TEST(BusPersist, SurroundFlagFromTheWidthAndFromVersionTwo) {
    Rig rig;
    auto six = Make(rig, 0, 3);
    six->Outputs()[0].channels = 6;
    std::vector<BYTE> bytes = Save(*six);  // version 2 stores surround 0
    auto b = Make(rig, 0, 1);
    ASSERT_EQ(S_OK, Load(*b, bytes));
    EXPECT_EQ(S_FALSE, b->IsSurround());
    // Only version 1: the width decides.
    std::vector<BYTE> only1 = OnlyVersion1(bytes);
    ASSERT_EQ(S_OK, Load(*b, only1));
    EXPECT_EQ(S_OK, b->IsSurround());
    six->Outputs()[0].channels = 2;
    bytes = Save(*six);
    std::vector<BYTE> stereo1 = OnlyVersion1(bytes);
    ASSERT_EQ(S_OK, Load(*b, stereo1));
    EXPECT_EQ(S_FALSE, b->IsSurround());
}

TEST(BusPersist, RefusedChunksLeaveTheBusAsItWas) {
    Rig rig;
    auto a = Populated(rig, 0);
    std::vector<BYTE> good = Save(*a);
    auto b = Make(rig, 1, 9);
    b->SetName(u"kept");
    b->AddInputStream(nullptr);
    const std::vector<BYTE> before = Save(*b);

    std::vector<BYTE> badKind = good;
    const uint32_t three = 3;
    std::memcpy(&badKind[KindOffset(good)], &three, 4);
    EXPECT_EQ(E_INVALIDARG, Load(*b, badKind));
    EXPECT_EQ(before, Save(*b));
    EXPECT_EQ(1, b->GetBusKind());

    // Version 0 chunk sets, with data and empty.
    const std::vector<BYTE> v0s[] = {{16, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x07, 0x20, 1, 2, 3, 4},
                                     {12, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x07, 0x20}};
    for (const auto& v0 : v0s) {
        EXPECT_EQ(E_NOTIMPL, Load(*b, v0));
        EXPECT_EQ(before, Save(*b));
    }

    for (size_t cut = 0; cut < good.size(); ++cut) {
        std::vector<BYTE> part(good.begin(), good.begin() + long(cut));
        EXPECT_TRUE(FAILED(Load(*b, part))) << "cut at " << cut;
        ASSERT_EQ(before, Save(*b)) << "cut at " << cut;
    }
    EXPECT_EQ(1, b->GetBusKind());
    EXPECT_NE(nullptr, b->GetBusEffectsBin());
}

// Bounded random damage to a saved bus (the fuzz target's checks, with a fixed seed): a load
// either fails and leaves the bus as it was, or gives a kind 0..2 bus whose save round-trips.
TEST(BusPersist, DamagedChunksLoadCleanlyOrNotAtAll) {
    Rig rig(8, 256);
    auto a = Populated(rig, 0);
    const std::vector<BYTE> good = Save(*a);
    std::mt19937 random(26);
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<BYTE> bytes = good;
        const int hits = 1 + int(random() % 4);
        for (int h = 0; h < hits; ++h) bytes[random() % bytes.size()] = BYTE(random());
        auto b = Make(rig, 0, 5);
        const std::vector<BYTE> before = Save(*b);
        if (FAILED(Load(*b, bytes))) {
            ASSERT_EQ(before, Save(*b)) << "round " << round;
            continue;
        }
        ++loaded;
        ASSERT_GE(b->GetBusKind(), 0);
        ASSERT_LE(b->GetBusKind(), 2);
        const std::vector<BYTE> first = Save(*b);
        auto c = Make(rig, 0, 6);
        ASSERT_EQ(S_OK, Load(*c, first)) << "round " << round;
        ASSERT_EQ(first, Save(*c)) << "round " << round;
    }
    EXPECT_GT(loaded, 0);
}

}  // namespace buspersist
