// The MIDI device lists: which inputs and hardware outputs are open (remembered in REDOZO.INI;
// the outputs open into the engine's own list), the port numbers tracks and events carry, and
// immediate sends of one event. The free functions work on the engine bound, from the editing
// thread; the play thread and the timer pass use the lists their engine handed them.
#pragma once

#include <string>
#include <vector>

#include "platform/com/Guid.h"
#include "model/MidiArith.h"
#include "platform/win/Types.h"
#include "seqengine/MidiOutUse.h"
#include "seqengine/SwappedTable.h"

class CEvent;
class CMidiOutDev;
class COpenMidiInputs;
class COpenMidiOutputs;
struct ISeqCore;
struct ISeqProjectLink;
class CSeq;
class CTrack;
struct HMIDIIN__;
typedef HMIDIIN__* HMIDIIN;

// The highest key index the device sections are read up to: the settings file is outside input,
// and a huge maximum must not turn start-up into billions of reads.
inline constexpr int kMaxListedPorts = 255;
// Keys and values of the device sections are at most this long (the system's name limit).
inline constexpr int kDeviceNameChars = 32;

// One system MIDI input. Adds itself to the all-inputs list and leaves it when destroyed.
class CMidiInDev {
public:
    // core: the engine's core, which opens, starts, stops and closes the input for its whole
    // life (null: the input never opens).
    CMidiInDev(DWORD deviceId, ISeqCore* core);
    ~CMidiInDev();
    CMidiInDev(const CMidiInDev&) = delete;
    CMidiInDev& operator=(const CMidiInDev&) = delete;

    // Opens through the core and starts input; FALSE when the core refuses.
    BOOL Open();
    void Close();
    BOOL Start();
    void Stop();
    BOOL IsOpen() const { return m_handle != nullptr; }

    DWORD GetDeviceId() const { return m_deviceId; }
    LPCWSTR GetName() const { return m_name.c_str(); }
    HMIDIIN GetHandle() const { return m_handle; }
    DWORD GetChannelWord() const { return m_channels; }
    void SetChannelWord(DWORD channels) { m_channels = channels; }
    const GUID& GetId() const { return m_id; }

private:
    DWORD m_deviceId;
    ISeqCore* m_core;
    std::u16string m_name;
    HMIDIIN m_handle = nullptr;
    DWORD m_channels = 0;
    GUID m_id;
};

// ---- Opened devices and lookups ----------------------------------------------------------------
int GetMidiInDevCount();
CMidiInDev* GetMidiInDev(int port);  // port modulo the count; null for a negative port or none open
int FindMidiInDevIndex(CMidiInDev* dev);
BOOL FindMidiInDevByGuid(const GUID& id, CMidiInDev** outDev, int* outPort);
// The window thread: the core's channel routing and the channel word of every opened input and
// output, all cleared (the last remote-control assignment is gone and nothing filters on them).
void ClearMidiChannelMasks();
// Editing thread: the opened input with the device number (null: none).
CMidiInDev* FindMidiInDevById(DWORD deviceNumber);
struct MidiInIdTable;
// The input thread's look-up of an opened input by device number: no lock, no allocation. The
// input found (null: none) is not freed while this lives; keep it no longer than one message.
class CMidiInDevById {
public:
    explicit CMidiInDevById(DWORD deviceNumber);
    CMidiInDevById(const CMidiInDevById&) = delete;
    CMidiInDevById& operator=(const CMidiInDevById&) = delete;
    CMidiInDev* Get() const { return m_dev; }

private:
    CSwappedTable<MidiInIdTable>::Reader m_hold;
    CMidiInDev* m_dev = nullptr;
};
// The opened inputs in port order, read under the lock their changes take.
std::vector<CMidiInDev*> GetOpenedMidiInDevices();
// The opened inputs' device ids, in port order.
std::vector<LONG> GetOpenMidiInDeviceIds();
// The list the device functions open inputs into: the engine's given one, else their own (null
// before either). Their own lives until DeleteMidiInDeviceArray.
COpenMidiInputs* GetOpenMidiInputList();
// The list the device functions open outputs into, the same way.
COpenMidiOutputs* GetOpenMidiOutputList();
// The opened inputs of the engine in the project's services record, in port order (none for a
// record without one, never the bound engine's).
std::vector<CMidiInDev*> OpenedMidiInputsOf(const CSeq* project);
int GetMidiOutDevCount();
BOOL IsValidMidiOutPort(int port);
CMidiOutDev* GetMidiOutDev(int port);  // port modulo the count; null for a negative port or none open
int FindMidiOutDevIndex(CMidiOutDev* dev);
std::u16string GetMidiOutDevName(int port);
void SendShortMsgToPort(int port, DWORD message);
void SendShortMsg2ToPort(int port, BYTE status, BYTE d1);
void SendShortMsg3ToPort(int port, BYTE status, BYTE d1, BYTE d2);

// ---- Opening, closing and the settings file ----------------------------------------------------
BOOL OpenMidiInDevices();
BOOL OpenMidiOutDevices();
BOOL OpenMidiInDeviceByName(LPCWSTR name);
BOOL OpenMidiOutDeviceByName(LPCWSTR name);
void CloseMidiInDevices();
void CloseMidiOutDevices();
void ShutdownMidiOutDevices();
void DeleteMidiInDeviceArray();
void DeleteMidiOutDeviceArray();
BOOL SaveMidiInDeviceList();
BOOL LoadMidiInDeviceList();
BOOL SaveMidiOutDeviceList();
BOOL LoadMidiOutDeviceList();
BOOL WriteIniInt(LPCWSTR section, LPCWSTR key, int value, LPCWSTR file);
// How many listed names matched a device at the last load.
int GetFoundMidiInCount();
int GetFoundMidiOutCount();

// All-inputs list upkeep.
void EnumerateMidiInDevices();
void StopMidiInDevices();
void DeleteMidiInDevices();

// The project bound to the engine: the editing thread's sends to a port number use it (routers
// send through their own project's ports).
// Who binds the project to the ports (the engine host): which project that is (null: none), and
// told when the outputs change while one is bound, so that it applies the project's sync ports
// again. The engine's objects name it (SeqEngineObjects::portProject).
struct IPortProjectOwner {
    virtual CSeq* GetPortProject() = 0;
    virtual void ApplySyncPorts(CSeq* project) = 0;

protected:
    ~IPortProjectOwner() = default;
};
// Null without an owner among the engine's objects.
CSeq* GetCurrentPortProject();

// ---- Port numbering of one project -------------------------------------------------------------
// The opened outputs of an object whose maker gave it none: always empty. The play thread's and
// the MIDI timer pass's port lists hold this rather than follow the bound engine's.
COpenMidiOutputs* NoOpenMidiOutputs();

// Hardware ports are those of the opened outputs given, synth, router and input ports those the
// project link given answers: the engine's own, which the play thread and the MIDI timer pass hand
// in. No outputs given takes those of the engine bound (editing thread only); no link given is the
// absent link.
class CSeqPortList {
public:
    explicit CSeqPortList(CSeq* project, COpenMidiOutputs* outputs = nullptr, ISeqProjectLink* link = nullptr);
    // The ports over only what an object's maker gave it: no outputs are none open and no link
    // the absent one, never the bound engine's.
    static CSeqPortList Given(CSeq* project, COpenMidiOutputs* outputs, ISeqProjectLink* link);
    // The ports over the outputs and link of the project's services record (null: no ports).
    static CSeqPortList OfProject(CSeq* project);
    // The ports over the outputs and link the engine was started with, for the free functions.
    static CSeqPortList OfEngine(CSeq* project);

    CSeq* GetProject() const { return m_project; }
    COpenMidiOutputs* GetOpenOutputs() const;
    ISeqProjectLink& GetProjectLink() const;
    // The opened hardware outputs: their count, and the one at a port (modulo the count; null for
    // a negative port or none open).
    int GetHardwareCount();
    CMidiOutDev* GetHardwareOutput(int port);

    int GetOutputCount();
    int GetHwAndSynthCount();
    BOOL IsSynthPort(int port);
    BOOL IsOtherPort(int port);
    int GetSynthIndex(int port);
    int GetOtherIndex(int port);
    // The device held for the caller's use (null hold: none): keep it no longer than a send.
    CMidiOutUse GetOutput(int port);
    BOOL FindOutputById(const GUID& id, CMidiOutUse* outDev, int* outPort);
    std::u16string GetOutputName(int port);
    // For a hardware port and a channel other than -1 the instrument's name, unless it is the
    // default definition; otherwise GetOutputName.
    std::u16string GetOutputDisplayName(int port, int channel);
    // Inputs of audio tracks (see DecodeInputPort).
    int GetInputCount();
    BOOL IsInputUnused(int rackInput);
    std::u16string GetInputName(int input);
    // The input devices: active input entries of the audio settings, then the rack entries not
    // in use as inputs. Nothing without the audio settings.
    int GetInputDeviceCount();
    std::u16string GetInputDeviceName(int index);
    int GetInputDeviceOfInput(int input);

private:
    int SynthCount();
    int ActiveInputEntries();
    // The (k+1)-th rack entry not in use as an input, -1 when there are fewer.
    int FreeRackEntry(int k);
    int RouterCount();

    CSeq* m_project;
    COpenMidiOutputs* m_outputs;
    ISeqProjectLink* m_link;  // never null
};

// 0 <= n < the audio engine's input count.
BOOL IsValidAudInput(int n);

// ---- Immediate sends ---------------------------------------------------------------------------
// Channel -1 keeps the event's own channel.
// project: the project the event belongs to, whose ports a router output sends through and whose
// bank a bank event sends (null: the project bound to the engine).
void SendEventToOutput(CMidiOutDev* dev, int channel, const CEvent& event, int keyOffset, int velocityOffset,
                       CSeq* project = nullptr);
void SendEventToPort(int port, int channel, const CEvent& event, int keyOffset, int velocityOffset);
// The same with the track's output port and channel, resolved in the track's own project.
void PreviewEventOnTrack(CTrack* track, const CEvent& event, int keyOffset, int velocityOffset);
// An audition as playback would sound it: the track's own key and velocity offsets applied (a
// note-off's velocity stays 0, so it stays a note-off).
void AuditionEventOnTrack(CTrack* track, const CEvent& event);
BYTE MakeChannelStatus(const CEvent& event, int channel);
