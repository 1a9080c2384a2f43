/*
 * Drives the enumerator that ConnectionEnumerator::Make builds over a list of fake connections,
 * and checks positions, return codes and reference counts. The fixture keeps one reference to each
 * fake in conns and the enumerator gets another, so tests can compare addresses with conns.
 * Elements fetched with Next carry a reference for the caller, which the test releases.
 */
#include <gtest/gtest.h>

#include "automation/Enumerator.h"
#include "tests/automation/AutomationFakes.h"

namespace fwauto::test {
namespace {

struct Snapshot : ::testing::Test {
    std::vector<FakeConnection*> conns;
    ComPtr<IEnumParamConnections> e;
    void Make(int n) {
        std::vector<ComPtr<IParamConnection>> items;
        for (int i = 0; i < n; ++i) {
            conns.push_back(FakeConnection::Create(TrackParam(i, 0)));
            items.emplace_back(conns.back());
        }
        ASSERT_EQ(S_OK, ConnectionEnumerator::Make(std::move(items), &e));
    }
    ~Snapshot() override {
        // The enumerator lets go first, while conns still keeps the fakes alive.
        e = nullptr;
        for (auto* c : conns) c->Release();
    }
};

TEST_F(Snapshot, EmptyGivesFalseAndNothing) {
    Make(0);
    IParamConnection* out[2] = {};
    // Nonzero at the start, so the 0 checked below must have been written by Next.
    ULONG fetched = 7;
    EXPECT_EQ(S_FALSE, e->Next(1, out, &fetched));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(S_OK, e->Skip(0));
    EXPECT_EQ(S_FALSE, e->Skip(1));
}

TEST_F(Snapshot, NextSkipResetAndPointerRules) {
    Make(3);
    IParamConnection* out[3] = {};
    ULONG fetched = 0;
    // The count may be null only when one element is asked for. Neither refused call moves the
    // position: the next fetch still yields conns[0].
    EXPECT_EQ(E_POINTER, e->Next(2, out, nullptr));
    EXPECT_EQ(E_POINTER, e->Next(1, nullptr, &fetched));
    ASSERT_EQ(S_OK, e->Next(1, out, nullptr));  // one element needs no count
    EXPECT_EQ(conns[0], out[0]);
    out[0]->Release();
    ASSERT_EQ(S_FALSE, e->Next(3, out, &fetched));  // two left
    ASSERT_EQ(2u, fetched);
    EXPECT_EQ(conns[1], out[0]);
    EXPECT_EQ(conns[2], out[1]);
    out[0]->Release();
    out[1]->Release();
    EXPECT_EQ(S_OK, e->Reset());
    EXPECT_EQ(S_OK, e->Skip(3));
    EXPECT_EQ(S_FALSE, e->Skip(1));
    EXPECT_EQ(S_OK, e->Next(0, out, &fetched));
}

TEST_F(Snapshot, CloneStartsWhereTheOriginalIsAndMovesAlone) {
    Make(3);
    IParamConnection* out = nullptr;
    ASSERT_EQ(S_OK, e->Next(1, &out, nullptr));
    out->Release();
    ComPtr<IEnumParamConnections> clone;
    ASSERT_EQ(S_OK, e->Clone(&clone));
    ASSERT_EQ(S_OK, clone->Next(1, &out, nullptr));
    EXPECT_EQ(conns[1], out);
    out->Release();
    ASSERT_EQ(S_OK, clone->Next(1, &out, nullptr));
    out->Release();
    ASSERT_EQ(S_OK, e->Next(1, &out, nullptr));  // the original is still at the second
    EXPECT_EQ(conns[1], out);
    out->Release();
    // The clone keeps the snapshot alive on its own.
    e = nullptr;
    // The clone began at position 1 and took two, 1 + 2 = 3, so nothing is left to skip.
    ASSERT_EQ(S_FALSE, clone->Skip(1));
    ASSERT_EQ(S_OK, clone->Reset());
    ASSERT_EQ(S_OK, clone->Next(1, &out, nullptr));
    EXPECT_EQ(conns[0], out);
    out->Release();
}

TEST_F(Snapshot, ElementsStayAliveWhileTheSnapshotLives) {
    Make(1);
    FakeConnection* c = conns[0];
    // Emptied so that the destructor does not release the same reference again.
    conns.clear();
    EXPECT_EQ(1u, c->Release());  // the snapshot's reference is left
    IParamConnection* out = nullptr;
    ASSERT_EQ(S_OK, e->Next(1, &out, nullptr));
    EXPECT_EQ(c, out);
    EXPECT_EQ(1u, out->Release());
    e = nullptr;  // frees it (the leak checker would see it otherwise)
}

}  // namespace
}  // namespace fwauto::test
