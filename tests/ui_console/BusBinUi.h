// A bus strip's effects bin as the program tests find and use it in the console: the bin's place
// read from the strip's pixels, its rows' bypass boxes, a plug-in inserted from the bin's menu,
// and the test's gain filter entered in a session's classes root as an installer would.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/UiSession.h"

namespace talvotest::busbin {

inline const char kBinGainClass[] = "{7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E01}";
inline const char kBinCategory[] = "{4F6C2A10-6E3B-4D52-8A0E-91B7C4D3E210}";

// The gain filter's server and its entry in the audio plug-in category, as the keys of a classes
// root's store (after its header line and root key).
inline void WriteBinGainKeys(std::ostream& f) {
    f << "key \"CLSID\"\n"
      << "key \"CLSID\" \"" << kBinGainClass << "\"\n"
      << "key \"CLSID\" \"" << kBinGainClass << "\" \"InprocServer32\"\n"
      << "  \"\" sz \"" << TALVO_GAIN_FILTER << "\"\n"
      << "key \"CLSID\" \"" << kBinCategory << "\"\n"
      << "key \"CLSID\" \"" << kBinCategory << "\" \"Instance\"\n"
      << "key \"CLSID\" \"" << kBinCategory << "\" \"Instance\" \"" << kBinGainClass << "\"\n"
      << "  \"FriendlyName\" sz \"Test Gain\"\n"
      << "  \"CLSID\" sz \"" << kBinGainClass << "\"\n";
}

// The bus strip's bin in module row 5: its ground (2 in from the row's sides, 71 - 4 high) in the
// bin's colour. Its rows start 6 below its top and 4 in from its left, 15 high; a row's bypass
// box is 6 square, 3 in and centred.
constexpr uint32_t kBinGround = 0x403020;
struct BinPlace {
    int top = -1, left = 0, groundHeight = 0;
    int RowY(int row) const { return top + 6 + 15 * row + 7; }
    int BoxX() const { return left + 4 + 3 + 3; }
};
inline BinPlace BinOf(UiSession& ui, const UiWindow& strip) {
    const UiScreenshot shot = ui.Screenshot();
    BinPlace bin;
    bin.left = strip.x;
    const int x = strip.x + 3;
    for (int y = strip.y; y < strip.y + strip.height; ++y) {
        if ((shot.At(x, y) & 0xFFFFFF) != kBinGround) continue;
        bin.top = y - 2;
        while ((shot.At(x, y) & 0xFFFFFF) == kBinGround) ++y, ++bin.groundHeight;
        break;
    }
    return bin;
}

// The bin once the strip has drawn it (top -1 when it never is): its row 71 high, or 144 with the
// value bars under it.
inline BinPlace WaitBin(UiSession& ui, const UiWindow& strip) {
    BinPlace bin;
    if (!ui.WaitFor("the bin drawn", [&] {
            bin = BinOf(ui, strip);
            return bin.groundHeight == 71 - 4 || bin.groundHeight == 144 - 4;
        }))
        bin.top = -1;
    return bin;
}

// The box's colours: on (a light amber), off (dark grey).
constexpr uint32_t kBoxOn = 0x40c0f0, kBoxOff = 0x404040;
inline uint32_t BoxColour(UiSession& ui, const BinPlace& bin, int row) {
    return ui.PixelAt(bin.BoxX(), bin.RowY(row)) & 0xFFFFFF;
}

// A click on the item of that text in the open menu.
inline bool BinClickItem(UiSession& ui, const std::vector<UiMenuItem>& items, const std::string& text) {
    for (const auto& i : items)
        if (i.text == text) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2);
    return false;
}

// The bin's menu (a right click on its empty part): Audio FX, then the plug-in of that name; a
// name "Test > Mute Gain" picks the item "Mute Gain" of the group "Test" (plug-ins sharing their
// first words are listed in a group of their own).
inline bool BinInsertByMenu(UiSession& ui, const UiWindow& strip, const BinPlace& bin, const std::string& name) {
    if (!(ui.Click(strip.x + 20, bin.top + 50, 3) && BinClickItem(ui, ui.WaitMenu("Audio FX"), "Audio FX"))) return false;
    std::string rest = name;
    for (size_t at; (at = rest.find(" > ")) != std::string::npos; rest = rest.substr(at + 3))
        if (!BinClickItem(ui, ui.WaitMenu(rest.substr(0, at)), rest.substr(0, at))) return false;
    return BinClickItem(ui, ui.WaitMenu(rest), rest) && ui.WaitMenuClosed();
}

}  // namespace talvotest::busbin
