// The pump's queue set: for every MIDI track of the bound project an input queue (events
// gathered for the slice, before the track's MIDI effects) and an output queue (after them,
// waiting for their time), keyed by track id. One pump cycle calls, in this order: GatherClip
// for each active clip, ProcessTracks, FillPlayBlock, which writes the due events, tempo and
// meter changes of the slice into the core's play block.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "foundation/SpinLock.h"
#include "model/StripEchoRoute.h"
#include "model/TempoMap.h"
#include "platform/win/SpscQueue.h"
#include "platform/win/Types.h"
#include "seqengine/ClipEnvelopeTable.h"
#include "seqengine/PlaybackPump.h"
#include "seqengine/PlayedClips.h"
#include "seqengine/PumpEventQueue.h"
#include "seqengine/SwappedTable.h"

class CSeq;
class CStream;
class CTrack;
class CEvent;
class CMidiDataQueue;

// What the queue set could not do as asked, counted since construction.
struct PumpQueueCounts {
    DWORD deferredEntries = 0;  // entries of full blocks that went into a later block
    DWORD lateEvents = 0;       // events due before their block that played at its first tick
    DWORD unroutedEvents = 0;   // events of ports without a device, consumed without sound
    DWORD refusedSysx = 0;      // system exclusive and MCI events the pending list did not take
};

// The tracks of a project as live echo reads them, in display order: copied from the model on
// the UI thread, so that echo never touches a track that may be going away.
struct PumpEchoTrack {
    LONG trackIndex = 0;
    StripEchoRoute route;  // canSend is not used
    bool operator==(const PumpEchoTrack& o) const { return trackIndex == o.trackIndex && route == o.route; }
};
struct PumpEchoTable {
    CSeq* project = nullptr;
    std::vector<PumpEchoTrack> tracks;
    bool operator==(const PumpEchoTable& o) const { return project == o.project && tracks == o.tracks; }
};

// UI thread: the table of the project (null: none).
std::unique_ptr<PumpEchoTable> BuildPumpEchoTable(CSeq* project);

class CPumpQueues {
public:
    explicit CPumpQueues(const PumpServices& services);
    ~CPumpQueues();
    CPumpQueues(const CPumpQueues&) = delete;
    CPumpQueues& operator=(const CPumpQueues&) = delete;

    // The pump sets it; live echo reads it on the input thread.
    void SetProject(CSeq* project) { m_project.store(project, std::memory_order_release); }
    CSeq* GetProject() const { return m_project.load(std::memory_order_acquire); }

    // The track's pair, made on first use (capacity 128 each). TRUE without creating anything
    // when the project has no such track; FALSE when the pair could not be made (nothing left).
    BOOL EnsureTrackQueues(LONG trackId, CPumpEventQueue** in, CPumpEventQueue** out);
    BOOL EnsureAllTrackQueues();
    // Empties every queue, keeping the storage.
    void Reset();
    // Play thread, when another project is bound: every pair goes to the UI thread, which frees
    // them at its next refresh of the played clips; pairs that find no room stay, emptied.
    void DiscardAll();
    // Pairs discarded and not freed yet.
    int GetDiscardedQueueCount() const { return static_cast<int>(m_discarded.Size()); }
    BOOL IsIdle();
    int GetTrackQueueCount() const { return static_cast<int>(m_tracks.size()); }

    // UI thread, when a MIDI clip or one of its velocity and mute envelopes may have changed and
    // when playback starts: unless the project is the one of the table in force and its
    // clip-envelope generation has not moved since, the clips' envelope table is rebuilt from it
    // and swapped in when it differs. TRUE when it was swapped in.
    BOOL RefreshClipEnvelopes(CSeq* project);
    size_t GetRetiredClipEnvelopeTables() const { return m_clipEnvelopes.GetRetiredCount(); }
    // An offline render of a project: the clips of the table's project read their envelopes from
    // it rather than from the live table (which serves the bound project). The render that made
    // it keeps it alive until it sets null again; the pump is not running meanwhile.
    void SetRenderClipEnvelopes(const PumpClipEnvelopeTable* table) {
        m_renderEnvelopes.store(table, std::memory_order_release);
    }

    // UI thread, when playback starts (force) and at idle: the clips' played events as they
    // stand, published whole when the project's content moved on. TRUE when a new table went in.
    // Each track id it publishes for the first time gets a queue pair made here, in stock, which
    // the play thread takes when it first meets the id instead of allocating one.
    BOOL RefreshPlayedClips(CSeq* project, BOOL force = FALSE);
    // Pairs made and not taken yet.
    int GetSpareQueueCount() const;
    // An offline render's own table for its project, as for the envelopes above.
    void SetRenderPlayedClips(const PumpPlayedClips* table) { m_renderPlayed.store(table, std::memory_order_release); }
    // Inside a read section: the table that serves the project (null: none).
    const PumpPlayedClips* PlayedClipsFor(const CSeq* project) const {
        const PumpPlayedClips* render = m_renderPlayed.load(std::memory_order_acquire);
        if (render && render->project == project) return render;
        const PumpPlayedClips* live = m_playedClips.Get();
        return live && live->project == project ? live : nullptr;
    }

    // Inside a read section: the bound project's track of the id as last published (null: none).
    const PumpPlayedTrack* PublishedTrack(LONG id) const {
        const PumpPlayedClips* table = PlayedClipsFor(Project());
        return table ? table->FindTrack(id) : nullptr;
    }

    // Inside a read section: the track's mute bits, the automation's as the track's state records
    // left it since the start, before the first as published with the track.
    BYTE PlayedMuteBits(const PumpPlayedTrack& played);

    void Start(LONG tick, DWORD flags);
    // kind 0 start, 1 loop, 2 stop; flag 1 the tracks' MIDI-effect inserts, flag 2 soft synths.
    void NotifyTransport(int kind, LONG startTick, LONG stopTick, DWORD flags);

    // The clip's events in [from, to) into its track's input queue; TRUE when the clip has
    // nothing left for later slices, or the table in force lists no clip of that serial there.
    BOOL GatherClip(const CStream* clip, uint64_t serial, LONG from, LONG to);
    // Each track's effects, synth delivery and the hand-over from input to output queue.
    void ProcessTracks(LONG from, LONG to, LONGLONG pumpPosition, BOOL looping);
    // Writes the slice's entries into the block from its write index on. A full block ends the
    // slice early: its end tick becomes the first tick not written. Returns the entries written.
    int FillPlayBlock(SeqPlayBuffer* block, BOOL rebuild);
    // On the soft-synth path nothing plays from the output queues: what is due before the tick
    // leaves them.
    void DiscardDueOutput(LONG before);
    // One event for a track at a tick (the controller chase); TRUE also when the track has no
    // queues, FALSE when the event could not be queued.
    BOOL DeliverEvent(CTrack* track, LONG tick, const CEvent& event);
    // Inside a read section: the track's patch as published, at the tick ahead of what the track
    // plays there (the core sends it in its place; nothing is sent from the play thread itself).
    BOOL DeliverPatch(const PumpPlayedTrack& played, LONG tick);
    // A state record of the track's automated mute (bit 1 of its mute bits) at the tick.
    BOOL DeliverMuteState(CTrack* track, LONG tick, BOOL on);

    // Live MIDI input through every track that echoes it: the tracks' MIDI effects, then the
    // synth of a synth port or, for hardware and router ports, the core's delayed sends. The
    // plug-in source is the sending track when the messages are a MIDI effect's live output,
    // null for input from MIDI ports. E_UNEXPECTED without a project. Callers are serialised.
    // The tracks are those of the last echo table published for the bound project (none before
    // one is); no track is touched.
    HRESULT EchoInput(CMidiDataQueue* messages, LONG inputTick, CTrack* plugInSource) {
        return EchoInputFrom(messages, inputTick, plugInSource != nullptr);
    }
    // The same for a plug-in's live events that name no track (the host context's input).
    HRESULT EchoPlugInInput(CMidiDataQueue* messages, LONG inputTick) { return EchoInputFrom(messages, inputTick, TRUE); }
    // UI thread, after anything that may change how input is echoed (tracks added, removed or
    // reordered, a strip's output, channel, echo or input filter): the echo table is rebuilt from
    // the project and swapped in when it differs. TRUE when it was swapped in.
    BOOL RefreshEchoTracks(CSeq* project) { return m_echoTable.Publish(BuildPumpEchoTable(project)); }
    size_t GetRetiredEchoTables() const { return m_echoTable.GetRetiredCount(); }
    // The next live note-off releases every held note (the current track changed, or a track's
    // output state was resent). Any thread.
    void SetReleaseHeldNotes() { m_releaseHeld.store(TRUE); }
    HRESULT GetLastInputError() const { return m_lastInputError; }

    const PumpQueueCounts& GetCounts() const { return m_counts; }
    // The latest tick that what was handed to the synths since the start sounds to (a note to
    // its end); -1 when nothing was. The pump writes it, the transport's poll reads it.
    LONG GetLastSynthTick() const { return m_lastSynthTick.load(std::memory_order_acquire); }

private:
    CSeq* Project() const { return m_project.load(std::memory_order_acquire); }
    struct TrackPair {
        CPumpEventQueue* in = nullptr;
        CPumpEventQueue* out = nullptr;
        // The automated mute the track's state records left it in: -1 none seen since the start.
        int automatedMute = -1;
    };
    BOOL IsLooping(CSeq* project, LONG* loopStart, LONG* loopEnd);
    // Inside a read section, with the tempo map's version the block is written from.
    void WriteTempoMeter(SeqPlayBuffer* block, int* written, LONG t, const CTempoMap::CPlayed* tempo);
    BOOL PutEntry(SeqPlayBuffer* block, int* written, LONG tick, DWORD kindMsg, HMIDIOUT out, DWORD extra, WORD track);
    int EntriesFor(const PumpSlot& slot);
    void WriteSlot(SeqPlayBuffer* block, int* written, LONG t, const PumpSlot& slot, WORD trackIndex);

    using TrackNode = std::map<LONG, TrackPair>::node_type;
    static TrackNode MakeTrackNode();
    static void FreeTrackNode(TrackNode& node);
    // UI thread: stocks a pair for each id not met before.
    void StockSpareQueues(const PumpPlayedClips* table);
    // Play thread: a stocked pair, or an empty node.
    TrackNode TakeSpareQueues();
    // UI thread: frees the pairs the play thread discarded.
    void FreeDiscardedQueues();

    PumpServices m_services;
    std::atomic<CSeq*> m_project{nullptr};
    std::map<LONG, TrackPair> m_tracks;
    // Pairs the UI thread made for the play thread (64 at most): the UI thread writes, the play
    // thread reads.
    CSpscQueue<TrackNode, 65> m_spares;
    // Pairs the play thread let go, for the UI thread to free: the play thread writes.
    CSpscQueue<TrackNode, 65> m_discarded;
    // The UI thread's: the ids stocked for, and the project they are of.
    std::set<LONG> m_stockedIds;
    const CSeq* m_stockedProject = nullptr;
    CPumpEventQueue m_effectScratch;
    // A clip's events before its own effects.
    CPumpEventQueue m_clipScratch;
    CSwappedTable<PumpClipEnvelopeTable> m_clipEnvelopes;
    // What the table in force was made from (the UI thread's).
    bool m_clipEnvelopesMade = false;
    CSeq* m_clipEnvelopeProject = nullptr;
    ULONG m_clipEnvelopeGeneration = 0;
    std::atomic<const PumpClipEnvelopeTable*> m_renderEnvelopes{nullptr};
    CPlayedClipsSlot m_playedClips;
    std::atomic<const PumpPlayedClips*> m_renderPlayed{nullptr};
    LONG m_tempoCursor = 0;
    LONG m_meterCursor = 0;
    BOOL m_synthFed = FALSE;
    PumpQueueCounts m_counts;
    std::atomic<LONG> m_lastSynthTick{-1};
    // Events handed to a synth, their times moved on by shift from the project's ticks.
    void NoteSynthTicks(const CPumpEventQueue& events, LONG shift);

    // The channel events of the queue on each synth port the router sends to go to that synth,
    // moved to the pump position; the number handed over.
    int RouteConnectionToSynths(const CPumpEventQueue& source, LONG routerPort, LONG from, LONGLONG pumpPosition,
                                LONG trackIndex);
    // The messages of the queue on each synth port the router sends to, to that synth when it takes
    // live input; the number handed over.
    int RouteInputToSynths(CMidiDataQueue* source, LONG routerPort, LONG trackIndex);
    static constexpr int kRouterPorts = 256;
    LONG m_routerPorts[kRouterPorts] = {};      // the pump thread's
    LONG m_liveRouterPorts[kRouterPorts] = {};  // live echo's
    CPumpEventQueue m_routingScratch;

    // Live echo.
    HRESULT EchoInputFrom(CMidiDataQueue* messages, LONG inputTick, BOOL fromPlugIn);
    int EchoInputToTrack(const PumpEchoTrack& track, CMidiDataQueue* messages, LONG inputTick, BOOL fromPlugIn,
                         BOOL* released);
    CSwappedTable<PumpEchoTable> m_echoTable;
    static constexpr int kEchoBatch = 3640;
    CMidiDataQueue* m_liveA;
    CMidiDataQueue* m_liveB;
    SeqDelayedMsg* m_echoEntries;  // kEchoBatch entries
    CSpinLock m_echoLock;
    WORD m_held[128] = {};  // channel bits of the keys held on live input
    int m_heldCount = 0;
    std::atomic<BOOL> m_releaseHeld{FALSE};
    HRESULT m_lastInputError = S_OK;
};

// The key of a clip note moved by a pitch shift and a transpose, folded into 0..127 as playback
// folds every moved key; the velocity moved by a velocity envelope's value (null: none), 1..127.
int PumpShiftedKey(int key, int shift, int transpose);
int PumpEnvelopeVelocity(int velocity, const double* envelopeValue);
// The offset a velocity envelope's value (0..1) gives a note, -126..126.
int PumpEnvelopeVelocityOffset(double envelopeValue);

// Data-queue helpers: every record gets the port; two queues exchange their records.
void SetDataQueuePort(CMidiDataQueue* queue, BYTE port);
void SwapDataQueues(CMidiDataQueue* a, CMidiDataQueue* b);
