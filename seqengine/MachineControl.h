// Machine control commands to an external recorder that follows the project: locate, deferred
// play, stop, pause, record strobe and exit, and punch points programmed as events of the
// machine. Every command does nothing for a project without MMC output (IsOutputOn). Each engine
// has its own, made by whoever makes the engine with the engine's project link and settings;
// it runs on the editing thread.
#pragma once

#include <initializer_list>

#include "platform/win/Types.h"
#include "seqengine/MmcMessage.h"

class CSeq;
struct ISeqProjectLink;

// What the transport tells the commands that depend on it.
struct MmcTransportState {
    BOOL playing = FALSE;
    BOOL punch = FALSE;  // a punch region is set
    LONG punchIn = 0;
    LONG punchOut = 0;
    LONG now = 0;
};

class CMachineControl {
public:
    // link: the engine's project link (null: the absent one, MMC output off). settings: what the
    // sender reads (null: the engine's settings file).
    CMachineControl(ISeqProjectLink* link, IMmcSettingsSource* settings);
    CMachineControl(const CMachineControl&) = delete;
    CMachineControl& operator=(const CMachineControl&) = delete;

    // A new run (an engine start) over the project link the engine starts with (null: the
    // absent one): the settings read again at the first use, no send to pace from, the reset
    // message and a record strobe not sent.
    void BeginRun(ISeqProjectLink* link);
    // Reads the settings again; the options code calls it when the MMC options change.
    void ReloadSettings();
    const MmcSettings& Settings();

    // ---- Messages ----------------------------------------------------------------------------
    // F0 7F <device> 06 (command) or 07 (response). The device is 127 for all-call, else the
    // project's MMC device id when it is 0..126, else 127.
    void Init(MmcBuffer* buffer, CSeq* project, BOOL command, BOOL allCall);
    // The tick as an MMC time field through the project's tempo map; 0 without a project.
    DWORD AppendTime(MmcBuffer* buffer, LONG tick, BOOL withoutHours, BOOL preRoll);
    // Appends F7 and sends to "MMCPort" (or every hardware output), at least "MMCDelayMsecs"
    // after the previous send. The result of the last send.
    BOOL Send(MmcBuffer* buffer);
    BOOL IsOutputOn(CSeq* project);
    // The two one-shot messages sent when a project's sync settings are applied; the reset
    // once a run.
    void Reset(CSeq* project);
    void AssignMaster(CSeq* project);

    // ---- Commands ----------------------------------------------------------------------------
    void Locate(CSeq* project, LONG tick);
    // Both 0: the two events are cleared.
    void SetPunchEvents(CSeq* project, LONG punchIn, LONG punchOut);
    // Without force and with "MMCUseEvent" on nothing is sent: the machine punches by its events.
    void Record(CSeq* project, BOOL on, BOOL force);
    void Pause(CSeq* project);
    // A strobed machine gets RECORD EXIT first.
    void Stop(CSeq* project);
    void DeferredPlay(CSeq* project, const MmcTransportState& state);
    // While recording: strobes and exits as the now tick enters and leaves the punch region.
    void UpdatePunch(CSeq* project, const MmcTransportState& state);
    // A RECORD STROBE was sent and no RECORD EXIT since.
    BOOL IsStrobed() const { return m_strobed; }

private:
    // One command message to the project's device: the bytes, then F7.
    void SendCommand(CSeq* project, std::initializer_list<BYTE> bytes);

    ISeqProjectLink* m_link;
    IMmcSettingsSource* m_source;
    CMmcSettingsFile m_file;
    MmcSettings m_settings;
    BOOL m_settingsRead = FALSE;
    BOOL m_haveLastSend = FALSE;
    DWORD m_lastSend = 0;
    BOOL m_resetSent = FALSE;
    BOOL m_strobed = FALSE;
};
