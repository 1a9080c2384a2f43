// File > Export Audio as a user answers its dialog in a program test.
#pragma once

#include <string>

#include "tests/support/UiSession.h"

namespace talvotest {

// The whole project (or the selection, as the dialog offers it) as a plain wave file: the file
// name typed, the first file type.
inline bool ExportWave(UiSession& ui, const std::string& file) {
    return ui.OpenMenu("fe") && ui.WaitWindow("Export Audio") && ui.Key("alt+n") && ui.Key("Home shift+End") &&
           ui.Type(file) && ui.Key("alt+t") && ui.Key("Home") && ui.Key("Return") && ui.WaitNoWindow("Export Audio") &&
           ui.WaitIdle();
}

}  // namespace talvotest
