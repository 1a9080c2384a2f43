// The Track menu's switches of a track's state for the tracks it acts on: every track selected by
// itself and the current track. A switch turns every target off when all of them are on, else
// turns them all on; the queries give the menu's check marks. Mute and archive, from the menu or
// a strip's mute button, are steps of the undo history.
#pragma once

#include <vector>

#include "platform/win/GuidType.h"
#include "platform/win/Types.h"

class CFenwirthDoc;

enum class TrackToggle { Mute, Solo, Arm, Archive, InputEcho };

// The menu command of each switch and back (FALSE for another id).
UINT TrackToggleCommand(TrackToggle toggle);
BOOL TrackToggleFromCommand(UINT id, TrackToggle* out);

// The targets in display order (never the reserved track).
std::vector<LONG> TrackToggleTargets(CFenwirthDoc* doc);
// Whether the track commands may run now: not while the transport records, and only with selected
// tracks or a current track the project still holds.
BOOL IsTrackCommandEnabled(CFenwirthDoc* doc);
// At least one target, and every target has the state on.
BOOL AllTargetsOn(CFenwirthDoc* doc, TrackToggle toggle);
// Switches the targets; the views hear of it. Record arm does nothing while recording.
void ToggleTrackState(CFenwirthDoc* doc, TrackToggle toggle);
// The same switch set to on or off on the tracks given (each an existing track), as a folder
// strip's buttons switch its members.
void SetTrackState(CFenwirthDoc* doc, TrackToggle toggle, const std::vector<LONG>& targets, BOOL on);
// The project document's switches: two of its output settings, and the automation offset mode.
constexpr UINT kCmdOutputSwitch1 = 33822, kCmdOutputSwitch2 = 33823;
constexpr UINT kCmdAutomationOffset = 33657, kCmdAutomationOffsetAlt = 33658;
// Input monitoring over the whole project: the echo of every track that cannot be armed to record
// sound (the MIDI tracks, and audio tracks a synth feeds) switched off when any of them echoes,
// else on, with the transport stopped once for all of them.
constexpr UINT kCmdInputMonitoring = 33828;
std::vector<LONG> InputMonitoringTracks(CFenwirthDoc* doc);
BOOL IsInputMonitoringOn(CFenwirthDoc* doc);
void ToggleInputMonitoring(CFenwirthDoc* doc);
// The track's parameter group of a mute, solo or record-arm switch takes the value, so automation
// and every bound control follow; FALSE when the track has none.
BOOL NotifyTrackSwitchGroup(CFenwirthDoc* doc, LONG trackId, TrackToggle which, double value);

// Whether automation recording is armed for a strip's parameters: any of the project's parameter
// groups of that container class and number is record-enabled (FALSE, S_FALSE, when none is).
HRESULT IsStripAutomationArmed(CFenwirthDoc* doc, const GUID& container, LONG id, BOOL* armed);
// Arms or disarms recording on every such group; S_FALSE when the strip has none.
HRESULT SetStripAutomationArmed(CFenwirthDoc* doc, const GUID& container, LONG id, BOOL arm);
// The Track menu's automation write switch (33572): every target track armed, and the switch.
BOOL AllTargetsAutomationArmed(CFenwirthDoc* doc);
void ToggleTargetsAutomationArmed(CFenwirthDoc* doc);

// The saved switches of one track, taken before a change so that the change can be filed as one
// step of the undo history.
struct TrackSwitches {
    LONG id;
    bool mute, solo, arm, archived;
};
// Every track's, in display order.
std::vector<TrackSwitches> TakeTrackSwitches(CFenwirthDoc* doc);
// Files what changed since `before` as one undo step named by the string id: undone, every track
// that changed gets its switches back; redone, the ones it had after the change. FALSE, with
// nothing filed, when no track changed or the history refused the step (the change is then taken
// back).
BOOL FileTrackSwitchStep(CFenwirthDoc* doc, const std::vector<TrackSwitches>& before, UINT nameId);
// The name of the step of a mute or an archive.
UINT TrackSwitchStepName(TrackToggle toggle);
