/*
 * Checks how raw driver device names turn into the device entries of a CConfig. The first two
 * tests call the name helpers directly: splitting a name into tokens, comparing numbered tokens
 * and finding a common name for two devices. The fixture tests take the whole path: they fill a
 * fake core with devices, then Build selects that core and a driver model, points the config at an
 * INI file in a temporary folder and runs BuildDeviceList. Device lists and INI content must be in
 * place before Build, since the entries are read from the config right after it.
 */
#include "audio/engine/drivers/DeviceList.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "audio/engine/Config.h"
#include "tests/audio/engine/FakeWaveCore.h"
#include "tests/support/TempDir.h"

namespace {

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(DeviceNames, Tokens) {
    // The seven tokens are "2:", "a", "2", "b", "Out3", "1/" and "x-y/z". The lone "--" yields
    // none, and digits or separators inside a word do not split it.
    auto t = TokenizeDeviceName(u"  2:a 2 b Out3 -- 1/  x-y/z");
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[0].kind, 1);
    EXPECT_EQ(t[0].first, 2);
    EXPECT_EQ(t[0].second, 0);  // separator without digits
    EXPECT_EQ(t[1].text, u"a");
    EXPECT_EQ(t[2].second, -1);  // no separator
    EXPECT_EQ(t[3].text, u"b");
    EXPECT_EQ(t[4].text, u"Out3");
    EXPECT_EQ(t[4].weight, 2);
    EXPECT_EQ(t[5].first, 1);
    EXPECT_EQ(t[5].second, 0);
    EXPECT_EQ(t[6].text, u"x-y/z");
    EXPECT_EQ(t[6].weight, 1);

    std::u16string many;
    for (int i = 0; i < 70; ++i) many += u"w ";
    EXPECT_EQ(TokenizeDeviceName(many).size(), 63u);  // a long name is cut, not refused

    // The first number must rise by 1 or 2: 1 to 3 passes, 1 to 4 and 2 to 1 fail. When both have
    // a second number it must rise by the same step, so 1/2 to 3/4 passes and 1/2 to 3/5 does not.
    DeviceNameToken a{1, 1, -1, u"", 1}, b{1, 2, -1, u"", 1}, c{1, 3, -1, u"", 1}, d{1, 4, -1, u"", 1};
    EXPECT_TRUE(TokenFollows(a, b));
    EXPECT_TRUE(TokenFollows(a, c));
    EXPECT_FALSE(TokenFollows(a, d));
    DeviceNameToken p12{1, 1, 2, u"", 1}, p34{1, 3, 4, u"", 1}, p35{1, 3, 5, u"", 1}, q{1, 3, 1, u"", 1};
    EXPECT_TRUE(TokenFollows(p12, p34));
    EXPECT_FALSE(TokenFollows(p12, p35));
    EXPECT_TRUE(TokenFollows(a, q));  // a has no second number: b's must be step - 1
    EXPECT_FALSE(TokenFollows(b, a));
}

TEST(DeviceNames, NormalisingAndCommonNames) {
    EXPECT_EQ(NormalizeStreamName(u"mlan_bus 2 INSTREAM x INSTREAM"), u"mlan_bus 2 STREAM x INSTREAM");
    EXPECT_EQ(NormalizeStreamName(u"MLAN_BUS OUTSTREAM"), u"MLAN_BUS STREAM");
    EXPECT_EQ(NormalizeStreamName(u"Bus INSTREAM"), u"Bus INSTREAM");

    EXPECT_EQ(CommonDeviceName(u"Wave Out 1", u"Wave In 1"), u"Wave 1");
    EXPECT_EQ(CommonDeviceName(u"1 Line 2", u"1 Line 3"), u"Line");  // a leading number is left out
    // Better from the back: the matching tokens in reverse.
    EXPECT_EQ(CommonDeviceName(u"Out Delta Card", u"In Out Delta Card"), u"Card Delta Out");
    EXPECT_EQ(CommonDeviceName(u"Line 1/2 Pro", u"Line 1/2 Pro"), u"Line 1/2 Pro");
}

class DeviceListTest : public ::testing::Test {
protected:
    void Build(int model) {
        set.Driver().Choose(&core, model);
        config.SetPath(U16(dir.file("AUD.INI")).c_str());
        ASSERT_EQ(BuildDeviceList(config, set), S_OK);
    }
    // The range check turns a missing entry into a readable mismatch instead of an access past the
    // end.
    std::u16string EntryName(size_t i) { return i < config.Entries().size() ? config.Entries()[i].displayName : u"<none>"; }

    talvotest::TempDir dir;
    // Declared before the set, so it is destroyed after the set that was given its address.
    FakeWaveCore core;
    CWaveDevSet set;
    CConfig config{nullptr};
};

TEST_F(DeviceListTest, MmeNamesGroupBySimilarity) {
    core.outputs = {FakeWaveCore::Mme(u"Wave Out 1"), FakeWaveCore::Mme(u"Wave Out 2"),
                    FakeWaveCore::Mme(u"Line 1/2 [Pro]"), FakeWaveCore::Mme(u"Line 3/4 [Pro]")};
    core.inputs = {FakeWaveCore::Mme(u"Wave In 1"), FakeWaveCore::Mme(u"Wave In 2")};
    Build(kDriverModelMME);
    ASSERT_EQ(config.Entries().size(), 2u);
    EXPECT_EQ(EntryName(0), u"Wave 1 (2 in, 2 out)");
    EXPECT_EQ(config.Entries()[0].sectionName, u"Wave 1 (2 in, 2 out)");
    EXPECT_EQ(EntryName(1), u"Line 1/2 (Pro) (0 in, 2 out)");
    EXPECT_EQ(config.GetActiveOutputCount(), 4);
    EXPECT_EQ(config.GetActiveOutputEntry(1), 0);
    EXPECT_EQ(config.GetActiveOutputEntry(3), 1);
    EXPECT_EQ(CountDistinctEntries(config, true), 2);
    EXPECT_EQ(CountDistinctEntries(config, false), 1);
    EXPECT_EQ(GetEnabledOutputDeviceId(config, 6), 2);  // 6 mod 4
}

TEST_F(DeviceListTest, DriverStringsGroupByEquality) {
    // Kernel streaming: the hardware id groups, the description names.
    core.outputs = {FakeWaveCore::Driver(2, u"A1", u"HW_A", u"Card A"), FakeWaveCore::Driver(2, u"A2", u"HW_A", u"Card A"),
                    FakeWaveCore::Driver(2, u"B1", u"HW_B", u"Card B")};
    core.inputs = {FakeWaveCore::Driver(2, u"B in", u"HW_B", u"Card B")};
    // The key counts devices from 1 and the ids from 0, so UseWaveOut2 switches off id 1, the
    // second Card A output. The entry's name still counts it among the 2 out.
    std::ofstream(dir.file("AUD.INI")) << "[DriverMap.WDM]\nUseWaveOut2=0\n";
    Build(kDriverModelKS);
    ASSERT_EQ(config.Entries().size(), 2u);
    EXPECT_EQ(EntryName(0), u"Card A (0 in, 2 out)");  // output-only card first
    EXPECT_EQ(EntryName(1), u"Card B (1 in, 1 out)");
    EXPECT_EQ(config.GetActiveOutputCount(), 2);  // device 1 is off
    // Ids 0 and 2 remain enabled, so index 1 skips the disabled device.
    EXPECT_EQ(GetEnabledOutputDeviceId(config, 1), 2);
    EXPECT_EQ(GetEnabledInputEntryIndex(config, 0), 1);
}

}  // namespace
