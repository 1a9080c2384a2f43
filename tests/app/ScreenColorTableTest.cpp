// The screen colour table: system-colour codes resolved, the older assignments read before the
// colours, indexes outside the table, and the custom colours kept only at their exact size.
#include "app/ScreenColorTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "app/AppRegKey.h"

#include "app/ScreenColorDefaults.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/String.h"
#include "tests/platform/mfc/FrameworkFixture.h"

namespace {

CString NameOf(int entry) {
    CString name;
    name.LoadString(kScreenColorDefaults[entry].nameId);
    return name;
}

class ScreenColorTableTest : public talvotest::ResourceFrameworkTest {
protected:
    void TearDown() override {
        CAppRegKey(nullptr, TRUE).DeleteSubTree(u"Colors");
        CAppRegKey(nullptr, TRUE).DeleteSubTree(u"Color Assignments");
        ResourceFrameworkTest::TearDown();
    }
};

// Each entry's name is also the value it is stored under: two entries named alike would overwrite
// each other's colour at a save. The console's and the track strips' entries tell what they colour.
TEST_F(ScreenColorTableTest, EveryListedEntryHasANameOfItsOwn) {
    std::set<std::u16string> seen;
    for (int row = 0; row < kScreenColorRowCount; ++row) {
        const int entry = kScreenColorRows[row];
        const CString name = NameOf(entry);
        EXPECT_FALSE(name.IsEmpty()) << entry;
        EXPECT_TRUE(seen.insert(std::u16string(name.GetString())).second) << "entry " << entry << " shares its name";
    }
    for (int entry : {20, 22, 23, 24, 25, 26, 28, 40, 41, 42, 64, 65, 66, 67, 69, 70, 71, 72, 73, 74, 75, 76, 80, 81,
                      82, 83, 84, 85, 86, 87, 88, 91, 96, 99, 100, 101, 147, 195, 197, 198, 199, 221, 223, 224, 230,
                      231, 232, 233})
        EXPECT_EQ(NameOf(entry).Find(u"Screen Colour"), -1) << entry;
}

TEST_F(ScreenColorTableTest, CodesResolveToSystemColoursAndOtherWordsStandAsTheyAre) {
    const struct {
        DWORD word;
        COLORREF colour;
    } cases[] = {{0x10000000, GetSysColor(COLOR_WINDOW)},      {0x20000000, GetSysColor(COLOR_WINDOWTEXT)},
                 {0x30000000, GetSysColor(COLOR_BTNFACE)},     {0x40000000, GetSysColor(COLOR_BTNTEXT)},
                 {0x50000000, GetSysColor(COLOR_BTNHIGHLIGHT)}, {0x60000000, GetSysColor(COLOR_BTNSHADOW)},
                 {0x30000001, 0x30000001},                      {0x00C6BBB3, 0x00C6BBB3}};
    for (const auto& c : cases) EXPECT_EQ(ResolveScreenColor(c.word), c.colour) << std::hex << c.word;
    CScreenColorTable table;
    EXPECT_EQ(table.GetWord(2), 0xC6BBB3u);
    EXPECT_EQ(table.GetWord(220), 0x81726Au);
    EXPECT_EQ(table.GetWord(79), 0x20000000u);
    // Outside the table: the button face, never a read past it.
    for (int index : {-1, 237, 100000}) EXPECT_EQ(table.GetScreenColor(index), GetSysColor(COLOR_BTNFACE)) << index;
}

TEST_F(ScreenColorTableTest, ColoursWinOverTheOlderAssignmentsAndCodesAreStoredAsCodes) {
    {
        CAppRegKey assignments(u"Color Assignments", TRUE);
        assignments.WriteDWord(NameOf(5), 21);  // the button-shadow code
        assignments.WriteDWord(NameOf(6), 21);
        assignments.WriteDWord(NameOf(7), 22);  // past the palette: ignored
        CAppRegKey colors(u"Colors", TRUE);
        colors.WriteDWord(NameOf(6), 0x123456);
    }
    CScreenColorTable table;
    table.Load();
    EXPECT_EQ(table.GetWord(5), 0x60000000u);
    EXPECT_EQ(table.GetWord(6), 0x123456u);
    EXPECT_EQ(table.GetWord(7), kScreenColorDefaults[7].colour);
    table.SetWord(8, 0x30000000);
    table.Save();
    EXPECT_EQ(CAppRegKey(u"Colors", FALSE).ReadDWord(NameOf(8), 0), 0x30000000u);
    EXPECT_EQ(CAppRegKey(u"Colors", FALSE).ReadDWord(NameOf(5), 0), 0x60000000u);
}

TEST_F(ScreenColorTableTest, CustomColoursAreKeptOnlyAtTheirExactSize) {
    BYTE block[64];
    for (int i = 0; i < 64; ++i) block[i] = BYTE(i * 3 + 1);
    SaveCustomColors(block, sizeof block);
    BYTE back[64];
    std::memset(back, 0xEE, sizeof back);
    LoadCustomColors(back, sizeof back);
    EXPECT_EQ(std::memcmp(back, block, sizeof block), 0);
    // A block of another size reads as zeros.
    SaveCustomColors(block, 63);
    std::memset(back, 0xEE, sizeof back);
    LoadCustomColors(back, sizeof back);
    for (BYTE b : back) EXPECT_EQ(b, 0);
}

}  // namespace
