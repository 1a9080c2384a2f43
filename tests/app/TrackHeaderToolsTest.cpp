// The header bar's tool list as the INI file's values give it: used as read when it names the
// thirteen tools once each (any case, separators anywhere), else the default list as a whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/views/track/panes/HeaderToolList.h"

namespace {

using H = HeaderTools;

std::vector<int> Read(const std::vector<std::u16string>& values) {
    std::vector<int> list;
    H::Read(list, [&](int n) { return size_t(n) < values.size() ? values[size_t(n)] : std::u16string(); });
    return list;
}

const std::vector<std::u16string> kAll = {u"inspector", u"navigator", u"video", u"select", u"split",
                                          u"scrub", u"envelope", u"newtrackbus", u"mute", u"zoom",
                                          u"snap", u"crossfade", u"meter"};

TEST(TrackHeaderTools, ACompleteListIsUsedAsReadAnythingElseGivesTheDefault) {
    std::vector<std::u16string> mixed = {u"separator", u"Meter", u"SNAP", u"separator", u"separator"};
    for (size_t i = 0; i < kAll.size(); ++i)
        if (kAll[i] != u"meter" && kAll[i] != u"snap") mixed.push_back(kAll[i]);
    mixed.push_back(u"separator");
    std::vector<int> mixedKinds = {H::kSeparator, H::kMeter, H::kSnap, H::kSeparator, H::kSeparator};
    for (int k = 0; k < H::kSeparator; ++k)
        if (k != H::kMeter && k != H::kSnap) mixedKinds.push_back(k);
    mixedKinds.push_back(H::kSeparator);

    std::vector<std::u16string> twice = kAll;
    twice.back() = u"select";
    std::vector<std::u16string> misspelt = kAll;
    misspelt.back() = u"meters";
    std::vector<std::u16string> gap = kAll;
    gap[5] = u"";
    std::vector<std::u16string> fourteen = kAll;
    fourteen.push_back(u"zoom");

    struct Case {
        const char* what;
        std::vector<std::u16string> values;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"nothing in the section", {}, H::Default()},
        {"every tool once, any case, separators anywhere", mixed, mixedKinds},
        {"a tool named twice in place of another", twice, H::Default()},
        {"a misspelt last tool", misspelt, H::Default()},
        {"a gap in the key numbers ends the list at twelve", gap, H::Default()},
        {"fourteen tools", fourteen, H::Default()},
    };
    for (const Case& c : cases) EXPECT_EQ(Read(c.values), c.expected) << c.what;

    // The default list: separators after new track/bus, envelope, meter and scrub.
    const std::vector<int>& d = H::Default();
    ASSERT_EQ(d.size(), 17u);
    std::vector<int> before;
    for (size_t i = 1; i < d.size(); ++i)
        if (d[i] == H::kSeparator) before.push_back(d[i - 1]);
    EXPECT_EQ(before, (std::vector<int>{H::kNewTrackBus, H::kEnvelope, H::kMeter, H::kScrub}));

    // A list already filled is left alone.
    std::vector<int> filled = {H::kZoom};
    H::Read(filled, [](int) { return std::u16string(u"select"); });
    EXPECT_EQ(filled, std::vector<int>{H::kZoom});
}

}  // namespace
