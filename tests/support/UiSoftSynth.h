// The program's General MIDI synth as a user sets it up in a program test: registered among the
// soft synths of the test's classes root, and inserted from an audio track strip's effects bin
// (its "Soft Synths" menu). The strips are found by their names.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/support/UiStripBin.h"

namespace talvotest {

// The SoundFonts Debian installs, in the order the program looks for them ("" with none).
inline std::string GmSoundFont() {
    for (const char* f : {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2",
                          "/usr/share/sounds/sf2/FluidR3_GM.sf2"})
        if (std::ifstream(f).good()) return f;
    return {};
}

// The classes root with the program's synth among the soft synths, as its installer enters it.
inline void RegisterGmSynth(const TempDir& home) {
    std::ofstream(home.file("HKEY_CLASSES_ROOT.registry"))
        << "talvo-registry 1\nkey\nkey \"MfxSoftSynths\"\n"
        << "key \"MfxSoftSynths\" \"{3C1E8A52-6D0B-4F7E-9A21-5B7C0E4D91A6}\"\n  \"\" sz \"GM Synth\"\n";
}

// Clicks the item of an open menu whose text is given; false when it is not there.
inline bool ChooseMenuItem(UiSession& ui, const std::vector<UiMenuItem>& items, const std::string& text) {
    for (const auto& i : items)
        if (i.text == text) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2);
    return false;
}

inline std::string MenuItemsText(const std::vector<UiMenuItem>& items) {
    std::string out;
    for (const auto& i : items) out += "[" + i.text + "] ";
    return out;
}

// The GM synth inserted from the bin of the (maximized) audio strip of that name.
inline ::testing::AssertionResult InsertGmSynthInBin(UiSession& ui, const UiWindow& audio) {
    int binTop = -1;
    if (!ui.WaitFor("the bin drawn", [&] { return (binTop = FindStripBin(ui, audio).top) >= 0; }))
        return ::testing::AssertionFailure() << ui.Error();
    if (!ui.Click(audio.x + 60, binTop + 1 + 15 + 7, 3)) return ::testing::AssertionFailure() << ui.Error();
    const auto binMenu = ui.WaitMenu("Soft Synths");
    if (!ChooseMenuItem(ui, binMenu, "Soft Synths"))
        return ::testing::AssertionFailure() << MenuItemsText(binMenu) << ui.Error();
    const auto synths = ui.WaitMenu("GM Synth");
    if (!ChooseMenuItem(ui, synths, "GM Synth"))
        return ::testing::AssertionFailure() << MenuItemsText(synths) << ui.Error();
    if (!ui.WaitMenuClosed() || !ui.WaitIdle()) return ::testing::AssertionFailure() << ui.Error();
    return ::testing::AssertionSuccess();
}

}  // namespace talvotest
