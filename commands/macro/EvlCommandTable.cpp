// The command table's records of the Process menu's commands: each entry reads the call's values
// into the command's options (clamped to each option's range) and runs it as one undo step.
#include <algorithm>
#include <memory>
#include <new>

#include "commands/edit/ClipboardHolder.h"
#include "commands/edit/CutCopyDelete.h"
#include "commands/edit/Paste.h"
#include "commands/edit/TrackPropertyCommand.h"
#include "commands/filter/EventFilterSlots.h"
#include "commands/filter/InterpolateCommand.h"
#include "commands/groove/GrooveQuantize.h"
#include "commands/macro/Evl.h"
#include "commands/midi/FitImprovisation.h"
#include "commands/midi/FitToTime.h"
#include "commands/midi/InsertControllers.h"
#include "commands/midi/LengthRetrograde.h"
#include "commands/midi/MidiEventCommands.h"
#include "commands/midi/SlideNudge.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/EditDocument.h"
#include "commands/UndoHistory.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"

namespace {

constexpr LONG kMin = -2147483647 - 1, kMax = 2147483647;

void Quantize40(const EvlArgs& args, EvlContext& context) {
    QuantizeOptions& o = GetQuantizeOptions();
    QuantizeOptions v = o;
    v.swing = 50, v.window = 100, v.offset = 0, v.notesOnly = TRUE;
    BOOL spare = FALSE;
    // A grid step below one tick has no grid points: such a value is refused.
    const EvlProp head[] = {EvlIntRefusing(&v.resolution, 1, kMax), EvlInt(&v.strength, 1, 100),
                            EvlBool(&v.startTimes), EvlBool(&v.durations)};
    switch (args.size()) {
    case 5: EvlReadArgs(args, {head[0], head[1], head[2], head[3]}); break;
    case 8:
        EvlReadArgs(args, {head[0], head[1], head[2], head[3], EvlInt(&v.swing, 1, 99), EvlInt(&v.window, 1, 100),
                           EvlInt(&v.offset)});
        break;
    case 9:
        EvlReadArgs(args, {head[0], head[1], head[2], head[3], EvlInt(&v.swing, 1, 99), EvlInt(&v.window, 1, 100),
                           EvlInt(&v.offset), EvlBool(&v.notesOnly)});
        break;
    case 10:
        EvlReadArgs(args, {head[0], head[1], head[2], head[3], EvlInt(&v.swing, 1, 99), EvlInt(&v.window, 1, 100),
                           EvlInt(&v.offset), EvlBool(&v.notesOnly), EvlBool(&spare)});
        break;
    default: RaiseEvlArgCountError(args[0].text);
    }
    o = v;
    EvlRunCommand(new (std::nothrow) CCmdQuantize(o), context, args[0].text);
}

void GrooveQuantize40(const EvlArgs& args, EvlContext& context) {
    GrooveQuantizeOptions& o = GetGrooveQuantizeOptions();
    GrooveQuantizeOptions v = o;
    const EvlProp head[] = {EvlInt(&v.resolution), EvlInt(&v.window, 1, 100), EvlInt(&v.timeStrength, 0, 100),
                            EvlInt(&v.durationStrength, 0, 100), EvlInt(&v.velocityStrength, 0, 100),
                            EvlInt(&v.windowMode, 0, 3)};
    switch (args.size()) {
    case 11:
        EvlReadArgs(args, {head[0], head[1], head[2], head[3], head[4], head[5], EvlText(&v.grooveFile),
                           EvlText(&v.pattern), EvlBool(&v.allKinds), EvlBool(&v.spare)});
        break;
    case 10:
        EvlReadArgs(args, {head[0], head[1], head[2], head[3], head[4], head[5], EvlText(&v.grooveFile),
                           EvlText(&v.pattern), EvlBool(&v.allKinds)});
        break;
    case 8:
        EvlReadArgs(args, {head[0], head[1], head[2], head[3], head[4], head[5], EvlText(&v.grooveFile)});
        v.pattern = v.grooveFile;
        break;
    default: RaiseEvlArgCountError(args[0].text);
    }
    o = v;
    GroovePtr groove;
    if (!o.grooveFile.IsEmpty() || !o.pattern.IsEmpty()) {
        GrooveError error = kGrooveOk;
        groove = LoadGrooveFromFile(BuildGroovePath(context.grooveFolder, o.grooveFile), o.pattern, 960, &error);
    } else if (ClipboardHasNoteStream()) {
        groove = BuildGrooveFromClipboard(o.resolution, nullptr);
    } else {
        return;
    }
    if (!groove) {
        context.warning = 17146;
        return;
    }
    EvlRunCommand(new (std::nothrow) CCmdGrooveQuantize(o, *groove), context, args[0].text);
}

void Transpose40(const EvlArgs& args, EvlContext& context) {
    LONG amount = 0;
    BOOL diatonic = FALSE, audio = FALSE;
    if (args.size() == 3) EvlReadArgs(args, {EvlInt(&amount, -127, 127), EvlBool(&diatonic)});
    else EvlReadArgs(args, {EvlInt(&amount, -127, 127), EvlBool(&diatonic), EvlBool(&audio)});
    auto* command = new (std::nothrow) CCmdTranspose(amount, diatonic);
    if (command) command->SetAudio(audio);
    EvlRunCommand(command, context, args[0].text);
}

void VelocityScale40(const EvlArgs& args, EvlContext& context) {
    LONG begin = 100, end = 100;
    BOOL percent = FALSE;
    EvlReadArgs(args, {EvlInt(&begin), EvlInt(&end), EvlBool(&percent)});
    // The dialog's limits: percentages of 0 or more, else velocities.
    const LONG top = percent ? kMax : 127;
    EvlRunCommand(new (std::nothrow) CCmdVelocityScale(std::clamp<LONG>(begin, 0, top), std::clamp<LONG>(end, 0, top),
                                                       percent),
                  context, args[0].text);
}

void Deglitch(const EvlArgs& args, EvlContext& context) {
    LONG duration = 0, key = 127, velocity = 0;
    EvlReadArgs(args, {EvlInt(&duration, 0, 500), EvlInt(&key, 0, 127), EvlInt(&velocity, 0, 127)});
    auto* command = new (std::nothrow) CCmdDeglitch;
    if (command) command->SetThresholds(duration, key, velocity);
    EvlRunCommand(command, context, args[0].text);
}

void Length40(const EvlArgs& args, EvlContext& context) {
    LONG percent = 100;
    BOOL starts = TRUE, durations = TRUE, stretch = FALSE;
    if (args.size() == 4) EvlReadArgs(args, {EvlInt(&percent, kLengthMinPercent, kLengthMaxPercent), EvlBool(&starts),
                                             EvlBool(&durations)});
    else EvlReadArgs(args, {EvlInt(&percent, kLengthMinPercent, kLengthMaxPercent), EvlBool(&starts),
                            EvlBool(&durations), EvlBool(&stretch)});
    auto* command = new (std::nothrow) CCmdLength(percent, starts, durations);
    if (command) command->SetStretchAudio(stretch);
    EvlRunCommand(command, context, args[0].text);
}

void FitToTime40(const EvlArgs& args, EvlContext& context) {
    LONG end = 0;
    BOOL events = FALSE, stretch = FALSE;
    if (args.size() == 3) EvlReadArgs(args, {EvlInt(&end, 0, kMax), EvlBool(&events)});
    else EvlReadArgs(args, {EvlInt(&end, 0, kMax), EvlBool(&events), EvlBool(&stretch)});
    auto* command = new (std::nothrow) CCmdFitToTime(static_cast<LONGLONG>(end) << 16, events);
    if (command) command->SetStretchAudio(stretch);
    EvlRunCommand(command, context, args[0].text);
}

void Retrograde40(const EvlArgs& args, EvlContext& context) {
    EvlReadArgs(args, {});
    EvlRunCommand(new (std::nothrow) CCmdRetrograde, context, args[0].text);
}

void Slide40(const EvlArgs& args, EvlContext& context) {
    SlideOptions v = GetSlideOptions();
    v.events = TRUE, v.markers = FALSE;
    if (args.size() == 3) EvlReadArgs(args, {EvlInt(&v.amount), EvlInt(&v.units, 0, 3)});
    else EvlReadArgs(args, {EvlInt(&v.amount), EvlInt(&v.units, 0, 3), EvlBool(&v.events), EvlBool(&v.markers)});
    EvlRunCommand(new (std::nothrow) CCmdSlide(v), context, args[0].text);
}

void ControlFill(const EvlArgs& args, EvlContext& context) {
    InsertControllersOptions& o = GetInsertControllersOptions();
    InsertControllersOptions v = o;
    const EvlProp head[] = {EvlInt(&v.from, 0, kMax), EvlInt(&v.thru, 0, kMax), EvlInt(&v.number),
                            EvlInt(&v.channel, 1, 16), EvlInt(&v.begin, -8192, 8191), EvlInt(&v.end, -8192, 8191)};
    if (args.size() == 7) {
        EvlReadArgs(args, {head[0], head[1], head[2], head[3], head[4], head[5]});
        v.type = InsertControllersOptions::kController;
    } else {
        EvlReadArgs(args, {head[0], head[1], head[2], head[3], head[4], head[5], EvlInt(&v.type, 0, 3)});
    }
    // A controller number goes into a byte, an RPN or NRPN number into 14 bits.
    v.number = std::clamp<LONG>(v.number, 0, v.type == InsertControllersOptions::kController ? 127 : 16383);
    o = v;
    EvlRunCommand(new (std::nothrow) CCmdInsertControllers(o), context, args[0].text);
}

void FitImprov40(const EvlArgs& args, EvlContext& context) {
    EvlReadArgs(args, {});
    EvlRunCommand(new (std::nothrow) CCmdFitImprovisation, context, args[0].text);
}

// The selection's material into the clipboard: events and clips, tempos, meters and keys,
// markers; whole clips are linked only when asked.
void Copy40(const EvlArgs& args, EvlContext& context) {
    CopyOptions v = GetCopyOptions();
    v.clipAutomation = v.trackAutomation = TRUE;
    v.linked = FALSE;
    BOOL spare = FALSE;
    switch (args.size()) {
    case 5: EvlReadArgs(args, {EvlBool(&v.events), EvlBool(&v.tempos), EvlBool(&v.meters), EvlBool(&v.markers)}); break;
    case 6:
        EvlReadArgs(args, {EvlBool(&v.events), EvlBool(&v.tempos), EvlBool(&v.meters), EvlBool(&v.markers),
                           EvlBool(&spare)});
        break;
    case 7:
        EvlReadArgs(args, {EvlBool(&v.events), EvlBool(&v.tempos), EvlBool(&v.meters), EvlBool(&v.markers),
                           EvlBool(&spare), EvlBool(&v.linked)});
        break;
    default: RaiseEvlArgCountError(args[0].text);
    }
    // A copy changes nothing of the project: it runs and leaves no undo step.
    EvlRunCommand(new (std::nothrow) CCmdCopy(v), context, args[0].text);
}

// Cut or Delete with the kinds of material, Delete Hole and, in the seven-value form, whole
// measures (the sixth value is not used); one undo step.
template <bool Cut>
void CutOrDelete40(const EvlArgs& args, EvlContext& context) {
    CutOrDeleteOptions v;
    BOOL spare = TRUE;
    if (args.size() == 6) {
        EvlReadArgs(args, {EvlBool(&v.events), EvlBool(&v.tempos), EvlBool(&v.meters), EvlBool(&v.markers),
                           EvlBool(&v.deleteHole)});
    } else if (args.size() == 8) {
        EvlReadArgs(args, {EvlBool(&v.events), EvlBool(&v.tempos), EvlBool(&v.meters), EvlBool(&v.markers),
                           EvlBool(&v.deleteHole), EvlBool(&spare), EvlBool(&v.wholeMeasures)});
    } else {
        RaiseEvlArgCountError(args[0].text);
    }
    CFenwCommand* command = nullptr;
    if (Cut) command = new (std::nothrow) CCmdCut(v);
    else command = new (std::nothrow) CCmdDelete(v);
    EvlRunCommand(command, context, args[0].text);
}

// The older Cut: the range and a flag for the events first, then tempos, meters, markers and
// Delete Hole (the value between them is not used).
void CutOld(const EvlArgs& args, EvlContext& context) {
    if (args.size() != 9) RaiseEvlArgCountError(args[0].text);
    EvlTakeRange(args, context);
    CutOrDelete40<true>({args[0], args[3], args[5], args[6], args[7], args[8]}, context);
}

// Interpolate with the search and replace filters as they stand (the value of the recorded line
// "(EditInterpolate 1)" only says it runs without its dialog).
void Interpolate(const EvlArgs& args, EvlContext& context) {
    EvlRunCommand(new (std::nothrow) CCmdInterpolate, context, args[0].text);
}

// (SetFilterKind slot kind include): whether the kind takes part in the filter slot; another slot
// or kind changes nothing.
void SetFilterKind(const EvlArgs& args, EvlContext&) {
    LONG slot = 0, kind = 0;
    BOOL include = FALSE;
    EvlReadArgs(args, {EvlInt(&slot), EvlInt(&kind), EvlBool(&include)});
    EventFilterSlot* s = slot >= 0 && slot <= 2 ? GetEventFilterSlot(slot) : nullptr;
    if (s && kind >= 0 && kind < kFilterKinds) s->include[kind] = include;
}

// (SetFilterRange slot range inside low high): the range of the slot the value must lie in
// (inside) or out of, bounds of 16 bits; another slot or range changes nothing.
void SetFilterRange(const EvlArgs& args, EvlContext&) {
    LONG slot = 0, range = 0, low = 0, high = 0;
    BOOL inside = TRUE;
    EvlReadArgs(args, {EvlInt(&slot), EvlInt(&range), EvlBool(&inside), EvlIntRefusing(&low, 0, 65535),
                       EvlIntRefusing(&high, 0, 65535)});
    EventFilterSlot* s = slot >= 0 && slot <= 2 ? GetEventFilterSlot(slot) : nullptr;
    if (s && range >= 0 && range < kFilterRanges)
        s->ranges[range] = {static_cast<DWORD>(low), static_cast<DWORD>(high), !inside};
}

// The clipboard pasted at the time given (whole ticks) from the track given, as one undo step.
// Without clipboard contents it does nothing.
void Paste40(const EvlArgs& args, EvlContext& context) {
    CTrkEvtSelection* selection = context.selection;
    CSeq* project = selection ? selection->GetProject() : nullptr;
    CClipboardHolder& holder = GetClipboardHolder();
    if (!project || !holder.GetProject()) return;
    LONG time = 0, track = 0, repetitions = 1, length = 0, method = kPasteIntoNewClips, existing = kPasteBlend;
    BOOL oneTrack = FALSE, events = TRUE, tempos = TRUE, meters = TRUE, markers = TRUE, spare = FALSE,
         align = FALSE, link = TRUE;
    const EvlProp h[] = {EvlInt(&time, 0, kMax),   EvlInt(&track, 0, 2046), EvlBool(&oneTrack), EvlInt(&repetitions, 1, 100),
                         EvlInt(&length, 0, kMax), EvlInt(&method, 0, 1),   EvlBool(&events),   EvlBool(&tempos),
                         EvlBool(&meters),         EvlBool(&markers)};
    if (args.size() == 11) {
        EvlReadArgs(args, {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8], h[9]});
    } else if (args.size() == 14) {
        EvlReadArgs(args, {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8], h[9], EvlInt(&existing, 0, 2),
                           EvlBool(&spare), EvlBool(&align)});
        link = FALSE;
    } else {
        EvlReadArgs(args, {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8], h[9], EvlInt(&existing, 0, 2),
                           EvlBool(&spare), EvlBool(&align), EvlBool(&link)});
    }
    const LONG count = project->GetTrackCount(FALSE);
    track = std::min(track, count);
    PasteOptions o;
    o.pasteTime = static_cast<LONGLONG>(time) << 16;
    o.startTrackId = track < count ? project->TrackIndexToId(track) : -1;
    o.toOneTrack = oneTrack;
    o.repetitions = repetitions;
    o.repeatLength = static_cast<LONGLONG>(length) << 16;
    o.method = method;
    o.events = events, o.tempos = tempos, o.meters = meters, o.markers = markers;
    o.doWithExisting = existing;
    o.alignToMeasures = align;
    o.linkRepetitions = link;
    o.otherProject = holder.GetSource() != project;
    o.linkToSource = FALSE;
    o.hasTrackMap = TRUE;
    o.trackMap = BuildPasteTrackMap(project, track);
    std::unique_ptr<CCmdPaste> command(new (std::nothrow) CCmdPaste(o));
    if (!command) RaiseEvlError(kEvlNoCommandError, args[0].text);
    if (!command->Run(selection) || !command->CanUndo()) {
        if (const UINT warning = command->GetWarning()) context.warning = warning;
        return;
    }
    CUndoHistory* history = selection->GetHistory();
    if (!history || !history->Add(command.get())) {
        command->Undo();
        return;
    }
    command.release();
}

// Renames the track at the index given, or without one (or -1) the selected tracks, else the
// current track; an index past the last track names the last.
void TrackName(const EvlArgs& args, EvlContext& context) {
    CString name;
    LONG index = -1;
    if (args.size() == 2) EvlReadArgs(args, {EvlText(&name)});
    else EvlReadArgs(args, {EvlText(&name), EvlInt(&index)});
    CSeq* project = context.selection ? context.selection->GetProject() : nullptr;
    const LONG count = project ? project->GetTrackCount(FALSE) : 0;
    index = std::min(index, count - 1);
    const LONG id = project && index >= 0 ? project->TrackIndexToId(index) : -1;
    EvlRunCommand(new (std::nothrow) CCmdTrackName(name, id, context.currentTrackId), context, args[0].text);
}

// The older Copy: the range and a flag for the copy's events first, then its tempos, meters and
// markers (the value between them is not used).
void CopyOld(const EvlArgs& args, EvlContext& context) {
    if (args.size() != 8) RaiseEvlArgCountError(args[0].text);
    EvlTakeRange(args, context);
    Copy40({args[0], args[3], args[5], args[6], args[7]}, context);
}

// The clipboard's length in whole ticks.
LONG ClipboardTicks(const CClipboardHolder& holder) {
    const LONGLONG ticks = (holder.GetThru() - holder.GetFrom()) >> 16;
    return static_cast<LONG>(std::clamp<LONGLONG>(ticks, 0, kMax));
}

// The older Paste forms: time, repetitions, an unused value and the four kinds; at the current
// track, or from the track given last onto that one track.
void PasteOld(const EvlArgs& args, EvlContext& context) {
    if (args.size() != 8) RaiseEvlArgCountError(args[0].text);
    CClipboardHolder& holder = GetClipboardHolder();
    CSeq* project = context.selection ? context.selection->GetProject() : nullptr;
    if (!holder.GetProject() || !project) return;
    const LONG current = std::max<LONG>(0, project->TrackIdToIndex(context.currentTrackId));
    Paste40({args[0], args[1], current, 0, args[2], ClipboardTicks(holder), 0, args[4], args[5], args[6], args[7]},
            context);
}

void PasteToTrack(const EvlArgs& args, EvlContext& context) {
    if (args.size() != 9) RaiseEvlArgCountError(args[0].text);
    CClipboardHolder& holder = GetClipboardHolder();
    if (!holder.GetProject()) return;
    Paste40({args[0], args[1], args[8], 1, args[2], ClipboardTicks(holder), 0, args[4], args[5], args[6], args[7]},
            context);
}

// The tracks a state call names: the one at the display index, or every track (the reserved one
// left out).
std::vector<LONG> TracksAt(CSeq* project, LONG index) {
    std::vector<LONG> ids;
    if (!project) return ids;
    const LONG count = project->GetTrackCount(FALSE);
    if (index >= 0) {
        if (index < count) ids.push_back(project->TrackIndexToId(index));
        return ids;
    }
    for (LONG i = 0; i < count; ++i)
        if (const LONG id = project->TrackIndexToId(i); id != CSeq::kSystemTrackId) ids.push_back(id);
    return ids;
}

// Selects (1), deselects (0) or toggles (-1) the track at the index, or every track for -1.
void TrackSelect(const EvlArgs& args, EvlContext& context) {
    if (args.size() != 3) RaiseEvlArgCountError(CString());
    LONG state = 0, index = -1;
    EvlReadArgs(args, {EvlIntRefusing(&state, -1, 1), EvlIntRefusing(&index, -1, 32767)});
    CTrkEvtSelection* selection = context.selection;
    if (!selection) return;
    for (LONG id : TracksAt(selection->GetProject(), index))
        selection->SelectTrack(id, state == -1 ? !selection->IsTrackInSelection(id) : state == 1);
    if (IEditDocument* doc = selection->GetDocument()) doc->OnEditSelectionChanged();
}

// Solo or record arm of the track at the index, else of the selected tracks: 1 sets it, 0 clears
// it, -1 toggles it.
template <bool Solo>
void TrackState(const EvlArgs& args, EvlContext& context) {
    LONG state = 0, index = -1;
    if (args.size() == 2) EvlReadArgs(args, {EvlInt(&state)});
    else if (args.size() == 3) EvlReadArgs(args, {EvlInt(&state), EvlInt(&index)});
    else RaiseEvlArgCountError(args[0].text);
    CTrkEvtSelection* selection = context.selection;
    CSeq* project = selection ? selection->GetProject() : nullptr;
    if (!project) return;
    std::vector<LONG> ids;
    if (index >= 0) ids = TracksAt(project, index);
    else ids = selection->GetSelectedTracks();
    for (LONG id : ids) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrackById(id, &track)) || !track) continue;
        const BOOL was = Solo ? track->GetStrip().GetSolo() : track->GetStrip().GetRecordArm();
        const BOOL on = state == -1 ? !was : state != 0;
        if (Solo) track->SetSolo(on);
        else track->SetRecordArm(on);
    }
    if (IEditDocument* doc = selection->GetDocument()) {
        const LONG hintId = index >= 0 && !ids.empty() ? ids.front() : -1;
        doc->OnEditModified();
        doc->OnEditHint(6, hintId);
        if (!Solo) doc->OnEditHint(8, hintId);
    }
}

// The device settings of the older programs: taken and left alone.
void DeviceSettings(const EvlArgs& args, EvlContext&) {
    const CString name = args[0].text;
    if (name != u"SettingsMidiThru" && args.size() != 10 && args.size() != 17) RaiseEvlArgCountError(name);
}

// A row that only runs its menu command: its count admits no values.
void MenuOnly(const EvlArgs&, EvlContext&) {}

// The older names first take the selection's range from their leading values.
template <void (*Entry)(const EvlArgs&, EvlContext&)>
void WithRange(const EvlArgs& args, EvlContext& context) {
    Entry(EvlTakeRange(args, context), context);
}

void FitImprovOld(const EvlArgs&, EvlContext&) {}

}  // namespace

const std::vector<EvlCommandRecord>& GetEvlCommandTable() {
    static const std::vector<EvlCommandRecord> table = {
        {u"EditQuantize", -1, WithRange<Quantize40>, kCmdQuantize},
        {u"EditQuantize40", -1, Quantize40, kCmdQuantize},
        {u"EditGrooveQuantize", -1, WithRange<GrooveQuantize40>, kCmdGrooveQuantize},
        {u"EditGrooveQuantize40", -1, GrooveQuantize40, kCmdGrooveQuantize},
        {u"EditTranspose", -1, WithRange<Transpose40>, kCmdTranspose},
        {u"EditTranspose40", -1, Transpose40, kCmdTranspose},
        {u"EditVelocityScale", -1, WithRange<VelocityScale40>, kCmdVelocityScale},
        {u"EditVelocityScale40", -1, VelocityScale40, kCmdVelocityScale},
        {u"EditLength", -1, WithRange<Length40>, kCmdLength},
        {u"EditLength40", -1, Length40, kCmdLength},
        {u"EditRetrograde", -1, WithRange<Retrograde40>, kCmdRetrograde},
        {u"EditRetrograde40", -1, Retrograde40, kCmdRetrograde},
        {u"EditSlide", -1, WithRange<Slide40>, kCmdSlide},
        {u"EditSlide40", -1, Slide40, kCmdSlide},
        {u"EditFitToTime", -1, WithRange<FitToTime40>, kCmdFitToTime},
        {u"EditFitToTime40", -1, FitToTime40, kCmdFitToTime},
        {u"EditDeglitch", -1, Deglitch, kCmdDeglitch},
        {u"EditControlFill", -1, ControlFill, kCmdInsertControllers},
        {u"EditFitImprov40", -1, FitImprov40, kCmdFitImprovisation},
        {u"EditCopy", -1, CopyOld, kCmdEditCopy},
        {u"EditCopy40", -1, Copy40, kCmdEditCopy},
        {u"EditPaste", -1, PasteOld, kCmdEditPaste},
        {u"EditPaste40", -1, Paste40, kCmdEditPaste},
        {u"EditPasteToTrack", -1, PasteToTrack, 0},
        {u"EditCut", -1, CutOld, kCmdEditCut},
        {u"EditCut40", -1, CutOrDelete40<true>, kCmdEditCut},
        {u"EditDelete40", -1, CutOrDelete40<false>, kCmdEditDelete},
        {u"EditInterpolate", -1, Interpolate, kCmdInterpolate},
        {u"SetFilterKind", 4, SetFilterKind, 0},
        {u"SetFilterRange", 6, SetFilterRange, 0},
        {u"FileSave", 1, MenuOnly, 0xE103},
        {u"Play", 1, MenuOnly, 0x801D},
        {u"Record", 1, MenuOnly, 0x801C},
        {u"Rewind", 1, MenuOnly, 0x801E},
        {u"TrackSelect", -1, TrackSelect, 0},
        {u"TrackSolo", -1, TrackState<true>, 0x809F},
        {u"TrackRecordEnable", -1, TrackState<false>, 0x80E2},
        {u"SettingsMidiThru", 7, DeviceSettings, 0},
        {u"SettingsMidiOut", -1, DeviceSettings, 0},
        {u"SettingsMidiIn", -1, DeviceSettings, 0},
        {u"TrackName", -1, TrackName, CCmdTrackName::kCommandId},
        // The older form only checks its call.
        {u"EditFitImprov", 3, FitImprovOld, 0},
    };
    return table;
}
