// The staff view's settings as the registry and the settings file give them: defaults, bounds,
// the values that would break the layout's arithmetic, and the font descriptions' text form.
#include "app/views/staff/StaffSettings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/AppRegKey.h"

namespace {

class StaffSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { CAppRegKey(nullptr, TRUE).DeleteSubTree(u"Staff View"); }
    void TearDown() override { CAppRegKey(nullptr, TRUE).DeleteSubTree(u"Staff View"); }

    std::map<std::u16string, int> ini;
    StaffSettings::IniInt Ini() {
        return [this](LPCWSTR key, int def) {
            auto it = ini.find(key);
            return it == ini.end() ? def : it->second;
        };
    }
    StaffSettings Loaded() {
        StaffSettings s;
        CAppRegKey key(u"Staff View", FALSE);
        s.Load(&key, Ini(), u"Times New Roman");
        return s;
    }
    static void Put(LPCWSTR name, DWORD v) { CAppRegKey(u"Staff View", TRUE).WriteDWord(name, v); }
    static void Put(LPCWSTR name, LPCWSTR text) { CAppRegKey(u"Staff View", TRUE).WriteString(name, text); }
};

}  // namespace

TEST_F(StaffSettingsTest, AnEmptySectionGivesTheDefaults) {
    const StaffSettings s = Loaded();
    EXPECT_EQ(s.resolution, 2);
    EXPECT_EQ(s.grid, 240);
    EXPECT_EQ(s.halfGrid, 120);
    EXPECT_EQ((std::vector<int>{s.durationFill, s.durationTrim, s.beamRests, s.showPedalEvents, s.showChordGrids}),
              (std::vector<int>{1, 1, 0, 1, 1}));
    EXPECT_EQ(s.pointSizeDisplay, 26);
    EXPECT_EQ(s.rastralSizePrint, 2);
    EXPECT_EQ(s.printStaffPoints, 26);
    EXPECT_EQ(s.fretBoardState, 0);
    EXPECT_EQ((std::vector<int>{s.lyricsLeadingHyphen, s.printWindowText, s.minHiliteDur, s.chanSeparateVoices,
                                s.displayMissingTab}),
              (std::vector<int>{0, 0, 0, 1, 1}));
    const char16_t* want[StaffSettings::FontCount] = {
        u"Times New Roman,192,1,0,1", u"Times New Roman,192,1,0,1", u"Times New Roman,192,0,0,1",
        u"Times New Roman,192,0,0,1", u"Times New Roman,256,0,1,1", u"Times New Roman,192,0,0,1",
        u"Times New Roman,256,1,1,1"};
    for (int i = 0; i < StaffSettings::FontCount; ++i)
        EXPECT_EQ(std::u16string(s.fonts[i].Text().GetString()), want[i]) << i;
    EXPECT_EQ(ReadPreScanMeasures(Ini()), 16);
}

TEST_F(StaffSettingsTest, StoredValuesAreBoundedWhereTheLayoutNeedsIt) {
    // A resolution outside 0..3 would shift by a negative count or divide by a grid of 0.
    const struct {
        DWORD stored;
        int resolution, grid;
    } resolutions[] = {{0, 0, 960}, {3, 3, 120}, {DWORD(-1), 2, 240}, {4, 2, 240}, {10, 2, 240}, {255, 2, 240}};
    for (const auto& c : resolutions) {
        Put(u"Resolution", c.stored);
        const StaffSettings s = Loaded();
        EXPECT_EQ(s.resolution, c.resolution) << c.stored;
        EXPECT_EQ(s.grid, c.grid) << c.stored;
    }
    const struct {
        DWORD stored;
        int points;
    } sizes[] = {{6, 26}, {7, 7}, {128, 128}, {129, 26}, {52, 52}};
    for (const auto& c : sizes) {
        Put(u"PointSizeDisplay", c.stored);
        EXPECT_EQ(Loaded().pointSizeDisplay, c.points) << c.stored;
    }
    const struct {
        DWORD stored;
        int size, points;
    } rastral[] = {{9, 2, 26}, {8, 8, 13}, {3, 3, 26}, {0, 0, 33}};
    for (const auto& c : rastral) {
        Put(u"RastralSizePrint", c.stored);
        const StaffSettings s = Loaded();
        EXPECT_EQ(s.rastralSizePrint, c.size) << c.stored;
        EXPECT_EQ(s.printStaffPoints, c.points) << c.stored;
    }
    for (auto [stored, measures] : {std::pair{0, 1}, {5000, 1024}, {65537, 1}, {16, 16}}) {
        ini[u"StaffViewPreScanMeasures"] = stored;
        EXPECT_EQ(ReadPreScanMeasures(Ini()), measures) << stored;
    }
}

TEST_F(StaffSettingsTest, SavedSettingsReadBackAndFlagsAreNormalised) {
    Put(u"DurationFill", DWORD(5));
    Put(u"ShowPedalEvents", DWORD(0));
    ini[u"StaffViewChanSeparateVoices"] = 0;
    ini[u"StaffViewMinHiliteDur"] = 480;
    StaffSettings s = Loaded();
    EXPECT_EQ(s.durationFill, 1);
    EXPECT_EQ(s.showPedalEvents, 0);
    EXPECT_EQ(s.chanSeparateVoices, 0);
    EXPECT_EQ(s.minHiliteDur, 480);
    s.resolution = 3;
    s.fonts[StaffSettings::Lyric].ParseText(u"DejaVu Sans,300,1,1,2");
    {
        CAppRegKey key(u"Staff View", TRUE);
        s.Save(key);
    }
    CAppRegKey key(u"Staff View", FALSE);
    EXPECT_EQ(key.ReadDWord(u"Resolution", 9), 3u);
    EXPECT_EQ(key.ReadDWord(u"DurationFill", 9), 1u);
    CString lyric;
    key.ReadString(u"FontDescLyric", u"", &lyric);
    EXPECT_EQ(std::u16string(lyric.GetString()), u"DejaVu Sans,300,1,1,2");
    const StaffSettings again = Loaded();
    EXPECT_EQ(again.resolution, 3);
    EXPECT_EQ(again.grid, 120);
    EXPECT_EQ(again.halfGrid, 60);
    EXPECT_EQ(std::u16string(again.fonts[StaffSettings::Lyric].Text().GetString()), u"DejaVu Sans,300,1,1,2");
}

TEST_F(StaffSettingsTest, FontDescriptionsParseTokenByToken) {
    const struct {
        const char16_t* text;
        const char16_t* want;  // from the expression font's default
    } cases[] = {
        {u"Arial,100", u"Arial,100,0,1,1"},           // the others keep their defaults
        {u"Arial,,,300,1", u"Arial,300,1,1,1"},      // empty fields are skipped
        {u"", u"Serif,256,0,1,1"},                   // nothing changes
        {u",,,", u"Serif,256,0,1,1"},
        {u"Arial,big,7,0,0", u"Arial,0,1,0,0"},      // non-numeric text gives 0
        {u"Arial,-5,0,0,1", u"Arial,-5,0,0,1"},
    };
    for (const auto& c : cases) {
        FontDesc d;
        d.face = u"Serif";
        d.height = 256;
        d.italic = 1;
        d.ParseText(c.text);
        EXPECT_EQ(std::u16string(d.Text().GetString()), c.want);
    }
    // A face of 200 characters is cut to what a logical font holds, read and written alike.
    const std::u16string longFace(200, u'F');
    Put(u"FontDescTrack", (longFace + u",300,0,0,1").c_str());
    const StaffSettings s = Loaded();
    EXPECT_EQ(s.fonts[StaffSettings::Track].face.GetLength(), 31);
    // The 96-character read keeps only the face's start: the rest of the value never arrives.
    EXPECT_EQ(s.fonts[StaffSettings::Track].height, 192);
    FontDesc written;
    written.face = longFace.c_str();
    EXPECT_EQ(written.Text().GetLength(), 31 + 10);
}

TEST(StaffNotationSize, OutsideSevenTo128IsTheDefaultAndTheSmallSizeIsTwoThirds) {
    const struct {
        int given, kept;
    } sizes[] = {{6, 26}, {129, 26}, {0, 26}, {-7, 26}, {7, 7}, {128, 128}, {40, 40}};
    for (const auto& s : sizes) {
        StaffSettings settings;
        settings.pointSizeDisplay = 99;
        settings.SetNotationSize(s.given);
        EXPECT_EQ(settings.pointSizeDisplay, s.kept) << s.given;
    }
    // Two thirds, rounded to the nearest: 26 -> 17.33 -> 17, 7 -> 4.67 -> 5, 128 -> 85.33 -> 85.
    const struct {
        int size, small;
    } smalls[] = {{26, 17}, {7, 5}, {128, 85}, {1, 1}, {0, 0}};
    for (const auto& s : smalls) EXPECT_EQ(StaffSettings::GetSmallNotationSize(s.size), s.small) << s.size;
}
