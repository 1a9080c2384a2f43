// The program's link of a track's strip to the rest of the system: the strip's real input filter
// and freeze state; the archived state and pan reach the engine's track through the project's
// audio bridge, and so do the trim and the output; the time offset moves the engine track's clips;
// a MIDI track's effects chain is saved and loaded with its strip.
#pragma once


#include "model/Strip.h"

class COpenMidiInputs;

struct IPortProjectOwner;

class CProjectStripLink final : public IStripLink {
public:
    // ports: who binds a project to the engine's MIDI ports, the engine's host (null: no engine,
    // the ports are free for any project).
    // The inputs are the engine's opened ones (null: none open).
    explicit CProjectStripLink(IPortProjectOwner* ports = nullptr, COpenMidiInputs* inputs = nullptr)
        : m_ports(ports), m_inputs(inputs) {}
    IStripInputFilter* CreateInputFilter() override;
    IStripFreezeState* CreateFreezeState() override;
    BOOL IsSystemTrack(CTrack* track) override;
    BOOL HasAudioBridge(CTrack* track) override;
    // The track's mute bits and key and velocity offsets go to the sequencer's play records at
    // once, so that a change made while the project plays is heard from the next note.
    void RefreshTrackPlayState(CTrack* track) override;
    // No instrument map: the default method.
    LONG GetBankSelectMethod(CTrack*, LONG, LONG) override { return 0; }
    void StoreBankSelectMethod(CTrack*, LONG, LONG, LONG) override {}
    // The engine's track of an audio track plays silence while archived, and keeps the pan.
    void UpdateTrackArchived(CTrack* track, BOOL archived) override;
    void UpdateTrackPan(CTrack* track, double pan) override;
    // Heard from the engine's next buffer.
    void UpdateTrackTrim(CTrack* track, float decibels) override;
    // The engine track's clips are placed again, moved by the offset's ticks.
    void UpdateTrackTimeOffset(CTrack* track, LONG ticks) override;
    // An output that became audio gives the track its engine track; one that became MIDI clears
    // the engine track's input and record arm.
    void UpdateTrackOutput(CTrack* track, LONG output) override;
    // The track's connections follow its output port.
    void NotifyOutputPort(CTrack* track, LONG output) override;
    // The project the MIDI ports play: the one the sequencer engine has, or any while none has
    // them.
    BOOL IsPlayedProject(CTrack* track) override;
    BOOL IsRemoteControlPort(CTrack*, LONG) override { return FALSE; }
    void ResendRemoteState(CTrack*) override {}
    // The bank select and program change go out on the output port at once, so that a patch
    // chosen is heard before anything plays.
    void PreviewPatch(CTrack* track, LONG output, LONG channel, LONG bank, LONG patch, LONG method) override;
    // A rack port (after the opened hardware outputs) names the rack's synth by its instance id;
    // hardware ports have no device id here.
    BOOL GetOutputDeviceId(CTrack* track, LONG output, BOOL softSynthOnly, GUID* id) override;
    BOOL BindsConnections(CTrack*) override { return FALSE; }
    // The open MIDI inputs' device ids, in port order: the keys of the tracks' input filters.
    void GetMidiInDeviceIds(std::vector<LONG>* ids) override;
    BOOL HasMidiFxInsert(CTrack* track) override;
    // The chain's chunk; E_FAIL without an insert.
    HRESULT SaveMidiFx(CTrack* track, IStream* stream) override;
    // Into the track's insert (made for it): 22 when the chunk was read, an effect that cannot be
    // made kept as a placeholder with its saved state (named among the missing components of the
    // project being loaded, else in the log, once per effect); 1 when the chunk is damaged or the
    // insert cannot be made.
    LONG LoadMidiFx(CTrack* track, IStream* stream) override;
    LONG AddFileResult(CTrack*, LONG code) override { return code; }

private:
    IPortProjectOwner* m_ports;
    COpenMidiInputs* m_inputs;
};
