// The options and conventions the MIDI file reader and writer share: the seven settings of the
// "Options" section (loaded once per process), reset messages recognised in banks, the name of
// the bag that keeps unconverted events, and variable-length quantities.
#pragma once
#include <cstddef>
#include <vector>

#include "platform/win/Types.h"

class CSysxBank;
class CSeq;

struct MidiFileOptions {
    BOOL rolandStyleLyrics = TRUE;
    BOOL generalMidiSmfs = TRUE;
    BOOL useSysxBanksInSetup = TRUE;
    BOOL bankSysxInSameBeat = FALSE;
    BOOL forceGmSystem = FALSE;
    BOOL useCableMetaEvents = FALSE;
    LONG lyricTrack = 3;  // zero-based: the stored value minus 1, 0..255
};

// Loads the options the first time it is called; later calls return the same values.
const MidiFileOptions& LoadMidiFileOptions();
// Reads the options again, after the settings file or an option in it changed; the next files
// read and written use the new values.
const MidiFileOptions& ReloadMidiFileOptions();
BOOL GetUseCableMetaEvents();
void SetUseCableMetaEvents(BOOL on);

// File result codes of the MIDI file code.
enum : LONG {
    kSmfMemory = 0,
    kSmfNotMidi = 2,
    kSmfShortRead = 4,
    kSmfWriteError = 5,
    kSmfUnreadable = 1,
    kSmfOk = 22,
};

// TRUE when the bytes are exactly one of the four reset messages; its name in *name.
BOOL IdentifyResetSysx(const BYTE* bytes, size_t n, LPCWSTR* name);
// The same for a bank, which is renamed after the message when rename is set.
BOOL IdentifyResetSysx(CSysxBank* bank, BOOL rename);

// "UnhandledMIDIEvents_<index>"; index -1 is the file level.
void FormatUnhandledEventsBagName(WCHAR* out, size_t capacity, LONG index);

// Appends the variable-length form of v (a negative value gives one byte v & 0x7F).
void AppendVarLen(std::vector<BYTE>* out, LONG v);
