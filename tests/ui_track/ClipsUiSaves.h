// What the clip pane's program tests read of a session: a saved project to compare with another
// save, the Edit menu's Undo item, counts of what a save binds, the status bar's texts; and the
// pointer's walk through open menus.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"

namespace talvotest {

// The saved project without the statistics' count of the time spent editing, which every save
// moves on: saves of equal projects compare equal.
inline std::string ClipsProjectBytes(const std::string& path) {
    std::string bytes = ProjectBytesWithoutEditTime(path);
    EXPECT_FALSE(bytes.empty()) << path << ": no project with its statistics";
    return bytes;
}

// Before the program starts in home: the track window's option that lets a right click in the
// time areas move the now time, switched off. For tests whose saves, taken around clip menus,
// compare the project byte for byte: the now time is saved, and a move of it is no edit to undo.
inline void KeepNowTimeOnRightClick(const std::string& home) {
    const std::string store = home + "/HKEY_CURRENT_USER.registry";
    const bool fresh = !std::ifstream(store).good();
    std::ofstream out(store, std::ios::app);
    if (fresh) out << "talvo-registry 1\n";
    out << "key \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\" \"Track View\"\n"
           "  \"SetNowOnRightClick\" dword 0x00000000\n";
}

// The Edit menu's Undo item ("&Undo " and the step's name); empty when there is none.
inline std::string ClipsUndoText(UiSession& ui) {
    return EditMenuText(ui, "&Undo");
}

// Occurrences of a controller's binding in a saved project (its parameter type's identifier and
// the number, channel 1): each envelope of it adds one; controller 7 is the volume.
inline size_t VolumeBindings(const std::string& bytes, unsigned char controller = 7) {
    const unsigned char guid[20] = {0x5B, 0xD9, 0xBD, 0xB7, 0x1C, 0x00, 0xD4, 0x11, 0x85, 0x44,
                                    0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A, controller, 0, 0, 0};
    const std::string needle(reinterpret_cast<const char*>(guid), sizeof guid);
    size_t n = 0;
    for (size_t at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1)) ++n;
    return n;
}

// The lines of the status bar's pane texts; empty until one is found.
inline std::vector<std::string> StatusPanes(UiSession& ui) {
    for (const UiWindow& w : ui.FindWindows("")) {
        const std::string items = ui.WindowItems(w.id);
        std::vector<std::string> lines;
        size_t at = 0;
        for (size_t nl = items.find('\n'); nl != std::string::npos; at = nl + 1, nl = items.find('\n', at))
            lines.push_back(items.substr(at, nl - at));
        // The bar's own text is its message pane: a list's published rows are not the panes.
        if (lines.size() >= 2 && lines[0] == w.name) return lines;
    }
    return {};
}

// The pointer on the item of that text in the open menu, highlighting it.
inline bool HoverMenuItem(UiSession& ui, const std::string& text) {
    for (const UiMenuItem& i : ui.WaitMenu(text))
        if (i.text == text) return ui.MouseMove((i.left + i.right) / 2, (i.top + i.bottom) / 2);
    return false;
}

// An open menu and its submenus two deep closed by Escapes.
inline bool CloseMenus(UiSession& ui) {
    return ui.Key("Escape") && ui.Key("Escape") && ui.Key("Escape") && ui.WaitMenuClosed();
}

// The now line's column in the clip pane: the one column of the pane's bottom line, below the
// rows, that differs from the pane's empty colour; -1 when there is none.
inline int ClipsNowX(UiSession& ui, const UiWindow& clips) {
    const UiScreenshot shot = ui.Screenshot();
    const int probeY = clips.y + clips.height - 2;
    const uint32_t ground = shot.At(clips.x + clips.width - 2, probeY) & 0xFFFFFF;
    for (int x = clips.x; x < clips.x + clips.width - 2; ++x)
        if ((shot.At(x, probeY) & 0xFFFFFF) != ground) return x - clips.x;
    return -1;
}

// File > Import Audio of the wave file onto a track of its own, named after the file's title, its
// strip given its normal height by the minimise button; the strip (id 0 when a step failed).
inline UiWindow ImportAudioRow(UiSession& ui, const std::string& wav, const std::string& title) {
    if (!(ui.OpenMenu("fi") && ui.WaitWindow("Import Audio") && ui.Key("alt+y") && ui.WaitIdle() && ui.Key("alt+n") &&
          ui.Key("Home shift+End") && ui.Type(wav) && ui.Key("Return") && ui.WaitNoWindow("Import Audio")))
        return UiWindow{};
    auto strip = [&] {
        UiWindow found;
        for (const UiWindow& w : ui.FindWindows(title))
            if (w.name == title) found = w;
        return found;
    };
    const UiWindow imported = strip();
    if (!imported || !ui.Click(imported.x + imported.width - 2 - 16 - 1 - 8, imported.y + 3 + 6) || !ui.WaitIdle())
        return UiWindow{};
    return strip();
}

}  // namespace talvotest
