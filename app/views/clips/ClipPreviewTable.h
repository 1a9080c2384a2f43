// The working windows and fades of the clips a mouse tool is editing, kept by the clips pane while
// the button is held. The pane paints clip extents, fades and contents through it, so a drag
// shows the edit before anything is committed; a clip without an entry answers with its own
// values. An automatic crossfade gives the neighbour an entry too, its window its own.
// User-interface thread only.
#pragma once

#include <map>
#include <vector>

#include "model/XTime.h"

class CEvent;
class CStream;

class ClipPreviewTable {
public:
    // A neighbour an automatic crossfade touched, with the fades it had before.
    struct Crossfade {
        CStream* neighbour = nullptr;
        LONG savedIn = 0, savedOut = 0;
    };

    // Creates or replaces the clip's entry: where its contents count from, its window's start
    // (from the origin) and length, its fades in samples.
    void Put(CStream* s, const CXTime& origin, const CXTime& start, const CXTime& length, LONG fadeIn, LONG fadeOut);
    void Clear() { m_entries.clear(); }
    bool IsEmpty() const { return m_entries.empty(); }
    bool Has(CStream* s) const { return m_entries.count(s) != 0; }
    // Every clip with an entry.
    std::vector<CStream*> Streams() const;

    // Absolute window edges, fixed-point ticks and samples.
    LONGLONG GetAbsStartTicks(CStream* s) const;
    LONGLONG GetAbsEndTicks(CStream* s) const;
    void GetAbsSamples(CStream* s, LONGLONG* start, LONGLONG* end) const;
    // An audio clip's fades in samples (0 for any other clip).
    void GetFades(CStream* s, LONG* fadeIn, LONG* fadeOut) const;
    // The clip's snap offset in samples, as the edit in progress leaves it: how far its origin
    // lies after its window's start (0 for a clip counted in ticks).
    LONGLONG GetSnapOffset(CStream* s) const;
    // The event at the index with its absolute time, moved with the contents of a slip.
    CEvent* GetEventAt(CStream* s, LONG index, LONGLONG* absTicks) const;
    // The absolute samples the audio event at the index covers, moved likewise.
    CEvent* GetAudioSampleRange(CStream* s, LONG index, LONGLONG* first, LONGLONG* end) const;

    // The earlier clip fades out and the later one fades in over length samples; each one's
    // other fade is cut to fit beside it.
    void SetCrossfade(LONG length, CStream* later, CStream* earlier);
    // The clip's dragged edge (side 1 start, 2 end) crossfaded with what it now overlaps: with
    // partner, the other clip of a boundary drag, over their overlap; else the neighbouring
    // audio clip of its lane that the edge reaches deepest into (clips with window entries are
    // not neighbours). Reports a neighbour it gave an entry; FALSE when nothing crossfades.
    BOOL ComputeAutoCrossfades(CStream* clip, int side, CStream* partner, std::vector<Crossfade>* out);

private:
    struct Entry {
        CXTime origin, start, length;
        LONG fadeIn = 0, fadeOut = 0;
        // FALSE: a neighbour's entry, which only carries fades.
        bool window = true;
    };
    const Entry* Find(CStream* s) const;
    Entry* Own(CStream* s);

    std::map<CStream*, Entry> m_entries;
};
