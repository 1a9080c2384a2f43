// The SoundFont manager: its one device is the General MIDI software synthesizer among the MIDI
// outputs (SoftSynth.h). A bank file is checked and read with the synthesizer library, so its
// presets are the file's own, and the synthesizer plays it from then on (TalvoSoftSynthSetBanks);
// clearing it gives the sound it had before back. UI thread only.
#pragma once

#include <cstddef>

#include "platform/win/Types.h"

#define TALVO_SFMAN_VERSION 0x10000

#define SFERR_BANK_RANGE 106   // bank number outside 1-127
#define SFERR_NO_MEMORY 107
#define SFERR_NOT_OPEN 113     // no such device, or it is not open
#define SFERR_FILE_OPEN 202    // the file cannot be opened or read
#define SFERR_DAMAGED 203      // chunk sizes run past the end of the file
#define SFERR_NOT_SF2 204      // not a RIFF "sfbk" file
#define SFERR_NO_PRESETS 205   // no "phdr" with presets
#define SFERR_LOAD_FAILED 206  // the synthesizer library refused it

#pragma pack(push, 1)
struct SFBankRef {
    WORD bank;
    WORD value;  // 0 for bank operations, the preset for its name
};
struct SFTextBuffer {
    DWORD size;
    char* text;
    DWORD value;
};
#pragma pack(pop)

// Device description: the first 16-bit field is set to 102 by the caller; the name, single-byte
// text, starts at byte 22 (at most 40 characters).
struct SFDeviceCaps {
    BYTE bytes[64];
};

struct SFManagerTable {
    LONG (*GetNumDevs)(WORD* count);                                      // 0
    LONG (*GetCaps)(WORD device, SFDeviceCaps* caps);                     // 1
    void* unused2;
    void* unused3;
    LONG (*Open)(WORD device);                                            // 4
    LONG (*Close)(WORD device);                                           // 5
    LONG (*QueryBank)(WORD device, SFBankRef* bank);                      // 6
    void* unused7;
    void* unused8;
    void* unused9;
    LONG (*SetEmulation)(WORD device, DWORD mode);                        // 10
    LONG (*LoadBank)(WORD device, SFBankRef* bank, SFTextBuffer* path);   // 11
    void* unused12;
    LONG (*ClearBank)(WORD device, SFBankRef* bank);                      // 13
    void* unused14;
    LONG (*GetPresetName)(WORD device, SFBankRef* preset, SFTextBuffer* name);  // 15
};

// The manager's entry: 0 and the table for TALVO_SFMAN_VERSION, else non-zero.
extern "C" LONG TalvoSoundFontManager(DWORD version, const SFManagerTable** table);

// The RIFF structure of a SoundFont file: 0 when it is whole and holds presets, else one of
// SFERR_DAMAGED, SFERR_NOT_SF2, SFERR_NO_PRESETS.
LONG CheckSoundFontBytes(const BYTE* data, size_t size);
