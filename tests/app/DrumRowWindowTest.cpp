// The drum map row window in the headless display, over a map of two entries and a grid of three
// rows (the third a note the map lacks): it shows the row's entry, Enter (or leaving a field)
// writes a changed output note and name into the map and tells the grid once, Escape puts the
// map's values back, a note out of range or not a number is refused with the map untouched, a
// row without an entry gets one with its first change, and a long name is cut to what an entry
// keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/DrmMapRowPropsDlg.h"
#include "midiplugins/DrumMap.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/WindowMessages.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/ui/framework/UiTestSupport.h"

namespace {

class Site final : public IDrumRowSite {
public:
    IDrumMap* map = nullptr;
    std::vector<int> rows;
    int edits = 0;
    IDrumMap* GetRowDrumMap() override {
        if (map) map->AddRef();
        return map;
    }
    BOOL GetRowNote(int row, int* note, CString* newName) override {
        if (row < 0 || row >= static_cast<int>(rows.size())) return FALSE;
        *note = rows[static_cast<size_t>(row)];
        newName->Format(u"Note %d", *note);
        return TRUE;
    }
    void OnDrumMapEdited() override { ++edits; }
};

class DrumRowWindowTest : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        IUnknown* made = CreateDrumMapObject();
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(made->QueryInterface(IID_IDrumMap, reinterpret_cast<void**>(&site.map)), S_OK);
        made->Release();
        Entry(36, u"Kick");
        Entry(38, u"Snare");
        site.rows = {36, 38, 50};
    }
    void TearDown() override {
        if (site.map) site.map->Release();
        FrameworkTest::TearDown();
    }
    void Entry(LONG note, const char16_t* name) {
        DrumMapKey key;
        key.note = note;
        DrumMapEntry e;
        e.outNote = note;
        for (int i = 0; name[i]; ++i) e.name[i] = name[i];
        ASSERT_EQ(site.map->AddEntry(&key, &e), S_OK);
    }
    // The map's entry of the note: "name>out", or "none".
    std::string Stored(LONG note) {
        DrumMapKey key;
        key.note = note;
        LONG index = 0;
        DrumMapEntry e;
        if (site.map->FindEntry(key, &index, &e) != S_OK) return "none";
        std::string name;
        for (int i = 0; i < 32 && e.name[i]; ++i) name += static_cast<char>(e.name[i]);
        return name + ">" + std::to_string(e.outNote);
    }
    static std::string Field(CWnd& dialog, UINT id) {
        CString text;
        dialog.GetDlgItemText(static_cast<int>(id), text);
        std::string out;
        for (int i = 0; i < text.GetLength(); ++i) out += static_cast<char>(text[i]);
        return out;
    }
    static std::string Fields(CWnd& dialog) {
        return Field(dialog, CDrmMapRowPropsDlg::kNameEdit) + "|" + Field(dialog, CDrmMapRowPropsDlg::kInputNoteEdit) +
               "|" + Field(dialog, CDrmMapRowPropsDlg::kOutputNoteEdit);
    }

    uitest::ResourceLibrary resources;
    CWinApp app{u"DrumRowApp"};
    Site site;
};

TEST_F(DrumRowWindowTest, ConfirmedChangesReachTheMapAndOthersDoNot) {
    CDrmMapRowPropsDlg dialog(&site, 0, nullptr);
    ASSERT_TRUE(dialog.IsMade());
    EXPECT_EQ(Fields(dialog), "Kick|36|36");
    EXPECT_FALSE(dialog.GetDlgItem(CDrmMapRowPropsDlg::kInputNoteEdit)->IsWindowEnabled());

    // Enter: both fields written, the grid told once, the window still there.
    dialog.SetDlgItemText(CDrmMapRowPropsDlg::kOutputNoteEdit, u"60");
    dialog.SetDlgItemText(CDrmMapRowPropsDlg::kNameEdit, u"Bass Drum");
    dialog.SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_EQ(Stored(36), "Bass Drum>60");
    EXPECT_EQ(site.edits, 1);
    EXPECT_TRUE(dialog.GetSafeHwnd());
    // Enter again with nothing changed tells nobody.
    dialog.SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_EQ(site.edits, 1);

    // Escape: the map's values back in the fields, nothing written, the window hidden.
    dialog.ShowWindow(SW_SHOW);
    dialog.SetDlgItemText(CDrmMapRowPropsDlg::kOutputNoteEdit, u"70");
    dialog.SendMessage(WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(Stored(36), "Bass Drum>60");
    EXPECT_EQ(Fields(dialog), "Bass Drum|36|60");
    EXPECT_FALSE(dialog.IsWindowVisible());

    // Refused notes leave the map and put its note back into the field.
    for (const char16_t* bad : {u"128", u"-1", u"x", u""}) {
        dialog.SetDlgItemText(CDrmMapRowPropsDlg::kOutputNoteEdit, bad);
        dialog.SendMessage(WM_COMMAND, IDOK, 0);
        EXPECT_EQ(Stored(36), "Bass Drum>60");
        EXPECT_EQ(Field(dialog, CDrmMapRowPropsDlg::kOutputNoteEdit), "60");
    }
    EXPECT_EQ(site.edits, 1);

    // Leaving a field of the shown window writes it.
    dialog.ShowWindow(SW_SHOW);
    dialog.SetDlgItemText(CDrmMapRowPropsDlg::kOutputNoteEdit, u"0");
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(CDrmMapRowPropsDlg::kOutputNoteEdit, EN_KILLFOCUS), 0);
    EXPECT_EQ(Stored(36), "Bass Drum>0");
    EXPECT_EQ(site.edits, 2);
}

TEST_F(DrumRowWindowTest, OtherRowsTheirNewEntryAndTheNameLimit) {
    CDrmMapRowPropsDlg dialog(&site, 1, nullptr);
    ASSERT_TRUE(dialog.IsMade());
    EXPECT_EQ(Fields(dialog), "Snare|38|38");
    // A row the map lacks shows its note and the new name, and its first change makes the entry.
    dialog.SetRowIndex(2);
    EXPECT_EQ(Fields(dialog), "Note 50|50|50");
    EXPECT_EQ(Stored(50), "none");
    dialog.SetDlgItemText(CDrmMapRowPropsDlg::kOutputNoteEdit, u"51");
    dialog.SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_EQ(Stored(50), "Note 50>51");
    LONG count = 0;
    ASSERT_EQ(site.map->GetEntryCount(&count), S_OK);
    EXPECT_EQ(count, 3);
    // A name of 40 characters keeps its first 31.
    dialog.SetRowIndex(0);
    EXPECT_EQ(Fields(dialog), "Kick|36|36");
    const std::u16string longName(40, u'a');
    dialog.SetDlgItemText(CDrmMapRowPropsDlg::kNameEdit, longName.c_str());
    dialog.SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_EQ(Stored(36), std::string(31, 'a') + ">36");
    // A row past the grid's leaves the fields as they were.
    dialog.SetRowIndex(7);
    EXPECT_EQ(Fields(dialog), std::string(31, 'a') + "|36|36");
}

}  // namespace
