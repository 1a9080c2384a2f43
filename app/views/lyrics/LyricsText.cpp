/*
 * Carries lyrics between a track's events and editable text, and breaks text into lines for print.
 * BuildTextFromTrack draws tokens from TokenReader, joins them and notes which range of text
 * belongs to which tick, the table WordAtTime searches. ApplyTextToTrack goes the other way: it
 * splits the text and has CLyricsEdit lay the syllables on the notes in copies of the clips, which
 * Commit then swaps in. Both directions use "-" for a note without a syllable and kMinGap to
 * decide when a later note counts as a new one.
 */
#include "app/views/lyrics/LyricsText.h"

#include <algorithm>
#include <map>
#include <new>
#include <set>

#include "commands/DuperSwapper.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/TempoMarkerActions.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/MergedEventIter.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/mfc/Collections.h"

namespace lyrics {

namespace {

constexpr LONG kHintTrackClips = 15;
constexpr UINT kLyricsUndoName = 26300;

// One walk over the events of a single track.
class TrackWalk {
public:
    // The iterator is handed the address of m_tracks, which is declared before it and so is
    // destroyed after it.
    explicit TrackWalk(CTrack* track) {
        m_tracks.emplace(0, track);
        m_walk.Init(&m_tracks);
    }
    ~TrackWalk() { m_walk.Free(); }
    LONG SeekTo(LONG ticks) { return m_walk.SeekTo(ticks); }
    LONG Total() const { return m_walk.GetTotal(); }
    // The event at the position (its time relative to its clip) and its whole tick.
    const CEvent* At(LONG pos, LONG* ticks, CStream** clip = nullptr) {
        CStream* s = nullptr;
        LONG i = 0;
        LONGLONG t = 0;
        // A position that cannot be resolved gives null; IsNote and IsLyric accept that and answer
        // false, so the loops pass over it.
        if (!m_walk.GetAt(pos, &s, &i) || !m_walk.GetTickAt(pos, &t)) return nullptr;
        *ticks = static_cast<LONG>(std::clamp<LONGLONG>(t, -0x7FFFFFFFLL, 0x7FFFFFFFLL));
        if (clip) *clip = s;
        return s->GetEventAt(i);
    }

private:
    CMergedEventIter::TrackTable m_tracks;
    CMergedEventIter m_walk;
};

bool IsNote(const CEvent* e) { return e && e->GetKind() == EventKind::NOTE; }
bool IsLyric(const CEvent* e) { return e && e->GetKind() == EventKind::LYRIC; }

// The next token of the events: a lyric's text, or "-" for a note no lyric within the gap claims.
struct TokenReader {
    TrackWalk& walk;
    // time is the tick of the token last returned, and the next note is measured against it.
    LONG pos = 0, time = 0;
    int state = 0;  // 0 start, 1 go on, 2 look at the current event again

    // A note is held as pending until the following events decide about it. A lyric less than
    // kMinGap after it claims it and is returned in its place; a lyric or note at kMinGap or later
    // releases it as "-". That later event has not been used yet, so Placeholder sets state 2 and
    // the next call looks at it again without moving on.
    bool Next(std::u16string* token, bool* placeholder) {
        bool start = false;
        if (state == 0) {
            state = 1;
            // No token comes before the first, so the first note is accepted whatever its time.
            start = true;
            pos = walk.SeekTo(time);
        } else if (state == 1) {
            ++pos;
        } else {
            state = 1;
        }
        bool pending = false;
        LONG noteTime = 0;
        for (; pos < walk.Total(); ++pos) {
            LONG t = 0;
            const CEvent* e = walk.At(pos, &t);
            if (IsLyric(e)) {
                // Widened to LONGLONG because a note near the largest tick would overflow a LONG
                // here.
                if (pending && LONGLONG(t) >= LONGLONG(noteTime) + kMinGap) return Placeholder(noteTime, token, placeholder);
                const LPCWSTR text = e->PeekText();
                token->assign(text ? text : u"");
                *placeholder = false;
                // Notes less than kMinGap after this lyric count as sung with it and give no
                // placeholder.
                time = t;
                return true;
            }
            if (!IsNote(e)) continue;
            if (pending) {
                // A second note inside the gap, as in a chord, joins the pending one.
                if (LONGLONG(t) >= LONGLONG(noteTime) + kMinGap) return Placeholder(noteTime, token, placeholder);
            } else if (start || LONGLONG(t) >= LONGLONG(time) + kMinGap) {
                pending = true;
                noteTime = t;
            }
        }
        // The events ran out. A note still pending is returned as a last "-", and the call after
        // that finds nothing and ends the walk.
        if (!pending) return false;
        time = noteTime;
        token->assign(1, u'-');
        *placeholder = true;
        return true;
    }

private:
    bool Placeholder(LONG noteTime, std::u16string* token, bool* placeholder) {
        state = 2;
        time = noteTime;
        token->assign(1, u'-');
        *placeholder = true;
        return true;
    }
};

bool EndsSentence(char16_t c) { return c == u'!' || c == u'.' || c == u':' || c == u'?'; }

// A clip of the track that shares its events with another clip of the same track.
bool HasLinkedCloneInSameTrack(CTrack* track) {
    for (LONG i = 0; i < track->GetClipCount(); ++i) {
        CStream* clip = track->GetClipAt(i);
        CSet<CStream*>* linked = clip ? clip->GetLinkedStreams() : nullptr;
        if (!linked) continue;
        for (int k = 0; k < linked->GetCount(); ++k) {
            CStream* other = linked->GetAt(k);
            if (other && other != clip && other->GetTrack() == track) return true;
        }
    }
    return false;
}

// A null project, an unknown id and a failed lookup all give null.
CTrack* TrackOf(CSeq* project, LONG id) {
    const LONG index = project ? project->TrackIdToIndex(id) : -1;
    CTrack* track = nullptr;
    return index >= 0 && SUCCEEDED(project->GetTrack(index, &track)) ? track : nullptr;
}

// The lyrics written onto copies of the track's clips; nothing reaches the live project before the
// record is swapped in.
class CLyricsEdit final : public CUndoDupeAndSwap {
public:
    CLyricsEdit() : CUndoDupeAndSwap(kLyricsUndoName) {}
    // Has to succeed before Write, which does all its work through the record.
    BOOL Begin(CTrkEvtSelection* selection) { return MakeRecord(selection); }
    BOOL Write(LONG trackId, const std::vector<std::u16string>& tokens);

private:
    CStream* NewClip();
    // The clip (of the ones in use) whose range holds the time.
    CStream* CoveringClip(LONG ticks);
    BOOL FindNextNote(TrackWalk& walk, LONG* pos, LONG* time, bool* first, CStream** clip);
    BOOL Place(CStream* clip, const std::u16string& token, LONG ticks);

    CTrack* m_copy = nullptr;
    std::vector<CStream*> m_clips;  // the copies and new clips that stay in the track
    std::set<CStream*> m_placed;     // the clips that took a syllable
};

// Needs m_copy, so it cannot be used until Write has added the track. The clip is destroyed here
// if the record does not take it.
CStream* CLyricsEdit::NewClip() {
    CStream* clip = CStream::Create(m_copy, 0, CStream::kListedClip);
    if (!clip) return nullptr;
    if (!m_record->AddNewStream(clip)) {
        CStream::Destroy(clip);
        return nullptr;
    }
    m_clips.push_back(clip);
    return clip;
}

// Returns the first match. The window includes its start and excludes its end, in fixed units, so
// the tick is scaled first. Empty clips are passed over.
CStream* CLyricsEdit::CoveringClip(LONG ticks) {
    for (CStream* clip : m_clips) {
        if (clip->GetEventCount() == 0) continue;
        LONGLONG start = 0, end = 0;
        GetStreamWindow(clip, &start, &end);
        const LONGLONG at = LONGLONG(ticks) * xtime::kFixedPerTick;
        if (start <= at && at < end) return clip;
    }
    return nullptr;
}

// Moves to the next note that should take a syllable. The first call accepts the first note found;
// later calls need one at least kMinGap after *time, so the notes of a chord use up a single
// token. *time is both the last position and the result.
BOOL CLyricsEdit::FindNextNote(TrackWalk& walk, LONG* pos, LONG* time, bool* first, CStream** clip) {
    const bool firstCall = *first;
    if (firstCall) {
        *pos = walk.SeekTo(*time);
        *first = false;
    } else {
        ++*pos;
    }
    for (; *pos < walk.Total(); ++*pos) {
        LONG t = 0;
        CStream* holder = nullptr;
        if (!IsNote(walk.At(*pos, &t, &holder))) continue;
        if (firstCall || LONGLONG(t) >= LONGLONG(*time) + kMinGap) {
            *time = t;
            *clip = holder;
            return TRUE;
        }
    }
    // With no note left, the remaining syllables are spaced kNoNoteStep apart and stop at the
    // largest tick. If even the first call finds none, the time stays where it was.
    if (!firstCall) *time = static_cast<LONG>(std::min<LONGLONG>(LONGLONG(*time) + kNoNoteStep, 0x7FFFFFFF));
    return FALSE;
}

BOOL CLyricsEdit::Place(CStream* clip, const std::u16string& token, LONG ticks) {
    CEvent ev(EventKind::LYRIC, token.c_str());
    // The text is read back and compared: a token the event would hold in another form fails the
    // edit rather than changing the lyrics unnoticed.
    if (ev.GetKind() != EventKind::LYRIC || !ev.PeekText() || token != ev.PeekText()) return FALSE;
    ev.SetTicks(ticks);
    if (clip->GetEventCount() == 0) {
        if (!clip->AppendEvent(ev)) return FALSE;
    } else {
        LONG index = clip->FindEventByTicks(ticks, FALSE);
        // An index outside the clip means the end.
        if (index < 0 || index > clip->GetEventCount()) index = clip->GetEventCount();
        if (!clip->PlaceEvent(index, &ev)) return FALSE;
    }
    // Placed at its index, the clip stays in order; it is committed once, after the last syllable
    // (a commit sorts the whole clip, once a syllable made the write-back quadratic).
    m_placed.insert(clip);
    // The clip grows over a syllable placed past its end, so that it plays and is saved.
    LONGLONG start = 0, end = 0;
    GetStreamWindow(clip, &start, &end);
    // One tick past the syllable, since the window excludes its end: a syllable at tick 480 needs
    // the clip to reach tick 481.
    const LONGLONG reach = (LONGLONG(ticks) + 1) * xtime::kFixedPerTick;
    if (reach > end) clip->SetLength(CXTime(clip->GetAbsoluteStart().PeekConverter(), reach - start), 0);
    return TRUE;
}

// Copies the clips and the track, strips the old lyrics, then gives the tokens to the notes in
// order. Any failure returns FALSE with the copies half edited, so the caller must drop the edit
// and not commit it.
BOOL CLyricsEdit::Write(LONG trackId, const std::vector<std::u16string>& tokens) {
    CTrack* live = TrackOf(m_record->GetProject(), trackId);
    if (!live) return FALSE;
    const bool linked = HasLinkedCloneInSameTrack(live);
    const LONG count = live->GetClipCount();
    for (LONG i = 0; i < count; ++i) {
        CStream* copy = nullptr;
        if (!m_record->AddStream(live->GetClipAt(i), &copy) || !copy) return FALSE;
        m_clips.push_back(copy);
    }
    if (!m_record->AddTrack(trackId, &m_copy) || !m_copy) return FALSE;
    // Every lyric goes; a clip left empty goes too, unless it is the track's last.
    LONG left = count;
    for (auto it = m_clips.begin(); it != m_clips.end();) {
        CStream* clip = *it;
        std::vector<LONG> gone;
        // The indices are collected first and removed in one call, because removing during the
        // loop would shift those still to be visited.
        for (LONG k = 0; k < clip->GetEventCount(); ++k)
            if (IsLyric(clip->GetEventAt(k))) gone.push_back(k);
        if (!gone.empty()) clip->RemoveEventsAt(gone.data(), static_cast<LONG>(gone.size()));
        // left counts the clips still in the track. Of three clips holding nothing but lyrics, the
        // first two are removed and the third stays, empty.
        if (clip->GetEventCount() == 0 && left > 1) {
            if (!m_record->RemoveStream(clip)) return FALSE;
            --left;
            it = m_clips.erase(it);
        } else {
            ++it;
        }
    }
    // Where clips of the live track share events, no note's clip takes a syllable; one new clip
    // takes them all.
    CStream* single = linked ? NewClip() : nullptr;
    if (linked && !single) return FALSE;
    // Made after the old lyrics and emptied clips are gone, so the walk starts from the track as
    // it will be filled.
    TrackWalk walk(m_copy);
    LONG pos = 0, time = 0;
    bool first = true;
    for (const std::u16string& token : tokens) {
        CStream* noteClip = nullptr;
        const BOOL found = FindNextNote(walk, &pos, &time, &first, &noteClip);
        // In order of preference: the single clip, the clip of the note found, a clip covering the
        // time, and failing those a new one.
        CStream* clip = single ? single : found ? noteClip : CoveringClip(time);
        if (!clip) clip = NewClip();
        if (!clip) return FALSE;
        if (token == u"-") continue;  // the note is taken, nothing goes on it
        if (!Place(clip, token, time)) return FALSE;
        // The inserted syllable has shifted the positions behind it, so the place is found again
        // by time. Notes already passed at this time are then rejected by the gap test.
        pos = walk.SeekTo(time);
    }
    // m_placed is a set, so a clip that took many syllables is committed once.
    for (CStream* clip : m_placed) clip->CommitEdit();
    return SUCCEEDED(AddHint(kHintTrackClips, trackId, 0, nullptr)) ? TRUE : FALSE;
}

}  // namespace

// Fills locals and moves them out at the end, so a track whose text is too long, or a failed
// allocation, leaves both outputs as they were.
BOOL BuildTextFromTrack(CTrack* track, bool japanese, std::u16string* out, std::vector<WordTime>* words) {
    if (!track || !out || !words) return FALSE;
    try {
        TrackWalk walk(track);
        TokenReader reader{walk};
        std::u16string text, token;
        std::vector<WordTime> table;
        bool hyphen = false, placeholder = false;
        const size_t limit = kTextChars - 1;
        while (reader.Next(&token, &placeholder)) {
            // For a token of nothing but spaces the search gives npos; the minimum turns that into
            // its whole length and the token becomes empty.
            const size_t lead = std::min(token.find_first_not_of(u' '), token.size());
            token.erase(0, lead);
            // A space separates tokens except after a hyphen or a line break. After a sentence's
            // end a second one follows outside Japanese, so "Amen." and "So" join as "Amen.  So".
            if (!text.empty() && !hyphen && text.back() != u'\n') {
                text += u' ';
                if (!japanese && text.size() >= 2 && EndsSentence(text[text.size() - 2])) text += u' ';
            }
            // A placeholder's own "-" does not count as a syllable's hyphen. "la", a bare note and
            // "la" give "la - la", while "A-", a bare note and "men" give "A--men";
            // SplitLyricWords cuts both back into the same tokens.
            if (!placeholder) hyphen = !token.empty() && token.back() == u'-';
            const LONG start = static_cast<LONG>(text.size());
            // A line break becomes CR LF, and a stray CR is dropped. Spaces at the token's end,
            // before a break or before another space go too, while a single inner space stays.
            for (size_t i = 0; i < token.size(); ++i) {
                const char16_t c = token[i];
                if (c == u'\n') {
                    text += u"\r\n";
                } else if (c == u'\r') {
                } else if (c == u' ' && (i + 1 == token.size() || token[i + 1] == u'\n' || token[i + 1] == u'\r' ||
                                         token[i + 1] == u' ')) {
                } else {
                    text += c;
                }
                if (text.size() > limit) return FALSE;
            }
            if (text.size() > limit) return FALSE;
            LONG end = static_cast<LONG>(text.size());
            // The word's range leaves out its line break: "so\n" at 0 adds four characters but is
            // recorded as 0 to 2. A token that added no text gets no entry.
            if (!token.empty() && token.back() == u'\n' && end - start >= 2) end -= 2;
            if (end > start) table.push_back({reader.time, start, end});
        }
        *out = std::move(text);
        *words = std::move(table);
        return TRUE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

BOOL ApplyTextToTrack(CTrkEvtSelection* selection, LONG trackId, const std::u16string& text, bool japanese) {
    // Declared outside the try so that the handler can delete it; it may still be null there.
    CLyricsEdit* edit = nullptr;
    try {
        const std::vector<std::u16string> tokens = SplitLyricWords(text, japanese);
        edit = new (std::nothrow) CLyricsEdit();
        // The steps depend on one another in this order. If one fails the edit is deleted here;
        // after a successful Commit it is not.
        if (!edit || !edit->Begin(selection) || !edit->Write(trackId, tokens) || !edit->Commit()) {
            delete edit;
            return FALSE;
        }
        return TRUE;
    } catch (const std::bad_alloc&) {
        delete edit;
        return FALSE;
    }
}

// Gives the last word that starts at or before the tick, or the first when the tick lies before
// them all. With words at 0, 480 and 960, tick 500 gives index 1. An empty table gives -1.
int WordAtTime(const std::vector<WordTime>& words, LONG ticks) {
    if (words.empty()) return -1;
    int chosen = 0;
    for (size_t i = 0; i < words.size(); ++i)
        if (words[i].ticks <= ticks) chosen = static_cast<int>(i);
    return chosen;
}

// Drops hyphens together with the spaces after them, joining syllables: "A-men" prints as "Amen"
// and "la - la" as "la la".
std::u16string PrintedLyrics(const std::u16string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'-') {
            out.push_back(text[i]);
            continue;
        }
        while (i + 1 < text.size() && text[i + 1] == u' ') ++i;
    }
    return out;
}

// Fills lines greedily, measuring the whole candidate line rather than adding up word widths. Runs
// of spaces shrink to one.
std::vector<std::u16string> PrintLines(const std::u16string& text, int width,
                                       const std::function<int(const std::u16string&)>& measure) {
    std::vector<std::u16string> lines;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(u'\n', at);
        if (end == std::u16string::npos) end = text.size();
        std::u16string paragraph = text.substr(at, end - at);
        if (!paragraph.empty() && paragraph.back() == u'\r') paragraph.pop_back();
        std::u16string line;
        size_t p = 0;
        bool any = false;
        while (p < paragraph.size()) {
            while (p < paragraph.size() && paragraph[p] == u' ') ++p;
            if (p >= paragraph.size()) break;
            size_t q = paragraph.find(u' ', p);
            if (q == std::u16string::npos) q = paragraph.size();
            const std::u16string word = paragraph.substr(p, q - p);
            const std::u16string longer = line.empty() ? word : line + u' ' + word;
            // An empty line takes its word unmeasured, so a word wider than the page stands whole
            // on its own line.
            if (!line.empty() && measure(longer) > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = longer;
            }
            any = true;
            p = q;
        }
        // A blank paragraph prints as an empty line unless the text ends there: "a\n\nb" gives
        // three lines, "a\n" just one.
        if (any || end < text.size()) lines.push_back(line);
        if (end >= text.size()) break;
        at = end + 1;
    }
    return lines;
}

}  // namespace lyrics
