// A document with the real group collection and registry, a virtual clock and connections that
// are unadvised and released when the test ends.
#pragma once

#include <gtest/gtest.h>

#include "tests/automation/AutomationFakes.h"

namespace fwauto::test {

class GroupFixture : public ::testing::Test {
protected:
    FakeTimeServer timeServer;
    FakeDoc* doc = FakeDoc::Create(&timeServer);
    ComPtr<IParamConnectionGroups> groups = doc->Groups();
    std::vector<FakeConnection*> conns;

    FakeConnection* Conn(const Attributes& a, bool envelope = false) {
        conns.push_back(FakeConnection::Create(a, envelope));
        return conns.back();
    }
    ComPtr<IParamConnectionGroup> NewGroup(const WCHAR* name = nullptr) {
        ComPtr<IParamConnectionGroup> g;
        EXPECT_EQ(S_OK, groups->Create(nullptr, const_cast<LPWSTR>(name), &g));
        return g;
    }
    static ULONG Count(IParamConnectionGroup* g) {
        ULONG n = 0;
        g->GetConnectionCount(&n);
        return n;
    }
    ~GroupFixture() override {
        ReleaseConnections(conns);
        groups = nullptr;
        EXPECT_EQ(1u, doc->Refs()) << "a group outlived the test";
        doc->Release();
    }
};

}  // namespace fwauto::test
