// The scale library against its own registry store: the family keys, the built-ins (figures from
// their table), the menu's command numbering and its limit, and a command read again after the
// registry changed under the menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppRegKey.h"
#include "app/scales/ScaleLibrary.h"
#include "model/PitchSnapper.h"
#include "platform/mfc/Menu.h"
#include "platform/user/Menu.h"
#include "platform/win/Registry.h"
#include "tests/platform/mfc/FrameworkFixture.h"

namespace {

// Checks the scale library by comparing what it stores with what its menu shows. Each test gets a
// newly created library from the fixture, changes scales through it or straight in the registry,
// then reads them back by family, by name or by menu command. Menus are flattened into plain
// vectors, so a test can compare captions and command ids after the menu itself is gone. The exact
// HRESULT matters throughout: S_FALSE reports a name that was not found, and it would pass a mere
// SUCCEEDED check.
struct MenuShape {
    std::vector<std::u16string> families;
    std::vector<std::vector<UINT>> ids;
    std::vector<UINT> commands;  // the items after the families
};

// An item with a submenu counts as a family, and any other goes into commands. Separators have no
// id, so GetMenuItemID gives 0 for them and they show up as zeros in the list.
MenuShape ShapeOf(HMENU menu) {
    MenuShape shape;
    for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
        HMENU sub = GetSubMenu(menu, i);
        if (!sub) {
            shape.commands.push_back(GetMenuItemID(menu, i));
            continue;
        }
        WCHAR text[256] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 255, MF_BYPOSITION);
        shape.families.push_back(text);
        shape.ids.emplace_back();
        for (int k = 0, m = GetMenuItemCount(sub); k < m; ++k) shape.ids.back().push_back(GetMenuItemID(sub, k));
    }
    return shape;
}

class ScaleLibrary : public talvotest::ResourceFrameworkTest {
protected:
    // The base fixture has to be up before the library is created, and TearDown undoes the two in
    // reverse. The library pointer is borrowed: DestroyScaleLibrary ends its life, so tests must
    // not delete it.
    void SetUp() override {
        talvotest::ResourceFrameworkTest::SetUp();
        ASSERT_EQ(CreateScaleLibrary(), S_OK);
        library = GetScaleLibrary();
    }
    void TearDown() override {
        DestroyScaleLibrary();
        talvotest::ResourceFrameworkTest::TearDown();
    }
    std::vector<ScaleEntry> Family(int f) {
        std::vector<ScaleEntry> list;
        EXPECT_EQ(library->EnumScales(f, &list), S_OK);
        return list;
    }
    // The CMenu lives only for this call, so the shape is copied out before its destructor
    // destroys the menu handle.
    MenuShape Build(BOOL commands) {
        CMenu menu;
        EXPECT_TRUE(menu.CreatePopupMenu());
        EXPECT_EQ(library->BuildScaleMenu(&menu, commands), S_OK);
        return ShapeOf(menu.GetSafeHmenu());
    }

    CScaleLibrary* library = nullptr;
};

TEST_F(ScaleLibrary, AFreshProfileHasSevenEmptyFamiliesAndTheBuiltInsFillSix) {
    EXPECT_EQ(library->GetFamilyKeyPath(3), CString(u"Scales\\{4CDBDDD2-5049-4BD9-B568-CBC72D555669}"));
    // Valid families are 0 to 6. The path lookup answers a bad index with a placeholder string,
    // while EnumScales refuses it with E_INVALIDARG.
    EXPECT_EQ(library->GetFamilyKeyPath(7), CString(u"bad_family_clsid"));
    std::vector<ScaleEntry> list;
    EXPECT_EQ(library->EnumScales(7, &list), E_INVALIDARG);
    EXPECT_EQ(library->EnumScales(-1, &list), E_INVALIDARG);
    MenuShape empty = Build(TRUE);
    ASSERT_EQ(empty.families.size(), 7u);
    EXPECT_EQ(empty.families[0], u"&Church Modes");
    for (const auto& ids : empty.ids) EXPECT_TRUE(ids.empty());
    EXPECT_EQ(empty.commands, (std::vector<UINT>{0, CScaleLibrary::kCmdScaleManager, 0, CScaleLibrary::kCmdScaleSettings}));

    ASSERT_EQ(RestoreAllDefaultScales(), S_OK);
    // Counts per family from the built-in table: 7 modes, 2, 2, 4, 9, 48 and none.
    const size_t counts[7] = {7, 2, 2, 4, 9, 48, 0};
    for (int f = 0; f < 7; ++f) EXPECT_EQ(Family(f).size(), counts[f]) << f;
    EXPECT_EQ(Family(0)[1].name, CString(u"Dorian"));
    EXPECT_EQ(Family(0)[1].mask, 0x0a4a9u);
    DWORD mask = 0;
    EXPECT_EQ(library->GetScale(4, u"Chromatic", &mask), S_OK);
    EXPECT_EQ(mask, DWORD(CPitchSnapper::kChromaticMask));
    EXPECT_EQ(library->GetScale(4, u"Dorian", &mask), S_FALSE);

    MenuShape full = Build(FALSE);
    ASSERT_EQ(full.families.size(), 7u);
    EXPECT_TRUE(full.commands.empty());
    EXPECT_EQ(full.ids[0].front(), 53248u);
    // Ids run on from family to family without gaps: 7 + 2 + 2 + 4 + 9 + 48 = 72 scales, so the
    // last is 53248 + 71 = 53319.
    EXPECT_EQ(full.ids[5].back(), 53319u);
    EXPECT_TRUE(full.ids[6].empty());
}

TEST_F(ScaleLibrary, RestoringOneOrTheMissingBuiltInsKeepsTheUsersOwn) {
    ASSERT_EQ(RestoreAllDefaultScales(), S_OK);
    // Overwriting a built-in with a mask of its own makes the two cases distinguishable: Dorian
    // still exists and must keep 0x1, while the deleted Locrian must return with its table value.
    ASSERT_EQ(library->SetScale(0, u"Dorian", 0x1), S_OK);
    ASSERT_EQ(library->DeleteScale(0, u"Locrian"), S_OK);
    EXPECT_EQ(library->DeleteScale(0, u"Locrian"), S_FALSE);
    ASSERT_EQ(library->DeleteScale(4, u"Chromatic"), S_OK);
    // The 0 does not confine the restore to family 0. Chromatic, just deleted from family 4, must
    // be back as well, or the next delete of it would return S_FALSE.
    ASSERT_EQ(RestoreMissingDefaultScales(0), S_OK);
    DWORD mask = 0;
    EXPECT_EQ(library->GetScale(0, u"Dorian", &mask), S_OK);
    EXPECT_EQ(mask, 0x1u);
    EXPECT_EQ(library->GetScale(0, u"Locrian", &mask), S_OK);
    EXPECT_EQ(mask, 0x092a5u);
    // Any case, whatever family is named: it goes back into its own.
    ASSERT_EQ(library->DeleteScale(4, u"Chromatic"), S_OK);
    EXPECT_EQ(RestoreDefaultScale(2, u"chromatic"), S_OK);
    EXPECT_EQ(library->GetScale(4, u"Chromatic", &mask), S_OK);
    EXPECT_EQ(library->GetScale(2, u"Chromatic", &mask), S_FALSE);
    EXPECT_EQ(RestoreDefaultScale(6, u"My Own"), S_FALSE);
    EXPECT_EQ(library->GetScale(6, u"My Own", &mask), E_FAIL);  // not even the family's key was made
    // A rename keeps the mask.
    ASSERT_EQ(library->RenameScale(0, u"Dorian", u"Mine"), S_OK);
    EXPECT_EQ(library->GetScale(0, u"Mine", &mask), S_OK);
    EXPECT_EQ(mask, 0x1u);
    EXPECT_EQ(library->RenameScale(0, u"Dorian", u"Other"), S_FALSE);
}

TEST_F(ScaleLibrary, AValueLongerThanFourBytesEndsItsFamily) {
    ASSERT_EQ(library->SetScale(6, u"First", 0x11), S_OK);
    {
        // SetScale takes only a DWORD mask, so the oversized value is written directly to the
        // family's key. The inner scope closes that key before the library writes again.
        CAppRegKey key(library->GetFamilyKeyPath(6).GetString(), TRUE);
        const BYTE eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        ASSERT_EQ(key.WriteBinary(u"Long", eight, 8), ERROR_SUCCESS);
    }
    ASSERT_EQ(library->SetScale(6, u"After", 0x21), S_OK);
    // The enumeration still succeeds but stops at the long value. This relies on values being
    // listed in the order they were written: First is read, Long ends the list and After is never
    // reached.
    const std::vector<ScaleEntry> list = Family(6);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, CString(u"First"));
}

TEST_F(ScaleLibrary, TheMenuStopsAtItsLastCommandAndCommandsAreReadAgain) {
    // 200 scales in family 0 and 200 in family 1: family 1 is cut at 53535, later ones are missing.
    for (int f = 0; f < 2; ++f)
        for (int i = 0; i < 200; ++i) {
            CString name;
            name.Format(u"S%03d", i);
            // Bit 0 is set in every mask, and a second bit moves through 1 to 16, so neighbouring
            // scales differ: i = 0 gives 0x3, i = 15 gives 0x10001.
            ASSERT_EQ(library->SetScale(f, name.GetString(), 1u | (DWORD(1) << (i % 16 + 1))), S_OK);
        }
    MenuShape shape = Build(TRUE);
    ASSERT_EQ(shape.families.size(), 2u);
    EXPECT_EQ(shape.ids[0].size(), 200u);
    // The range 53248 to 53535 holds 288 ids; family 0 uses 200 of them, which leaves 88.
    EXPECT_EQ(shape.ids[1].size(), 88u);
    EXPECT_EQ(shape.ids[1].back(), 53535u);
    EXPECT_EQ(shape.commands.size(), 4u);

    CPitchSnapper* snapper = CPitchSnapper::Create();
    ASSERT_NE(snapper, nullptr);
    // Offset 201 lies past the 200 items of family 0, so it means index 1 of family 1, S001.
    EXPECT_EQ(library->ApplyScaleMenuCommand(53248u + 201, snapper), S_OK);
    EXPECT_EQ(CString(snapper->GetScaleName()), CString(u"S001"));
    EXPECT_EQ(library->ApplyScaleMenuCommand(53536u, snapper), E_FAIL);
    EXPECT_EQ(library->ApplyScaleMenuCommand(53247u, snapper), E_FAIL);
    // Family 0 loses its last 100 scales after the menu was built: an item past the end fails and
    // the snapper keeps its scale; one within takes what now stands there.
    for (int i = 100; i < 200; ++i) {
        CString name;
        name.Format(u"S%03d", i);
        ASSERT_EQ(library->DeleteScale(0, name.GetString()), S_OK);
    }
    // Offset 150 must not slide into family 1 now that family 0 holds only 100 scales. The split
    // between families stays as the menu was built, and only the scale at that place is read
    // afresh.
    EXPECT_EQ(library->ApplyScaleMenuCommand(53248u + 150, snapper), E_FAIL);
    EXPECT_EQ(CString(snapper->GetScaleName()), CString(u"S001"));
    EXPECT_EQ(library->ApplyScaleMenuCommand(53248u + 99, snapper), S_OK);
    EXPECT_EQ(CString(snapper->GetScaleName()), CString(u"S099"));
    // 99 % 16 is 3, so bit 4 joins bit 0 and the mask is 0x11.
    EXPECT_EQ(snapper->GetScaleMask(), 1u | (DWORD(1) << (99 % 16 + 1)));
    delete snapper;
}

}  // namespace
