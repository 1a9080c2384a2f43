// The project's synth rack as its tracks use it: the rack entries (soft synths) with their class
// and synth identifiers, which inputs come from rack outputs, the input-in-use flags, and the
// solo and mute notifications a track sends to the synths it drives. Declarations only; the
// MIDI plug-in code implements them; a project reaches them through its services (midiPlugIns).
#pragma once

#include <vector>

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/win/Types.h"

class CDxFilterCapsule;
class CSeq;
class CTrack;
struct IFxChain;

struct ISynthRack {
    virtual LONG GetEntryCount() = 0;
    // The entry's plug-in class; E_INVALIDARG outside the rack.
    virtual HRESULT GetEntryClassId(LONG index, GUID* out) = 0;
    // The entry's 16-byte synth identifier; a null identifier outside the rack.
    virtual const GUID* GetSynthId(LONG index) = 0;
    // Sets the entry's input-in-use flag and passes it to the entry's plug-in.
    virtual HRESULT SetInputInUse(LONG index, BOOL inUse) = 0;
    // S_FALSE for numbers >= -1; for n <= -2, S_OK when -2 - n is below the rack's output count.
    virtual HRESULT CheckSynthInput(LONG input) = 0;
    // The entry whose output the input number names.
    virtual HRESULT GetSynthForInput(LONG input, LONG* index) = 0;
    // A track that drives the synth was soloed or muted (or released).
    virtual HRESULT NotifySolo(const GUID* synthId, BOOL solo) = 0;
    virtual HRESULT NotifyMute(const GUID* synthId, BOOL mute) = 0;

    // The soft synths effects bins host. Registers one: its class, filter, node, name and
    // instance, and the bin that holds it by container id and number; automation: its parameters
    // take part in automation.
    virtual HRESULT AddSynth(REFCLSID classId, IUnknown* filter, CDxFilterCapsule* node, LPCWSTR name, REFGUID instanceId,
                             REFGUID containerId, LONG containerNumber, LONG count, BOOL automation) = 0;
    // Removes the entry of that instance; a failure keeps it (and the bin keeps the synth).
    virtual HRESULT RemoveSynth(REFGUID instanceId) = 0;
    // E_POINTER for null arguments, E_INVALIDARG when the filter has no entry.
    virtual HRESULT FindSynthByFilter(IUnknown* filter, LONG* entry) = 0;
    virtual HRESULT EnableSynth(LONG entry, BOOL enable) = 0;
    // The bin that holds the entry's synth, by container id and number; E_INVALIDARG outside the
    // rack.
    virtual HRESULT GetSynthOwner(LONG index, GUID* containerId, LONG* containerNumber) = 0;
    // The entry's synth moved to another bin of the project.
    virtual HRESULT SetSynthOwner(LONG entry, REFGUID containerId, LONG containerNumber) = 0;
    // The entry saved under an instance id goes by another from now on (a loaded bin's synth
    // was given a fresh id), keeping its place, port and settings; the tracks that name the old
    // id find it by the new one. S_FALSE when no entry has the old id; E_INVALIDARG when an
    // entry already has the new one.
    virtual HRESULT RenameSynth(REFGUID oldId, REFGUID newId) = 0;

protected:
    ~ISynthRack() = default;
};

// What the data model asks of the MIDI plug-in side for a project.
struct IMidiPlugInServices {
    // The synth identifiers of the soft synths that take MIDI in an audio track's effects chain,
    // in entry order (nothing without a chain).
    virtual void CollectChainSynths(CTrack* track, std::vector<GUID>* out) = 0;
    // The project's rack; null when it has none.
    virtual ISynthRack* GetSynthRack(CSeq* project) = 0;
    // The number of plug-ins in the project's MIDI-effects insert for the track; 0 without one.
    virtual LONG GetMidiFxPlugInCount(CSeq* project, LONG trackId) = 0;
    // The chain of the project's MIDI-effects insert for the track, made when create is set;
    // null without one. No reference added.
    virtual IFxChain* GetMidiFxChain(CSeq* project, LONG trackId, BOOL create) = 0;

protected:
    ~IMidiPlugInServices() = default;
};
