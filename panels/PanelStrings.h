// The string form of panel blocks: a u32 byte count, then the ANSI bytes with their two 4-bit
// halves exchanged.
#pragma once

#include <string>

#include "platform/win/Types.h"

class CFile;

BOOL WritePanelString(CFile* file, const WCHAR* text);
// FALSE on a short read or a count larger than the bytes left before limit (the end of the
// enclosing record; the file's end when 0); an empty string reads as TRUE with text empty.
BOOL ReadPanelString(CFile* file, std::u16string* text, ULONGLONG limit = 0);
