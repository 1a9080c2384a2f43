// The field writer and reader of the server's persisted payloads: a sized field is a u32 byte
// count equal to the field's size, then the bytes; a plain field is the bytes alone.
#pragma once

#include "platform/com/Stream.h"

namespace fwauto {

// *moved grows by the bytes written. STG_E_WRITEFAULT when the stream takes fewer bytes than given.
HRESULT WriteField(IStream* stream, ULONG size, const void* data, bool sized, ULONG* moved);
// *moved grows by the bytes read. STG_E_READFAULT for a short read, STG_E_INVALIDHEADER when a
// sized field's count is not the expected size.
HRESULT ReadField(IStream* stream, ULONG size, void* data, bool sized, ULONG* moved);

}  // namespace fwauto
