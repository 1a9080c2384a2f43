// Copying a bus's effects chain into a bus of another project, and the built-in EQ's faces the
// copy asks of a bus bin's chain. Apart from the parameter copy so that a bin can answer them
// without the automation types.
#pragma once

#include "model/engine/ClipEffects.h"
#include "platform/win/Memory.h"

struct IAudioBus;

// The built-in EQ's state carried in a global memory block.
// {23E612BA-26BD-4931-A899-872296F28C33}
inline constexpr IID IID_IBusEqState = {0x23E612BA, 0x26BD, 0x4931, {0xA8, 0x99, 0x87, 0x22, 0x96, 0xF2, 0x8C, 0x33}};
struct IBusEqState : public IUnknown {
    // Writes the EQ's state into the block (which grows as needed).
    STDMETHOD(SaveToHGlobal)(HGLOBAL block) PURE;
    // S_FALSE: the EQ keeps the block for a later load (the caller must not free it).
    STDMETHOD(LoadFromHGlobal)(HGLOBAL block) PURE;
};

// A bus bin's built-in EQ, asked of the bin's chain.
// {69C39A5E-4BB8-47D0-BA38-665F614A0CC4}
inline constexpr IID IID_IBusBinEq = {0x69C39A5E, 0x4BB8, 0x47D0, {0xBA, 0x38, 0x66, 0x5F, 0x61, 0x4A, 0x0C, 0xC4}};
struct IBusBinEq : public IUnknown {
    // Made on the first request; E_FAIL when it cannot be made.
    STDMETHOD(GetEq)(IBusEqState** eq) PURE;
    // The EQ's plug-in node; E_FAIL when there is none.
    STDMETHOD(GetEqPlugIn)(IUnknown** plugIn) PURE;
    // TRUE without an EQ, without its plug-in, or while it is bypassed.
    STDMETHOD_(BOOL, IsEqBypassed)() PURE;
    // On makes the EQ's plug-in when needed; off bypasses it.
    STDMETHOD(EnableEq)(BOOL enable) PURE;
};

// The effects chain: the source's plug-ins appended to the destination's chain as new instances
// of the same classes with the source's saved state, the chain's bypass, and the built-in EQ's
// switch and state. Every source state is saved before the destination is touched, so a source
// that cannot be saved leaves the destination as it was. FALSE when a step failed (plug-ins
// copied before stay); a plug-in the destination cannot make is skipped.
BOOL CopyBusEffects(IAudioBus* source, IAudioBus* destination);
