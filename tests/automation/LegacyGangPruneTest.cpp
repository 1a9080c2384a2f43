// The project's automation look-ups over a real automation document: the first group of a
// container's parameter, and the gangs of an older project left without the buses, aux buses and
// sends its groups address.
#include <gtest/gtest.h>

#include "model/AutomationIds.h"
#include "model/LegacyAutomationGangs.h"
#include "tests/automation/DocFixture.h"

namespace fwauto::test {
namespace {

// A track's send level: its parameter number is the send.
constexpr GUID kSendLevel = {0xe86e49d7, 0x898c, 0x462f, {0x98, 0x80, 0x66, 0xdb, 0xd3, 0x95, 0xa0, 0xad}};
// A send's pan, numbered by send in its parameter number just as the level is.
constexpr GUID kSendPan = {0xe1b532a8, 0x5ab9, 0x47d5, {0x8c, 0xd8, 0x53, 0x9f, 0x68, 0x88, 0xf3, 0xd6}};
// A parameter that belongs to no send, so its parameter number must not be taken for one.
constexpr GUID kTrackVolume = {0xb7bdd94f, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};

class LegacyGangPrune : public DocFixture {
protected:
    // Makes a group with one connection at the given address. TrackParam supplies the remaining
    // attributes, and the container kind, number and parameter are then set over its track
    // defaults, so buses and aux buses can be addressed too.
    ComPtr<IParamConnectionGroup> Addressed(const GUID& container, int number, const GUID& type, DWORD parameter) {
        Attributes a = TrackParam(number, parameter, CONNTYPE_AUDIO_PARAM);
        a.container = container;
        a.number = number;
        a.paramType = type;
        a.paramNumber = parameter;
        return Group(0.5, a);
    }
};

// A project read with 3 legacy buses and 2 aux buses.
TEST_F(LegacyGangPrune, GroupsAddressingWhatTheProjectLacksLeaveTheirGangs) {
    // leaves tells whether pruning must take the group out of its gang; what names the row in a
    // failure message.
    struct Case {
        const char* what;
        GUID container;
        int number;
        GUID type;
        DWORD parameter;
        bool leaves;
    };
    // Numbers count from zero, so 3 buses are 0 to 2 and 2 aux buses are 0 and 1. Bus 2 therefore
    // stays and bus 3 leaves; a send to aux 1 stays and one to aux 2 leaves. Wildcard numbers
    // address no particular bus and stay. A parameter number counts only for send parameters, so
    // volume with parameter 7 or 40 stays.
    const Case cases[] = {
        {"send level of aux 2", CONTAINER_TRACK, 5, kSendLevel, 2, true},
        {"send level of aux 1", CONTAINER_TRACK, 5, kSendLevel, 1, false},
        {"send pan of aux 3", CONTAINER_TRACK, 6, kSendPan, 3, true},
        {"send level of any aux", CONTAINER_TRACK, 5, kSendLevel, kAnyParameter, false},
        {"track volume numbered 7", CONTAINER_TRACK, 5, kTrackVolume, 7, false},
        {"legacy bus 2", CONTAINER_LEGACY_BUS, 2, kTrackVolume, 0, false},
        {"legacy bus 3", CONTAINER_LEGACY_BUS, 3, kTrackVolume, 0, true},
        {"any legacy bus", CONTAINER_LEGACY_BUS, kAnyContainer, kTrackVolume, 0, false},
        {"legacy aux 1", CONTAINER_LEGACY_AUX, 1, kTrackVolume, 0, false},
        {"legacy aux 2", CONTAINER_LEGACY_AUX, 2, kTrackVolume, 0, true},
        {"legacy aux 1 with parameter 40", CONTAINER_LEGACY_AUX, 1, kTrackVolume, 40, false},
    };
    // Holds a reference to each group through the pruning, in the order of the rows, so that
    // made[i] belongs to cases[i].
    std::vector<ComPtr<IParamConnectionGroup>> made;
    ComPtr<IParamGang> gang = Gang(u"Sends");
    for (const Case& c : cases) {
        made.push_back(Addressed(c.container, c.number, c.type, c.parameter));
        ASSERT_EQ(S_OK, gang->Advise(made.back().Get())) << c.what;
    }
    // Read before pruning, so the check afterwards compares ids and does not depend on the gang
    // still being listed.
    GUID gangId = GUID_NULL;
    gang->GetID(&gangId);
    // The bus count comes first, then the aux count. Swapped, 2 buses and 3 aux buses would make
    // legacy bus 2 leave and the send to aux 2 stay.
    EXPECT_EQ(S_OK, PruneLegacyGangs(groups.Get(), 3, 2));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(GangIdOf(made[i].Get()) == gangId, !cases[i].leaves) << cases[i].what;
}

TEST_F(LegacyGangPrune, TheFirstGroupOfAContainersParameterIsHandedOut) {
    auto level = Addressed(CONTAINER_TRACK, 5, kSendLevel, 1);
    // Same parameter on another track: the look-up must tell the two apart by container number
    // alone.
    Addressed(CONTAINER_TRACK, 6, kSendLevel, 1);
    ComPtr<IParamConnectionGroup> found;
    ASSERT_EQ(S_OK, FindFirstConnectionGroup(groups.Get(), CONTAINER_TRACK, 5, kSendLevel, 1, &found));
    ASSERT_TRUE(found);
    EXPECT_EQ(IdOf(found.Get()), IdOf(level.Get()));

    // A borrowed pointer that is not null, with no reference of its own, so the null check below
    // proves that a failed look-up clears its output.
    IParamConnectionGroup* none = level.Get();
    EXPECT_EQ(E_FAIL, FindFirstConnectionGroup(groups.Get(), CONTAINER_TRACK, 5, kSendLevel, 2, &none));
    EXPECT_EQ(none, nullptr);
    // The number and parameter match an existing group but the container kind does not, and that
    // is enough to miss.
    EXPECT_EQ(E_FAIL, FindFirstConnectionGroup(groups.Get(), CONTAINER_LEGACY_BUS, 5, kSendLevel, 1, &none));
    // The group exists, so this error can come only from the null output pointer.
    EXPECT_EQ(E_INVALIDARG, FindFirstConnectionGroup(groups.Get(), CONTAINER_TRACK, 5, kSendLevel, 1, nullptr));
}

}  // namespace
}  // namespace fwauto::test
