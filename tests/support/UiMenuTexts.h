// Small read-backs of the program's menus and windows for the tests that drive it: a menu's item
// texts, an item by its text, the windows of one name, and File > Save As over the project's file.
#pragma once

#include <string>
#include <vector>

#include "tests/support/UiSession.h"

namespace talvotest {

// The items' texts with their '&', "-" for a separator.
inline std::vector<std::string> MenuTexts(const std::vector<UiMenuItem>& items) {
    std::vector<std::string> texts;
    for (const UiMenuItem& i : items) texts.push_back(i.separator ? std::string("-") : i.text);
    return texts;
}

inline const UiMenuItem* MenuItemNamed(const std::vector<UiMenuItem>& items, const std::string& text) {
    for (const UiMenuItem& i : items)
        if (i.text == text) return &i;
    return nullptr;
}

// The windows named exactly so (a strip, a project's frame).
inline int WindowsNamed(UiSession& ui, const std::string& name) {
    int n = 0;
    for (const UiWindow& w : ui.FindWindows(name))
        if (w.name == name) ++n;
    return n;
}

// File > Save As over the project's own file, the question whether to replace it answered yes; the
// project's window, titled by the file, is shown again.
inline bool SaveOver(UiSession& ui, const std::string& path, const std::string& title) {
    return ui.OpenMenu("fa") && ui.WaitWindow("Save As") && ui.Key("Home shift+End") && ui.Type(path) &&
           ui.Key("Return") && ui.WaitWindow("already exists") && ui.Key("alt+y") && ui.WaitNoWindow("Save As") &&
           ui.WaitWindow(title) && ui.WaitIdle();
}

}  // namespace talvotest
