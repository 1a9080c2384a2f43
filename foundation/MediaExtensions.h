// Whether a file's extension (with its dot) is one of the audio and video files the program
// imports: drops on the views, the media browser's preview and the import dialog ask it.
#pragma once

#include "platform/win/Types.h"

// FALSE for null or empty; compared without regard to case with the ten texts of the string
// table (loaded once; a text may be stored with or without its dot).
BOOL IsImportableAudioExtension(LPCWSTR extension);
