// Which of a stream's events changed, by index, so that a copy of them made earlier (the played
// clips) is brought up to date by re-reading only the changed spans. Every edit takes a number
// from one process-wide count, so a number seen for a stream that is gone never matches the
// stream made at its address after it.
#pragma once

#include <cstdint>

#include "platform/win/Types.h"

class CEventEditLog {
public:
    CEventEditLog();
    // The number of the last edit (or of the log's making).
    uint64_t Last() const { return m_last; }
    // The events from index first on changed, save the last `tail` of the `count` the stream
    // holds after the edit.
    void Note(LONG first, LONG tail, LONG count);
    // Anything may have changed.
    void NoteAll(LONG count) { Note(0, 0, count); }
    // each(first, tail, count) for every edit after `seen`, oldest first. FALSE (and no call) when
    // that is no longer known: too many edits since, or `seen` was never this log's.
    template <class F>
    BOOL Since(uint64_t seen, F each) const {
        if (seen == m_last) return TRUE;
        if (seen < m_lost || seen > m_last) return FALSE;
        for (int k = 0; k < kSpans; ++k) {
            const Span& span = m_spans[(m_next + k) % kSpans];
            if (span.edit > seen) each(span.first, span.tail, span.count);
        }
        return TRUE;
    }

private:
    struct Span {
        uint64_t edit;
        LONG first, tail, count;
    };
    static constexpr int kSpans = 16;
    Span m_spans[kSpans] = {};
    int m_next = 0;
    uint64_t m_last;
    uint64_t m_lost;  // spans up to this edit are gone from the log
};
