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

// One side of a crossfade as the planner sees it, in samples: the visible window's edges (also
// taken in seconds rounded to 100 ns, where the overlap is measured), the window's length and the
// fades.
struct CrossfadeSpan {
    LONGLONG start = 0, end = 0;
    LONGLONG roundedStart = 0, roundedEnd = 0;
    LONGLONG length = 0;
    LONG fadeIn = 0, fadeOut = 0;
};

// The fades an edited clip and a clip it partly overlaps take from their crossfade.
struct CrossfadeFades {
    LONG editedIn = 0, editedOut = 0, otherIn = 0, otherOut = 0;
};

// 1 when the edited clip starts inside the other and ends after it (it fades in), 2 when the
// other starts inside the edited one and ends after it (the edited one fades out), 0 otherwise:
// clips that start or end together, or lie one inside the other, do not crossfade. The side
// found is flagged even when the side mode (1 the edited clip's start only, 2 its end only)
// passes it over. Each clip keeps its other fade as far as it fits beside the overlap.
int PlanCrossfade(const CrossfadeSpan& edited, const CrossfadeSpan& other, int sideMode, BOOL* left, BOOL* right,
                  CrossfadeFades* out);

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
    // The two clips of a boundary drag (side 2: clip is the earlier) crossfaded over their
    // overlap; FALSE when nothing crossfades.
    BOOL CrossfadePartners(CStream* clip, int side, CStream* partner);
    // Every clip with a window entry crossfaded with each audio clip of its lane that it partly
    // overlaps (see PlanCrossfade; side mode 1 its start only, 2 its end only, else both),
    // scanning its track's clips in order until both sides have been met. Clips with window
    // entries are not partners: their own windows are being edited. A partner gets a fade-only
    // entry, reported once in partners with the fades it had; a fade that was 0 takes the given
    // curve, as a proposal the commit applies.
    void ComputeCrossfades(int sideMode, LONG fadeInCurve, LONG fadeOutCurve, std::vector<Crossfade>* partners);
    // The curves a crossfade proposes for the clip's fades; 0 where it keeps its own.
    void GetProposedCurves(CStream* s, LONG* fadeInCurve, LONG* fadeOutCurve) const;

private:
    struct Entry {
        CXTime origin, start, length;
        LONG fadeIn = 0, fadeOut = 0;
        LONG curveIn = 0, curveOut = 0;
        // FALSE: a neighbour's entry, which only carries fades.
        bool window = true;
    };
    const Entry* Find(CStream* s) const;
    Entry* Own(CStream* s);
    CrossfadeSpan SpanOf(CStream* s);

    std::map<CStream*, Entry> m_entries;
};
