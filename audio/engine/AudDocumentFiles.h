// What the data model uses of the audio document's files: the file system its audio is written
// through and new file names in the project's audio folder. Declarations only; the audio engine
// implements them.
#pragma once

#include "platform/win/Types.h"

class CAudDocument;
template <typename T>
class CStringT;
typedef CStringT<char16_t> CString;
struct IFileSys;

// The engine's file system of the document; null when it has none.
IFileSys* GetDocumentFileSys(CAudDocument* document);
// A new unique file name in the project's audio folder (kind 3: a consolidated clip) for a track
// id (-1: none). FALSE when no name can be made.
BOOL CreateAudioFileName(CAudDocument* document, CString* out, LONG kind, LONG trackId);
