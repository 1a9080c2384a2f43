/*
 * Freezes audio tracks by putting rendered clips in place of their own, and thaws them again, as
 * undoable commands. A command walks the selection through OnTrack and OnEvent, which sort clip
 * ids by track into m_hide (the replaced clips) and m_show (the rendered ones); later steps find
 * the clips again by those ids. A full command has m_group and makes or destroys clips through it,
 * while a quick one only flips what is hidden. The strip's freeze mode is 1 when frozen, 2 after a
 * quick unfreeze and 0 otherwise. Undo and Redo accept only the matching m_state and need all the
 * tracks to be present.
 */
#include "app/documents/TrackFreeze.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "app/AppRegKey.h"
#include "app/EditGuards.h"
#include "app/documents/AudioProcessCommands.h"
#include "app/views/plugins/EffectPropsView.h"
#include "commands/EditDocument.h"
#include "commands/WaitCursor.h"
#include "commands/edit/ClipEditActions.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/StreamActions.h"
#include "commands/undo/UndoComposite.h"
#include "model/AudEvent.h"
#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/FreezePersist.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"

namespace {

constexpr LONG kHintTrackLayers = 15, kHintTrackStrip = 6;
// One day. A stored tail above it is ignored on reading, while a tail to be saved is cut down to
// it.
constexpr double kMaxTailSeconds = 86400.0;

// Null for a null track and for a strip whose freeze state is absent or of another type, so the
// result has to be tested before use.
CFreezePersist* RecordOf(CTrack* track) {
    return track ? dynamic_cast<CFreezePersist*>(track->GetStrip().GetFreezeState()) : nullptr;
}

GUID ClipIdOf(CStream* stream) {
    GUID id = GUID_NULL;
    if (stream) stream->GetClipId(&id);
    return id;
}

// An ordinary audio clip of the track: no recording take or working copy, audio events.
bool IsFreezableClip(CStream* stream) {
    // An id is required because the commands remember clips by id alone; one without an id could
    // not be found again for undo.
    return stream && stream->GetCreationKind() == CStream::kListedClip && stream->GetStreamKind() == 1 && ClipIdOf(stream) != GUID_NULL;
}

// The widest audio event of the clip (0 without audio).
LONG ClipChannels(CStream* stream) {
    LONG widest = 0;
    for (LONG e = 0; stream && e < stream->GetEventCount(); ++e) {
        const CEvent* ev = stream->GetEventAt(e);
        if (const CAudEvent* a = ev ? ev->GetAudEvent() : nullptr) widest = std::max(widest, a->GetChannelCount());
    }
    return widest;
}

// A clip the track's freeze rendered: one of the ids its record keeps. A project read from a file
// keeps no list: the visible clips of a frozen track are then the rendered ones (the hidden ones
// after a quick unfreeze).
bool IsRenderedClip(CTrack* track, CStream* stream) {
    const GUID id = ClipIdOf(stream);
    // A list in the record decides alone; the hidden flag is consulted only when the list is
    // empty.
    if (const CFreezePersist* record = RecordOf(track); record && !record->m_renderedClips.empty())
        return std::find(record->m_renderedClips.begin(), record->m_renderedClips.end(), id) !=
               record->m_renderedClips.end();
    const bool hidden = stream->TestClipFlags(kClipHiddenByFreeze) ? true : false;
    // In mode 2 the rendered clips are the hidden ones, so a set flag means rendered; in mode 1
    // the same flag marks a clip that was replaced.
    return track->GetStrip().GetFreezeMode() == 2 ? hidden : !hidden;
}

// The action is dropped at once, neither run nor kept, so the switch rests on Create alone.
// Callers switch back with a second call, not by undo.
void SetEffectsBypass(CStream* stream, BOOL on) {
    // A clip without effects has nothing to switch.
    std::unique_ptr<CActionSetClipFxBypass> done(CActionSetClipFxBypass::Create(stream, on));
}

}  // namespace

namespace {
// The innermost open scope of this thread; the others hang from it through m_previous. A scope
// opened on one thread is not seen by AddPlaces on another.
thread_local CRenderMutedClips* t_renderMuted = nullptr;
}  // namespace

// Scopes must end in the reverse of the order they began, as the destructor simply makes
// m_previous the innermost again.
CRenderMutedClips::CRenderMutedClips(const std::vector<CStream*>& clips) : m_clips(clips), m_previous(t_renderMuted) {
    t_renderMuted = this;
}

CRenderMutedClips::~CRenderMutedClips() { t_renderMuted = m_previous; }

// Appends a pair of track index and clip index for each muted clip: the third clip of the track at
// index 4 gives (4, 2). The pairs hold only as long as tracks and clips keep their places.
void CRenderMutedClips::AddPlaces(CSeq* project, std::vector<std::pair<LONG, LONG>>* places) {
    if (!t_renderMuted || !project) return;
    std::set<CStream*> muted;
    // Nested scopes add up: a clip muted by an outer scope stays muted inside an inner one.
    for (const CRenderMutedClips* scope = t_renderMuted; scope; scope = scope->m_previous)
        muted.insert(scope->m_clips.begin(), scope->m_clips.end());
    for (LONG i = 0; i < project->GetTrackCount(TRUE); ++i) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(i, &track)) || !track) continue;
        for (LONG c = 0; c < track->GetClipCount(); ++c)
            if (muted.count(track->GetClipAt(c))) places->emplace_back(i, c);
    }
}

// Plain byte order, enough to keep ids apart in an ordered set; it is not the order of their
// written form.
bool ClipIdLess::operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }

CFreezeOptions GetFreezeOptions() {
    CFreezeOptions options;
    CAppRegKey key(u"FreezeSettings", FALSE);
    options.fastBounce = key.ReadDWord(u"FastBounce", 1) ? TRUE : FALSE;
    options.hideMidiTracks = key.ReadDWord(u"HideMidiTracks", 0) ? TRUE : FALSE;
    options.singleBouncePerTrack = key.ReadDWord(u"SingleBouncePerTrack", 1) ? TRUE : FALSE;
    options.removeSilence = key.ReadDWord(u"szRemoveSilence", 0) ? TRUE : FALSE;
    double tail = 0.0;
    // The tail is taken only if it has the full size of a double, is finite and lies in range;
    // otherwise the default of CFreezeOptions stands. A stored 100000 is therefore ignored, not
    // reduced to 86400.
    if (key.ReadBinary(u"FreezeTailDuration", &tail, sizeof(tail)) == sizeof(tail) && std::isfinite(tail) &&
        tail >= 0.0 && tail <= kMaxTailSeconds)
        options.tailSeconds = tail;
    return options;
}

namespace {

// One row for each whole-number setting, tied to its field by a member pointer. Reading and saving
// both loop over the table, so a new row serves both.
struct SilenceValue {
    const char16_t* name;
    LONG RemoveSilenceOptions::*field;
    LONG least, most;
};
const SilenceValue kSilenceValues[] = {
    {u"SilenceOpenDb", &RemoveSilenceOptions::openDb, -96, 100},
    {u"SilenceCloseDb", &RemoveSilenceOptions::closeDb, -96, 100},
    {u"SilenceAttackMs", &RemoveSilenceOptions::attackMs, 0, 65535},
    {u"SilenceHoldMs", &RemoveSilenceOptions::holdMs, 0, 65535},
    {u"SilenceReleaseMs", &RemoveSilenceOptions::releaseMs, 0, 65535},
    {u"SilenceLookAheadMs", &RemoveSilenceOptions::lookAheadMs, 1, 65535},
};

}  // namespace

RemoveSilenceOptions GetFreezeSilenceOptions() {
    RemoveSilenceOptions silence;
    CAppRegKey key(u"FreezeSettings", FALSE);
    for (const SilenceValue& v : kSilenceValues) {
        // The field's present value is the default, so a missing entry changes nothing. Negative
        // levels survive the trip through DWORD: -60 is stored as 0xFFFFFFC4 and the cast to LONG
        // gives -60 again.
        const LONG read = LONG(key.ReadDWord(v.name, DWORD(silence.*v.field)));
        // A value out of range is dropped, not clamped: 120 for SilenceOpenDb leaves the default
        // in place.
        if (read >= v.least && read <= v.most) silence.*v.field = read;
    }
    silence.splitClips = key.ReadDWord(u"SilenceSplitClips", silence.splitClips ? 1 : 0) ? TRUE : FALSE;
    return silence;
}

BOOL SaveFreezeOptions(const CFreezeOptions& options, const RemoveSilenceOptions& silence) {
    CAppRegKey key(u"FreezeSettings", TRUE);
    bool ok = true;
    // The write stands before "&& ok" so that it is still made after an earlier one failed; ok
    // then reports whether all of them succeeded.
    const auto put = [&](LPCWSTR name, DWORD value) { ok = key.WriteDWord(name, value) == ERROR_SUCCESS && ok; };
    put(u"FastBounce", options.fastBounce ? 1 : 0);
    // Infinity and NaN are replaced by 5 seconds before the clamp, which would let a NaN through.
    // A finite 100000 is saved as 86400.
    const double tail = std::isfinite(options.tailSeconds) ? std::clamp(options.tailSeconds, 0.0, kMaxTailSeconds) : 5.0;
    ok = key.WriteBinary(u"FreezeTailDuration", &tail, sizeof(tail)) == ERROR_SUCCESS && ok;
    put(u"HideMidiTracks", options.hideMidiTracks ? 1 : 0);
    put(u"SingleBouncePerTrack", options.singleBouncePerTrack ? 1 : 0);
    put(u"szRemoveSilence", options.removeSilence ? 1 : 0);
    for (const SilenceValue& v : kSilenceValues) put(v.name, DWORD(silence.*v.field));
    put(u"SilenceSplitClips", silence.splitClips ? 1 : 0);
    return ok ? TRUE : FALSE;
}

// Works on a copy and loops over the original, so the ranges added on the way are not themselves
// given a tail.
CRangeSet FreezeRenderRanges(const CRangeSet& ranges, CSeq* project, const CFreezeOptions& options) {
    CRangeSet out = ranges;
    // Written as a negated test so that a NaN tail counts as no tail.
    if (!(options.tailSeconds > 0.0) && !options.singleBouncePerTrack) return out;
    ITimeConvert* conv = project ? project->GetTimeServer() : nullptr;
    // The two limits start reversed so that the first range sets both. With no ranges they stay
    // reversed, which is why the count is tested before they are used.
    LONG minStart = 0x7FFFFFFF, maxEnd = LONG(0x80000000);
    for (int i = 0; i < ranges.GetCount(); ++i) {
        const auto* r = ranges.GetRange(i);
        minStart = std::min(minStart, r->start);
        maxEnd = std::max(maxEnd, r->end);
        if (options.tailSeconds > 0.0) {
            // Fixed ticks carry 16 fraction bits: tick 960 is passed as 960 << 16, or 62914560.
            CXTime end(conv, LONGLONG(r->end) << 16);
            CXTime tailed(conv, 0);
            // The tail is added in seconds and turned back into ticks by the project's time
            // conversion, so its length in ticks depends on the tempo. At a steady 120 beats a
            // minute and 960 ticks a beat, 5 seconds are 9600 ticks.
            tailed.SetSeconds(end.GetSeconds() + options.tailSeconds);
            const LONG e = tailed.GetRoundedTicks();
            out.AddRange(r->start, e);
            maxEnd = std::max(maxEnd, e);
        }
    }
    // One range from the earliest start to the latest end, tail included, closes the gaps: 0-960
    // and 1920-2880 without a tail give 0-2880.
    if (options.singleBouncePerTrack && ranges.GetCount() > 0) out.AddRange(minStart, maxEnd);
    return out;
}

void SelectFreezeMaterial(CTrkEvtSelection* selection, const std::vector<LONG>& trackIds) {
    selection->Clear();
    for (const LONG id : trackIds) selection->SelectTrack(id, TRUE);
    // The end is taken over all the tracks looped over, chosen or not, so the range reaches past
    // the last clip of each chosen one. The commands' walks visit events by range and would miss
    // what lies beyond it.
    LONGLONG end = 0;
    CSeq* project = selection->GetProject();
    for (LONG i = 0; project && i < project->GetTrackCount(FALSE); ++i) {
        CTrack* t = nullptr;
        CXTime trackEnd;
        if (SUCCEEDED(project->GetTrack(i, &t)) && t && t->GetEnd(&trackEnd, TRUE))
            end = std::max<LONGLONG>(end, trackEnd.GetFixedTicks());
    }
    selection->SelectTracksInRange(0, end);
}

// ---- What freeze and thaw share -------------------------------------------------------------------

CFreezeCommandBase::CFreezeCommandBase(CTrkEvtSelection* selection, IFreezeRenderer* renderer, BOOL full)
    : m_project(selection->GetProject()), m_document(selection->GetDocument()), m_renderer(renderer) {
    // From here on m_group also tells full from quick. A failed allocation would look like a quick
    // command, so both Create functions test for a full one without a group.
    if (full) m_group.reset(new (std::nothrow) CUndoComposite(0));
}

CFreezeCommandBase::~CFreezeCommandBase() = default;

CTrack* CFreezeCommandBase::FindTrack(LONG id) const {
    CTrack* track = nullptr;
    for (LONG i = 0; m_project && i < m_project->GetTrackCount(FALSE); ++i)
        if (SUCCEEDED(m_project->GetTrack(i, &track)) && track && track->GetId() == id) return track;
    return nullptr;
}

// The pointers are for use at once, since later steps may destroy clips. More than one clip of the
// track can carry the same id, and all of them are returned.
std::vector<CStream*> CFreezeCommandBase::ClipsOf(LONG trackId, const ClipIdSet& ids) const {
    std::vector<CStream*> out;
    CTrack* track = FindTrack(trackId);
    for (LONG i = 0; track && !ids.empty() && i < track->GetClipCount(); ++i) {
        CStream* clip = track->GetClipAt(i);
        if (clip && ids.count(ClipIdOf(clip))) out.push_back(clip);
    }
    return out;
}

void CFreezeCommandBase::ApplyClipStates(LONG mode) {
    for (const LONG id : m_trackIds) ApplyTrackClipStates(id, mode);
}

// Mode 1 hides the clips of m_hide and shows those of m_show; modes 0 and 2 do the reverse. Ids
// that are no longer on the track are passed over.
void CFreezeCommandBase::ApplyTrackClipStates(LONG trackId, LONG mode) {
    const BOOL frozen = mode == 1 ? TRUE : FALSE;
    ClipIdSet done;
    // Replaced clips are hidden when frozen, rendered clips when not.
    for (const auto* ids : {&m_hide, &m_show}) {
        const auto found = ids->find(trackId);
        if (found == ids->end()) continue;
        const BOOL hide = ids == &m_hide ? frozen : !frozen;
        for (CStream* clip : ClipsOf(trackId, found->second)) {
            // The first argument names the flag to change and the second its new value, so 0
            // clears it. The effects follow the flag: a hidden clip's are bypassed, a shown clip's
            // are active.
            clip->SetClipFlags(kClipHiddenByFreeze, hide ? kClipHiddenByFreeze : 0);
            // The flag is set on each clip object, but the effects are switched once for an id,
            // even if it turns up again.
            if (done.insert(ClipIdOf(clip)).second) SetEffectsBypass(clip, hide);
        }
    }
}

void CFreezeCommandBase::ApplyFreezeState(LONG state) {
    for (const LONG id : m_trackIds) ApplyTrackFreezeState(id, state);
}

void CFreezeCommandBase::ApplyTrackFreezeState(LONG id, LONG state) {
    if (CTrack* track = FindTrack(id)) {
        if (CFreezePersist* record = RecordOf(track)) {
            if (state == 1) {
                // A frozen track's effects are out of reach: their windows go first.
                CloseEffectViewsOfNode(m_document, id);
                // Capture has to come before frozen.Apply; otherwise the record would hold the
                // frozen strip and a thaw would have nothing to give back.
                record->Capture(track, nullptr);
                CFreezePersist frozen;
                frozen.m_bFrozen = 1;
                frozen.m_dPan = 0.5;
                frozen.m_nOutputState = 1;
                const auto channels = m_channels.find(id);
                // The width of the track's rendered clip, or 2 when none was noted for it.
                frozen.m_nChannels = DWORD(channels == m_channels.end() ? 2 : channels->second);
                frozen.m_bNodeState1 = FALSE;
                frozen.m_bNodeState2 = FALSE;
                frozen.Apply(track, nullptr);
            } else {
                // Modes 0 and 2 both give the strip back the settings captured when it was frozen.
                record->Apply(track, nullptr);
            }
        }
        track->GetStrip().SetFreezeMode(state);
    }
}

// Called during the walk, before anything is changed. The record is copied in full because
// freezing captures into the live one and rewrites its list of rendered clips.
void CFreezeCommandBase::SaveRecord(CTrack* track) {
    const LONG id = track->GetId();
    m_savedModes[id] = track->GetStrip().GetFreezeMode();
    m_savedLayers[id] = track->GetLayerCount();
    if (CFreezePersist* record = RecordOf(track)) {
        auto saved = std::unique_ptr<CFreezePersist>(new (std::nothrow) CFreezePersist);
        if (!saved) return;
        saved->CopyFrom(record);
        m_savedRecords[id] = std::move(saved);
    }
}

// Brings back the freeze mode and the record's contents, not the strip's own settings. Those come
// from ApplyTrackFreezeState, which must run first because it reads or overwrites the live record.
void CFreezeCommandBase::RestoreRecords() {
    for (const LONG id : m_trackIds) {
        CTrack* track = FindTrack(id);
        if (!track) continue;
        const auto mode = m_savedModes.find(id);
        if (mode != m_savedModes.end()) track->GetStrip().SetFreezeMode(mode->second);
        const auto saved = m_savedRecords.find(id);
        if (CFreezePersist* record = RecordOf(track); record && saved != m_savedRecords.end())
            record->CopyFrom(saved->second.get());
    }
}

void CFreezeCommandBase::RestoreLayers() {
    for (const auto& [id, layers] : m_savedLayers)
        if (CTrack* track = FindTrack(id)) track->SetLayerCount(layers);
}

void CFreezeCommandBase::SetLayerCounts(BOOL frozen) {
    for (const LONG id : m_trackIds) {
        CTrack* track = FindTrack(id);
        if (!track) continue;
        // Layers count from 0, so a highest clip layer of 2 gives 3 layers, and the result is
        // never below 1. Empty layers on top are lost this way; RestoreLayers brings back the
        // exact number.
        if (frozen) track->SetLayerCount(1);
        else track->SetLayerCount(std::max<LONG>(track->GetMaxClipLayer() + 1, 1));
    }
}

void CFreezeCommandBase::TellViews() {
    if (!m_document) return;
    for (const LONG id : m_trackIds) {
        m_document->OnEditHint(kHintTrackLayers, id);
        m_document->OnEditHint(kHintTrackStrip, id);
    }
}

BOOL CFreezeCommandBase::TracksPresent() const {
    for (const LONG id : m_trackIds)
        if (!FindTrack(id)) return FALSE;
    return TRUE;
}

// ---- Freeze -------------------------------------------------------------------------------------

std::unique_ptr<CCmdFreezeTracks> CCmdFreezeTracks::Create(CTrkEvtSelection* selection, IFreezeRenderer* renderer,
                                                           BOOL full) {
    if (!selection || !selection->GetProject()) return nullptr;
    std::unique_ptr<CCmdFreezeTracks> command(new (std::nothrow) CCmdFreezeTracks(selection, renderer, full));
    if (!command || (full && !command->m_group)) {
        selection->Clear();
        return nullptr;
    }
    if (full) {
        CWaitCursorScope wait;
        // The transport stays stopped until the end of this block, and so through a rollback too.
        CTransportStopForEdit stopped(command->m_project);
        if (command->Execute(selection)) {
            command->m_state = kDone;
        } else {
            command->Rollback();
            command.reset();
        }
    } else {
        // A quick refreeze is a Redo that has had no first run: starting as kUndone lets Redo
        // accept it and keeps OnTrack from saving records.
        command->m_state = kUndone;
        if (!selection->ForEachTrack(command.get()) || command->m_trackIds.empty() || !command->Redo()) command.reset();
    }
    // Only Execute renders, so the pointer is dropped and the renderer need not live as long as
    // the command.
    if (command) command->m_renderer = nullptr;
    selection->Clear();
    return command;
}

int CCmdFreezeTracks::OnTrack(CTrkEvtSelection* selection, CTrack* track) {
    // OnEvent is called from the event walk started below and relies on m_current to know whose
    // clips it gets.
    m_current = track;
    // A MIDI track is not rendered: its material only tells the soft-synth tracks it drives
    // what to render.
    if (!track->IsAudioTrack())
        return selection->ForEachEventInRange(this, TRUE, TRUE, kStreamsMidi) ? kWalkContinue : kWalkAbort;
    if (m_state == kNew) SaveRecord(track);
    const LONG id = track->GetId();
    m_trackIds.insert(id);
    if (track->HasSynthSource()) {
        m_synthTracks.insert(id);
        // The MIDI tracks walked before this one.
        CRangeSet& own = m_ranges[id];
        // Half of a pair: this gathers the MIDI tracks already walked, and OnEvent adds those that
        // come later, so track order does not matter. Each MIDI track in the walk counts for each
        // soft-synth track.
        for (const auto& [other, ranges] : m_ranges) {
            CTrack* t = other == id ? nullptr : FindTrack(other);
            if (!t || t->IsAudioTrack()) continue;
            for (int i = 0; i < ranges.GetCount(); ++i)
                own.AddRange(ranges.GetRange(i)->start, ranges.GetRange(i)->end);
        }
    }
    return selection->ForEachEventInRange(this, TRUE, TRUE, kStreamsEvery) ? kWalkContinue : kWalkAbort;
}

int CCmdFreezeTracks::OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) {
    (void)selection;
    (void)index;
    // Unsuitable clips are passed over and never end the walk.
    if (!m_current || stream->GetTrack() != m_current) return kWalkContinue;
    const bool midi = !m_current->IsAudioTrack();
    if (!midi && !IsFreezableClip(stream)) return kWalkContinue;
    const LONG id = m_current->GetId();
    CXTime start, end;
    stream->GetTimeRange(&start, &end, 1);
    // The range begins one tick early but not below 0: a clip at 960-1920 gives 959-1920, one at
    // 0-960 stays 0-960.
    const LONG from = std::max<LONG>(start.GetRoundedTicks() - 1, 0), thru = end.GetRoundedTicks();
    if (thru > from) {
        m_ranges[id].AddRange(from, thru);
        // A soft synth sounds what its MIDI tracks play.
        if (midi)
            for (const LONG synth : m_synthTracks) m_ranges[synth].AddRange(from, thru);
    }
    // MIDI clips only lend their range; they are neither hidden nor shown.
    if (midi) return kWalkContinue;
    const GUID clipId = ClipIdOf(stream);
    // A quick refreeze shows the clips the freeze rendered and hides the others again.
    if (!m_group && IsRenderedClip(m_current, stream)) m_show[id].insert(clipId);
    else m_hide[id].insert(clipId);
    return kWalkContinue;
}

BOOL CCmdFreezeTracks::Execute(CTrkEvtSelection* selection) {
    if (!selection->ForEachTrack(this) || !m_renderer) return FALSE;
    const CFreezeOptions options = GetFreezeOptions();
    // The ranges are widened only now, as a soft-synth track's set is complete only after the
    // whole walk.
    for (auto& [id, ranges] : m_ranges) ranges = FreezeRenderRanges(ranges, m_project, options);
    BOOL any = FALSE;
    // Ranges of MIDI tracks do not count, so a selection of MIDI tracks alone fails here.
    for (const auto& [id, ranges] : m_ranges)
        if (m_trackIds.count(id) && ranges.GetCount() > 0) any = TRUE;
    if (!any) return FALSE;
    for (auto& [id, ranges] : m_ranges) {
        // MIDI tracks are not rendered.
        CTrack* track = m_trackIds.count(id) ? FindTrack(id) : nullptr;
        if (!track) continue;
        // The track's width: stereo when one of the clips it renders is, or a soft synth feeds it.
        LONG channels = m_synthTracks.count(id) ? 2 : 1;
        // Capped at two channels: a clip of six makes the render stereo, not six wide.
        for (CStream* clip : ClipsOf(id, m_hide[id])) channels = std::max(channels, std::min<LONG>(ClipChannels(clip), 2));
        CFreezePersist* record = RecordOf(track);
        // The old ids go before new ones are added; if a render fails, Rollback copies the saved
        // list back.
        if (record) record->m_renderedClips.clear();
        for (int i = 0; i < ranges.GetCount(); ++i) {
            const auto* r = ranges.GetRange(i);
            CStream* made = nullptr;
            if (FAILED(m_renderer->RenderTrackRange(track, LONGLONG(r->start) << 16, LONGLONG(r->end) << 16, channels,
                                                    options.fastBounce, TRUE, m_group.get(), &made)))
                return FALSE;
            // Success without a clip is no failure; the range simply adds nothing.
            if (!made) continue;
            const GUID madeId = ClipIdOf(made);
            // The id is kept twice: in m_show for this command's own undo and redo, and in the
            // record so that a later thaw knows the clip.
            if (madeId != GUID_NULL) m_show[id].insert(madeId);
            if (record && madeId != GUID_NULL) record->m_renderedClips.push_back(madeId);
            // Each track is rebuilt at its own clip's width.
            if (!m_channels.count(id)) m_channels[id] = std::max<LONG>(ClipChannels(made), 1);
        }
    }
    // The replaced clips' effects are bypassed, each clip object once.
    for (const auto& [id, ids] : m_hide) {
        ClipIdSet done;
        for (CStream* clip : ClipsOf(id, ids)) {
            if (!done.insert(ClipIdOf(clip)).second) continue;
            CActionSetClipFxBypass* bypass = CActionSetClipFxBypass::Create(clip, TRUE);
            // These bypasses go into the group and are taken back with it, unlike those of
            // SetEffectsBypass. A null bypass means that the clip has nothing to switch.
            if (bypass && !m_group->Add(std::unique_ptr<CUndoAction>(bypass))) return FALSE;
        }
    }
    // No step from here on can make Execute fail. Hiding any earlier would leave clips hidden
    // after a failure, as Rollback does not show them again.
    for (const auto& [id, ids] : m_hide)
        for (CStream* clip : ClipsOf(id, ids)) clip->SetClipFlags(kClipHiddenByFreeze, kClipHiddenByFreeze);
    ApplyFreezeState(1);
    SetLayerCounts(TRUE);
    TellViews();
    return TRUE;
}

void CCmdFreezeTracks::Rollback() {
    // Nothing was hidden yet: the group takes the rendered clips and bypasses back, the records
    // and states go back to what they were.
    if (m_group) m_group->Revert();
    RestoreRecords();
    RestoreLayers();
    m_state = kNew;
}

CString CCmdFreezeTracks::GetName() {
    CString name;
    name.LoadString(kCmdFreezeTracks);
    return name;
}

BOOL CCmdFreezeTracks::Undo() {
    if (m_state != kDone || !m_project) return FALSE;
    // A track gone since: nothing is stepped, so that the group is never undone twice.
    if (!TracksPresent()) return FALSE;
    CDocEditPause pause(m_project, CDocEditPause::kNotify);
    if (m_group) {
        // The order matters: the group first, then the strip settings from the record as the
        // freeze captured it, and only then the older record and the saved layer counts over them.
        if (!m_group->Undo()) return FALSE;
        ApplyClipStates(0);
        ApplyFreezeState(0);
        RestoreRecords();
        RestoreLayers();
    } else {
        ApplyClipStates(2);
        ApplyFreezeState(2);
        // A quick refreeze saved no layer counts, so they are worked out from the clips.
        SetLayerCounts(FALSE);
    }
    TellViews();
    m_state = kUndone;
    return TRUE;
}

BOOL CCmdFreezeTracks::Redo() {
    if (m_state != kUndone || !m_project) return FALSE;
    if (!TracksPresent()) return FALSE;
    CDocEditPause pause(m_project, CDocEditPause::kNotify);
    // The group goes first so that the rendered clips are back on their tracks when
    // ApplyClipStates looks for their ids.
    if (m_group && !m_group->Redo()) return FALSE;
    ApplyClipStates(1);
    ApplyFreezeState(1);
    if (m_group) {
        for (const LONG id : m_trackIds) {
            CFreezePersist* record = RecordOf(FindTrack(id));
            const auto shown = m_show.find(id);
            if (!record || shown == m_show.end()) continue;
            // Undo put back the record from before the freeze, so the list is filled again from
            // m_show.
            record->m_renderedClips.assign(shown->second.begin(), shown->second.end());
        }
    }
    SetLayerCounts(TRUE);
    TellViews();
    m_state = kDone;
    return TRUE;
}

// ---- Thaw ---------------------------------------------------------------------------------------

std::unique_ptr<CCmdThawTracks> CCmdThawTracks::Create(CTrkEvtSelection* selection, IFreezeRenderer* renderer, BOOL full) {
    if (!selection || !selection->GetProject()) return nullptr;
    std::unique_ptr<CCmdThawTracks> command(new (std::nothrow) CCmdThawTracks(selection, renderer, full));
    if (!command || (full && !command->m_group)) return nullptr;
    CWaitCursorScope wait;
    CTransportStopForEdit stopped(command->m_project);
    if (command->Execute(selection)) {
        command->m_state = kDone;
    } else {
        // Reverting the group is enough: Execute changes flags, strips and layers only after its
        // last point of failure.
        if (command->m_group) command->m_group->Revert();
        command.reset();
    }
    if (command) command->m_renderer = nullptr;
    return command;
}

int CCmdThawTracks::OnTrack(CTrkEvtSelection* selection, CTrack* track) {
    m_current = track;
    // A track that was never frozen has nothing to thaw.
    if (!track->IsAudioTrack() || track->GetStrip().GetFreezeMode() == 0) return kWalkContinue;
    // A quick unfreeze acts on a frozen track only.
    if (!m_group && track->GetStrip().GetFreezeMode() != 1) return kWalkContinue;
    // Saved for a quick unfreeze too, since its Undo needs the earlier mode, record and layer
    // count.
    SaveRecord(track);
    m_trackIds.insert(track->GetId());
    return selection->ForEachEventInRange(this, TRUE, TRUE, kStreamsEvery) ? kWalkContinue : kWalkAbort;
}

int CCmdThawTracks::OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) {
    (void)selection;
    (void)index;
    if (!m_current || stream->GetTrack() != m_current || !IsFreezableClip(stream)) return kWalkContinue;
    const LONG id = m_current->GetId();
    const GUID clipId = ClipIdOf(stream);
    // The rendered clips go; of the others only those the freeze hid are shown again, so that a
    // clip added since stays as it is.
    if (IsRenderedClip(m_current, stream)) {
        // The sets mean the same as in a freeze: m_show holds the rendered clips, although a thaw
        // destroys or hides them.
        m_show[id].insert(clipId);
        // A freeze taken back by undo rebuilds the track at its rendered clip's width.
        if (!m_channels.count(id)) m_channels[id] = std::max<LONG>(ClipChannels(stream), 1);
    } else if (stream->TestClipFlags(kClipHiddenByFreeze)) m_hide[id].insert(clipId);
    return kWalkContinue;
}

BOOL CCmdThawTracks::Execute(CTrkEvtSelection* selection) {
    if (!selection->ForEachTrack(this) || m_trackIds.empty()) return FALSE;
    if (m_group) {
        // The destroy steps work on a selection of their own, so the caller's is not handed to
        // them.
        CTrkEvtSelection parking(m_project, selection->GetHistory(), selection->GetDocument());
        for (const auto& [id, ids] : m_show) {
            // ClipsOf returns a list of its own, so destroying clips inside the loop does not
            // upset the iteration.
            for (CStream* clip : ClipsOf(id, ids)) {
                auto destroy = std::unique_ptr<CDestroyStream>(new (std::nothrow) CDestroyStream(clip));
                if (!destroy || !destroy->Do(&parking) || !m_group->Add(std::move(destroy))) return FALSE;
            }
        }
    }
    // A full thaw ends in mode 0. A quick one ends in mode 2, with the rendered clips hidden but
    // still on the track for a quick refreeze.
    const LONG mode = m_group ? 0 : 2;
    ApplyClipStates(mode);
    ApplyFreezeState(mode);
    SetLayerCounts(FALSE);
    TellViews();
    return TRUE;
}

CString CCmdThawTracks::GetName() {
    CString name;
    name.LoadString(m_group ? kCmdThawTracks : kCmdQuickUnfreezeTracks);
    return name;
}

BOOL CCmdThawTracks::Undo() {
    if (m_state != kDone || !m_project) return FALSE;
    if (!TracksPresent()) return FALSE;
    CDocEditPause pause(m_project, CDocEditPause::kNotify);
    // The destroyed clips must be back before the loop below can set their flags.
    if (m_group && !m_group->Undo()) return FALSE;
    // Each track's clips as its state before the thaw had them (a quick unfreeze hides the
    // rendered clips).
    for (const LONG id : m_trackIds) {
        const auto mode = m_savedModes.find(id);
        // Each track returns to its own earlier mode: one that was quickly unfrozen before a full
        // thaw goes back to 2, the others to 1.
        const LONG before = mode != m_savedModes.end() && mode->second == 2 ? 2 : 1;
        ApplyTrackClipStates(id, before);
        // For mode 1 this captures the strip into the live record once more, so RestoreRecords has
        // to follow the loop.
        ApplyTrackFreezeState(id, before);
    }
    // The records as the freeze left them, the rendered clips' ids among them.
    RestoreRecords();
    RestoreLayers();
    TellViews();
    m_state = kUndone;
    return TRUE;
}

BOOL CCmdThawTracks::Redo() {
    if (m_state != kUndone || !m_project) return FALSE;
    if (!TracksPresent()) return FALSE;
    CDocEditPause pause(m_project, CDocEditPause::kNotify);
    // The rendered clips are destroyed again first; the calls below then find only the replaced
    // ones.
    if (m_group && !m_group->Redo()) return FALSE;
    const LONG mode = m_group ? 0 : 2;
    ApplyClipStates(mode);
    ApplyFreezeState(mode);
    SetLayerCounts(FALSE);
    TellViews();
    m_state = kDone;
    return TRUE;
}
