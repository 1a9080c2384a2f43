// What the program under a UI test shows or sends, read back the way the tests share: the Edit
// menu's items, a colour menu item's swatch, the now time as the Go to Time dialog offers it, and the notes a virtual MIDI output's capture file
// (TALVO_MIDI_CAPTURE) shows sent; and the program started without a file brought to no project.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/UiSession.h"

namespace talvotest {

// Started without a file: the Quick Start dialog, when offered, closed with Escape, and the new
// project the program starts with closed by its window's close box. False when either stays.
inline bool CloseStartingProject(UiSession& ui) {
    if (ui.WaitIdle() && !ui.FindWindows("Quick Start").empty() &&
        !(ui.Key("Escape") && ui.WaitNoWindow("Quick Start")))
        return false;
    const UiWindow child = ui.WaitWindow("Project1 - Track");
    return child && ui.Click(child.x + child.width - 8, child.y + 10) && ui.WaitNoWindow("Project1 - Track") &&
           ui.WaitIdle();
}

// The one colour of a colour menu item's swatch: the 15 columns right of its name up to its last
// column, over its rows less one at the top and the bottom. CLR_INVALID when they differ.
inline uint32_t MenuItemSwatch(const UiScreenshot& shot, const UiMenuItem& item) {
    const uint32_t first = shot.At(item.right - 16, item.top + 1);
    for (int y = item.top + 1; y < item.bottom - 1; ++y)
        for (int x = item.right - 16; x < item.right - 1; ++x)
            if (shot.At(x, y) != first) return 0xFFFFFFFFu;
    return first & 0xFFFFFF;
}

// The Edit menu's items, read from the open menu and left with the menu loop ended: the first
// Escape only takes the popup back to the menu bar, which goes on taking the keys (Ctrl+Z among
// them) and the next click until a second Escape.
inline std::vector<UiMenuItem> EditMenuItems(UiSession& ui) {
    if (!ui.OpenMenu("e")) return {};
    std::vector<UiMenuItem> items = ui.WaitMenu("Undo &History...");
    if (!(ui.Key("Escape") && ui.WaitMenuClosed() && ui.Key("Escape"))) return {};
    return items;
}

// The Edit menu's first item (the undo step offered) and whether it is enabled: "&Undo ... on".
inline std::string EditMenuUndoEntry(UiSession& ui) {
    const std::vector<UiMenuItem> items = EditMenuItems(ui);
    return items.empty() ? std::string("(no menu)") : items[0].text + (items[0].enabled ? " on" : " off");
}

// The text of the Edit menu's first item starting with prefix; empty when there is none.
inline std::string EditMenuText(UiSession& ui, const std::string& prefix) {
    for (const UiMenuItem& i : EditMenuItems(ui))
        if (i.text.rfind(prefix, 0) == 0) return i.text;
    return "";
}

// The text of the open Go to Time box's time field: the window inside the box whose name is a
// time (the main window may show other times, a selection's start, and names with colons).
inline std::string GoToTimeField(UiSession& ui, const UiWindow& dialog) {
    std::string shown;
    for (const UiWindow& w : ui.FindWindows(":")) {
        if (w.x < dialog.x || w.y < dialog.y || w.x >= dialog.x + dialog.width || w.y >= dialog.y + dialog.height)
            continue;
        if (!w.name.empty() && w.name[0] >= '0' && w.name[0] <= '9') shown = w.name;
    }
    return shown;
}

// The now time in ticks at 960 a quarter, in measures of ticksPerMeasure throughout (4/4 unless
// given), from Transport > Go to Time (closed again with Escape); -1 when the dialog did not come
// and go.
inline long NowTicksFromGoToTime(UiSession& ui, long ticksPerMeasure = 3840) {
    const UiWindow dialog = ui.OpenMenu("tg") ? ui.WaitWindow("Go to Time") : UiWindow{};
    if (!dialog) return -1;
    long ticks = -1;
    int bar = 0, beat = 0, tick = 0;
    char end = 0;
    if (std::sscanf(GoToTimeField(ui, dialog).c_str(), "%d:%d:%d%c", &bar, &beat, &tick, &end) == 3)
        ticks = long(bar - 1) * ticksPerMeasure + long(beat - 1) * 960 + tick;
    if (!(ui.Key("Escape") && ui.WaitNoWindow("Go to Time"))) return -1;
    return ticks;
}

struct CapturedNoteOn {
    long long ms = 0;  // the tick clock's milliseconds at the send
    int key = 0, velocity = 0;
};

// Each note-on that the capture shows sent to an output, in the order sent (a line each: port,
// time, status, key and velocity, the last three in hexadecimal).
inline std::vector<CapturedNoteOn> CapturedTimedNoteOns(const std::string& capture, int output) {
    std::vector<CapturedNoteOn> notes;
    std::ifstream in(capture);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        int port = -1;
        long long ms = 0;
        std::string status, key, velocity;
        if (!(words >> port >> ms >> status >> key >> velocity) || port != output) continue;
        if (status.size() == 2 && status[0] == '9' && velocity != "00")
            notes.push_back({ms, std::stoi(key, nullptr, 16), std::stoi(velocity, nullptr, 16)});
    }
    return notes;
}

// The key and velocity of each of them.
inline std::vector<std::pair<int, int>> CapturedNoteOnsSent(const std::string& capture, int output) {
    std::vector<std::pair<int, int>> notes;
    for (const CapturedNoteOn& n : CapturedTimedNoteOns(capture, output)) notes.push_back({n.key, n.velocity});
    return notes;
}

// The keys of those note-ons.
inline std::vector<int> CapturedNotesSent(const std::string& capture, int output) {
    std::vector<int> keys;
    for (const auto& note : CapturedNoteOnsSent(capture, output)) keys.push_back(note.first);
    return keys;
}

}  // namespace talvotest
