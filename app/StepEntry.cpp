/*
 * Turns chords played on a MIDI input into clip events at a step position, and moves that position
 * forward and back. Settings are loaded, clamped by Normalise and saved; StepTicks makes the step
 * length from them. EnterChord builds the events through ChordEvents, files them as one undo group
 * and, with auto-advance on, moves on by Advance. Back undoes the move and can erase what lies at
 * the place it returns to. SetPattern's steps and rests steer both moves, with m_patternPos and
 * position changing together.
 */
#include "app/StepEntry.h"

#include <algorithm>
#include <memory>
#include <new>

#include "app/views/pianoroll/NoteTools.h"
#include "commands/undo/EventActions.h"
#include "commands/undo/UndoComposite.h"
#include "foundation/RegKeyBase.h"
#include "model/EventKinds.h"
#include "model/EventPatch.h"
#include "model/Stream.h"
#include "model/XTime.h"
#include "seqengine/MidiConvert.h"

namespace stepentry {
namespace {

constexpr UINT kChordUndoName = 18032, kEraseUndoName = 18037;

LONG Clamp(LONG v, LONG lo, LONG hi) { return std::min(hi, std::max(lo, v)); }

// The events of one chord, for the bank merge of a patch.
class CChordList final : public IMidiEventList {
public:
    // Works on the caller's vector in place and doesn't own it, so what the merge inserts or
    // removes changes the chord itself. InsertAt and RemoveAt may invalidate pointers GetAt gave
    // out.
    explicit CChordList(std::vector<CEvent>* events) : m_events(events) {}
    int GetCount() override { return static_cast<int>(m_events->size()); }
    CEvent* GetAt(int index) override {
        return index >= 0 && index < GetCount() ? &(*m_events)[static_cast<size_t>(index)] : nullptr;
    }
    LONG GetTicks(int index) override {
        CEvent* e = GetAt(index);
        return e ? static_cast<LONG>(e->GetFixedTicks() / xtime::kFixedPerTick) : 0;
    }
    BOOL InsertAt(int index, const CEvent& event) override {
        if (index < 0 || index > GetCount()) return FALSE;
        m_events->insert(m_events->begin() + index, event);
        return TRUE;
    }
    void RemoveAt(int index) override {
        if (index >= 0 && index < GetCount()) m_events->erase(m_events->begin() + index);
    }

private:
    std::vector<CEvent>* m_events;
};

}  // namespace

// Brings loaded values into the ranges the rest relies on, so a damaged registry value can't give
// a step of zero or a key above 127.
void Settings::Normalise() {
    sizeMap &= kNoteValues | kDotted | kDoubleDotted | kCustom;
    // The single dot wins when both are set, the order StepTicks tests them in too.
    if (sizeMap & kDotted) sizeMap &= ~kDoubleDotted;
    // A map that names no step would never move the position.
    if (!(sizeMap & (kNoteValues | kCustom))) sizeMap |= kQuarter;
    // Unknown option bits are kept as they are: nothing reads them.
    customTicks = Clamp(customTicks, 1, 10000);
    tupletCount = Clamp(tupletCount, 1, 32);
    tupletTimeOf = Clamp(tupletTimeOf, 1, 32);
    durationPercent = Clamp(durationPercent, 1, 1000);
    durationSpread = Clamp(durationSpread, 0, 100);
    pitch = Clamp(pitch, 0, 127);
    velocity = Clamp(velocity, 1, 127);
    channel = Clamp(channel, 1, 16);
    offset = Clamp(offset, -960, 960);
    std::vector<CString> kept;
    for (const CString& p : patterns) {
        // Patterns that come out empty are dropped, and only the first kKeptPatterns stay.
        CString text = NormalizePattern(p);
        if (!text.IsEmpty() && static_cast<int>(kept.size()) < kKeptPatterns) kept.push_back(text);
    }
    patterns = std::move(kept);
}

// With no open key the result is the Settings defaults, normalised all the same; out is replaced
// whole either way.
void LoadSettings(CRegKeyBase* key, Settings* out) {
    Settings s;
    if (key && key->GetKey()) {
        // Values read as DWORDs; a negative offset is stored as its two's complement.
        auto read = [key](LPCWSTR name, LONG def) { return static_cast<LONG>(key->ReadDWord(name, static_cast<DWORD>(def))); };
        s.advancedUI = read(u"AdvancedUI", 1) != 0;
        const DWORD map = static_cast<DWORD>(read(u"StepSizeMap", kQuarter));
        // The tuplet switch shares the stored map with the note sizes; it is split off here and
        // joined again in SaveSettings.
        s.tupletOn = (map & kTupletOn) ? TRUE : FALSE;
        s.sizeMap = map & ~kTupletOn;
        s.customTicks = read(u"StepTicks", 120);
        s.flags = static_cast<DWORD>(read(u"StepFlags", 0xBF));
        s.tupletCount = read(u"TupletCount", 3);
        s.tupletTimeOf = read(u"TupletTimeOf", 2);
        s.durationPercent = read(u"DurPctNote", 100);
        s.durationSpread = read(u"DurPctRand", 5);
        s.pitch = read(u"Pitch", 60);
        s.velocity = read(u"Velocity", 100);
        s.channel = read(u"Channel", 1);
        s.offset = read(u"OffsetTicks", 0);
        for (int i = 1; i <= kKeptPatterns; ++i) {
            CString name;
            name.Format(u"StepPattern%d", i);
            // Read whole, however long, and cut to a pattern's length.
            CString text;
            key->ReadString(name, u"", &text);
            if (text.GetLength() > kPatternLength) text = text.Left(kPatternLength);
            if (!text.IsEmpty()) s.patterns.push_back(text);
        }
    }
    s.Normalise();
    *out = std::move(s);
}

void SaveSettings(CRegKeyBase* key, const Settings& s) {
    if (!key || !key->GetKey()) return;
    key->WriteDWord(u"AdvancedUI", s.advancedUI ? 1 : 0);
    key->WriteDWord(u"StepSizeMap", s.sizeMap | (s.tupletOn ? kTupletOn : 0));
    key->WriteDWord(u"StepTicks", static_cast<DWORD>(s.customTicks));
    key->WriteDWord(u"StepFlags", s.flags);
    key->WriteDWord(u"TupletCount", static_cast<DWORD>(s.tupletCount));
    key->WriteDWord(u"TupletTimeOf", static_cast<DWORD>(s.tupletTimeOf));
    key->WriteDWord(u"DurPctNote", static_cast<DWORD>(s.durationPercent));
    key->WriteDWord(u"DurPctRand", static_cast<DWORD>(s.durationSpread));
    key->WriteDWord(u"Pitch", static_cast<DWORD>(s.pitch));
    key->WriteDWord(u"Velocity", static_cast<DWORD>(s.velocity));
    key->WriteDWord(u"Channel", static_cast<DWORD>(s.channel));
    key->WriteDWord(u"OffsetTicks", static_cast<DWORD>(s.offset));
    // Slots past the history are emptied, or an older pattern would come back.
    for (int i = 1; i <= kKeptPatterns; ++i) {
        CString name;
        name.Format(u"StepPattern%d", i);
        const size_t at = static_cast<size_t>(i - 1);
        key->WriteString(name, at < s.patterns.size() ? s.patterns[at].GetString() : u"");
    }
}

LONG StepTicks(const Settings& s) {
    LONG step = 0;
    // A custom length replaces the note values and ignores dots; the tuplet still applies.
    if (s.sizeMap & kCustom) {
        step = s.customTicks;
    } else {
        // Chosen values add up, then the dot lengthens the sum: 480 dotted is 480 + 240 = 720,
        // double dotted 480 + 360 = 840.
        static const LONG kTicks[] = {3840, 1920, 960, 480, 240, 120, 60};
        for (int b = 0; b < 7; ++b)
            if (s.sizeMap & (1u << b)) step += kTicks[b];
        if (s.sizeMap & kDotted) step += step / 2;
        else if (s.sizeMap & kDoubleDotted) step += step * 3 / 4;
    }
    // 3 in the time of 2 turns 480 into 2 * 480 / 3 = 320. The divisor is at least 2, so a count
    // of 1 acts as 2.
    if (s.tupletOn) step = (s.tupletTimeOf * step) / std::max<LONG>(2, s.tupletCount);
    return std::max<LONG>(1, step);
}

// Rewrites each character from its place: a dot, space or R is a rest, anything else a step shown
// by its place's digit, 1 to 9, then 0, then 1 again. "x x" becomes "1.3".
CString NormalizePattern(const CString& text, BOOL* changed) {
    CString in = text.GetLength() > kPatternLength ? text.Left(kPatternLength) : text;
    CString out;
    WCHAR expected = u'1';
    BOOL anyStep = FALSE;
    auto next = [](WCHAR d) { return d == u'9' ? u'0' : d == u'0' ? u'1' : static_cast<WCHAR>(d + 1); };
    for (int i = 0; i < in.GetLength(); ++i) {
        const WCHAR c = in[i];
        if (c == u'.' || c == u' ' || c == u'R' || c == u'r') {
            out += u'.';
        } else {
            out += expected;
            anyStep = TRUE;
        }
        expected = next(expected);
    }
    // Rests alone would give Advance nothing to stop on, so a step is added: ".." becomes "..3".
    // Empty text stays empty and means no pattern.
    if (!out.IsEmpty() && !anyStep) out += expected;
    if (changed) *changed = out != text ? TRUE : FALSE;
    return out;
}

DWORD PressNoteValue(DWORD map, DWORD bit, BOOL additive) {
    const DWORD values = kNoteValues | kCustom;
    // A value already on is only taken out when additive and when another value remains, so a
    // press can't empty the map.
    if (map & bit) {
        if (!additive || (map & values) == bit) return map;
        return map & ~bit;
    }
    if (!additive) map &= ~values;
    return (map | bit) & ~kCustom;
}

DWORD ToggleDot(DWORD map, DWORD dot) {
    if (map & dot) return map & ~dot;
    // The two dots exclude each other, and a custom length takes none.
    map &= ~(kDotted | kDoubleDotted | 0x400);
    return (map & kCustom) ? map : map | dot;
}

void CStepEntry::SetPattern(const CString& text) {
    m_pattern = NormalizePattern(text);
    m_patternPos = 0;
}

LONG CStepEntry::DrawDuration() {
    const LONG step = Step();
    if (settings.flags & kDurationIsStep) return step;
    const DWORD base = static_cast<DWORD>(settings.durationPercent) * static_cast<DWORD>(step) / 100u;
    DWORD duration = base;
    const LONG spread = settings.durationSpread;
    if (spread >= 1) {
        // A linear congruential step; the same seed gives the same durations. r runs from 0 to 2 *
        // spread - 1, so the factor goes from 100 + spread down to 101 - spread percent. With base
        // 240 and spread 5, r = 0 gives 252 and r = 9 gives 230.
        m_seed = m_seed * 1664525u + 1013904223u;
        const LONG r = static_cast<LONG>(m_seed % static_cast<DWORD>(2 * spread));
        duration = static_cast<DWORD>(static_cast<unsigned long long>(spread - r + 100) * base / 100u);
    }
    return static_cast<LONG>(std::max<DWORD>(1, std::min<DWORD>(duration, 0x7FFFFFFF)));
}

std::vector<CEvent> CStepEntry::ChordEvents(const std::vector<StepCapture>& played) {
    std::vector<CEvent> out;
    // Drawn once, so all notes of the chord get the same length.
    const LONG duration = DrawDuration();
    // Added in 64 bits and held to 0 and above: position 100 with offset -240 gives 0.
    const LONG at = static_cast<LONG>(std::min<LONGLONG>(0x7FFFFFFF, std::max<LONGLONG>(0, LONGLONG(position) + settings.offset)));
    CChordList list(&out);
    for (const StepCapture& c : played) {
        if (c.message == 0xF0) {
            if (c.sysx.empty()) continue;
            CEvent e(EventKind::SYSXDATA, c.sysx.data(), static_cast<int>(c.sysx.size()));
            e.SetTicks(position);  // the bytes are sent as they stand, without the offset
            out.push_back(e);
            continue;
        }
        // The message is packed with the status in the low byte: 0x643C90 is a note-on on channel
        // 0, key 60, velocity 100. settings.channel counts from 1, the event's channel from 0.
        const int status = static_cast<int>(c.message & 0xF0);
        const int played_channel = static_cast<int>(c.message & 0x0F);
        const int d1 = static_cast<int>((c.message >> 8) & 0x7F);
        const int d2 = static_cast<int>((c.message >> 16) & 0x7F);
        const int channel = (settings.flags & kChannelFromInput) ? played_channel : static_cast<int>(settings.channel - 1);
        auto make = [&](BYTE kind) {
            CEvent e(static_cast<BYTE>(kind | channel));
            e.SetTicks(at);
            return e;
        };
        switch (status) {
        case 0x90: {
            CEvent e = make(EventKind::NOTE);
            e.SetKey((settings.flags & kKeyFromInput) ? d1 : static_cast<int>(settings.pitch));
            e.SetData2((settings.flags & kVelocityFromInput) ? d2 : static_cast<int>(settings.velocity));
            e.SetDuration(static_cast<DWORD>(duration));
            out.push_back(e);
            break;
        }
        case 0xA0: {
            CEvent e = make(EventKind::KEYAFT);
            e.SetKey(d1);
            e.SetAftVal(d2);
            out.push_back(e);
            break;
        }
        case 0xB0: {
            CEvent e = make(EventKind::CONTROL);
            e.SetCtrlNum(d1);
            e.SetCtrlVal(d2);
            out.push_back(e);
            break;
        }
        case 0xC0: {
            // Bank selects played just before it become the patch's bank.
            CEvent e = make(EventKind::PATCH);
            SetPatchFields(e, d1, 0, -1);
            MergeBankIntoPatch(e, &list, list.GetCount(), list.GetCount());
            break;
        }
        case 0xD0: {
            CEvent e = make(EventKind::CHANAFT);
            e.SetAftVal(d1);
            out.push_back(e);
            break;
        }
        case 0xE0: {
            CEvent e = make(EventKind::WHEEL);
            e.data1 = static_cast<BYTE>(d1);
            e.data2 = static_cast<BYTE>(d2);
            out.push_back(e);
            break;
        }
        default: break;
        }
    }
    return out;
}

BOOL CStepEntry::EnterChord(CTrkEvtSelection* selection, CStream* clip, const std::vector<StepCapture>& played) {
    if (!selection || !clip) return FALSE;
    // Messages that give no event leave the list empty; then nothing is filed and the position
    // stays.
    const std::vector<CEvent> events = ChordEvents(played);
    BOOL entered = FALSE;
    if (!events.empty()) {
        std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(kChordUndoName));
        if (!group) return FALSE;
        // One copy of the clip for the whole chord, however long the clip.
        group->Add(std::unique_ptr<CUndoAction>(CMoveEvents::Create(selection, clip, {}, events)));
        // An empty group is taken back and files nothing.
        entered = FileUndoGroup(selection, std::move(group));
    }
    if (entered && (settings.flags & kAutoAdvance)) Advance();
    return entered;
}

void CStepEntry::Advance() {
    const LONG step = Step();
    const int length = m_pattern.GetLength();
    do {
        // With "1.3" and a step of 240, leaving the first step at 0 passes the rest at 240 and
        // stops at 480. The limit on position ends the loop at the top of the range.
        if (length > 0) m_patternPos = (m_patternPos + 1) % length;
        position = static_cast<LONG>(std::min<LONGLONG>(0x7FFFFFFF, LONGLONG(position) + step));
    } while (length > 0 && m_pattern[m_patternPos] == u'.' && position < 0x7FFFFFFF);
}

BOOL CStepEntry::Back() {
    const LONG step = Step();
    // Less than one step from 0 neither position nor pattern moves, so the two stay in line.
    if (position < step) return FALSE;
    const int length = m_pattern.GetLength();
    do {
        // The mirror of Advance: the pattern index wraps from the first character to the last, and
        // rests are skipped as long as a full step is left.
        if (length > 0) m_patternPos = m_patternPos == 0 ? length - 1 : m_patternPos - 1;
        if (position >= step) position -= step;
    } while (length > 0 && m_pattern[m_patternPos] == u'.' && position >= step);
    return TRUE;
}

BOOL CStepEntry::Back(CTrkEvtSelection* selection, CStream* clip) {
    // From here on the result is TRUE whatever is erased, since the position has moved.
    if (!Back()) return FALSE;
    if (!selection || !clip || !(settings.flags & kEraseOnBack)) return TRUE;
    // Where the chord of this step went in: never before 0.
    const LONGLONG at = std::max<LONGLONG>(0, LONGLONG(position) + settings.offset);
    std::vector<LONG> removed;
    for (LONG i = 0; i < clip->GetEventCount(); ++i) {
        LONGLONG t = 0;
        // Event times carry 16 fraction bits, so half a tick is added before the shift to round to
        // the nearest tick. Every event on that tick goes, however it was entered.
        if (clip->GetEventAt(i, &t) && ((t + xtime::kFixedPerTick / 2) >> 16) == at) removed.push_back(i);
    }
    if (removed.empty()) return TRUE;
    std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(kEraseUndoName));
    if (!group) return TRUE;
    group->Add(std::unique_ptr<CUndoAction>(CMoveEvents::Create(selection, clip, std::move(removed), {})));
    FileUndoGroup(selection, std::move(group));
    return TRUE;
}

}  // namespace stepentry
