// The built-in EQ's own face for code that cannot see the media-parameter declarations (their
// names clash with the automation server's): the console's strips reach a bin's EQ through these.
// "eq" is always a face got from GetBinEq.
#pragma once

#include <string>
#include <vector>

#include "platform/com/Unknown.h"

class CEffectsBin;

namespace eqface {

inline constexpr DWORD kKindGain = 0, kKindFrequency = 1, kKindQ = 2, kKindType = 3, kKindOnOff = 4;
inline constexpr LONG kTypePeak = 0, kTypeLowPass = 3, kTypeHighPass = 4;

// The bin's EQ with a reference, or null while the bin has none.
IUnknown* GetBinEq(CEffectsBin* bin);
HRESULT GetKind(IUnknown* eq, DWORD index, DWORD* kind);
// The parameter's read-out of a normalised value ("6.0dB", "1.00K", a type's name, "On").
HRESULT Format(IUnknown* eq, DWORD index, float normalized, std::u16string* text);
HRESULT ToValue(IUnknown* eq, DWORD index, float normalized, float* value);
HRESULT ToNormalized(IUnknown* eq, DWORD index, float value, float* normalized);
HRESULT GetNormalized(IUnknown* eq, DWORD index, float* value);
HRESULT GetBandType(IUnknown* eq, LONG band, LONG* type);
HRESULT SetBandType(IUnknown* eq, LONG band, LONG type);
// The types the band offers, in the order its type parameter steps through them.
std::vector<LONG> BandTypes(IUnknown* eq, LONG band);
// S_OK when the EQ leaves the sound as it is, S_FALSE when it does not.
HRESULT IsFlat(IUnknown* eq);
HRESULT GetResponse(IUnknown* eq, float* dB, int count, float* maxAbs);
const char16_t* TypeName(LONG type);

}  // namespace eqface
