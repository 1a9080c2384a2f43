/*
 * Turns the bytes of a MIDI file into a time-ordered list of short messages and plays that list
 * from a worker thread. Parsing collects the events of the tracks with their ticks, sorts them
 * together, then walks them once to turn ticks into milliseconds. Play opens an output and sets
 * the start time; from then on NextDue tells the worker when to wake and RunDue sends what has
 * come due. m_told decides whether the worker or Stop reports the end of a play.
 */
#include "platform/mm/MciSequencer.h"

#include <algorithm>

#include "platform/mm/Mci.h"
#include "platform/win/Time.h"

namespace talvo::mm {

namespace {

// A preview reads whole files of sizes a user keeps; more events than this is no such file.
constexpr size_t kMaxEvents = 4u << 20;

DWORD Be32(const BYTE* p) { return DWORD(p[0]) << 24 | DWORD(p[1]) << 16 | DWORD(p[2]) << 8 | p[3]; }
DWORD Le32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

// Channel messages fill at most the low 24 bits, so a top byte of 0xFF can mark a tempo change in
// the same field.
struct Timed {
    ULONGLONG tick;
    size_t order;
    DWORD message;  // 0xFF000000 | tempo for a tempo change
};

// Seven bits per byte, high bit set on all but the last: 0x81 0x48 gives 1 * 128 + 72 = 200. Fails
// when the data ends early or a fourth byte still asks for more.
bool VarLen(const BYTE* p, size_t end, size_t* at, DWORD* value) {
    DWORD v = 0;
    for (int i = 0; i < 4; ++i) {
        if (*at >= end) return false;
        const BYTE b = p[(*at)++];
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80)) {
            *value = v;
            return true;
        }
    }
    return false;
}

// One track's events; false for bytes that do not parse.
bool ReadTrack(const BYTE* p, size_t at, size_t end, std::vector<Timed>* out) {
    ULONGLONG tick = 0;
    BYTE running = 0;
    while (at < end) {
        DWORD delta = 0;
        if (!VarLen(p, end, &at, &delta) || at >= end) return false;
        tick += delta;
        BYTE status = p[at];
        // A byte below 0x80 is not consumed here: it is already the first data byte of a message
        // under the running status.
        if (status & 0x80) ++at;
        else if (running) status = running;
        else return false;
        if (status == 0xFF) {
            if (at >= end) return false;
            const BYTE type = p[at++];
            DWORD n = 0;
            if (!VarLen(p, end, &at, &n) || n > end - at) return false;
            // Bytes after the end-of-track event are ignored; a track that simply runs out without
            // one is accepted too.
            if (type == 0x2F) return true;
            if (type == 0x51 && n == 3 && out->size() < kMaxEvents) out->push_back({tick, out->size(), 0xFF000000u | DWORD(p[at]) << 16 | DWORD(p[at + 1]) << 8 | p[at + 2]});
            at += n;
            running = 0;
        } else if (status == 0xF0 || status == 0xF7) {
            DWORD n = 0;
            if (!VarLen(p, end, &at, &n) || n > end - at) return false;
            at += n;
            running = 0;
        } else if (status >= 0xF0) {
            return false;
        } else {
            // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other
            // channel messages two.
            const size_t bytes = (status & 0xE0) == 0xC0 ? 1 : 2;
            if (bytes > end - at) return false;
            // Packed as midiOutShortMsg takes it, status lowest: 90 3C 64 becomes 0x643C90.
            DWORD message = status;
            for (size_t i = 0; i < bytes; ++i) {
                if (p[at + i] & 0x80) return false;
                message |= DWORD(p[at + i]) << (8 * (i + 1));
            }
            at += bytes;
            running = status;
            if (out->size() >= kMaxEvents) return false;
            out->push_back({tick, out->size(), message});
        }
    }
    return true;
}

}  // namespace

// The output list is filled only after all parsing has succeeded, so a failure leaves it empty.
DWORD ReadSequence(const std::vector<BYTE>& bytes, std::vector<SequencedMessage>* out) {
    out->clear();
    const BYTE* p = bytes.data();
    size_t size = bytes.size(), at = 0;
    // A RIFF MIDI file holds the MIDI data in its "data" chunk.
    if (size >= 12 && std::equal(p, p + 4, "RIFF") && std::equal(p + 8, p + 12, "RMID")) {
        size_t c = 12;
        for (;;) {
            if (size - c < 8) return MCIERR_INVALID_FILE;
            const DWORD n = Le32(p + c + 4);
            if (std::equal(p + c, p + c + 4, "data")) {
                at = c + 8;
                // A data chunk that claims more than the file holds is cut at the end of the file
                // instead of being refused.
                size = at + std::min<size_t>(n, size - at - 0);
                break;
            }
            if (n > size - c - 8) return MCIERR_INVALID_FILE;
            c += 8 + n + (n & 1);
        }
    } else if (size >= 136 && !std::equal(p, p + 4, "MThd") && std::equal(p + 128, p + 132, "MThd")) {
        at = 128;  // a 128-byte block before the MIDI data
    }
    if (size - at < 14 || !std::equal(p + at, p + at + 4, "MThd")) return MCIERR_INVALID_FILE;
    const DWORD headerLength = Be32(p + at + 4);
    if (headerLength < 6 || headerLength > size - at - 8) return MCIERR_INVALID_FILE;
    const DWORD format = DWORD(p[at + 8]) << 8 | p[at + 9];
    const DWORD tracks = DWORD(p[at + 10]) << 8 | p[at + 11];
    const DWORD division = DWORD(p[at + 12]) << 8 | p[at + 13];
    if (format > 2 || division == 0) return MCIERR_INVALID_FILE;
    // Ticks per second for a time-code division; ticks per quarter otherwise.
    const bool smpte = (division & 0x8000) != 0;
    // The high byte is the negated frame rate, the low byte the ticks per frame: 0xE728 is 25 * 40
    // = 1000 ticks per second.
    const double perSecond = smpte ? double(-static_cast<signed char>(division >> 8)) * (division & 0xFF) : 0;
    if (smpte && perSecond <= 0) return MCIERR_INVALID_FILE;
    std::vector<Timed> events;
    size_t c = at + 8 + headerLength;
    // Format 2 holds independent patterns: the first plays.
    const DWORD playing = format == 2 ? std::min<DWORD>(tracks, 1) : tracks;
    // Chunks other than MTrk are skipped uncounted; a file with fewer tracks than its header
    // claims is refused.
    for (DWORD found = 0; found < playing;) {
        if (size - c < 8) return MCIERR_INVALID_FILE;
        const DWORD n = Be32(p + c + 4);
        if (n > size - c - 8) return MCIERR_INVALID_FILE;
        if (std::equal(p + c, p + c + 4, "MTrk")) {
            if (!ReadTrack(p, c + 8, c + 8 + n, &events)) return MCIERR_INVALID_FILE;
            ++found;
        }
        c += 8 + n;
    }
    // Tracks were appended one after another, so stability keeps file order among events on the
    // same tick.
    std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) { return a.tick < b.tick; });
    double ms = 0;
    ULONGLONG lastTick = 0;
    double msPerTick = smpte ? 1000.0 / perSecond : 500.0 / division;
    for (const Timed& e : events) {
        // Time advances at the old tempo before a change applies. With division 480, a change to
        // 1000000 microseconds at tick 480 falls at 500 ms, and tick 960 then at 1500 ms.
        ms += double(e.tick - lastTick) * msPerTick;
        lastTick = e.tick;
        if ((e.message & 0xFF000000u) == 0xFF000000u) {
            const DWORD micros = e.message & 0xFFFFFF;
            if (!smpte && micros > 0) msPerTick = micros / 1000.0 / division;
            continue;
        }
        // Only the stored value is rounded; the running sum keeps its fraction, so rounding errors
        // do not pile up.
        out->push_back({ULONGLONG(ms + 0.5), e.message});
    }
    return 0;
}

// The worker calls this class's overrides and uses its members, so it has to end before they are
// destroyed.
SequencerPlayer::~SequencerPlayer() { Stop(MCI_NOTIFY_ABORTED); }

DWORD SequencerPlayer::Play(std::function<void(WPARAM)> done) {
    // Comes before the open, because Stop closes and clears m_out.
    Stop(MCI_NOTIFY_SUPERSEDED);
    if (midiOutOpen(&m_out, MIDI_MAPPER, 0, 0, 0) != MMSYSERR_NOERROR &&
        midiOutOpen(&m_out, 0, 0, 0, 0) != MMSYSERR_NOERROR) {
        m_out = nullptr;
        return MCIERR_HARDWARE;
    }
    m_done = std::move(done);
    m_told.store(false);
    m_next.store(0);
    m_start = GetTickCount64();
    // Everything the worker reads is set before it starts.
    m_playing.store(true);
    StartThread(false);
    return 0;
}

void SequencerPlayer::Stop(WPARAM code) {
    // m_playing stays true after the last message, so the output remains open until a Stop, which
    // then cleans up without calling done again.
    if (!m_playing.exchange(false)) return;
    // The worker goes first: RunDue uses m_out without a lock.
    StopThread();
    if (m_out) {
        midiOutReset(m_out);
        midiOutClose(m_out);
        m_out = nullptr;
    }
    if (!m_told.exchange(true) && m_done) m_done(code);
}

ULONGLONG SequencerPlayer::NextDue() {
    if (m_told.load()) return kNever;
    const size_t next = m_next.load();
    // After the last message, the end is due at once.
    return next < m_messages.size() ? m_start + m_messages[next].ms : m_start + (m_messages.empty() ? 0 : m_messages.back().ms);
}

// A late wake sends all overdue messages at once, in order. An empty list reports success on the
// first pass.
void SequencerPlayer::RunDue(ULONGLONG now) {
    size_t next = m_next.load();
    while (next < m_messages.size() && m_start + m_messages[next].ms <= now) midiOutShortMsg(m_out, m_messages[next++].message);
    m_next.store(next);
    if (next >= m_messages.size() && !m_told.exchange(true) && m_done) m_done(MCI_NOTIFY_SUCCESSFUL);
}

}  // namespace talvo::mm
