// Command ids of the main frame's own commands.
#pragma once

#include "platform/win/Types.h"

constexpr UINT kCmdGoToTime = 32905;
// The project's metronome switches and its settings page.
constexpr UINT kCmdMetronomePlayback = 33137;
constexpr UINT kCmdMetronomeRecording = 33138;
constexpr UINT kCmdMetronomeAudio = 33147;
constexpr UINT kCmdMetronomeMidi = 33148;
constexpr UINT kCmdMetronomeOptions = 33149;
constexpr UINT kCmdCountInMeasures = 33151;
constexpr UINT kCmdCountInBeats = 33152;
constexpr UINT kCmdMidiActivityMonitor = 32889;
constexpr UINT kCmdGoToSelectionStart = 32906;
constexpr UINT kCmdGoToSelectionEnd = 32907;
constexpr UINT kCmdRewind = 32908;
constexpr UINT kCmdGoToEnd = 32909;
constexpr UINT kCmdPreviousMeasure = 32910;
constexpr UINT kCmdNextMeasure = 32911;
constexpr UINT kCmdAllTracksMute = 33282;
constexpr UINT kCmdAllTracksSolo = 33283;
constexpr UINT kCmdAllTracksArm = 33284;
constexpr UINT kCmdCropMidi = 33815;
// The drop options page in a sheet of its own.
// The default fade curves (33717 to 33722) and the crossfade pairs (33723 to 33731).
constexpr UINT kCmdFirstFadeCurve = 33717;
constexpr UINT kCmdLastFadeCurve = 33731;
// The lock symbol a maximised locking frame puts at the menu bar's right end.
constexpr UINT kCmdLockSymbol = 33588;
// The Insert popup's first item, and the item its track templates take the place of.
constexpr UINT kInsertAudioTrackCommand = 33445;
constexpr UINT kImportTrackTemplateCommand = 34102;
