/*
 * Lays the notes, marks and meters of the shown tracks out as staves and measures, and runs the
 * window, bar and frames through which they are edited. BuildLayout is the hub: it reads the
 * tracks into m_staves, has LayoutRow turn the meters into the measures of m_row, then sets the
 * scroll range. Readouts and dialogs work from those two, so a change of size, resolution, tracks,
 * first measure or project data has to be followed by BuildLayout and a repaint. Mouse messages go
 * to the one tool in m_tool; the palette, the duration box and the tools share the entry length in
 * m_entry and the grid in m_snapTicks. Staves hold indices into the project rather than events, so
 * they are good only until the next edit.
 */
#include "app/views/staff/StaffView.h"

#include "app/views/staff/ChordSymbol.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "app/AppText.h"
#include "app/FenwirthApp.h"
#include "app/TransportCommands.h"
#include "app/IdleUpdate.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/ProjectTimeHost.h"
#include "app/views/lyrics/LyricPropsDlg.h"
#include "app/views/pianoroll/NotePropsDlg.h"
#include "app/views/staff/ChordSymbol.h"
#include "app/views/staff/MarkPropsDlg.h"
#include "app/views/staff/PedalPropsDlg.h"
#include "app/views/staff/NotationFont.h"
#include "app/views/staff/StaffDoc.h"
#include "app/views/staff/StaffEdit.h"
#include "app/views/staff/StaffTimeRuler.h"
#include "app/views/staff/StaffTools.h"
#include "app/views/staff/StaffViewState.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "foundation/props/PropPitch.h"
#include "foundation/props/PropTime.h"
#include "app/views/SnapGrid.h"
#include "app/views/SnapPropPage.h"
#include "ui/framework/dialogs/GenPropertySheet.h"
#include "ui/controls/NWControl.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/Menu.h"
#include "platform/user/Dialog.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Menu.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/user/Accel.h"
#include "platform/user/CommCtrlLists.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Resource.h"
#include "platform/user/Input.h"
#include "platform/mfc/WinApp.h"
#include "ui/framework/BaseApp.h"
#include "ui/framework/WindowClass.h"
#include "ui/framework/ZoomFader.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewDefaults.h"
#include "ui/framework/views/ViewHosting.h"

namespace {

// One record for all staff views of the program: SaveState refreshes it from the view being saved,
// and LoadState overwrites it from a record of the current layout, so the last view saved or
// loaded wins.
FramePlacements g_staffPlacements;
constexpr GUID kStaffDefaultHost = {0x8BB28001, 0x0C82, 0x11D4, {0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};
// The step StepOfKey gives for key 60: 60 / 12 * 7 + 0 = 35.
constexpr int kMiddleC = 35;
// The palette: whole to thirty-second notes, then the dot and the triplet.
constexpr UINT kWholeNoteCommand = 32995, kDottedCommand = 33001, kTripletCommand = 33002, kPedalCommand = 33008,
               kLyricCommand = 33003, kExpressionCommand = 33005, kHairpinCommand = 33007;
constexpr UINT kPositionReadout = 1649, kSnapReadout = 1646, kSnapCommand = 32816, kSnapOptionsCommand = 32956,
               kSnapSettingsCommand = 33155;
constexpr UINT kZoomOutCommand = 33018, kZoomInCommand = 33019;
constexpr UINT kStepNowForwardCommand = 33345, kStepNowBackCommand = 33344;
constexpr UINT kNotGraphicPrinter = 26345, kPrintConfigCommand = 33054;
// A size outside these bounds is not pulled to the nearer one: SetZoom falls back to 26. The fader
// in CreateZoomFader repeats both numbers, so a change here has to be made there too.
constexpr int kSmallestStaff = 7, kLargestStaff = 128;
// The widest text the readout shows: a time of this program's measure:beat:tick form and a pitch.
constexpr const char16_t* kReadoutSizing = u"8888:88:888  G# 8 (888)";

}  // namespace

// Counts scale steps upward from key 0, seven to the octave, so that vertical places can be
// compared by plain subtraction. A black key takes the step of the white key below it and reports
// itself as sharp: key 61 gives 5 * 7 + 0 = 35 with sharp set, key 64 gives 5 * 7 + 2 = 37
// without. Keys outside 0 to 127 are clamped, and sharp may be null.
int StepOfKey(int key, bool* sharp) {
    static const int steps[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
    static const bool sharps[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
    const int k = std::clamp(key, 0, 127);
    if (sharp) *sharp = sharps[k % 12];
    return k / 12 * 7 + steps[k % 12];
}

// Tells whether every meter can be laid out; OnCreate refuses to open the view when one cannot.
// beatUnit is a power of two, 2 meaning a quarter. A null or empty map fits, since BuildLayout
// then supplies 4/4.
BOOL NotationMetersFit(const CMeterMap* meters) {
    for (LONG i = 0, n = meters ? meters->GetCount() : 0; i < n; ++i) {
        const MeterEntry* e = meters->GetEntry(i);
        if (!e) continue;
        // A beat shorter than a thirty-second (x/64 and shorter) or no beats would give measures
        // and beats of no length, which the layout divides by.
        if (e->beatUnit < 0 || e->beatUnit > 5 || e->beats <= 0) return FALSE;
        // The measure's length in thirty-seconds may not pass 127. With a quarter beat, 15 beats
        // give 8 * 15 = 120 and fit, 16 give 128 and do not. The product is made in 64 bits so
        // that a huge beat count cannot wrap round to a small one.
        if ((32 >> e->beatUnit) * LONGLONG(e->beats) > 127) return FALSE;
    }
    return TRUE;
}

// Picks clefs from the lowest and highest key alone, not from how many notes lie where. Without
// notes the choice keeps its defaults. Drums get a single line when all notes share one key, else
// the percussion staff.
StaffChoice ChooseStaffLayout(const std::vector<StaffNote>& notes, bool drums) {
    StaffChoice c;
    if (notes.empty()) return c;
    int low = 127, high = 0;
    for (const StaffNote& n : notes) {
        low = std::min(low, n.key);
        high = std::max(high, n.key);
    }
    if (drums) {
        c.clef = low == high ? StaffRecord::OneLine : StaffRecord::Percussion;
        return c;
    }
    // Two staves are used only when the notes pass both limits: keys 40 to 76 split at 60, while
    // 50 to 80 stay on one staff however wide they reach above.
    if (low < 49 && high > 71) {
        c.splitKey = 60;
        return c;
    }
    // The middle of the range decides: keys 50 to 80 give 65 and treble, 45 to 60 give 52 and
    // bass, 30 to 50 give 40 and the low bass clef.
    const int mean = (low + high) / 2;
    c.clef = mean > 59 ? StaffRecord::Treble : mean < 43 ? StaffRecord::BassLow : StaffRecord::Bass;
    return c;
}

// Gives the key at whose place a drum note is drawn, and its head shape when shape is not null.
// The result is a position and not the sound: key 42 is drawn at 79 with shape 1. GatherStaves
// therefore keeps the played key in sourceKey before it overwrites the key.
int PercussionDisplayKey(int inputKey, int* shape) {
    static const struct {
        int input, display, shape;
    } bindings[] = {
        {35, 64, 0}, {36, 65, 0}, {38, 72, 0}, {40, 72, 0}, {41, 67, 0}, {42, 79, 1}, {43, 69, 0},
        {44, 62, 1}, {45, 71, 0}, {46, 79, 1}, {47, 74, 0}, {48, 76, 0}, {49, 81, 1}, {50, 77, 0},
        {51, 77, 1}, {52, 86, 1}, {53, 74, 1}, {55, 84, 1}, {56, 76, 2}, {57, 83, 1}, {59, 74, 1},
    };
    for (const auto& b : bindings)
        if (b.input == inputKey) {
            if (shape) *shape = b.shape;
            return b.display;
        }
    // Every other key shows where the default binding puts it.
    if (shape) *shape = 2;
    return 60;
}

std::vector<MeasureSpan> LayoutMeasures(const NotationMetrics& m, const std::vector<MeasureSpan>& meters,
                                        const std::vector<StaffRecord>& staves, int ppq, int width) {
    // LayoutRow writes the measures' rhythms into the staves it is given, so it gets a copy and
    // the caller's staves stay as they were. No text measures are passed, so lyrics and chord
    // names do not widen this row.
    std::vector<StaffRecord> copy = staves;
    RhythmSettings settings;
    settings.ppq = ppq;
    settings.durationFill = settings.durationTrim = false;
    return LayoutRow(m, meters, copy, settings, width, 0, 1024);
}

namespace {

// The notes of a staff that sound in [from, to), in the order the staff keeps them.
std::vector<TimedNote> NotesIn(const StaffRecord& staff, LONG from, LONG to, LONG longest) {
    // The staff's notes must be sorted by tick for the binary search, and longest must be at least
    // the longest duration among them. The search starts that much before the range, to catch
    // notes begun earlier that still sound: for a range from 3840 and a longest note of 1920 it
    // starts at 1920. A smaller value would drop held notes from the measure.
    std::vector<TimedNote> out;
    auto it = std::lower_bound(staff.notes.begin(), staff.notes.end(), static_cast<LONG>(from - longest),
                               [](const StaffNote& n, LONG t) { return n.tick < t; });
    for (; it != staff.notes.end() && it->tick < to; ++it) {
        // A note that ends just where the range begins does not belong to it: 2880 + 960 = 3840 is
        // left out of a range from 3840. The sum is made in 64 bits because a duration can be
        // close to the top of 32.
        if (static_cast<LONGLONG>(it->tick) + it->duration <= from) continue;
        TimedNote t;
        t.tick = it->tick;
        t.duration = it->duration;
        t.key = it->key;
        t.channel = it->channel;
        t.stream = it->stream;
        t.event = it->event;
        t.sourceKey = it->sourceKey;
        t.percussion = it->percussion;
        out.push_back(t);
    }
    return out;
}

// The room a chord needs (the spacing's widths): its head, seconds and shown accidentals; the upper
// note of a second goes to the other side of the stem.
int ChordWidth(const NotationMetrics& m, RhythmItem& item) {
    // Besides measuring, this settles the side of each head: the low three bits of a note's flags
    // become 1 for the usual side of the stem or 2 for the other, and the other bits are kept. The
    // notes must run upward by step. With heads 8 wide, a plain quarter takes 8 + max(7, 2) = 15;
    // a shown accidental 6 wide makes it 8 + max(7, 6 + 2 + 2) = 18.
    const int n = m.noteheadWidth;
    const int head = item.length == 32 && !item.IsTriplet() ? m.wholeNoteheadWidth : n;
    int accidentals = 0, seconds = 0;
    bool second = false;
    for (size_t i = 0; i < item.notes.size(); ++i) {
        RhythmNote& note = item.notes[i];
        const bool shown = !(note.accidental & RhythmNote::kHidden);
        if (shown) accidentals = std::max(accidentals, (note.accidental == '"' ? m.doubleFlatWidth : m.accidentalWidth) + (n + 2) / 4);
        note.flags = static_cast<uint8_t>((note.flags & ~7) | 1);
        if (i > 0 && note.step - item.notes[i - 1].step < 2) {
            // The first second in the chord adds one head's width; further ones share that same
            // extra column.
            if (!second) seconds += head - 1, second = true;
            const RhythmNote& lower = item.notes[i - 1];
            // A shown accidental on the lower note of a second takes one more head's width. The
            // limit of two widths lets this happen once for the whole chord.
            if (!(lower.accidental & RhythmNote::kHidden) && seconds < 2 * (head - 1)) seconds += head - 1;
            // The upper note moves only if the lower one has not moved itself, so a run of
            // neighbouring steps alternates: of three the middle one goes across, and the third
            // stays on the usual side.
            if ((lower.flags & 7) != 2) note.flags = static_cast<uint8_t>((note.flags & ~7) | 2);
        }
    }
    return head + std::max(head - 1, seconds + accidentals + (n + 2) / 4);
}

}  // namespace

// Reduces a lyric event's text to the syllable drawn: the first line, without trailing spaces,
// without one closing hyphen, at most 31 characters. "glo- " gives "glo" with hyphen set. The
// hyphen is looked for before the cut to 31, so that a long syllable still reports it. hyphen may
// be null.
CString LyricText(const CString& source, bool* hyphen) {
    CString text = source;
    if (const int nl = text.Find(u'\n'); nl >= 0) text = text.Left(nl);
    text.TrimRight(u' ');
    const bool h = !text.IsEmpty() && text[text.GetLength() - 1] == u'-';
    if (h) text = text.Left(text.GetLength() - 1);
    if (text.GetLength() > 31) text = text.Left(31);
    if (hyphen) *hyphen = h;
    return text;
}

// Places measures from left to right until the width is passed or most are made, and fills each
// staff's bars in step with them: bars[i] belongs to row[i]. Each measure gets one density,
// pixelsPerWhole, wide enough for the tightest chord or text on any staff, so that one time has
// one x on all of them. The staves' notes and marks must be sorted by tick. The row is empty when
// there are no meters or the notehead has not been measured.
std::vector<MeasureSpan> LayoutRow(const NotationMetrics& m, const std::vector<MeasureSpan>& meters,
                                   std::vector<StaffRecord>& staves, const RhythmSettings& settings, int width,
                                   int first, int most, const std::function<int(const CString&)>& textWidth,
                                   const std::function<int(const CString&)>& chordWidth, bool chordGrids) {
    std::vector<MeasureSpan> row;
    // Done before the early return, so that a failed layout leaves no bars of an earlier row
    // behind.
    for (StaffRecord& staff : staves) staff.bars.clear();
    const int ppq = settings.ppq;
    if (meters.empty() || ppq <= 0 || m.noteheadWidth <= 0) return row;
    const int n = m.noteheadWidth;
    std::vector<LONG> longest;
    for (const StaffRecord& staff : staves) {
        LONG l = 0;
        // The cap keeps the value positive as a LONG and the subtraction from a measure's start in
        // NotesIn within 32 bits.
        for (const StaffNote& note : staff.notes) l = std::max<LONG>(l, static_cast<LONG>(std::min<DWORD>(note.duration, 0x3FFFFFFF)));
        longest.push_back(l);
    }
    // The measure before the first shown, for what changes at the first.
    size_t meter = 0;
    LONG tick = 0;
    MeasureSpan before = meters[0];
    // Walks from the start of the song, since the first measure's tick depends on every meter
    // before it. With 3840 ticks to a measure from 0 and 2880 from 7680, first = 3 gives 3840,
    // 7680, then 10560. before ends as the measure just ahead of the page.
    for (int index = 0; index < first; ++index) {
        while (meter + 1 < meters.size() && meters[meter + 1].tick <= tick) ++meter;
        before = meters[meter];
        // A measure of no length would leave tick where it is; the main loop stops for the same
        // reason after placing one.
        if (meters[meter].ticks <= 0) break;
        tick += meters[meter].ticks;
    }
    // The clef's room before the first measure, then its key and time signatures.
    int x = 2 * n + m.clefWidth;
    for (int index = 0; index < most; ++index) {
        while (meter + 1 < meters.size() && meters[meter + 1].tick <= tick) ++meter;
        MeasureSpan span = meters[meter];
        span.key = std::clamp(span.key, -7, 7);
        span.tick = tick;
        span.measure = first + index;
        const MeasureSpan& prev = index == 0 ? before : row.back();
        // The meter is shown at the song's first measure and where it changes. A page that begins
        // later in the song repeats the key but not the meter.
        span.showsMeter = span.measure == 0 || prev.beats != span.beats || prev.beatUnit != span.beatUnit;
        // Each page begins with the key; later a change shows the new key or naturals.
        span.keyCount = 0;
        span.keyCancelFlat = false;
        if (index == 0 || span.key != prev.key) {
            // When the key falls to none within the page, the count is that of the old key, to be
            // cancelled by naturals: from three flats to none gives 3 with keyCancelFlat set. From
            // two sharps to one flat gives 1, the new key alone.
            span.keyCount = std::abs(span.key != 0 || index == 0 ? span.key : prev.key);
            if (span.key == 0 && index > 0) span.keyCancelFlat = prev.key < 0;
        }
        bool anyKey = false;
        for (const StaffRecord& staff : staves) anyKey |= !staff.IsPercussion();
        // Percussion staves have no key. The count is cleared before x moves on, so that no empty
        // room is left for a signature when all staves are percussion.
        if (!anyKey) span.keyCount = 0;
        span.barX = x;
        if (span.keyCount > 0) x += span.keyCount * m.accidentalWidth + n / 2;
        if (span.showsMeter) x += 2 * n;
        // A beat of b thirty-seconds starts the density at 2 N x 32 / b; each chord widens it to
        // its head and the room after it.
        const int beat32 = std::max(1, 32 >> std::clamp(span.beatUnit, 0, 5));
        // For a notehead 8 wide and a quarter beat, 8 thirty-seconds, this is 2 * 8 * 32 / 8 = 64
        // pixels to a whole note, 16 to a beat. From here on the value only grows.
        int perWhole = 2 * n * 32 / beat32;
        int leadIn = 0;
        BarSpan bar;
        bar.tick = span.tick;
        bar.ticks = span.ticks;
        bar.meter.numerator = span.beats;
        bar.meter.beat = beat32;
        bar.meter.compound = span.beats % 3 == 0;
        for (size_t si = 0; si < staves.size(); ++si) {
            StaffRecord& staff = staves[si];
            bar.key = staff.IsPercussion() ? 0 : span.key;
            std::vector<MeasureRhythm> laid =
                LayoutStaffBars(NotesIn(staff, span.tick, span.tick + span.ticks, longest[si]), {bar}, settings, staff.IsPercussion());
            // One bar was passed in, so one measure is taken back; its rests count for nothing in
            // the widths below.
            MeasureRhythm rhythm = std::move(laid.front());
            for (RhythmVoice& voice : rhythm.Voices())
                for (RhythmItem& item : voice.items) {
                    if (item.IsRest()) continue;
                    const int w = ChordWidth(m, item);
                    const int units = std::max(1, item.IsTriplet() ? item.length / 2 : item.length);
                    // Scales the chord's width up to a whole note: an eighth (4 units) that needs
                    // 15 pixels asks for 15 * 32 / 4 = 120. A length beyond a whole note counts as
                    // one.
                    perWhole = std::max(perWhole, w * 32 / std::min(units, 32));
                    leadIn = std::max(leadIn, w);
                }
            staff.bars.push_back(std::move(rhythm));
        }
        // A measure with no chords gets the lead-in that a plain chord would have given: with
        // heads 8 wide both are 15.
        if (leadIn == 0) leadIn = 2 * n - 1;
        // Lyrics, and apart from them chord names: each pair of successive texts with a hyphen's
        // room between them, and the last against the measure's end, widen the measure; the
        // first may widen its lead-in.
        auto fitTexts = [&](const StaffRecord& staff, int kind, const std::function<int(const CString&)>& measure) {
            // Texts are centred on their notes, so half a width is needed to each side. The marks
            // are taken in tick order, prevRight and prevTick standing for the last text fitted;
            // kind picks lyrics or chords, so the two never push each other apart.
            const int dash = measure(u"-");
            bool any = false;
            int prevRight = 0;
            LONG prevTick = 0;
            for (const StaffMark& mark : staff.marks) {
                if (mark.kind != kind || mark.tick < span.tick || mark.tick >= span.tick + span.ticks) continue;
                // A chord with strings keeps its place for the grid even when its name is empty.
                const bool grid = kind == EventKind::CHORD && chordGrids && !mark.strings.empty();
                const CString text = kind == EventKind::CHORD ? ChordDisplayName(mark.text) : LyricText(mark.text, nullptr);
                if (text.IsEmpty() && !grid) continue;
                int half = text.IsEmpty() ? 0 : (measure(text) + 1) / 2;
                // A grid takes its strings' room, and that of its starting fret's number beside it.
                if (grid) {
                    const bool atFret = GetChordBaseFret(mark.strings.data(), static_cast<int>(mark.strings.size())) != 0;
                    // Half the grid's room in quarters of a head: with heads 8 wide, 14 pixels, or
                    // 34 when the fret number stands beside it.
                    half = std::max(half, (atFret ? 17 : 7) * n / 4);
                }
                if (!any) {
                    const int offset = static_cast<int>(mark.tick - span.tick);
                    // How far the first text reaches left of the measure's origin: half a head,
                    // less the text's own distance into the measure, plus half its width. At the
                    // measure's start with heads 8 wide and a half width of 20 that is 4 + 20 = 24
                    // pixels of lead-in. perWhole may still grow afterwards, which only moves a
                    // later text further right, so the lead-in remains enough.
                    const int over = (n + 1) / 2 - static_cast<int>((LONGLONG(perWhole) * offset + 2 * ppq) / (4 * ppq)) + half;
                    if (over < width) leadIn = std::max(leadIn, over);
                } else if (const LONG gap = mark.tick - prevTick; gap > 0) {
                    // The density, rounded up, at which both halves and a hyphen fit between the
                    // two texts. At 960 ticks to a quarter, a gap of 960, halves of 20 and 16 and
                    // a hyphen of 4 ask for 40 * 3840 / 960 = 160. Texts at the same tick are not
                    // spaced, as the gap would be a division by zero.
                    const LONGLONG need = (LONGLONG(prevRight + half + dash) * 4 * ppq + gap - 1) / gap;
                    // A need of four page widths or more to a whole note is ignored, so that two
                    // long texts a few ticks apart cannot blow the measure up.
                    if (need < 4LL * width) perWhole = std::max<int>(perWhole, static_cast<int>(need));
                }
                any = true;
                prevRight = half;
                prevTick = mark.tick;
            }
            if (any) {
                // The last text has to clear the end of the measure in the same way, with room for
                // a hyphen leading into the next one.
                const LONG gap = span.tick + span.ticks - prevTick;
                const LONGLONG need = gap > 0 ? (LONGLONG(prevRight + dash) * 4 * ppq + gap - 1) / gap : 0;
                if (need < 4LL * width) perWhole = std::max<int>(perWhole, static_cast<int>(need));
            }
        };
        for (const StaffRecord& staff : staves) {
            if (textWidth) fitTexts(staff, EventKind::LYRIC, textWidth);
            if (chordWidth) fitTexts(staff, EventKind::CHORD, chordWidth);
        }
        span.startX = x;
        // The x of the measure's first tick. Where no signature stands before the notes, the
        // barline's own distance serves and the lead-in is one head shorter. All times in the
        // measure are reckoned from this point.
        span.originX = span.showsMeter || span.keyCount > 0 ? x + leadIn : x + leadIn - n;
        span.pixelsPerWhole = perWhole;
        row.push_back(span);
        x = span.originX + static_cast<int>(LONGLONG(span.ticks) * perWhole / (4 * ppq));
        tick += span.ticks;
        // Tested after the measure is stored, so that the one cut by the right edge is still in
        // the row and the page has no gap there.
        if (x > width || span.ticks <= 0) break;
    }
    return row;
}

// The time under an x, for a row as LayoutRow gives it; 0 for an empty row. With an origin at 100
// and 64 pixels to a whole note, x = 116 at 960 ticks to a quarter gives (16 * 3840 + 32) / 64 =
// 960.
LONG TimeAtXIn(const std::vector<MeasureSpan>& row, int x, int ppq) {
    if (row.empty() || ppq <= 0) return 0;
    size_t i = 0;
    // The room between a barline and the measure's first note: its first half ends the measure
    // before, its second half starts this one.
    while (i + 1 < row.size() && (row[i + 1].barX + row[i + 1].originX + 1) / 2 <= x) ++i;
    const MeasureSpan& s = row[i];
    if (s.pixelsPerWhole <= 0) return s.tick;
    const LONGLONG t = (LONGLONG(x - s.originX) * 4 * ppq + s.pixelsPerWhole / 2) / s.pixelsPerWhole;
    // Held inside the chosen measure: an x in the lead-in gives its first tick, one past its end
    // its last tick and not the next measure's first.
    return static_cast<LONG>(std::clamp<LONGLONG>(s.tick + t, s.tick, s.tick + std::max<LONG>(0, s.ticks - 1)));
}

// The x of a time, the other way round from TimeAtXIn: tick 960 with that origin of 100 and
// density of 64 comes back to 116. A time off the row is not clamped but carried on from the first
// or last measure's density, so the result may lie outside the page.
int TimeToXIn(const std::vector<MeasureSpan>& row, LONG ticks, int ppq) {
    if (row.empty() || ppq <= 0) return 0;
    size_t i = 0;
    while (i + 1 < row.size() && row[i + 1].tick <= ticks) ++i;
    const MeasureSpan& s = row[i];
    return s.originX + static_cast<int>((LONGLONG(ticks - s.tick) * s.pixelsPerWhole + 2 * ppq) / (4 * ppq));
}

IMPLEMENT_DYNCREATE(CStaffView, CView)

BEGIN_MESSAGE_MAP(CStaffView, CView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_VSCROLL()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_MOUSEMOVE()
    ON_WM_CANCELMODE()
    ON_WM_CAPTURECHANGED()
    ON_WM_RBUTTONDOWN()
    ON_WM_CONTEXTMENU()
    ON_WM_TIMER()
    ON_WM_KEYDOWN()
    ON_WM_SETCURSOR()
    ON_COMMAND_RANGE(CStaffTool::kSelectTool, CStaffTool::kDrawTool, &CStaffView::OnToolCommand)
    ON_UPDATE_COMMAND_UI_RANGE(CStaffTool::kSelectTool, CStaffTool::kDrawTool, &CStaffView::OnUpdateToolCommand)
    ON_COMMAND_RANGE(kWholeNoteCommand, kWholeNoteCommand + 5, &CStaffView::OnNoteValueCommand)
    ON_UPDATE_COMMAND_UI_RANGE(kWholeNoteCommand, kWholeNoteCommand + 5, &CStaffView::OnUpdateNoteValueCommand)
    ON_COMMAND(kZoomOutCommand, &CStaffView::OnZoomOut)
    ON_COMMAND(kZoomInCommand, &CStaffView::OnZoomIn)
    ON_UPDATE_COMMAND_UI(kZoomOutCommand, &CStaffView::OnUpdateZoomOut)
    ON_UPDATE_COMMAND_UI(kZoomInCommand, &CStaffView::OnUpdateZoomIn)
    ON_COMMAND(kStepNowForwardCommand, &CStaffView::OnStepNowForward)
    ON_COMMAND(kStepNowBackCommand, &CStaffView::OnStepNowBack)
    ON_UPDATE_COMMAND_UI(kStepNowForwardCommand, &CStaffView::OnUpdateStepNow)
    ON_UPDATE_COMMAND_UI(kStepNowBackCommand, &CStaffView::OnUpdateStepNow)
    ON_COMMAND(kPedalCommand, &CStaffView::OnPedalMark)
    ON_UPDATE_COMMAND_UI(kPedalCommand, &CStaffView::OnUpdatePedalMark)
    ON_COMMAND(kExpressionCommand, &CStaffView::OnExpressionMark)
    ON_UPDATE_COMMAND_UI(kExpressionCommand, &CStaffView::OnUpdateExpressionMark)
    ON_COMMAND(kHairpinCommand, &CStaffView::OnHairpinMark)
    ON_UPDATE_COMMAND_UI(kHairpinCommand, &CStaffView::OnUpdateHairpinMark)
    ON_COMMAND(kLyricCommand, &CStaffView::OnLyricMark)
    ON_UPDATE_COMMAND_UI(kLyricCommand, &CStaffView::OnUpdateLyricMark)
    ON_COMMAND(kSnapCommand, &CStaffView::OnSnap)
    ON_UPDATE_COMMAND_UI(kSnapCommand, &CStaffView::OnUpdateSnap)
    ON_COMMAND(kSnapOptionsCommand, &CStaffView::ShowSnapOptions)
    ON_COMMAND(kSnapSettingsCommand, &CStaffView::OnSnapSettings)
    ON_COMMAND(kDottedCommand, &CStaffView::OnDotted)
    ON_UPDATE_COMMAND_UI(kDottedCommand, &CStaffView::OnUpdateDotted)
    ON_COMMAND(kTripletCommand, &CStaffView::OnTriplet)
    ON_COMMAND(ID_FILE_PRINT_PREVIEW, &CStaffView::OnFilePrintPreview)
    ON_UPDATE_COMMAND_UI(ID_FILE_PRINT_PREVIEW, &CStaffView::OnUpdatePrintPreview)
    ON_UPDATE_COMMAND_UI(ID_FILE_PRINT, &CStaffView::OnUpdatePrint)
    ON_COMMAND(kPrintConfigCommand, &CStaffView::ShowPrintConfig)
    ON_UPDATE_COMMAND_UI(kTripletCommand, &CStaffView::OnUpdateTriplet)
END_MESSAGE_MAP()

CStaffView::CStaffView() : CAppView(32875) {}

CStaffView::~CStaffView() {
    // The tool keeps a plain pointer to this view, so it goes while the view's members still
    // stand. After OnDestroy it is already null.
    m_tool.reset();
    DeleteNotationFonts();
}

CTrkEvtSelection* CStaffView::GetSelection() const {
    CFenwirthDoc* doc = GetProjectDocument();
    return doc ? doc->GetSelection() : nullptr;
}

// Staves and m_tracks hold track ids and the track is looked up on each use, so an id the sequence
// no longer knows yields null here instead of a pointer to something gone.
CTrack* CStaffView::TrackOf(LONG trackId) const {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CTrack* t = nullptr;
    if (trackId < 0 || !seq || FAILED(seq->GetTrackById(trackId, &t))) return nullptr;
    return t;
}

// The staff must be a valid index, which IsEditableStaff checks for its callers. stream is the
// clip's position in the track when the staves were gathered; a position past the present clips
// gives null.
CStream* CStaffView::ClipOf(int staff, uint32_t stream) const {
    CTrack* track = TrackOf(m_staves[staff].track);
    return track && static_cast<LONG>(stream) < track->GetClipCount() ? track->GetClipAt(static_cast<LONG>(stream))
                                                                       : nullptr;
}

BOOL CStaffView::IsEditableStaff(int staff) const {
    if (staff < 0 || staff >= static_cast<int>(m_staves.size())) return FALSE;
    CTrack* t = TrackOf(m_staves[staff].track);
    return t && !t->IsAudioTrack();
}

// The number of times a quarter is halved for the finest value shown: 2 gives 960 >> 2 = 240
// ticks, a sixteenth, and is also the answer without settings.
int CStaffView::DisplayResolution() const {
    return m_staffDoc ? std::clamp<int>(m_staffDoc->settings.resolution, 0, 3) : 2;
}

// m_snapTicks of 0 means that no grid was chosen and the display resolution sets it;
// OnResolutionChanged returns to that state. The result is at least 1, as SnapTicks divides by it.
LONG CStaffView::SnapGridTicks() const { return m_snapTicks > 0 ? m_snapTicks : std::max(1, m_ppq >> DisplayResolution()); }

void CStaffView::OnSnap() {
    // Shift with the button opens the options; Shift is also part of the switch's key, which N
    // tells apart.
    if ((GetKeyState(VK_SHIFT) & 0x8000) && !(GetKeyState('N') & 0x8000)) {
        ShowSnapOptions();
        return;
    }
    m_snapOn = !m_snapOn;
    ShowSnapReadout();
}

// Runs the snap page and, on OK, takes its step and turns the snap on. The toolbar's options and
// the settings command share it: options holds the step to a quarter at most, the settings take
// any length from the page. Returns FALSE, with nothing changed, on cancel or when a page is
// already up.
BOOL CStaffView::RunSnapPage(BOOL options) {
    // The sheet runs its own message loop, in which another command or click on the bar could ask
    // for a second one.
    if (m_snapDialogOpen) return FALSE;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    // The musical grid alone, from a whole note down: a measure has no meaning for a grid laid
    // from the start of the song.
    CSnapPropPage page(m_snapOn ? SnapGridTicks() : 1, FALSE, 0, FALSE, 1, -1, nullptr, SnapMusical, -1, seq, FALSE);
    CGenPropertySheet sheet(nullptr, this);
    sheet.AddPage(&page);
    m_snapDialogOpen = TRUE;
    const INT_PTR answer = sheet.DoModal();
    m_snapDialogOpen = FALSE;
    // Left at the 1 it opened with while the snap was off, the grid stays as it was.
    const LONG step = page.GetStep();
    if (answer != IDOK || step < 2) return FALSE;
    m_snapTicks = options ? std::min<LONG>(step, std::max<LONG>(1, m_ppq)) : step;
    m_snapOn = TRUE;
    ShowSnapReadout();
    return TRUE;
}

void CStaffView::ShowSnapOptions() { RunSnapPage(TRUE); }

void CStaffView::OnSnapSettings() { RunSnapPage(FALSE); }

void CStaffView::OnUpdateSnap(CCmdUI* cmdUI) {
    cmdUI->SetCheck(m_snapOn);
    // Asked whenever the bar is brought up to date: the readout follows every change of the grid.
    ShowSnapReadout();
}

// Called on each update of the bar and after each change of the grid, so it leaves at once when
// the value shown is still right. 0 stands for snap off and blanks the text.
void CStaffView::ShowSnapReadout() {
    const LONG shown = m_snapOn ? SnapGridTicks() : 0;
    if (shown == m_snapShown) return;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CWnd* frame = GetParentFrame();
    if (!seq || !frame) return;
    HWND readout = nullptr;
    for (HWND child = ::GetWindow(frame->m_hWnd, GW_CHILD); child && !readout; child = ::GetWindow(child, GW_HWNDNEXT))
        readout = ::GetDlgItem(child, static_cast<int>(kSnapReadout));
    if (!readout) return;
    // Remembered only once the readout has been found, so that a call made before the bar exists
    // does not stop the later ones from writing the text.
    m_snapShown = shown;
    CString text;
    if (shown > 0) {
        CProjectTimeHost host(seq);
        CPropDur(&host, shown).Format(text);
    }
    ::SetWindowTextW(readout, text.GetString());
}

LONG CStaffView::SnapTicks(LONG ticks) const {
    // The grid a chosen length set, else the view's resolution's: a quarter at 0 down to a
    // thirty-second at 3.
    if (!m_snapOn) return std::max<LONG>(0, ticks);
    const LONG grid = SnapGridTicks();
    // Rounds to the nearest line of a grid counted from the start of the song, halves going up. On
    // a grid of 240, 350 gives 240 and 360 gives 480.
    return std::max<LONG>(0, (ticks + grid / 2) / grid * grid);
}

// The coarsest grid on which a note of the entry length still falls evenly, taken from the lowest
// set bit of its length in thirty-seconds. At 960 ticks to a quarter, a dotted quarter is 12,
// binary 1100, so k is 2 and the unit 120 << 2 = 480, an eighth.
LONG CStaffView::EntryUnitTicks() const {
    // The 8 holds the unit to a quarter at most and makes sure the loop below meets a set bit,
    // even when the other two are 0.
    const unsigned code = static_cast<unsigned>(m_entry.position | 8 | std::max(0, m_entry.thirtySeconds));
    int k = 0;
    while (!(code & (1u << k))) ++k;
    LONG ticks = static_cast<LONG>(m_ppq >> 3) << k;
    if (m_entry.base == 48) ticks = ticks * 2 / 3;
    return std::max<LONG>(1, ticks);
}

// Works out m_entry.ticks from the note value, dot and triplet, then fits the grid to it. Callers
// set those fields first. A noteValue of -1, left by ChooseMark, has no length of its own, and the
// last one stays.
void CStaffView::ApplyPaletteDuration() {
    if (m_entry.noteValue < 0) return;
    const LONG unit = m_ppq >> 3;
    // Lengths go through thirty-seconds. At 960 ticks to a quarter the unit is 120: a quarter
    // (value 2) is 32 >> 2 = 8 units or 960 ticks, dotted 12 units or 1440, as a triplet 960 * 2 /
    // 3 = 640.
    m_entry.thirtySeconds = 32 >> m_entry.noteValue;
    if (m_entry.dotted) m_entry.thirtySeconds = (m_entry.thirtySeconds >> 1) * 3;
    m_entry.ticks = unit * m_entry.thirtySeconds;
    if (m_entry.base == 48) m_entry.ticks = m_entry.ticks * 2 / 3;
    // A chosen length snaps to its own unit; a picked one only narrows a grid coarser than it.
    const LONG grid = m_snapTicks > 0 ? m_snapTicks : std::max(1, m_ppq >> DisplayResolution());
    // The grid in the same units as the entry length, so that the two can be compared; for
    // triplets, whose units are a third shorter, the count goes up by half. A grid of 240 is 2
    // units: picking up a thirty-second, 1 unit, narrows it, picking up an eighth leaves it.
    LONG gridThirtySeconds = grid / std::max(1, m_ppq >> 3);
    if (m_entry.base == 48) gridThirtySeconds = gridThirtySeconds * 3 / 2;
    if (m_entry.explicitLength || gridThirtySeconds > m_entry.thirtySeconds) m_snapTicks = EntryUnitTicks();
    ShowEntryDuration();
}

BOOL CStaffView::IsTransportPlaying() const {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    CTransportCommands* transport = app ? app->TransportCommands() : nullptr;
    return transport && transport->IsPlaying() ? TRUE : FALSE;
}

void CStaffView::OnUpdateStepNow(CCmdUI* cmdUI) { cmdUI->Enable(GetProjectDocument() && !IsTransportPlaying()); }

// On to the next multiple of the entry length; back to the last one before the now time.
void CStaffView::StepNow(bool forward) {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    // The now time belongs to the transport while it plays; the update handler disables the
    // commands for the same reason.
    if (!seq || IsTransportPlaying()) return;
    LONG now = 0;
    seq->GetNowTicks(&now);
    const LONG step = std::max<LONG>(1, m_entry.ticks);
    now = std::max<LONG>(0, now);
    // Multiples are counted from the start of the song. With a step of 960 and the now time at
    // 1000, forward gives 1920 and back 960; from 960 itself back gives 0, as it would otherwise
    // stay put. The result is held at 0 or later.
    LONG to = (now / step + 1) * step;
    if (!forward) {
        to = now / step * step;
        if (to == now) to -= step;
    }
    doc->SetNowTime(CXTime(seq->GetTimeServer(), 0).FromTicks(std::max<LONG>(0, to)));
}

void CStaffView::OnStepNowForward() { StepNow(true); }

void CStaffView::OnStepNowBack() { StepNow(false); }

// The palette holds either a mark or a note value: a noteValue of -1 unchecks the note buttons and
// turns the dot and triplet off, while m_entry.ticks keeps the last length. Choosing a note value
// or picking up a note's length clears the mark again.
void CStaffView::ChooseMark(int kind) {
    m_paletteMark = kind;
    m_entry.noteValue = -1;
    // Only the draw tool puts marks: a mark chosen with another tool would seem to do nothing.
    if (CurrentToolId() != CStaffTool::kDrawTool) SelectTool(CStaffTool::kDrawTool);
}

void CStaffView::OnPedalMark() {
    // With pedal events hidden GatherStaves leaves them out, so a mark put down would not appear.
    if (m_staffDoc && !m_staffDoc->settings.showPedalEvents) return;
    ChooseMark(EventKind::CONTROL);
}

void CStaffView::OnUpdatePedalMark(CCmdUI* cmdUI) {
    cmdUI->Enable(!m_staffDoc || m_staffDoc->settings.showPedalEvents);
    cmdUI->SetCheck(m_paletteMark == EventKind::CONTROL);
}

void CStaffView::OnLyricMark() { ChooseMark(EventKind::LYRIC); }

void CStaffView::OnUpdateLyricMark(CCmdUI* cmdUI) { cmdUI->SetCheck(m_paletteMark == EventKind::LYRIC); }

void CStaffView::OnExpressionMark() { ChooseMark(EventKind::EXPRESSION); }

void CStaffView::OnUpdateExpressionMark(CCmdUI* cmdUI) { cmdUI->SetCheck(m_paletteMark == EventKind::EXPRESSION); }

void CStaffView::OnHairpinMark() { ChooseMark(EventKind::HAIRPIN); }

void CStaffView::OnUpdateHairpinMark(CCmdUI* cmdUI) { cmdUI->SetCheck(m_paletteMark == EventKind::HAIRPIN); }

// The six commands run from whole to thirty-second, so the offset is the power of two of the
// division: 0 a whole, 2 a quarter, 5 a thirty-second. explicitLength makes ApplyPaletteDuration
// set the grid to the note's unit even where the present grid is finer; it lasts until the next
// press in the view.
void CStaffView::OnNoteValueCommand(UINT id) {
    m_paletteMark = 0;
    m_entry.noteValue = static_cast<int>(id - kWholeNoteCommand);
    m_entry.explicitLength = TRUE;
    m_entry.dotted = FALSE;
    m_entry.base = 32;
    m_entry.position = 0;
    ApplyPaletteDuration();
}

void CStaffView::OnUpdateNoteValueCommand(CCmdUI* cmdUI) {
    const int index = static_cast<int>(cmdUI->m_nID - kWholeNoteCommand);
    // Resolution counts from quarters and note values from whole notes, hence the 2: at resolution
    // 2 values up to 4, the sixteenth, can be chosen.
    cmdUI->Enable(DisplayResolution() + 2 >= index);
    cmdUI->SetCheck(m_entry.noteValue == index);
}

// Sets the staff size in points and stores it in the project's settings. The order counts: the
// fonts are made and measured first, since BuildLayout works in staff spaces and head widths taken
// from them.
void CStaffView::SetZoom(int size) {
    if (size < kSmallestStaff || size > kLargestStaff) size = 26;
    m_pointSize = static_cast<short>(size);
    if (m_staffDoc) {
        m_staffDoc->settings.pointSizeDisplay = m_pointSize;
        m_staffDoc->SaveSettings();
    }
    HDC dc = m_hWnd ? ::GetDC(m_hWnd) : nullptr;
    CreateNotationFonts(dc);
    if (dc) ::ReleaseDC(m_hWnd, dc);
    BuildLayout();
    Invalidate(FALSE);
    ShowZoom();
}

void CStaffView::SetResolution(int resolution) {
    if (!m_staffDoc || resolution < 0 || resolution > 3 || resolution == m_staffDoc->settings.resolution) return;
    m_staffDoc->settings.resolution = static_cast<signed char>(resolution);
    m_staffDoc->settings.SetPpq(m_staffDoc->settings.ppq > 0 ? m_staffDoc->settings.ppq : m_ppq);
    m_staffDoc->SaveSettings();
    // The project's settings are every staff view's of it: each shows and enters on the new grid.
    CFenwirthDoc* doc = GetProjectDocument();
    // This view may not be in the document's list, for instance while it is being attached; it is
    // then brought up to date by itself after the loop.
    bool self = false;
    for (POSITION pos = doc ? doc->GetFirstViewPosition() : nullptr; pos;)
        if (auto* view = dynamic_cast<CStaffView*>(doc->GetNextView(pos))) {
            view->OnResolutionChanged();
            self = self || view == this;
        }
    if (!self) OnResolutionChanged();
}

void CStaffView::OnResolutionChanged() {
    // The grid a palette length chose gives way to the one chosen.
    m_snapTicks = 0;
    BuildLayout();
    Invalidate(FALSE);
    ShowZoom();
    ShowSnapReadout();
}

void CStaffView::ShowZoom() {
    // The bar's fader follows a size set by the keys or the menu.
    CWnd* frame = GetParentFrame();
    for (HWND child = frame && frame->m_hWnd ? ::GetWindow(frame->m_hWnd, GW_CHILD) : nullptr; child;
         child = ::GetWindow(child, GW_HWNDNEXT))
        if (auto* bar = dynamic_cast<CStaffToolBar*>(CWnd::FromHandlePermanent(child)))
            bar->ShowResolution(DisplayResolution());
    for (HWND child = frame && frame->m_hWnd ? ::GetWindow(frame->m_hWnd, GW_CHILD) : nullptr; child;
         child = ::GetWindow(child, GW_HWNDNEXT))
                if (auto* fader = dynamic_cast<CZoomFader*>(
                CWnd::FromHandlePermanent(::GetDlgItem(child, static_cast<int>(CStaffToolBar::kZoomFaderId))))) {
            // Compared after rounding, because the size was itself rounded from the fader: a knob
            // left at 26.3 counts as 26 and is not tugged back to the whole number while it is
            // being moved.
            if (std::lround(fader->GetPos()) != m_pointSize) fader->SetPos(static_cast<float>(m_pointSize), FALSE);
            break;
        }
}

// Shift goes to the end of the range at once.
void CStaffView::OnZoomOut() {
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    if (m_pointSize <= kSmallestStaff) return;
    SetZoom(shift ? kSmallestStaff : m_pointSize - 1);
}

void CStaffView::OnZoomIn() {
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    if (m_pointSize >= kLargestStaff) return;
    SetZoom(shift ? kLargestStaff : m_pointSize + 1);
}

void CStaffView::OnUpdateZoomOut(CCmdUI* cmdUI) { cmdUI->Enable(m_pointSize > kSmallestStaff); }
void CStaffView::OnUpdateZoomIn(CCmdUI* cmdUI) { cmdUI->Enable(m_pointSize < kLargestStaff); }

void CStaffView::OnDotted() {
    const int index = m_entry.noteValue;
    // The finest value the resolution allows takes no dot, as its dot would need half of it: at
    // resolution 2 a sixteenth would need a thirty-second. The update handler applies the same
    // test. A dot also ends a triplet, through base.
    if (index < 0 || index == DisplayResolution() + 2) return;
    m_entry.base = 32;
    m_entry.dotted = !m_entry.dotted;
    m_entry.position = 0;
    ApplyPaletteDuration();
}

void CStaffView::OnUpdateDotted(CCmdUI* cmdUI) {
    const int index = m_entry.noteValue;
    cmdUI->Enable(index >= 0 && index != DisplayResolution() + 2);
    cmdUI->SetCheck(m_entry.dotted);
}

void CStaffView::OnTriplet() {
    const int index = m_entry.noteValue;
    if (index <= 0 || index == DisplayResolution() + 2) return;
    // A dotted length loses its dot first.
    m_entry.dotted = FALSE;
    // base 48 marks a triplet, whose length is two thirds of the plain one; 32 is the plain
    // length. A whole note and the finest value are refused above.
    m_entry.base = m_entry.base == 48 ? 32 : 48;
    m_entry.position = 0;
    ApplyPaletteDuration();
}

void CStaffView::OnUpdateTriplet(CCmdUI* cmdUI) {
    const int index = m_entry.noteValue;
    cmdUI->Enable(index > 0 && index != DisplayResolution() + 2);
    cmdUI->SetCheck(m_entry.base == 48);
}

// PickUpDuration moves the palette to the nearest note value and puts that value's own length in
// m_entry.ticks, so the exact length has to be written back after it. At 960 ticks to a quarter,
// 1000 checks the quarter button and still enters notes of 1000.
void CStaffView::SetEntryTicks(LONG ticks) {
    PickUpDuration(ticks, m_entry.channel, m_entry.velocity);
    m_entry.ticks = std::max<LONG>(1, ticks);
    ShowEntryDuration();
}

void CStaffView::ShowEntryDuration() {
    CWnd* frame = GetParentFrame();
    if (!frame || !frame->m_hWnd) return;
    for (HWND child = ::GetWindow(frame->m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        if (auto* entry = dynamic_cast<CStaffDurationEdit*>(
                CWnd::FromHandlePermanent(::GetDlgItem(child, static_cast<int>(CStaffDurationEdit::kId))))) {
            CFenwirthDoc* doc = GetProjectDocument();
            entry->SetProject(doc ? doc->GetSeq() : nullptr);
            entry->Show(m_entry.ticks);
            return;
        }
}

// Takes a note's channel, velocity and nearest note value for the notes entered next.
// m_entry.ticks ends as the value's nominal length and not the one passed: at 960 ticks to a
// quarter, 700 is 5.8 thirty-seconds and becomes a dotted eighth of 720. With explicitLength off
// the grid can only be narrowed.
void CStaffView::PickUpDuration(LONG ticks, int channel, int velocity) {
    m_paletteMark = 0;
    const LONG unit = std::max(1, m_ppq >> 3);
    m_entry.channel = channel & 0x0F;
    m_entry.velocity = std::clamp(velocity, 1, 127);
    m_entry.ticks = std::max<LONG>(1, ticks);
    m_entry.base = 32;
    m_entry.explicitLength = FALSE;
    // The nearest note value, dotted where the length lies nearer a dotted one.
    const double r = static_cast<double>(ticks) / static_cast<double>(unit);
    static const struct {
        double upTo;
        int value;
        BOOL dotted;
    } kValues[] = {{1.5, 5, FALSE}, {2.5, 4, FALSE}, {3.5, 4, TRUE}, {5, 3, FALSE}, {7, 3, TRUE},
                   {10, 2, FALSE},  {14, 2, TRUE},   {20, 1, FALSE}, {28, 1, TRUE}, {40, 0, FALSE}};
    // A length over 40 thirty-seconds meets no row of the table and stays at a dotted whole note,
    // the longest the palette has.
    m_entry.noteValue = 0;
    m_entry.dotted = TRUE;
    for (const auto& v : kValues)
        if (r <= v.upTo) {
            m_entry.noteValue = v.value;
            m_entry.dotted = v.dotted;
            break;
        }
    ApplyPaletteDuration();
}

LONG CStaffView::BandTolerance() const { return m_staffDoc ? std::max(0, m_staffDoc->settings.halfGrid) : m_ppq / 8; }

// Call after each edit that was made: the other views are told which track changed, and the staves
// are read again because the clip and event indices in them may have shifted.
void CStaffView::NotifyEdited(LONG track) {
    if (CFenwirthDoc* doc = GetProjectDocument()) doc->NotifyViews(nullptr, 15, track);
    BuildLayout();
    Invalidate(FALSE);
}

// Reads the staves again as well, so that the page shows what the project really holds after the
// failed edit.
void CStaffView::ReportEditFailure() {
    if (CBaseApp* app = GetBaseApp()) app->WarningBoxById(17146, 0);
    BuildLayout();
    Invalidate(FALSE);
}

// Shows the time, and over a note or a place on a staff the pitch, for the pointer. A free place
// shows the snapped time at which a note would go; a notehead shows its own unsnapped time.
// Elsewhere the time is the page's first tick.
void CStaffView::UpdatePositionReadout(POINT p) {
    const StaffHit hit = HitTest(p);
    LONG ticks = m_row.empty() ? 0 : m_row.front().tick;
    int key = -1;
    if (hit.code == 3) {
        ticks = SnapTicks(hit.tick);
        key = hit.key;
    } else if (hit.code == 1 && hit.staff >= 0 && hit.staff < static_cast<int>(m_staves.size())) {
        // A notehead: the note's own time and key.
        ticks = hit.tick;
        for (const StaffNote& n : m_staves[hit.staff].notes)
            if (n.stream == hit.stream && n.event == hit.event) {
                ticks = n.tick;
                // Percussion notes are drawn at another key than they play; the readout names the
                // one played, kept in sourceKey.
                key = n.sourceKey >= 0 ? n.sourceKey : n.key;
                break;
            }
    } else if (hit.code == 14 || hit.code == 16 || hit.code == 2) {
        ticks = SnapTicks(hit.tick);
    }
    // The mouse moves far more often than the text changes, so the search through the frame's
    // windows is made only for a new time or key.
    if (ticks == m_readoutTicks && key == m_readoutKey) return;
    m_readoutTicks = ticks;
    m_readoutKey = key;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CWnd* frame = GetParentFrame();
    if (!seq || !frame) return;
    // The readout lies on one of the frame's bars.
    HWND readout = nullptr;
    for (HWND child = ::GetWindow(frame->m_hWnd, GW_CHILD); child && !readout; child = ::GetWindow(child, GW_HWNDNEXT))
        readout = ::GetDlgItem(child, static_cast<int>(kPositionReadout));
    if (!readout) return;
    CProjectTimeHost host(seq);
    CString text;
    CPropTime(&host, ticks, 0, 0x7FFFFFFF, FALSE).Format(text);
    if (key >= 0) {
        int signature = 0;
        // The row runs in time order, so the last measure begun by then leaves its key, which
        // decides whether the pitch is spelt with sharps or flats.
        for (const MeasureSpan& span : m_row)
            if (span.tick <= ticks) signature = span.key;
        const bool percussion = hit.staff >= 0 && hit.staff < static_cast<int>(m_staves.size()) &&
                                m_staves[hit.staff].IsPercussion();
        CString pitch;
        CPropPitch(key, percussion ? 0 : signature, 0, 127).Format(pitch);
        CString both;
        both.Format(u"%s  %s (%d)", text.GetString(), pitch.GetString(), key);
        text = both;
    }
    ::SetWindowTextW(readout, text.GetString());
}

// The size of a time such as "0:000" in the bar's font: the staff bar's fields are sized by it.
static CSize BarTimeTextSize(CFlatBar& bar) {
    CFont* font = CNWControl::NormalFont();
    CClientDC dc(&bar);
    CFont* old = font ? dc.SelectObject(font) : nullptr;
    const CSize size = dc.GetTextExtent(u"0:000");
    // The font belongs to the controls and not to this DC, so the old one goes back before the DC
    // is released.
    if (old) dc.SelectObject(old);
    return size;
}

// The bar's controls take the places of items counted from its end: this readout 6, the zoom fader
// 4, the resolution box 3, the duration box 2 and the position readout 1. A change to the bar's
// buttons shifts them all. FALSE, when the item or the window is missing, stops the frame's
// creation.
BOOL CreateSnapReadout(CFlatBar& bar, CStatic& readout) {
    const int item = bar.GetCount() - 6;
    if (item < 0) return FALSE;
    const CSize size = BarTimeTextSize(bar);
    // The item becomes a gap as wide as the control. Its rectangle is read only afterwards, since
    // the new width changes it.
    bar.SetButtonInfo(item, kSnapReadout, TBBS_SEPARATOR, size.cx + 8);
    RECT r;
    bar.GetItemRect(item, &r);
    r.left += 4;
    r.right = r.left + size.cx;
    r.top = (r.top + r.bottom) / 2 - size.cy / 2 + 1;
    r.bottom = r.top + size.cy;
    if (!readout.Create(u"0:000", WS_CHILD | WS_VISIBLE | SS_CENTER, r, &bar, kSnapReadout)) return FALSE;
    if (CFont* font = CNWControl::NormalFont()) readout.SetFont(font);
    return TRUE;
}

BOOL CreatePositionReadout(CFlatBar& bar, CStatic& readout) {
    const int item = bar.GetCount() - 1;
    if (item < 0) return FALSE;
    CFont* font = CNWControl::NormalFont();
    CSize size;
    {
        CClientDC dc(&bar);
        CFont* old = font ? dc.SelectObject(font) : nullptr;
        size = dc.GetTextExtent(kReadoutSizing);
        if (old) dc.SelectObject(old);
    }
    // Sized once for the widest text, so that the readout need not grow as the pointer moves over
    // later measures or higher keys.
    bar.SetButtonInfo(item, kPositionReadout, TBBS_SEPARATOR, size.cx + 8);
    RECT r;
    bar.GetItemRect(item, &r);
    r.left += 4;
    r.right = r.left + size.cx;
    r.top = (r.top + r.bottom) / 2 - size.cy / 2;
    r.bottom = r.top + size.cy;
    if (!readout.Create(u"", WS_CHILD | WS_VISIBLE | SS_LEFT, r, &bar, kPositionReadout)) return FALSE;
    if (font) readout.SetFont(font);
    return TRUE;
}

CStaffToolBar::CStaffToolBar() = default;

CStaffToolBar::~CStaffToolBar() = default;

BOOL CStaffToolBar::CreateZoomFader() {
    const int item = GetCount() - 4;
    if (item < 0) return FALSE;
    // Its bar in the shadow colour over the window colour, so that it shows on the bar's face.
    m_fader = std::make_unique<CZoomFader>(7.0f, 128.0f, 7.0f, 128.0f, 26.0f, 26.0f, FALSE, 1, u"Zoom", u"", FALSE,
                                           GetSysColor(COLOR_BTNTEXT), GetSysColor(COLOR_BTNSHADOW), FALSE, FALSE, FALSE,
                                           FALSE, 1.0f, 0, FALSE, GetSysColor(COLOR_BTNTEXT), FALSE,
                                           GetSysColor(COLOR_WINDOW));
    m_fader->AddMarking(u"Out", 7.0f);
    m_fader->AddMarking(u"In", 128.0f);
    constexpr int kWidth = 72;
    SetButtonInfo(item, kZoomFaderId, TBBS_SEPARATOR, kWidth + 8);
    RECT r;
    GetItemRect(item, &r);
    r.left += 4;
    r.right = r.left + kWidth;
    r.top += 3;
    r.bottom -= 3;
    if (!m_fader->Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, r, this, kZoomFaderId)) return FALSE;
    m_fader->SetWindowText(u"Staff Zoom Fader");
    return TRUE;
}

BOOL CStaffToolBar::CreateResolutionBox() {
    const int item = GetCount() - 3;
    if (item < 0) return FALSE;
    constexpr int kWidth = 44;
    SetButtonInfo(item, kResolutionId, TBBS_SEPARATOR, kWidth + 8);
    RECT r;
    GetItemRect(item, &r);
    r.left += 4;
    r.right = r.left + kWidth;
    r.top += 1;
    // For a drop-down list the height given at creation includes the opened list; the closed box
    // takes its height from the item. Room is left here for the four pictures.
    r.bottom = r.top + 5 * 20;
    if (!m_resolution.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, r,
                             this, kResolutionId))
        return FALSE;
    m_resolution.SetWindowText(u"Staff Resolution");
    static const UINT kPictures[] = {377, 378, 379, 380};
    // The items carry no text. Each holds the resource number of its picture, which WindowProc
    // loads to draw it, and its position in the list is the resolution, 0 to 3.
    for (UINT picture : kPictures) {
        const int at = m_resolution.AddString(u"");
        if (at >= 0) m_resolution.SetItemData(at, picture);
    }
    m_resolution.SetCurSel(2);
    return TRUE;
}

// Setting the selection from code sends no CBN_SELCHANGE, so this does not come back as a
// SetResolution.
void CStaffToolBar::ShowResolution(int resolution) {
    if (m_resolution.m_hWnd && m_resolution.GetCurSel() != resolution) m_resolution.SetCurSel(resolution);
}

LRESULT CStaffToolBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The box asks for its item height while it is being created, before m_resolution has its
    // window, so the bar, its parent, has to answer by control id.
    if (message == WM_MEASUREITEM && wParam == kResolutionId) {
        auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        item->itemWidth = 16;
        item->itemHeight = 18;
        return TRUE;
    }
    if (message == WM_DRAWITEM && wParam == kResolutionId) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        const bool selected = (item->itemState & ODS_SELECTED) != 0;
        HBRUSH ground = GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
        FillRect(item->hDC, &item->rcItem, ground);
        // An item number of -1 means that nothing is selected; the ground alone is painted.
        if (item->itemID != static_cast<UINT>(-1)) {
            HBITMAP picture = LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(static_cast<UINT>(item->itemData)));
            if (picture) {
                BITMAP info{};
                GetObjectW(picture, sizeof info, &info);
                HDC source = CreateCompatibleDC(item->hDC);
                HGDIOBJ old = SelectObject(source, picture);
                const int x = item->rcItem.left + ((item->rcItem.right - item->rcItem.left) - info.bmWidth) / 2;
                const int y = item->rcItem.top + ((item->rcItem.bottom - item->rcItem.top) - info.bmHeight) / 2;
                BitBlt(item->hDC, x, y, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
                // A bitmap cannot be deleted while a DC holds it, so the old one goes back first.
                // The picture is loaded and freed on each paint, and nothing of it has to be kept.
                SelectObject(source, old);
                DeleteDC(source);
                DeleteObject(picture);
            }
        }
        if (item->itemState & ODS_FOCUS) DrawFocusRect(item->hDC, &item->rcItem);
        return TRUE;
    }
    if (message == WM_RBUTTONUP) {
        const int at = CommandToIndex(kSnapCommand);
        RECT r{};
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The comma fills r before the point is tested against it. A right click anywhere else on
        // the bar goes on to the base class.
        if (at >= 0 && (GetItemRect(at, &r), ::PtInRect(&r, p))) {
            auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame());
            if (auto* view = frame ? dynamic_cast<CStaffView*>(frame->GetActiveView()) : nullptr) view->ShowSnapOptions();
            return 0;
        }
    }
    return CFlatBar::WindowProc(message, wParam, lParam);
}

// The arrow beside the snap button reports to the bar's parent, so both frames pass their
// notifications here before their own handling. FALSE means that it was not this arrow and the
// frame should go on.
BOOL CStaffToolBar::SnapDropDown(LPARAM notification, LRESULT* result) {
    auto* nm = reinterpret_cast<NMTOOLBARW*>(notification);
    if (!nm || !m_hWnd || nm->hdr.code != static_cast<UINT>(TBN_DROPDOWN) || nm->hdr.hwndFrom != m_hWnd ||
        UINT(nm->iItem) != kSnapCommand)
        return FALSE;
    auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame());
    if (auto* view = frame ? dynamic_cast<CStaffView*>(frame->GetActiveView()) : nullptr) view->ShowSnapOptions();
    if (result) *result = 0;
    return TRUE;
}

// Handles the resolution box and the zoom fader, both acting on the frame's active view; every
// other command goes to the base class. Picking a resolution applies it at once, and closing the
// list gives the keys back to the view.
BOOL CStaffToolBar::OnCommand(WPARAM wParam, LPARAM lParam) {
    auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame());
    if (LOWORD(wParam) == kResolutionId) {
        if (HIWORD(wParam) == CBN_SELCHANGE) {
            auto* view = frame ? dynamic_cast<CStaffView*>(frame->GetActiveView()) : nullptr;
            const int r = m_resolution.GetCurSel();
            if (view && r >= 0) view->SetResolution(r);
        } else if (HIWORD(wParam) == CBN_CLOSEUP) {
            // The keys go back to the notation.
            auto* view = frame ? dynamic_cast<CStaffView*>(frame->GetActiveView()) : nullptr;
            if (view && view->m_hWnd) view->SetFocus();
        }
        return TRUE;
    }
    if (LOWORD(wParam) != kZoomFaderId || !m_fader) return CFlatBar::OnCommand(wParam, lParam);
    if (HIWORD(wParam) == CZoomFader::kChanged) {
        auto* view = frame ? dynamic_cast<CStaffView*>(frame->GetActiveView()) : nullptr;
        const int size = static_cast<int>(std::lround(m_fader->GetPos()));
        // Moves of the fader within the same whole size are dropped, which saves a new set of
        // fonts and a new layout for each.
        if (view && size != view->GetZoom()) view->SetZoom(size);
    }
    return TRUE;
}

BOOL CStaffDurationEdit::Create(CFlatBar& bar) {
    const int item = bar.GetCount() - 2;
    if (item < 0) return FALSE;
    const CSize size = BarTimeTextSize(bar);
    const int width = size.cx + size.cx / 2 + 12, height = size.cy + size.cy / 4 + 4;
    bar.SetButtonInfo(item, kId, TBBS_SEPARATOR, width + 8);
    RECT r;
    bar.GetItemRect(item, &r);
    r.left += 4;
    r.right = r.left + width;
    r.top = (r.top + r.bottom) / 2 - height / 2;
    r.bottom = r.top + height;
    if (!CreateEx(WS_EX_CLIENTEDGE, u"EDIT", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_CENTER | ES_AUTOHSCROLL, r, &bar,
                  kId))
        return FALSE;
    if (CFont* font = CNWControl::NormalFont()) SetFont(font);
    // Holds until the view's first update puts its own entry length here through
    // ShowEntryDuration.
    Show(960);
    return TRUE;
}

// Does nothing while the box has the focus, so that an update from the view cannot overwrite what
// is being typed. WM_KILLFOCUS writes the current value afterwards.
void CStaffDurationEdit::Show(LONG ticks) {
    if (!m_hWnd || ::GetFocus() == m_hWnd) return;
    m_value.SetTicks(ticks);
    CString text;
    m_value.Format(text);
    SetWindowText(text.GetString());
}

CStaffView* CStaffDurationEdit::View() const {
    auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame());
    return frame ? dynamic_cast<CStaffView*>(frame->GetActiveView()) : nullptr;
}

void CStaffDurationEdit::EndEditing(BOOL commit) {
    // Moving the focus runs WM_KILLFOCUS before SetFocus returns, and that handler reads m_commit,
    // so it must be set first.
    m_commit = commit;
    m_ending = TRUE;
    // The view takes the keys again; leaving the focus commits or restores.
    CStaffView* view = View();
    if (view && view->m_hWnd) view->SetFocus();
    else if (CWnd* frame = GetParentFrame()) frame->SetFocus();
    m_ending = FALSE;
}

BOOL CStaffDurationEdit::PreTranslateMessage(MSG* msg) {
    if (CPropEditCtrl::PreTranslateMessage(msg)) return TRUE;
    // No accelerator of the view or the program acts on what is typed here.
    if (msg && msg->hwnd == m_hWnd && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) {
        ::TranslateMessage(msg);
        ::DispatchMessageW(msg);
        return TRUE;
    }
    return FALSE;
}

// Edits a length in place. Enter, Tab, Space, the up and down arrows, an arrow that would leave
// the text and a loss of focus all take it; Escape alone gives it up. The taking itself is done in
// WM_KILLFOCUS, in one place for every way out.
LRESULT CStaffDurationEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_KEYDOWN: {
            int start = 0, end = 0;
            GetSel(start, end);
            switch (wParam) {
                case VK_ESCAPE: EndEditing(FALSE); return 0;
                case VK_RETURN:
                case VK_TAB:
                case VK_UP:
                case VK_DOWN: EndEditing(TRUE); return 0;
                case VK_LEFT:
                    // Left leaves the box only with the caret at the very start and nothing
                    // selected; with a selection the edit control first collapses it as usual.
                    if (start == 0 && end == 0) {
                        EndEditing(TRUE);
                        return 0;
                    }
                    break;
                case VK_RIGHT:
                    if (start >= GetWindowTextLength()) {
                        EndEditing(TRUE);
                        return 0;
                    }
                    break;
                default: break;
            }
            break;
        }
        // The character of a key handled above still arrives here after the focus has moved.
        // Swallowing it keeps the edit control from beeping at it or inserting it.
        case WM_CHAR:
            switch (wParam) {
                case u'\t':
                case u'\r':
                case u'\n':
                case u' ': EndEditing(TRUE); return 0;
                case 27: return 0;
                default: break;
            }
            break;
        case WM_SETFOCUS:
            // Set on entry, so that a click elsewhere takes the text too; EndEditing(FALSE) is
            // what clears it.
            m_commit = TRUE;
            break;
        case WM_KILLFOCUS: {
            const LRESULT result = CPropEditCtrl::WindowProc(message, wParam, lParam);
            CString text;
            GetWindowText(text);
            // Parsed into a copy, so that text that is not a length leaves m_value as it was. A
            // length of 0 or less is not taken either.
            CPropDur typed(m_value);
            CStaffView* view = View();
            if (m_commit && typed.Parse(text.GetString()) && typed.GetTicks() > 0 && view) {
                m_value.SetTicks(typed.GetTicks());
                view->SetEntryTicks(typed.GetTicks());
            }
            m_commit = FALSE;
            // What the view enters now, whether taken or not.
            const LONG shown = view ? view->EntryTicks() : m_value.GetTicks();
            m_value.SetTicks(shown);
            CString again;
            m_value.Format(again);
            SetWindowText(again.GetString());
            return result;
        }
        default: break;
    }
    return CPropEditCtrl::WindowProc(message, wParam, lParam);
}

int CStaffView::CurrentToolId() const { return m_tool ? m_tool->GetToolId() : CStaffTool::kDrawTool; }

void CStaffView::SelectTool(int toolId) {
    std::unique_ptr<CStaffTool> next = MakeStaffTool(this, toolId);
    // An id without a tool leaves the present one in place.
    if (!next) return;
    // A gesture under way ends with nothing written before the tool changes.
    if (m_tool && m_tool->IsButtonDown()) m_tool->OnCancelMode(this);
    m_tool = std::move(next);
    POINT p{};
    GetCursorPos(&p);
    // The cursor is changed only with the pointer over the view itself; elsewhere it belongs to
    // the window under it.
    if (m_hWnd && ::WindowFromPoint(p) == m_hWnd) m_tool->RefreshCursor();
}

void CStaffView::OnToolCommand(UINT id) { SelectTool(static_cast<int>(id)); }

void CStaffView::OnUpdateToolCommand(CCmdUI* cmdUI) {
    const int id = static_cast<int>(cmdUI->m_nID);
    // The command range from 32810 to 32814 also covers 32811, which is no staff tool; it stays
    // disabled.
    const bool built = id == CStaffTool::kSelectTool || id == CStaffTool::kDrawTool || id == CStaffTool::kEraseTool ||
                       id == CStaffTool::kScrubTool;
    cmdUI->Enable(built);
    cmdUI->SetCheck(built && CurrentToolId() == id);
}

// Runs the view's own accelerators. The view and both its frames call it ahead of their base
// classes, so that these keys win over the frame's and the program's. FALSE for messages other
// than keys, or when no table was loaded.
BOOL CStaffView::TranslateViewKeys(MSG* msg) {
    return m_accel && m_hWnd && msg && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST &&
           TranslateAcceleratorW(m_hWnd, m_accel, msg);
}

BOOL CStaffView::WantsKeyboardInput() {
    CStaffDragger* drag = m_tool ? m_tool->Dragger() : nullptr;
    return drag && drag->GetState() != CStaffDragger::kIdle;
}

BOOL CStaffView::PreTranslateMessage(MSG* msg) {
    // Delete during a drag ends it by deleting what it carries, before any other key table
    // deletes the selection under it.
    CStaffDragger* drag = m_tool ? m_tool->Dragger() : nullptr;
    if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_DELETE && drag &&
        drag->GetState() != CStaffDragger::kIdle && drag->GetState() != CStaffDragger::kBand) {
        // The dragger is told before the tool gets its release, so that the release deletes the
        // notes rather than drops them at 0, 0. A band carries no notes and is left out by the
        // test above.
        drag->DeleteInstead(this);
        m_tool->OnLButtonUp(this, 0, 0, 0);
        return TRUE;
    }
    return TranslateViewKeys(msg) || CView::PreTranslateMessage(msg);
}

void CStaffView::OnLButtonDown(UINT flags, CPoint point) {
    // Taking the focus comes first: a length still being typed in the duration box is committed by
    // losing it, and so already applies to the note this press enters.
    SetFocus();
    // From here on a length counts as picked and not chosen, so it can narrow the grid but no
    // longer widens it.
    m_entry.explicitLength = FALSE;
    if (m_tool) m_tool->OnLButtonDown(this, flags, point.x, point.y);
}

void CStaffView::OnLButtonDblClk(UINT flags, CPoint point) {
    const StaffHit hit = HitTest(POINT{point.x, point.y});
    // The window class asks for double clicks, so the second press comes here instead of to
    // OnLButtonDown. During a gesture no dialog is opened, since the tool still holds the mouse.
    if (hit.code == 1 && IsEditableStaff(hit.staff) && !(m_tool && m_tool->IsButtonDown())) {
        EditNoteProperties(hit);
        return;
    }
    if (const MarkBox* mark = MarkAt(POINT{point.x, point.y});
        mark && IsEditableStaff(mark->staff) && !(m_tool && m_tool->IsButtonDown())) {
        const MarkBox copy = *mark;  // the dialog's repaints rebuild the boxes
        EditMarkProperties(copy);
        return;
    }
    // Anywhere else the second press is a press like the first.
    OnLButtonDown(flags, point);
}

StaffMarkTemplates& StaffTemplates() {
    // One set for all staff views, kept until the program ends, so a mark edited in one view
    // shapes the next one put down in another.
    static StaffMarkTemplates templates;
    return templates;
}

// Keeps what the next mark of this kind should start from; expressions and lyrics leave nothing.
void CStaffView::TakeMarkAsTemplate(const CEvent& mark) {
    StaffMarkTemplates& t = StaffTemplates();
    if (mark.GetKind() == EventKind::HAIRPIN) {
        t.hairpinSet = true;
        t.hairpinDirection = mark.GetHairpinDirection();
        t.hairpinTicks = mark.GetDurationTicks();
    } else if (mark.GetKind() == EventKind::CONTROL) {
        // Only a value that means pedal down is kept: 100 becomes the next one's, 20 is a release
        // and leaves the old value.
        if (mark.GetCtrlVal() >= 64) t.pedalDown = std::min(127, mark.GetCtrlVal());
        m_entry.channel = mark.GetChannel() & 0x0F;
    }
}

// Opens the dialog for a mark's kind and, on OK, files the change as one undoable replacement. The
// dialog works on a copy, so the clip is untouched until then. FALSE for a cancel, a kind without
// a dialog or a failed edit.
BOOL CStaffView::EditMarkProperties(const MarkBox& mark) {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CStream* clip = ClipOf(mark.staff, mark.stream);
    const LONG index = static_cast<LONG>(mark.event);
    if (!seq || !clip || index >= clip->GetEventCount()) return FALSE;
    CEvent before;
    clip->GetAbsoluteEventRef(before, index);
    // The mark box dates from the last layout. If the index now leads to another kind of event,
    // nothing is opened.
    if (before.GetKind() != mark.kind) return FALSE;
    CEvent after = before;
    INT_PTR result = IDCANCEL;
    switch (mark.kind) {
        case EventKind::EXPRESSION: result = CExpressionPropsDlg(seq, this).Edit(&after); break;
        case EventKind::HAIRPIN: result = CHairpinPropsDlg(seq, this).Edit(&after); break;
        case EventKind::LYRIC: result = CLyricPropsDlg(seq, this).Edit(&after); break;
        case EventKind::CONTROL: result = CPedalPropsDlg(seq, this).Edit(&after); break;
        default: return FALSE;
    }
    if (result != IDOK) return FALSE;
    TakeMarkAsTemplate(after);
    if (!ReplaceEventUndoable(GetSelection(), clip, index, clip, after)) {
        ReportEditFailure();
        return FALSE;
    }
    NotifyEdited(m_staves[mark.staff].track);
    return TRUE;
}

// The note's counterpart of EditMarkProperties, with the same checks on the clip, index and kind.
// The caller has checked the staff. The key signature at the note's time is passed for the
// spelling of its pitch, and none for percussion.
BOOL CStaffView::EditNoteProperties(const StaffHit& hit) {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CStream* clip = ClipOf(hit.staff, hit.stream);
    const LONG index = static_cast<LONG>(hit.event);
    if (!seq || !clip || index >= clip->GetEventCount()) return FALSE;
    CEvent before;
    clip->GetAbsoluteEventRef(before, index);
    if (before.GetKind() != EventKind::NOTE) return FALSE;
    // Times are held with 16 bits of fraction; adding half a tick before the shift rounds to the
    // nearest tick.
    const LONG at = static_cast<LONG>((before.GetFixedTicks() + 0x8000) >> 16);
    int signature = 0;
    for (const MeasureSpan& span : m_row)
        if (span.tick <= at) signature = span.key;
    CProjectTimeHost host(seq);
    CNotePropsDlg dialog(&host, before, m_staves[hit.staff].IsPercussion() ? 0 : signature, nullptr, this);
    if (dialog.DoModal() != IDOK) return FALSE;
    CEvent after = before;
    after.SetTicks(dialog.GetTime());
    // The dialog's pitch packs two values: the low seven bits are the key, and the bits from the
    // eighth up go to the event's high bits.
    after.data1 = static_cast<BYTE>(dialog.GetPitch() & 0x7F);
    after.SetHighBits((dialog.GetPitch() >> 8) & 0xFF);
    after.SetData2(dialog.GetVelocity());
    after.SetDuration(static_cast<DWORD>(std::max<LONG>(1, dialog.GetDuration())));
    // The dialog counts channels from 1, the event from 0.
    after.SetChannel(static_cast<BYTE>(dialog.GetChannel() - 1));
    if (!ReplaceEventUndoable(GetSelection(), clip, index, clip, after)) {
        ReportEditFailure();
        return FALSE;
    }
    NotifyEdited(m_staves[hit.staff].track);
    return TRUE;
}

void CStaffView::OnLButtonUp(UINT flags, CPoint point) {
    if (m_tool) m_tool->OnLButtonUp(this, flags, point.x, point.y);
}

void CStaffView::OnMouseMove(UINT flags, CPoint point) {
    UpdatePositionReadout(POINT{point.x, point.y});
    if (m_tool) m_tool->OnMouseMove(this, flags, point.x, point.y);
}

void CStaffView::OnRButtonDown(UINT flags, CPoint point) {
    CStaffDragger* drag = m_tool ? m_tool->Dragger() : nullptr;
    // A right press during a drag belongs to the drag, but its release still brings a context menu
    // message, which is to be ignored once. The state is read before the tool handles the press
    // and may change it.
    if (drag && drag->GetState() == CStaffDragger::kDragging) m_swallowContextMenu = true;
    if (m_tool) m_tool->OnRButtonDown(this, flags, point.x, point.y);
}

void CStaffView::OnContextMenu(CWnd*, CPoint screen) {
    if (m_swallowContextMenu) {
        m_swallowContextMenu = false;
        return;
    }
    if (m_tool && m_tool->IsButtonDown()) return;
    CPoint point = screen;
    // The menu key sends -1, -1 in place of a position; the top left corner of the view stands in
    // for the pointer.
    if (screen.x == -1 && screen.y == -1) {
        point = CPoint(0, 0);
        ClientToScreen(&screen);
    } else {
        ScreenToClient(&point);
    }
    const StaffHit hit = HitTest(POINT{point.x, point.y});
    if (hit.code == 1 && IsEditableStaff(hit.staff)) {
        EditNoteProperties(hit);
        return;
    }
    if (hit.code == 2) {
        if (CBaseApp* app = GetBaseApp()) app->WarningBoxById(16620, 0);
        return;
    }
    if (const MarkBox* mark = MarkAt(POINT{point.x, point.y}); mark && IsEditableStaff(mark->staff)) {
        const MarkBox copy = *mark;
        // A chord has no properties of its own yet: its place gets the view's menu.
        if (copy.kind != EventKind::CHORD) {
            EditMarkProperties(copy);
            return;
        }
    }
    CMenu menu;
    if (!menu.LoadMenu(613)) return;
    if (CMenu* popup = menu.GetSubMenu(0)) popup->TrackPopupMenu(TPM_RIGHTBUTTON, screen.x, screen.y, AfxGetMainWnd());
}

void CStaffView::OnTimer(UINT_PTR id) {
    if (m_tool) m_tool->OnTimer(this, id);
}

void CStaffView::OnCancelMode() {
    if (m_tool) m_tool->OnCancelMode(this);
    CView::OnCancelMode();
}

void CStaffView::OnCaptureChanged(CWnd* other) {
    // Another window took the mouse: the gesture under way ends as a cancel would end it.
    if (other != this && m_tool && m_tool->IsButtonDown()) m_tool->OnCancelMode(this);
    CView::OnCaptureChanged(other);
}

void CStaffView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    // Escape ends a gesture under way with nothing written.
    if (key == VK_ESCAPE && m_tool && m_tool->IsButtonDown()) {
        m_tool->OnCancelMode(this);
        return;
    }
    CView::OnKeyDown(key, repeat, flags);
}

BOOL CStaffView::OnSetCursor(CWnd* window, UINT hitTest, UINT message) {
    // A drag under way shows its own move, copy or no-drop cursor.
    if (CStaffDragger* drag = m_tool ? m_tool->Dragger() : nullptr; drag && drag->GetState() == CStaffDragger::kDragging)
        return TRUE;
    if (hitTest == HTCLIENT && m_tool) {
        POINT p{};
        GetCursorPos(&p);
        ScreenToClient(&p);
        if (HCURSOR cursor = m_tool->CursorAt(p)) {
            ::SetCursor(cursor);
            return TRUE;
        }
    }
    return CView::OnSetCursor(window, hitTest, message);
}

CBaseAppViewFactory* CStaffView::GetFactory() { return &StaffViewFactory(); }

CFenwirthDoc* CStaffView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

void CStaffView::GetViewTitle(CString& title) {
    CString shown;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CTrack* track = nullptr;
    // One track gives its name, or its number counted from 1 when it has none: index 2 gives
    // "Track 3". Anything else, no track included, reads as several.
    if (m_tracks.size() == 1 && seq && SUCCEEDED(seq->GetTrackById(m_tracks[0], &track)) && track) {
        shown = track->GetName();
        if (shown.IsEmpty()) shown.Format(u"Track %d", int(track->GetIndex() + 1));
    } else {
        shown = u"Several Tracks";
    }
    title.Format(u"%s - %s - %s", DocumentFrameTitle(m_pDocument).GetString(),
                 LoadAppText(StaffViewFactory().GetNameStringId()).GetString(), shown.GetString());
}

BOOL CStaffView::PreCreateWindow(CREATESTRUCT& cs) {
    // CS_DBLCLKS is what makes Windows send the double clicks that open the properties dialogs.
    cs.lpszClass = RegisterWindowClass(u"CStaffView", CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW),
                                       reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), nullptr);
    return CView::PreCreateWindow(cs);
}

int CStaffView::OnCreate(LPCREATESTRUCT lpcs) {
    // A return of -1 at any point here makes Windows destroy the window, and with it the attempt
    // to open the view.
    if (CView::OnCreate(lpcs) == -1) return -1;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    // Checked before the settings are taken or anything is laid out, as the layout divides by the
    // lengths of beats and measures.
    if (!NotationMetersFit(seq ? seq->GetMeterMap() : nullptr)) {
        if (CBaseApp* app = GetBaseApp()) app->WarningBoxById(16538, 0);
        return -1;
    }
    // Without the project's settings every later read would find nothing: no view then.
    m_staffDoc = CStaffDoc::Acquire(GetProjectDocument());
    if (!m_staffDoc) return -1;
    // Size and ticks per quarter come from the project's settings before the fonts are made, since
    // their height follows the size.
    m_pointSize = m_staffDoc->settings.pointSizeDisplay;
    m_ppq = m_staffDoc->settings.ppq;
    if (auto* frame = dynamic_cast<CBaseAppFrame*>(GetParent())) SetHostFrame(frame);
    RegisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument));
    // Named for what reads the windows from outside.
    SetWindowText(u"Staff Notation");
    HDC dc = ::GetDC(m_hWnd);
    CreateNotationFonts(dc);
    ::ReleaseDC(m_hWnd, dc);
    m_tool = MakeStaffTool(this, CStaffTool::kDrawTool);
    m_accel = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(StaffViewFactory().GetAltResourceId()));
    return 0;
}

void CStaffView::OnDestroy() {
    // The tool goes first, while the window and the document are still there for its destructor to
    // use.
    m_tool.reset();
    if (m_accel) DestroyAcceleratorTable(m_accel);
    m_accel = nullptr;
    UnregisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument),
                           AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
    // Matches the Acquire in OnCreate; a window that never got its settings has nothing to give
    // back.
    if (m_staffDoc) CStaffDoc::Release(GetProjectDocument());
    m_staffDoc = nullptr;
    CView::OnDestroy();
}

// Makes all the fonts for the present size and measures the glyphs the layout is built on. The old
// fonts are deleted first, so none of them may still be selected in a DC. On FALSE there are no
// fonts and the metrics stay as they were. Without a DC the fonts are made for 96 pixels to the
// inch and nothing is measured.
BOOL CStaffView::CreateNotationFonts(HDC dc) {
    DeleteNotationFonts();
    // Notation is drawn through pictures of glyphs a device must be able to take.
    if (dc && !(GetDeviceCaps(dc, RASTERCAPS) & RC_BITBLT)) {
        CString text;
        text.LoadString(kNotGraphicPrinter);
        AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    const int ppi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    // On paper the notation takes the rastral size's points.
    const int points = m_print && m_staffDoc ? m_staffDoc->settings.printStaffPoints : m_pointSize;
    LOGFONTW lf{};
    // Negative, so that it means the height of the characters themselves without the leading: 26
    // points at 96 pixels to the inch give -35.
    lf.lfHeight = -MulDiv(points, ppi, 72);
    lf.lfCharSet = SYMBOL_CHARSET;
    lf.lfOutPrecision = OUT_TT_PRECIS;
    // Aliased, as the glyph boxes are measured: a notehead inks exactly its box.
    lf.lfQuality = NONANTIALIASED_QUALITY;
    // At most LF_FACESIZE - 1 characters are copied, so the zeroed structure still ends the name.
    for (int i = 0; kNotationFace[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = kNotationFace[i];
    m_notationFont = CreateFontIndirectW(&lf);
    if (!m_notationFont) return FALSE;
    // The text fonts below are sized in staff spaces, so the notation font has to be measured
    // before they can be made.
    MeasureNotationGlyphs(dc);
    // Triplet numbers in the tuplet font, its height in 1/128 of a staff space.
    if (m_staffDoc && m_metrics.staffSpace > 0) {
        const FontDesc& desc = m_staffDoc->settings.fonts[StaffSettings::Tuplet];
        LOGFONTW tf{};
        // With a staff space of 8 pixels a height of 192 gives 192 * 8 / 128 = 12. The text grows
        // with the staff, and the floor of 1 keeps a tiny staff from asking for height 0, which
        // Windows reads as a default size.
        tf.lfHeight = -std::max(1, desc.height * m_metrics.staffSpace / 128);
        tf.lfWeight = desc.bold ? FW_BOLD : FW_NORMAL;
        tf.lfItalic = desc.italic;
        for (int i = 0; i < desc.face.GetLength() && i < LF_FACESIZE - 1; ++i) tf.lfFaceName[i] = desc.face[i];
        m_tupletFont = CreateFontIndirectW(&tf);
        const FontDesc& lyric = m_staffDoc->settings.fonts[StaffSettings::Lyric];
        LOGFONTW lf2{};
        lf2.lfHeight = -std::max(1, lyric.height * m_metrics.staffSpace / 128);
        lf2.lfWeight = lyric.bold ? FW_BOLD : FW_NORMAL;
        lf2.lfItalic = lyric.italic;
        for (int i = 0; i < lyric.face.GetLength() && i < LF_FACESIZE - 1; ++i) lf2.lfFaceName[i] = lyric.face[i];
        m_lyricFont = CreateFontIndirectW(&lf2);
        // Expressions in their font and, for the loud and soft letters of dynamics, its bold
        // face; chord symbols in theirs.
        auto make = [&](int which, bool bold) {
            const FontDesc& d = m_staffDoc->settings.fonts[which];
            LOGFONTW f{};
            f.lfHeight = -std::max(1, d.height * m_metrics.staffSpace / 128);
            f.lfWeight = d.bold || bold ? FW_BOLD : FW_NORMAL;
            f.lfItalic = d.italic;
            for (int i = 0; i < d.face.GetLength() && i < LF_FACESIZE - 1; ++i) f.lfFaceName[i] = d.face[i];
            return CreateFontIndirectW(&f);
        };
        m_exprFont = make(StaffSettings::Expr, false);
        m_exprBoldFont = make(StaffSettings::Expr, true);
        m_chordFont = make(StaffSettings::ChordText, false);
    }
    return TRUE;
}

void CStaffView::DeleteNotationFonts() {
    // Each handle is cleared as it is deleted, so the method can be called again: the destructor
    // and every new set of fonts both do so.
    if (m_notationFont) DeleteObject(m_notationFont);
    m_notationFont = nullptr;
    if (m_tupletFont) DeleteObject(m_tupletFont);
    m_tupletFont = nullptr;
    if (m_lyricFont) DeleteObject(m_lyricFont);
    m_lyricFont = nullptr;
    for (HFONT* font : {&m_exprFont, &m_exprBoldFont, &m_chordFont}) {
        if (*font) DeleteObject(*font);
        *font = nullptr;
    }
}

void CStaffView::MeasureNotationGlyphs(HDC dc) {
    if (!dc || !m_notationFont) return;
    HGDIOBJ old = SelectObject(dc, m_notationFont);
    // Each entry is a fraction followed by a whole part, so this is 1, 0, 0, 1: the glyph is
    // measured unscaled.
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    auto box = [&](char16_t c, int* w, int* h) {
        GLYPHMETRICS gm{};
        // Asks for the inked box and not the advance: heads, accidentals and staff lines have to
        // meet to the pixel.
        if (GetGlyphOutlineW(dc, c, GGO_METRICS, &gm, 0, nullptr, &identity) != GDI_ERROR) {
            *w = static_cast<int>(gm.gmBlackBoxX);
            *h = static_cast<int>(gm.gmBlackBoxY);
            return;
        }
        // No outlines from this device: the advance, and the notehead's quarter of the em.
        SIZE size{};
        GetTextExtentPoint32W(dc, &c, 1, &size);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        *w = size.cx;
        *h = std::max(1, static_cast<int>(tm.tmHeight - tm.tmInternalLeading) / 4);
    };
    int unused = 0;
    // The filled notehead gives the two measures everything else is built on: its width, the unit
    // of horizontal room, and its height, which is the distance between staff lines.
    box(u'q', &m_metrics.noteheadWidth, &m_metrics.staffSpace);
    box(u'a', &m_metrics.doubleFlatWidth, &unused);
    box(u'h', &m_metrics.halfNoteheadWidth, &unused);
    box(u'#', &m_metrics.accidentalWidth, &unused);
    box(u'?', &m_metrics.clefWidth, &unused);
    box(u'w', &m_metrics.wholeNoteheadWidth, &unused);
    box(u'P', &unused, &m_metrics.pedalHeight);
    SelectObject(dc, old);
}

void CStaffView::OnInitialUpdate() {
    // Runs once, and not at all after SetStaffTracks, which sets the same flag: the tracks a
    // stored view was given are not replaced by the selected ones.
    if (m_initialUpdateDone) return;
    m_initialUpdateDone = TRUE;
    ShowFocusTracks();
    ShowEntryDuration();
    ShowZoom();
}

void CStaffView::ShowFocusTracks() {
    CFenwirthDoc* doc = GetProjectDocument();
    SetStaffTracks(doc ? doc->GetSelectedOrCurrentTracks() : std::vector<LONG>{});
}

void CStaffView::SetStaffTracks(const std::vector<LONG>& ids) {
    // From here on OnSize and OnUpdate lay the view out; before, they skip it as there are no
    // tracks to show.
    m_initialUpdateDone = TRUE;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    // Shows these tracks in the order of the project, whatever the order given. Ids the sequence
    // does not know are dropped, and the list is cut at kMaxStaves.
    std::vector<std::pair<LONG, LONG>> ordered;  // (track order, id)
    for (LONG id : ids) {
        CTrack* t = nullptr;
        if (seq && SUCCEEDED(seq->GetTrackById(id, &t)) && t) ordered.emplace_back(t->GetIndex(), id);
    }
    std::sort(ordered.begin(), ordered.end());
    // Sorting has brought equal ids side by side, which unique needs in order to find them.
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
    if (ordered.size() > static_cast<size_t>(kMaxStaves)) ordered.resize(kMaxStaves);
    m_tracks.clear();
    for (const auto& o : ordered) m_tracks.push_back(o.second);
    BuildLayout();
    if (m_hWnd) Invalidate(FALSE);
    if (auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame())) frame->OnUpdateFrameTitle(TRUE);
}

// The room kept under a staff's last line, grown by each kind of mark found on it. With a staff
// space of 8 and lyrics at height 192 it is 4 * 8 + 192 * 4 / 3 * 8 / 128 = 32 + 16 = 48. Both the
// staves' places and the height of the page depend on it, so the marks must be set before a staff
// is placed.
int CStaffView::BelowStaff(const StaffRecord& staff) const {
    const int s = m_metrics.staffSpace;
    int below = staff.pairTop ? (7 * s + 1) / 2 : 4 * s;
    // Room for the lyrics (4/3 of their font's height) and for hairpins and pedal marks below them.
    bool lyrics = false, hairpins = false, pedals = false;
    for (const StaffMark& mark : staff.marks) {
        lyrics |= mark.kind == EventKind::LYRIC;
        hairpins |= mark.kind == EventKind::HAIRPIN || mark.kind == EventKind::EXPRESSION;
        pedals |= mark.kind == EventKind::CONTROL;
    }
    const int lyricHeight = m_staffDoc ? m_staffDoc->settings.fonts[StaffSettings::Lyric].height : 192;
    int extra = lyrics ? lyricHeight * 4 / 3 * s / 128 : 0;
    if (hairpins) extra += 2 * s + m_metrics.noteheadWidth;
    if (pedals) extra += 2 * s;
    return below + extra;
}

// Reads the tracks' clips into staves: notes and marks sorted by tick, clefs chosen, each staff
// placed at its y for a staff space of s. Notes and marks keep the clip's and the event's index as
// stream and event, by which the dialogs find them again; an edit makes these stale until the next
// call.
void CStaffView::GatherStaves(CSeq* seq, int s) {
    m_staves.clear();
    for (LONG id : m_tracks) {
        std::vector<StaffNote> notes;
        std::vector<StaffMark> marks, pedals;
        const bool showPedals = m_staffDoc && m_staffDoc->settings.showPedalEvents;
        bool drums = true;
        CTrack* t = nullptr;
        if (seq && SUCCEEDED(seq->GetTrackById(id, &t)) && t) {
            for (LONG c = 0, clips = t->GetClipCount(); c < clips; ++c) {
                CStream* stream = t->GetClipAt(c);
                for (LONG i = 0, n = stream ? stream->GetEventCount() : 0; i < n; ++i) {
                    LONGLONG fixed = 0;
                    const CEvent* e = stream->GetEventAt(i, &fixed);
                    if (!e) continue;
                    // Rounds the 16-bit fraction to the nearest tick. What then lies before the
                    // start of the song is left out.
                    const LONG tick = static_cast<LONG>((fixed + xtime::kFixedPerTick / 2) >> 16);
                    if (tick < 0) continue;
                    if (e->GetKind() == EventKind::LYRIC || e->GetKind() == EventKind::HAIRPIN ||
                        e->GetKind() == EventKind::EXPRESSION || e->GetKind() == EventKind::CHORD) {
                        StaffMark mark;
                        mark.tick = tick;
                        mark.kind = e->GetKind();
                        mark.stream = static_cast<uint32_t>(c);
                        mark.event = static_cast<uint32_t>(i);
                        if (mark.kind != EventKind::HAIRPIN) mark.text = e->GetText();
                        else mark.value = e->GetHairpinDirection(), mark.duration = e->GetDurationTicks();
                        for (DWORD k = 0, count = mark.kind == EventKind::CHORD ? e->GetChordStringCount() : 0; k < count; ++k)
                            mark.strings.push_back(ChordStringEntry{static_cast<signed char>(e->GetChordFinger(k)),
                                                                    static_cast<signed char>(e->GetChordFret(k))});
                        marks.push_back(mark);
                        continue;
                    }
                    // Controller 64 is MIDI's sustain pedal. Pedal events are kept apart from the
                    // other marks because on a pair of staves they go under the lower one.
                    if (e->GetKind() == EventKind::CONTROL && e->GetCtrlNum() == 64 && showPedals) {
                        StaffMark mark;
                        mark.tick = tick;
                        mark.kind = EventKind::CONTROL;
                        mark.value = e->GetCtrlVal();
                        mark.stream = static_cast<uint32_t>(c);
                        mark.event = static_cast<uint32_t>(i);
                        pedals.push_back(mark);
                        continue;
                    }
                    if (e->GetKind() != EventKind::NOTE) continue;
                    StaffNote note{tick, e->GetDurationTicks(), e->GetKey()};
                    note.channel = e->GetChannel();
                    note.stream = static_cast<uint32_t>(c);
                    note.event = static_cast<uint32_t>(i);
                    // A track counts as drums only while every one of its notes is on channel 9,
                    // MIDI's channel 10 counted from 0. A single note elsewhere gives it ordinary
                    // clefs.
                    drums &= note.channel == 9;
                    notes.push_back(note);
                }
            }
        }
        // Tick order is required: NotesIn searches it by halves.
        std::sort(notes.begin(), notes.end(), [](const StaffNote& a, const StaffNote& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.key < b.key;
        });
        // Worked out each time from the notes and not stored on the track: opening the view
        // leaves the project as it was.
        const StaffChoice choice = ChooseStaffLayout(notes, drums && !notes.empty());
        const size_t needed = choice.splitKey ? 2 : 1;
        // A pair of staves is shown whole or not at all. The first track that does not fit ends
        // the page, even if a later one would need just one staff.
        if (m_staves.size() + needed > static_cast<size_t>(kMaxStaves)) break;
        StaffRecord staff;
        staff.track = id;
        staff.clef = choice.clef;
        // topStep is the step of the staff's top line as StepOfKey counts it. Treble has F above
        // the middle C octave, key 77: 6 * 7 + 3 = 45. Bass has key 57, 33, and the low bass clef
        // seven steps less. The one-line staff has 37, the step of key 64, at which its notes are
        // put below.
        switch (choice.clef) {
            case StaffRecord::Bass: staff.topStep = 33; break;
            case StaffRecord::BassLow: staff.topStep = 26; break;
            case StaffRecord::OneLine: staff.topStep = 37, staff.lines = 1; break;
            default: staff.topStep = 45; break;
        }
        if (staff.IsPercussion()) {
            for (StaffNote& note : notes) {
                int shape = 0;
                // The played key is saved before the display key takes its place; the readout
                // needs it.
                note.sourceKey = note.key;
                note.key = staff.clef == StaffRecord::OneLine ? 64 : PercussionDisplayKey(note.key, &shape);
                note.percussion = static_cast<uint8_t>(staff.clef == StaffRecord::OneLine ? 0 : shape);
            }
            std::sort(notes.begin(), notes.end(), [](const StaffNote& a, const StaffNote& b) { return a.tick < b.tick; });
        }
        // The first staff's top line under four spaces of room and two more; each later one
        // below the room under the one before, its own room above and four spaces (none after
        // a one-line staff); the two staves of a grand staff closer, 7/2 spaces each side.
        auto place = [&](StaffRecord& rec, int above) {
            // With a staff space of 8 and no marks the first staff gets y = 32 + 16 = 48 and the
            // next 48 + 32 + 32 + 32 = 144: the room below the one before, the room above this one
            // and the height of four spaces.
            if (m_staves.empty()) {
                rec.y = above + 2 * s;
            } else {
                const StaffRecord& prev = m_staves.back();
                rec.y = prev.y + BelowStaff(prev) + above + (prev.lines == 1 ? 0 : 4 * s);
            }
        };
        auto byTick = [](const StaffMark& a, const StaffMark& b) { return a.tick < b.tick; };
        std::stable_sort(marks.begin(), marks.end(), byTick);
        // Chord symbols above the staff take 4/3 of their font's height more room there.
        const bool chords = std::any_of(marks.begin(), marks.end(), [](const StaffMark& m) { return m.kind == EventKind::CHORD; });
        const int chordHeight = m_staffDoc ? m_staffDoc->settings.fonts[StaffSettings::ChordText].height : 192;
        // Their grids, when shown, three spaces more.
        const bool grids = m_staffDoc && m_staffDoc->settings.showChordGrids &&
                           std::any_of(marks.begin(), marks.end(), [](const StaffMark& m) { return m.kind == EventKind::CHORD && !m.strings.empty(); });
        // With a staff space of 8, chord names at height 192 add 16 pixels to the usual 32, and
        // shown grids another 24.
        const int above = 4 * s + (chords ? chordHeight * 4 / 3 * s / 128 : 0) + (grids ? 3 * s : 0);
        std::stable_sort(pedals.begin(), pedals.end(), byTick);
        // The upper staff takes the names, lyrics and other marks, the lower one the pedals. Both
        // carry the same track id, and pairTop and pairBottom tell them apart.
        if (choice.splitKey) {
            StaffRecord low = staff;
            staff.marks = marks;
            low.marks = pedals;
            staff.pairTop = true;
            low.pairBottom = true;
            low.clef = StaffRecord::Bass;
            low.topStep = 33;
            // The split key itself goes to the upper staff: 59 below, 60 above. Going through the
            // sorted list keeps each staff's notes in tick order.
            for (const StaffNote& note : notes) (note.key < choice.splitKey ? low : staff).notes.push_back(note);
            // A staff is placed before it is added, since place reads the last staff in the list
            // as the one above; the lower staff therefore has to wait until the upper one is in.
            place(staff, above);
            m_staves.push_back(std::move(staff));
            place(low, (7 * s + 1) / 2);
            m_staves.push_back(std::move(low));
        } else {
            staff.notes = std::move(notes);
            staff.marks = std::move(marks);
            staff.marks.insert(staff.marks.end(), pedals.begin(), pedals.end());
            std::stable_sort(staff.marks.begin(), staff.marks.end(), byTick);
            place(staff, above);
            m_staves.push_back(std::move(staff));
        }
    }
    // The y of the last staff's lowest line. A one-line staff has its top line for that.
    m_bottom = m_staves.empty() ? 0 : m_staves.back().y + (m_staves.back().lines - 1) * s;
}

// Recomputes the staves, the row of measures and the height of the content from the project. It
// needs measured fonts and repaints nothing; the callers invalidate. reuseStaves counts only in a
// print job whose staves have been gathered once.
void CStaffView::BuildLayout(bool reuseStaves) {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    const int s = m_metrics.staffSpace;
    if (reuseStaves && m_print && m_print->gathered) {
        // A print job lays out one system after another over the same tracks: the staves are
        // read and sorted once, and again only when something else lays the view out.
        m_staves = m_print->staves;
        m_bottom = m_print->bottom;
    } else {
        GatherStaves(seq, s);
        if (m_print) m_print->staves = m_staves, m_print->bottom = m_bottom, m_print->gathered = true;
    }
    std::vector<MeasureSpan> meters;
    if (const CMeterMap* map = seq ? seq->GetMeterMap() : nullptr) {
        for (LONG i = 0; i < map->GetCount(); ++i) {
            const MeterEntry* e = map->GetEntry(i);
            MeasureSpan span;
            span.tick = e->tick;
            // The meter map counts 960 ticks to a quarter and the view m_ppq: 3840 becomes 3840 *
            // 480 / 960 = 1920 in a project of 480. A measure that comes out with no length is
            // left out below.
            span.ticks = e->ticksPerMeasure * m_ppq / 960;
            span.beats = e->beats;
            span.beatUnit = e->beatUnit;
            // Keys beyond seven sharps or flats (a file may hold them) show as seven.
            span.key = std::clamp<int>(e->key, -7, 7);
            if (span.ticks > 0) meters.push_back(span);
        }
    }
    // LayoutRow makes nothing without a meter, so an empty map stands as 4/4 from the start; the 2
    // is the power of two of the quarter.
    if (meters.empty()) meters.push_back(MeasureSpan{0, 4 * m_ppq, 4, 2});
    m_meters = meters;
    // Without a window the page is taken as 800 wide; a width set for the layout, as printing
    // needs, goes before both.
    RECT client{0, 0, 800, 600};
    if (m_hWnd) GetClientRect(&client);
    if (m_layoutWidth > 0) client.right = m_layoutWidth;
    RhythmSettings settings;
    settings.ppq = m_ppq;
    if (m_staffDoc) {
        settings.resolution = m_staffDoc->settings.resolution;
        settings.durationFill = m_staffDoc->settings.durationFill != 0;
        settings.durationTrim = m_staffDoc->settings.durationTrim != 0;
        settings.channelVoices = m_staffDoc->settings.chanSeparateVoices != 0;
    }
    // Lyrics and chord names measured in their fonts on the view's screen, or on the printer
    // while printing.
    HDC dc = m_layoutDc && m_lyricFont ? m_layoutDc : m_hWnd && m_lyricFont ? ::GetDC(m_hWnd) : nullptr;
    HGDIOBJ oldFont = dc ? SelectObject(dc, m_lyricFont) : nullptr;
    std::function<int(const CString&)> measure, chordMeasure;
    if (dc)
        measure = [dc, this](const CString& text) {
            // Lyrics and chord names are measured in turn on the same DC, so each measure selects
            // its own font first.
            SelectObject(dc, m_lyricFont);
            SIZE size{};
            GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &size);
            return static_cast<int>(size.cx);
        };
    if (dc && m_chordFont)
        chordMeasure = [dc, this](const CString& text) {
            SelectObject(dc, m_chordFont);
            return DrawChordName(dc, text, 0, 0, false);
        };
    const bool grids = m_staffDoc && m_staffDoc->settings.showChordGrids;
    // At most 31 measures are placed for a page, beginning with the first shown.
    m_row = LayoutRow(m_metrics, meters, m_staves, settings, client.right, m_firstMeasure, 31, measure, chordMeasure, grids);
    if (dc) {
        // The old font goes back before the DC is released. A DC lent in m_layoutDc belongs to
        // whoever lent it and is not released here.
        SelectObject(dc, oldFont);
        if (dc != m_layoutDc) ::ReleaseDC(m_hWnd, dc);
    }
    m_heads.clear();
    const StaffRecord* last = m_staves.empty() ? nullptr : &m_staves.back();
    // From the top of the page to the foot of the room under the last staff. A one-line staff has
    // no height of its own to add.
    m_contentHeight = last ? last->y + (last->lines == 1 ? 0 : 4 * s) + BelowStaff(*last) : 0;
    UpdateScrollBar();
}

void CStaffView::UpdateScrollBar() {
    // A print job has no window to scroll; its layout must not move the bar on the screen.
    if (!m_hWnd || m_print) return;
    RECT client;
    GetClientRect(&client);
    const int height = client.bottom - client.top;
    // Shown only while the staves reach past the window's foot.
    const bool needed = m_contentHeight > height && height > 0;
    const bool shown = (GetWindowLongW(m_hWnd, GWL_STYLE) & WS_VSCROLL) != 0;
    // A layout that has become shorter can leave the old position past the end, so it is pulled
    // back even when the bar is already there.
    m_scrollY = needed ? std::clamp(m_scrollY, 0, m_contentHeight - height) : 0;
    // Showing or hiding the bar changes the client width, so Windows sends WM_SIZE and OnSize lays
    // the page out again inside this call. That inner call finds the style already as needed and
    // does not come here a second time.
    if (needed != shown) ::ShowScrollBar(m_hWnd, SB_VERT, needed);
    if (!needed) return;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    // The range is inclusive and the thumb covers a page, so the last position is nMax - nPage +
    // 1: for a content of 1000 and a window of 400 that is 999 - 400 + 1 = 600, the limit set
    // above.
    si.nMax = m_contentHeight - 1;
    si.nPage = static_cast<UINT>(height);
    si.nPos = m_scrollY;
    ::SetScrollInfo(m_hWnd, SB_VERT, &si, TRUE);
}

void CStaffView::OnVScroll(UINT code, UINT pos, CScrollBar*) {
    RECT client;
    GetClientRect(&client);
    const int height = client.bottom - client.top, line = std::max(1, m_metrics.staffSpace);
    int y = m_scrollY;
    switch (code) {
        case SB_LINEUP: y -= line; break;
        case SB_LINEDOWN: y += line; break;
        // A page leaves one staff space of the old picture in view, and moves at least that much
        // in a very low window.
        case SB_PAGEUP: y -= std::max(line, height - line); break;
        case SB_PAGEDOWN: y += std::max(line, height - line); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: y = static_cast<int>(pos); break;
        case SB_TOP: y = 0; break;
        case SB_BOTTOM: y = m_contentHeight; break;
        default: return;
    }
    y = std::clamp(y, 0, std::max(0, m_contentHeight - height));
    if (y == m_scrollY) return;
    m_scrollY = y;
    ::SetScrollPos(m_hWnd, SB_VERT, y, TRUE);
    Invalidate(FALSE);
}

void CStaffView::SetFirstMeasure(int measure) {
    // Held at the song's start but not at its end; the row goes on with the last meter. The ruler
    // shares the page's measures and is repainted with it.
    measure = std::max(0, measure);
    if (measure == m_firstMeasure) return;
    m_firstMeasure = measure;
    BuildLayout();
    m_nowX = INT32_MIN;
    if (m_hWnd) Invalidate(FALSE);
    InvalidateRuler();
}

// Moves by one measure sideways and one staff space up or down, whatever the size of dx and dy.
// FALSE tells a caller that repeats it that nothing moved any more.
BOOL CStaffView::ScrollStep(int dx, int dy) {
    const int first = m_firstMeasure, y = m_scrollY;
    if (dx) SetFirstMeasure(m_firstMeasure + (dx < 0 ? -1 : 1));
    if (dy) OnVScroll(dy < 0 ? SB_LINEUP : SB_LINEDOWN, 0, nullptr);
    return first != m_firstMeasure || y != m_scrollY;
}

void CStaffView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    if (m_initialUpdateDone) BuildLayout();
    InvalidateRuler();
}

void CStaffView::InvalidateRuler() {
    if (CStaffTimeRulerWnd* ruler = m_hWnd ? StaffTimeRulerOf(GetParentFrame()) : nullptr) ruler->Invalidate(FALSE);
}

void CStaffView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    if (!m_initialUpdateDone) return;
    // The now time changes many times a second during play, so this hint moves the line and the
    // ruler's mark and lays nothing out.
    if (hint == kHintNowTime) {
        LONG ticks = CFenwirthDoc::HintValue(object);
        if (CFenwirthDoc* doc = GetProjectDocument(); !object && doc && doc->GetSeq()) doc->GetSeq()->GetNowTicks(&ticks);
        // m_nowTicks is still the old time here, so the ruler repaints the stretch between the
        // two; that is why it comes before OnNowTime.
        if (CStaffTimeRulerWnd* ruler = StaffTimeRulerOf(GetParentFrame())) ruler->InvalidateRange(m_nowTicks, ticks);
        OnNowTime(ticks);
        return;
    }
    // The ruler shows markers, loops and the selection whatever changed.
    InvalidateRuler();
    // Edits of events, tracks and meters (hints 1 to 4, 17, 19) lay the page out again.
    if (hint == 13) return;
    // Any other change may add or remove events, so the staves and their indices are read afresh.
    // Hint 13 left above with just the ruler repainted.
    BuildLayout();
    Invalidate(FALSE);
}

BOOL CStaffView::SaveState(CFile* file, int) {
    StaffViewState state;
    // Remember brings the shared placements up to date from this view's frame, so it has to run
    // before they are copied.
    state.wasDocked = g_staffPlacements.Remember(this);
    state.undocked = g_staffPlacements.mdi;
    state.docked = g_staffPlacements.floating;
    if (m_staffDoc) {
        state.durationFill = m_staffDoc->settings.durationFill;
        state.durationTrim = m_staffDoc->settings.durationTrim;
        state.resolution = m_staffDoc->settings.resolution;
    }
    state.staffSize = m_pointSize;
    state.snap = m_snapOn;
    // The record has its own numbers for the tools: 0 select, 1 draw, 2 erase, 3 scrub. LoadState
    // turns them back, and any other number gives the draw tool there.
    switch (CurrentToolId()) {
        case CStaffTool::kSelectTool: state.tool = 0; break;
        case CStaffTool::kEraseTool: state.tool = 2; break;
        case CStaffTool::kScrubTool: state.tool = 3; break;
        default: state.tool = 1; break;
    }
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    for (LONG id : m_tracks) {
        CTrack* t = nullptr;
        // Stored by position in the track list and not by id; LoadState turns the positions into
        // the ids of the project it is loaded in.
        if (seq && SUCCEEDED(seq->GetTrackById(id, &t)) && t) state.tracks.push_back(t->GetIndex());
    }
    return WriteStaffViewState(file, state);
}

// Restores what SaveState wrote, and the two older layouts as well, told apart by the block's
// type. FALSE for an unknown type or a record that cannot be read, with nothing in the view
// changed. The size is applied before the tracks, so that their first layout already uses the new
// fonts.
BOOL CStaffView::LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) {
    if (!file || !blockType) return FALSE;
    const StaffViewState::Layout which = *blockType == kStaffViewType     ? StaffViewState::Current
                                         : *blockType == kStaffViewTypeV2 ? StaffViewState::V2
                                         : *blockType == kStaffViewTypeV1 ? StaffViewState::V1
                                                                          : StaffViewState::Layout(-1);
    StaffViewState state;
    if (int(which) < 0 || !ReadStaffViewState(file, which, size, &state)) return FALSE;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    // A size out of the settings' bounds keeps the view's own.
    if (state.hasTopAndSize && state.staffSize >= 7 && state.staffSize <= 128 && state.staffSize != m_pointSize) {
        m_pointSize = static_cast<short>(state.staffSize);
        HDC dc = m_hWnd ? ::GetDC(m_hWnd) : nullptr;
        CreateNotationFonts(dc);
        if (dc) ::ReleaseDC(m_hWnd, dc);
    }
    // A project's view (mode 0) and a view moved to another frame (mode 2) show their stored
    // tracks; a new view takes the selected ones.
    if ((mode == 0 || mode == 2) && !state.tracks.empty()) {
        std::vector<LONG> ids;
        const LONG count = seq ? seq->GetTrackCount(FALSE) : 0;
        for (LONG index : state.tracks) {
            if (ids.size() >= static_cast<size_t>(kMaxStaves)) break;
            // A position past the present tracks gives -1 and is skipped, as the project may have
            // fewer tracks than when the record was made.
            const LONG id = index >= 0 && index < count ? seq->TrackIndexToId(index) : -1;
            CTrack* t = nullptr;
            if (id >= 0 && SUCCEEDED(seq->GetTrackById(id, &t)) && t) ids.push_back(id);
        }
        // None of the stored tracks is left, so there is nothing to show. The close is posted and
        // not sent: the frame goes once this call and its callers are done. The record itself was
        // read, hence TRUE.
        if (ids.empty()) {
            if (CWnd* frame = GetParentFrame()) frame->PostMessage(WM_CLOSE);
            return TRUE;
        }
        SetStaffTracks(ids);
    } else if (m_tracks.empty()) {
        ShowFocusTracks();
    }
    // The docked placement is used only from a record of the current layout, and not for a view
    // that opens with its project.
    const bool docked = which == StaffViewState::Current && state.wasDocked && mode != 0;
    const WINDOWPLACEMENT& wanted = docked ? state.docked : state.undocked;
    if (GetParentFrame()) RestoreWindowPlacement(this, FramePlacements::IsSet(wanted), &wanted);
    if (which == StaffViewState::Current) {
        g_staffPlacements.mdi = state.undocked;
        g_staffPlacements.floating = state.docked;
    }
    // A record saved before these words held them: the view snaps and draws as it did then.
    if (state.snapAndToolKept) {
        m_snapOn = state.snap;
        SelectTool(state.tool == 0 ? CStaffTool::kSelectTool : state.tool == 2 ? CStaffTool::kEraseTool
                   : state.tool == 3                   ? CStaffTool::kScrubTool
                                                       : CStaffTool::kDrawTool);
        ShowSnapReadout();
    }
    if (m_hWnd) Invalidate(FALSE);
    return TRUE;
}

// ---- Factory and frames ----------------------------------------------------------------------

void CStaffViewFactory::GetViewType(GUID* out) { *out = kStaffViewType; }

CRuntimeClass* CStaffViewFactory::GetFrameClass(const GUID* host) {
    // Without a host the preferred one decides. Any host but the floating one gives an MDI frame.
    const GUID& h = host ? *host : GetPreferredHost();
    return h == layout::kFloatingHost ? RUNTIME_CLASS(CStaffViewFloatingFrame) : RUNTIME_CLASS(CStaffViewMDIFrame);
}

BOOL CStaffViewFactory::SupportsStateBlock(const GUID* type, DWORD) {
    // The same three types LoadState knows how to read; one added here needs its layout there as
    // well.
    return type && (*type == kStaffViewType || *type == kStaffViewTypeV2 || *type == kStaffViewTypeV1);
}

CRuntimeClass* CStaffViewFactory::GetViewClass() { return RUNTIME_CLASS(CStaffView); }

void CStaffViewFactory::GetDefaultHost(GUID* out) { *out = kStaffDefaultHost; }

CStaffViewFactory& StaffViewFactory() {
    // One factory for the whole program, made on first use; titles, accelerators and frames all
    // take their resource numbers from it.
    static CStaffViewFactory factory;
    return factory;
}

IMPLEMENT_DYNCREATE(CStaffViewMDIFrame, CChildFrame)

CStaffViewMDIFrame::CStaffViewMDIFrame() : CChildFrame(TRUE, TRUE) {
    SetDockPosition(&layout::kMdiHost);
    CBaseAppFrame::SetTitle(LoadAppText(StaffViewFactory().GetNameStringId()));
}

void CStaffViewMDIFrame::RehostView(const RECT* at, BOOL dock) {
    MoveViewToHost(&StaffViewFactory(), at, &layout::kFloatingHost, dock,
                   AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
}

BOOL CStaffViewMDIFrame::PreTranslateMessage(MSG* msg) {
    auto* view = dynamic_cast<CStaffView*>(GetActiveView());
    // With the focus on one of the bar's controls the message does not pass through the view, so
    // the frame offers it the keys first. The duration box has by then kept the keys typed into it
    // for itself.
    return (view && view->TranslateViewKeys(msg)) || CChildFrame::PreTranslateMessage(msg);
}

BOOL CStaffViewMDIFrame::OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) {
    // Named for what looks for the bar from outside. Its controls from left to right: each
    // widens its item and so moves the items after it.
    if (!m_toolbar.CreateViewBar(this, StaffViewFactory().GetAltResourceId(), u"Staff Tools", {kSnapCommand}) ||
        !CreateSnapReadout(m_toolbar, m_snapReadout) || !m_toolbar.CreateZoomFader() || !m_toolbar.CreateResolutionBox() || !m_duration.Create(m_toolbar) ||
        !CreatePositionReadout(m_toolbar, m_readout))
        return FALSE;
    // The ruler is made after the client, when the view it belongs to exists. A failure in any
    // step stops the creation of the frame.
    return CChildFrame::OnCreateClient(lpcs, context) && CreateStaffTimeRuler(this);
}

IMPLEMENT_DYNCREATE(CStaffViewFloatingFrame, CFloatingFrame)

BOOL CStaffViewFloatingFrame::OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) {
    if (!m_toolbar.CreateViewBar(this, StaffViewFactory().GetAltResourceId(), u"Staff Tools", {kSnapCommand}) ||
        !CreateSnapReadout(m_toolbar, m_snapReadout) || !m_toolbar.CreateZoomFader() || !m_toolbar.CreateResolutionBox() || !m_duration.Create(m_toolbar) ||
        !CreatePositionReadout(m_toolbar, m_readout))
        return FALSE;
    return CFloatingFrame::OnCreateClient(lpcs, context) && CreateStaffTimeRuler(this);
}

BOOL CStaffViewMDIFrame::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // The drop-down arrow's notification comes to the frame as the bar's parent; what the bar does
    // not take goes the usual way.
    return m_toolbar.SnapDropDown(lParam, result) || CChildFrame::OnNotify(wParam, lParam, result);
}

BOOL CStaffViewFloatingFrame::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    return m_toolbar.SnapDropDown(lParam, result) || CFloatingFrame::OnNotify(wParam, lParam, result);
}

BOOL CStaffViewFloatingFrame::PreTranslateMessage(MSG* msg) {
    auto* view = dynamic_cast<CStaffView*>(GetActiveView());
    return (view && view->TranslateViewKeys(msg)) || CFloatingFrame::PreTranslateMessage(msg);
}

CStaffViewFloatingFrame::CStaffViewFloatingFrame() : CFloatingFrame(TRUE) {
    SetDockPosition(&layout::kMdiHost);
    CBaseAppFrame::SetTitle(LoadAppText(StaffViewFactory().GetNameStringId()));
}
