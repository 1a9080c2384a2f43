// Moving automation groups from one container to another: older files addressed a track's
// groups by the track's position and its sends by their index, later ones by the track id and the
// send's output stream id. Every connection of a moved group is given the new container (and,
// where the renumbering says so, a new parameter number) and advised again, so the engine's
// connections, which advertise the new attributes, find their groups.
#pragma once

#include <map>
#include <vector>

#include "model/AutomationIds.h"
#include "model/engine/ParamConnection.h"
#include "platform/com/Guid.h"

inline constexpr GUID CATID_Track = CONTAINER_TRACK;
inline constexpr GUID CATID_LegacyAux = {0xb7bdd964, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
inline constexpr GUID CATID_LegacyBus = {0xb7bdd965, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
inline constexpr GUID CATID_Bus = {0x6a46cfaf, 0xf9b0, 0x47dc, {0x9d, 0x8f, 0x21, 0xd5, 0x1b, 0xd8, 0x62, 0x27}};
// A main bus's own volume, pan and mute (container number = bus id), and a hardware output's
// per-input left and right gains and mutes (container number = output id, parameter number = input
// stream id).
inline constexpr GUID CATID_BusParams = {0x4ebcc744, 0xe83e, 0x4c85, {0xac, 0x92, 0x61, 0x77, 0x21, 0x7b, 0xd0, 0x97}};
inline constexpr GUID CATID_HwOutput = {0xc4cc0a5f, 0xd848, 0x4af6, {0xba, 0x70, 0x19, 0x64, 0x57, 0x91, 0xbc, 0xbc}};
inline constexpr GUID kHwOutputParamTypes[4] = {
    {0x28b80e49, 0xcf8f, 0x4511, {0xa1, 0x08, 0x57, 0x2c, 0xc1, 0x6f, 0x24, 0x19}},
    {0x57140374, 0xfa16, 0x48c5, {0x8b, 0x89, 0xa2, 0x75, 0x5f, 0x74, 0xcd, 0x93}},
    {0xf29bd561, 0xfcbb, 0x47ba, {0x87, 0x33, 0x9f, 0x0f, 0x1c, 0xf2, 0x96, 0xe1}},
    {0x86f12e89, 0xd3e7, 0x46d7, {0xb4, 0x6e, 0x4a, 0x47, 0x91, 0xee, 0xbb, 0xdf}}};
// The per-send parameter types whose number is the send (level, pan and two more).
inline constexpr GUID kSendParamTypes[4] = {
    {0x934c883c, 0x1d13, 0x11d4, {0x85, 0x4e, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}},
    {0xe7c35994, 0x2a89, 0x11d4, {0x85, 0x52, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}},
    {0xe86e49d7, 0x898c, 0x462f, {0x98, 0x80, 0x66, 0xdb, 0xd3, 0x95, 0xa0, 0xad}},
    {0xe1b532a8, 0x5ab9, 0x47d5, {0x8c, 0xd8, 0x53, 0x9f, 0x68, 0x88, 0xf3, 0xd6}},
};

// Parameter type to (old parameter number to new parameter number).
using ParamRenumbering = std::map<GUID, std::map<DWORD, DWORD>>;

struct ContainerMove {
    GUID oldCategory = GUID_NULL;
    LONG oldNumber = 0;
    GUID newCategory = GUID_NULL;
    LONG newNumber = 0;
    const ParamRenumbering* renumber = nullptr;  // null: numbers stay
};

// The group's first attribute record of the container (its category and number); S_FALSE when it
// has none there.
HRESULT ReadGroupAttributes(IParamConnectionGroup* group, const GUID& category, LONG number,
                            CONNECTION_ATTRIBUTES* out);

// Every group of the old container moves to the new one. E_INVALIDARG without document or
// holding connection; S_FALSE when old and new are the same container; else the result of the
// last group's move (a failure ends the pass). The holding connection stands in for a group that
// has no connection of its own while it moves and leaves it afterwards.
HRESULT ReparentConnections(IUnknown* automationDoc, IParamConnection* holding, const GUID& oldCategory,
                            LONG oldNumber, const GUID& newCategory, LONG newNumber, const ParamRenumbering* renumber);

// Several moves as one: the groups of every old container are all looked up before any group
// moves, so a group that arrives at a container another move leaves is never moved twice (two
// tracks' groups never end up in one container). results (may be null) gets one result per move,
// as ReparentConnections gives it; the return is E_INVALIDARG as there, else S_OK.
HRESULT ReparentContainers(IUnknown* automationDoc, IParamConnection* holding, const std::vector<ContainerMove>& moves,
                           std::vector<HRESULT>* results);
