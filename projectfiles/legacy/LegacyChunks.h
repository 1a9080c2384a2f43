// The chunk handlers of the reading pass and the state they share during one file.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "model/Event.h"
#include "platform/win/Types.h"
#include "projectfiles/legacy/LegacyRead.h"

class CSeq;
class CStream;
class CTrack;
struct ILegacyBusRouting;
struct ILegacyAudioReaders;

struct LegacyLoad {
    CSeq* project = nullptr;
    ILegacyBusRouting* buses = nullptr;
    ILegacyAudioReaders* audio = nullptr;
    // The scratch project of the clip records and its track, while it holds what they left.
    CSeq* scratchProject = nullptr;
    CTrack* scratchTrack = nullptr;
    BOOL busesBuilt = FALSE;  // the routing made the default buses: track ids come from the project's counter
    LONG tickResolution = 960;  // of the tick values in the file (chunk 0x0a)
    std::map<LONG, CTrack*> tracks;  // the file's track numbers
    std::vector<CTrack*> displayOrder;  // the tracks in the order the file first named them
    std::map<DWORD, CStream*> streams;  // streams others link to, by the file's stream number
    LONG writerMajor = 0;
    LONG writerMinor = 0;
    LONG writerBuild = 0;
    LONG lastWarning = 22;  // a handler's warning, kept for the end of the pass
    BOOL inputMapSet = FALSE;
    BYTE inputPorts[16] = {};

    // File ticks at 960 per quarter note, held inside the 32-bit range.
    LONG ModelTicks(LONGLONG fileTicks) const;
    // The track the file calls by number, made the first time the number is seen; null without memory.
    // Number 2047 is the project's special track, never entered in the number map.
    CTrack* TrackForNumber(LONG number);
    // The track at a display index of the file's track order, for the lists that hold one entry per
    // track: null past the pre-scan's track count or the tracks made so far.
    CTrack* TrackInFileOrder(LONG index) const;
};

// The end of the reading pass: a scratch project the audio readers did not keep is closed.
void EndLegacyAudio(LegacyLoad& load);

using LegacyHandler = void (*)(LegacyCursor& c, LegacyLoad& load);

// The handler of an id, or null for an id that is passed over by its length.
LegacyHandler FindLegacyHandler(BYTE id);

// "major.minor.build": the number before the first '.', between the last two, after the last.
void SplitLegacyVersion(const std::string& text, LONG* major, LONG* minor, LONG* build);
