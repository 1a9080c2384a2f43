// A name field of the rack's and the preset host's chunks: in the code page when the name fits
// there whole (the form other readers expect), otherwise UTF-8 behind its byte-order mark, so
// that no character is lost. Either way a u32 byte count with the terminating NUL, then the bytes.
#pragma once

#include <string>

#include "platform/win/Types.h"

class CPersistArchive;

HRESULT SerializeName(CPersistArchive* archive, std::u16string* text);
