// Writes a project as a Standard MIDI File of format 0 or 1, or as a RIFF MIDI file holding one.
// The file is built in memory and put in place by rename, so a failed save never leaves half a
// file over a good one.
//
// What the model cannot hold yet (file-information texts, notes, the identification mark, the
// unhandled-events bag) comes from an SmfReadInfo, which may be null.
#pragma once
#include <vector>

#include "platform/win/Types.h"

class CSeq;
struct SmfReadInfo;

// format 0 or 1; riff wraps the file in "RIFF" "RMID" "data". status 22 on success, 0 for a
// project or format that cannot be written, 5 for a write error.
void SaveSmfToBytes(CSeq* project, const SmfReadInfo* info, LONG format, BOOL riff, std::vector<BYTE>* out,
                    LONG* status);
void SaveSmfToPath(CSeq* project, const SmfReadInfo* info, LONG format, BOOL riff, const char* path, LONG* status);
