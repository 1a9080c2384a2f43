// One clip of a track: a time window (the base container's) over an event store that linked clips
// share. Events are stored relative to the clip's absolute origin; callers hand and receive
// absolute times. The stream forwards the store's change reports to its listeners and keeps its
// own caches honest; it persists as the clip stream chunk (persist id 0x1010, version 3).
#pragma once

#include <string>
#include <vector>

#include "foundation/TypedCollection.h"
#include "foundation/persist/PersistStream.h"
#include "model/BaseSeqCont.h"
#include "model/EventEditLog.h"
#include "model/PCEDescendent.h"

class CCritSec;
struct IClipObjectMaker;
class CEvent;
class CShapeEvent;
class CParamConnectionEnvelope;
class CSeq;
class CSeqAudBridge;
class CStream;
class CPtrToPtrDict;
class CStreamImp;
class CStreamLoopRemix;
class CTrack;
struct IClip;
#include "model/engine/AutomationFwd.h"

// The note value of a meter's beat-unit code: 1, 2, 4, 8, 16, 32 for codes 0 to 5; 4 otherwise.
LONG GetMeterUnit(LONG code);

// Told when a stream is destroyed. The stream holds no reference: a sink removes itself before it
// goes away (also from inside a notification: the removal then takes effect after it).
struct IStreamAdviseSink {
    STDMETHOD_(void, OnStreamDestroyed)(CStream* stream) PURE;

protected:
    ~IStreamAdviseSink() = default;
};

// Keeps indexes into a stream's events valid while the store changes underneath.
struct IStreamEventsAdviseSink {
    STDMETHOD_(void, OnEventsInserted)(CStream* stream, LONG first, LONG count) PURE;
    STDMETHOD_(void, OnEventsRemoved)(CStream* stream, LONG first, LONG count) PURE;
    STDMETHOD_(void, OnEventsSwapped)(CStream* stream, LONG a, LONG b) PURE;
    STDMETHOD_(void, OnStreamCleared)(CStream* stream, LONG arg) PURE;

protected:
    ~IStreamEventsAdviseSink() = default;
};

// The persist identifier and current version of the clip stream chunk.
inline constexpr WORD kStreamPersistId = 0x1010;
inline constexpr WORD kStreamVersion = 3;
// The load warning recorded in the project for a clip whose audio could not be read (the clip is
// kept, offline).
inline constexpr LONG kFileResultAudioOffline = 9;

class CStream : public CBaseSeqCont, public COVKPersistObject, public CPCEDescendent {
public:
    // A recorded envelope point: the 64-bit time as two words (low, high), then the value.
    struct CoordPair {
        DWORD timeLo;
        DWORD timeHi;
        double value;
    };
    static_assert(sizeof(CoordPair) == 16, "recorded points are 16 bytes");

    // Creation kinds.
    enum : LONG { kListedClip = 0, kPendingClip = 1, kEnvelopeStream = 2 };

    // clips makes the stream's clip object; the model's own maker for null.
    CStream(ITimeConvert* server, LONG kind, IClipObjectMaker* clips = nullptr);
    ~CStream() override;

    // A stream of the track with its store; kind 0 is appended to the track's clip list. Null
    // when memory runs out or the list refuses it.
    static CStream* Create(CTrack* track, LONG reserve, LONG kind);
    // Tells the lifetime listeners, leaves track, store and clip, and deletes the stream.
    static void Destroy(CStream* s);
    // Makes this stream a linked clip of other. FALSE when other has no store or refuses it.
    BOOL ShareStoreOf(CStream* other);
    // Lists a pending (kind 1) stream at the end of its track's clip list.
    void ListInTrack(BOOL skip);
    // Copy on write: a private copy of a shared store. TRUE also when nothing was shared; FALSE
    // when the copy is refused (the stream then stays on the shared store).
    BOOL DetachSharedEvents();

    // Neighbours.
    CTrack* GetTrack();
    CSeq* GetProject();
    CSeqAudBridge* GetAudioBridge();
    // The project this stream sits in is being read from a file.
    BOOL IsProjectBeingLoaded();
    LONG GetCreationKind() const { return m_kind; }
    // The project holds the stream in its discard set (Destroy takes it out).
    void SetDiscarded(BOOL on) { m_discarded = on ? TRUE : FALSE; }

    // CBaseSeqCont: the name lives in the store, so linked clips bear one name.
    LPCWSTR GetName() override;
    void SetName(LPCWSTR name) override;

    // Store readers (0 without a store; the setters assume one).
    CStreamImp* GetStore() const { return m_store; }
    LONG GetEventCount() const;
    LONG GetAudioEventCount() const;
    LONG GetControllerEventCount() const;
    LONG GetCachedIndex() const;
    void SetCachedIndex(LONG i);
    LONG GetCachedIndex2() const;
    void SetCachedIndex2(LONG i);
    CSet<CStream*>* GetLinkedStreams() const;
    void SetKeepAllocation(BOOL keep);
    // An empty store takes room for n events at once and keeps it, so that appending them copies
    // nothing; SetKeepAllocation(FALSE) afterwards gives back what was not used.
    void ReserveEvents(LONG n);
    void GrowLoopUnits();

    // Listener registration; FALSE when already present (add) or absent (remove), and for adds
    // from inside a notification of the same kind. A removal from inside one takes effect when
    // the outermost notification ends; the removed sink is not called again meanwhile.
    BOOL AddStreamSink(IStreamAdviseSink* sink);
    BOOL RemoveStreamSink(IStreamAdviseSink* sink);
    BOOL AddEventsSink(IStreamEventsAdviseSink* sink);
    BOOL RemoveEventsSink(IStreamEventsAdviseSink* sink);

    // Notifications from the store.
    void OnEventsInserted(LONG first, LONG count);
    void OnEventsRemoved(LONG first, LONG count);
    void OnEventsSwapped(LONG a, LONG b);
    void OnEventReplaced(LONG i);  // written in place
    void OnStreamCleared(LONG arg);
    void BindEnvelopeTarget(LONG index);
    // The cached content extent and last-event index are recomputed on their next use.
    void MarkContentStale() {
        m_editLog.NoteAll(GetEventCount());
        MarkCachesStale();
    }
    // Which events changed since a copy of them was made (see CEventEditLog).
    const CEventEditLog& EventEdits() const { return m_editLog; }
    // A number no other stream of this run has had or will have: a freed stream's address can come
    // back as another's, its serial never does.
    uint64_t GetSerial() const { return m_serial; }
    // The events, the origin or the clip of this stream changed: the project's clip-envelope
    // generation moves (CSeq::ClipEnvelopeGeneration).
    void NoteEnvelopeInputEdit();

    // Event access (indexes are not checked against the count).
    CEvent* GetEventAt(LONG i, LONGLONG* absTicks = nullptr);
    CEvent* GetAbsoluteEvent(CEvent* out, LONG i);
    CEvent& GetAbsoluteEventRef(CEvent& out, LONG i) {
        GetAbsoluteEvent(&out, i);
        return out;
    }
    CEvent* GetEventTime(LONG i, CXTime* out);
    CEvent* GetEventSampleRange(LONG i, DWORD* start, DWORD* end);
    LONG FindEventByTimeEx(const CXTime& t, BOOL limitToWindow, BOOL wholeTicks);
    LONG FindEventByTicks(LONG ticks, BOOL limitToWindow);
    LONG FindEventByTime(const CXTime& t) { return FindEventByTimeEx(t, FALSE, FALSE); }
    LONG UpperBoundTicks(const CXTime& t);
    // The same at an event's own absolute time, with no time value made for a musical one.
    LONG UpperBoundOfEvent(const CEvent& ev);
    LONG FindLastEventBefore(const CXTime& t, BOOL limitToWindow);

    // Kinds: -1 past the end, 1 audio, 2 shape, 0 other.
    LONG GetEventClass(LONG i);
    LONG GetStreamKind();
    BOOL IsStreamKind(LONG k);
    // The loop pass a recording take was made for (0 for the first pass and for other clips).
    LONG GetPass() const { return m_pass; }
    void SetPass(LONG pass) { m_pass = pass; }
    BOOL HasMixedKinds();
    BOOL HasEnvelopeConnection() const { return m_envelope != nullptr; }
    BOOL IsEnvelopeForParam1() const { return FALSE; }  // no envelope connection is bound yet
    BOOL IsEnvelopeForParam2() const { return FALSE; }
    BOOL HasEnvelopeTarget() const { return FALSE; }
    // A shape stream whose connection is bound to its clip's container.
    BOOL IsClipEnvelope() const { return FALSE; }

    // Window and content.
    BOOL ContainsTime(const CXTime& t);
    CXTime* GetContentEnd(CXTime* out, LONG ignored, BOOL limitToWindow);
    // The content end (fixed ticks from the origin) told by a writer that followed every event in,
    // so that the next query need not read them all; ignored where the origin is not musical.
    void SetKnownContentEnd(LONGLONG end);
    CXTime* GetContentStart(CXTime* out);
    void GetTimeRange(CXTime* start, CXTime* end, LONG mode);
    BOOL IsWindowEmpty();
    BOOL IsContentPastWindow();
    BOOL IsStartTrimmed();
    // Another audio clip of the track whose window overlaps this one's.
    BOOL OverlapsOtherAudioClip();
    // The audio clips of the track that overlap this one's start (before) and end (after), with
    // the overlap in samples; clips in skip are left out. E_UNEXPECTED without a track or on a
    // hole in its clip list.
    HRESULT FindOverlappingNeighbours(CStream** before, LONG* beforeLen, CStream** after, LONG* afterLen,
                                      CSet<CStream*>* skip);

    // Moving all events (fixed-point ticks).
    void OffsetEventTimes(LONGLONG delta);
    void ShiftEventsAfter(LONGLONG delta);
    // The event (absolute time) appended at the end; an empty stream takes its origin from it.
    BOOL AppendEvent(const CEvent& ev);

    // Recorded envelope points.
    HRESULT GetRecordedPointCount(LONG* out);
    HRESULT GetRecordedPoint(LONG i, CoordPair* out);
    HRESULT FindRecordedPoint(LONGLONG t, LONG* out);
    BOOL HasRecordedEnvelope() const { return m_recordState > 0 && !m_recordedPoints.empty(); }
    std::vector<CoordPair>& RecordedPoints() { return m_recordedPoints; }

    // Fade points, relative to the absolute origin.
    const CXTime& GetFadeInEnd() const { return m_fadeInEnd; }
    const CXTime& GetFadeOutStart() const { return m_fadeOutStart; }
    BOOL GetChangeFlag1() const { return m_changed1; }
    BOOL GetChangeFlag2() const { return m_changed2; }
    const GUID& GetClipId() const { return m_clipId; }
    void SetClipId(const GUID& id) { m_clipId = id; }
    CCritSec* GetExchangeLock() const { return m_exchangeLock; }
    LONG GetEditMode() const { return m_editMode; }
    // The word a file stores beside the store identity (1 for a new stream), kept as read.
    BOOL GetOptionWord() const { return m_persisted; }
    void SetOptionWord(BOOL word) { m_persisted = word; }
    // An envelope binding kept from the file (no connection is made for it yet).
    BOOL HasStoredEnvelopeBinding() const { return m_hasBinding; }

    // Clip object. SetClip: E_INVALIDARG for null, S_OK at once for the current one; otherwise
    // detaches from the old object and attaches to the new one under the stream lock.
    HRESULT GetClip(IClip** out);
    void GetClipId(GUID* out);  // the clip object's id; GUID_NULL without one
    HRESULT SetClip(IClip* clip);
    HRESULT CreateClip();  // E_FAIL when no clip object can be made
    // The clip object's flags (see ClipObject.h): the masked flags replaced by bits, the clip
    // object made first when bits sets one (E_FAIL when it cannot be made); without an object
    // nothing is set. TestClipFlags: some masked flag set (FALSE without an object); allocates
    // nothing, so the play thread may ask.
    HRESULT SetClipFlags(DWORD mask, DWORD bits);
    BOOL TestClipFlags(DWORD mask);
    // The same with the given maker (the model's own for null).
    HRESULT CreateClipWith(IClipObjectMaker* clips);
    // The streams the clip object keeps; one shared empty list when it keeps none.
    const std::vector<CStream*>& GetClipEnvelopeStreams();
    BOOL UsesSecondsTimeBase();
    // Sharing streams of this stream's project (this one not counted).
    LONG CountLinkedInProject();
    BOOL HasLinkedCloneInProject() { return CountLinkedInProject() > 0 ? TRUE : FALSE; }
    // Locks the stream, then the new track, then the old one. FALSE, with the clip left where it
    // was, when the new track's list has no room for it.
    BOOL MoveToTrack(CTrack* newTrack, BOOL updateClipLists);
    // Absolute origin + start + length, in the origin's domain.
    CXTime* ComputeAbsEnd(CXTime* out);
    // After a load: the window takes the time domain the clip object and the content ask for.
    void ReapplyTimeBase();
    // The pair of persisted times: the fade-in end and the fade-out start.
    void SetPersistedTimes(const CXTime& fadeInEnd, const CXTime& fadeOutStart);
    // The loop settings, made on first use (null when memory runs out); owned by the stream.
    CStreamLoopRemix* GetLoopRemix();
    CStreamLoopRemix* FindLoopRemix() const { return m_loopRemix; }
    // Makes the loop settings when the stream has none.
    void EnsurePattern() { GetLoopRemix(); }
    // A plain audio clip's own gain (linear, limited to 0..+12 dB) and pan (0 left .. 1 right):
    // those of its audio events, saved with its loop settings record. FALSE and nothing changed
    // for a loop clip, whose slices carry their own. A change is told to the audio bridge.
    BOOL SetClipGain(float gain);
    BOOL SetClipPan(float pan);
    // TRUE when an audio event of the clip plays at other than unity gain or centred.
    BOOL HasOwnGainOrPan();
    // Loop clips: 0 while the stream has no loop remix object.
    LONG GetPatternValue() const;
    LONG GetPatternCount() const;
    // No pattern count and a first audio event of more than one segment.
    BOOL IsMultiSegmentAudio();
    // Beats and tempo of the clip's length: mode 1 tempo only, mode 0 beats and tempo.
    void GetLoopBeatsAndTempo(DWORD* beats, double* tempo, LONG mode);
    // The Broadcast Wave description of the clip's audio when it is written to a file.
    void DescribeAudioExport(struct CAudioExportDescription* target);
    // A loop clip's edited slice i onto the same slice of every other loop; the number of
    // slices written (0 when i is no audio slice of a loop clip).
    LONG PropagatePatternAudio(LONG i);
    // The clip's audio (a loop clip's: one loop of slices, with its slice markers) into a wave
    // file at path. FALSE when nothing was written.
    BOOL ExportAudio(const WCHAR* path, BOOL withDescription);
    // The first audio event rendered into a new file of the project's audio folder and pointed
    // at it. FALSE for a loop clip and when the new file cannot be made; the event is then as it
    // was.
    BOOL ConsolidateAudio();
    // The same with the Broadcast Wave description, the bridge paused around it.
    BOOL ConsolidateAudioWithDescription();

    // Envelope binding. BindEnvelope sets the connection's attributes and joins its group.
    HRESULT BindEnvelope(const GUID* containerId, LONG containerNumber, const GUID* objectId, const GUID* paramType,
                         DWORD paramNum, const GUID* categoryId, const GUID* clsid, BOOL bindToGroup);
    HRESULT CopyEnvelopeBinding(CStream* src);
    // What the envelope drives: its connection's container and parameter, else those of the
    // binding kept from the file; FALSE when it has neither. objectId, when given, gets the object
    // inside the container it drives (a plug-in's instance; GUID_NULL for none).
    BOOL GetEnvelopeParameter(GUID* containerId, LONG* containerNumber, GUID* paramType, DWORD* paramNum,
                              GUID* objectId = nullptr);
    // The binding src is bound with (or keeps) kept as this stream's, to be written with it and
    // bound where a connection can be made; a track container's number becomes trackId (-1: as
    // it was). FALSE when src has no binding to keep.
    BOOL KeepEnvelopeBindingOf(CStream* src, LONG trackId);
    // A binding of the stream's own, kept until a connection can be made for it (a stream made
    // in an undo record's scratch project has none); BindStoredEnvelope then makes it.
    void KeepEnvelopeBinding(const GUID& connectionType, const GUID& containerId, LONG containerNumber,
                             const GUID& categoryId, const GUID& parameterType, DWORD parameterNumber);
    HRESULT BindStoredEnvelope();
    void UnadviseEnvelope();
    // The group the envelope is in, with a reference; null when it is in none.
    IParamConnectionGroup* GetEnvelopeGroup() const;
    // While the engine plays: the envelope's group drops what it holds and is sent it again.
    void ResendEnvelope(BOOL fromStart);
    // While the engine stands: the envelope's group takes the envelope's value at the now time.
    void ApplyEnvelopeAtNow();

    // The envelope connection, made on first use with the project's automation document; *out
    // gets its envelope face with a reference, or null when none can be made.
    HRESULT GetEnvelopeConnection(IParamConnectionEnvelope** out);
    CParamConnectionEnvelope* PeekEnvelopeConnection() const { return m_envelope; }

    // CPCEDescendent: what the envelope connection reports. The recording notifications give
    // E_NOTIMPL until envelope recording exists.
    STDMETHOD(OnAdvise)(IParamConnection* member) override;
    STDMETHOD(OnUnadvise)(IParamConnection* member) override;
    STDMETHOD(OnNotify)(double value) override;
    STDMETHOD(OnReset)() override;
    // A clip's envelope that now drives another parameter is played as such.
    void OnAttributesChanged() override { TellClipEnvelopeEdited(); }
    STDMETHOD(OnAddEnvelope)(DWORD count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG start, LONGLONG end) override;
    STDMETHOD(OnFlushEnvelope)(LONGLONG start, LONGLONG end) override;
    STDMETHOD(GetValueAt)(LONGLONG* refTime, double* value) override;
    STDMETHOD(Reserved)() override;
    STDMETHOD(GetEnvelope)(LONGLONG start, LONGLONG end, DWORD* count, _MP_ENVELOPE_SEGMENT** segments,
                           DWORD kept) override;
    STDMETHOD(OnEnableGroup)(BOOL enabled) override;
    STDMETHOD(OnEnableRecord)(BOOL enabled) override;
    STDMETHOD(OnInitRecord)() override;
    STDMETHOD(OnPunchIn)(LONGLONG start, PUNCH_TYPE punchType) override;
    STDMETHOD(OnPunchOut)(LONGLONG end, PUNCH_TYPE punchType) override;
    STDMETHOD(OnEndRecord)() override;
    STDMETHOD(OnGangAdvise)(IParamConnectionGroup* group, IParamGang* gang) override;
    STDMETHOD(OnGangUnadvise)(IParamConnectionGroup* group, IParamGang* gang) override;

    // Persistence.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;
    // Events in another domain than the start's are converted to it; shape segments that reach
    // past the next one are cut there. TRUE when anything changed; *shapes, when asked, tells
    // whether any record is a shape segment.
    BOOL NormalizeEventTimes(BOOL storing, BOOL* shapes = nullptr);

    // Placement (absolute times in; stored relative to the origin in the start's domain). The
    // plain forms expect the caller to hold the stream lock; the HRESULT forms take it.
    LONG PlaceEvent(LONG index, CEvent* ev);
    HRESULT AddEvent(LONG index, CEvent* ev, LONG mode);
    LONG ReplaceEventAt(LONG index, CEvent* ev);  // 0 when nothing was stored
    // A stored note made to end at endTicks (whole ticks, absolute; no length when it starts
    // later), in place, as a recording closes the note it opened: only the windows may grow to
    // its new end. FALSE, with nothing done, where the record is no note of a musical stream.
    BOOL SetNoteEnd(LONG index, LONG endTicks);
    // Events in time order, none before the last stored one, appended as PlaceEvent places each at
    // the end, in one pass: one reserve, one notice to the store's streams and one to the clip's
    // envelope, the window fitted once. Their times are made relative in place. A stream that
    // PlaceEvent treats otherwise (a bulk load, a loop or shape stream, a time domain to convert,
    // an event before the origin) takes them one by one. placed, when given, holds for each note
    // the length it had when it was recorded (a note still sounding): the windows reach that end
    // too, as they did when such a note was placed and closed later. The number stored.
    LONG AppendEventsInOrder(CEvent* events, LONG n, const DWORD* placed = nullptr);
    // Room for up to n events after the last, for a writer that fills them in place in time order
    // (kinds owning no memory, flags set, each time relative to the stream's start and none before
    // the last stored one) and then closes it: what AppendEventsInOrder does, without the events
    // being copied. Null where that takes events one by one, for an empty stream, or without
    // memory. The room lasts until the stream next changes; *origin gets the start's fixed ticks.
    CEvent* OpenAppendRoom(LONG n, LONGLONG* origin);
    // The first n of the room counted in, the windows fitted to [fitStart, fitEnd) (absolute fixed
    // ticks); controllers: how many of them are controllers.
    void CloseAppendRoom(LONG n, LONG controllers, LONGLONG fitStart, LONGLONG fitEnd);
    HRESULT ReplaceEvent(LONG index, CEvent* ev, LONG mode);
    LONG InsertEventRaw(LONG index, CEvent* ev);
    LONG ReplaceEventRaw(LONG index, CEvent* ev);
    void RemoveEvents(LONG index, LONG count);
    // The events at the n ascending indexes, in one pass over the store.
    void RemoveEventsAt(const LONG* indexes, LONG n);
    LONG RemoveAllEvents();
    void ShiftEventsFrom(LONGLONG time, LONGLONG delta);
    void DetachFromOtherProjects();
    void CommitEdit();
    // While held (the holds nest), placement stores shape segments as given, without joining
    // them to their neighbours, and an envelope's edits reach its clip's engine list once, when
    // the last hold ends.
    void HoldSegmentLinks();
    void ReleaseSegmentLinks();
    // The event's time made relative to the origin, and (with growWindows) every window of the
    // store grown to hold it.
    void FitEvent(CEvent* ev, bool growWindows = true);
    // FitEvent for a musical event of a musical stream with a length in ticks, in fixed ticks
    // alone; FALSE, with nothing done, for any other.
    BOOL FitMusicalEvent(CEvent* ev, bool growWindows);
    // While held (the holds nest), placement still keeps each event's stored time right, but the
    // clip window grows to the events once, when the last hold ends: a recording stores thousands
    // at an idle step.
    void HoldWindowFit();
    void ReleaseWindowFit();
    void ResetOriginFromContent(const CXTime& unused);
    HRESULT MoveOrigin(const CXTime& newOrigin);
    // The process-wide bulk-load counter: while raised, placement stores events as given.
    static void BeginBulkLoad();
    static void EndBulkLoad();
    static BOOL IsBulkLoading();

    // Envelope streams.
    LONG FindEventsInRange(const CXTime& from, const CXTime& to, BOOL limitToWindow, LONG* first);
    LONG FindEventAfter(const CXTime& t);
    void DeleteEventsInRange(const CXTime& from, const CXTime& to, LONG* trackedIndex);
    LONG EraseEnvelopeRange(const CXTime& from, const CXTime& to);
    LONG EraseEnvelopeRangeCore(const CXTime& from, const CXTime& to);
    HRESULT GetAutomationValueAt(LONGLONG* refTime, double* value);
    // Segment i of an envelope stream: its shape and absolute span; FALSE when event i is no
    // segment. The caller holds the stream's lock.
    BOOL GetSegmentAt(LONG i, const CShapeEvent** shape, CXTime* absStart, CXTime* absEnd);
    HRESULT SendEnvelope(LONGLONG refStart, LONGLONG refEnd, DWORD* count, _MP_ENVELOPE_SEGMENT** segments, DWORD kept);
    void FitEnvelopeWindow();
    BOOL ExchangeEvents(CStream* other);

    // Duplication and merging. Store modes of Duplicate: 0 a new empty store, 1 the source's
    // (a linked clip), 2 a private copy. Null when the stream is not a listed clip, one is not 1
    // or a step fails (nothing of the copy is left behind).
    CStream* Duplicate(CTrack* track, int storeMode, int one, IClip* clip, int linkMode);
    // A private copy (store mode 2) holding only the events from first on.
    CStream* DuplicateFrom(CTrack* track, LONG first);
    // The whole clip (this stream's clip object) copied onto target, each old stream entered with
    // its copy in map; this stream's copy, or null without a map or when the copy fails.
    CStream* DuplicateThroughClip(CTrack* target, LONG copyMode, LONG kind, CPtrToPtrDict* map);
    // An unlisted working copy (kind 2) with a private copy of the store; null when refused.
    CStream* CloneEnvelopeStream();
    // Selected streams that share a store with streams outside the selection move onto one
    // private copy of it. FALSE when a copy is refused.
    static BOOL SplitSharedStores(CSet<CStream*>* selection);
    // The first count events of src (absolute times, moved by offset) inserted in time order;
    // unless all, non-audio events outside src's window are left out.
    BOOL MergeFrom(CStream* src, int count, int reserved, BOOL all, const CXTime* offset = nullptr);
    // Loaded envelope segments that overlap are cut apart and duplicates removed. S_OK when
    // something was repaired, S_FALSE when nothing needed it, E_UNEXPECTED (nothing changed) for a
    // stream that is not an envelope.
    HRESULT RepairEnvelopeSegments();

    // Undo-style exchange: each stream takes what the other held (events, window, identity, clip
    // object, envelope) and keeps its place (parent, ordinal, converter, listeners, locks).
    void ExchangeContents(CStream* other);
    // Every stream sharing the store reports OnStreamCleared(arg).
    void NotifyStoreCleared(LONG arg);
    LONG GetLastEventIndex(BOOL inWindow);
    LONG* GetLastEventTicks(LONG* out, BOOL inWindow);
    LONGLONG GetLastEnvelopeRequestEnd() const { return m_lastRequestEnd; }
    BOOL IsEnvelopeChanged() const { return m_envelopeChanged; }
    void MarkEnvelopeChanged() { m_envelopeChanged = TRUE; }

    // Clip window. The setters act on every stream of the clip (content and envelopes) and keep
    // the clip object's sample range and the engine informed.
    HRESULT SetStart(const CXTime& start) override;
    HRESULT SetAbsOrigin(const CXTime& origin) override;
    HRESULT SetLength(const CXTime& length, int patternFlag) override;
    HRESULT SetTimeConverter(ITimeConvert* converter) override;
    // The streams of the clip object, this one always among them (first when the object does not
    // list it). A view, not a copy: the clip's list is walked in place, so fitting a recorded
    // event allocates nothing.
    class ClipStreams {
    public:
        ClipStreams(CStream* first, const std::vector<CStream*>& rest) : m_first(first), m_rest(&rest) {}
        class iterator {
        public:
            iterator(const ClipStreams* set, size_t at) : m_set(set), m_at(at) {}
            CStream* operator*() const { return m_set->at(m_at); }
            iterator& operator++() {
                ++m_at;
                return *this;
            }
            bool operator!=(const iterator& o) const { return m_at != o.m_at; }

        private:
            const ClipStreams* m_set;
            size_t m_at;
        };
        size_t size() const { return m_rest->size() + (m_first ? 1 : 0); }
        CStream* at(size_t i) const { return m_first ? (i == 0 ? m_first : (*m_rest)[i - 1]) : (*m_rest)[i]; }
        iterator begin() const { return iterator(this, 0); }
        iterator end() const { return iterator(this, size()); }

    private:
        CStream* m_first;
        const std::vector<CStream*>* m_rest;
    };
    ClipStreams GetClipStreams();
    // The first MIDI or audio stream of the clip; null when it has none.
    CStream* GetClipContentStream();
    BOOL GetClipContentStart(CXTime* out);
    BOOL GetClipContentEnd(CXTime* out);
    // The clip's envelope of that parameter type on the clip's own track; null when none.
    CStream* FindClipEnvelope(const GUID& parameterType);
    CStream* FindClipLevelEnvelope();

    // Fades. Lengths are measured from the window's edges; E_FAIL without a clip object.
    HRESULT SetFadePoints(const CXTime& fadeInLength, const CXTime& fadeOutLength);
    HRESULT PullFadePoints();
    // The clip object's fade lengths as times in seconds.
    HRESULT GetFadeLengthTimes(CXTime* fadeIn, CXTime* fadeOut);
    // The curves of the clip object's fades (1, 2 or -2); E_FAIL without a clip object.
    HRESULT GetFadeCurves(LONG* fadeIn, LONG* fadeOut);
    HRESULT SetFadeCurves(LONG fadeIn, LONG fadeOut);

    // Loop clips: what the remix object tells of the repeated unit.
    struct LoopShape {
        LONGLONG unitFixed;     // beats x 960 ticks, fixed point
        LONGLONG patternFixed;  // pattern length, fixed point
        DWORD flagWord;         // non-zero: pattern mode is possible
        BOOL remixFlag;
    };
    // FALSE for a stream that is no loop clip.
    BOOL GetLoopShape(LoopShape* out);
    void FitLoopUnits(const CXTime& end, const CXTime& otherEnd, BOOL flag);
    void UpdateLoopContent(const CXTime& end, const CXTime& otherEnd, BOOL flag);
    // The unit refit itself, for a given shape.
    void FitLoopUnitsWith(const LoopShape& shape, const CXTime& end, BOOL patternMode);

    // Trims the content to the window; FALSE for an empty audio window or a refused removal.
    BOOL CropToWindow();
    // Crossfades this audio clip with the audio clips of the track that overlap it.
    void AutoCrossfade(LONG fadeInCurve, LONG fadeOutCurve, CStream** later, CStream** earlier, CTrack* track,
                       LONG mode, LONG* otherFadeIn, LONG* otherFadeOut, const CDict<CStream*, CStream*>* exclude);

    // Envelope recording and drawing.
    enum : LONG { kRecordIdle = 0, kRecordPrepared = 1, kRecording = 2, kRecordOverwrite = 3 };
    static constexpr double kPunchInMark = -1e50;
    static constexpr double kPunchOutMark = -2e50;
    HRESULT RecordPoint(double current, double value, const CXTime& now);
    void AppendPoint(const CoordPair& point);
    HRESULT WriteRecordedRun(int first, int count, const CXTime& from, const CXTime& to, BOOL clipEnvelope);
    HRESULT CopyEnvelopeRange(const CXTime& from, const CXTime& to, CStream* destination, const CXTime& offset);
    LONG GetRecordState() const { return m_recordState; }
    LONG GetRecordMode() const { return m_recordMode; }
    LONGLONG GetCoveredStart() const { return m_coveredStart; }
    LONGLONG GetCoveredEnd() const { return m_coveredEnd; }
    LONG GetPendingPunches() const { return m_pendingPunches; }
    LONG GetDecimationMode() const { return m_decimationMode; }
    void SetDecimationMode(LONG mode) { m_decimationMode = mode; }

private:
    void FitWindowTo(ITimeConvert* conv, LONGLONG evStart, LONGLONG evEnd);
    // FitWindowTo now, or once the hold ends; an event without duration is one unit long.
    void GrowWindowsTo(ITimeConvert* conv, LONGLONG evStart, LONGLONG evEnd);
    template <class Sink>
    struct SinkList {
        explicit SinkList() : sinks(16), removed(16) {}
        CSet<Sink*> sinks;
        CSet<Sink*> removed;  // removals asked for during a notification
        LONG telling = 0;     // notification depth
        BOOL Add(Sink* s);
        BOOL Remove(Sink* s);
        template <class Call>
        void Tell(Call call);
    };

    CXTime AbsTimeOf(const CEvent& ev);
    // The same as fixed ticks with no time value made (and no converter reference taken), where
    // the origin and the event are musical and the event is no shape: FALSE otherwise. Every event
    // of a recording or a long edit comes through here.
    BOOL MusicalAbsFixed(const CEvent& ev, LONGLONG* out);
    LONGLONG RelativeFixed(const CXTime& t);
    void ReapplyStart();
    void RecomputeContentEnd();
    HRESULT SerializeVersion0(CPersistArchive* archive);
    HRESULT SerializeLegacyWindow(CPersistArchive* archive);
    HRESULT SerializeEnvelopeBlock(CPersistArchive* archive);
    HRESULT SerializeClipId(CPersistArchive* archive);
    CStream* DuplicateImpl(CTrack* track, int storeMode, int one, IClip* clip, int linkMode, LONG first);
    void FinishLoad(BOOL knownInOrder);
    BOOL IsShapeStream() { return GetStreamKind() == 2 ? TRUE : FALSE; }
    BOOL IsTrackEnvelope() { return (IsShapeStream() && HasEnvelopeTarget()) ? TRUE : FALSE; }
    BOOL StoreQuiet() const { return m_kind == kEnvelopeStream ? TRUE : FALSE; }
    BOOL IsLoopClipWithUnits() const;
    void DeleteRange(const CXTime& from, const CXTime& to, LONG* trackedIndex, BOOL keepTracked);
    void DeleteOutsideWindow(CEvent* ev, LONG* index, BOOL keepIndexed);
    BOOL SegmentSpan(LONG i, CXTime* absStart, CXTime* absEnd);
    // The fields that a duplicate takes from its source (times, identity, words and flags).
    void CopyDuplicateFields(const CStream& src, ITimeConvert* server);
    void SwapStreamFields(CStream& other);

    // The envelope binding read from a file while no envelope connection can be bound; written
    // back as read, so that a save keeps it.
    struct EnvelopeBinding {
        GUID connectionType;
        GUID containerId;
        LONG containerNumber;
        GUID instanceId;
        GUID categoryId;
        GUID classId;
        GUID parameterType;
        DWORD parameterNumber;
        std::u16string parameterName;
        GUID groupId;
    };

    BOOL m_secondsFlag = FALSE;
    LONG m_kind;
    LONG m_pass = 0;
    DWORD m_envelopeCacheWord = 0;
    BOOL m_changed1 = TRUE;
    BOOL m_discarded = FALSE;
    BOOL m_changed2 = TRUE;
    DWORD m_spare = 0;
    CXTime m_scratch1;
    CXTime m_scratch2;
    CXTime m_fadeInEnd;
    CXTime m_fadeOutStart;
    CStreamImp* m_store = nullptr;
    DWORD m_duplicationWord = 0;
    SinkList<IStreamAdviseSink> m_streamSinks;
    SinkList<IStreamEventsAdviseSink> m_eventSinks;
    GUID m_clipId;
    BOOL m_persisted = TRUE;
    LONG m_editMode = 2;
    CParamConnectionEnvelope* m_envelope = nullptr;  // made by the envelope code; none yet
    BOOL m_envelopeState = TRUE;
    CStreamLoopRemix* m_loopRemix = nullptr;
    BOOL m_hasBinding = FALSE;
    EnvelopeBinding m_binding{};
    LONG m_recordState = 0;
    LONG m_linkSuspend = 0;
    // The held window fit: the span of the events placed since the first hold.
    LONG m_fitHold = 0;
    bool m_fitPending = false;
    LONGLONG m_fitStart = 0, m_fitEnd = 0;
    // An envelope edited while its segment links are held tells its clip's engine list once, as
    // the hold ends.
    BOOL m_envelopeTellPending = FALSE;
    DWORD m_notifyWord = 0;
    std::vector<CoordPair> m_recordedPoints;
    CCritSec* m_exchangeLock = nullptr;
    LONG m_decimationMode = 1;
    BOOL m_envelopeChanged = TRUE;
    LONGLONG m_lastRequestEnd = 0;
    LONG m_lastEventIndex = -1;
    LONGLONG m_lastEventWindowEnd = 0;

    // The clip object; released (after detaching) when the stream goes.
    struct ClipHolder {
        IClip* clip = nullptr;
        CStream* owner = nullptr;
        ClipHolder() = default;
        ClipHolder(const ClipHolder&) = delete;
        ClipHolder& operator=(const ClipHolder&) = delete;
        ~ClipHolder();
    };
    ClipHolder m_clipObject;
    // Leaves the envelope connection's group and lets go of it when the stream goes, so that the
    // group never reports to a stream that is gone.
    struct EnvelopeRelease {
        CStream* owner;
        explicit EnvelopeRelease(CStream* s) : owner(s) {}
        EnvelopeRelease(const EnvelopeRelease&) = delete;
        EnvelopeRelease& operator=(const EnvelopeRelease&) = delete;
        ~EnvelopeRelease();
    };
    EnvelopeRelease m_envelopeRelease{this};
    void RenameClipObject(LPCWSTR name);

    CEventEditLog m_editLog;
    // A copy that Duplicate filled with all the events: its source (compared, never followed) and
    // the last edits of both then, so that the copy's edits can follow its events back.
    const CStream* m_copiedFrom = nullptr;
    uint64_t m_copiedAtSource = 0;
    uint64_t m_copiedAtCopy = 0;
    void MarkCachesStale() {
        m_contentEndStale = TRUE;
        m_lastEventStale = TRUE;
        NoteEnvelopeInputEdit();
    }

    // Caches of the queries.
    LONG m_mixedKinds = 2;  // 2 unknown, 0 one class, 1 several
    BOOL m_contentEndStale = TRUE;
    BOOL m_lastEventStale = TRUE;
    ITimeConvert* m_contentEndConverter = nullptr;  // compared only, never dereferenced
    CXTime m_contentEnd;  // relative to the origin
    const uint64_t m_serial;  // see GetSerial

    // Envelope recording.
    LONGLONG m_coveredStart = 0x7FFFFFFFFFFFFFFFLL;
    LONGLONG m_coveredEnd = 0x7FFFFFFFFFFFFFFFLL;
    double m_lastPointSeconds = -1.0;
    LONG m_pendingPunches = 0;
    LONG m_passWord = 0;
    LONG m_recordMode = 0;
    void ApplyStartOnly(const CXTime& start, const CXTime& lengthLike);
    void TellClipRange();
    // An envelope of a clip changed (its segments, its parameter, or the clip it belongs to): the
    // engine, which plays it from its clip list, re-reads the clip.
    void TellClipEnvelopeEdited();
    void WriteRecordedRuns();
};
