// Bundles: one RIFF file that carries a project and its audio. A RIFF form "WAVE" (the audio,
// unpacked by the project's audio document) is followed at the top level by a chunk "fwp1" (a
// native project file) or "wrk4" (a legacy song file). Also here: which audio files a project
// file names, read without loading it.
#pragma once

#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CFile;
class CSeq;
struct IAudEventServices;

// The largest project chunk a bundle may carry.
inline constexpr ULONGLONG kMaxBundleChunkBytes = 256ull << 20;

// From the file's start: passes over the first top-level RIFF form "WAVE" as a whole, then looks
// along the top level after it for a chunk of the four-character id and reads its data. TRUE only
// when every byte the chunk's size names was read; a size beyond the file's end (or beyond
// kMaxBundleChunkBytes) reads nothing. The file's position afterwards is unspecified.
BOOL ReadBundleChunk(CFile* file, std::vector<BYTE>* data, const char id[4]);
// The same on the file at path, which is closed again in every case.
BOOL ReadBundleChunk(LPCWSTR path, std::vector<BYTE>* data, const char id[4]);
// TRUE when the file carries "fwp1" or else "wrk4".
BOOL IsBundleFile(LPCWSTR path);

// Opens the bundle at path into the project: "wrk4" when the bundle has one, else "fwp1". The
// project part is checked first (legacy pre-scan; native header and compatibility), then the
// project's audio document unpacks the bundle's audio (argument handed on), then the project part
// loads as a file of its own. *status: 2 without a project chunk (the project untouched), the
// check's failure, 4 when the audio cannot be unpacked, else the nested load's result. TRUE when
// that is 22.
BOOL OpenBundle(CSeq* project, LPCWSTR path, LONG argument, LONG* status);

// Appends the audio files the project file (at its position) refers to, without loading it: a
// legacy song file's audio document chunk, or a native project's audio-event block. Names are
// kept as stored (file names are case-sensitive here). A native file's audio folder comes back in
// *audioFolder, joined to the file's own folder when it is stored relative. alsoUnrooted: the
// native block is listed once unresolved before it is listed against the folder. Returns 22, 2
// (not a project file, or its header unreadable), 4 (cut short) or the listing's failure.
LONG ListProjectAudioFiles(IAudEventServices& services, CFile* file, std::vector<CString>* names,
                           CString* audioFolder, BOOL withCompanions, BOOL alsoUnrooted);
