// The selected events of one stream: index ranges that follow the stream's inserts, removals,
// swaps and resets, so the same events stay selected while a command edits the stream.
#pragma once

#include "commands/selection/IndexRanges.h"
#include "model/Stream.h"

class CEvtSel final : public IStreamEventsAdviseSink {
public:
    // A set that follows the stream; null when the stream refuses the registration (it is telling
    // its listeners) or there is no memory: a set that did not follow would select wrong events.
    static CEvtSel* Create(CStream* stream);
    ~CEvtSel();
    CEvtSel(const CEvtSel&) = delete;
    CEvtSel& operator=(const CEvtSel&) = delete;
    // The same stream and ranges; null on failure.
    CEvtSel* Clone() const;

    CStream* GetStream() const { return m_stream; }
    CIndexRanges& Ranges() { return m_ranges; }
    const CIndexRanges& Ranges() const { return m_ranges; }
    BOOL Select(LONG index) { return m_ranges.Add(index, index + 1); }
    BOOL Deselect(LONG index) { return m_ranges.Remove(index, index + 1); }
    void Clear() {
        m_ranges.Clear();
        m_clip = FALSE;
    }
    void SelectAll();
    BOOL IsAllSelected() const;
    BOOL IsIndexSelected(LONG index) const { return m_ranges.Contains(index); }
    BOOL HasRanges() const { return m_ranges.IsEmpty() ? FALSE : TRUE; }
    // The clip itself was selected (so an empty clip can be): it takes part with or without events.
    void SetClipSelected(BOOL on) { m_clip = on ? TRUE : FALSE; }
    BOOL IsClipSelected() const { return m_clip; }
    BOOL HasSelection() const { return HasRanges() || m_clip ? TRUE : FALSE; }
    // The set follows another stream; FALSE, still on the old one, when the new one refuses.
    BOOL ReplaceStream(CStream* oldStream, CStream* newStream);
    // The selected indices of the two sets change places; with exchangeStreams the streams too
    // (the registrations are the caller's).
    void SwapSelections(CEvtSel* other, BOOL exchangeStreams);
    // The ranges and clip flag of other (FALSE without memory).
    BOOL AssignFrom(const CEvtSel& other);

    // The stream's kind predicates over the selected indices.
    BOOL HasSelectedAudioEvents() const;
    BOOL HasSelectedMidiEvents() const;
    // The first selected event's absolute time in fixed ticks; FALSE with nothing selected.
    BOOL GetFirstSelectedTicks(LONGLONG* ticks) const;

    STDMETHOD_(void, OnEventsInserted)(CStream* stream, LONG first, LONG count) override;
    STDMETHOD_(void, OnEventsRemoved)(CStream* stream, LONG first, LONG count) override;
    STDMETHOD_(void, OnEventsSwapped)(CStream* stream, LONG a, LONG b) override;
    STDMETHOD_(void, OnStreamCleared)(CStream* stream, LONG arg) override;

private:
    explicit CEvtSel(CStream* stream) : m_stream(stream) {}
    CStream* m_stream;
    CIndexRanges m_ranges;
    BOOL m_clip = FALSE;
};

// A cursor walking a stream from its last event to its first that stays on the right event
// while the walk's callback inserts or removes events.
class CStreamIndexReverse final : public IStreamEventsAdviseSink {
public:
    // registered is FALSE when the stream refused (it is telling its listeners).
    explicit CStreamIndexReverse(CStream* stream);
    ~CStreamIndexReverse();
    CStreamIndexReverse(const CStreamIndexReverse&) = delete;
    CStreamIndexReverse& operator=(const CStreamIndexReverse&) = delete;
    BOOL IsRegistered() const { return m_registered; }
    LONG index = 0;
    // The stream was edited during the walk.
    BOOL changed = FALSE;

    STDMETHOD_(void, OnEventsInserted)(CStream* stream, LONG at, LONG count) override;
    STDMETHOD_(void, OnEventsRemoved)(CStream* stream, LONG at, LONG count) override;
    STDMETHOD_(void, OnEventsSwapped)(CStream*, LONG, LONG) override {}
    STDMETHOD_(void, OnStreamCleared)(CStream*, LONG) override {}

private:
    CStream* m_stream;
    BOOL m_registered;
};
