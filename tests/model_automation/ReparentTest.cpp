// Moving automation groups between containers, on a real automation document with the model's
// own envelope connections in its groups.
#include <gtest/gtest.h>

#include "tests/model_automation/AutomationDocFixture.h"

using namespace reparenttest;

// Track positions become track ids in one pass: track A at position 0 has id 1, track B at
// position 1 has id 0, and the track at position 3 has id 17 with two sends whose output streams
// are 40 and 41. Moving one track at a time would carry B's groups into A's container and then
// both on to 1.
TEST(AutomationReparent, PositionsBecomeIdsWithoutTwoTracksMeeting) {
    Doc d;
    CParamConnectionEnvelope *a = nullptr, *b = nullptr, *vol17 = nullptr, *send17 = nullptr;
    ComPtr<IParamConnectionGroup> groupA = d.Group(0, kVolume, 0, &a);
    ComPtr<IParamConnectionGroup> groupB = d.Group(1, kVolume, 0, &b);
    ComPtr<IParamConnectionGroup> volume = d.Group(3, kVolume, 0, &vol17);
    ComPtr<IParamConnectionGroup> send = d.Group(3, kSendLevel, 1, &send17);
    ComPtr<IParamConnectionGroup> sendPan = d.Bare(3, kSendPan, 0);
    ComPtr<IParamConnectionGroup> bareB = d.Bare(1, kSendLevel, 0);
    ComPtr<IParamConnectionGroup> other = d.Group(5, kVolume, 0);  // no track moves from 5

    const ParamRenumbering sends = {{kSendLevel, {{0, 40}, {1, 41}}}, {kSendPan, {{0, 40}, {1, 41}}}};
    const std::vector<ContainerMove> moves = {
        {CATID_Track, 3, CATID_Track, 17, &sends},
        {CATID_Track, 1, CATID_Track, 0, nullptr},
        {CATID_Track, 0, CATID_Track, 1, nullptr},
        {CATID_Track, 2, CATID_Track, 2, nullptr},
    };
    std::vector<HRESULT> results;
    ASSERT_EQ(S_OK, ReparentContainers(d.doc.Get(), d.holding, moves, &results));
    EXPECT_EQ((std::vector<HRESULT>{S_OK, S_OK, S_OK, S_FALSE}), results);

    // A's and B's groups crossed over and stayed apart.
    EXPECT_EQ(std::vector<IParamConnectionGroup*>{groupA.Get()}, d.At(CATID_Track, 1, kVolume));
    EXPECT_EQ(std::vector<IParamConnectionGroup*>{groupB.Get()}, d.At(CATID_Track, 0, kVolume));
    EXPECT_EQ(1, ContainerOf(a));
    EXPECT_EQ(0, ContainerOf(b));
    EXPECT_EQ(1u, Members(groupA.Get()));
    EXPECT_EQ(1u, Members(groupB.Get()));
    EXPECT_EQ(std::vector<IParamConnectionGroup*>{bareB.Get()}, d.At(CATID_Track, 0, kSendLevel, 0));

    // The track at position 3 is now track 17; its second send is numbered by its stream.
    EXPECT_TRUE(d.At(CATID_Track, 3).empty());
    EXPECT_EQ(std::vector<IParamConnectionGroup*>{volume.Get()}, d.At(CATID_Track, 17, kVolume, 0));
    EXPECT_EQ(std::vector<IParamConnectionGroup*>{send.Get()}, d.At(CATID_Track, 17, kSendLevel, 41));
    EXPECT_TRUE(d.At(CATID_Track, 17, kSendLevel, 1).empty());
    GUID type = GUID_NULL;
    DWORD number = 0;
    send17->GetParameterAttributes(&type, &number);
    EXPECT_EQ(41u, number);
    EXPECT_EQ(17, ContainerOf(vol17));
    // The group without a connection moved through the holding connection, which left it again.
    EXPECT_EQ(std::vector<IParamConnectionGroup*>{sendPan.Get()}, d.At(CATID_Track, 17, kSendPan, 40));
    EXPECT_EQ(0u, Members(sendPan.Get()));
    EXPECT_EQ(0u, Members(bareB.Get()));
    ComPtr<IParamConnectionGroup> holdingGroup;
    EXPECT_EQ(S_FALSE, d.holding->GetConnectionGroup(&holdingGroup));

    EXPECT_EQ(std::vector<IParamConnectionGroup*>{other.Get()}, d.At(CATID_Track, 5, kVolume));
}

TEST(AutomationReparent, OneContainerAtATime) {
    Doc d;
    ComPtr<IParamConnectionGroup> g = d.Group(2, kVolume, 0);
    const GUID& track = CATID_Track;
    EXPECT_EQ(E_INVALIDARG, ReparentConnections(nullptr, d.holding, track, 2, track, 9, nullptr));
    EXPECT_EQ(E_INVALIDARG, ReparentConnections(d.doc.Get(), nullptr, track, 2, track, 9, nullptr));
    EXPECT_EQ(E_INVALIDARG, ReparentContainers(d.doc.Get(), nullptr, {}, nullptr));
    // The same container: nothing to do.
    EXPECT_EQ(S_FALSE, ReparentConnections(d.doc.Get(), d.holding, track, 2, track, 2, nullptr));
    EXPECT_EQ(std::vector<IParamConnectionGroup*>{g.Get()}, d.At(track, 2));
    // A container with no groups leaves everything as it was.
    EXPECT_EQ(S_OK, ReparentConnections(d.doc.Get(), d.holding, track, 7, track, 8, nullptr));
    EXPECT_EQ(std::vector<IParamConnectionGroup*>{g.Get()}, d.At(track, 2));
    // Into another category (legacy aux to bus).
    ComPtr<IParamConnectionGroup> aux;
    {
        CParamConnectionEnvelope* c = d.Connection();
        GUID conn = CONN_TYPE_TRACK_AUDIO, container = CATID_LegacyAux, p = kVolume, category = CATEGORY_TRACK;
        GUID clsid = GUID_NULL;
        ASSERT_EQ(S_OK, c->Lock(TRUE));
        c->SetConnectionType(&conn);
        c->SetContainerAttributes(&container, 1, nullptr);
        c->SetCategoryAttributes(&category, &clsid);
        c->SetParameterAttributes(&p, kAnyParamNumber);
        ASSERT_EQ(S_OK, c->Lock(FALSE));
        ASSERT_EQ(S_OK, d.groups->Create(nullptr, nullptr, &aux));
        ASSERT_EQ(S_OK, aux->Advise(c));
    }
    EXPECT_EQ(S_OK, ReparentConnections(d.doc.Get(), d.holding, CATID_LegacyAux, 1, CATID_Bus, 12, nullptr));
    EXPECT_TRUE(d.At(CATID_LegacyAux, 1).empty());
    EXPECT_EQ(std::vector<IParamConnectionGroup*>{aux.Get()}, d.At(CATID_Bus, 12));
}
