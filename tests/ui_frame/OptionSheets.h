// What the option sheets' tests share: a page's values read by their labels, a binary value of
// the settings store, the surround page of the project options and a project saved under a name.
#pragma once

#include <string>
#include <vector>

#include "tests/support/UiSession.h"

namespace talvotest {

// The text of the control made right after a label (an edit's text is its window's name; the
// windows list newest first), or "?" when the label is not shown.
inline std::string ValueAfter(UiSession& ui, const std::string& label) {
    const std::vector<UiWindow> windows = ui.FindWindows("");
    for (size_t i = 1; i < windows.size(); ++i)
        if (windows[i].name == label) return windows[i - 1].name;
    return "?";
}

// The bytes of a binary value in the store's text ("<name>" binary <hex>), the first one after
// the text `after`; empty when there is none.
inline std::string StoreBinary(const std::string& store, const std::string& name, const std::string& after = "") {
    const size_t from = after.empty() ? 0 : store.find(after);
    if (from == std::string::npos) return "";
    const std::string key = "\"" + name + "\" binary ";
    const size_t at = store.find(key, from);
    if (at == std::string::npos) return "";
    const size_t end = store.find('\n', at);
    return store.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
}

// Options > Project, turned to its surround page.
inline bool OpenSurroundPage(UiSession& ui) {
    return ui.OpenMenu("op") && ui.WaitWindow("Project Options") && ui.Key("ctrl+Next ctrl+Next ctrl+Next ctrl+Next") &&
           ui.WaitWindow("&Bass management");
}

// File > Save As, the project format, under that name in the dialog's folder; true once the
// frame shows the new name.
inline bool SaveProjectAs(UiSession& ui, const std::string& name) {
    return ui.OpenMenu("fa") && ui.WaitWindow("&Copy the audio") && ui.Key("alt+n ctrl+a") && ui.Type(name) &&
           ui.WaitWindow("Talvo Project (*.tvp)") && ui.Key("alt+n Return") && ui.WaitNoWindow("&Copy the audio") &&
           ui.WaitWindow(name);
}

}  // namespace talvotest
