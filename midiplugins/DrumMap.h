// A drum map: for each input note an output port, channel and note, a velocity offset and scale,
// a drum name and mute and solo switches. Tracks play into it as into an output; as a MIDI router
// it rewrites the notes that pass through it, and it follows the host's output ports when their
// numbering changes. Saved with the project (persist id 0x1017, version 3), with an undo history
// of its own edits.
#pragma once

#include "model/engine/MfxInterfaces.h"

// {74F6E8BC-0080-43B6-9DA2-3E84542AA611}
inline constexpr IID IID_IDrumMap = {0x74F6E8BC, 0x0080, 0x43B6, {0x9D, 0xA2, 0x3E, 0x84, 0x54, 0x2A, 0xA6, 0x11}};

// A row's key: only the input note is compared.
struct DrumMapKey {
    LONG note = 0;
    LONG field1 = 0;  // persisted; SetEntry sets it to 0
    LONG field2 = 0;  // neither compared nor persisted
};
static_assert(sizeof(DrumMapKey) == 12, "the key's layout");

// One row, in the layout the drum map manager's dialogs use.
struct DrumMapEntry {
    LONG outPort = 0;
    LONG outChannel = 0;
    LONG velocityOffset = 0;
    float velocityScale = 1.0f;
    DWORD valueA = 0;
    BYTE bytes[4] = {};  // A, B, C, D
    LONG outNote = 0;
    BOOL mute = FALSE;
    BOOL solo = FALSE;
    DWORD valueB = 0;
    DWORD valueC = 0;
    WCHAR name[32] = {};
};
static_assert(sizeof(DrumMapEntry) == 108, "the row's layout");

inline constexpr LONG kDrumMapNameChars = 81;

struct IDrumMap : IUnknown {
    STDMETHOD(AddEntry)(const DrumMapKey* key, const DrumMapEntry* entry) PURE;
    STDMETHOD(SetEntry)(DrumMapKey* key, const DrumMapEntry* entry) PURE;
    STDMETHOD(RemoveEntry)(const DrumMapKey* key) PURE;
    STDMETHOD(RemoveAllEntries)() PURE;
    STDMETHOD(GetEntryCount)(LONG* count) PURE;
    STDMETHOD(GetEntryAt)(LONG index, DrumMapKey* key, DrumMapEntry* entry) PURE;
    STDMETHOD(FindEntry)(DrumMapKey key, LONG* index, DrumMapEntry* entry) PURE;
    STDMETHOD(MoveEntry)(LONG from, LONG to) PURE;
    STDMETHOD(SetMute)(DrumMapKey key, BOOL on) PURE;
    STDMETHOD(SetSolo)(DrumMapKey key, BOOL on) PURE;
    STDMETHOD(SetOutNote)(DrumMapKey key, LONG note) PURE;
    STDMETHOD(SetOutPort)(DrumMapKey key, LONG port) PURE;
    STDMETHOD(SetOutChannel)(DrumMapKey key, LONG channel) PURE;
    STDMETHOD(SetVelocityOffset)(DrumMapKey key, LONG offset) PURE;
    STDMETHOD(SetVelocityScale)(DrumMapKey key, float scale) PURE;
    STDMETHOD(SetEntryName)(DrumMapKey key, LPCWSTR name) PURE;
    STDMETHOD(TakeModified)() PURE;
    STDMETHOD(IsModified)() PURE;
    STDMETHOD(IsDirty)() PURE;
    STDMETHOD(CanUndo)() PURE;
    STDMETHOD(Undo)() PURE;
    STDMETHOD(SaveUndoPoint)() PURE;
    STDMETHOD(RefreshPorts)() PURE;
};

// A new drum map with one reference (its router face), or null when memory is short.
IUnknown* CreateDrumMapObject();
