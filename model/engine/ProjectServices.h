// The services a project is created with: what the model asks of the engines and of the program
// around it. The program builds one record in its composition root, each test its own; the
// project keeps a completed copy and its tracks, strips, clips and envelopes reach it through
// their project. An object outside any project (a clip on the clipboard, a track not yet inserted)
// reaches the absent record: it gets each service's failure, never another project's services.
#pragma once

class CSeq;
class CMidiInputMonitor;
class COpenMidiInputs;
class COpenMidiOutputs;
struct IAudEventServices;
struct IClipAudioStretch;
struct IClipEffectsEngine;
struct IClipObjectMaker;
struct IConnectionGroupUpgrade;
struct IEnvelopeRecordLink;
struct IMidiPlugInServices;
struct IPerProjectHostFactory;
struct IProjectEngineObjects;
struct ISeqEffectsBinMaker;
struct ISeqEngineTimeLink;
struct ISeqFileParts;
struct ISeqPlugInQuestion;
struct ISeqProjectFiles;
struct ISeqProjectServices;
struct ISeqTrackServices;
struct ISeqTransportServices;
struct IStripLink;
struct ITrackAutomationLink;
struct ITrackLink;
struct ISeqTrackFilters;
struct ISeqProjectLink;

struct ProjectServices {
    IProjectEngineObjects* engineObjects = nullptr;
    ISeqTransportServices* transport = nullptr;
    // Asked before each plug-in of a file opened in safe mode.
    ISeqPlugInQuestion* plugInQuestion = nullptr;
    ITrackAutomationLink* trackAutomation = nullptr;
    IConnectionGroupUpgrade* connectionGroupUpgrade = nullptr;
    // What the per-project host makes for itself: surface, destinations, effects context, drum
    // maps and their routers.
    IPerProjectHostFactory* hostParts = nullptr;
    // The sequencer engine's side of whole-project work (instruments, banks, patch caches,
    // metronome) and of the tracks' mixer state (port lists, echo, sends).
    ISeqProjectServices* seqProject = nullptr;
    ISeqTrackServices* seqTracks = nullptr;
    // The MIDI plug-in side: the synth rack and the MIDI-effects inserts.
    IMidiPlugInServices* midiPlugIns = nullptr;
    // Envelope recording's record mode, loop and segment thinning.
    IEnvelopeRecordLink* envelopeRecord = nullptr;
    // What a track makes and asks of the rest of the program (notation, connection holders, the
    // bridge); a track takes it when it is made.
    ITrackLink* trackLink = nullptr;
    // Clip effects: effects bin nodes, MIDI-effects chains and the clip render filter.
    IClipEffectsEngine* clipEffects = nullptr;
    // What a track's mixer strip tells the engine and asks of its track; the strip takes it when
    // its track is made.
    IStripLink* stripLink = nullptr;
    // The readers and writers of the project's file formats.
    ISeqProjectFiles* projectFiles = nullptr;
    // The sequencer engine's side of the project's time base: its position, the project bound to
    // it, its tempo and timer preset.
    ISeqEngineTimeLink* engineTime = nullptr;
    // The wrappers over effects chains that copy one track's effects into another's.
    ISeqEffectsBinMaker* effectsBins = nullptr;
    // What makes each new stream's clip object; the model's own when empty, in the absent record
    // too, since a clip object needs nothing outside the model.
    IClipObjectMaker* clipObjects = nullptr;
    // The parts of the project body that engine objects outside the model write and read (the
    // audio data, the automation document, the engine's children and sections).
    ISeqFileParts* fileParts = nullptr;
    // What makes, reads and points at files the project's audio events: the project's clips.
    IAudEventServices* audioEvents = nullptr;
    // The sequencer core's per-track playback filters, which a strip forwards while the engine
    // plays its project.
    ISeqTrackFilters* trackFilters = nullptr;
    // The stretch of the project's audio clips into new audio (Length and Fit to Time asked to
    // stretch audio).
    IClipAudioStretch* clipStretch = nullptr;
    // The sequencer engine's opened outputs and project link the program's views and commands
    // number the project's ports over; empty: none open, the absent link.
    COpenMidiOutputs* openOutputs = nullptr;
    ISeqProjectLink* projectLink = nullptr;
    // The engine's opened inputs the project's input menus, effects and live input number the
    // inputs by; empty: none open.
    COpenMidiInputs* openInputs = nullptr;
    // The engine's input observers, which a bank receive of the project listens among; empty:
    // nothing is received.
    CMidiInputMonitor* inputMonitor = nullptr;
};

// A copy with every empty slot filled by its absent object, which answers the failure its caller
// expects and logs once.
ProjectServices CompleteProjectServices(const ProjectServices& given);
// Every slot absent.
const ProjectServices& AbsentProjectServices();
// The project's record; the absent one for null.
const ProjectServices& ProjectServicesOf(const CSeq* project);
// Whether the slot holds the absent port lists: stored routes are only checked against an
// engine's real lists, never cleared for want of an engine.
bool IsAbsentPortLists(const ISeqTrackServices* services);
// Whether the slot holds the absent file parts: without them no project body is written or read,
// so that no file ever lacks the engine's data.
bool IsAbsentFileParts(const ISeqFileParts* parts);
