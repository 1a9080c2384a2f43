// A plug-in's state as the bytes its IPersistStream writes and reads, through a memory stream.
#pragma once

#include <vector>

#include "platform/com/Unknown.h"

// S_FALSE with no bytes when the object has no IPersistStream; a state above maxBytes is refused.
HRESULT SavePlugInState(IUnknown* object, std::vector<BYTE>* bytes, ULONGLONG maxBytes);
// The object's Load over the bytes; E_NOINTERFACE without IPersistStream.
HRESULT LoadPlugInState(IUnknown* object, const std::vector<BYTE>& bytes);
