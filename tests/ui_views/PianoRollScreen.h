// What the piano roll's program tests read back: the notes of a saved song through midicsv, the
// notes the MIDI outputs' capture file heard, the note grid's rows off the screen and the piano
// roll toolbar's buttons by the frames of its picture, the note inspector's fields by their labels.
#pragma once

#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/MidiCsvNotes.h"
#include "tests/support/RunTool.h"
#include "tests/support/StoredViewState.h"
#include "tests/support/UiSession.h"

namespace pianorollui {

// A song of one track: notes 60, 64 and 67 an eighth long on the first three beats.
constexpr const char* kThreeNotesCsv =
    "0, 0, Header, 0, 1, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Tempo, 500000\n"
    "1, 0, Note_on_c, 0, 60, 100\n"
    "1, 480, Note_off_c, 0, 60, 0\n"
    "1, 960, Note_on_c, 0, 64, 100\n"
    "1, 1440, Note_off_c, 0, 64, 0\n"
    "1, 1920, Note_on_c, 0, 67, 100\n"
    "1, 2400, Note_off_c, 0, 67, 0\n"
    "1, 7680, End_track\n"
    "0, 0, End_of_file\n";

// The colour the first track's notes take (a track without a colour of its own).
constexpr uint32_t kTrackColour = 0x20 | 0x80 << 8 | 0xE0 << 16;

// What a drag is drawn in: screen colour 205 (red 200, green and blue 50) filled where the notes
// go; the outline at their old place has edges of lighter shades, red over equal green and blue.
constexpr uint32_t kFeedbackColour = 200 | 50 << 8 | 50 << 16;
inline bool IsFeedbackShade(uint32_t c) {
    const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    return r > g + 40 && g == b;
}

using talvotest::NoteList;

inline std::set<std::string> Notes(const std::string& path) {
    const std::vector<std::string> notes = NoteList(path);
    return std::set<std::string>(notes.begin(), notes.end());
}

// "<output> <channel from 1> on K V" for a note-on, "<output> <channel> off K" for a note-off (or
// a note-on at velocity 0), in the order sent to the outputs.
inline std::vector<std::string> NotesRouted(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string output, ms;
        unsigned status = 0, key = 0, velocity = 0;
        if (!(words >> output >> ms >> std::hex >> status >> key >> velocity)) continue;
        const std::string head = output + " " + std::to_string((status & 0x0F) + 1) + " ";
        if ((status & 0xF0) == 0x90 && velocity > 0)
            out.push_back(head + "on " + std::to_string(key) + " " + std::to_string(velocity));
        else if ((status & 0xF0) == 0x80 || (status & 0xF0) == 0x90)
            out.push_back(head + "off " + std::to_string(key));
    }
    return out;
}

// The same without the output and channel: "on K V", "off K".
inline std::vector<std::string> NotesSent(const std::string& path) {
    std::vector<std::string> out = NotesRouted(path);
    for (std::string& note : out) note.erase(0, note.find(' ', note.find(' ') + 1) + 1);
    return out;
}

// The grid's geometry read off the screen: the top of pitch 60's row and the row height, from the
// fill of a note 60 at tick 240 (its outline is one pixel inside the row on every side), the
// highest note at that time.
inline bool MeasureKey60(const talvotest::UiScreenshot& shot, const talvotest::UiWindow& grid, int* top60, int* row) {
    const int x = grid.x + 24;
    int first = -1, last = -1;
    for (int y = grid.y; y < grid.y + grid.height; ++y)
        if ((shot.At(x, y) & 0xFFFFFF) == kTrackColour) {
            if (first < 0) first = y;
            last = y;
        } else if (first >= 0) {
            break;
        }
    if (first < 0) return false;
    *top60 = first - 1;
    *row = last + 2 - *top60;
    return *row > 0;
}

// View > Piano Roll: its note grid and toolbar, and the grid's geometry read off note 60 (which
// MeasureKey60 describes); FALSE with what is missing in the session's error.
inline bool OpenPianoRoll(talvotest::UiSession& ui, talvotest::UiWindow* grid, talvotest::UiWindow* bar, int* top60,
                          int* row) {
    if (!ui.OpenMenu("vr")) return false;
    *grid = ui.WaitWindow("Piano Roll Notes");
    *bar = ui.WaitWindow("Piano Roll Tools");
    return *grid && *bar && ui.WaitIdle() && MeasureKey60(ui.Screenshot(), *grid, top60, row);
}

// The top-left corner of the toolbar button that shows picture i of the bar, from the bar's layout:
// its items from 6 pixels in and 2 down, buttons 23 by 22 (12 wider with a drop-down arrow: the
// pattern brush, the snap and the grid lines), separators 8, each 16-pixel picture centred on the
// button's 23 x 22 face (3 in and 3 down). FALSE until a picture is drawn there (more than one
// colour in its 16 x 16 pixels).
constexpr int kPictureInset = 3;
inline bool FindBarImage(const talvotest::UiScreenshot& shot, const talvotest::UiWindow& bar, int image, int* x,
                         int* y) {
    // The bar's items in order: b a button, d one with a drop-down arrow, | a separator.
    static const char kItems[] = "bb|bbbbbbbb|b|db|b|ddb";
    int left = bar.x + 6, picture = 0;
    for (const char* item = kItems; *item; ++item) {
        if (*item == '|') {
            left += 8;
            continue;
        }
        if (picture++ == image) {
            std::set<uint32_t> colours;
            for (int yy = 0; yy < 16; ++yy)
                for (int xx = 0; xx < 16; ++xx)
                    colours.insert(shot.At(left + kPictureInset + xx, bar.y + 2 + kPictureInset + yy) & 0xFFFFFF);
            if (colours.size() < 2) return false;
            *x = left;
            *y = bar.y + 2;
            return true;
        }
        left += *item == 'd' ? 23 + 12 : 23;
    }
    return false;
}

// The piano roll's default state in the settings store file: its hex (empty when none), and a
// word of it (-1 when none).
constexpr const char* kPianoRollViewType = "{90EF32C1-1006-49AA-90F1-0E485038EA66}";
inline std::string StoredStateHex(const std::string& store) {
    return talvotest::StoredViewStateHex(store, kPianoRollViewType);
}
inline long StoredStateWord(const std::string& store, size_t offset) {
    return talvotest::StoredViewStateWord(store, kPianoRollViewType, offset);
}

// The field beside the label of that text on the note inspector bar.
inline talvotest::UiWindow InspectorField(talvotest::UiSession& ui, const std::string& label) {
    const talvotest::UiWindow bar = ui.WaitWindow("Event Inspector");
    if (!bar) return {};
    for (const talvotest::UiWindow& l : ui.FindWindows(label)) {
        if (l.name != label || l.y < bar.y || l.y >= bar.y + bar.height) continue;
        for (const talvotest::UiWindow& f : ui.FindWindows(""))
            if (f.x == l.x + l.width && f.y >= bar.y && f.y < bar.y + bar.height && f.id != l.id) return f;
    }
    return {};
}

}  // namespace pianorollui
