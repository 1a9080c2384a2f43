/*
 * Reads the common values of the selected notes into NoteInspectorValues, formats them for the
 * fields and turns typed text back into a command. CollectNoteInspectorValues sends one
 * CInspectorWalk over the selection twice, first by stream and then by event. MakeInspectorCommand
 * needs the same values that were shown, because it compares absolute input with them and checks
 * their mixed flags. It only builds the command and hands over its ownership; running it is left
 * to the caller.
 */
#include "app/views/pianoroll/NoteInspector.h"

#include <algorithm>

#include "app/views/pianoroll/NoteAmountText.h"
#include "commands/midi/MidiEventCommands.h"
#include "commands/midi/NoteAttributes.h"
#include "commands/selection/TrkEvtSelection.h"
#include "foundation/props/DisplaySettings.h"
#include "foundation/props/PropInt.h"
#include "foundation/props/PropPitch.h"
#include "foundation/props/PropTime.h"
#include "model/Event.h"
#include "model/Stream.h"

namespace {

constexpr int Index(InspectorField f) { return static_cast<int>(f); }

// The names of the steps each field's changes take.
constexpr UINT kFieldStepName[kInspectorFields] = {18374, 18375, 18376, 18377, 18378};
// Indexed by the order of InspectorField, like the step names, so a new or moved field must change
// both tables at the same position.
constexpr UINT kFieldCommand[kInspectorFields] = {2102, 2103, 2104, 2105, 2106};

// Merges both passes through Take, so the starts of whole clips and the times of single notes
// compete for the same time field.
class CInspectorWalk final : public IForEachEvent, public IForEachStream {
public:
    explicit CInspectorWalk(NoteInspectorValues* values) : m_values(values) {}

    // A first value is kept, a differing later one marks the field mixed.
    void Take(InspectorField f, LONG value) {
        // Velocities 90, 90, 70 leave value 90 with mixed set. Mixed is never cleared during a
        // walk, so later notes cannot undo it.
        const int i = Index(f);
        if (m_values->mixed[i]) return;
        if (!m_values->seen[i]) {
            m_values->seen[i] = TRUE;
            m_values->value[i] = value;
        } else if (m_values->value[i] != value) {
            m_values->mixed[i] = TRUE;
        }
    }
    BOOL AllMixed() const { return std::all_of(std::begin(m_values->mixed), std::end(m_values->mixed), [](BOOL m) { return m; }); }

    // Gives the time of clips that lie wholly in the range. For a clip only partly in the range
    // nothing is taken here; OnEvent takes the times of its notes instead.
    int OnStream(CTrkEvtSelection* selection, CStream* stream) override {
        if (stream->GetStreamKind() == 2 || !IsWholeClipInRange(selection, stream)) return kWalkContinue;
        LONGLONG start = 0, end = 0;
        GetStreamWindow(stream, &start, &end);
        Take(InspectorField::kTime, CPropMBT::RoundedTicks(start));
        // Once the times disagree no stream can tell more.
        return m_values->IsMixed(InspectorField::kTime) ? kWalkAbort : kWalkContinue;
    }

    // Only notes count; other events are passed over. The walk stops early once all five fields
    // are mixed, since further notes could change nothing.
    int OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) override {
        CEvent ev;
        if (!stream->GetAbsoluteEvent(&ev, index) || ev.GetKind() != EventKind::NOTE) return kWalkContinue;
        // The events of a clip come together: its whole-clip answer is asked once.
        if (stream != m_lastStream) {
            m_lastStream = stream;
            m_lastWhole = IsWholeClipInRange(selection, stream);
        }
        // Notes of a whole clip leave the time alone. Their own positions would otherwise mark the
        // field mixed, although the clip has one start.
        if (!m_lastWhole) Take(InspectorField::kTime, CPropMBT::RoundedTicks(ev.GetFixedTicks()));
        // High bits 1 and key 60 give 316, so notes with equal keys but different high bits count
        // as different pitches.
        Take(InspectorField::kPitch, ev.GetHighBits() * 256 + ev.GetKey());
        Take(InspectorField::kVelocity, ev.GetVelocity());
        // Limited while still unsigned, because a larger duration would not fit the signed LONG.
        Take(InspectorField::kDuration, static_cast<LONG>(std::min<DWORD>(ev.GetDurationTicks(), 0x7FFFFFFF)));
        // Stored channels count from 0 and the field from 1. MakeInspectorCommand takes the 1 off
        // again.
        Take(InspectorField::kChannel, ev.GetChannel() + 1);
        return AllMixed() ? kWalkAbort : kWalkContinue;
    }

private:
    // Borrowed from the caller, so the values must outlive the walk.
    NoteInspectorValues* m_values;
    CStream* m_lastStream = nullptr;
    BOOL m_lastWhole = FALSE;
};

// The time field's property: signed texts are offsets in display ticks, others times in the
// program's time form; shown in that form always (a short time is no offset).
CPropTimeOfs TimeProperty(ITimePropertyHostProvider* time, LONG ticks, BOOL forShowing) {
    // The limits are the full 32-bit range, so negative offsets are not cut off;
    // MakeInspectorCommand judges negative absolute times itself.
    CPropTimeOfs p(time, ticks, INT32_MIN, INT32_MAX, forShowing);
    p.SetSmpteForm(GetTimeDisplayFlag() == 1 ? TRUE : FALSE);
    return p;
}

// Returns a command with no attribute set yet; the caller sets the one its field stands for.
std::unique_ptr<CCmdModifyNoteAttributes> Attributes(InspectorField f) {
    return std::make_unique<CCmdModifyNoteAttributes>(kFieldCommand[Index(f)], kFieldStepName[Index(f)]);
}

// Filling the pointer and returning kCommand happen together here, so that result always comes
// with a command.
InspectorEdit Hand(std::unique_ptr<CFenwCommand> made, std::unique_ptr<CFenwCommand>* command) {
    *command = std::move(made);
    return InspectorEdit::kCommand;
}

// Looks at the first character only, so the text must be trimmed beforehand.
BOOL IsSigned(const CString& text) { return !text.IsEmpty() && (text[0] == u'+' || text[0] == u'-'); }

}  // namespace

void CollectNoteInspectorValues(CTrkEvtSelection* selection, NoteInspectorValues* values) {
    // An empty selection leaves the flags as well as the values untouched.
    if (!selection || !values || selection->IsEmpty()) return;
    // Clearing seen lets the first note overwrite the old value. The values themselves stay, so a
    // field for which the walk finds nothing keeps its last number with seen false.
    std::fill(std::begin(values->seen), std::end(values->seen), FALSE);
    std::fill(std::begin(values->mixed), std::end(values->mixed), FALSE);
    CInspectorWalk walk(values);
    selection->ForEachStream(&walk, FALSE, kStreamsAll);
    selection->ForEachEventInRange(&walk, FALSE, FALSE, kStreamsAll);
}

CString FormatInspectorField(InspectorField field, const NoteInspectorValues& values, ITimePropertyHostProvider* time) {
    CString text;
    const LONG v = values.Get(field);
    switch (field) {
        case InspectorField::kTime:
            // Mixed times leave the text empty, which MakeInspectorCommand reads as no change.
            if (!values.IsMixed(field)) TimeProperty(time, v, TRUE).Format(text);
            break;
        case InspectorField::kPitch:
            // The placeholder is itself valid input: read back, "+0" is an offset of zero and
            // changes nothing.
            if (values.IsMixed(field))
                text = u"+0";
            else
                CPropPitch(v).Format(text);
            break;
        case InspectorField::kVelocity:
            if (values.IsMixed(field))
                text = u"+0";
            else
                text.Format(u"%d", v);
            break;
        case InspectorField::kDuration:
            if (values.IsMixed(field))
                text = u"100%";
            else
                CPropDurEx(time, v).Format(text);
            break;
        case InspectorField::kChannel:
            if (!values.IsMixed(field)) text.Format(u"%d", v);
            break;
    }
    return text;
}

// Trims the text, parses it by the rules of the field, drops input that would change nothing and
// otherwise builds one command. Signed texts are offsets; for unsigned ones the value shown can
// matter.
InspectorEdit MakeInspectorCommand(InspectorField field, const CString& typed, const NoteInspectorValues& shown,
                                   ITimePropertyHostProvider* time, std::unique_ptr<CFenwCommand>* command) {
    if (!command) return InspectorEdit::kRefused;
    // Emptied before anything can fail, so a command left from an earlier call never survives a
    // refused or unchanged result.
    command->reset();
    CString text(typed);
    text.Trim();
    if (text.IsEmpty()) return InspectorEdit::kUnchanged;
    // The view points into the buffer of text, which must stay unmodified while the view is in
    // use.
    const std::u16string_view view(text.GetString(), static_cast<size_t>(text.GetLength()));
    const LONG current = shown.Get(field);
    // An absolute value equal to what the field shows changes nothing, unless the field stands for
    // notes that disagree: then each of them takes it.
    const auto differs = [&](LONG value) { return shown.IsMixed(field) || value != current; };
    noteamount::Amount amount;
    switch (field) {
        case InspectorField::kTime: {
            CPropTimeOfs p = TimeProperty(time, 0, FALSE);
            if (!p.Parse(text)) return InspectorEdit::kRefused;
            const LONG ticks = p.GetValue();
            const BOOL relative = IsSigned(text);
            // An offset of zero and a negative absolute time both count as unchanged, not as
            // refused. With 960 shown for all notes, an absolute 960 is unchanged too; if the
            // notes disagree, it is applied.
            if (relative ? ticks == 0 : (ticks < 0 || !differs(ticks))) return InspectorEdit::kUnchanged;
            auto c = Attributes(field);
            c->SetTime(TRUE, &ticks, relative);
            return Hand(std::move(c), command);
        }
        case InspectorField::kPitch: {
            // Plain numbers are tried first: "+3" transposes by 3 semitones, "-2d" by 2 scale
            // steps down, and "60" sets the pitch. Text that does not fit this form goes on to
            // CPropPitch.
            if (noteamount::ParsePitchAmount(view, &amount)) {
                if (amount.form == noteamount::Form::kRelative) {
                    if (amount.value == 0) return InspectorEdit::kUnchanged;
                    return Hand(std::make_unique<CCmdTranspose>(amount.value, amount.diatonic), command);
                }
                auto c = Attributes(field);
                c->SetPitch(TRUE, static_cast<DWORD>(amount.value));
                return Hand(std::move(c), command);
            }
            CPropPitch p;
            // The note number is tested apart from GetValue, which is compared with the packed
            // pitch and can exceed 127 through its high bits.
            if (!p.Parse(text) || p.GetNote() > 127) return InspectorEdit::kRefused;
            if (!differs(p.GetValue())) return InspectorEdit::kUnchanged;
            auto c = Attributes(field);
            c->SetPitch(TRUE, static_cast<DWORD>(p.GetValue()));
            return Hand(std::move(c), command);
        }
        case InspectorField::kVelocity: {
            // The parser has already applied the velocity range, so "0" and "128" are refused here
            // and no later check is needed.
            if (!noteamount::ParseVelocityAmount(view, &amount)) return InspectorEdit::kRefused;
            if (amount.form == noteamount::Form::kPercent)
                return Hand(std::make_unique<CCmdVelocityScale>(amount.value, amount.value, TRUE), command);
            const BOOL relative = amount.form == noteamount::Form::kRelative;
            if (relative ? amount.value == 0 : !differs(amount.value)) return InspectorEdit::kUnchanged;
            auto c = Attributes(field);
            c->SetVelocity(TRUE, amount.value, relative);
            return Hand(std::move(c), command);
        }
        case InspectorField::kDuration: {
            auto c = Attributes(field);
            // Only offsets and percentages are taken from this parser: "+120" adds 120 ticks and
            // "50%" scales by 0.5. An unsigned "480" goes to CPropDurEx below, the class that also
            // formats the field.
            if (noteamount::ParseDurationAmount(view, &amount) && amount.form != noteamount::Form::kAbsolute) {
                // Catches "0%" as well as "+0", so scaling to nothing counts as no change.
                if (amount.value == 0) return InspectorEdit::kUnchanged;
                if (amount.form == noteamount::Form::kPercent)
                    c->SetDurationScale(TRUE, amount.value / 100.0);
                else
                    c->SetDuration(TRUE, &amount.value, TRUE);
                return Hand(std::move(c), command);
            }
            CPropDurEx p(time, 0);
            if (!p.Parse(text)) return InspectorEdit::kRefused;
            const LONG ticks = p.GetTicks();
            if (!differs(ticks)) return InspectorEdit::kUnchanged;
            c->SetDuration(TRUE, &ticks, FALSE);
            return Hand(std::move(c), command);
        }
        case InspectorField::kChannel: {
            CPropInt p(1, 1, 16);
            if (!p.Parse(text)) return InspectorEdit::kRefused;
            // Compared in the 1..16 numbering, which both the field and the shown value use. Only
            // the command gets the number from 0: channel 10 is passed as 9.
            if (!differs(p.GetValue())) return InspectorEdit::kUnchanged;
            auto c = Attributes(field);
            c->SetChannel(TRUE, p.GetValue() - 1);
            return Hand(std::move(c), command);
        }
    }
    // Reached only by a field value outside the enumeration, since each case above returns.
    return InspectorEdit::kRefused;
}
