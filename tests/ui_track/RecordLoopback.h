// A song for recording tests: its second track plays on the virtual Out 2, which loops back into
// the only open input, In 2; Keys, the track that records, is made current and (unless asked
// otherwise) armed.
#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"

namespace talvotest {

// The keys of the note-ons of the track titled so in midicsv's text, sorted.
inline std::vector<int> NotesOfTrack(const std::string& csv, const std::string& title) {
    std::istringstream lines(csv);
    std::string line;
    int track = -1;
    std::vector<int> keys;
    while (std::getline(lines, line)) {
        int t = 0, time = 0, channel = 0, key = 0, velocity = 0;
        if (line.find("Title_t, \"" + title + "\"") != std::string::npos) std::sscanf(line.c_str(), "%d", &track);
        if (std::sscanf(line.c_str(), "%d, %d, Note_on_c, %d, %d, %d", &t, &time, &channel, &key, &velocity) == 5 &&
            t == track && velocity > 0)
            keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

class RecordLoopbackTest : public EditSongTest {
protected:
    // arm false: Keys is only made current, and has no input of its own.
    void OpenArmed(const char* csv, const std::string& name, bool arm = true) {
        capture = home.file("midi-capture.txt");
        std::ofstream(home.file("REDOZO.INI"))
            << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\n1=Virtual MIDI Out 2\nMaxOutPort=1\n"
            << "[MIDI Input Devices]\n0=Virtual MIDI In 2\nMaxInPort=0\n";
        environment.emplace_back("TALVO_MIDI_CAPTURE", capture);
        ASSERT_NO_FATAL_FAILURE(OpenSong(csv, name));
        if (!Ready()) return;
        // Keys the current track: a click on its strip's number box.
        UiWindow keys;
        for (const UiWindow& w : Ui().FindWindows("Keys"))
            if (w.name == "Keys") keys = w;
        ASSERT_TRUE(keys && Ui().Click(keys.x + 17, keys.y + 9) && Ui().WaitIdle()) << Ui().WindowList();
        // Armed from the Tracks menu, it hears In 2.
        if (arm) {
            ASSERT_TRUE(Ui().OpenMenu("kr") && Ui().WaitIdle()) << Ui().Error();
        }
    }

    std::string capture;
};

}  // namespace talvotest
