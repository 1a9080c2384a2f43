// The constant table of the 36 surround presets: per preset 39 unsigned 32-bit words (id, main
// channel count, LFE flag, the angles of speaker codes 0 to 9, eight zero words, the speaker code
// of each channel), and the resource ids under which the user interface lists it.
#pragma once

#include "platform/win/Types.h"

constexpr int kSurroundPresetWords = 39;
constexpr int kPresetWordId = 0;
constexpr int kPresetWordMain = 1;
constexpr int kPresetWordLfe = 2;
constexpr int kPresetWordAngles = 3;   // angle of speaker code k at 3 + k, k = 0 .. 9
constexpr int kPresetWordChannels = 21;  // speaker code of channel c at 21 + c

struct SurroundPresetRecord {
    DWORD words[kSurroundPresetWords];
};

// The record at a table position 0 .. 35, null beyond.
const SurroundPresetRecord* GetSurroundPresetRecord(DWORD index);
// The name string id and second resource id of a preset id 0 .. 35; false beyond.
bool GetSurroundPresetResourceIds(DWORD presetId, DWORD* nameId, DWORD* secondId);
