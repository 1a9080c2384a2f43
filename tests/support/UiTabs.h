// The tabs of a tab strip as the program publishes them to the tests (the strip's items: text,
// selected, rectangle on the screen), and a click on one of them.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/UiSession.h"

namespace talvotest {

struct UiTab {
    std::string text;
    bool selected = false;
    int left = 0, top = 0, right = 0, bottom = 0;
};

inline std::vector<UiTab> UiTabs(UiSession& ui, const UiWindow& strip) {
    std::vector<UiTab> tabs;
    std::istringstream lines(ui.WindowItems(strip.id));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t')) fields.push_back(cell);
        if (fields.size() < 4) continue;
        UiTab t;
        t.text = fields[0];
        t.selected = fields[2].find("checked") != std::string::npos;
        char comma;
        std::istringstream(fields[3]) >> t.left >> comma >> t.top >> comma >> t.right >> comma >> t.bottom;
        tabs.push_back(t);
    }
    return tabs;
}

// "[a][b*][c]": the texts, the selected one starred.
inline std::string DescribeTabs(const std::vector<UiTab>& tabs) {
    std::string out;
    for (const UiTab& t : tabs) out += "[" + t.text + (t.selected ? "*" : "") + "]";
    return out;
}

// The tabs of the first strip whose text starts with `title`, as described; waits until they
// read `want`.
inline bool WaitTabsOf(UiSession& ui, const std::string& title, const std::string& want, std::string* seen) {
    return ui.WaitFor("the tabs " + want, [&] {
        const std::vector<UiWindow> strips = ui.FindWindows(title);
        *seen = strips.empty() ? std::string("(no strip shown)") : DescribeTabs(UiTabs(ui, strips.front()));
        return *seen == want;
    });
}

// A click on the middle of the tab with that text.
inline bool ClickTabOf(UiSession& ui, const std::string& title, const std::string& text) {
    const std::vector<UiWindow> strips = ui.FindWindows(title);
    if (strips.empty()) return false;
    for (const UiTab& t : UiTabs(ui, strips.front()))
        if (t.text == text) return ui.Click((t.left + t.right) / 2, (t.top + t.bottom) / 2);
    return false;
}

}  // namespace talvotest
