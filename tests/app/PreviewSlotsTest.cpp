// The media browser's 16 preview slots over a player that records what it is asked: files
// already held are not loaded again, the 17th file of a run takes the least recently used slot,
// a selection of more than 16 files keeps the latest selected, and files that are not media
// are never loaded.
#include "app/views/browser/PreviewSlots.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/win/Text.h"
#include "tests/platform/mfc/FrameworkFixture.h"

namespace {

struct RecordingPlayer final : IPreviewPlayer {
    std::vector<std::pair<int, std::u16string>> loads;
    std::map<int, bool> on;
    BOOL Load(int slot, const std::u16string& path) override {
        loads.emplace_back(slot, path);
        return path.find(u"broken") == std::u16string::npos;
    }
    void Switch(int slot, BOOL value) override { on[slot] = value != FALSE; }
    void Unload(int slot) override { on.erase(slot); }
    int OnCount() const {
        int n = 0;
        for (const auto& [slot, value] : on) n += value;
        return n;
    }
};

// The extensions come from the program's string table.
class PreviewSlots : public talvotest::ResourceFrameworkTest {};

std::u16string File(int i, const char* ext = ".wav") { return Utf8ToUtf16("/snd/f" + std::to_string(i) + ext); }

TEST_F(PreviewSlots, SeventeenFilesInTurnReuseTheLeastRecentlyUsedSlot) {
    RecordingPlayer player;
    CPreviewSlots slots(player);
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(slots.Prepare({File(i)}), 1);
        EXPECT_EQ(player.loads.back().first, i) << "an empty slot is taken first";
        EXPECT_EQ(player.OnCount(), 1);
    }
    // File 3 previewed again: no load, and it becomes the most recently used.
    const size_t loads = player.loads.size();
    ASSERT_EQ(slots.Prepare({File(3)}), 1);
    EXPECT_EQ(player.loads.size(), loads) << "a held file was loaded again";
    // The 17th and 18th files go where files 0 and 1 were; file 3's slot is kept.
    ASSERT_EQ(slots.Prepare({File(16)}), 1);
    EXPECT_EQ(player.loads.back(), std::make_pair(0, File(16)));
    ASSERT_EQ(slots.Prepare({File(17)}), 1);
    EXPECT_EQ(player.loads.back(), std::make_pair(1, File(17)));
    // Case does not make another file.
    std::u16string upper = File(17);
    for (char16_t& c : upper) c = char16_t(c >= u'a' && c <= u'z' ? c - 32 : c);
    EXPECT_FALSE(slots.DiffersFrom({upper}));
}

TEST_F(PreviewSlots, SelectionsSwitchTheirSlotsOnAndOthersOff) {
    struct Case {
        const char* what;
        std::vector<std::u16string> selection;
        int prepared;
    };
    const std::vector<Case> cases = {
        {"two media files", {File(1), File(2)}, 2},
        {"text files are not media", {File(1, ".txt"), File(2, ".doc")}, 0},
        {"a MIDI file previews", {File(5, ".mid")}, 1},
        {"mixed", {File(1, ".txt"), File(7, ".WAV")}, 1},
        {"a file that fails to load still holds its slot", {File(9, "broken.wav")}, 1},
        {"the same file twice is one slot", {File(4), File(4)}, 1},
    };
    for (const Case& c : cases) {
        RecordingPlayer player;
        CPreviewSlots slots(player);
        EXPECT_EQ(slots.Prepare(c.selection), c.prepared) << c.what;
        EXPECT_FALSE(slots.DiffersFrom(c.selection)) << c.what;
        int loaded = 0;
        for (int i = 0; i < CPreviewSlots::kCount; ++i) loaded += slots.At(i).loaded;
        EXPECT_EQ(player.OnCount(), loaded) << c.what << ": only loaded files sound";
    }
}

TEST_F(PreviewSlots, MoreThanSixteenSelectedKeepsTheLatest) {
    RecordingPlayer player;
    CPreviewSlots slots(player);
    std::vector<std::u16string> twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back(File(i));
    EXPECT_EQ(slots.Prepare(twenty), 16);
    for (int i = 0; i < 4; ++i)
        for (int s = 0; s < CPreviewSlots::kCount; ++s) EXPECT_NE(slots.At(s).path, File(i)) << "file " << i;
    // A new selection of one held file switches the other 15 off.
    EXPECT_EQ(slots.Prepare({File(10)}), 1);
    EXPECT_EQ(player.OnCount(), 1);
    slots.SwitchAllOff();
    EXPECT_EQ(player.OnCount(), 0);
    EXPECT_EQ(slots.PreparedCount(), 0);
}

}  // namespace
