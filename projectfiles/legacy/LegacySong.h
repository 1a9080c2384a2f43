// Legacy song files: "FENWIRTH", 0x1A, a u16 version (0x0200 or 0x0300), then chunks of
// {u8 id, u32 length, payload} up to the id 0xFF. They are read, never written: a pre-scan checks
// the writer and sizes the routing, then the reading pass hands each chunk to its handler.
#pragma once

#include <cstddef>

#include "platform/win/Types.h"

class CSeq;
class CTrack;
struct ILegacyAudioReaders;

// What the reading pass asks of the legacy bus routing of the project being loaded.
struct ILegacyBusRouting {
    // Before the chunks: the default output buses ("A", "B", ...) and aux buses ("Aux 1", ...) of
    // the counts the pre-scan found.
    virtual HRESULT BeginLegacyBuses(CSeq* project, LONG topologyCount, LONG auxCount) = 0;
    // An audio track onto the output bus its legacy output code names (-1 the first), with one
    // send to every aux bus.
    virtual HRESULT ConnectTrackToLegacyBuses(CTrack* track, LONG legacyOutput) = 0;
    // Topology bus index of the file's list: its name, channel count and the hardware port it
    // feeds.
    virtual HRESULT SetLegacyTopologyBus(CSeq* project, LONG index, LPCWSTR name, LONG channels, LONG port) = 0;
    // Aux bus index of the file's list: S_OK when the graph has it, then named (null: only asked).
    virtual HRESULT NameLegacyAuxBus(CSeq* project, LONG index, LPCWSTR name) = 0;
    // After the chunks, whatever the outcome: the bus lists are let go; the buses stay.
    virtual void EndLegacyBuses(CSeq* project) = 0;

protected:
    ~ILegacyBusRouting() = default;
};
// The routing where no project graph builds legacy buses: E_NOTIMPL, logged once.
ILegacyBusRouting& AbsentLegacyBusRouting();

// The version word, or 0 when the magic or the 0x1A byte is missing; 4 in *status when the bytes
// end inside the magic and version.
WORD ReadLegacyMagic(const BYTE* data, size_t size, LONG* status);

// Sets *status to 22 first; 2 for a version it does not read, 4 for a file cut short or without
// its end marker, 6 for a refused writer version. Fills the last project metrics and the load
// context's revision and track count.
void PrescanLegacySong(CSeq* project, const BYTE* data, size_t size, LONG* status);

// The reading pass; *status is 22 on entry. Ends with the last code a handler reported (22 when
// none did); an error (below 9) stops the pass. Null buses is the absent routing, null audio the
// absent audio readers.
void ReadLegacySong(const BYTE* data, size_t size, CSeq* project, LONG* status, ILegacyBusRouting* buses = nullptr,
                    ILegacyAudioReaders* audio = nullptr);
