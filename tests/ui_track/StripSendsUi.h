// An audio track strip's send rows as the tests reach them: the rows' places on a maximized strip,
// a send inserted from the strip's menu (Insert Send > New Stereo Bus), the output chosen from the
// output row's menu.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/UiSession.h"

namespace talvotest::sendrows {

// Rows 14 high, 2 apart, from 2 below the 18-pixel title band, 4 in from the left: volume, pan,
// trim, phase and interleave, input, output, then each send's name line and its controls.
constexpr int kSendRowTop = 20, kSendRowStep = 16, kSendLeft = 4;
constexpr int kSendVolumeRow = 0, kSendTrimRow = 2, kSendOutputRow = 5, kSendNameRow = 6, kSendControlRow = 7;
inline int SendRowY(const UiWindow& s, int row) { return s.y + kSendRowTop + kSendRowStep * row + 7; }

inline const UiMenuItem* SendNewStereoBusItem(const std::vector<UiMenuItem>& items) {
    for (const auto& i : items)
        if (i.text == "New Stereo Bus") return &i;
    return nullptr;
}

// A click on the open menu's item of that text (its '&' left out), when it is enabled.
inline bool SendClickMenuItem(UiSession& ui, const std::string& text) {
    for (const UiMenuItem& i : ui.WaitMenu(text)) {
        std::string plain;
        for (char c : i.text)
            if (c != '&') plain += c;
        if (plain == text && i.enabled) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2);
    }
    return false;
}

// The strip's menu, away from its controls: Insert Send > New Stereo Bus; the item's state.
inline ::testing::AssertionResult SendInsertToNewStereoBus(UiSession& ui, const UiWindow& strip, bool* enabled) {
    if (!ui.Click(strip.x + 150, SendRowY(strip, kSendTrimRow), 3) || ui.WaitMenu("Insert Send").empty() || !ui.Key("n"))
        return ::testing::AssertionFailure() << ui.Error();
    const auto buses = ui.WaitMenu("New Stereo Bus");
    const UiMenuItem* stereo = SendNewStereoBusItem(buses);
    if (!stereo) return ::testing::AssertionFailure() << "no New Stereo Bus " << ui.Error();
    if (enabled) *enabled = stereo->enabled;
    if (!ui.Click((stereo->left + stereo->right) / 2, (stereo->top + stereo->bottom) / 2) || !ui.WaitMenuClosed())
        return ::testing::AssertionFailure() << ui.Error();
    return ::testing::AssertionSuccess();
}

// The strip's output row's menu (a double click on it), and its item of that text.
inline ::testing::AssertionResult SendChooseOutput(UiSession& ui, const UiWindow& strip, const std::string& item) {
    if (!ui.DoubleClick(strip.x + 20, SendRowY(strip, kSendOutputRow)) || !SendClickMenuItem(ui, item) ||
        !ui.WaitMenuClosed())
        return ::testing::AssertionFailure() << "no output " << item << " " << ui.Error();
    return ::testing::AssertionSuccess();
}

// The checked destination of the output row's menu of a strip tall enough to show the row.
inline std::string SendCheckedOutput(UiSession& ui, const UiWindow& strip) {
    std::string now = "(no menu)";
    if (ui.DoubleClick(strip.x + 20, SendRowY(strip, kSendOutputRow)))
        for (const UiMenuItem& i : ui.WaitMenu("New Stereo Bus"))
            if (i.checked) now = i.text;
    ui.Key("Escape");
    ui.WaitMenuClosed();
    return now;
}

}  // namespace talvotest::sendrows
