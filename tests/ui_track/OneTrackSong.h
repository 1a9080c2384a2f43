// A song of one MIDI track "Alpha" with one note, as midicsv text, for the track window's tests.
#pragma once

namespace talvotest {

inline const char* OneTrackSong() {
    return "0, 0, Header, 1, 2, 960\n"
           "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
           "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n"
           "2, 1920, Note_on_c, 0, 60, 100\n2, 2400, Note_off_c, 0, 60, 0\n2, 2400, End_track\n"
           "0, 0, End_of_file\n";
}

}  // namespace talvotest
