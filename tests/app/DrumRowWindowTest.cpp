// The drum map row window in the headless display, over a map of two entries and a grid of three
// rows (the third a note the map lacks): it shows the row's entry, Enter (or leaving a field)
// writes a changed output note and name into the map and tells the grid once, Escape puts the
// map's values back, a note out of range or not a number is refused with the map untouched, a
// row without an entry gets one with its first change, and a long name is cut to what an entry
// keeps.
#include <gtest/gtest.h>

#include <cstdio>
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
    // Notes the tracks play: rows after the entries' while the map lacks them, in this order.
    std::vector<int> extras;
    int edits = 0;
    IDrumMap* GetRowDrumMap() override {
        if (map) map->AddRef();
        return map;
    }
    // The grid's rows: the entries in the map's order, then the extra notes.
    std::vector<int> Rows() {
        std::vector<int> rows;
        LONG count = 0;
        if (!map || map->GetEntryCount(&count) != S_OK) return rows;
        for (LONG i = 0; i < count; ++i)
            if (DrumMapKey key; map->GetEntryAt(i, &key, nullptr) == S_OK) rows.push_back(static_cast<int>(key.note));
        for (int n : extras)
            if (DrumMapKey key{n}; map->FindEntry(key, nullptr, nullptr) != S_OK) rows.push_back(n);
        return rows;
    }
    BOOL GetRowNote(int row, int* note, CString* newName) override {
        const std::vector<int> rows = Rows();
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
        site.extras = {50};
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
    // The map's entry of the note and its place in the row order; FALSE when it has none.
    bool Find(LONG note, DrumMapEntry* e, LONG* index) {
        DrumMapKey key;
        key.note = note;
        return site.map->FindEntry(key, index, e) == S_OK;
    }
    // The map's entry of the note: "name>out", or "none".
    std::string Stored(LONG note) {
        LONG index = 0;
        DrumMapEntry e;
        if (!Find(note, &e, &index)) return "none";
        std::string name;
        for (int i = 0; i < 32 && e.name[i]; ++i) name += static_cast<char>(e.name[i]);
        return name + ">" + std::to_string(e.outNote);
    }
    // All of the entry: "name>out port/channel offset*scale", or "none"; the position in the row
    // order after "@".
    std::string Whole(LONG note) {
        LONG index = 0;
        DrumMapEntry e;
        if (!Find(note, &e, &index)) return "none";
        char tail[96];
        std::snprintf(tail, sizeof tail, " %ld/%ld %+ld*%.2f@%ld", static_cast<long>(e.outPort), static_cast<long>(e.outChannel),
                      static_cast<long>(e.velocityOffset), static_cast<double>(e.velocityScale), static_cast<long>(index));
        return Stored(note) + tail;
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
    EXPECT_TRUE(dialog.GetDlgItem(CDrmMapRowPropsDlg::kInputNoteEdit)->IsWindowEnabled());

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

// The port, channel and velocity fields: shown counted from 1 and in percent, each written
// through the map on its own and undone by the map's own history; values outside what the map
// takes are refused with the map untouched and nobody told. A new input note moves the entry,
// its other fields and its place in the row order kept, unless that note has an entry already.
TEST_F(DrumRowWindowTest, PortChannelVelocityAndANewInputNote) {
    CDrmMapRowPropsDlg dialog(&site, 1, nullptr);
    ASSERT_TRUE(dialog.IsMade());
    auto field = [&](UINT id) { return Field(dialog, id); };
    EXPECT_EQ(field(CDrmMapRowPropsDlg::kPortEdit), "1");
    EXPECT_EQ(field(CDrmMapRowPropsDlg::kChannelEdit), "1");
    EXPECT_EQ(field(CDrmMapRowPropsDlg::kVelocityOffsetEdit), "0");
    EXPECT_EQ(field(CDrmMapRowPropsDlg::kVelocityScaleEdit), "100");
    ASSERT_EQ(Whole(38), "Snare>38 0/0 +0*1.00@1");

    struct Change {
        UINT id;
        const char16_t* typed;
        const char* stored;
    };
    const Change accepted[] = {
        {CDrmMapRowPropsDlg::kChannelEdit, u"10", "Snare>38 0/9 +0*1.00@1"},
        {CDrmMapRowPropsDlg::kChannelEdit, u"16", "Snare>38 0/15 +0*1.00@1"},
        {CDrmMapRowPropsDlg::kVelocityOffsetEdit, u"-127", "Snare>38 0/15 -127*1.00@1"},
        {CDrmMapRowPropsDlg::kVelocityOffsetEdit, u"25", "Snare>38 0/15 +25*1.00@1"},
        {CDrmMapRowPropsDlg::kVelocityScaleEdit, u"10", "Snare>38 0/15 +25*0.10@1"},
        {CDrmMapRowPropsDlg::kVelocityScaleEdit, u"150", "Snare>38 0/15 +25*1.50@1"},
    };
    int edits = 0;
    for (const Change& c : accepted) {
        dialog.SetDlgItemText(static_cast<int>(c.id), c.typed);
        dialog.SendMessage(WM_COMMAND, IDOK, 0);
        EXPECT_EQ(Whole(38), c.stored) << c.id << " " << std::string(c.typed, c.typed + 2);
        EXPECT_EQ(site.edits, ++edits);
    }
    // The map's history takes back the last change alone.
    ASSERT_EQ(site.map->Undo(), S_OK);
    EXPECT_EQ(Whole(38), "Snare>38 0/15 +25*0.10@1");
    dialog.Reload();
    EXPECT_EQ(field(CDrmMapRowPropsDlg::kVelocityScaleEdit), "10");

    // The map is not connected, so no port is above its highest: port 2 is the map's to refuse.
    const Change refused[] = {
        {CDrmMapRowPropsDlg::kChannelEdit, u"0", "16"},          {CDrmMapRowPropsDlg::kChannelEdit, u"17", "16"},
        {CDrmMapRowPropsDlg::kVelocityOffsetEdit, u"-128", "25"}, {CDrmMapRowPropsDlg::kVelocityOffsetEdit, u"128", "25"},
        {CDrmMapRowPropsDlg::kVelocityScaleEdit, u"9", "10"},     {CDrmMapRowPropsDlg::kVelocityScaleEdit, u"501", "10"},
        {CDrmMapRowPropsDlg::kPortEdit, u"0", "1"},               {CDrmMapRowPropsDlg::kPortEdit, u"2", "1"},
        {CDrmMapRowPropsDlg::kInputNoteEdit, u"128", "38"},       {CDrmMapRowPropsDlg::kVelocityScaleEdit, u"1.5", "10"},
    };
    for (const Change& c : refused) {
        dialog.SetDlgItemText(static_cast<int>(c.id), c.typed);
        EXPECT_FALSE(dialog.ApplyChanges());
        EXPECT_EQ(Whole(38), "Snare>38 0/15 +25*0.10@1") << c.id;
        EXPECT_EQ(field(c.id), c.stored) << c.id;
    }
    EXPECT_EQ(site.edits, edits);

    // A new input note: the entry moves to note 40 in its place, with its fields and a new name.
    dialog.SetDlgItemText(CDrmMapRowPropsDlg::kInputNoteEdit, u"40");
    dialog.SetDlgItemText(CDrmMapRowPropsDlg::kNameEdit, u"Rim");
    EXPECT_TRUE(dialog.ApplyChanges());
    EXPECT_EQ(Whole(38), "none");
    EXPECT_EQ(Whole(40), "Rim>38 0/15 +25*0.10@1");
    EXPECT_EQ(Whole(36), "Kick>36 0/0 +0*1.00@0");
    EXPECT_EQ(site.edits, ++edits);
    EXPECT_EQ(Fields(dialog), "Rim|40|38");
    // Onto the note of another entry: refused, both entries as they were.
    dialog.SetDlgItemText(CDrmMapRowPropsDlg::kInputNoteEdit, u"36");
    EXPECT_FALSE(dialog.ApplyChanges());
    EXPECT_EQ(Whole(40), "Rim>38 0/15 +25*0.10@1");
    EXPECT_EQ(Whole(36), "Kick>36 0/0 +0*1.00@0");
    EXPECT_EQ(field(CDrmMapRowPropsDlg::kInputNoteEdit), "40");
    EXPECT_EQ(site.edits, edits);

    // A row the map lacks: its entry is made on the drum channel with what the fields say.
    dialog.SetRowIndex(2);
    EXPECT_EQ(field(CDrmMapRowPropsDlg::kChannelEdit), "10");
    dialog.SetDlgItemText(CDrmMapRowPropsDlg::kVelocityOffsetEdit, u"-5");
    EXPECT_TRUE(dialog.ApplyChanges());
    EXPECT_EQ(Whole(50), "Note 50>50 0/9 -5*1.00@2");
}

// A new entry for a note the map lacked joins the entries' rows, above the notes still without
// one: the window follows its note to that row, so that the grid's next refresh shows it again.
TEST_F(DrumRowWindowTest, ANewEntryKeepsItsNoteInTheWindowWhenItsRowMoves) {
    site.extras = {48, 50};
    CDrmMapRowPropsDlg dialog(&site, 3, nullptr);
    ASSERT_TRUE(dialog.IsMade());
    EXPECT_EQ(Fields(dialog), "Note 50|50|50");
    dialog.SetDlgItemText(CDrmMapRowPropsDlg::kOutputNoteEdit, u"52");
    EXPECT_TRUE(dialog.ApplyChanges());
    ASSERT_EQ(site.Rows(), (std::vector<int>{36, 38, 50, 48}));
    EXPECT_EQ(dialog.GetRowIndex(), 2);
    dialog.Reload();
    EXPECT_EQ(Fields(dialog), "Note 50|50|52");
    // The same for a new input note: the entry's row is where its note now stands.
    dialog.SetRowIndex(3);
    EXPECT_EQ(Fields(dialog), "Note 48|48|48");
    dialog.SetDlgItemText(CDrmMapRowPropsDlg::kInputNoteEdit, u"47");
    EXPECT_TRUE(dialog.ApplyChanges());
    EXPECT_EQ(Whole(47), "Note 48>48 0/9 +0*1.00@3");
    EXPECT_EQ(dialog.GetRowIndex(), 3);
    dialog.Reload();
    EXPECT_EQ(Fields(dialog), "Note 48|47|48");
}

}  // namespace
