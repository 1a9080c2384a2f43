/*
 * Turns a staff's notes from ticks into written rhythm, measure by measure. LayoutStaffBars cuts
 * notes at the bar lines and hands the pieces to one MeasureRhythm per bar, whose voices start as
 * a single rest and are divided as notes go in. When the notes are in, Layout rounds the voices to
 * note units, then regroups, splits, orders and links them. A voice leaves the tick form in
 * QuantizeVoice, and the later steps count on its items following one another without a gap.
 */
#include "app/views/staff/StaffRhythm.h"

#include <algorithm>
#include <climits>
#include <map>
#include <utility>

#include "foundation/props/PitchStr.h"

namespace {

// Kept to 0..3 because it serves as a shift count: ppq >> 0 is a quarter-note grid, ppq >> 3 a
// thirty-second one, and 3 - r must not go negative.
int Res(int resolution) { return std::clamp(resolution, 0, 3); }

// Keeps notes ascending by step, so notes.front() is the lowest, which OrderVoicePair relies on. A
// note on a step already there goes in front of it; both stay.
void InsertByStep(std::vector<RhythmNote>& notes, const RhythmNote& note) {
    auto at = std::find_if(notes.begin(), notes.end(), [&](const RhythmNote& n) { return n.step >= note.step; });
    notes.insert(at, note);
}

void MergeNotes(std::vector<RhythmNote>& into, const std::vector<RhythmNote>& from) {
    for (const RhythmNote& n : from) InsertByStep(into, n);
}

// base tells which part of a whole note length counts: 8 at base 32 is a quarter, 4 at base 48 a
// triplet eighth. Length96 brings both to 96ths, three to a thirty-second and two to a
// forty-eighth, so their positions compare exactly.
RhythmItem Rest(int length, int base) {
    RhythmItem r;
    r.length = length;
    r.base = base;
    return r;
}

}  // namespace

// Gives thirty-seconds, halves rounding up. With ppq 960 and resolution 2 the grid is 240: 350
// ticks give (350 + 120) / 240 = 1 step, returned as 2, and 360 ticks give 2 steps, returned as 4.
int RoundTicksToGrid(long long ticks, int resolution, int ppq) {
    const int r = Res(resolution);
    const long long grid = std::max(1, ppq >> r);
    return static_cast<int>(((ticks + (ppq >> (r + 1))) / grid) << (3 - r));
}

// Gives forty-eighths of a whole note; both sides of the division are scaled by 48 to stay in
// whole numbers. With ppq 960 and resolution 2, 320 ticks give (3840 + 15360) / 7680 = 2 steps,
// returned as 4, a triplet eighth.
int RoundTicksToTripletGrid(long long ticks, int resolution, int ppq) {
    const int r = Res(resolution);
    const long long unit = std::max<long long>(1, static_cast<long long>(ppq) << (5 - r));
    return static_cast<int>((((static_cast<long long>(ppq) << (4 - r)) + 48 * ticks) / unit) << (3 - r));
}

// The length of the first written value for a chord or rest of d units at position p; SplitAtBeats
// calls again for what is left over. n is the number of beats, b the units in one, c a compound
// meter. A d of zero or less gives 0, and without a beat d comes back whole.
int PickNoteValue(int p, int d, int n, bool c, int b, bool note) {
    if (d <= 0 || b <= 0) return d <= 0 ? 0 : d;
    const int m = std::min(b, 8);
    // Compound meters are worked in groups of three beats. What does not start on a group and last
    // at least two is cut at the end of its group: with b 4, 20 units from p 16 become 8 from 4.
    if (c && n >= 6) {
        const int g = 3 * b;
        int q = p / g;
        const int r = p % g;
        if (r == 0 && d >= 2 * g) {
            const int limit = !note && n == 9 ? std::min(d, g + 1) : std::min(d, 49);
            int v = g;
            while (2 * v <= limit) {
                // An odd group stops the doubling, except for a note that ends exactly there: in
                // 12/8 with b 4, a note of 24 from p 12 stays whole, while a rest of 24 gets 12.
                if (q & 1) return note && !(q & 2) && 2 * v == limit ? 2 * v : v;
                q >>= 1;
                v *= 2;
            }
            return v;
        }
        p = r;
        d = std::min(d, g - r);
    }
    // Rests in three are capped below two beats: with b 8 the cap is 13, so a rest cannot grow to
    // 16.
    const int most = !note && n == 3 ? 3 * b / 2 + 1 : 49;
    const int dp = std::min(d, most);
    // The middle of a measure whose beat count divides by four. With n 4 and b 8 it is 16: a note
    // of 12 from p 0 is one dotted quarter, but from p 8 it gets 8, which ends at the middle.
    const int h = n % 4 == 0 && !c ? n * b / 2 : -1;
    int prev = 1, v = 2, shifts = 0;
    while (v <= dp) {
        // True once p is no multiple of v, so v would start off its own grid. Below a beat, a
        // value that just reaches the beat wins: p 6 with d 4 gives 2. From a beat up, a note may
        // cross where a rest may not: with b 8, p 4 and d 8, a note keeps 8 and a rest gets 4.
        if (p & (v / 2)) {
            const int pp = p >> shifts;
            const int v15 = v + v / 2;
            if (v < b) {
                if ((p + prev) % m == 0) return prev;
                if (v == dp) return v;
                if (v15 == dp) return v15;
                if (v15 > dp) return prev;
                if (pp & 2) return prev;
                return v15;
            }
            if (!note) return prev;
            if (pp & 2) return prev;
            if (v == dp) return v;
            if (v15 == dp) return v15;
            if (v15 > dp) return prev;
            return prev >= b ? v15 : prev;
        }
        prev = v;
        v *= 2;
        ++shifts;
    }
    const int pp = p >> shifts;
    const int prev15 = prev + prev / 2;
    if (prev == b) {
        if (p + prev == h || (!note && p == 0)) return prev;
        return prev15 == dp ? prev15 : prev;
    }
    if (prev <= 1) return prev;
    if (prev15 > dp) return prev;
    if (prev > b) return pp % 2 == 0 ? prev15 : prev;
    return (p + prev) % m == 0 ? prev : prev15;
}

MeasureRhythm::MeasureRhythm(const RhythmSettings& settings, const RhythmMeter& meter)
    : m_settings(settings), m_meter(meter) {
    // Put in range once here, since the shifts and divisions below use these values unchecked;
    // FillToBeat, for one, takes a remainder by the beat.
    m_settings.resolution = Res(m_settings.resolution);
    if (m_settings.ppq <= 0) m_settings.ppq = 960;
    m_meter.numerator = std::max(1, m_meter.numerator);
    m_meter.beat = std::max(1, m_meter.beat);
    m_grid = std::max(1u, static_cast<uint32_t>(m_settings.ppq) >> m_settings.resolution);
    m_half = m_grid / 2;
}

// One rest over the whole measure, the state the insert methods divide up. In 4/4 with ppq 960 it
// is 32 units, or 32 * 960 / 8 = 3840 ticks.
RhythmVoice MeasureRhythm::NewVoice(bool unitForm) const {
    RhythmVoice v;
    v.unitForm = unitForm;
    RhythmItem rest;
    if (unitForm) {
        rest.length = m_meter.Units();
    } else {
        rest.ticks = static_cast<uint32_t>(static_cast<long long>(m_meter.Units()) * m_settings.ppq / 8);
    }
    v.items.push_back(rest);
    return v;
}

// The first voice that can hold the note takes it, so the order in which notes arrive shapes the
// voices. A fresh voice is added when the others refuse.
void MeasureRhythm::AddNoteTicks(uint32_t offset, uint32_t duration, const RhythmNote& note) {
    for (RhythmVoice& v : m_voices)
        if (InsertNoteTicks(v, offset, duration, note)) return;
    m_voices.push_back(NewVoice(false));
    InsertNoteTicks(m_voices.back(), offset, duration, note);
}

bool MeasureRhythm::InsertNoteTicks(RhythmVoice& voice, uint32_t o, uint32_t d, const RhythmNote& note) {
    auto& items = voice.items;
    if (m_settings.channelVoices) {
        // A voice still without notes takes the channel of the note offered to it.
        if (items.size() == 1 && items[0].IsRest()) voice.channel = note.channel;
        else if (voice.channel != note.channel) return false;
    }
    const long long H = m_half, G = m_grid;
    long long t = 0;
    size_t i = 0;
    for (; i < items.size(); ++i) {
        // A note less than half a grid step before an item's end, or exactly that, counts as
        // starting in the next item.
        if (t + items[i].ticks > o + H) break;
        t += items[i].ticks;
    }
    if (i == items.size()) return false;
    long long end = t + items[i].ticks;
    bool together = o < t + H;
    bool within = end <= o + static_cast<long long>(d) + H;
    // A small overlap shortens the sounding chord instead of opening a voice. For a chord of 960
    // on a grid of 240, 960 + 480 = 1440 must exceed four times the overlap, so less than 360
    // ticks is trimmed. A chord tied into the next measure is left whole.
    if (m_settings.durationTrim && !items[i].IsRest() && within) {
        const bool tiedOn = std::any_of(items[i].notes.begin(), items[i].notes.end(),
                                        [](const RhythmNote& n) { return n.flags & RhythmNote::kTiedOn; });
        const bool nextRest = i + 1 == items.size() || items[i + 1].IsRest();
        const long long len = items[i].ticks;
        if (!tiedOn && nextRest && t < o && len + std::min(len, 2 * G) > 4 * (end - o)) {
            // The chord is cut where the note starts, the note going on to the rest after it.
            items[i].ticks = static_cast<uint32_t>(o - t);
            if (i + 1 < items.size()) {
                items[i + 1].ticks += static_cast<uint32_t>(end - o);
            } else {
                RhythmItem rest;
                rest.ticks = static_cast<uint32_t>(end - o);
                items.push_back(rest);
                d = static_cast<uint32_t>(std::min<long long>(d, end - o));
            }
            ++i;
            t = o;
            end = t + items[i].ticks;
            together = true;
            within = end <= o + static_cast<long long>(d) + H;
        }
    }
    // The note outlasts this item by half a grid step or more, and an item cannot be joined to the
    // next, so another voice has to take it.
    if (end + H <= o + static_cast<long long>(d)) return false;
    // A note a little off the item's start moves the start (and the item before's end) to it.
    auto moveStart = [&](long long to) {
        // What one item gains the other loses, so the measure's total stays; the move is dropped
        // if either would be left with nothing.
        const long long diff = to - t;
        if (i == 0 || diff == 0 || static_cast<long long>(items[i - 1].ticks) + diff <= 0 ||
            static_cast<long long>(items[i].ticks) - diff <= 0)
            return;
        items[i - 1].ticks = static_cast<uint32_t>(items[i - 1].ticks + diff);
        items[i].ticks = static_cast<uint32_t>(items[i].ticks - diff);
        t = to;
    };
    // Start and end both agree within the tolerance: the note joins the chord, or turns the whole
    // rest into one, and takes the item's length.
    if (together && within) {
        if (items[i].IsRest()) moveStart(o);
        InsertByStep(items[i].notes, note);
        return true;
    }
    if (!items[i].IsRest()) return false;
    const long long noteEnd = o + static_cast<long long>(d);
    std::vector<RhythmItem> pieces;
    long long start = o;
    if (!together) {
        pieces.push_back(RhythmItem{});
        pieces.back().ticks = static_cast<uint32_t>(o - t);
    } else {
        moveStart(o);
        start = t;
    }
    if (noteEnd <= start) return false;
    RhythmItem chord;
    // Up to three pieces replace the rest and add up to its ticks: in a rest of 3840, a note at
    // 500 lasting 400 leaves 500, 400 and 2940. An end within half a grid step of the rest's end
    // is stretched to it.
    chord.ticks = static_cast<uint32_t>((within ? end : noteEnd) - start);
    chord.notes.push_back(note);
    pieces.push_back(chord);
    if (!within) {
        pieces.push_back(RhythmItem{});
        pieces.back().ticks = static_cast<uint32_t>(end - noteEnd);
    }
    items.erase(items.begin() + static_cast<long>(i));
    items.insert(items.begin() + static_cast<long>(i), pieces.begin(), pieces.end());
    return true;
}

// E is the exact position in ticks, s the same place in written thirty-seconds. Three chords in a
// row are first tried as a triplet; anything else is rounded to the plain grid.
void MeasureRhythm::QuantizeVoice(RhythmVoice& voice) {
    if (voice.unitForm) return;
    const int res = m_settings.resolution, ppq = m_settings.ppq;
    const int L = m_meter.Units(), L48 = L * 48 / 32;
    const int mask = 1 << (3 - res), step = 8 >> res;
    auto plain = [&](long long t) { return std::min(RoundTicksToGrid(t, res, ppq), L); };
    auto trip = [&](long long t) { return std::min(RoundTicksToTripletGrid(t, res, ppq), L48); };
    auto oddPlain = [&](int v) { return v % mask == 0 && (v / mask) % 2 == 1; };
    auto evenTrip = [&](int v) { return v % (2 * mask) == 0; };
    std::vector<RhythmItem> items = std::move(voice.items);
    std::vector<RhythmItem> out;
    // The end of the chord at j with a rest after it taken in when filling; next is the item after.
    auto absorbed = [&](size_t j, long long from, size_t* next) {
        long long e = from + items[j].ticks;
        *next = j + 1;
        if (m_settings.durationFill && j + 1 < items.size() && items[j + 1].IsRest()) {
            e += items[j + 1].ticks;
            *next = j + 2;
        }
        return e;
    };
    int s = 0;
    long long E = 0;
    for (size_t i = 0; i < items.size();) {
        RhythmItem& it = items[i];
        const long long E1 = E + it.ticks;
        if (!it.IsRest()) {
            size_t j2 = 0, j3 = 0, after = 0;
            const long long E1a = absorbed(i, E, &j2);
            if (j2 < items.size() && !items[j2].IsRest()) {
                const long long E2 = absorbed(j2, E1a, &j3);
                if (j3 < items.size() && !items[j3].IsRest()) {
                    const long long E3plain = E2 + items[j3].ticks;
                    const long long E3 = absorbed(j3, E2, &after);
                    // A triplet needs its inner ends on the triplet grid and on odd plain steps,
                    // and its start aligned to its whole span. With ppq 960 and resolution 2, ends
                    // at 320, 640 and 960 give 4, 8 and 12 triplet units, so k is 4, while the
                    // plain grid gives 2 and 6 for the first two. s then moves on by 2 * k = 8,
                    // one quarter.
                    const int e1 = plain(E1a), t1 = trip(E1a);
                    const int k = t1 - s * 48 / 32;
                    if (oddPlain(e1) && evenTrip(t1) && (k == 2 || k == 4 || k == 8 || k == 16) && s % (2 * k) == 0 &&
                        trip(E2) - t1 == k && oddPlain(plain(E2)) && evenTrip(trip(E2)) && trip(E3) - trip(E2) >= k &&
                        trip(E3plain) - trip(E2) <= k) {
                        for (size_t j : {i, j2, j3}) {
                            RhythmItem t;
                            t.base = 48;
                            t.length = k;
                            t.notes = std::move(items[j].notes);
                            out.push_back(std::move(t));
                        }
                        s += 2 * k;
                        const long long groupEnd = static_cast<long long>(ppq) * s / 8;
                        E = groupEnd;
                        if (after == j3 + 2 && E3 > groupEnd) {
                            // The rest after the third note keeps what lies past the group.
                            items[j3 + 1].ticks = static_cast<uint32_t>(E3 - groupEnd);
                            i = j3 + 1;
                        } else {
                            E = E3;
                            i = after;
                        }
                        continue;
                    }
                }
            }
        }
        // The end is rounded from the exact total, not the length by itself, so errors do not add
        // up: on a grid of 240, three items of 350 end at 2, 6 and 8 and get lengths 2, 4 and 2.
        const int end = std::min(plain(E1), L);
        RhythmItem q;
        q.base = 32;
        q.length = end - s;
        q.notes = std::move(it.notes);
        if (q.length > 0) {
            out.push_back(std::move(q));
            s = end;
            E = E1;
            ++i;
            continue;
        }
        E = E1;
        ++i;
        if (q.IsRest()) continue;
        // A chord that rounds to nothing takes a grid step from a neighbour, or joins it.
        if (!out.empty() && !out.back().IsTriplet() && out.back().length > step) {
            // s stays as it is, because the step comes out of time already written.
            out.back().length -= step;
            q.length = step;
            out.push_back(std::move(q));
        } else if (out.empty() && i < items.size() && items[i].ticks > m_grid) {
            // The next item gives up the ticks E gains, so its own end does not move.
            items[i].ticks -= m_grid;
            E += m_grid;
            q.length = step;
            s += step;
            out.push_back(std::move(q));
        } else if (!out.empty()) {
            MergeNotes(out.back().notes, q.notes);
        } else if (i < items.size()) {
            MergeNotes(items[i].notes, q.notes);
        }
    }
    // Whatever rounding left short of the bar line is a rest, so the voice fills the measure.
    int total = 0;
    for (const RhythmItem& it : out) total += it.Length96();
    if (total < L * 3) out.push_back(Rest((L * 3 - total) / 3, 32));
    voice.items = std::move(out);
    voice.unitForm = true;
}

// start and the positions here are in 96ths. A chord accepts only an item with the same start,
// length and base; a rest must have room for all of the new item and is then divided around it.
bool MeasureRhythm::InsertItemUnits(RhythmVoice& voice, int start, const RhythmItem& item) {
    auto& items = voice.items;
    const int channel = item.notes.empty() ? 0 : item.notes.front().channel;
    if (m_settings.channelVoices) {
        if (items.size() == 1 && items[0].IsRest()) voice.channel = channel;
        else if (voice.channel != channel) return false;
    }
    const int len = item.Length96();
    int pos = 0;
    size_t i = 0;
    for (; i < items.size(); ++i) {
        if (pos + items[i].Length96() > start) break;
        pos += items[i].Length96();
    }
    if (i == items.size()) return false;
    RhythmItem& at = items[i];
    if (!at.IsRest()) {
        if (pos != start || at.length != item.length || at.base != item.base) return false;
        MergeNotes(at.notes, item.notes);
        return true;
    }
    const int restEnd = pos + at.Length96();
    if (restEnd < start + len) return false;
    std::vector<RhythmItem> pieces;
    auto add = [&](int from, int to, int base) {
        if (to > from) pieces.push_back(Rest((to - from) / (base == 48 ? 2 : 3), base));
    };
    if (item.IsTriplet()) {
        // The three-note span it belongs to, aligned to its own length in thirty-seconds.
        const int span = 2 * item.length * 3;
        const int spanStart = start / span * span, spanEnd = spanStart + span;
        if (at.IsTriplet()) {
            add(pos, start, 48);
            pieces.push_back(item);
            add(start + len, restEnd, 48);
        } else {
            if (pos > spanStart || restEnd < spanEnd) return false;
            add(pos, spanStart, 32);
            add(spanStart, start, 48);
            pieces.push_back(item);
            add(start + len, spanEnd, 48);
            add(spanEnd, restEnd, 32);
        }
    } else {
        if (at.IsTriplet()) return false;
        add(pos, start, 32);
        pieces.push_back(item);
        add(start + len, restEnd, 32);
    }
    items.erase(items.begin() + static_cast<long>(i));
    items.insert(items.begin() + static_cast<long>(i), pieces.begin(), pieces.end());
    return true;
}

// Deals the chords out again into fresh voices, first fit, and drops the old rests. Chords that
// differed in ticks may now match: on a grid of 240, notes of 850 and 1070 from the same start
// need two voices, but both round to 8 units and become one chord. A single voice is left as it
// is.
void MeasureRhythm::RegroupVoices() {
    if (m_voices.size() < 2) return;
    std::vector<RhythmVoice> old = std::move(m_voices);
    m_voices.clear();
    m_voices.push_back(NewVoice(true));
    for (const RhythmVoice& v : old) {
        int pos = 0;
        for (const RhythmItem& it : v.items) {
            if (!it.IsRest()) {
                bool placed = false;
                for (RhythmVoice& nv : m_voices)
                    if ((placed = InsertItemUnits(nv, pos, it))) break;
                if (!placed) {
                    m_voices.push_back(NewVoice(true));
                    InsertItemUnits(m_voices.back(), pos, it);
                }
            }
            pos += it.Length96();
        }
    }
}

void MeasureRhythm::FillToBeat(RhythmVoice& voice) {
    const int b = m_meter.beat;
    auto& items = voice.items;
    int pos96 = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        pos96 += items[i].Length96();
        if (items[i].IsRest() || items[i].IsTriplet() || i + 1 >= items.size()) continue;
        RhythmItem& rest = items[i + 1];
        if (!rest.IsRest() || rest.IsTriplet() || pos96 % 3) continue;
        const int e = pos96 / 3;
        // Units from the chord's end to the next beat, 0 when it ends on one: with b 8, an end at
        // 4 gives 7 - 11 % 8 = 4, an end at 8 gives 0. The chord takes this much from the rest, or
        // all of a shorter rest.
        const int gap = (b - 1) - ((e + b - 1) % b);
        if (gap <= 0) continue;
        if (rest.length <= gap) {
            items[i].length += rest.length;
            pos96 += rest.Length96();
            items.erase(items.begin() + static_cast<long>(i + 1));
        } else {
            items[i].length += gap;
            rest.length -= gap;
            pos96 += gap * 3;
        }
    }
}

// Cuts chords or rests, as chords tells, into values PickNoteValue allows. The remainder goes in
// as the next item, so the loop comes to it next and may cut it again.
void MeasureRhythm::SplitAtBeats(RhythmVoice& voice, bool chords) {
    auto& items = voice.items;
    const int n = m_meter.numerator, b = m_meter.beat;
    const bool c = m_meter.compound;
    int p = 0;  // in the current base
    bool triplet = false;
    int tb = 0, spanEnd = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].IsTriplet() != triplet) {
            if (items[i].IsTriplet()) {
                p = p * 48 / 32;
                // Triplets are split as a measure of three beats of tb: three eighths from p 12
                // with b 8 have tb 4 and a span ending at 24. Past that end, tb is chosen anew.
                tb = std::max(items[i].length, b / 2);
                spanEnd = (p / (3 * tb) + 1) * 3 * tb;
            } else {
                p = p * 32 / 48;
            }
            triplet = items[i].IsTriplet();
        } else if (triplet && p >= spanEnd) {
            tb = items[i].length > tb / 2 ? items[i].length : std::max(1, tb / 2);
            spanEnd = (p / (3 * tb) + 1) * 3 * tb;
        }
        RhythmItem& it = items[i];
        if (it.IsRest() == chords) {
            p += it.length;
            continue;
        }
        const int v = triplet ? PickNoteValue(p, it.length, 3, true, tb, chords)
                              : PickNoteValue(p, it.length, n, c, b, chords);
        if (v > 0 && v < it.length) {
            RhythmItem rest;
            rest.base = it.base;
            rest.length = it.length - v;
            for (RhythmNote& note : it.notes) {
                // Copied before the note is marked, so a tie into the next measure moves on with
                // the last piece while each cut adds its own pair of flags.
                RhythmNote copy = note;
                copy.flags |= RhythmNote::kTiedFrom;
                note.flags |= RhythmNote::kTiedOn;
                rest.notes.push_back(copy);
            }
            it.length = v;
            items.insert(items.begin() + static_cast<long>(i + 1), std::move(rest));
        }
        // Read through items[i], since the insert may have moved the items and left the reference
        // it dangling.
        p += items[i].length;
    }
}

namespace {

// A voice's stretches for walking voices side by side: each plain item, or a run of triplet
// items as one, in 96ths of a whole note.
struct Segment {
    int start, end;
    size_t first;
};

std::vector<Segment> Segments(const RhythmVoice& v) {
    std::vector<Segment> out;
    int pos = 0;
    for (size_t i = 0; i < v.items.size(); ++i) {
        const int len = v.items[i].Length96();
        if (v.items[i].IsTriplet() && i > 0 && v.items[i - 1].IsTriplet()) out.back().end += len;
        else out.push_back({pos, pos + len, i});
        pos += len;
    }
    return out;
}

}  // namespace

void MeasureRhythm::OrderVoices() {
    if (m_voices.size() < 2) return;
    if (m_settings.channelVoices) {
        std::stable_sort(m_voices.begin(), m_voices.end(),
                         [](const RhythmVoice& a, const RhythmVoice& b) { return a.channel < b.channel; });
        return;
    }
    // A second pass, because an exchange in a later pair can upset one already weighed.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < m_voices.size(); ++i)
            for (size_t j = i + 1; j < m_voices.size(); ++j) OrderVoicePair(m_voices[i], m_voices[j]);
}

// The lower part goes to the earlier voice: the two are walked side by side and, wherever both
// start something, the earlier one's chord is weighed against the later's (or against the middle
// between the last two chords met, when one of them rests); when it lies higher, everything from
// there on changes voice.
void MeasureRhythm::OrderVoicePair(RhythmVoice& early, RhythmVoice& late) {
    auto lowest = [](const RhythmVoice& v, const std::vector<Segment>& segs, size_t k) {
        // -1 stands for a segment with only rests.
        int low = -1;
        const size_t end = k + 1 < segs.size() ? segs[k + 1].first : v.items.size();
        for (size_t i = segs[k].first; i < end; ++i)
            if (!v.items[i].IsRest() && (low < 0 || v.items[i].notes.front().step < low)) low = v.items[i].notes.front().step;
        return low;
    };
    auto joinAt = [](std::vector<RhythmItem>& items, size_t k) {
        if (k == 0 || k >= items.size()) return;
        RhythmItem& before = items[k - 1];
        const RhythmItem& after = items[k];
        if (before.IsRest() && after.IsRest() && !before.IsTriplet() && !after.IsTriplet()) {
            before.length += after.length;
            items.erase(items.begin() + static_cast<long>(k));
        }
    };
    int threshold = -1;
    bool restMetFirst = false;  // a chord met a rest while there was no threshold to weigh it by
    for (int p = 0;;) {
        const std::vector<Segment> se = Segments(early), sl = Segments(late);
        size_t ke = 0, kl = 0;
        while (ke < se.size() && se[ke].start < p) ++ke;
        while (kl < sl.size() && sl[kl].start < p) ++kl;
        if (ke >= se.size() || kl >= sl.size() || se[ke].start != p || sl[kl].start != p) break;
        const int a = lowest(early, se, ke), b = lowest(late, sl, kl);
        bool exchange = false;
        if (a >= 0 && b >= 0) {
            exchange = a > b;
            const bool first = threshold < 0;
            // Halves round up: steps 20 and 31 give 26. A lone chord at 26 or above then belongs
            // in the later voice, a lower one in the earlier.
            threshold = (a + b + 1) / 2;
            if (first && restMetFirst) {
                // Now the rests met so far can be weighed: from the beginning again.
                restMetFirst = false;
                p = 0;
                continue;
            }
        } else if (a >= 0 || b >= 0) {
            if (threshold < 0) restMetFirst = true;
            else exchange = a >= 0 ? a >= threshold : b < threshold;
        }
        if (exchange) {
            const size_t ie = se[ke].first, il = sl[kl].first;
            // Both voices are cut at the same position, so swapping their tails keeps each a full
            // measure. Plain rests that meet at the cut are joined, which changes the items, so
            // the segments are built again below.
            std::vector<RhythmItem> tailE(early.items.begin() + static_cast<long>(ie), early.items.end());
            early.items.erase(early.items.begin() + static_cast<long>(ie), early.items.end());
            early.items.insert(early.items.end(), late.items.begin() + static_cast<long>(il), late.items.end());
            late.items.erase(late.items.begin() + static_cast<long>(il), late.items.end());
            late.items.insert(late.items.end(), tailE.begin(), tailE.end());
            joinAt(early.items, ie);
            joinAt(late.items, il);
        }
        // On to the next place where both voices start something.
        const std::vector<Segment> ne = Segments(early), nl = Segments(late);
        int next = INT_MAX;
        for (const Segment& x : ne)
            if (x.start > p && std::any_of(nl.begin(), nl.end(), [&](const Segment& y) { return y.start == x.start; })) {
                next = x.start;
                break;
            }
        if (next == INT_MAX) break;
        p = next;
    }
}


const RhythmItem& MeasureRhythm::ChainEnd(size_t voice, size_t item) const {
    const RhythmItem* it = &m_voices.at(voice).items.at(item);
    // The count ends the walk even if links form a ring.
    for (int guard = 0; it->linkVoice >= 0 && guard < 64; ++guard)
        it = &m_voices.at(static_cast<size_t>(it->linkVoice)).items.at(static_cast<size_t>(it->linkItem));
    return *it;
}

// Lets neighbouring voices show one rest where both start together, by linking a plain rest to the
// item beside it. cur holds each voice's segment at time t, and t moves to the nearest segment
// end.
void MeasureRhythm::LinkSharedRests() {
    const size_t vc = m_voices.size();
    if (vc < 2) return;
    std::vector<std::vector<Segment>> segs(vc);
    for (size_t v = 0; v < vc; ++v) segs[v] = Segments(m_voices[v]);
    std::vector<size_t> cur(vc, 0);
    auto startsAt = [&](size_t v, int t) { return cur[v] < segs[v].size() && segs[v][cur[v]].start == t; };
    // The rest's link chain leads on: the voice and item it ends at.
    auto chainEnd = [&](size_t v, size_t i) {
        for (int guard = 0; m_voices[v].items[i].linkVoice >= 0 && guard < 64; ++guard) {
            const RhythmItem& it = m_voices[v].items[i];
            v = static_cast<size_t>(it.linkVoice), i = static_cast<size_t>(it.linkItem);
        }
        return std::pair{v, i};
    };
    for (int t = 0;;) {
        for (size_t v = 0; v + 1 < vc; ++v) {
            if (!startsAt(v, t) || !startsAt(v + 1, t)) continue;
            for (int turn = 0; turn < 2; ++turn) {
                const size_t a = turn ? v + 1 : v, b = turn ? v : v + 1;
                // A rest already linked passes the test on to the end of its chain, so equal rests
                // in three voices link one after another.
                const auto [rv, ri] = chainEnd(a, segs[a][cur[a]].first);
                RhythmItem& rest = m_voices[rv].items[ri];
                if (!rest.IsRest() || rest.IsTriplet()) continue;
                const size_t bi = segs[b][cur[b]].first;
                const RhythmItem& other = m_voices[b].items[bi];
                const int end = t + rest.Length96();
                bool fits = other.IsRest() && !other.IsTriplet() && other.length == rest.length;
                // A long rest also stands beside a run of the other voice's items that fills it.
                for (size_t k = cur[b]; !fits && rest.length >= 8 && k < segs[b].size() && segs[b][k].end <= end; ++k)
                    fits = segs[b][k].end == end;
                if (!fits) continue;
                rest.linkVoice = static_cast<int>(b), rest.linkItem = static_cast<int>(bi);
                if (other.IsRest()) m_voices[b].items[bi].sharedRest = true;
                // The other voices' items under the shared rest learn their slot beside it.
                for (size_t w = 0; w < vc; ++w) {
                    if (w == rv || !startsAt(w, t)) continue;
                    int pos = segs[w][cur[w]].start;
                    for (size_t i = segs[w][cur[w]].first; i < m_voices[w].items.size() && pos < end; ++i) {
                        RhythmItem& it = m_voices[w].items[i];
                        pos += it.Length96();
                        if (it.linkVoice >= 0) continue;
                        // overlapIndex is the voice's place once voices with a shared rest are
                        // left out. With three voices, a linked rest in voice 0 gives items of
                        // voice 2 index 1; when voice 1 links its rest too, that falls to 0.
                        if (it.overlapCount++ == 0) it.overlapIndex = static_cast<int>(w) - (w > rv ? 1 : 0);
                        else if (rv < w) --it.overlapIndex;
                    }
                }
                break;
            }
        }
        int next = INT_MAX;
        for (size_t v = 0; v < vc; ++v)
            if (cur[v] < segs[v].size()) next = std::min(next, segs[v][cur[v]].end);
        if (next == INT_MAX) break;
        for (size_t v = 0; v < vc; ++v)
            while (cur[v] < segs[v].size() && segs[v][cur[v]].end <= next) ++cur[v];
        t = next;
    }
}

// Works in written order within one voice. With F sharp, F sharp, F in a key without sharps, the
// first sharp shows, the second is hidden, and the F, which came in hidden, is shown to cancel it.
// Its entry is then erased, so a further F stays hidden and a further F sharp shows again.
void MeasureRhythm::MarkAccidentals(RhythmVoice& voice) {
    std::map<int, int> written;  // step -> the accidental last shown on it
    for (RhythmItem& it : voice.items)
        for (RhythmNote& note : it.notes) {
            auto entry = written.find(note.step);
            if (!(note.accidental & RhythmNote::kHidden)) {
                if (entry != written.end() && entry->second == note.accidental) note.accidental |= RhythmNote::kHidden;
                else written[note.step] = note.accidental;
            } else if (entry != written.end()) {
                note.accidental &= ~RhythmNote::kHidden;
                written.erase(entry);
            }
        }
}

// The order matters. RegroupVoices rebuilds the rests whole and OrderVoices joins them, so rests
// are split after both. LinkSharedRests stores voice and item indices, which a later insert or
// reorder would make wrong. MarkAccidentals reads each voice from left to right and needs its
// final notes.
void MeasureRhythm::Layout() {
    if (m_voices.empty()) m_voices.push_back(NewVoice(false));
    for (RhythmVoice& v : m_voices) QuantizeVoice(v);
    RegroupVoices();
    if (m_settings.durationFill) {
        for (RhythmVoice& v : m_voices) FillToBeat(v);
        // Filled chords may now be equal in length and fit into one voice.
        RegroupVoices();
    }
    for (RhythmVoice& v : m_voices) SplitAtBeats(v, true);
    RegroupVoices();
    OrderVoices();
    for (RhythmVoice& v : m_voices) SplitAtBeats(v, false);
    LinkSharedRests();
    for (RhythmVoice& v : m_voices) MarkAccidentals(v);
}

// The packed result holds the signed step in its low byte and the accidental, with its hidden bit,
// in the next.
void SpellNote(int key, int keySignature, RhythmNote* note) {
    const int packed = CPitchStr::NoteToStaffStep(std::clamp(key, 0, 127), std::clamp(keySignature, -7, 7), 0);
    note->step = static_cast<int8_t>(packed & 0xFF);
    note->accidental = (packed >> 8) & 0xFF;
    note->key = key;
}

// bars must ascend by tick, for the search below stops at the first one that starts after the
// note. The result has one entry per bar, in the same order, even where no note falls.
std::vector<MeasureRhythm> LayoutStaffBars(const std::vector<TimedNote>& notes, const std::vector<BarSpan>& bars,
                                           const RhythmSettings& settings, bool percussion) {
    std::vector<MeasureRhythm> out;
    out.reserve(bars.size());
    for (const BarSpan& bar : bars) {
        out.emplace_back(settings, bar.meter);
        out.back().key = percussion ? 0 : std::clamp(bar.key, -7, 7);
    }
    if (bars.empty()) return out;
    const long long G = std::max(1, settings.ppq >> std::clamp(settings.resolution, 0, 3)), H = G / 2;
    for (const TimedNote& tn : notes) {
        if (tn.tick + tn.duration < bars.front().tick) continue;
        // The measure the note starts in; one before the first starts in the first, cut.
        size_t m = 0;
        // A very short note still gets one grid step, so it cannot vanish before rounding.
        long long offset = tn.tick - bars.front().tick, d = std::max(tn.duration, G);
        if (offset < 0) {
            d = std::max(G, d + offset);
            offset = 0;
        }
        while (m + 1 < bars.size() && bars[m + 1].tick <= tn.tick) ++m;
        if (tn.tick >= bars.front().tick) offset = tn.tick - bars[m].tick;
        if (offset >= bars[m].ticks && m + 1 == bars.size()) continue;
        RhythmNote note;
        note.channel = tn.channel;
        note.stream = tn.stream;
        note.event = tn.event;
        bool tiedIn = tn.tick < bars.front().tick;
        note.percussion = tn.percussion;
        while (m < bars.size()) {
            const long long len = bars[m].ticks;
            if (offset < H) offset = 0;
            // Too close to the bar line to be written before it: with H 120 and a bar of 3840, a
            // note at 3750 opens the next bar instead. After the last bar it is dropped.
            if (offset + H >= len) {
                ++m;
                offset = 0;
                continue;
            }
            // Spelled anew in each measure, whose key signature may differ.
            SpellNote(tn.key, out[m].key, &note);
            note.key = tn.sourceKey >= 0 ? tn.sourceKey : tn.key;
            note.flags = static_cast<uint8_t>(1 | (tiedIn ? RhythmNote::kTiedFrom : 0));
            // The note goes on by half a grid step or more past the bar line. From 2880 with 1920
            // ticks in a bar of 3840, 960 go here, tied on, and 960 to the next bar, where the
            // test runs again.
            if (offset + d >= len + H) {
                note.flags |= RhythmNote::kTiedOn;
                out[m].AddNoteTicks(static_cast<uint32_t>(offset), static_cast<uint32_t>(len - offset), note);
                d = std::max(G, d - (len - offset));
                offset = 0;
                tiedIn = true;
                ++m;
                continue;
            }
            // An end within half a grid step of the bar line, on either side, is put exactly on
            // it.
            if (offset + d >= len - H) d = len - offset;
            out[m].AddNoteTicks(static_cast<uint32_t>(offset), static_cast<uint32_t>(d), note);
            break;
        }
    }
    // Run once all notes are in, since notes are added by ticks and Layout leaves that form
    // behind.
    for (MeasureRhythm& r : out) r.Layout();
    return out;
}
