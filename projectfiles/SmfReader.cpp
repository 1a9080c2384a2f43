#include "projectfiles/SmfReader.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/BulkMemory.h"
#include "model/Event.h"
#include "model/engine/TopologyManager.h"
#include "model/EventKinds.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/SeqBag.h"
#include "model/SeqBagSet.h"
#include "model/SeqEngineSettings.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "model/StreamLoopRemix.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/mfc/String.h"
#include "platform/win/Text.h"
#include "projectfiles/MidiFileOptions.h"
#include "seqengine/MidiConvert.h"
#include "seqengine/SysxBank.h"

namespace {

constexpr LONG kMaxBanks = 0x2000;
constexpr LONG kSystemTrack = 2047;
// Track indexes below the system track's are a project's ordinary tracks.
constexpr LONG kLastTrackIndex = kSystemTrack - 1;
constexpr size_t kMaxTextBytes = 32767;
constexpr BYTE kExplicitMute = 0x01;
constexpr size_t kKeySlots = 16 * 128;

// ---- the file's bytes, read in place -------------------------------------------------------------

// A position in the file's bytes and the caller's status word: a read past the end sets 4 and
// gives zeros.
struct CSmfCursor {
    const BYTE* p;
    size_t n;
    size_t pos;
    LONG* status;
    size_t Remaining() const { return n - pos; }
    void Short() {
        if (*status == kSmfOk) *status = kSmfShortRead;
    }
    void Seek(size_t at) { pos = std::min(at, n); }
};

// Text and data of an event: the bytes as they stand in the file, and a wide copy on request.
class CSmfText {
public:
    CSmfText() = default;
    CSmfText(const BYTE* p, size_t n) : m_p(p), m_n(n) {}
    size_t size() const { return m_n; }
    const BYTE* data() const { return m_p; }
    const BYTE* begin() const { return m_p; }
    const BYTE* end() const { return m_p + m_n; }
    BYTE operator[](size_t i) const { return m_p[i]; }
    // Through the ANSI code page; a text of 32767 bytes or more gives nothing.
    std::u16string GetWide() const {
        if (m_n >= kMaxTextBytes) return {};
        return AnsiToUtf16(std::string_view(reinterpret_cast<const char*>(m_p), m_n));
    }
    // A variable-length length, then that many bytes in place; a short read sets 4 and leaves
    // the text empty.
    BOOL ReadFrom(CSmfCursor& c);
    // Every line break becomes CR LF.
    static std::u16string NormaliseLineBreaks(const std::u16string& s);

private:
    const BYTE* m_p = nullptr;
    size_t m_n = 0;
};

inline BYTE SmfReadByte(CSmfCursor& c) {
    if (c.pos >= c.n) {
        c.Short();
        return 0;
    }
    return c.p[c.pos++];
}

inline BYTE SmfReadDataByte(CSmfCursor& c) { return static_cast<BYTE>(SmfReadByte(c) & 0x7F); }

// Two data bytes as one 14-bit number, the high seven bits first.
DWORD SmfReadWord14(CSmfCursor& c) {
    const DWORD high = SmfReadDataByte(c);
    return (high << 7) | SmfReadDataByte(c);
}

DWORD ReadBigEndianWord(CSmfCursor& c) {
    const DWORD a = SmfReadByte(c);
    return (a << 8) | SmfReadByte(c);
}

DWORD ReadBigEndianDword(CSmfCursor& c) {
    const DWORD v = ReadBigEndianWord(c);
    return (v << 16) | ReadBigEndianWord(c);
}

// Little-endian, as RIFF sizes are stored.
DWORD SmfReadRawDword(CSmfCursor& c) {
    DWORD v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<DWORD>(SmfReadByte(c)) << (8 * i);
    return v;
}

// A four-byte identifier, big-endian; a short one leaves the cursor at the end.
// The four bytes at the cursor (a chunk's identifier), and the big-endian word `at` bytes on;
// the cursor stays. 0 past the end.
DWORD SmfPeekBigEndian(const CSmfCursor& c, size_t at) {
    if (c.Remaining() < at + 4) return 0;
    const BYTE* q = c.p + c.pos + at;
    return static_cast<DWORD>(q[0]) << 24 | static_cast<DWORD>(q[1]) << 16 | static_cast<DWORD>(q[2]) << 8 | q[3];
}

DWORD SmfReadId(CSmfCursor& c) {
    if (c.Remaining() < 4) {
        c.Short();
        c.pos = c.n;
        return 0;
    }
    const BYTE* q = c.p + c.pos;
    c.pos += 4;
    return static_cast<DWORD>(q[0]) << 24 | static_cast<DWORD>(q[1]) << 16 | static_cast<DWORD>(q[2]) << 8 | q[3];
}

// The 32-bit value wraps as in the format's own readers; the bytes are bounded by the file.
inline DWORD SmfReadVarLen(CSmfCursor& c) {
    DWORD v = 0;
    for (;;) {
        if (c.pos >= c.n) {
            c.Short();
            return 0;
        }
        const BYTE b = c.p[c.pos++];
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) return v;
    }
}

// A delta time of at most four bytes from bytes known to be there; *used is how many it took
// (four when it does not end within them: FALSE).
inline bool SmfDeltaInPlace(const BYTE* p, DWORD* delta, size_t* used) {
    DWORD v = 0;
    size_t i = 0;
    BYTE b = 0;
    do {
        b = p[i++];
        v = (v << 7) | (b & 0x7F);
    } while ((b & 0x80) && i < 4);
    *delta = v;
    *used = i;
    return !(b & 0x80);
}

// n bytes in place; never more than the file still holds.
BOOL SmfReadSpan(CSmfCursor& c, DWORD n, CSmfText* out) {
    if (n > c.Remaining()) {
        c.Short();
        c.pos = c.n;
        return FALSE;
    }
    *out = CSmfText(c.p + c.pos, n);
    c.pos += n;
    return TRUE;
}

BOOL SmfSkip(CSmfCursor& c, DWORD n) {
    if (n > c.Remaining()) {
        c.Short();
        c.pos = c.n;
        return FALSE;
    }
    c.pos += n;
    return TRUE;
}

BOOL CSmfText::ReadFrom(CSmfCursor& c) {
    const DWORD n = SmfReadVarLen(c);
    *this = CSmfText();
    return SmfReadSpan(c, n, this);
}

constexpr DWORD Tag(char a, char b, char c, char d) {
    return static_cast<DWORD>(static_cast<BYTE>(a)) << 24 | static_cast<DWORD>(static_cast<BYTE>(b)) << 16 |
           static_cast<DWORD>(static_cast<BYTE>(c)) << 8 | static_cast<BYTE>(d);
}
constexpr DWORD kMThd = Tag('M', 'T', 'h', 'd');
constexpr DWORD kMTrk = Tag('M', 'T', 'r', 'k');

// 1 "MThd", 2 "MTrk", 0 anything else or a short read.
int SmfReadChunkHeader(CSmfCursor& c, DWORD* length) {
    const DWORD id = SmfReadId(c);
    *length = ReadBigEndianDword(c);
    if (*c.status != kSmfOk) return 0;
    return id == kMThd ? 1 : id == kMTrk ? 2 : 0;
}

// The identifier and the little-endian size; 0 on a short read.
DWORD RiffReadChunkHeader(CSmfCursor& c, DWORD* size) {
    const DWORD id = SmfReadId(c);
    *size = SmfReadRawDword(c);
    return *c.status == kSmfOk ? id : 0;
}

BOOL IsPlausibleChunkEnd(const CSmfCursor& c, size_t at) {
    const size_t n = c.n;
    if (at == n) return TRUE;
    if (at + 1 == n && (at & 1)) return TRUE;
    if (at + 8 > n) return FALSE;
    const BYTE* p = c.p + at;
    if (std::memcmp(p, "MTrk", 4) != 0) return FALSE;
    const DWORD len = static_cast<DWORD>(p[4]) << 24 | static_cast<DWORD>(p[5]) << 16 | static_cast<DWORD>(p[6]) << 8 | p[7];
    return static_cast<unsigned long long>(at) + 8 + len <= n;
}

// One event of a track chunk as it is being handled; lives on the stack for that one event.
struct SmfEvent {
    BYTE status = 0;
    BYTE d1 = 0, d2 = 0;
    BYTE metaType = 0;
    LONG fileTick = 0;
    CSmfText data;  // meta data, or the sysx bytes after F0
};

// ---- what the file becomes, built before the project is touched ------------------------------

// A track's events as they are read, in one block that the clip's store takes over as it stands
// once the whole file is read, so they are neither copied nor zeroed again. A large first room
// comes from the bulk regions, not cleared (only records written are counted), where a repeated
// read finds the pages of the last one and the huge pages take a fault per 2 MiB as it fills them
// (small pages took one per 4 KiB, a fifth of a large conversion's time). Records move as plain
// bytes, as the store moves them. Growth failures throw, as a vector's would.
// Every record carries the store's mark from the start, and the run keeps what the store and the
// clip measure of its records as they change (the latest end, the controllers), so a run the
// store can take as it stands needs no pass of its own over its records.
class CEventRun {
public:
    CEventRun() = default;
    CEventRun(const CEventRun&) = delete;
    CEventRun& operator=(const CEventRun&) = delete;
    ~CEventRun() {
        clear();
        bulkmem::Free(m_p);
    }
    size_t size() const { return m_n; }
    size_t capacity() const { return m_cap; }
    bool empty() const { return m_n == 0; }
    CEvent* begin() { return m_p; }
    CEvent* end() { return m_p + m_n; }
    CEvent& operator[](size_t i) { return m_p[i]; }
    const CEvent& operator[](size_t i) const { return m_p[i]; }
    CEvent& front() { return m_p[0]; }
    CEvent* data() { return m_p; }
    void reserve(size_t n) {
        if (n <= m_cap) return;
        if (n >= static_cast<size_t>(CStreamImp::kMaxCount)) throw std::bad_alloc();
        const size_t bytes = n * sizeof(CEvent);
        void* p = !m_p && bytes >= kBulkFrom ? bulkmem::AllocateForWrite(bytes) : bulkmem::Resize(static_cast<void*>(m_p), bytes);
        if (!p) throw std::bad_alloc();
        m_p = static_cast<CEvent*>(p);
        m_cap = n;
    }
    CEvent& emplace_back(const CEvent& e) {
        if (m_n == m_cap) {
            if (&e >= m_p && &e < m_p + m_n) {  // one of ours: the block moves under it
                CEvent copy(e);
                reserve(m_cap * 2);
                std::memcpy(static_cast<void*>(m_p + m_n), static_cast<const void*>(&copy), sizeof(CEvent));
                Disown(&copy);
                return Came(m_p[m_n++]);
            }
            reserve(m_cap ? m_cap * 2 : 16);
        }
        CEvent* slot = new (m_p + m_n) CEvent(e);
        ++m_n;
        return Came(*slot);
    }
    void push_back(const CEvent& e) { emplace_back(e); }
    // A copy of a fresh note (a record that owns nothing, not one of ours) as its bytes, with its
    // key, velocity and time, and no duration until its note-off.
    CEvent& AppendNote(const CEvent& fresh, BYTE key, BYTE velocity, LONGLONG fixed) {
        if (m_n == m_cap) Grow();
        CEvent* slot = m_p + m_n++;
        std::memcpy(static_cast<void*>(slot), static_cast<const void*>(&fresh), sizeof(CEvent));
        slot->data1 = key;
        slot->data2 = velocity;
        const ULONGLONG raw = xtime::FromFixed(fixed);
        std::memcpy(slot->rawTime, &raw, sizeof raw);
        slot->duration = 0;
        return Came(*slot);
    }
    void insert(CEvent* pos, const CEvent& e) {
        const size_t i = static_cast<size_t>(pos - m_p);
        CEvent copy(e);
        if (m_n == m_cap) reserve(m_cap ? m_cap * 2 : 16);
        std::memmove(static_cast<void*>(m_p + i + 1), static_cast<const void*>(m_p + i), (m_n - i) * sizeof(CEvent));
        std::memcpy(static_cast<void*>(m_p + i), static_cast<const void*>(&copy), sizeof(CEvent));
        Disown(&copy);
        ++m_n;
        Came(m_p[i]);
    }
    void erase(CEvent* pos) {
        if (CEvent::IsControllerKind(pos->kind)) --m_controllers;
        // The latest end may have been this record's: measured again when the clip takes the run.
        if (EndOf(*pos) >= m_end) m_measured = false;
        pos->~CEvent();
        std::memmove(static_cast<void*>(pos), static_cast<const void*>(pos + 1), static_cast<size_t>(end() - pos - 1) * sizeof(CEvent));
        --m_n;
    }
    void clear() {
        for (size_t i = 0; i < m_n; ++i) m_p[i].~CEvent();
        m_n = 0;
        m_end = LLONG_MIN;
        m_controllers = 0;
        m_measured = true;
    }
    [[gnu::noinline]] void Grow() { reserve(m_cap ? m_cap * 2 : 16); }
    // Records up to n were written in place as bytes past the old end: notes, which own nothing,
    // marked, none ending after `lastFixed`.
    void SetSizeWritten(size_t n, LONGLONG lastFixed) {
        m_n = n;
        Reach(lastFixed);
    }
    // A note of the run got its duration (it had none).
    void SetDuration(size_t i, DWORD ticks) {
        CEvent& e = m_p[i];
        e.duration = ticks;
        Reach(EndOf(e));
    }
    // Something of the run ends at `fixed` (fixed ticks).
    void Reach(LONGLONG fixed) { m_end = std::max(m_end, fixed); }
    // The latest end of its records and how many of them are controllers, when they are known
    // (every record of musical time, none a shape or audio, none removed where the latest end was).
    bool Measured(LONGLONG* end, LONG* controllers) const {
        if (!m_measured) return false;
        *end = m_end;
        *controllers = m_controllers;
        return true;
    }
    // Where a record ends, in fixed ticks of its own time, as the clip measures it.
    static LONGLONG EndOf(const CEvent& e) {
        ULONGLONG raw;
        std::memcpy(&raw, e.rawTime, sizeof raw);
        return xtime::Fixed(raw) + static_cast<LONGLONG>(e.GetDurationTicks()) * xtime::kFixedPerTick;
    }
    // The block was taken over: the run is empty and owns nothing.
    void Forget() {
        m_p = nullptr;
        m_n = m_cap = 0;
        m_end = LLONG_MIN;
        m_controllers = 0;
        m_measured = true;
    }
    // A record whose bytes moved elsewhere owns nothing any more.
    static void Disown(CEvent* e) {
        e->kind = EventKind::EMPTY;
        e->payload = nullptr;
    }

private:
    static constexpr size_t kBulkFrom = size_t{1} << 20;

    // A record just stored: the store's mark, and what it adds to the measures.
    CEvent& Came(CEvent& e) {
        e.flags = 1;
        const BYTE k = e.GetKind();
        if (k == EventKind::SHAPE || k == EventKind::WAVE || !e.IsMusicalTime()) m_measured = false;
        else if (CEvent::IsControllerKind(e.kind)) ++m_controllers;
        Reach(EndOf(e));
        return e;
    }

    CEvent* m_p = nullptr;
    size_t m_n = 0;
    size_t m_cap = 0;
    LONGLONG m_end = LLONG_MIN;
    LONG m_controllers = 0;
    bool m_measured = true;
};

struct TrackBuild {
    BOOL made = FALSE;
    LONG index = 0;
    CEventRun events;
    SmfStripSettings settings;
    BOOL groupEnabled[4] = {FALSE, FALSE, FALSE, FALSE};  // 7, 10, 91, 93
    BOOL hasPatch = FALSE;
    LONG bankMethod = 0, bank = -1, patch = -1;
    BOOL stripPatchSet = FALSE;
    LONG channel = -1;
    BOOL channelSet = FALSE;
    LONG muteBits = 0;
    BOOL muteSet = FALSE;
    std::u16string name;
    LONG output = 0;
};

struct BankBuild {
    LONG number = 0;
    std::vector<BYTE> bytes;
    BOOL autoSend = FALSE;
    LONG port = -1;
};

struct MeterOp {
    LONG tick;
    BOOL isKey;
    LONG a, b;
};

struct MarkerBuild {
    LONG tick;
    DWORD kind;
    std::u16string name;
};

// The notes of a chunk still waiting for their note-off, first in first out per channel and key.
// Each is the index of its event in its track's list; the reader keeps the indices right when an
// event in front of them is removed or inserted. A key's oldest open note sits in a flat slot of
// its own, the later ones (a key struck again before its note-off) in a list behind it: most
// keys hold one note at a time, and a slot needs no node taken and given back, so one note's
// close does not wait on the last one's through memory. Made once per file, so a file of many
// small chunks pays nothing per chunk.
class COpenNotes {
public:
    COpenNotes() { std::fill(std::begin(m_head), std::end(m_head), -1); }
    LONG Count() const { return m_count; }
    void Push(size_t key, LONG track, LONG index, LONG tick) {
        // Listed once per chunk, however often the key empties and fills again.
        if (!m_listed[key]) {
            m_listed[key] = true;
            m_used.push_back(static_cast<WORD>(key));
        }
        if (m_first[key].track < 0) {
            m_first[key] = {track, index, tick};
            ++m_count;
            return;
        }
        LONG n;
        if (m_free >= 0) {
            n = m_free;
            m_free = m_nodes[static_cast<size_t>(n)].next;
        } else {
            n = static_cast<LONG>(m_nodes.size());
            m_nodes.push_back({});
        }
        m_nodes[static_cast<size_t>(n)] = {track, index, -1, tick};
        if (m_head[key] < 0) m_head[key] = n;
        else m_nodes[static_cast<size_t>(m_tail[key])].next = n;
        m_tail[key] = n;
        ++m_count;
    }
    // The oldest open note of the key; FALSE when there is none.
    BOOL PopOldest(size_t key, LONG* track, LONG* index, LONG* tick) {
        Hot h = BeginHot();
        const First taken = h.Take(key);
        EndHot(h);
        if (taken.track < 0) return FALSE;
        *track = taken.track;
        *index = taken.index;
        *tick = taken.tick;
        return TRUE;
    }
    // An event of the track left (delta -1) or came in (delta +1) at index i.
    void Shift(LONG track, LONG i, LONG delta) {
        if (m_count == 0) return;
        const auto moves = [&](LONG index) { return delta < 0 ? index > i : index >= i; };
        for (WORD key : m_used)
            if (m_first[key].track == track && moves(m_first[key].index)) m_first[key].index += delta;
        for (Node& node : m_nodes)
            if (node.track == track && moves(node.index)) node.index += delta;
    }
    // The oldest open note of a key (track -1: none).
    struct First {
        LONG track = -1;
        LONG index = 0;
        LONG tick = 0;  // model ticks of the note-on
    };
    // The lists' state held in locals for a run of notes: every store into an event record may
    // alias any member (the build does not assume strict aliasing), so a member would be read
    // again after each one. Push answers FALSE, changing nothing, where the general Push would
    // allocate (no free node, or a key not listed yet in this chunk).
    struct Hot {
        // The arrays are the owner's own, at fixed places from it: one register reaches them all.
        COpenNotes* owner;
        LONG free;
        LONG count;
        [[gnu::always_inline]] BOOL Push(size_t key, LONG track, LONG index, LONG tick) {
            if (!owner->m_listed[key]) return FALSE;
            First& f = owner->m_first[key];
            if (f.track < 0) {
                f = {track, index, tick};
                ++count;
                return TRUE;
            }
            if (free < 0) return FALSE;
            Node* nodes = owner->m_nodes.data();
            const LONG n = free;
            free = nodes[static_cast<size_t>(n)].next;
            nodes[static_cast<size_t>(n)] = {track, index, -1, tick};
            if (owner->m_head[key] < 0) owner->m_head[key] = n;
            else nodes[static_cast<size_t>(owner->m_tail[key])].next = n;
            owner->m_tail[key] = n;
            ++count;
            return TRUE;
        }
        // The oldest open note of the key, taken off (track -1: there was none).
        [[gnu::always_inline]] First Take(size_t key) {
            First& f = owner->m_first[key];
            const First taken = f;
            if (taken.track < 0) return taken;
            --count;
            const LONG n = owner->m_head[key];
            if (n < 0) {
                f.track = -1;
                return taken;
            }
            // The next oldest moves up into the slot.
            Node& node = owner->m_nodes.data()[static_cast<size_t>(n)];
            f = {node.track, node.index, node.tick};
            owner->m_head[key] = node.next;
            node.track = -1;
            node.next = free;
            free = n;
            return taken;
        }
    };
    Hot BeginHot() { return Hot{this, m_free, m_count}; }
    void EndHot(const Hot& h) {
        m_free = h.free;
        m_count = h.count;
    }
    // The keys that held notes in this chunk; emptied by the caller after closing them.
    const std::vector<WORD>& UsedKeys() const { return m_used; }
    void ClearUsed() {
        for (WORD key : m_used) m_listed[key] = false;
        m_used.clear();
    }

private:
    struct Node {
        LONG track = -1;  // -1 while the node is free
        LONG index = 0;
        LONG next = -1;
        LONG tick = 0;  // model ticks of the note-on
    };
    std::vector<Node> m_nodes;
    LONG m_free = -1;
    First m_first[kKeySlots];
    LONG m_head[kKeySlots];
    LONG m_tail[kKeySlots] = {};
    std::vector<WORD> m_used;
    bool m_listed[kKeySlots] = {};
    LONG m_count = 0;
};

void RemoveEventAt(TrackBuild* t, COpenNotes& open, size_t i) {
    t->events.erase(t->events.begin() + static_cast<std::ptrdiff_t>(i));
    open.Shift(t->index, static_cast<LONG>(i), -1);
}

class EventListOn : public IMidiEventList {
public:
    EventListOn(TrackBuild* t, COpenNotes& open) : m_t(t), m_v(&t->events), m_open(open) {}
    int GetCount() override { return static_cast<int>(m_v->size()); }
    CEvent* GetAt(int i) override { return &(*m_v)[static_cast<size_t>(i)]; }
    LONG GetTicks(int i) override { return static_cast<LONG>((*m_v)[static_cast<size_t>(i)].GetFixedTicks() / xtime::kFixedPerTick); }
    BOOL InsertAt(int i, const CEvent& e) override {
        if (i < 0 || i > GetCount()) return FALSE;
        try {
            m_v->insert(m_v->begin() + i, e);
        } catch (...) {
            return FALSE;
        }
        if (i + 1 < GetCount()) m_open.Shift(m_t->index, i, 1);
        return TRUE;
    }
    void RemoveAt(int i) override {
        if (i >= 0 && i < GetCount()) RemoveEventAt(m_t, m_open, static_cast<size_t>(i));
    }

private:
    TrackBuild* m_t;
    CEventRun* m_v;
    COpenNotes& m_open;
};

LONG Ticks(const CEvent& e) { return static_cast<LONG>(e.GetFixedTicks() / xtime::kFixedPerTick); }

std::u16string Text(const CSmfText& bytes) { return bytes.GetWide(); }

std::u16string CSmfText::NormaliseLineBreaks(const std::u16string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c == u'\r' || c == u'\n') {
            const char16_t other = c == u'\r' ? u'\n' : u'\r';
            out += u"\r\n";
            if (i + 1 < s.size() && s[i + 1] == other) ++i;
        } else {
            out += c;
        }
    }
    return out;
}

void JoinNotes(std::u16string* notes, const std::u16string& text) {
    std::u16string t = CSmfText::NormaliseLineBreaks(text);
    if (!notes->empty()) *notes += u"\r\n";
    *notes += t;
}

// The events of a track, in time order, into the clip's store: the first one through the clip,
// which puts the clip's origin at it, the rest in one block measured from there.
BOOL MoveIntoClip(CStream* clip, CEventRun* events, ITimeConvert* conv, LONGLONG firstFixed, LONGLONG* end) {
    if (events->empty()) return TRUE;
    CStreamImp* store = clip->GetStore();
    const BOOL block = store && clip->GetEventCount() == 0 && (*events)[0].IsMusicalTime() &&
                       events->size() < static_cast<size_t>(CStreamImp::kMaxCount);
    // One pass: each event takes the project's converter and is measured for the clip's end; in a
    // block, all but the first are measured from the first too, and marked and counted as the
    // store marks and counts its records, so the store need not read them again. Only a shape
    // keeps its time elsewhere; the others are read and written as their time bytes.
    LONG controllers = 0;
    // A run that starts at the clip's origin and whose measures are known is the store's as it
    // stands: its records already carry the mark, and their times are already from the origin.
    LONGLONG measuredEnd = 0;
    const BOOL asItStands = block && firstFixed == 0 && events->Measured(&measuredEnd, &controllers);
    if (asItStands) {
        *end = std::max(*end, measuredEnd);
        // The first record goes through the clip, which counts it itself.
        if (CEvent::IsControllerKind((*events)[0].kind)) --controllers;
    }
    for (size_t i = 0; !asItStands && i < events->size(); ++i) {
        CEvent& e = (*events)[i];
        LONGLONG at;
        ULONGLONG raw;
        const BOOL shape = e.GetKind() == EventKind::SHAPE;
        if (shape) {
            e.SetTimeConverter(conv);
            at = e.GetFixedTicks();
        } else {
            std::memcpy(&raw, e.rawTime, sizeof raw);
            at = xtime::Fixed(raw);
        }
        *end = std::max(*end, at + static_cast<LONGLONG>(e.GetDurationTicks()) * xtime::kFixedPerTick);
        if (!block || i == 0) continue;
        e.flags = 1;
        if (e.GetKind() == EventKind::WAVE) controllers = INT32_MIN;  // audio: the store registers it
        else if (CEvent::IsControllerKind(e.kind)) ++controllers;
        if (shape) {
            e.SetFixedTicks(at - firstFixed);
        } else {
            raw = xtime::FromFixed(at - firstFixed);
            std::memcpy(e.rawTime, &raw, sizeof raw);
        }
    }
    if (!block) {
        for (const CEvent& e : *events)
            if (!clip->AppendEvent(e)) return FALSE;
        return TRUE;
    }
    if (!clip->AppendEvent((*events)[0])) return FALSE;
    if (events->size() == 1) return TRUE;
    CSeqContLock lock(clip);
    // The clip holds its own copy of the first event; its slot takes that record back, and the
    // whole block becomes the store's array as it stands.
    (*events)[0] = CEvent();
    if (!store->AdoptRecords(events->data(), static_cast<LONG>(events->size()), static_cast<LONG>(events->capacity()),
                             std::max(controllers, LONG(-1))))
        return FALSE;
    events->Forget();
    return TRUE;
}

class Reader {
public:
    Reader(CSeq* project, LONG* status, SmfReadInfo* info) : m_project(project), m_status(status), m_info(info) {
        static_assert(std::endian::native == std::endian::little && sizeof(CEvent) == 24 && offsetof(CEvent, flags) == 1 &&
                      offsetof(CEvent, rawTime) == 4 && offsetof(CEvent, data1) == 12 && offsetof(CEvent, data2) == 13 &&
                      offsetof(CEvent, duration) == 16);
        for (size_t ch = 0; ch < 16; ++ch) {
            std::memcpy(m_noteWords[ch], static_cast<const void*>(&m_notes[ch]), sizeof m_noteWords[ch]);
            m_noteWords[ch][0] = (m_noteWords[ch][0] & 0xFFFF00FFULL) | 0x100ULL;  // the store's mark
            m_noteWords[ch][1] &= 0xFFFF000000000000ULL;
            m_noteWords[ch][2] &= 0xFFFFFFFF00000000ULL;
        }
    }

    void Run(const BYTE* data, size_t size, LPCWSTR fileTitle);

private:
    struct Chunk {
        LONG index = -1;
        LONG usage = 16;
        BOOL init = TRUE;
        BYTE port = 0xFF;
        BOOL forceGm = FALSE;
        LONG runningChannel = 0;  // wider than a byte: a byte store would make every pointer be read again
        std::vector<BYTE> pending;
        BOOL havePending = FALSE;
        BOOL grouped = FALSE;
        LONG pendingStart = INT32_MAX;
        LONG earliest = INT32_MAX;
        LONG firstPatchTrack = -1;
        BOOL haveLyric = FALSE;
        LONG lyricTrack = 0;
        size_t lyricIndex = 0;
        RpnState rpn[16];
        size_t end = 0;  // where the chunk's bytes end, for the room its track reserves
        TrackBuild* track = nullptr;  // format 1: the chunk's track, once asked for
    };

    LONG Model(LONG fileTick) const { return ModelTick(fileTick, m_division); }
    static LONG ModelTick(LONG fileTick, LONG division) {
        if (division == 960) return fileTick;
        return static_cast<LONG>(std::min<LONGLONG>(static_cast<LONGLONG>(fileTick) * 960 / division, INT32_MAX));
    }
    BOOL Ok() const { return *m_status == kSmfOk; }
    void Fail(LONG code) {
        if (Ok()) *m_status = code;
    }
    // The tracks up to the index exist from then on.
    TrackBuild* TrackAt(LONG index) {
        if (index < 0) return nullptr;
        if (index > kLastTrackIndex) {
            if (Ok()) SetSeqLastError(kSeqTooManyTracks);
            Fail(kSmfUnreadable);
            return nullptr;
        }
        while (static_cast<LONG>(m_tracks.size()) <= index) {
            m_tracks.push_back(std::make_unique<TrackBuild>());
            m_tracks.back()->made = TRUE;
            m_tracks.back()->index = static_cast<LONG>(m_tracks.size()) - 1;
        }
        return m_tracks[static_cast<size_t>(index)].get();
    }
    LONG ChunkTrackIndex(const Chunk& c) const { return c.index < 0 ? 0 : c.index; }
    // A track of a format 1 file takes room for as many events as its chunk's bytes can hold
    // (an event takes at least three bytes but for the rare short ones), once; the pages it does
    // not fill are never touched. A format 0 file shares its chunk among its channels.
    void Reserve(TrackBuild* t) {
        if (m_format == 0 || t->events.size() < t->events.capacity() || !m_cursor) return;
        const size_t left = m_chunkEnd > m_cursor->pos ? m_chunkEnd - m_cursor->pos : 0;
        t->events.reserve(t->events.size() + left / 3 + 16);
    }
    BOOL Store(TrackBuild* t, const CEvent& e) {
        try {
            Reserve(t);
            t->events.push_back(e);
        } catch (...) {
            Fail(kSmfMemory);
            return FALSE;
        }
        return TRUE;
    }
    // The channel's fresh note with its key, velocity and time at the end of the track's list;
    // FALSE after a memory failure.
    BOOL StoreNote(TrackBuild* t, BYTE ch, BYTE key, BYTE velocity, LONG tick) {
        try {
            Reserve(t);
            t->events.AppendNote(m_notes[ch], key, velocity, static_cast<LONGLONG>(tick) * xtime::kFixedPerTick);
        } catch (...) {
            Fail(kSmfMemory);
            return FALSE;
        }
        return TRUE;
    }

    BOOL ReadSmfTrackChunk(CSmfCursor& r, DWORD length, Chunk& c);
    bool ReadNoteRun(CSmfCursor& r, size_t stop, LONGLONG& acc, BYTE& running, Chunk& c);
    template <bool kFormat0>
    [[gnu::aligned(64), gnu::noinline]] bool ReadNoteRunOf(CSmfCursor& r, size_t stop, LONGLONG& acc, BYTE& running, Chunk& c);
    // The track a channel event of the chunk goes to (null after a memory failure); tracks are
    // never freed while the file is read, so each chunk (format 1) or channel (format 0) asks once.
    TrackBuild* ChannelTrack(BYTE ch, Chunk& c) {
        TrackBuild*& slot = m_format == 0 ? m_channelTracks[ch] : c.track;
        if (!slot) slot = TrackAt(m_format == 0 ? ch : ChunkTrackIndex(c));
        return slot;
    }
    // What every channel event of a chunk does first: the chunk's channel use and running
    // channel, and the event's track (null, the read failed, when there is none).
    TrackBuild* EnterChannelEvent(BYTE ch, Chunk& c) {
        if (c.usage == 16) c.usage = ch;
        else if (c.usage != ch) c.usage = 17;
        c.runningChannel = ch;
        TrackBuild* t = ChannelTrack(ch, c);
        if (!t) Fail(kSmfMemory);
        return t;
    }
    // Note on and off, most of a file's events: inline in the chunk's loop.
    [[gnu::always_inline]] void Note(const SmfEvent& e, Chunk& c) { Note(e.status, e.d1, e.d2, e.fileTick, c); }
    [[gnu::always_inline]] void Note(BYTE status, BYTE d1, BYTE d2, LONG fileTick, Chunk& c) {
        const BYTE ch = status & 0x0F;
        TrackBuild* t = EnterChannelEvent(ch, c);
        if (!t) return;
        const LONG tick = Model(fileTick);
        c.init = FALSE;
        c.earliest = std::min(c.earliest, tick);
        const size_t key = static_cast<size_t>(ch) * 128 + d1;
        if ((status & 0xF0) == 0x90 && d2 > 0) {
            // Its duration is set when its note-off comes (or at the chunk's end).
            if (!StoreNote(t, ch, d1, d2, tick)) return;
            m_open.Push(key, t->index, static_cast<LONG>(t->events.size()) - 1, tick);
            return;
        }
        // An off closes the oldest open note of its key; one that closes nothing is dropped, as
        // a note it would become is one the file never played.
        CloseOldestNote(key, fileTick, t);
    }
    void Channel(const SmfEvent& e, Chunk& c);
    BOOL CloseOldestNote(size_t key, LONG fileTick, TrackBuild* t);
    void CloseOpenNotes(LONG fileTick);
    void Sysx(const SmfEvent& e, Chunk& c);
    void FlushSysxGroup(Chunk& c);
    void Meta(const SmfEvent& e, Chunk& c);
    void StoreUnhandledMetaEvent(const SmfEvent& e, Chunk& c);
    void Lyric(const SmfEvent& e, Chunk& c);
    void Finish(Chunk& c);
    void GatherTexts(const Chunk& c);
    void Commit(LPCWSTR fileTitle);

    CSeq* m_project;
    LONG* m_status;
    SmfReadInfo* m_info;
    const MidiFileOptions* m_opt = nullptr;
    LONG m_format = 0;
    LONG m_division = 960;
    BOOL m_titleTaken = FALSE;
    std::vector<std::unique_ptr<TrackBuild>> m_tracks;
    COpenNotes m_open;
    // A fresh note record of each channel, as the event record makes one.
    const CEvent m_notes[16] = {
        CEvent(0x90), CEvent(0x91), CEvent(0x92), CEvent(0x93), CEvent(0x94), CEvent(0x95), CEvent(0x96), CEvent(0x97),
        CEvent(0x98), CEvent(0x99), CEvent(0x9A), CEvent(0x9B), CEvent(0x9C), CEvent(0x9D), CEvent(0x9E), CEvent(0x9F)};
    // The same records as three little-endian words, with the time, key, velocity and duration
    // cleared and the store's mark set.
    ULONGLONG m_noteWords[16][3];
    const CSmfCursor* m_cursor = nullptr;
    size_t m_chunkEnd = 0;
    TrackBuild* m_channelTracks[16] = {};  // format 0: each channel's track, once asked for
    std::vector<BankBuild> m_banks;
    struct FileTempo {
        LONG tick;
        LONG tempo;  // BPM x 100
        DWORD micros;
    };
    std::vector<FileTempo> m_tempos;
    std::vector<MeterOp> m_meters;
    std::vector<MarkerBuild> m_markers;
    BOOL m_haveSmpte = FALSE;
    LONG m_smpteFormat = 0;
    LONG m_smpte[4] = {0, 0, 0, 0};
};

// The oldest open note of the key ends at the file time: its duration is set in place.
// Mostly the note is in the event's own track, which saves a walk through the track list.
[[gnu::always_inline]] inline BOOL Reader::CloseOldestNote(size_t key, LONG fileTick, TrackBuild* t) {
    LONG track = 0, index = 0, tick = 0;
    if (!m_open.PopOldest(key, &track, &index, &tick)) return FALSE;
    TrackBuild* owner = track == t->index ? t : m_tracks[static_cast<size_t>(track)].get();
    owner->events.SetDuration(static_cast<size_t>(index), static_cast<DWORD>(std::max(0, Model(fileTick) - tick)));
    return TRUE;
}

// Every note still open ends with the chunk.
void Reader::CloseOpenNotes(LONG fileTick) {
    for (WORD key : m_open.UsedKeys())
        while (m_open.Count() > 0) {
            LONG track = 0, index = 0, tick = 0;
            if (!m_open.PopOldest(key, &track, &index, &tick)) break;
            m_tracks[static_cast<size_t>(track)]->events.SetDuration(static_cast<size_t>(index),
                                                                     static_cast<DWORD>(std::max(0, Model(fileTick) - tick)));
        }
    m_open.ClearUsed();
}

void Reader::Channel(const SmfEvent& r, Chunk& c) {
    const BYTE ch = r.status & 0x0F;
    const BYTE k = r.status & 0xF0;
    if (k == 0x80 || k == 0x90) return Note(r, c);
    TrackBuild* t = EnterChannelEvent(ch, c);
    if (!t) return;
    const LONG tick = Model(r.fileTick);
    switch (k) {
    case 0xA0: {
        CEvent e(static_cast<BYTE>(EventKind::KEYAFT | ch));
        e.SetKey(r.d1);
        e.data2 = r.d2;
        e.SetTicks(tick);
        Store(t, e);
        return;
    }
    case 0xB0: {
        static const int kNumbers[4] = {7, 10, 91, 93};
        for (int g = 0; g < 4; ++g) {
            // Only a controller at the track's start is its starting value; a later one stays
            // an event where it was.
            if (r.d1 == kNumbers[g] && c.init && r.fileTick == 0 && !t->groupEnabled[g]) {
                t->groupEnabled[g] = TRUE;
                LONG* field[4] = {&t->settings.volume, &t->settings.pan, &t->settings.reverb, &t->settings.chorus};
                *field[g] = r.d2;
                return;
            }
        }
        EventListOn list(t, m_open);
        if (!TranslateAndInsert(c.rpn[ch], &list, tick, 0, ch, r.d1, r.d2)) Fail(kSmfMemory);
        return;
    }
    case 0xC0: {
        CEvent e(static_cast<BYTE>(EventKind::PATCH | ch));
        e.SetTicks(tick);
        SetPatchFields(e, r.d1, 0, -1);
        EventListOn list(t, m_open);
        const int n = list.GetCount();
        if (!MergeBankIntoPatch(e, &list, n, n)) {
            Fail(kSmfMemory);
            return;
        }
        if (!c.init || t->hasPatch) return;
        // The stored patch event is the last patch of the clip.
        for (size_t i = t->events.size(); i-- > 0;) {
            const CEvent& p = t->events[i];
            if (p.GetKind() != EventKind::PATCH) continue;
            t->hasPatch = TRUE;
            t->stripPatchSet = TRUE;
            t->bankMethod = GetPatchBankMethod(p);
            t->bank = GetPatchBank(p);
            t->patch = GetPatchNumber(p);
            if (m_format == 0) RemoveEventAt(t, m_open, i);
            else c.firstPatchTrack = ChunkTrackIndex(c);
            break;
        }
        return;
    }
    case 0xD0: {
        CEvent e(static_cast<BYTE>(EventKind::CHANAFT | ch));
        e.data1 = r.d1;
        e.SetTicks(tick);
        Store(t, e);
        return;
    }
    case 0xE0: {
        CEvent e(static_cast<BYTE>(EventKind::WHEEL | ch));
        e.data1 = r.d1;
        e.data2 = r.d2;
        e.SetTicks(tick);
        Store(t, e);
        return;
    }
    default:
        return;
    }
}

void Reader::Sysx(const SmfEvent& r, Chunk& c) {
    const BOOL continues = c.havePending &&
                           (m_opt->bankSysxInSameBeat ? static_cast<LONGLONG>(r.fileTick) - c.pendingStart < 960
                                                      : r.fileTick == c.pendingStart);
    if (!continues) {
        FlushSysxGroup(c);
        c.havePending = TRUE;
        c.pendingStart = r.fileTick;
        c.pending.clear();
    } else {
        c.grouped = TRUE;
    }
    try {
        c.pending.push_back(0xF0);
        c.pending.insert(c.pending.end(), r.data.begin(), r.data.end());
    } catch (...) {
        Fail(kSmfMemory);
    }
}

void Reader::FlushSysxGroup(Chunk& c) {
    if (!c.havePending) return;
    std::vector<BYTE> buf;
    buf.swap(c.pending);
    const BOOL grouped = c.grouped;
    const LONG start = c.pendingStart;
    c.havePending = FALSE;
    c.grouped = FALSE;
    c.pendingStart = INT32_MAX;
    const LONG tick = Model(start);
    TrackBuild* t = TrackAt(m_format == 0 ? c.runningChannel : ChunkTrackIndex(c));
    const BOOL alwaysBanks = GetSeqOptionInt(u"AlwaysUseSysxBanks", 1) != 0;
    if (buf.size() < 255 && !grouped && !alwaysBanks && !(c.init && m_opt->useSysxBanksInSetup && start == 0)) {
        if (!t) return;
        CEvent e(EventKind::SYSXDATA);
        e.SetTicks(tick);
        if (!e.SetSysxData(buf.data(), static_cast<int>(buf.size()))) return;
        c.init = FALSE;
        c.earliest = std::min(c.earliest, tick);
        Store(t, e);
        return;
    }
    if (static_cast<LONG>(m_banks.size()) >= kMaxBanks) return;  // further groups are dropped
    BankBuild bank;
    bank.number = static_cast<LONG>(m_banks.size());
    bank.bytes = std::move(buf);
    if (IdentifyResetSysx(bank.bytes.data(), bank.bytes.size(), nullptr) && !c.forceGm)
        c.forceGm = c.init && m_opt->generalMidiSmfs;
    if (!c.init || (start != 0 && !c.forceGm)) {
        if (!t) {
            Fail(kSmfMemory);
            return;
        }
        CEvent e(EventKind::SYSX, static_cast<int>(bank.number));
        e.SetTicks(tick);
        c.init = FALSE;
        c.earliest = std::min(c.earliest, tick);
        if (!Store(t, e)) return;
    } else {
        bank.autoSend = TRUE;
    }
    if (c.port != 0xFF) bank.port = c.port;
    try {
        m_banks.push_back(std::move(bank));
    } catch (...) {
        Fail(kSmfMemory);
    }
}

void Reader::StoreUnhandledMetaEvent(const SmfEvent& r, Chunk& c) {
    std::vector<BYTE> raw{0xFF, r.metaType};
    AppendVarLen(&raw, static_cast<LONG>(r.data.size()));
    raw.insert(raw.end(), r.data.begin(), r.data.end());
    const LONG tick = Model(r.fileTick);
    if (c.index < 0) {
        if (!m_info) return;
        auto put32 = [&](DWORD v) {
            for (int s = 24; s >= 0; s -= 8) m_info->unhandledBag.push_back(static_cast<BYTE>(v >> s));
        };
        put32(static_cast<DWORD>(tick));
        put32(static_cast<DWORD>(raw.size()));
        m_info->unhandledBag.insert(m_info->unhandledBag.end(), raw.begin(), raw.end());
        return;
    }
    TrackBuild* t = TrackAt(ChunkTrackIndex(c));
    CEvent e(EventKind::SMF_META);
    e.SetTicks(tick);
    if (!t || !e.SetMetaData(raw.data(), static_cast<LONG>(raw.size()))) {
        Fail(kSmfShortRead);
        return;
    }
    if (!Store(t, e)) *m_status = kSmfShortRead;
}

void Reader::Lyric(const SmfEvent& r, Chunk& c) {
    LONG target = ChunkTrackIndex(c);
    // The lyric track of a single-track file is kept within the 16 channel tracks.
    if (c.index < 0 && m_format == 0) target = std::min<LONG>(m_opt->lyricTrack, 15);
    TrackBuild* t = TrackAt(target);
    if (!t) {
        Fail(kSmfMemory);
        return;
    }
    std::u16string text = Text(r.data);
    if (m_opt->rolandStyleLyrics) {
        text.erase(std::remove(text.begin(), text.end(), u'-'), text.end());
        if (!text.empty()) {
            char16_t& last = text.back();
            if (last == u'\r') last = u'\n';
            else if (last != u'\n' && last != u' ') text += u'-';
        }
    }
    if (text.size() == 1 && (text[0] == u'\r' || text[0] == u'\n')) {
        if (c.haveLyric && c.lyricTrack >= 0 && static_cast<size_t>(c.lyricTrack) < m_tracks.size()) {
            auto& evs = m_tracks[static_cast<size_t>(c.lyricTrack)]->events;
            if (c.lyricIndex < evs.size() && evs[c.lyricIndex].GetKind() == EventKind::LYRIC) {
                CString old = evs[c.lyricIndex].GetText();
                std::u16string joined(old.GetString());
                joined += text;
                evs[c.lyricIndex].SetText(joined.c_str());
            }
        }
        return;
    }
    CEvent e(EventKind::LYRIC, text.c_str());
    e.SetTicks(Model(r.fileTick));
    if (!Store(t, e)) return;
    c.haveLyric = TRUE;
    c.lyricTrack = target;
    c.lyricIndex = t->events.size() - 1;
}

void Reader::Meta(const SmfEvent& r, Chunk& c) {
    const LONG tick = Model(r.fileTick);
    const BOOL project = c.index < 0;
    const size_t n = r.data.size();
    auto textEvent = [&](DWORD markerKind) {
        if (project) {
            m_markers.push_back({tick, markerKind, Text(r.data)});
            return;
        }
        TrackBuild* t = TrackAt(ChunkTrackIndex(c));
        if (!t) return Fail(kSmfMemory);
        CEvent e(EventKind::TEXT, Text(r.data).c_str());
        e.SetTicks(tick);
        Store(t, e);
    };
    switch (r.metaType) {
    case 0x01:
        if (r.fileTick == 0) {
            if (m_info) JoinNotes(&m_info->notes, Text(r.data));
        } else {
            textEvent(MARKER_MUSICAL);
        }
        return;
    case 0x02:
        if (m_info) {
            if (!m_info->copyright.empty()) m_info->copyright += u' ';
            m_info->copyright += Text(r.data);
        }
        return;
    case 0x03:
        if (project) {
            if (!m_info) return;
            if (!m_titleTaken) {
                m_info->title = Text(r.data);
                m_titleTaken = TRUE;
            } else {
                m_info->subtitle = Text(r.data);
            }
        } else if (TrackBuild* t = TrackAt(ChunkTrackIndex(c))) {
            t->name = Text(r.data);
        }
        return;
    case 0x04:
    case 0x06:
        textEvent(MARKER_MUSICAL);
        return;
    case 0x07:
        textEvent(MARKER_SMPTE);
        return;
    case 0x05:
        Lyric(r, c);
        return;
    case 0x20:
        if (n >= 1) c.port = r.data[0];
        return;
    case 0x21:
        if (n >= 1) {
            c.port = r.data[0];
            if (r.fileTick == 0 && m_format != 0)
                if (TrackBuild* t = TrackAt(ChunkTrackIndex(c))) t->output = r.data[0];
        }
        return;
    case 0x2F:
        return;
    case 0x51:
        if (n >= 3) {
            const DWORD us = static_cast<DWORD>(r.data[0]) << 16 | static_cast<DWORD>(r.data[1]) << 8 | r.data[2];
            if (us == 0) return;
            m_tempos.push_back({tick, TempoForMicros(us), us});
            return;
        }
        break;
    case 0x54:
        if (project && n >= 5) {
            m_haveSmpte = TRUE;
            m_smpteFormat = (r.data[0] >> 5) & 3;
            m_smpte[0] = r.data[0] & 0x1F;
            m_smpte[1] = r.data[1];
            m_smpte[2] = r.data[2];
            m_smpte[3] = r.data[3];
            return;
        }
        break;
    case 0x58:
        if (n >= 4) {
            if (r.data[0] != 0) m_meters.push_back({tick, FALSE, r.data[0], r.data[1]});
            return;
        }
        break;
    case 0x59:
        if (n >= 2) {
            m_meters.push_back({tick, TRUE, static_cast<signed char>(r.data[0]), 0});
            return;
        }
        break;
    case 0x7F:
        if (n == 9 && r.data[0] == 0 && r.data[1] == 1 && r.data[2] == 0x21 && r.data[3] == 0x10 && r.data[4] == 0x03) {
            if (m_info) {
                LONG inner = kSmfOk;
                CSmfCursor beats{r.data.data(), n, 5, &inner};
                m_info->loopPresent = TRUE;
                m_info->loopBeats = static_cast<LONG>(SmfReadWord14(beats));
                m_info->loopFollowPitch = r.data[7];
                m_info->loopRootNote = r.data[8];
            }
            return;
        }
        if (n == 3 && r.data[0] == 0 && r.data[1] == 0 && r.data[2] == 0x41) {
            if (m_info) m_info->midiIdMarker = TRUE;
            return;
        }
        break;
    default:
        break;
    }
    StoreUnhandledMetaEvent(r, c);
}

void Reader::GatherTexts(const Chunk& c) {
    if (!m_info) return;
    for (auto& owned : m_tracks) {
        TrackBuild& t = *owned;
        for (size_t i = 0; i < t.events.size();) {
            const CEvent& e = t.events[i];
            const LONG tick = Ticks(e);
            if (tick > 0 || tick >= c.earliest) break;
            const BOOL move = e.GetKind() == EventKind::TEXT ||
                              (e.GetKind() == EventKind::LYRIC &&
                               static_cast<LONGLONG>(c.earliest) > static_cast<LONGLONG>(tick) + m_info->timebase);
            if (!move) {
                ++i;
                continue;
            }
            CString text = e.GetText();
            std::u16string& notes = m_info->notes;
            if (!notes.empty() && notes.back() != u'\r' && notes.back() != u'\n') notes += u"\r\n";
            JoinNotes(&notes, std::u16string(text.GetString()));
            RemoveEventAt(&t, m_open, i);
        }
    }
}

void Reader::Finish(Chunk& c) {
    if (m_format != 0) {
        const LONG index = ChunkTrackIndex(c);
        if (static_cast<size_t>(index) < m_tracks.size() && m_tracks[static_cast<size_t>(index)]->made) {
            TrackBuild& t = *m_tracks[static_cast<size_t>(index)];
            t.muteSet = TRUE;
            t.muteBits = t.events.empty() ? kExplicitMute : 0;
            if (c.usage < 16) {
                t.channel = c.usage;
                t.channelSet = TRUE;
                if (c.firstPatchTrack == index) {
                    for (size_t i = 0; i < t.events.size(); ++i)
                        if (t.events[i].GetKind() == EventKind::PATCH) {
                            RemoveEventAt(&t, m_open, i);
                            break;
                        }
                }
            } else if (!t.events.empty() || c.usage == 17) {
                t.stripPatchSet = TRUE;
                t.bankMethod = 0;
                t.bank = -1;
                t.patch = -1;
            }
        }
    } else {
        for (LONG ch = 0; ch < 16 && static_cast<size_t>(ch) < m_tracks.size(); ++ch) {
            TrackBuild& t = *m_tracks[static_cast<size_t>(ch)];
            t.muteSet = TRUE;
            t.muteBits = t.events.empty() ? kExplicitMute : 0;
            t.channel = ch;
            t.channelSet = TRUE;
        }
    }
    GatherTexts(c);
}

// One "MTrk" chunk whose header has been read, event by event straight from the file's bytes.
// Note events back to back, most of a file's bytes, read with what each of them needs of the
// reader's settings taken once. Stops before anything else and before a note it cannot take
// without the general way (a track not asked for yet, a full room, a key first used), at `stop`
// (the chunk's declared end, which the chunk loop checks) and where fewer than 8 bytes are left;
// the chunk loop reads those. Whether it read any event.
bool Reader::ReadNoteRun(CSmfCursor& r, size_t stop, LONGLONG& acc, BYTE& running, Chunk& c) {
    return m_format == 0 ? ReadNoteRunOf<true>(r, stop, acc, running, c) : ReadNoteRunOf<false>(r, stop, acc, running, c);
}

// One loop per format, so that neither the format nor the chunk's track is read again per event,
// and with no call in it: what the loop keeps must fit the registers, and a call would make it
// all live across one, so every event would reload it from the stack. An event the loop does not
// take is left unread, for the chunk loop's general way.
template <bool kFormat0>
bool Reader::ReadNoteRunOf(CSmfCursor& r, size_t stop, LONGLONG& acc, BYTE& running, Chunk& c) {
    const BYTE* const data = r.p;
    // What the loop changes lives in locals and goes back when it ends: a store into an event
    // record may alias any member, which would then be read again after each one. The chunk's
    // first-events flag and its earliest time change when a track is first held (format 1: once
    // the run ends): times never go back within a chunk, so the first event a run takes is the
    // only one that can be the earliest. Its running channel is the last event's, set when the
    // run ends.
    LONGLONG at = acc;
    BYTE run = running;
    LONG usage = c.usage;
    TrackBuild* const chunkTrack = kFormat0 ? nullptr : c.track;  // format 1: the chunk's track, once asked for
    // Format 1 before its track is asked for: every note goes the general way.
    if (!kFormat0 && !chunkTrack) return false;
    const LONGLONG startAt = acc;
    COpenNotes::Hot open = m_open.BeginHot();
    // The track whose room is held below; its index and records are read from it where an event
    // needs them, which leaves a register to what every event needs. Format 1 holds the chunk's
    // track from the start, so that no event asks which track it is.
    TrackBuild* t = chunkTrack;
    size_t used = kFormat0 ? 0 : t->events.size();  // its room is its capacity, read from it
    // The time of the held track's latest note begun or ended here: nothing written ends later.
    LONG heldTick = kFormat0 ? 0 : INT32_MIN;
    // The read position as a pointer alone: a base and an offset would hold two registers.
    const BYTE* p = data + r.pos;
    const BYTE* const from = p;  // every event read moves past at least two bytes
    // Inline: a call would give the locals it reaches an address, and so a place on the stack.
    auto put = [&] [[gnu::always_inline]] {
        if (t && p != from) t->events.SetSizeWritten(used, static_cast<LONGLONG>(heldTick) * xtime::kFixedPerTick);
    };
    // Before the chunk's end with 8 bytes of the file left, in one compare per event.
    const BYTE* const limit = data + std::max(r.pos, std::min(stop, r.n >= 8 ? r.n - 7 : 0));
    // The channels of the events taken, or-ed and and-ed together: the chunk's channel use
    // depends on which channels came, not on their order, and the two agree exactly when one
    // channel came, so it is worked out once at the end.
    BYTE anyChannel = 0, everyChannel = 0x0F;
    const LONG division = m_division;  // a member would be read again after each record stored
    while (p < limit) {
        DWORD delta = p[0];
        size_t i = 1;
        // Most deltas are one byte; the general decoding only for longer ones.
        if (delta >= 0x80 && !SmfDeltaInPlace(p, &delta, &i)) break;
        const BYTE s = p[i];
        BYTE status = 0, d1 = 0;
        if (s >= 0x80) {
            if ((s & 0xE0) != 0x80) break;
            status = s;
            d1 = p[i + 1] & 0x7F;
            i += 2;
        } else {
            if ((run & 0xE0) != 0x80) break;
            status = run;
            d1 = s;
            i += 1;
        }
        const LONGLONG next = at + delta;
        if (next > INT32_MAX) break;
        const BYTE d2 = p[i++] & 0x7F;
        const BYTE ch = status & 0x0F;
        const size_t key = static_cast<size_t>(ch) * 128 + d1;
        const BOOL on = (status & 0xF0) == 0x90 && d2 > 0;
        TrackBuild* const known = kFormat0 ? m_channelTracks[ch] : t;
        // A track not asked for yet, a full room, a key first used in the chunk or no free node
        // for it: the general way. A note that stays here is open from now on.
        if (kFormat0 && !known) break;
        const size_t slot = !kFormat0 || known == t ? used : known->events.size();
        const LONG tick = ModelTick(static_cast<LONG>(next), division);
        if (on && (slot >= known->events.capacity() || !open.Push(key, known->index, static_cast<LONG>(slot), tick))) break;
        at = next;
        run = status;
        p += i;
        if (kFormat0 && known != t) {
            put();
            t = known;
            heldTick = INT32_MIN;
            used = t->events.size();
            c.init = FALSE;
            c.earliest = std::min(c.earliest, tick);
        }
        anyChannel |= status;
        everyChannel &= status;
        if (!on) {
            // An off closes the oldest open note of its key; one that closes nothing is dropped.
            const COpenNotes::First note = open.Take(key);
            if (note.track == t->index) {
                t->events.data()[note.index].duration = static_cast<DWORD>(std::max(0, tick - note.tick));
                heldTick = tick;
            } else if (note.track >= 0) {
                m_tracks[static_cast<size_t>(note.track)]->events.SetDuration(static_cast<size_t>(note.index),
                                                                              static_cast<DWORD>(std::max(0, tick - note.tick)));
            }
            continue;
        }
        heldTick = tick;
        // The channel's fresh note with the key, the velocity and the time, and a duration set
        // when its note-off comes (or at the chunk's end), as three whole words: a record put
        // together on the stack and then copied stalls on each copy.
        const ULONGLONG raw = xtime::FromFixed(static_cast<LONGLONG>(tick) * xtime::kFixedPerTick);
        const ULONGLONG* w = m_noteWords[ch];
        const ULONGLONG w1 = w[1] | raw >> 32 | static_cast<ULONGLONG>(d1) << 32 | static_cast<ULONGLONG>(d2) << 40;
        const ULONGLONG w0 = w[0] | raw << 32;
        unsigned char* to = reinterpret_cast<unsigned char*>(t->events.data() + used);
        std::memcpy(to, &w0, 8);
        std::memcpy(to + 8, &w1, 8);
        std::memcpy(to + 16, &w[2], 8);
        ++used;
    }
    put();
    m_open.EndHot(open);
    if (!kFormat0 && p != from) {
        // What holding the track from the first event taken does (format 0 does it in the loop).
        DWORD delta = from[0];
        size_t i = 1;
        if (delta >= 0x80) SmfDeltaInPlace(from, &delta, &i);
        c.init = FALSE;
        c.earliest = std::min(c.earliest, Model(static_cast<LONG>(startAt + delta)));
    }
    acc = at;
    running = run;
    r.pos = static_cast<size_t>(p - data);
    if (p == from) return false;
    // The chunk's channel use as each event keeps it (16 none yet, 17 more than one): one
    // channel in all stays that channel.
    anyChannel &= 0x0F;
    if (usage != 17) usage = anyChannel == everyChannel && (usage == 16 || usage == anyChannel) ? anyChannel : 17;
    c.usage = usage;
    // Each event taken leaves its channel as the running one.
    c.runningChannel = run & 0x0F;
    return true;
}

BOOL Reader::ReadSmfTrackChunk(CSmfCursor& r, DWORD length, Chunk& c) {
    c.forceGm = m_opt->forceGmSystem;
    const size_t start = r.pos;
    m_cursor = &r;
    m_chunkEnd = std::min(r.n, start + length);
    LONGLONG acc = 0;
    BYTE running = 0;
    BOOL eot = FALSE;
    for (;;) {
        const size_t used = r.pos - start;
        if (used >= length && (eot || IsPlausibleChunkEnd(r, r.pos))) break;
        // After an end of track inside the declared length, an implausible declared end is cut.
        if (eot && !IsPlausibleChunkEnd(r, start + length)) break;
        if (!eot && !c.havePending && Ok() && ReadNoteRun(r, start + length, acc, running, c)) {
            if (!Ok()) return FALSE;
            continue;
        }
        // A channel event whose bytes all lie in the file, most of any file: read without the
        // check of each byte the general path below makes (anything else is left to it).
        if (r.n - r.pos >= 8) {
            const BYTE* p = r.p + r.pos;
            DWORD delta = 0;
            size_t i = 0;
            const bool whole = SmfDeltaInPlace(p, &delta, &i);
            const BYTE s = p[i];
            if (whole && acc + delta <= INT32_MAX && s < 0xF0 && (s >= 0x80 || running != 0)) {
                acc += delta;
                SmfEvent ev;
                ev.fileTick = static_cast<LONG>(acc);
                if (s >= 0x80) {
                    running = s;
                    ev.status = s;
                    ev.d1 = p[i + 1] & 0x7F;
                    i += 2;
                } else {
                    ev.status = running;
                    ev.d1 = s;
                    i += 1;
                }
                const BYTE k = ev.status & 0xF0;
                if (k != 0xC0 && k != 0xD0) ev.d2 = p[i++] & 0x7F;
                r.pos += i;
                if (!m_opt->generalMidiSmfs && ev.fileTick != 0) c.init = FALSE;
                if (c.havePending) FlushSysxGroup(c);
                if (Ok()) {
                    if ((k & 0xE0) == 0x80) Note(ev, c);
                    else Channel(ev, c);
                }
                if (!Ok()) return FALSE;
                continue;
            }
        }
        acc += SmfReadVarLen(r);
        if (!Ok()) return FALSE;
        if (acc > INT32_MAX) {
            *m_status = kSmfNotMidi;
            return FALSE;
        }
        SmfEvent ev;
        ev.fileTick = static_cast<LONG>(acc);
        const BYTE b = SmfReadByte(r);
        if (!Ok()) return FALSE;
        enum { kChannel, kSysx, kMeta, kNoStatus } what = kChannel;
        BOOL endOfFile = FALSE;
        if (b == 0xF0 || b == 0xF7) {
            if (b == 0xF7) {  // escape and continuation packets are not kept
                SmfSkip(r, SmfReadVarLen(r));
                what = kNoStatus;  // still flushes a pending group
            } else {
                what = kSysx;
                ev.data.ReadFrom(r);
            }
        } else if (b == 0xFF) {
            what = kMeta;
            ev.metaType = SmfReadByte(r);
            ev.data.ReadFrom(r);
            if (Ok() && ev.metaType == 0x2F) {
                eot = TRUE;
                endOfFile = m_format == 0;
            }
        } else if (b >= 0x80 && b <= 0xEF) {
            running = b;
            ev.status = b;
            ev.d1 = SmfReadDataByte(r);
        } else if (b >= 0xF1) {
            what = kNoStatus;
        } else if (running == 0) {
            what = kNoStatus;  // a data byte before any status: ignored
        } else {
            ev.status = running;
            ev.d1 = b;
        }
        if (what == kChannel) {
            const BYTE k = ev.status & 0xF0;
            if (k != 0xC0 && k != 0xD0) ev.d2 = SmfReadDataByte(r);
        }
        if (!Ok()) return FALSE;
        if (!m_opt->generalMidiSmfs && ev.fileTick != 0) c.init = FALSE;
        if (what == kSysx) {
            Sysx(ev, c);
        } else {
            if (c.havePending) FlushSysxGroup(c);  // pending groups are rare: no call per event
            if (Ok()) {
                if (what == kMeta) Meta(ev, c);
                else if (what == kChannel) {
                    if ((ev.status & 0xE0) == 0x80) Note(ev, c);
                    else Channel(ev, c);
                }
            }
        }
        if (!Ok()) return FALSE;
        if (endOfFile) {
            r.Seek(r.n);
            break;
        }
    }
    // Open notes end with the chunk; a pending group without an end-of-track event is dropped.
    CloseOpenNotes(static_cast<LONG>(acc));
    Finish(c);
    return Ok();
}

void Reader::Commit(LPCWSTR fileTitle) {
    CSeq* seq = m_project;
    ITimeConvert* conv = seq->GetTimeServer();
    // The file information, the notes and the identification mark belong to the project.
    seq->m_info[0] = m_info->title.c_str();
    seq->m_info[1] = m_info->subtitle.c_str();
    seq->m_info[4] = m_info->copyright.c_str();
    seq->m_notes = m_info->notes.c_str();
    seq->m_copyrightConverted = m_info->copyrightConverted;
    seq->SetMidiIdMarker(m_info->midiIdMarker);
    if (FAILED(seq->SetTimebase(m_info->timebase))) return Fail(kSmfMemory);
    if (m_info) {
        m_info->strips.clear();
        for (size_t i = 0; i < m_tracks.size(); ++i) {
            SmfStripSettings s = m_tracks[i]->settings;
            s.trackIndex = static_cast<LONG>(i);
            m_info->strips.push_back(s);
        }
    }
    // Tempo, SMPTE, meter and key, markers.
    if (CTempoMap* tm = seq->GetTempoMap()) {
        // Until its first tempo event a file plays at 120 beats per minute, not at the tempo a
        // new project starts with.
        if (std::none_of(m_tempos.begin(), m_tempos.end(), [](const FileTempo& t) { return t.tick == 0; }))
            m_tempos.insert(m_tempos.begin(), FileTempo{0, 12000, 500000});
        for (const FileTempo& t : m_tempos) {
            TempoEntry e;
            MakeTempoEntry(&e, t.tick, t.tempo);
            e.fileMicros = t.micros;
            LONG idx = 0;
            if (!tm->SetTempoEntry(seq, e, &idx)) return Fail(kSmfMemory);
        }
        if (m_haveSmpte) {
            tm->SetSmpteFormat(m_smpteFormat);
            tm->SetSmpteOffset(tm->SmpteToFrames(m_smpte[0], m_smpte[1], m_smpte[2], m_smpte[3], FALSE));
        }
    }
    if (CMeterMap* mm = seq->GetMeterMap()) {
        for (const MeterOp& op : m_meters) {
            const MeterEntry* cur = mm->GetEntry(mm->FindEntryAtTicks(op.tick));
            if (!cur) return Fail(kSmfMemory);
            MeterEntry e = *cur;
            e.measure = mm->TicksToMeasure(op.tick);
            if (op.isKey) e.key = op.a;
            else {
                e.beats = op.a;
                e.beatUnit = op.b;
            }
            if (!mm->SetMeterEntry(e)) return Fail(kSmfMemory);
        }
    }
    if (CMarkerMap* markers = seq->GetMarkerMap()) {
        for (const MarkerBuild& m : m_markers) {
            MarkerEntry e;
            InitMarkerEntry(&e);
            e.timeKind = m.kind;
            markers->SetMarkerTime(&e, static_cast<LONGLONG>(m.tick) * xtime::kFixedPerTick);
            e.name = m.name.c_str();
            if (!markers->InsertMarker(e)) return Fail(kSmfMemory);
        }
    }
    // What the file level held that nothing here converts goes back out with the next MIDI save.
    if (!m_info->unhandledBag.empty()) {
        WCHAR name[CSeqBag::kNameChars];
        FormatUnhandledEventsBagName(name, CSeqBag::kNameChars, -1);
        CSeqBagSet* bags = seq->GetBagSet();
        if (!bags || !bags->Replace(name, m_info->unhandledBag.data(), static_cast<DWORD>(m_info->unhandledBag.size())))
            return Fail(kSmfMemory);
    }
    {
        // Each bank is entered and edited a few times: the played table is made once, after the last.
        CSeq::SysxPublishHold holdBanks(seq);
        for (BankBuild& b : m_banks) {
            CSysxBank* bank = CSysxBank::Create(seq, b.number);
            if (!bank || !bank->AppendData(b.bytes.data(), static_cast<DWORD>(b.bytes.size()))) return Fail(kSmfMemory);
            IdentifyResetSysx(bank, TRUE);
            bank->SetAutoSend(b.autoSend);
            if (b.port >= 0) bank->SetPort(b.port);
        }
    }
    // Tracks, each with one clip that starts at its first event. Their ids come from the
    // project's topology, as bus ids do: a track never shares its number with a bus or an output.
    ITopologyManager* topology = seq->GetTopologyManager();
    LONG nextId = 0;
    const BOOL loopClip = m_info && m_info->loopPresent && m_tracks.size() == 1;
    for (auto& owned : m_tracks) {
        TrackBuild& t = *owned;
        LONG id = nextId;
        if (topology) {
            do {
                if (FAILED(topology->AllocateTrackId(&id, TRUE))) return Fail(kSmfMemory);
            } while (seq->HasTrackId(id));
        } else {
            while (id == kSystemTrack || seq->HasTrackId(id)) ++id;
            nextId = id + 1;
        }
        CTrack* track = CTrack::Create(seq, id, t.output, 0);
        if (!track) return Fail(kSmfMemory);
        CStrip& strip = track->GetStrip();
        strip.SetOutputRaw(t.output);
        if (t.channelSet) strip.SetChannel(t.channel);
        if (t.stripPatchSet) {
            strip.SetBankSelectMethod(t.bankMethod);
            strip.SetBank(t.bank);
            strip.SetPatch(t.patch);
        }
        if (t.muteSet) strip.SetMuteState(static_cast<BYTE>((strip.GetMuteBits() & ~kExplicitMute) | t.muteBits), 0);
        const std::pair<LONG, LONG> starting[] = {
            {7, t.settings.volume}, {10, t.settings.pan}, {91, t.settings.reverb}, {93, t.settings.chorus}};
        for (const auto& [number, value] : starting)
            if (value >= 0) strip.SetStartingController(number, value / 127.0);
        // A file of one part that names it only in its first chunk names the project with it:
        // its one track takes that name too, the only one the file gives it.
        std::u16string name = t.name;
        if (name.empty() && m_tracks.size() == 1 && m_titleTaken && m_info) name = m_info->title;
        if (!name.empty()) track->SetName(name.c_str());
        CStream* clip = track->GetClipCount() > 0 ? track->GetClipAt(0) : CStream::Create(track, 0, CStream::kListedClip);
        if (!clip) return Fail(kSmfMemory);
        if (!name.empty()) clip->SetName(name.c_str());
        if (t.events.empty()) continue;
        const LONGLONG first = t.events.front().GetFixedTicks();
        LONGLONG end = first;
        if (!MoveIntoClip(clip, &t.events, conv, first, &end)) return Fail(kSmfMemory);
        LONGLONG length = end - first + 1;
        if (loopClip) {
            // A loop starts at 0 and its events keep their times in the file: they were stored
            // from the first event, which the origin leaves.
            clip->SetAbsOrigin(CXTime(conv, 0));
            if (first != 0) clip->OffsetEventTimes(first);
            length = static_cast<LONGLONG>(m_info->loopBeats) * 960 * xtime::kFixedPerTick;
            if (fileTitle && *fileTitle) clip->SetName(fileTitle);
        }
        clip->SetLength(CXTime(conv, length), 0);
        if (loopClip) {
            CStreamLoopRemix* remix = clip->GetLoopRemix();
            if (!remix) return Fail(kSmfMemory);
            remix->EnableBeatMode(static_cast<DWORD>(m_info->loopBeats));
            remix->SetFollowPitch(m_info->loopFollowPitch);
            remix->SetRootNote(static_cast<DWORD>(m_info->loopRootNote));
        }
    }
}

void Reader::Run(const BYTE* data, size_t size, LPCWSTR fileTitle) {
    *m_status = kSmfOk;
    m_opt = &LoadMidiFileOptions();
    CSmfCursor r{data, size, 0, m_status};
    DWORD length = 0;
    int kind = SmfReadChunkHeader(r, &length);
    if (!Ok() || kind != 1 || length < 6) {
        *m_status = kSmfOk;
        r.Seek(128);  // a 128-byte prefix in front of the MIDI data
        kind = SmfReadChunkHeader(r, &length);
        if (!Ok() || kind != 1 || length < 6) {
            *m_status = kSmfNotMidi;
            return;
        }
    }
    m_format = static_cast<LONG>(ReadBigEndianWord(r));
    const LONG tracks = static_cast<LONG>(ReadBigEndianWord(r));
    const DWORD division = ReadBigEndianWord(r);
    if (!Ok()) return;
    if (!SmfSkip(r, length - 6)) return;
    if (m_format > 2) {
        *m_status = kSmfNotMidi;
        return;
    }
    // A division with the top bit set (SMPTE frames and ticks per frame) is taken as a plain
    // tick count like any other; a division of 0 has no tick at all, nor has a time-code form
    // whose frame rate is none of 24, 25, 29 and 30 or whose frames hold no tick.
    if (division == 0) {
        *m_status = kSmfNotMidi;
        return;
    }
    if (division & 0x8000) {
        const LONG fps = -static_cast<LONG>(static_cast<signed char>(division >> 8));
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || (division & 0xFF) == 0) {
            *m_status = kSmfNotMidi;
            return;
        }
    }
    m_division = static_cast<LONG>(division);
    if (m_info) {
        *m_info = SmfReadInfo();
        m_info->format = m_format;
        m_info->fileType = m_format == 0 ? 2 : 3;
        m_info->division = m_division;
        m_info->timebase = TimebaseForDivision(m_division);
    }
    LONG index = -1;
    // A count of 0 says nothing: the track chunks there are are read, as many as they are. A
    // count that disagrees with the chunks does not drop any: whole track chunks after the
    // counted ones are read too, and a file that ends cleanly before the count is reached ends
    // there; the user is told the two numbers.
    LONG limit = tracks > 0 ? tracks - 1 : LONG(INT32_MAX - 1);
    LONG trackChunks = 0;
    for (;;) {
        if (!Ok()) break;
        if (index >= limit) {
            if (r.Remaining() < 8 || SmfPeekBigEndian(r, 0) != kMTrk || SmfPeekBigEndian(r, 4) > r.Remaining() - 8) break;
        } else if (r.Remaining() == 0 && trackChunks > 0) {
            break;
        }
        if (tracks == 0 && r.Remaining() < 8) break;
        DWORD chunkLength = 0;
        const int chunkKind = SmfReadChunkHeader(r, &chunkLength);
        if (!Ok()) break;
        if (chunkKind != 2) {
            if (!SmfSkip(r, chunkLength)) break;
            continue;
        }
        Chunk c;
        c.index = index;
        if (!ReadSmfTrackChunk(r, chunkLength, c)) {
            Fail(kSmfShortRead);  // the first reason stands
            break;
        }
        ++trackChunks;
        if (index == -1 && !m_tracks.empty() && !m_tracks[0]->events.empty()) {
            index = 0;
            ++limit;
        }
        ++index;
    }
    if (!Ok()) return;  // nothing of a damaged file reaches the project
    Commit(fileTitle);
    if (!m_project) return;
    const CString name = fileTitle && *fileTitle ? fileTitle : u"The MIDI file";
    CString note;
    if (trackChunks != tracks) {
        note.Format(u"%s: the file's header counts %ld tracks; %ld were read.", name.GetString(), long(tracks), long(trackChunks));
        m_project->AddLoadNote(kLoadWarningMidiFileNotes, note);
    }
    // The tick count of a time code is read as ticks a quarter, as any division: the song's speed
    // is not the file's, which the user is told.
    if (division & 0x8000) {
        note.Format(u"%s: the file's time base is time code (%ld frames a second, %ld ticks a frame); it was read as "
                    u"%ld ticks a quarter note, so the song does not play at the file's speed.",
                    name.GetString(), long(-static_cast<signed char>(division >> 8)), long(division & 0xFF), long(m_division));
        m_project->AddLoadNote(kLoadWarningMidiFileNotes, note);
    }
    if (!m_project->GetLoadNotes(kLoadWarningMidiFileNotes).empty()) m_project->AddFileResult(kLoadWarningMidiFileNotes);
}

}  // namespace

LONG TimebaseForDivision(LONG division) {
    LONG t = (division + 12) / 24 * 24;
    t = std::clamp<LONG>(t, 48, 960);
    static const LONG kSteps[][2] = {{240, 360}, {384, 480}, {480, 600}, {600, 720}, {720, 960}};
    for (const auto& s : kSteps)
        if (t > s[0] && t < s[1]) return s[1];
    return t;
}

void ReadStandardMidiFile(const BYTE* data, size_t size, CSeq* project, LONG* status, SmfReadInfo* info,
                          LPCWSTR fileTitle) {
    if (!status) return;
    if (!project || (!data && size)) {
        *status = kSmfMemory;
        return;
    }
    try {
        SmfReadInfo local;
        Reader reader(project, status, info ? info : &local);
        reader.Run(data, size, fileTitle);
    } catch (...) {
        *status = kSmfMemory;
    }
}

void ReadRiffMidiFile(const BYTE* data, size_t size, CSeq* project, LONG* status, SmfReadInfo* info,
                      LPCWSTR fileTitle) {
    if (!status) return;
    *status = kSmfOk;
    LoadMidiFileOptions();
    CSmfCursor r{data, size, 0, status};
    DWORD riffSize = 0;
    const DWORD riff = RiffReadChunkHeader(r, &riffSize);
    const DWORD form = SmfReadId(r);
    if (*status != kSmfOk || riff != Tag('R', 'I', 'F', 'F') || form != Tag('R', 'M', 'I', 'D')) {
        *status = kSmfNotMidi;
        return;
    }
    const unsigned long long end = std::min<unsigned long long>(size, 8ULL + riffSize + (riffSize & 1));
    BOOL found = FALSE;
    while (*status == kSmfOk && r.pos + 8 <= end) {
        DWORD n = 0;
        const DWORD id = RiffReadChunkHeader(r, &n);
        if (id == Tag('d', 'a', 't', 'a') && !found) {
            if (n > r.Remaining()) {
                *status = kSmfShortRead;
                return;
            }
            ReadStandardMidiFile(r.p + r.pos, n, project, status, info, fileTitle);
            found = TRUE;
            if (*status != kSmfOk) return;
            r.Seek(r.pos + n + (n & 1));  // a missing last pad byte is no fault
        } else if (!SmfSkip(r, n + (n & 1))) {
            if (n & 1 && r.Remaining() == 0) *status = kSmfOk;  // a last chunk without its pad byte
            break;
        }
    }
    if (*status == kSmfOk && !found) *status = kSmfNotMidi;
    if (*status == kSmfOk && info) info->fileType = info->fileType == 2 ? 5 : 6;
}
