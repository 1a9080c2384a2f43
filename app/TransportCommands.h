// The main frame's transport commands over the program's transport: play (or stop while
// playing), stop, stop and rewind, record (or end the recording), play-or-stop and its
// alternate, whose stop places the now time the other way, and play-selection. The project
// is the one bound to the sequencer while playing, else the active project.
#pragma once

#include <functional>
#include <vector>

#include "commands/undo/WipeAction.h"

#include "model/SeqSettingsRecords.h"
#include "platform/win/Types.h"

class CAppTransport;
class CProgramSeqEngine;
class CFenwirthDoc;
class CSeq;
class CRecordStreams;
class CUndoAutomationRecord;

class CTransportCommands;
// The running program's transport commands (null without a program or a transport), and whether
// it plays or records.
CTransportCommands* ProgramTransport();
// What a recording of the project would take: MIDI (an armed track that is not an audio track,
// or, while no track is armed, the current track) and sound (an armed audio track).
struct RecordingTakes {
    BOOL midi = FALSE;
    BOOL audio = FALSE;
};
RecordingTakes WhatARecordingTakes(CSeq* project);
// A recording that takes MIDI alone takes nothing while no MIDI input is open.
BOOL TakesNothingWithoutMidiInput(const RecordingTakes& takes);

BOOL IsProgramPlaying();
BOOL IsProgramRecording();

class CTransportCommands {
public:
    static constexpr UINT kRecord = 32796;
    static constexpr UINT kPlay = 32797;
    static constexpr UINT kStopAndRewind = 32798;
    static constexpr UINT kStop = 32799;
    static constexpr UINT kPlayStop = 33652;
    static constexpr UINT kPlayStopAlternate = 33842;
    // Plays the range of the active document's selected clips once with the other clips muted
    // (or stops while playing); the stop, by the user or at the range's end, unmutes them, puts
    // the loop settings back as they were and rewinds.
    static constexpr UINT kPlaySelection = 33928;
    // Loop on or off (both of its switches together), the now time to the marker before or after
    // it, one of the tempo map's three timer ratios in use, and every MIDI output silenced.
    static constexpr UINT kLoopToggle = 32953;
    static constexpr UINT kPreviousMarker = 32823;
    static constexpr UINT kNextMarker = 32824;
    static constexpr UINT kFirstTempoRatio = 32774;
    static constexpr UINT kLastTempoRatio = 32776;
    static constexpr UINT kPanic = 32822;
    // Automatic punch on or off (two ids: the menu's and a bar's); punch to the selection turns it
    // on over the selected time, for the envelopes as well.
    static constexpr UINT kAutoPunch = 32954;
    static constexpr UINT kAutoPunchAlt = 34087;
    static constexpr UINT kPunchToSelection = 32976;
    // The envelopes' punch over the selected time: never offered (Punch to Selection sets the
    // envelopes' punch mode with the record range).
    static constexpr UINT kAutomationPunchToSelection = 33618;
    // A bar's button with an enable rule only: a project to play, not recording.
    static constexpr UINT kTransportBarSpare = 33022;
    // While a loop recording runs, the newest finished pass's take dropped; a beep without one.
    static constexpr UINT kUndoLastTake = 32902;
    // The record options dialog over the project's record settings.
    static constexpr UINT kRecordOptions = 32901;
    // The automation record mode and punch range; the auto-shuttle record (switches and range).
    static constexpr UINT kAutomationRecordOptions = 33547;
    static constexpr UINT kAutoShuttleOptions = 32900;
    // The audio engine started or stopped with the transport standing (a track's input echo
    // starts it); checked while it runs.
    static constexpr UINT kAudioEngine = 33614;
    // Playback that records the armed envelopes (again: its stop), offered while no track is
    // armed and some parameter is; every parameter armed for it (the tracks disarmed), or none.
    static constexpr UINT kRecordAutomation = 33549;
    static constexpr UINT kArmAllAutomation = 33440;
    static constexpr UINT kDisarmAllAutomation = 33439;
    // The automation mode switched between live and read/write; checked while not live.
    static constexpr UINT kAutomationReadWrite = 33444;
    // The armed parameters' values now written into their envelopes, as one undo step.
    static constexpr UINT kAutomationSnapshot = 33436;

    // engine: the program's sequencer engine; the transport plays MIDI through it while it runs
    // (null: audio only).
    explicit CTransportCommands(CAppTransport* transport, CProgramSeqEngine* engine = nullptr)
        : m_transport(transport), m_engine(engine) {}
    CTransportCommands(const CTransportCommands&) = delete;
    CTransportCommands& operator=(const CTransportCommands&) = delete;
    // The sequencer engine the commands drive (null when made without one).
    CProgramSeqEngine* Engine() const { return m_engine; }

    static BOOL IsTransportCommand(UINT id);
    // active: the active document's project (null: none). FALSE for an id that is not ours or a
    // command that did nothing.
    BOOL Execute(UINT id, CSeq* active);
    BOOL IsEnabled(UINT id, CSeq* active);
    // active: as for Execute; only the option commands' checks need it.
    BOOL IsChecked(UINT id, CSeq* active = nullptr);
    // The idle step: a playback that ended by itself is stopped here. TRUE when it did.
    BOOL Idle();
    // The idle step after each message: the sequencer's MIDI thru table follows what the message
    // may have changed of the bound project's tracks.
    void RefreshThruRoutes();
    BOOL IsPlaying();
    BOOL IsRecording();
    // The sequencer hears MIDI input while stopped only once a project is bound to it, which a
    // start of the transport otherwise does first: the project bound now, unless the transport
    // runs or the sequencer is busy. With keepBound, a project already bound stays (the program's
    // one input monitor hears for every project whichever is bound).
    void HearInputWhileStopped(CSeq* project, BOOL keepBound = FALSE);
    // Scrubbing the project (it takes the engines first) from the position, toward the targets
    // given after, and its end; the engine's position while it scrubs. Positions are samples.
    // FALSE when the engine is closed or refused.
    BOOL BeginScrub(CSeq* project, LONG position);
    BOOL ScrubTo(LONG position);
    BOOL EndScrub();
    BOOL GetScrubPosition(LONGLONG* samples);
    // The project the transport plays; null while it does not.
    CSeq* PlayingProject();
    BOOL IsPlayingSelection() const { return m_playSelection != nullptr; }
    // Whether a panic first ends every key on every channel ("PanicStrength"); the default reads
    // the program's INI file.
    void SetPanicStrengthSource(std::function<BOOL()> source) { m_panicStrength = std::move(source); }
    // New loop and now-time settings for a project (the transport bar, the loop bar, the rulers
    // and playing the selection give them): nothing while recording with something that follows
    // the transport on its own; while nothing of the project runs, inside an edit pause; while it
    // runs, without a stop only where the streams can follow, else under a transport stop that
    // starts again from the now time (the loop's start when the new loop ends before it). FALSE
    // when nothing was changed.
    BOOL ApplyShuttleProps(CSeq* project, const CSeqShuttleProps& props);
    // Both loop switches of the project on or off (TRUE when they already were), the document
    // marked modified.
    BOOL SetLoop(CSeq* project, BOOL on);
    // The program-wide echo track (the track MIDI input echoes through while its own echo is
    // off), kept here and handed to the sequencer while it runs.
    void SetEchoCurrentTrack(LONG trackId);
    LONG GetEchoCurrentTrack() const { return m_echoTrack; }
    // The window and registered message incoming time code is posted to (null: none).
    void SetTimeCodeNotify(HWND window, UINT message);
    // The hardware MIDI outputs closed for other programs (TRUE) or opened again (FALSE), while
    // the sequencer engine runs.
    void CloseMidiOutputs(BOOL close);
    // While the sequencer plays: its position in ticks.
    BOOL GetPlayingTick(LONG* tick);
    // Where a stop leaves the now time ("StickyNow"): on, a stop goes back to where playback
    // started; off, the now time stays where it stopped and becomes the rewind position. The
    // default asks the program's options (on without a program).
    void SetStickyNowSource(std::function<BOOL()> source) { m_stickyNow = std::move(source); }
    BOOL IsStickyNow() const;
    // Whether Shift is held as a stop and rewind runs (with the loop armed, playback starts
    // again). The default reads the keyboard state of the interface thread.
    void SetShiftSource(std::function<BOOL()> source) { m_shift = std::move(source); }

private:
    BOOL Play(CSeq* active);
    // The option commands (their own file): the project is the one playing, else the active one.
    BOOL ExecuteOption(UINT id, CSeq* project);
    BOOL IsOptionEnabled(UINT id, CSeq* project);
    BOOL IsOptionChecked(UINT id, CSeq* project);
    BOOL ToggleLoop(CSeq* project);
    BOOL JumpToMarker(CSeq* project, BOOL next);
    BOOL PunchToSelection(CSeq* project);
    BOOL AutomationPunchToSelection(CSeq* project);
    BOOL UndoLastTake();
    // The live input's takes of the recording in progress; null without an engine.
    CRecordStreams* LiveRecordStreams();
    BOOL RecordOptions(CSeq* project);
    BOOL AutoShuttleOptions(CSeq* project);
    BOOL Panic();
    BOOL ToggleAudioEngine(CSeq* project);
    BOOL RecordAutomation(CSeq* project);
    BOOL ArmAllAutomation(CSeq* project, BOOL arm);
    BOOL ToggleAutomationMode(CSeq* project);
    BOOL AutomationSnapshot(CSeq* project);
    // Stops what plays and places the now time as a stop asked for by the user does; alternate
    // swaps keeping and going back.
    BOOL StopByUser(BOOL alternate);
    // engineStopped: the sequencer had stopped, or was stopping, on its own before the user did.
    void PlaceNowAfterStop(CSeq* project, BOOL alternate, BOOL engineStopped);
    // After playback ended by itself at the project's end.
    void PlaceNowAfterEnd(CSeq* project);
    void Choose(CSeq* active);
    BOOL StopAndRewind(BOOL playing, CSeq* active);
    BOOL IsShiftHeld() const;
    BOOL PlaySelection(CSeq* active);
    // After the stop of a selection's playback: TRUE when there was one (the now time placed).
    BOOL EndPlaySelection();
    // After a stop: the clips the recording pass made become one undo step of their project, and
    // the envelopes it wrote another.
    void FileRecordedTakes();
    // The envelopes a recording pass of the project may write, registered for their undo step
    // before it starts (nothing when no parameter is armed); ended with the pass, or cancelled
    // (the envelopes as before) when the pass does not start.
    void BeginAutomationRecord(CSeq* project);
    void EndAutomationRecord(BOOL cancel);
    // In replace mode without automatic punch a pass replaces what lay under it on the tracks it
    // records to, from where recording started to where it ended.
    // TRUE when a range was opened.
    BOOL OpenReplaceRange(CSeq* project);
    void CloseReplaceRange();
    // A replace-mode pass without automatic punch silences the tracks it records to (the armed
    // ones) while it runs, so what it replaces is not heard under it.
    // The end of the pass lets them be heard again; the stop clears the mark on every track.
    void MuteForRecording(CSeq* project);
    void UnmuteRecorded(BOOL everyTrack);
    // With no track armed a pass records to the document's current track, unless it is an audio
    // track: it is armed for the pass and disarmed once the pass is filed, its MIDI inputs as
    // they were.
    void ArmCurrentForPass(CSeq* project);
    void DisarmPassTrack();
    // The pass as one undo step of its project: its loop takes laid out, what it replaces wiped
    // and its takes filed.
    void FilePass(CFenwirthDoc* doc, const std::vector<CStream*>& takes);
    CAppTransport* m_transport;
    // The project whose selection plays, and its loop settings from before.
    CSeq* m_playSelection = nullptr;
    CSeqShuttleProps m_savedShuttle;
    CProgramSeqEngine* m_engine;
    LONG m_echoTrack = -1;
    std::function<BOOL()> m_stickyNow;
    std::function<BOOL()> m_shift;
    std::function<BOOL()> m_panicStrength;
    CUndoAutomationRecord* m_automationPass = nullptr;
    // The playback was started to record automation; every stop clears it.
    BOOL m_automationRecording = FALSE;
    CSeq* m_automationProject = nullptr;
    std::vector<CWipeRecRange> m_replaceRanges;
    CSeq* m_replaceProject = nullptr;
    std::vector<LONG> m_recordMuted;
    CSeq* m_recordMutedProject = nullptr;
    CSeq* m_passArmedProject = nullptr;
    LONG m_passArmedTrack = -1;
    BOOL m_passArmedHadInput = FALSE;
};
