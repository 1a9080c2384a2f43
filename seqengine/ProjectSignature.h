// The 15-byte signature of a native project file ("Fenwirth_TALVO" and the byte 0x1A; the older
// form with a blank is accepted on reading) and the probe that tells a native project stream
// from any other.
#pragma once

#include "platform/com/Stream.h"

inline constexpr ULONG kProjectSignatureSize = 15;

// E_POINTER for a null stream; the write's failure, else S_OK.
HRESULT WriteProjectSignature(IStream* stream);
// S_OK when the next 15 bytes are either form of the signature; E_FAIL when they are not or the
// stream ends first; a failed read gives its code.
HRESULT CheckProjectSignature(IStream* stream);
// Looks at the root chunk header (and the first version chunk when the root is versioned) and
// then the signature: S_OK for a native project, S_FALSE for a foreign chunk or a stream too short
// to hold a header, E_FAIL for a wrong signature. The stream is always back where it was.
HRESULT ProbeProjectStream(IStream* stream);
