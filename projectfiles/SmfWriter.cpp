#include "projectfiles/SmfWriter.h"

#include <algorithm>
#include <string>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/AutomationIds.h"
#include "model/MarkerMap.h"
#include "model/MidiArith.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/SeqBag.h"
#include "model/SeqBagSet.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "model/StreamLoopRemix.h"
#include "model/Strip.h"
#include "model/TempoMap.h"
#include "model/TimeInterfaces.h"
#include "model/TimeServer.h"
#include "model/Track.h"
#include "platform/mfc/String.h"
#include "platform/win/Text.h"
#include "projectfiles/MidiFileOptions.h"
#include "projectfiles/SmfReader.h"
#include "projectfiles/SmfWriteStream.h"
#include "seqengine/MidiConvert.h"
#include "seqengine/PumpQueues.h"
#include "seqengine/SysxBank.h"

namespace {

constexpr size_t kMaxText = 32767;
constexpr LONG kNoTime = 0x7FFFFFFF;

// Merge sources; on equal times the lower one goes first.
enum Source : int { kMeter = 0, kTempo = 1, kRawBlock = 2, kMarker = 3, kNoteOff = 4, kClip = 5, kLyric = 6 };

// One piece of an item: bytes that follow a delta. The first piece of an item gets the merge
// delta; the later ones their own (counted in the clock, so no time drifts after them).
struct Piece {
    LONG delta = 0;
    std::vector<BYTE> bytes;
};

std::string Ansi(const std::u16string& s) { return s.size() > kMaxText ? std::string() : Utf16ToAnsi(s); }
std::u16string Wide(const CString& s) { return std::u16string(s.GetString()); }

// FF, the type, the length as a variable-length quantity, the data (the delta goes before it
// where the event is merged into its chunk).
std::vector<BYTE> SmfWriteMetaEvent(BYTE type, const BYTE* data, size_t length) {
    std::vector<BYTE> out{0xFF, type};
    AppendVarLen(&out, static_cast<LONG>(length));
    out.insert(out.end(), data, data + length);
    return out;
}

// A text-class meta event, also for an empty text.
std::vector<BYTE> SmfWriteTextMeta(BYTE type, const std::string& data) {
    return SmfWriteMetaEvent(type, reinterpret_cast<const BYTE*>(data.data()), data.size());
}

// The port event; callers write it only with "UseCableMetaEvents" on.
std::vector<BYTE> SmfWritePortMeta(LONG port) {
    const BYTE b = static_cast<BYTE>(port);
    return SmfWriteMetaEvent(0x21, &b, 1);
}

// The F0 ... F7 messages of a buffer as F0 events; the first with the given delta, the others
// with 0. Data that does not start with F0, or a message without its F7, ends the walk.
void SmfWriteSysxBuffer(const BYTE* p, size_t n, LONG delta, std::vector<Piece>* out) {
    size_t s = 0;
    while (p && s < n && p[s] == 0xF0) {
        size_t f = s + 1;
        while (f < n && p[f] != 0xF7) ++f;
        if (f >= n) break;
        Piece piece;
        piece.delta = out->empty() ? delta : 0;
        piece.bytes.push_back(0xF0);
        AppendVarLen(&piece.bytes, static_cast<LONG>(f - s));
        piece.bytes.insert(piece.bytes.end(), p + s + 1, p + f + 1);
        out->push_back(std::move(piece));
        s = f + 1;
    }
}

// A bank's messages, framed by port events when cable meta events are on. Empty when the bank
// is not there, its number is outside 0..8191, or it holds no complete message.
std::vector<Piece> SmfWriteSysxBank(CSeq* seq, LONG number, const MidiFileOptions& opt) {
    std::vector<Piece> out;
    CSysxBank* bank = number >= 0 && number <= 8191 ? seq->FindSysxBank(static_cast<SHORT>(number)) : nullptr;
    if (!bank) return out;
    std::vector<Piece> msgs;
    SmfWriteSysxBuffer(bank->GetData(), bank->GetLength(), 0, &msgs);
    if (msgs.empty()) return out;
    if (opt.useCableMetaEvents) out.push_back({0, SmfWritePortMeta(bank->GetPort())});
    for (Piece& m : msgs) out.push_back(std::move(m));
    if (opt.useCableMetaEvents && bank->GetPort() > 0) out.push_back({1, SmfWritePortMeta(0)});
    return out;
}

// The note-offs that written notes still owe, earliest first, and among equal times in the order
// the notes went out.
class CNoteOffQueue {
public:
    struct Off {
        LONG tick;
        size_t order;
        BYTE status, key;
    };
    BOOL IsEmpty() const { return m_heap.empty(); }
    const Off& Peek() const { return m_heap.front(); }
    void Push(LONG tick, BYTE status, BYTE key) {
        m_heap.push_back({tick, m_next++, status, key});
        std::push_heap(m_heap.begin(), m_heap.end(), Later);
    }
    Off Pop() {
        std::pop_heap(m_heap.begin(), m_heap.end(), Later);
        const Off off = m_heap.back();
        m_heap.pop_back();
        return off;
    }

private:
    static bool Later(const Off& a, const Off& b) { return a.tick != b.tick ? a.tick > b.tick : a.order > b.order; }
    std::vector<Off> m_heap;
    size_t m_next = 0;
};

// Model ticks (960 per quarter) to the file's division, truncated.
LONG ToFileTicks(LONG tick, LONG division) {
    if (division == 960) return tick;
    return static_cast<LONG>(static_cast<LONGLONG>(tick) * division / 960);
}

class CExportScratch;
void SmfWriteTrackChunk(CSmfWriteStream* out, CExportScratch& scratch, LONG* status);

// The events of one track chunk as they are collected, one per save and emptied for each chunk.
// Items keep their bytes in one arena, so that queueing an event allocates nothing once the arena
// has grown; they go out by time, then source, then the order in which they came. The note-offs
// that notes bring are queued as they are written.
class CExportScratch {
public:
    CExportScratch(LONG division, const MidiFileOptions& opt) : m_division(division), m_opt(opt) {}
    // Ready for the next chunk; the arena keeps its room.
    void Clear() {
        m_items.clear();
        m_pieces.clear();
        m_bytes.clear();
        m_head.clear();
        m_headerTicks = 0;
    }

    void Add(LONG tick, int source, BYTE what, std::vector<Piece> pieces, LONG offTick = -1) {
        if (pieces.empty()) return;
        Item& it = NewItem(tick, source, what, offTick);
        for (const Piece& p : pieces) PutPiece(it, p.delta, p.bytes.data(), p.bytes.size());
    }
    void AddBytes(LONG tick, int source, const std::vector<BYTE>& bytes) { AddBytes(tick, source, bytes.data(), bytes.size()); }
    void AddBytes(LONG tick, int source, const BYTE* p, size_t n) { PutPiece(NewItem(tick, source, kMetaLike, -1), 0, p, n); }
    void AddChannel(LONG tick, const std::vector<BYTE>& bytes) { AddChannel(tick, bytes.data(), bytes.size()); }
    void AddChannel(LONG tick, const BYTE* p, size_t n) { PutPiece(NewItem(tick, kClip, kChannelMsg, -1), 0, p, n); }
    // A note, with the tick of its note-off; velocity 0 (an off that closed no note) goes out once.
    void AddNote(LONG tick, BYTE status, BYTE key, BYTE velocity, LONG offTick) {
        const BYTE b[3] = {status, key, velocity};
        PutPiece(NewItem(tick, kClip, velocity == 0 ? kChannelMsg : kNote, offTick), 0, b, 3);
    }
    // Status, then four number/value pairs.
    void AddRpn(LONG tick, const BYTE (&b)[9]) { PutPiece(NewItem(tick, kClip, kRpn, -1), 0, b, 9); }
    // Written at the chunk's start with the given delta, before the merged events; the deltas
    // count in the clock.
    void Header(const std::vector<BYTE>& bytes, LONG delta = 0) {
        AppendVarLen(&m_head, delta);
        m_head.insert(m_head.end(), bytes.begin(), bytes.end());
        m_headerTicks += delta;
    }
    void HeaderPieces(const std::vector<Piece>& pieces, LONG firstDelta) {
        for (size_t i = 0; i < pieces.size(); ++i) Header(pieces[i].bytes, i == 0 ? firstDelta : pieces[i].delta);
    }
    // Lyrics in the syllable convention: hyphens removed, a blank at word ends, line breaks as
    // lyrics of their own.
    void SmfWriteLyric(LONG tick, const std::u16string& text) {
        if (!m_opt.rolandStyleLyrics) {
            AddBytes(tick, kLyric, SmfWriteTextMeta(0x05, Ansi(text)));
            return;
        }
        std::u16string syllable;
        size_t i = 0;
        BOOL hyphen = FALSE;
        for (; i < text.size() && syllable.size() < 254; ++i) {
            const char16_t c = text[i];
            if (c == u'\r' || c == u'\n' || c == u' ') break;
            if (c == u'-') {
                hyphen = TRUE;
                break;
            }
            syllable += c;
        }
        // A syllable that does not continue into the next one ends its word with a blank.
        if (!hyphen) syllable += u' ';
        std::vector<Piece> pieces{{0, SmfWriteTextMeta(0x05, Ansi(syllable))}};
        BOOL first = TRUE;
        for (; i < text.size(); ++i) {
            if (text[i] == u'\r' || text[i] == u'\n') {
                pieces.push_back({0, SmfWriteTextMeta(0x05, first ? "\r" : "\n")});
                first = FALSE;
            }
        }
        Add(tick, kLyric, kMetaLike, std::move(pieces));
    }
    enum : BYTE { kMetaLike, kChannelMsg, kNote, kRpn };

private:
    struct Piece0 {
        LONG delta;
        size_t at;
        size_t length;
    };
    struct Item {
        LONG tick;  // model ticks
        int source;
        BYTE what;
        LONG offTick;  // a note: the tick of its note-off
        size_t firstPiece;
        size_t pieceCount;
    };
    Item& NewItem(LONG tick, int source, BYTE what, LONG offTick) {
        m_items.push_back({std::clamp<LONG>(tick, 0, kNoTime - 1), source, what, offTick, m_pieces.size(), 0});
        return m_items.back();
    }
    void PutPiece(Item& it, LONG delta, const BYTE* p, size_t n) {
        m_pieces.push_back({delta, m_bytes.size(), n});
        m_bytes.insert(m_bytes.end(), p, p + n);
        ++it.pieceCount;
    }
    friend void SmfWriteTrackChunk(CSmfWriteStream* out, CExportScratch& scratch, LONG* status);
    LONG m_division;
    const MidiFileOptions& m_opt;
    std::vector<Item> m_items;
    std::vector<Piece0> m_pieces;
    std::vector<BYTE> m_bytes;
    LONG m_headerTicks = 0;
    std::vector<BYTE> m_head;
    std::vector<LONG> m_order;
    CNoteOffQueue m_offs;
};

// Writes the collected events as one "MTrk" chunk.
void SmfWriteTrackChunk(CSmfWriteStream* out, CExportScratch& scratch, LONG* status) {
    const std::vector<CExportScratch::Item>& items = scratch.m_items;
    const std::vector<CExportScratch::Piece0>& allPieces = scratch.m_pieces;
    const std::vector<BYTE>& arena = scratch.m_bytes;
    const LONG division = scratch.m_division;
    SmfWriteRawDword(out, "MTrk", status);
    const ULONGLONG at = out->GetPosition();
    SmfWriteRawDword(out, "\0\0\0\0", status);
    out->Put(scratch.m_head.data(), scratch.m_head.size());
    // The items by time, source and arrival; the note-offs join through a heap of their own,
    // since they arrive after every item queued here. The order and the queue keep their room
    // from chunk to chunk (the queue is empty after every chunk).
    std::vector<LONG>& order = scratch.m_order;
    order.resize(items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<LONG>(i);
    auto before = [&items](LONG a, LONG b) {
        const CExportScratch::Item& x = items[static_cast<size_t>(a)];
        const CExportScratch::Item& y = items[static_cast<size_t>(b)];
        if (x.tick != y.tick) return x.tick < y.tick;
        return x.source < y.source;
    };
    // Most chunks arrive in order already.
    if (!std::is_sorted(order.begin(), order.end(), before)) std::stable_sort(order.begin(), order.end(), before);
    CNoteOffQueue& offs = scratch.m_offs;
    // The clock never runs backwards, so file times never drift from model times.
    LONG last = scratch.m_headerTicks;
    BYTE running = 0;
    auto putStatus = [&](BYTE st) {
        if (st != running) out->Put(st);
        running = st;
    };
    size_t next = 0;
    while (next < order.size() || !offs.IsEmpty()) {
        const CExportScratch::Item* it = next < order.size() ? &items[static_cast<size_t>(order[next])] : nullptr;
        // A note-off goes first on an earlier tick, or on the same tick before an item of a
        // later source.
        if (!offs.IsEmpty() && (!it || offs.Peek().tick < it->tick || (offs.Peek().tick == it->tick && it->source > kNoteOff))) {
            const CNoteOffQueue::Off off = offs.Pop();
            const LONG t = ToFileTicks(off.tick, division);
            out->PutVarLen(t > last ? t - last : 0);
            last = std::max(last, t);
            putStatus(off.status);
            out->Put(off.key);
            out->Put(0);
            continue;
        }
        ++next;
        const LONG t = ToFileTicks(it->tick, division);
        const CExportScratch::Piece0* pieces = &allPieces[it->firstPiece];
        if (it->what == CExportScratch::kRpn) {
            // Four controllers a tick apart, ending at the event's time; where the clock is
            // already past their place they share its tick, so nothing after them is delayed.
            const BYTE* b = &arena[pieces[0].at];
            for (int k = 0; k < 4; ++k) {
                const LONG when = std::max<LONG>(last, t - 3 + k);
                out->PutVarLen(when - last);
                last = when;
                putStatus(b[0]);
                out->Put(b[1 + 2 * k]);
                out->Put(b[2 + 2 * k]);
            }
            continue;
        }
        out->PutVarLen(t > last ? t - last : 0);
        last = std::max(last, t);
        for (size_t i = 0; i < it->pieceCount; ++i) {
            const CExportScratch::Piece0& piece = pieces[i];
            const BYTE* b = &arena[piece.at];
            if (i > 0) {
                out->PutVarLen(piece.delta);
                last += piece.delta;
            }
            if (it->what == CExportScratch::kMetaLike) {
                out->Put(b, piece.length);
                running = 0;
            } else {
                putStatus(b[0]);
                out->Put(b + 1, piece.length - 1);
            }
        }
        if (it->what == CExportScratch::kNote) {
            // Every note-off is kept, however many notes overlap.
            const BYTE* b = &arena[pieces[0].at];
            offs.Push(std::clamp<LONG>(it->offTick, 0, kNoTime - 1), b[0], b[1]);
        }
    }
    static const BYTE kEnd[4] = {0x00, 0xFF, 0x2F, 0x00};
    out->Put(kEnd, 4);
    out->Patch32(at, static_cast<DWORD>(out->GetPosition() - at - 4), TRUE);
    if (out->Failed() && *status == kSmfOk) *status = kSmfWriteError;
}


// The empty measures in front of a General MIDI file's music that make room for its reset and
// setup messages; 0 ticks when there is none.
struct LeadIn {
    BOOL on = FALSE;
    LONG ticks = 0;
    LONG measures = 0;
};

std::vector<CTrack*> RegularTracks(CSeq* project) {
    std::vector<LONG> ids;
    if (FAILED(project->GetTrackIds(&ids, FALSE))) ids.clear();
    // Without a display order from the topology the tracks go out by id.
    const LONG count = project->GetTrackCount(FALSE);
    if (static_cast<LONG>(ids.size()) < count) {
        ids.clear();
        for (LONG id = 0; id < 65536 && static_cast<LONG>(ids.size()) < count; ++id)
            if (id != CSeq::kSystemTrackId && project->HasTrackId(id)) ids.push_back(id);
    }
    std::vector<CTrack*> tracks;
    for (LONG id : ids) {
        CTrack* t = nullptr;
        if (SUCCEEDED(project->GetTrackById(id, &t)) && t && !t->IsSystemTrack()) tracks.push_back(t);
    }
    return tracks;
}

BOOL IsResetBank(CSysxBank* bank) { return bank && IdentifyResetSysx(bank->GetData(), bank->GetLength(), nullptr); }

// A clip's events that the file takes: MIDI clips only, inside the clip's window.
template <typename F>
// f(event, its absolute time in fixed-point ticks, velocity offset of the clip's velocity envelope
// at the event); events inside the
// window only, and none where the clip's mute envelope is above 0.5.
void ForEachExportEvent(CTrack* track, F f) {
    for (LONG c = 0; c < track->GetClipCount(); ++c) {
        CStream* clip = track->GetClipAt(c);
        if (!clip) continue;
        const LONG kind = clip->GetStreamKind();
        if (kind == 1 || kind == 2) continue;  // audio and shape clips
        ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
        CStream* velocity = clip->FindClipEnvelope(PARAM_TYPE_VEL_OFFSET);
        CStream* mute = clip->FindClipEnvelope(PARAM_TYPE_MUTE);
        // A clip whose origin and window are musical holds its musical events at the origin plus
        // their own ticks: those are read in place, the window compared in ticks.
        const CXTime& origin = clip->GetAbsoluteStart();
        const CXTime& start = clip->GetAbsStart();
        const CXTime& end = clip->GetAbsEnd();
        const BOOL musical = origin.IsMusical() && start.IsMusical() && end.IsMusical();
        const LONGLONG originFixed = musical ? origin.GetFixedTicks() : 0;
        const LONGLONG startFixed = musical ? start.GetFixedTicks() : 0;
        const LONGLONG endFixed = musical ? end.GetFixedTicks() : 0;
        CStreamImp* store = clip->GetStore();
        CEvent copy;
        for (LONG i = 0; i < clip->GetEventCount(); ++i) {
            const CEvent* stored = store ? store->GetEventAt(i) : nullptr;
            LONGLONG abs = 0;
            const CEvent* e = stored;
            if (musical && stored && stored->IsMusicalTime() && stored->kind != EventKind::SHAPE && stored->kind != EventKind::WAVE) {
                abs = originFixed + stored->GetFixedTicks();
                if (abs < startFixed || abs >= endFixed) continue;
                if (!velocity && !mute) {
                    if (!f(*e, abs, 0)) break;
                    continue;
                }
            } else {
                clip->GetAbsoluteEvent(&copy, i);
                e = &copy;
                abs = copy.GetFixedTicks();
                if (!clip->ContainsTime(CXTime(conv, abs))) continue;
            }
            const CXTime at(conv, abs);
            // The lookup moves its time argument to the point it read: a fresh copy for each.
            const LONGLONG ref = (velocity || mute) ? at.GetRefTime() : 0;
            LONGLONG when = ref;
            double v = 0.0;
            if (mute && SUCCEEDED(mute->GetAutomationValueAt(&when, &v)) && v > 0.5) continue;
            LONG offset = 0;
            when = ref;
            if (velocity && e->GetKind() == EventKind::NOTE && SUCCEEDED(velocity->GetAutomationValueAt(&when, &v)))
                offset = PumpEnvelopeVelocityOffset(v);
            if (!f(*e, abs, offset)) break;
        }
    }
}

LeadIn ComputeSetupLeadIn(CSeq* seq, const MidiFileOptions& opt) {
    LeadIn lead;
    if (!opt.generalMidiSmfs) return lead;
    BOOL anyReset = FALSE;
    BOOL resetAtStart = FALSE;
    for (int i = 0; i < seq->GetSysxBankCount(); ++i) {
        CSysxBank* bank = seq->GetSysxBankAt(i);
        if (!IsResetBank(bank)) continue;
        anyReset = TRUE;
        if (bank->GetAutoSend()) {
            resetAtStart = TRUE;
            break;
        }
    }
    if (!anyReset) return lead;
    LONGLONG earliest = kNoTime;
    for (CTrack* track : RegularTracks(seq)) {
        const LONG offset = track->GetStrip().GetTimeOffset();
        ForEachExportEvent(track, [&](const CEvent& e, LONGLONG abs, LONG) {
            const LONGLONG tick = ((abs + 0x8000) >> 16) + offset;
            if (e.GetKind() == EventKind::NOTE) {
                earliest = std::min(earliest, tick);
                return false;  // the clip's first note ends its walk
            }
            if (e.GetKind() == EventKind::SYSX && tick == 0 && IsResetBank(seq->FindSysxBank(static_cast<SHORT>(e.value16))))
                resetAtStart = TRUE;
            return true;
        });
    }
    if (!resetAtStart) return lead;
    lead.on = TRUE;
    CMeterMap* mm = seq->GetMeterMap();
    if (!mm || mm->GetCount() < 1) return lead;
    const MeterEntry* first = mm->GetEntry(0);
    const LONG noteTick = static_cast<LONG>(std::clamp<LONGLONG>(earliest, 0, kNoTime));
    LONGLONG m = mm->MbtToTicks(nullptr, mm->TicksToMeasure(noteTick), 1, 0);
    while (m < 4LL * first->ticksPerBeat && first->ticksPerMeasure > 0) {
        ++lead.measures;
        lead.ticks += first->ticksPerMeasure;
        m += first->ticksPerMeasure;
    }
    return lead;
}

// Where a track's setup goes with the lead-in: the second beat of the first measure, a few ticks
// apart per channel (k: 0 and 1 bank selects, 2 program, 3 controllers).
LONG SetupTick(CSeq* seq, const LeadIn& lead, LONG channel, LONG k) {
    if (!lead.on) return 0;
    CMeterMap* mm = seq->GetMeterMap();
    if (!mm || mm->GetCount() < 1) return 5 * channel + k;
    return mm->MbtToTicks(nullptr, mm->GetEntry(0)->measure, 2, 5 * channel + k);
}

LONG ShiftTick(LONG tick, const LeadIn& lead) {
    return static_cast<LONG>(std::clamp<LONGLONG>(static_cast<LONGLONG>(tick) + lead.ticks, 0, kNoTime - 1));
}

struct LoopInfo {
    BOOL present = FALSE;
    LONG beats = 0, followPitch = 0, rootNote = 0;
};

void AddConductor(CExportScratch& w, CSeq* seq, const MidiFileOptions& opt, const LeadIn& lead,
                  const LoopInfo& loop) {
    if (loop.present)
        w.Header({0xFF, 0x7F, 0x09, 0x00, 0x01, 0x21, 0x10, 0x03, static_cast<BYTE>((loop.beats >> 7) & 0x7F),
                  static_cast<BYTE>(loop.beats & 0x7F), static_cast<BYTE>(loop.followPitch & 1),
                  static_cast<BYTE>(loop.rootNote & 0x0F)});
    // Title, Subtitle, Copyright, Author, Instructions.
    static const std::pair<int, BYTE> kTexts[] = {{0, 0x03}, {1, 0x03}, {4, 0x02}, {3, 0x01}, {2, 0x01}};
    for (const auto& [index, type] : kTexts)
        if (!seq->m_info[index].IsEmpty()) w.Header(SmfWriteTextMeta(type, Ansi(Wide(seq->m_info[index]))));
    // Notes: one text event per line (at most 254 characters), each ending in LF.
    std::u16string notes = Wide(seq->m_notes);
    if (!notes.empty() && notes[0] == u'@') notes.erase(0, 1);
    size_t i = 0;
    while (i < notes.size()) {
        while (i < notes.size() && (notes[i] == u'\r' || notes[i] == u'\n')) ++i;
        size_t j = i;
        while (j < notes.size() && notes[j] != u'\r' && notes[j] != u'\n') ++j;
        if (j > i) w.Header(SmfWriteTextMeta(0x01, Ansi(notes.substr(i, std::min<size_t>(j - i, 254))) + "\n"));
        i = j;
    }
    CTempoMap* tm = seq->GetTempoMap();
    if (tm && tm->GetSmpteOffset() != 0) {
        LONG h = 0, m = 0, s = 0, f = 0;
        tm->FramesToSmpte(tm->GetSmpteOffset(), &h, &m, &s, &f);
        static const BYTE kRate[] = {0x00, 0x20, 0x40, 0x60, 0x40, 0x60};
        const LONG fmt = tm->GetSmpteFormat();
        const BYTE rate = fmt >= 0 && fmt < 6 ? kRate[fmt] : 0x60;
        w.Header({0xFF, 0x54, 0x05, static_cast<BYTE>((h & 0x1F) | rate), static_cast<BYTE>(m), static_cast<BYTE>(s),
                  static_cast<BYTE>(f), 0});
    }
    if (seq->GetMidiIdMarker()) w.Header({0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41});
    // Banks that go out by themselves, a tick apart, with a port event when the port changes.
    {
        LONG pending = 0;
        LONG prevPort = -1;
        BOOL havePrev = FALSE, wrotePort = FALSE;
        for (int b = 0; b < seq->GetSysxBankCount(); ++b) {
            CSysxBank* bank = seq->GetSysxBankAt(b);
            if (!bank || !bank->GetAutoSend()) continue;
            std::vector<Piece> msgs;
            SmfWriteSysxBuffer(bank->GetData(), bank->GetLength(), 0, &msgs);
            if (msgs.empty()) continue;
            if (!havePrev || bank->GetPort() != prevPort) {
                if (opt.useCableMetaEvents) {
                    w.Header(SmfWritePortMeta(bank->GetPort()), pending);
                    wrotePort = TRUE;
                }
                pending = 0;
            }
            w.HeaderPieces(msgs, pending);
            pending = 1;
            prevPort = bank->GetPort();
            havePrev = TRUE;
        }
        if (wrotePort && prevPort > 0) w.Header(SmfWritePortMeta(0), 1);
    }
    // Meter and key: a time signature when it changes, a key signature when it changes.
    if (CMeterMap* mm = seq->GetMeterMap()) {
        LONG beats = -1, unit = -1, key = 1000;
        for (LONG i = 0; i < mm->GetCount(); ++i) {
            const MeterEntry* e = mm->GetEntry(i);
            const LONG tick = i == 0 ? e->tick : ShiftTick(e->tick, lead);
            if (e->beats != beats || e->beatUnit != unit) {
                const BYTE dd = static_cast<BYTE>(std::clamp<LONG>(e->beatUnit, 0, 6));
                w.AddBytes(tick, kMeter, {0xFF, 0x58, 0x04, static_cast<BYTE>(e->beats), dd, static_cast<BYTE>(96 >> dd), 0x08});
                beats = e->beats;
                unit = e->beatUnit;
            }
            if (e->key != key) {
                w.AddBytes(tick, kMeter, {0xFF, 0x59, 0x02, static_cast<BYTE>(static_cast<signed char>(e->key)), 0x00});
                key = e->key;
            }
        }
    }
    if (tm) {
        for (LONG i = 0; i < tm->GetCount(); ++i) {
            const TempoEntry& e = tm->GetEntry(i);
            if (e.tempo <= 0) continue;
            // Tempos below 3.58 BPM do not fit 24 bits: the slowest the file can hold.
            LONGLONG us = std::min<LONGLONG>((6000000000LL + e.tempo / 2) / e.tempo, 0xFFFFFF);
            // A tempo still the one a MIDI file gave is written as that file had it.
            if (const DWORD file = FileMicrosInForce(e)) us = file;
            w.AddBytes(i == 0 ? e.tick : ShiftTick(e.tick, lead), kTempo,
                       {0xFF, 0x51, 0x03, static_cast<BYTE>(us >> 16), static_cast<BYTE>(us >> 8), static_cast<BYTE>(us)});
        }
    }
    // The file-level events the reader kept in the project's bag, as they came.
    CSeqBag* bagItem = nullptr;
    WCHAR bagName[CSeqBag::kNameChars];
    FormatUnhandledEventsBagName(bagName, CSeqBag::kNameChars, -1);
    if (seq->m_bagSet && seq->m_bagSet->Find(bagName, &bagItem) && bagItem->GetData()) {
        const BYTE* bag = bagItem->GetData();
        const size_t size = bagItem->GetSize();
        size_t p = 0;
        while (p + 8 <= size) {
            const DWORD t = static_cast<DWORD>(bag[p]) << 24 | static_cast<DWORD>(bag[p + 1]) << 16 | static_cast<DWORD>(bag[p + 2]) << 8 | bag[p + 3];
            const DWORD n = static_cast<DWORD>(bag[p + 4]) << 24 | static_cast<DWORD>(bag[p + 5]) << 16 | static_cast<DWORD>(bag[p + 6]) << 8 | bag[p + 7];
            p += 8;
            if (n > size - p) break;
            w.AddBytes(ShiftTick(static_cast<LONG>(std::min<DWORD>(t, kNoTime - 1)), lead), kRawBlock, std::vector<BYTE>(bag + p, bag + p + n));
            p += n;
        }
    }
    if (CMarkerMap* markers = seq->GetMarkerMap()) {
        for (LONG i = 0; i < markers->GetCount(); ++i) {
            const MarkerEntry& m = markers->GetMarker(i);
            const LONGLONG fixed = markers->GetMarkerTicks(m);
            const LONG tick = static_cast<LONG>(std::clamp<LONGLONG>((fixed >> 16) + ((fixed >> 15) & 1), 0, kNoTime - 1));
            w.AddBytes(ShiftTick(tick, lead), kMarker, SmfWriteTextMeta(m.timeKind != 0 ? 0x07 : 0x06, Ansi(Wide(m.name))));
        }
    }
}

// FF 03 with the track's name; nothing for an empty name.
void SmfWriteNameMeta(CExportScratch& w, LPCWSTR name) {
    if (name && *name) w.Header(SmfWriteTextMeta(0x03, Ansi(std::u16string(name))));
}

// An inline system-exclusive event: its F0 ... F7 messages as F0 events.
void SmfWriteSysxDataEvent(CExportScratch& w, LONG tick, const CEvent& e) {
    std::vector<Piece> pieces;
    SmfWriteSysxBuffer(e.GetSysxData(), static_cast<size_t>(std::max(e.GetSysxLength(), 0)), 0, &pieces);
    w.Add(tick, kClip, CExportScratch::kMetaLike, std::move(pieces));
}

// The file bytes of an event the reader could not convert, as they came.
void SmfWriteRawEvent(CExportScratch& w, LONG tick, const CEvent& e) {
    if (e.GetMetaLength() > 0) w.AddBytes(tick, kClip, e.GetMetaData(), static_cast<size_t>(e.GetMetaLength()));
}

// The channel a track's own settings go out on: the one its strip forces, else that of its first
// channel event; -1 for a track with neither.
LONG SettingsChannel(CTrack* track) {
    const LONG forced = track->GetStrip().GetChannel();
    if (forced >= 0 && forced <= 15) return forced;
    LONG channel = -1;
    ForEachExportEvent(track, [&](const CEvent& e, LONGLONG, LONG) {
        if (channel < 0 && e.IsChannelEvent()) channel = e.kind & 0x0F;
        return channel < 0;
    });
    return channel;
}

// Bank, program and the starting volume, pan and sends, on the track's channel.
void AddInitialTrackSettings(CExportScratch& w, CSeq* seq, CTrack* track, const LeadIn& lead) {
    CStrip& strip = track->GetStrip();
    const LONG c = SettingsChannel(track);
    if (c < 0 || c > 15) return;
    if (strip.GetPatch() >= 0) {
        CEvent patch(static_cast<BYTE>(EventKind::PATCH | c));
        SetPatchFields(patch, strip.GetPatch(), strip.GetBankSelectMethod(), strip.GetBank());
        DWORD msgs[3];
        const int n = PatchMessages(patch, c, msgs);
        for (int i = 0; i < n; ++i) {
            std::vector<BYTE> b{static_cast<BYTE>(msgs[i]), static_cast<BYTE>(msgs[i] >> 8)};
            const BOOL program = (b[0] & 0xF0) == 0xC0;
            if (!program) b.push_back(static_cast<BYTE>(msgs[i] >> 16));
            const LONG k = program ? 2 : (b[1] == 0 ? 0 : 1);
            w.AddChannel(SetupTick(seq, lead, c, k), std::move(b));
        }
    }
    const LONG at = SetupTick(seq, lead, c, 3);
    for (const BYTE number : {7, 10, 91, 93}) {
        double value = 0.0;
        if (strip.GetStartingController(number, &value))
            w.AddChannel(at, {static_cast<BYTE>(0xB0 | c), number, static_cast<BYTE>(static_cast<LONG>(value * 127.0 + 0.5) & 0x7F)});
    }
}

void CollectTrackEvents(CExportScratch& w, CSeq* seq, CTrack* track, const MidiFileOptions& opt, const LeadIn& lead) {
    AddInitialTrackSettings(w, seq, track, lead);
    CStrip& strip = track->GetStrip();
    const LONG forced = strip.GetChannel();
    const LONG keyOffset = strip.GetKeyOffset();
    const LONG velOffset = strip.GetVelocityOffset();
    const LONG timeOffset = strip.GetTimeOffset();
    ForEachExportEvent(track, [&](const CEvent& e, LONGLONG fixed, LONG envelopeOffset) {
        const LONG tick = static_cast<LONG>(std::clamp<LONGLONG>(fixed / 65536 + lead.ticks + timeOffset, 0, 0x7FFFFFFF));
        BYTE status = e.kind;
        if (e.IsChannelEvent() && forced >= 0 && forced <= 15) status = static_cast<BYTE>((status & 0xF0) | forced);
        switch (e.GetKind()) {
        case EventKind::NOTE: {
            const LONG key = FoldKey(static_cast<long long>(e.GetKey()) + keyOffset, KeyFold::kExport);
            // A velocity 0 (an off that closed no note) stays one.
            const LONG vel = OffsetVelocity(e.data2 & 0x7F, velOffset + envelopeOffset);
            const LONG off = static_cast<LONG>(std::min<LONGLONG>(static_cast<LONGLONG>(tick) + e.GetDurationTicks(), kNoTime - 1));
            // Velocity 0 is a note-off already (a file's off that closed no note): it goes out
            // once, as it came in.
            w.AddNote(tick, status, static_cast<BYTE>(key), static_cast<BYTE>(vel), off);
            break;
        }
        case EventKind::KEYAFT:
        case EventKind::CONTROL:
        case EventKind::WHEEL:
        {
            const BYTE b[3] = {status, static_cast<BYTE>(e.data1 & 0x7F), static_cast<BYTE>(e.data2 & 0x7F)};
            w.AddChannel(tick, b, 3);
        }
            break;
        case EventKind::PATCH: {
            // The bank goes out as the bank-select controllers of the event's method.
            DWORD msgs[3];
            const int n = PatchMessages(e, status & 0x0F, msgs);
            std::vector<Piece> pieces;
            for (int i = 0; i < n; ++i) {
                std::vector<BYTE> b{static_cast<BYTE>(msgs[i]), static_cast<BYTE>(msgs[i] >> 8)};
                if ((b[0] & 0xF0) != 0xC0) b.push_back(static_cast<BYTE>(msgs[i] >> 16));
                pieces.push_back({0, std::move(b)});
            }
            if (pieces.empty()) pieces.push_back({0, {status, static_cast<BYTE>(e.data1 & 0x7F)}});
            w.Add(tick, kClip, CExportScratch::kChannelMsg, std::move(pieces));
            break;
        }
        case EventKind::CHANAFT:
        {
            const BYTE b[2] = {status, static_cast<BYTE>(e.data1 & 0x7F)};
            w.AddChannel(tick, b, 2);
        }
            break;
        case EventKind::RPN:
        case EventKind::NRPN: {
            const BOOL rpn = e.GetKind() == EventKind::RPN;
            const int num = e.GetCtrlNum();
            const int val = e.GetCtrlVal();
            const BYTE b[9] = {static_cast<BYTE>(0xB0 | (status & 0x0F)), static_cast<BYTE>(rpn ? 101 : 99), static_cast<BYTE>((num >> 7) & 0x7F),
                               static_cast<BYTE>(rpn ? 100 : 98), static_cast<BYTE>(num & 0x7F), 6, static_cast<BYTE>((val >> 7) & 0x7F), 38,
                               static_cast<BYTE>(val & 0x7F)};
            w.AddRpn(tick, b);
            break;
        }
        case EventKind::TEXT:
            w.AddBytes(tick, kClip, SmfWriteTextMeta(0x01, Ansi(Wide(e.GetText()))));
            break;
        case EventKind::LYRIC:
            w.SmfWriteLyric(tick, Wide(e.GetText()));
            break;
        case EventKind::SYSXDATA:
            SmfWriteSysxDataEvent(w, tick, e);
            break;
        case EventKind::SYSX:
            w.Add(tick, kClip, CExportScratch::kMetaLike, SmfWriteSysxBank(seq, e.value16, opt));
            break;
        case EventKind::SMF_META:
            SmfWriteRawEvent(w, tick, e);
            break;
        default:
            break;  // audio, shapes, notation, chords
        }
        return true;
    });
}

void WriteSmf(CSeq* project, LONG format, BOOL loopInfo, CSmfWriteStream* out, LONG* status) {
    const MidiFileOptions& opt = LoadMidiFileOptions();
    ITimeServer* ts = project->GetTimeServerObject();
    const LONG division = ts ? std::clamp<LONG>(ts->GetTimebase(), 48, 960) : 960;
    const std::vector<CTrack*> tracks = RegularTracks(project);
    const LeadIn lead = ComputeSetupLeadIn(project, opt);
    // The loop record of a format 1 file with loop information: the first track's only clip.
    LoopInfo loop;
    CStream* loopClip = loopInfo && format == 1 && !tracks.empty() && tracks[0]->GetClipCount() == 1 ? tracks[0]->GetClipAt(0) : nullptr;
    if (const CStreamLoopRemix* remix = loopClip ? loopClip->FindLoopRemix() : nullptr; remix && remix->IsMidiLoop()) {
        loop.present = TRUE;
        loop.beats = static_cast<LONG>(remix->GetBeats());
        loop.followPitch = remix->GetFollowPitch();
        loop.rootNote = static_cast<LONG>(remix->GetRootNote());
    }
    // Straight into the output: the header with the number of chunks that follow, then each
    // chunk as its events are merged.
    SmfWriteHeaderChunk(out, format, static_cast<LONG>(tracks.size()), division, status);
    if (*status != kSmfOk) return;
    CExportScratch scratch(division, opt);
    AddConductor(scratch, project, opt, lead, loop);
    if (format == 0) {
        for (CTrack* t : tracks) CollectTrackEvents(scratch, project, t, opt, lead);
        SmfWriteTrackChunk(out, scratch, status);
        return;
    }
    SmfWriteTrackChunk(out, scratch, status);
    for (CTrack* t : tracks) {
        if (*status != kSmfOk) return;
        scratch.Clear();
        const LONG port = t->GetStrip().GetOutput();
        if (opt.useCableMetaEvents && port >= 0) scratch.Header(SmfWritePortMeta(port));
        SmfWriteNameMeta(scratch, t->GetName());
        CollectTrackEvents(scratch, project, t, opt, lead);
        SmfWriteTrackChunk(out, scratch, status);
    }
}

// "RIFF", its size, "RMID", "data", its size, the file, and a pad byte when the data is odd.
void WriteRiff(CSeq* project, LONG format, CSmfWriteStream* out, LONG* status) {
    const ULONGLONG riff = RiffBeginChunk(out, "RIFF", status);
    if (*status == kSmfOk) {
        SmfWriteRawDword(out, "RMID", status);
        const ULONGLONG data = RiffBeginChunk(out, "data", status);
        if (*status == kSmfOk) {
            WriteSmf(project, format, FALSE, out, status);
            RiffEndChunk(out, data, status);
        }
    }
    RiffEndChunk(out, riff, status);
}

// Runs one writer on the stream; a memory failure gives status 0, a failed write 5. What is
// buffered goes out before the status is final.
template <typename F>
void SaveThrough(CSmfWriteStream* file, CSeq* project, LONG* status, F write) {
    if (!status) return;
    *status = kSmfOk;
    if (!project || !file) {
        *status = kSmfMemory;
        return;
    }
    try {
        write();
    } catch (...) {
        *status = kSmfMemory;
    }
    if (!file->Flush() && *status == kSmfOk) *status = kSmfWriteError;
}

// The same into an emptied block of memory, which is emptied again when the writer fails.
template <typename F>
void SaveInto(CSeq* project, std::vector<BYTE>* out, LONG* status, F save) {
    if (!status) return;
    if (!project || !out) {
        *status = kSmfMemory;
        return;
    }
    out->clear();
    try {
        CSmfWriteStream stream(out);
        save(&stream);
        if (!stream.Flush() && *status == kSmfOk) *status = kSmfMemory;
    } catch (...) {
        *status = kSmfMemory;
    }
    if (*status != kSmfOk) out->clear();
}

}  // namespace

void SaveSmfFormat0(CSmfWriteStream* file, CSeq* project, LONG* status) {
    SaveThrough(file, project, status, [&] { WriteSmf(project, 0, FALSE, file, status); });
}

void SaveSmfFormat1(CSmfWriteStream* file, CSeq* project, BOOL loopInfo, LONG* status) {
    SaveThrough(file, project, status, [&] { WriteSmf(project, 1, loopInfo, file, status); });
}

void SaveRiffMidi(CSmfWriteStream* file, CSeq* project, LONG format1, LONG* status) {
    if (status && format1 != 0 && format1 != 1) {
        *status = kSmfMemory;
        return;
    }
    SaveThrough(file, project, status, [&] { WriteRiff(project, format1, file, status); });
}

void SaveSmfFileType(CSmfWriteStream* file, CSeq* project, LONG fileType, LONG* status) {
    switch (fileType) {
    case 2: SaveSmfFormat0(file, project, status); break;
    case 3: SaveSmfFormat1(file, project, FALSE, status); break;
    case 4: SaveSmfFormat1(file, project, TRUE, status); break;
    case 5: SaveRiffMidi(file, project, 0, status); break;
    case 6: SaveRiffMidi(file, project, 1, status); break;
    default:
        if (status) *status = kSmfMemory;
    }
}

void SaveSmfFormat0(CSeq* project, std::vector<BYTE>* out, LONG* status) {
    SaveInto(project, out, status, [&](CSmfWriteStream* s) { SaveSmfFormat0(s, project, status); });
}

void SaveSmfFormat1(CSeq* project, BOOL loopInfo, std::vector<BYTE>* out, LONG* status) {
    SaveInto(project, out, status, [&](CSmfWriteStream* s) { SaveSmfFormat1(s, project, loopInfo, status); });
}

void SaveRiffMidi(CSeq* project, LONG format1, std::vector<BYTE>* out, LONG* status) {
    SaveInto(project, out, status, [&](CSmfWriteStream* s) { SaveRiffMidi(s, project, format1, status); });
}

void SaveSmfToBytes(CSeq* project, LONG format, BOOL riff, std::vector<BYTE>* out, LONG* status) {
    if (status && format != 0 && format != 1) {
        *status = kSmfMemory;
        return;
    }
    if (riff) SaveRiffMidi(project, format, out, status);
    else if (format == 0) SaveSmfFormat0(project, out, status);
    else SaveSmfFormat1(project, FALSE, out, status);
}

void SaveSmfFileType(CSeq* project, LONG fileType, std::vector<BYTE>* out, LONG* status) {
    SaveInto(project, out, status, [&](CSmfWriteStream* s) { SaveSmfFileType(s, project, fileType, status); });
}
