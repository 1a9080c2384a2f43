// The mixer strip of a track: output and input routing, MIDI channel, bank, patch and bank select
// method, key, velocity and time offsets, volume trim, archive, solo, record and mute state,
// input echo, the MIDI input filter and the freeze state. Embedded in its track and saved as a
// child chunk of the track. What the strip tells the engine goes through the strip link of its
// track's services; with the absent one (or without an audio bridge, as the link answers) the
// setters only store.
#pragma once

#include <vector>

#include "foundation/SharedField.h"
#include "foundation/persist/PersistStream.h"
#include "model/MidiArith.h"
#include "platform/com/Guid.h"

class CTrack;
class CSeq;
class CXTime;
struct IAudioProcessor;
struct IFxChain;
struct StripEchoRoute;


// The strip's MIDI input filter: per MIDI input device a 16-bit channel mask, persisted.
struct IStripInputFilter {
    virtual ~IStripInputFilter() = default;
    virtual IPersistStreamInit* GetPersistFace() = 0;
    virtual void Reset() = 0;  // clears the device map
    virtual void SetChannelMask(LONG device, DWORD mask) = 0;
    virtual WORD GetChannelMask(LONG device) = 0;
    virtual BOOL HasAnyInput() = 0;
    virtual void CopyFrom(IStripInputFilter* other) = 0;
};

// The strip's freeze state, persisted; holds the mode word SetFreezeMode also writes.
struct IStripFreezeState {
    virtual ~IStripFreezeState() = default;
    virtual IPersistStreamInit* GetPersistFace() = 0;
    virtual void SetMode(LONG mode) = 0;
    virtual void CopyFrom(IStripFreezeState* other) = 0;
};

// What the strip asks of its track, project and the engine.
struct IStripLink {
    virtual IStripInputFilter* CreateInputFilter() = 0;
    virtual IStripFreezeState* CreateFreezeState() = 0;

    virtual BOOL IsSystemTrack(CTrack* track) = 0;
    // The track's project has an audio bridge (the engine-side setters need one).
    virtual BOOL HasAudioBridge(CTrack* track) = 0;
    virtual void RefreshTrackPlayState(CTrack* track) = 0;
    // The instrument map's bank select method for (output, channel), and its store.
    virtual LONG GetBankSelectMethod(CTrack* track, LONG output, LONG channel) = 0;
    virtual void StoreBankSelectMethod(CTrack* track, LONG output, LONG channel, LONG method) = 0;
    // Bridge updates of the engine track.
    virtual void UpdateTrackArchived(CTrack* track, BOOL archived) = 0;
    // The strip's pan as it now stands (0 left, 0.5 centre, 1 right).
    virtual void UpdateTrackPan(CTrack* track, double pan) = 0;
    virtual void UpdateTrackTrim(CTrack* track, float decibels) = 0;
    virtual void UpdateTrackTimeOffset(CTrack* track, LONG ticks) = 0;
    virtual void UpdateTrackOutput(CTrack* track, LONG output) = 0;
    // The track's remote-connection holder is told of a new output port.
    virtual void NotifyOutputPort(CTrack* track, LONG output) = 0;
    // Patch sends: TRUE when the track's project is the one the engine plays and no load runs.
    virtual BOOL IsPlayedProject(CTrack* track) = 0;
    virtual BOOL IsRemoteControlPort(CTrack* track, LONG output) = 0;
    virtual void ResendRemoteState(CTrack* track) = 0;
    virtual void PreviewPatch(CTrack* track, LONG output, LONG channel, LONG bank, LONG patch, LONG method) = 0;
    // The 16-byte identifier of the port's output device; FALSE when the port list has none.
    // softSynthOnly: only a soft-synth output device of a soft-synth port counts.
    virtual BOOL GetOutputDeviceId(CTrack* track, LONG output, BOOL softSynthOnly, GUID* id) = 0;
    // The project binds connections and no project is being loaded.
    virtual BOOL BindsConnections(CTrack* track) = 0;
    virtual void GetMidiInDeviceIds(std::vector<LONG>* ids) = 0;
    // The track's MIDI-effects insert: whether one exists, its chain written to and read from the
    // stream (the reader's status: 22 success, 9 and above warnings).
    virtual BOOL HasMidiFxInsert(CTrack* track) = 0;
    virtual HRESULT SaveMidiFx(CTrack* track, IStream* stream) = 0;
    virtual LONG LoadMidiFx(CTrack* track, IStream* stream) = 0;
    // The project's treatment of a load status (CSeq::AddFileResult).
    virtual LONG AddFileResult(CTrack* track, LONG code) = 0;

protected:
    ~IStripLink() = default;
};

class CStrip : public COVKPersistObject {
public:
    // A null link is the absent one.
    CStrip(CTrack* track, LONG initialOutput, IStripLink* link = nullptr);
    CStrip(const CStrip& source);
    CStrip& operator=(const CStrip&) = delete;
    ~CStrip() override;

    void CopyTo(CStrip& target) const;
    // Every field, the input filter and freeze state included: the state a failed load of the
    // owner puts back.
    void CopyStateFrom(const CStrip& other) { CopyAllFrom(other); }

    BOOL IsInlineOnly() override { return FALSE; }
    // A failed load leaves the strip as it was.
    STDMETHOD(Load)(IStream* stream) override;
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

    // ---- Getters -------------------------------------------------------------------------------
    LONG GetOutput() const { return m_output; }
    LONG GetChannel() const { return m_channel; }
    LONG GetTimeOffset() const { return m_timeOffset; }
    BOOL IsArchived() const { return m_archived; }
    // Which of the track's mute buttons its strips show: 0 the mute button, else the button of
    // the automatable mute parameter. Kept while the project is open; the file has no place for it.
    LONG GetMuteMode() const { return m_muteMode; }
    void SetMuteMode(LONG mode) { m_muteMode = mode; }
    BOOL GetSolo() const { return m_solo; }
    LONG GetAudioRouteValue() const { return m_audioRouteValue; }
    BOOL GetRecordArm() const { return m_recordArm; }
    BYTE GetMuteBits() const { return m_muteBits; }
    LONG GetFreezeMode() const { return m_freezeMode; }
    LONG GetKeyOffset() const { return m_keyOffset; }
    LONG GetVelocityOffset() const { return m_velocityOffset; }
    double GetTrim() const { return m_trim; }
    LONG GetBankSelectMethod() const { return m_bankSelectMethod; }
    LONG GetBank() const { return m_bank; }
    LONG GetPatch() const { return m_patch; }
    LONG GetInput() const { return m_input; }
    LONG GetInputEcho() const { return m_inputEcho; }
    const GUID& GetSynthClassId() const { return m_synthClassId; }
    CTrack* GetTrack() const { return m_track; }
    IStripLink* GetLink() const { return m_link; }
    IStripInputFilter* GetInputFilter() const { return m_inputFilter; }
    IStripFreezeState* GetFreezeState() const { return m_freeze; }

    // ---- Setters -------------------------------------------------------------------------------
    void SetChannel(LONG channel);
    void SetArchived(BOOL archived);
    // Values outside -127..127 are ignored.
    void SetKeyOffset(LONG offset);
    void SetVelocityOffset(LONG offset);
    // Kept within 0..1 (0.5 is 0 dB, the engine gets (trim - 0.5) x 36 dB); NaN is refused.
    BOOL SetTrim(double trim);
    void SetBank(LONG bank);
    void SetPatch(LONG patch);
    void SetBankSelectMethod(LONG method);
    void SetTimeOffset(const LONG* ticks);
    LONG SetOutputPort(LONG output);
    HRESULT SetFreezeMode(LONG mode);
    void SendPatch();
    void SetAudioRouteValue(LONG value) { m_audioRouteValue = value; }
    // The phase word of an audio track: 0 inverted, any other value normal (1 for a new track);
    // the engine's track record takes it as it is.
    LONG GetPhase() const { return m_phase; }
    void SetPhase(LONG phase);
    // The channel mode an audio track plays in: 1 mono, 2 stereo (a route value of 0, a new
    // track's, is stereo). The engine's track record is rebuilt first: E_INVALIDARG for another
    // mode, E_FAIL without an engine record, the rebuild's failure; the mode is stored only when
    // the record took one (the other mode when it refused the one asked for).
    LONG GetChannelMode() const { return m_audioRouteValue == 1 ? 1 : 2; }
    HRESULT SetChannelMode(LONG mode);

    // ---- Solo and mute -------------------------------------------------------------------------
    // Mute bits: 1 explicit, 2 mute automation, 4 implied by solo elsewhere, 8 transport and
    // recording, 16 scrub. The engine track is hard muted from 8 up.
    enum : BYTE { kMuteExplicit = 1, kMuteAutomation = 2, kMuteBySolo = 4, kMuteTransport = 8, kMuteScrub = 16 };
    // The mutes that last only while a recording pass or the scrub tool runs: a file keeps none.
    static constexpr BYTE kMuteWhileRunning = kMuteTransport | kMuteScrub;
    // Another track of the project is soloed and this one is not.
    BOOL IsMutedBySolo();
    void SetSolo(BOOL solo);
    // (old | setBits) & ~clearBits, bit 2 recomputed; touching bit 1 tells the mute automation
    // (E_FAIL without a mute group; the bits are stored in every case).
    HRESULT SetMuteState(BYTE setBits, BYTE clearBits);
    // Recomputes bits 1 and 2 (mute automation at the project's now time) and returns the byte.
    void GetMuteStateBits(BYTE* out);
    // The same without storing it.
    BYTE CurrentMuteStateBits();
    // The bits with bit 1 as given: the play thread's read, which takes no lock of the mute group
    // and reads no now time (the automation's state comes with the published tracks).
    BYTE MuteStateBitsWith(BOOL automated);
    // The mute group's value at the time is above 0.5.
    BOOL IsMuteAutomationOn(const CXTime& time);

    // ---- Record arm, input and echo -----------------------------------------------------------
    // Arming without an input opens one: every channel of every MIDI input device, or an audio
    // input chosen from the pan (no usable one leaves the strip disarmed).
    void SetRecordArm(BOOL arm);
    // Taken modulo the project's inputs (-1 when it has none).
    void SetInput(LONG input);
    void SetInputEcho(LONG echo);
    // A short MIDI message (status in the low byte) arrived at an input port: echoed through the
    // track's output with its channel, key and velocity offsets when the track echoes it.
    void EchoShortMsg(DWORD message, LONG inputPort);
    // What that echo decides from, for the engine's thru table.
    void GetEchoRoute(StripEchoRoute* route);
    // The same without asking the project whether the output can send (canSend stays false).
    void GetEchoSettings(StripEchoRoute* route);
    // A MIDI output whose MIDI-effects insert holds a plug-in.
    BOOL HasActiveMidiFx();

    // ---- Engine side ---------------------------------------------------------------------------
    // The audio-graph node of the track's engine track; null without one.
    IAudioProcessor* GetTopologyNode();
    // The track's effects chain (no reference added): an audio track's node's effects bin (FALSE
    // without audio bridge or node), else the project's MIDI-effects chain for the track, made
    // when create is set (project null: the track's own).
    BOOL GetEffectsInsert(IFxChain** out, BOOL create, CSeq* project);

    // ---- Values held in automation --------------------------------------------------------------
    // The group's current value; without a group the remembered value (0.0 when none).
    double GetVolume();
    double GetPan();
    // Values outside 0..1 (and NaN) are ignored, as is the system track.
    void SetVolume(double value);
    void SetPan(double value);
    // Whether a MIDI track's volume or pan group sends its value (a set value switches it on); an
    // undo puts the switch back as it was. TRUE for a track without that group.
    BOOL IsAutomatedValueEnabled(bool pan);
    void EnableAutomatedValue(bool pan, BOOL enabled);
    // A starting controller of a MIDI track as a file gives it (7 volume, 10 pan, 91 reverb send,
    // 93 chorus send; 0..1): its group is enabled and takes the value; a track without that group
    // remembers the value as an enabled one. FALSE for another number, a value outside 0..1, an
    // audio or the system track.
    BOOL SetStartingController(LONG number, double value);
    // TRUE and the value (0..1) when the controller's group is enabled or an enabled value is
    // remembered for it.
    BOOL GetStartingController(LONG number, double* value);
    // -127..127 from the offset group's value at the time; 0 without group.
    LONG GetKeyOffsetAutomationAt(const CXTime& time);
    LONG GetVelocityOffsetAutomationAt(const CXTime& time);
    LONG GetKeyOffsetAutomation();
    LONG GetVelocityOffsetAutomation();

    // ---- Playback filters of the sequencer core (only for the project the engine plays) ----------
    void SetNoteFilter(BOOL enable, LONG channel, LONG key);
    void SetKeyAftertouchFilter(BOOL enable, LONG channel, LONG key);
    void SetControllerFilter(BOOL enable, LONG channel, LONG controller);
    void SetRpnFilter(BOOL enable, LONG channel, LONG parameter);
    void SetNrpnFilter(BOOL enable, LONG channel, LONG parameter);
    void SetWheelFilter(BOOL enable, LONG channel);
    void SetChannelAftertouchFilter(BOOL enable, LONG channel);
    void SetOutputRaw(LONG output) { m_output = output; }

    WORD m_channelTableA[16];
    WORD m_channelTableB[16];

private:
    // The project of the strip's track; null without track or project.
    CSeq* GetProject() const;
    // Tells the project its published tables are behind the patch.
    void NotePatchEdit();
    // The input chosen for an audio strip without one, applied when the project has it.
    void ChooseAudioInput();
    void OpenAllMidiInputs();
    double GetAutomatedValue(bool pan);
    void SetAutomatedValue(bool pan, double value);
    LONG GetOffsetAutomationAt(bool velocity, const CXTime& time);
    HRESULT SerializeVersion0(CPersistArchive* ar);
    HRESULT SerializeEffects(CPersistArchive* ar);
    // Every field, the filter and freeze state included (for the snapshot of a load).
    void CopyAllFrom(const CStrip& other);

    // Read by the play thread and live echo while the editing thread sets them.
    CSharedField<LONG> m_output;
    CSharedField<LONG> m_channel = -1;
    CSharedField<LONG> m_timeOffset = 0;
    CSharedField<BOOL> m_archived = FALSE;
    LONG m_muteMode = 0;
    CSharedField<BOOL> m_solo = FALSE;
    LONG m_audioRouteValue = 0;
    BOOL m_recordArm = FALSE;
    CSharedField<BYTE> m_muteBits = static_cast<BYTE>(0);
    LONG m_freezeMode = 0;
    IStripFreezeState* m_freeze = nullptr;
    BOOL m_flagV3 = FALSE;
    LONG m_keyOffset = 0;
    LONG m_velocityOffset = 0;
    double m_trim = 0.5;
    // The patch: the editing thread's own (the play thread reads the published copy).
    LONG m_bankSelectMethod = 0;
    LONG m_bank = -1;
    LONG m_patch = -1;
    LONG m_input = -1;
    GUID m_synthClassId = {};
    CTrack* m_track;
    IStripLink* m_link;
    LONG m_inputEcho = 0;
    IStripInputFilter* m_inputFilter = nullptr;
    LONG m_phase = 1;
};
