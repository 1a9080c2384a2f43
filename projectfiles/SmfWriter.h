// Writes a project as a Standard MIDI File of format 0 or 1, or as a RIFF MIDI file holding one.
// The document's safe save (a temporary file renamed over the target) keeps a failed save from
// leaving half a file over a good one.
//
// Everything comes from the project: the texts, the notes, the identification mark, the strips'
// starting controllers, the file-level events of the project's bag "UnhandledMIDIEvents_-1" and
// the loop settings of a MIDI loop clip.
#pragma once
#include <vector>

#include "platform/win/Types.h"

class CSeq;

class CSmfWriteStream;

// The writers by kind, through the stream (projectfiles/SmfWriteStream.h), which they flush:
// status 22 on success, 0 when the project is missing or memory runs out, 5 when a write fails.
// SaveRiffMidi takes 0 for format 0 and 1 for format 1 (any other value gives 0); SaveSmfFormat1
// with loopInfo carries the loop information of the first track's only clip.
void SaveSmfFormat0(CSmfWriteStream* file, CSeq* project, LONG* status);
void SaveSmfFormat1(CSmfWriteStream* file, CSeq* project, BOOL loopInfo, LONG* status);
void SaveRiffMidi(CSmfWriteStream* file, CSeq* project, LONG format1, LONG* status);
// By the project's file type: 2 format 0, 3 format 1, 4 format 1 with the loop information of
// the first track's clip, 5 and 6 the same as 2 and 3 in a RIFF file.
void SaveSmfFileType(CSmfWriteStream* file, CSeq* project, LONG fileType, LONG* status);

// The same into memory; each replaces what out held, which is empty after a failure.
void SaveSmfFormat0(CSeq* project, std::vector<BYTE>* out, LONG* status);
void SaveSmfFormat1(CSeq* project, BOOL loopInfo, std::vector<BYTE>* out, LONG* status);
void SaveRiffMidi(CSeq* project, LONG format1, std::vector<BYTE>* out, LONG* status);
// format 0 or 1 (any other gives 0); riff wraps the file in "RIFF" "RMID" "data".
void SaveSmfToBytes(CSeq* project, LONG format, BOOL riff, std::vector<BYTE>* out, LONG* status);
void SaveSmfFileType(CSeq* project, LONG fileType, std::vector<BYTE>* out, LONG* status);
