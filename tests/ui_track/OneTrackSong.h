// Songs as midicsv text for the track window's tests.
#pragma once

#include <fstream>
#include <string>

#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace talvotest {

// The song as a Standard MIDI File "song.mid" in the home folder (made with csvmidi from
// "song.csv" beside it), or "" when csvmidi could not make it.
inline std::string WriteSongFile(const TempDir& home, const char* csv) {
    const std::string text = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(text) << csv;
    return RunTool("csvmidi '" + text + "' '" + song + "'").Ok() ? song : std::string();
}

// One MIDI track "Alpha" with one note.
inline const char* OneTrackSong() {
    return "0, 0, Header, 1, 2, 960\n"
           "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
           "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n"
           "2, 1920, Note_on_c, 0, 60, 100\n2, 2400, Note_off_c, 0, 60, 0\n2, 2400, End_track\n"
           "0, 0, End_of_file\n";
}

// Three MIDI tracks, the first ("Alpha") with a note from 1920 to 2400 (the project's end), then
// "Bravo" and "Charlie", empty.
inline const char* ThreeTrackSong() {
    return "0, 0, Header, 1, 4, 960\n"
           "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
           "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n"
           "2, 1920, Note_on_c, 0, 60, 100\n2, 2400, Note_off_c, 0, 60, 0\n2, 2400, End_track\n"
           "3, 0, Start_track\n3, 0, Title_t, \"Bravo\"\n3, 0, End_track\n"
           "4, 0, Start_track\n4, 0, Title_t, \"Charlie\"\n4, 0, End_track\n"
           "0, 0, End_of_file\n";
}

}  // namespace talvotest
