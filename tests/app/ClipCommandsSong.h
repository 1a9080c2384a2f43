// The song of the clip commands' tests: a MIDI file's text for csvmidi.
#pragma once

namespace clipsong {

// 4/4 at 120 BPM, 960 a quarter; a 3/4 meter from measure 4 (tick 11520); markers inside measures
// 2 and 4; notes in measures 1, 2, 3 and 4, and after a gap of two empty measures in measure 7.
constexpr const char* kSongCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 4800, Marker_t, \"Verse\"\n"
    "1, 11520, Time_signature, 3, 2, 24, 8\n"
    "1, 12480, Marker_t, \"Bridge\"\n"
    "1, 19200, End_track\n"
    "2, 0, Start_track\n"
    "2, 100, Note_on_c, 0, 60, 100\n"
    "2, 400, Note_off_c, 0, 60, 0\n"
    "2, 4000, Note_on_c, 0, 64, 80\n"
    "2, 4500, Note_off_c, 0, 64, 0\n"
    "2, 8700, Note_on_c, 0, 67, 60\n"
    "2, 9000, Note_off_c, 0, 67, 0\n"
    "2, 12000, Note_on_c, 0, 69, 50\n"
    "2, 12500, Note_off_c, 0, 69, 0\n"
    "2, 18500, Note_on_c, 0, 71, 40\n"
    "2, 18800, Note_off_c, 0, 71, 0\n"
    "2, 19200, End_track\n"
    "0, 0, End_of_file\n";

}  // namespace clipsong
