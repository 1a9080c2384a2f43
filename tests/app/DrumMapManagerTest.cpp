// The drum map manager in the headless display, over a project of plain drum maps: the note a new
// row takes, deleting the last map, the cell texts, a preset saved under a cleaned name with its
// rows' mute and solo written as 0 (and kept by the map), and the step keys.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/DrumMapManagerSite.h"
#include "app/documents/DrumMapFilePart.h"
#include "dialogs/DrumMapMgrDlg.h"
#include "midiplugins/DrumMap.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/NativePath.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TempDir.h"
#include "tests/ui/framework/UiTestSupport.h"

namespace {

class MgrSite final : public IDrumMapMgrSite {
public:
    explicit MgrSite(std::string folder) : m_folder(std::move(folder)) {}
    // Gives up the one reference each slot holds. Dialogs are locals of the test bodies, declared
    // after their site, so they are gone before the maps are released.
    ~MgrSite() {
        for (IUnknown* m : maps) m->Release();
    }
    // The vector keeps the reference that came with creation. The returned pointer is borrowed, so
    // callers must not release it.
    IUnknown* AddMap() {
        maps.push_back(CreateDrumMapObject());
        return maps.back();
    }
    int GetDrumMapCount() override { return static_cast<int>(maps.size()); }
    // Returns a borrowed pointer without AddRef, and null for an index outside the list.
    IUnknown* GetDrumMapAt(int index) override {
        return index >= 0 && index < GetDrumMapCount() ? maps[size_t(index)] : nullptr;
    }
    // Index 0 gives "DM1-", so the caption for the second map ends in "DM2-".
    CString GetDrumMapPortName(int index) override {
        CString name;
        name.Format(u"DM%d-", index + 1);
        return name;
    }
    HRESULT AddDrumMap() override {
        AddMap();
        return S_OK;
    }
    HRESULT DeleteDrumMap(int index) override {
        if (index < 0 || index >= GetDrumMapCount()) return E_FAIL;
        // The reference goes before the slot does, since erase drops just the pointer. Maps after
        // this one move down an index, so an index kept by the dialog can be past the end
        // afterwards.
        maps[size_t(index)]->Release();
        maps.erase(maps.begin() + index);
        return S_OK;
    }
    int GetOutputPortCount() override { return 2; }
    CString GetOutputPortName(int port) override { return port == 0 ? CString(u"Out A") : CString(u"Out B"); }
    std::vector<CString> GetPresetNames() override { return {}; }
    // Joins the name to the folder exactly as given. Cleaning is left to the dialog, which is what
    // lets the delete test notice a name that climbs out of the folder.
    CString GetPresetPath(const CString& name) override {
        return CString(TalvoWidePath(m_folder).c_str()) + u"/" + name + u".map";
    }
    HRESULT LoadPreset(IUnknown* map, const CString& path) override { return LoadDrumMapFile(map, path); }
    HRESULT SavePreset(IUnknown* map, const CString& path) override { return SaveDrumMapPreset(map, path); }
    // Kept in order of arrival, so a test can compare the whole sequence and catch an extra hint
    // as well as a lacking one.
    void NotifyProject(LONG hint) override { hints.push_back(hint); }
    void LoadPosition(int* x, int* y) override { *x = *y = -1; }
    void SavePosition(int, int) override {}

    std::vector<IUnknown*> maps;
    std::vector<LONG> hints;

private:
    std::string m_folder;
};

// On success the caller owns a new reference and must release it. The result is null for a null
// object or one without the interface.
IDrumMap* ManagedMapFace(IUnknown* object) {
    IDrumMap* map = nullptr;
    if (object) object->QueryInterface(IID_IDrumMap, reinterpret_cast<void**>(&map));
    return map;
}

// Appends one row per note in the given order, each playing its own note. An ASSERT that fails
// here leaves just this helper, and the calling test runs on.
void AddManagedRows(IUnknown* object, const std::vector<int>& notes) {
    IDrumMap* map = ManagedMapFace(object);
    ASSERT_NE(map, nullptr);
    for (int note : notes) {
        DrumMapKey key;
        key.note = note;
        DrumMapEntry entry;
        entry.outNote = note;
        entry.name[0] = u'a';
        ASSERT_EQ(map->AddEntry(&key, &entry), S_OK);
    }
    map->Release();
}

// Returns copies of the rows in the map's order, so later edits do not change them. Notes are
// appended to the caller's vector, which must start empty if notes[i] is to belong to row i.
std::vector<DrumMapEntry> ManagedRows(IUnknown* object, std::vector<int>* notes = nullptr) {
    std::vector<DrumMapEntry> out;
    IDrumMap* map = ManagedMapFace(object);
    LONG count = 0;
    if (!map || map->GetEntryCount(&count) != S_OK) return out;
    for (LONG i = 0; i < count; ++i) {
        DrumMapKey key;
        DrumMapEntry entry;
        map->GetEntryAt(i, &key, &entry);
        out.push_back(entry);
        if (notes) notes->push_back(static_cast<int>(key.note));
    }
    map->Release();
    return out;
}

class DrumMapManagerTest : public talvotest::FrameworkTest {
protected:
    // Sends the list the state change directly, as no mouse or keyboard is involved. The message
    // changes just the bits named in stateMask, so both flags must be in the mask as well as in
    // the state.
    void FocusRow(CDrumMapMgrDlg& dialog, int row) {
        CWnd* list = dialog.GetDlgItem(CDrumMapMgrDlg::kRowsList);
        ASSERT_NE(list, nullptr);
        LVITEMW item{};
        item.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
        item.state = LVIS_FOCUSED | LVIS_SELECTED;
        list->SendMessage(LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&item));
    }
    BOOL Enabled(CDrumMapMgrDlg& dialog, UINT id) { return dialog.GetDlgItem(int(id))->IsWindowEnabled(); }

    uitest::ResourceLibrary resources;
    CWinApp app{u"DrumMapManagerApp"};
    // Must stay above site, whose initializer reads this folder's path; members are built in the
    // order they are declared.
    talvotest::TempDir folder;
    MgrSite site{folder.path()};
};

TEST_F(DrumMapManagerTest, ANewRowTakesTheFirstFreeNoteDownFromTheFocusedRow) {
    std::vector<int> all;
    for (int n = 0; n < 128; ++n) all.push_back(n);
    // The search starts at the focused row's note. Focus 2 in {36, 37, 38} is note 38: 37 and 36
    // are taken, so 35 is used. From note 2 in {0, 1, 2} nothing is free down to 0, so the lowest
    // free note, 3, is used.
    const struct {
        const char* name;
        std::vector<int> notes;
        int focus;
        int added;  // -1: none
    } cases[] = {
        {"below the focused 38", {36, 37, 38}, 2, 35},
        {"nothing free below: the lowest free", {0, 1, 2}, 2, 3},
        {"every note used", all, 5, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh site for each case, so the maps and hints of one case cannot reach the next.
        MgrSite one(folder.path());
        AddManagedRows(one.AddMap(), c.notes);
        CDrumMapMgrDlg dialog(&one, 0, nullptr);
        ASSERT_TRUE(dialog.CreateModeless());
        FocusRow(dialog, c.focus);
        dialog.AddRow();
        std::vector<int> notes;
        const std::vector<DrumMapEntry> rows = ManagedRows(one.maps[0], &notes);
        // With all 128 notes taken the add must leave the map alone and send no hint, and the
        // button is disabled. The checks of a new row do not apply.
        if (c.added < 0) {
            EXPECT_EQ(rows.size(), 128u);
            EXPECT_FALSE(Enabled(dialog, CDrumMapMgrDlg::kAddRow));
            EXPECT_TRUE(one.hints.empty());
            continue;
        }
        ASSERT_EQ(notes.size(), c.notes.size() + 1);
        // The new row goes to the end of the map, not next to the focused row, so back() is the
        // row just added.
        EXPECT_EQ(notes.back(), c.added);
        EXPECT_EQ(rows.back().outNote, c.added);
        EXPECT_EQ(rows.back().outChannel, 9) << "channel 10";
        EXPECT_EQ(rows.back().outPort, 0);
        // "%d/%s": the note, then its name.
        const std::u16string name(rows.back().name);
        const std::string number = std::to_string(c.added) + "/";
        // The digits are plain ASCII, so copying them char by char into a UTF-16 string is enough.
        // For 35 the name must start with "35/"; the next check asks for text after the slash
        // without fixing what it says.
        EXPECT_EQ(name.substr(0, number.size()), std::u16string(number.begin(), number.end()));
        EXPECT_GT(name.size(), number.size());
        EXPECT_EQ(one.hints, std::vector<LONG>{33});
    }
}

TEST_F(DrumMapManagerTest, DeletingTheLastMapShowsTheOneBeforeAndNoneLeftDisablesTheMapButtons) {
    AddManagedRows(site.AddMap(), {36});
    AddManagedRows(site.AddMap(), {40, 41});
    CDrumMapMgrDlg dialog(&site, 5, nullptr);
    // Checked before the window is made, so the constructor itself must bring 5 down to 1 for two
    // maps.
    EXPECT_EQ(dialog.GetCurrentIndex(), 1) << "the start index is held to the last map";
    ASSERT_TRUE(dialog.CreateModeless());
    CString caption;
    dialog.GetDlgItemText(CDrumMapMgrDlg::kCaption, caption);
    EXPECT_EQ(std::u16string(caption.GetString()), u"Drum Map: DM2-");
    dialog.DeleteDrumMap();
    EXPECT_EQ(site.maps.size(), 1u);
    EXPECT_EQ(dialog.GetCurrentIndex(), 0);
    // The vectors are compared whole, so the deletion must send exactly these two hints in this
    // order.
    EXPECT_EQ(site.hints, (std::vector<LONG>{9, 33}));
    dialog.DeleteDrumMap();
    EXPECT_TRUE(site.maps.empty());
    EXPECT_FALSE(dialog.HasDrumMap());
    dialog.GetDlgItemText(CDrumMapMgrDlg::kCaption, caption);
    EXPECT_EQ(std::u16string(caption.GetString()), u"No drum map");
    // With no map left these have nothing to act on. The new-map button must stay enabled, as the
    // steps below use it to get out of this state.
    for (UINT id : {CDrumMapMgrDlg::kDeleteMap, CDrumMapMgrDlg::kAddRow, CDrumMapMgrDlg::kUndo, CDrumMapMgrDlg::kPresetCombo})
        EXPECT_FALSE(Enabled(dialog, id)) << id;
    EXPECT_TRUE(Enabled(dialog, CDrumMapMgrDlg::kNewMap));
    dialog.NewDrumMap();
    EXPECT_TRUE(dialog.HasDrumMap());
    EXPECT_TRUE(Enabled(dialog, CDrumMapMgrDlg::kAddRow));
}

TEST_F(DrumMapManagerTest, CellTexts) {
    // The window is never created and the site has no maps: the texts come from the entry, the key
    // and the site's port names alone.
    CDrumMapMgrDlg dialog(&site, 0, nullptr);
    DrumMapKey key;
    key.note = 38;
    DrumMapEntry entry;
    entry.outNote = 40;
    entry.outChannel = -1;
    entry.outPort = 1;
    entry.velocityOffset = -12;
    entry.velocityScale = 1.5f;
    EXPECT_EQ(std::u16string(dialog.CellText(CDrumMapMgrDlg::kChannel, entry, key).GetString()), u"(other)");
    EXPECT_EQ(std::u16string(dialog.CellText(CDrumMapMgrDlg::kPort, entry, key).GetString()), u"2-Out B");
    EXPECT_EQ(std::u16string(dialog.CellText(CDrumMapMgrDlg::kVelOffset, entry, key).GetString()), u"-12");
    EXPECT_EQ(std::u16string(dialog.CellText(CDrumMapMgrDlg::kVelScale, entry, key).GetString()), u"150%");
    // Just the number and the space are compared, which leaves the text after them open.
    EXPECT_EQ(dialog.CellText(CDrumMapMgrDlg::kInNote, entry, key).Left(3), CString(u"38 "));
    entry.outChannel = 9;
    // The site has ports 0 and 1, so 2 is the first index without a port. Port 1 above is shown
    // counted from 1, as "2-Out B".
    entry.outPort = 2;
    // This is about 9.5 percent and must show as 10%; cutting off the fraction would give 9%.
    entry.velocityScale = 0.095f;
    EXPECT_EQ(std::u16string(dialog.CellText(CDrumMapMgrDlg::kChannel, entry, key).GetString()), u"10");
    EXPECT_EQ(std::u16string(dialog.CellText(CDrumMapMgrDlg::kPort, entry, key).GetString()), u"(none)");
    EXPECT_EQ(std::u16string(dialog.CellText(CDrumMapMgrDlg::kVelScale, entry, key).GetString()), u"10%");
}

TEST_F(DrumMapManagerTest, APresetIsSavedUnderACleanedNameWithoutTheRowsMuteAndSolo) {
    IUnknown* object = site.AddMap();
    AddManagedRows(object, {36, 38});
    IDrumMap* map = ManagedMapFace(object);
    ASSERT_NE(map, nullptr);
    DrumMapKey kick, snare;
    kick.note = 36;
    snare.note = 38;
    // One row is muted and the other soloed, so losing either switch, in the file or in the map,
    // shows up separately.
    ASSERT_EQ(map->SetMute(kick, TRUE), S_OK);
    ASSERT_EQ(map->SetSolo(snare, TRUE), S_OK);
    CDrumMapMgrDlg dialog(&site, 0, nullptr);
    ASSERT_TRUE(dialog.CreateModeless());
    dialog.SetDlgItemText(CDrumMapMgrDlg::kPresetCombo, u"Kit?1");
    dialog.SavePreset();
    // The file, read into a map of its own: the rows, neither muted nor soloed.
    IUnknown* copy = CreateDrumMapObject();
    ASSERT_EQ(LoadDrumMapFile(copy, CString(TalvoWidePath(folder.file("Kit_1.map")).c_str())), S_OK);
    const std::vector<DrumMapEntry> saved = ManagedRows(copy);
    copy->Release();
    ASSERT_EQ(saved.size(), 2u);
    for (const DrumMapEntry& e : saved) EXPECT_FALSE(e.mute || e.solo);
    // The map keeps its switches, and counts as the preset.
    const std::vector<DrumMapEntry> kept = ManagedRows(object);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_TRUE(kept[0].mute);
    EXPECT_TRUE(kept[1].solo);
    // S_FALSE means no unsaved edits, even though the file holds mute and solo as 0 and the map
    // does not.
    EXPECT_EQ(map->IsModified(), S_FALSE);
    EXPECT_EQ(DrumMapOwnName(object), CString(u"Kit_1"));
    map->Release();
}

TEST_F(DrumMapManagerTest, StepKeysAndSafeNames) {
    // A step is held to the range: 120 + 12 = 132 becomes 127, and 5 - 12 = -7 becomes 0. A step
    // key at the limit still returns TRUE with the value unchanged. A value that starts outside
    // the range, such as 300 in 10 to 200, returns FALSE and is left alone, as does a key that is
    // no step key.
    const struct {
        UINT key;
        int value, low, high, small, large;
        BOOL stepped;
        int after;
    } steps[] = {
        {VK_OEM_6, 120, 0, 127, 1, 12, TRUE, 127},  {VK_OEM_6, 127, 0, 127, 1, 12, TRUE, 127},
        {VK_OEM_4, 5, 0, 127, 1, 12, TRUE, 0},      {VK_ADD, 99, 10, 200, 1, 10, TRUE, 100},
        {VK_OEM_MINUS, -127, -127, 127, 1, 10, TRUE, -127}, {VK_SUBTRACT, 3, 0, 15, 1, 2, TRUE, 2},
        {VK_OEM_PLUS, 300, 10, 200, 1, 10, FALSE, 300}, {'A', 5, 0, 127, 1, 12, FALSE, 5},
    };
    for (const auto& s : steps) {
        // The function writes through the pointer, so each row of the const table is tried on a
        // copy.
        int value = s.value;
        EXPECT_EQ(CDrumMapMgrDlg::StepValueByKey(s.key, s.low, s.high, s.small, s.large, &value), s.stepped) << s.key;
        EXPECT_EQ(value, s.after) << s.key << " from " << s.value;
    }
    // Each of the nine characters Windows forbids in file names becomes one underscore, so the
    // length stays the same.
    EXPECT_EQ(std::u16string(CDrumMapMgrDlg::SafeFileName(u"a?b\\c/d:e*f\"g<h>i|j").GetString()), u"a_b_c_d_e_f_g_h_i_j");
    EXPECT_EQ(std::u16string(CDrumMapMgrDlg::SafeFileName(u"Rock Kit 2").GetString()), u"Rock Kit 2");
    // No way up out of the folder, no hidden file.
    EXPECT_EQ(std::u16string(CDrumMapMgrDlg::SafeFileName(u"..\\..\\x").GetString()), u"_.__._x");
    // In the check above, the first and third dots became underscores while the second and fourth
    // stayed. Here a single leading dot is replaced, and below a dot inside the name is kept.
    EXPECT_EQ(std::u16string(CDrumMapMgrDlg::SafeFileName(u".kit").GetString()), u"_kit");
    EXPECT_EQ(std::u16string(CDrumMapMgrDlg::SafeFileName(u"kit.one").GetString()), u"kit.one");
}

}  // namespace

namespace {

// Reads in binary so that the comparison is byte for byte. A file that cannot be opened gives an
// empty string, so callers check for that first.
std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Looks through the whole log, including boxes from earlier calls, so clear the log first when the
// time of the message matters.
bool BoxSaid(const std::u16string& part) {
    for (const MessageBoxRecord& box : MessageBoxLog())
        if (box.text.find(part) != std::u16string::npos) return true;
    return false;
}

}  // namespace

// A save that stops part-way (a full disk) says so, leaves the preset that was there byte for
// byte and no file beside it, and the map keeps its name and its edits not in a preset.
TEST_F(DrumMapManagerTest, ASaveThatFailsKeepsTheOldPresetTheMapsNameAndItsEdits) {
    IUnknown* other = site.AddMap();
    AddManagedRows(other, {40});
    const std::string kept = folder.file("Kit.map");
    ASSERT_EQ(SaveDrumMapPreset(other, CString(TalvoWidePath(kept).c_str())), S_OK);
    const std::string before = Bytes(kept);
    // Without this, two failed reads would compare equal at the end and prove nothing.
    ASSERT_FALSE(before.empty());

    IUnknown* object = site.AddMap();
    AddManagedRows(object, {36, 38});
    SetDrumMapOwnName(object, u"Mine");
    IDrumMap* map = ManagedMapFace(object);
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->IsModified(), S_OK);
    // Index 1 is the map with other rows than the one that wrote Kit.map, so a save that got
    // through would change the file's bytes.
    CDrumMapMgrDlg dialog(&site, 1, nullptr);
    ASSERT_TRUE(dialog.CreateModeless());
    dialog.SetDlgItemText(CDrumMapMgrDlg::kPresetCombo, u"Kit");
    MessageBoxScriptAnswer(IDYES);  // replace it
    // Set after the first Kit.map has been written and cleared straight after the save, so just
    // the save under test meets the fault.
    talvotest::SetWriteFaultForNewFiles(40);
    dialog.SavePreset();
    talvotest::ClearFaultForNewFiles();

    EXPECT_TRUE(BoxSaid(u"could not be written")) << "the failure is shown";
    EXPECT_EQ(Bytes(kept), before);
    EXPECT_FALSE(std::filesystem::exists(kept + ".new"));
    EXPECT_EQ(map->IsModified(), S_OK) << "the edits are still not in a preset";
    EXPECT_EQ(DrumMapOwnName(object), CString(u"Mine"));
    map->Release();
}

// Preset files damaged in the ways a file gets damaged are refused, and the map is as it was.
TEST_F(DrumMapManagerTest, ADamagedPresetIsRefusedWithTheMapAsItWas) {
    // A one-row preset with values that occur once in its bytes, so each can be spoilt in place.
    IUnknown* source = site.AddMap();
    IDrumMap* face = ManagedMapFace(source);
    ASSERT_NE(face, nullptr);
    DrumMapKey key;
    key.note = 0x2D;
    DrumMapEntry entry;
    entry.outNote = 0x77;
    entry.outChannel = 0x0B;
    entry.velocityScale = 1.25f;
    entry.name[0] = u'z';
    ASSERT_EQ(face->AddEntry(&key, &entry), S_OK);
    face->Release();
    const std::string good = folder.file("good.map");
    ASSERT_EQ(SaveDrumMapPreset(source, CString(TalvoWidePath(good).c_str())), S_OK);
    const std::string bytes = Bytes(good);
    // The edits below use fixed offsets up to 22, and replace and substr throw when they start
    // past the end.
    ASSERT_GT(bytes.size(), 100u);
    auto word = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    // Swaps four bytes for four, so the file's size and its stored lengths stay right and the
    // refusal must come from the value itself. It uses EXPECT because ASSERT cannot be used in a
    // lambda that returns a value.
    auto spoil = [&](uint32_t from, uint32_t to) {
        std::string b = bytes;
        const size_t at = b.find(word(from));
        EXPECT_NE(at, std::string::npos);
        EXPECT_EQ(b.find(word(from), at + 1), std::string::npos) << "the value must occur once";
        if (at != std::string::npos) b.replace(at, 4, word(to));
        return b;
    };
    uint32_t scale = 0, nan = 0;
    const float quarterMore = 1.25f, notANumber = std::nanf("");
    // Copies the floats' bit patterns, since spoil searches for raw bytes. Converting 1.25f to an
    // integer would give 1 instead.
    std::memcpy(&scale, &quarterMore, 4);
    std::memcpy(&nan, &notANumber, 4);
    std::string lying = bytes, version = bytes, id = bytes;
    // The length 8 has to be given: the text holds zero bytes, and without it the string would end
    // after the fourth byte.
    lying.replace(0, 8, std::string("\xF0\xFF\xFF\xFF\x00\x00\x00\x00", 8));
    // The first inner chunk's head follows the outer one: a version no map knows.
    ASSERT_EQ(bytes.substr(20, 4), word(0x10170000));
    // The word just checked is stored low byte first, so its bytes 20 and 21 are the lower half:
    // 0x10170000 becomes 0x10170009, with the upper half unchanged.
    version.replace(20, 2, std::string("\x09\x00", 2));
    id.replace(10, 2, std::string("\x99\x10", 2));
    // The values lie just or well outside what a row may hold: notes run from 0 to 127 and
    // channels from 0 to 15. Channel -1 is left out of the bad ones because the manager shows it
    // as "(other)"; -2 is the first value below it.
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"cut in half", bytes.substr(0, bytes.size() / 2)},
        {"cut in its header", bytes.substr(0, 6)},
        {"a length past the end", lying},
        {"an unknown row version", version},
        {"another object's id", id},
        {"an input note of 200", spoil(0x2D, 200)},
        {"an output note of -1", spoil(0x77, 0xFFFFFFFFu)},
        {"channel 16", spoil(0x0B, 16)},
        {"channel -2", spoil(0x0B, 0xFFFFFFFEu)},
        {"a scale that is no number", spoil(scale, nan)},
    };
    IUnknown* object = site.AddMap();
    AddManagedRows(object, {36, 38, 42});
    std::vector<int> notes;
    const std::vector<DrumMapEntry> rows = ManagedRows(object, &notes);
    for (const auto& c : cases) {
        const std::string path = folder.file("bad.map");
        // The stream is a temporary, closed at the end of this statement, so the whole file is on
        // disk before the load opens it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.file;
        EXPECT_TRUE(FAILED(LoadDrumMapPreset(object, CString(TalvoWidePath(path).c_str()), nullptr))) << c.what;
        std::vector<int> now;
        EXPECT_EQ(ManagedRows(object, &now).size(), rows.size()) << c.what;
        EXPECT_EQ(now, notes) << c.what;
    }
    // The good file itself loads.
    ASSERT_EQ(LoadDrumMapPreset(object, CString(TalvoWidePath(good).c_str()), nullptr), S_OK);
    std::vector<int> loaded;
    ManagedRows(object, &loaded);
    // The load replaces the three rows instead of adding to them. It also shows that the refusals
    // above came from the damage and not from the way the file was made.
    EXPECT_EQ(loaded, std::vector<int>{0x2D});
}

// Delete cleans the typed name as save does, so nothing outside the folder can go, and asks
// before the file goes.
TEST_F(DrumMapManagerTest, DeletingAPresetStaysInTheFolderAndAsksFirst) {
    site.AddMap();
    // This is where "..\x" plus ".map" would lead from the preset folder, so the file vanishes if
    // a typed name is used uncleaned.
    const std::filesystem::path outside = std::filesystem::path(folder.path()).parent_path() / "x.map";
    std::ofstream(outside.string()) << "x";
    std::ofstream(folder.file("Kit.map")) << "x";
    CDrumMapMgrDlg dialog(&site, 0, nullptr);
    ASSERT_TRUE(dialog.CreateModeless());

    dialog.SetDlgItemText(CDrumMapMgrDlg::kPresetCombo, u"..\\x");
    dialog.DeletePreset();
    EXPECT_TRUE(std::filesystem::exists(outside));
    dialog.SetDlgItemText(CDrumMapMgrDlg::kPresetCombo, u"../x");
    dialog.DeletePreset();
    EXPECT_TRUE(std::filesystem::exists(outside));

    // Clears what the two deletes above may have logged, so the question found below comes from
    // deleting Kit.
    MessageBoxClearLog();
    MessageBoxScriptAnswer(IDNO);
    dialog.SetDlgItemText(CDrumMapMgrDlg::kPresetCombo, u"Kit");
    dialog.DeletePreset();
    EXPECT_TRUE(BoxSaid(u"Delete the preset Kit?"));
    EXPECT_TRUE(std::filesystem::exists(folder.file("Kit.map"))) << "No keeps it";
    MessageBoxScriptAnswer(IDYES);
    dialog.SetDlgItemText(CDrumMapMgrDlg::kPresetCombo, u"Kit");
    dialog.DeletePreset();
    EXPECT_FALSE(std::filesystem::exists(folder.file("Kit.map")));
    // It lies outside the temporary folder, so the test removes it itself.
    std::filesystem::remove(outside);
}
