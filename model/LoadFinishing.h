// What finishing a load reads of the audio engine's per-project document, and the warning codes
// it records. The document's track list is given in its own order (older files addressed a
// track's automation by its position in that list).
#pragma once

#include <vector>

#include "model/AutomationReparent.h"
#include "model/engine/ParamConnection.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CSeq;

// The load warning of a segment whose file's format differs from its clip's (the file is kept; the
// project's load notes name it).
inline constexpr LONG kLoadWarningSegmentFormat = 23;

struct LoadFinishSegment {
    BYTE format[18] = {};  // the file's 18-byte wave format record
    CString file;
};

struct LoadFinishTrack {
    LONG trackId = 0;
    // Output stream id of each aux send s (the node's output stream s + 1), -1 where there is none.
    std::vector<LONG> sendStreams;
    // Channel count of its clips from time 0 to its end; 0 without clips.
    LONG clipChannels = 0;
    BOOL inputMono = FALSE;
    // Each clip's segments in order.
    std::vector<std::vector<LoadFinishSegment>> clips;
};

// A main bus of the document's graph. Files of version 12 kept a main bus's mix in its own
// volume, pan and mute; later versions keep it in the hardware output's per-input parameters.
struct LoadFinishMainBus {
    LONG busId = 0;
    // Its main output pans (a surround bus, or one feeding a surround input, has no pan).
    BOOL hasPanStage = FALSE;
    // The input stream of hardware output 0 its main output feeds; -1 when it feeds none.
    LONG outputInput = -1;
};

struct LoadFinishMainBuses {
    LONG outputId = -1;  // hardware output 0
    LONG panLaw = 0;     // as ComputePanGains takes it
    std::vector<LoadFinishMainBus> buses;
};

struct ILoadFinishingEngine {
    // The document's tracks in list order; E_NOTIMPL when the engine cannot list them.
    virtual HRESULT GetDocumentTracks(CSeq* project, std::vector<LoadFinishTrack>* tracks) = 0;
    // The track's clip list put in time order.
    virtual HRESULT SortTrackClips(CSeq* project, LONG trackId) = 0;
    // The project's automation document, with a reference.
    virtual HRESULT GetAutomationDocument(CSeq* project, IUnknown** document) = 0;
    // A track parameter connection of the document, neutral value 0, that stands in for groups
    // without a connection while they move; with a reference.
    virtual HRESULT CreateHoldingConnection(CSeq* project, IUnknown* document, IParamConnection** holding) = 0;
    // After the groups have moved: every node of the document's graph takes up its connections
    // again (those held back while the file loaded join the groups where they now stand).
    virtual HRESULT RefreshNodes(CSeq* project) = 0;
    // The bus id of each slot of the legacy output ("topology") and aux bus lists this load
    // built, -1 for a slot the graph holds no bus for; E_NOTIMPL when the engine keeps no lists.
    virtual HRESULT GetLegacyBusIds(CSeq* project, std::vector<LONG>* topology, std::vector<LONG>* aux) = 0;

    // The main buses with hardware output 0 and the pan law; E_NOTIMPL when the engine has none.
    virtual HRESULT GetMainBuses(CSeq* project, LoadFinishMainBuses* buses) = 0;

protected:
    ~ILoadFinishingEngine() = default;
};

// The groups of each audio track of the document move from its position to its id (the track
// walk of an older file's load finishing): sends are renumbered by their output streams; the
// track's interleave group is set to what its clips or input give. Groups of two tracks never
// meet, whatever positions and ids the tracks have. Track 2047 and tracks the project holds as
// other than audio tracks keep their groups. E_INVALIDARG without document or holding connection.
struct ISynthRack;

// Each rack entry whose synth is owned by an old container of the moves is owned by its new one;
// every entry's owner is read before any changes, so an entry moves at most once. The number of
// entries moved; a failure to read or set an owner leaves that entry as it was.
LONG RebindRackOwners(ISynthRack* rack, const std::vector<ContainerMove>& moves);

// Each main bus with a pan stage whose main output feeds hardware output 0 hands its volume,
// pan and mute to that output's input: left and right gain the pan law's gains times the volume,
// both mutes the mute; the bus's own values go back to unity, centre and unmuted. A bus whose
// groups cannot be found or read is left as it is. The number of buses moved.
LONG MoveMainBusMixToOutput(IUnknown* automationDoc, const LoadFinishMainBuses& buses);

HRESULT ReparentDocumentTracks(CSeq* project, IUnknown* automationDoc, IParamConnection* holding,
                               const std::vector<LoadFinishTrack>& tracks);
