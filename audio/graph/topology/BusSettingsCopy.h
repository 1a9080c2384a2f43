// Copying a bus's settings into a bus of another project (a merge, a track template): the values,
// offsets and enabled states of its automation parameters, and its effects chain with each
// plug-in's saved state, the chain's bypass switch and the built-in EQ. Free functions, no state;
// they run on the thread that edits the projects.
//
// A project is reached through its audio document, which holds the project's connection groups.
#pragma once

#include "foundation/AutomationTypeLib.h"
#include "model/engine/ClipEffects.h"
#include "platform/win/Memory.h"

class CAudDocument;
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

// The container identifiers of bus parameters.
inline constexpr GUID kProjectBusParamContainer = {
    0x6A46CFAF, 0xF9B0, 0x47DC, {0x9D, 0x8F, 0x21, 0xD5, 0x1B, 0xD8, 0x62, 0x27}};
inline constexpr GUID kTrackBusParamContainer = {
    0xB7BDD963, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};

// TRUE for the parameter types copied with their offset.
BOOL IsOffsetParamType(const GUID& type);

// The connection group of one parameter of a bus: a group already in *group is kept (S_OK); a null
// project or container -1 gives S_FALSE, as does no match. Of the matches, the first shared by more
// than one connection, else the last.
HRESULT FindParamGroup(CAudDocument* project, LONG containerNumber, fwauto::IParamConnectionGroup** group,
                       const GUID* parameterType, BOOL trackContainer, DWORD parameterNumber,
                       const GUID* containerGuid, const GUID* categoryClass);
// The same over a project's groups.
HRESULT FindParamGroupIn(fwauto::IParamConnectionGroups* groups, LONG containerNumber,
                         fwauto::IParamConnectionGroup** group, const GUID* parameterType, BOOL trackContainer,
                         DWORD parameterNumber, const GUID* containerGuid, const GUID* categoryClass);

// The current value of the first matching group; 0.0 when none matches or a step fails.
double GetParamCurrentValue(fwauto::IParamConnectionGroups* groups, LONG containerNumber, DWORD parameterNumber,
                            GUID parameterType, BOOL trackContainer);

// One parameter's current value into the matching parameter of the destination project.
void CopyParamValue(CAudDocument* destination, fwauto::IParamConnectionGroups* sourceGroups, LONG sourceNumber,
                    DWORD sourceParameter, LONG destinationNumber, DWORD destinationParameter, GUID parameterType,
                    BOOL trackContainer);

// Every parameter group of a project bus into the destination's parameters of the same type and
// number (the destination bus must have made its parameters); a parameter the destination lacks is
// skipped.
void CopyBusAutomation(CAudDocument* source, LONG sourceBusId, CAudDocument* destination, LONG destinationNumber,
                       BOOL destinationIsTrack);
// The same between two projects' groups.
void CopyBusAutomationIn(fwauto::IParamConnectionGroups* source, LONG sourceBusId,
                         fwauto::IParamConnectionGroups* destination, LONG destinationNumber, BOOL destinationIsTrack);

// The effects chain: the source's plug-ins appended to the destination's chain as new instances
// of the same classes with the source's saved state, the chain's bypass, and the built-in EQ's
// switch and state. Every source state is saved before the destination is touched, so a source
// that cannot be saved leaves the destination as it was. FALSE when a step failed (plug-ins
// copied before stay); a plug-in the destination cannot make is skipped.
BOOL CopyBusEffects(IAudioBus* source, IAudioBus* destination);
