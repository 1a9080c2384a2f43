// Copying a bus's settings into a bus of another project (a merge, a track template): the values,
// offsets and enabled states of its automation parameters, and its effects chain with each
// plug-in's saved state, the chain's bypass switch and the built-in EQ. Free functions, no state;
// they run on the thread that edits the projects.
//
// A project is reached through its audio document, which holds the project's connection groups.
#pragma once

#include "audio/graph/topology/BusEffectsCopy.h"
#include "foundation/AutomationTypeLib.h"

class CAudDocument;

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
