// Reads a Standard MIDI File (format 0, 1 or 2) or a RIFF MIDI file ("RMID") into an empty
// project. The file is parsed and checked whole before the project is touched, so a damaged or
// truncated file fails with its status and leaves the project as it was.
//
// The file-information texts, the notes, the identification mark, the timebase, the strips'
// starting volume, pan and sends, and the file-level events nothing converts (the project's bag
// "UnhandledMIDIEvents_-1") and the loop settings of a one-track loop file go into the project;
// SmfReadInfo reports what was found.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/win/Types.h"

class CSeq;

struct SmfStripSettings {
    LONG trackIndex = 0;
    // -1 = not set by the file, else 0..127 (value / 127 is the strip's setting).
    LONG volume = -1;
    LONG pan = -1;
    LONG reverb = -1;  // track parameter 21, index 1
    LONG chorus = -1;  // track parameter 21, index 0
};

struct SmfReadInfo {
    LONG fileType = 0;  // 2 format 0, 3 format 1 or 2, 5 and 6 the same in a RIFF file
    LONG format = 0;
    LONG division = 0;
    LONG timebase = 960;  // the supported timebase nearest the division
    std::u16string title, subtitle, copyright, notes;
    BOOL copyrightConverted = FALSE;
    BOOL midiIdMarker = FALSE;
    BOOL loopPresent = FALSE;
    LONG loopBeats = 0;
    LONG loopFollowPitch = 0;
    LONG loopRootNote = -1;
    std::vector<SmfStripSettings> strips;
    // The records of the bag "UnhandledMIDIEvents_-1": u32 time, u32 length, bytes (big-endian).
    std::vector<BYTE> unhandledBag;
};

// The timebase of the project for a file's division: rounded to a multiple of 24 (halves up),
// limited to 48..960, values between the common ones raised to the upper one.
LONG TimebaseForDivision(LONG division);

// The load warning of a MIDI file read other than it says of itself: its header counts another
// number of tracks than it holds (every whole track chunk is read), or its time base is time code
// (read as ticks a quarter). Each of the project's load notes is one such message, given once.
inline constexpr LONG kLoadWarningMidiFileNotes = 26;

// status is set to 22 on success; 2 not a MIDI file (or a division of 0), 4 short or damaged,
// 0 memory or a model object. A division with its top bit set (SMPTE frames) is taken as a plain
// tick count. info may be null.
void ReadStandardMidiFile(const BYTE* data, size_t size, CSeq* project, LONG* status, SmfReadInfo* info,
                          LPCWSTR fileTitle = nullptr);
void ReadRiffMidiFile(const BYTE* data, size_t size, CSeq* project, LONG* status, SmfReadInfo* info,
                      LPCWSTR fileTitle = nullptr);
