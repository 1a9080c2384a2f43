/*
 * Manages MIDI devices on two levels: the listed ones the machine has, and the opened ones, whose
 * place in the opened list is their port number. The loaders close everything and reopen devices
 * by the names in the settings file; the savers write the open ones back. Opened inputs are also
 * published by device number in a swapped table, which the input thread reads while the editing
 * side changes its own copy under InputLock. CSeqPortList joins hardware, synth and router outputs
 * into one port range, and the immediate sends turn events into messages for such a port.
 */
#include "seqengine/MidiDevices.h"

#include <memory>
#include <new>

#include "foundation/CritSec.h"
#include "foundation/TypedCollection.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "seqengine/SeqEngineGlobals.h"
#include "model/SeqEngineSettings.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "model/engine/ProjectServices.h"
#include "platform/mm/Midi.h"
#include "platform/win/Profile.h"
#include "platform/win/Text.h"
#include "seqengine/MidiConvert.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/OpenMidiInputs.h"
#include "seqengine/OpenMidiOutputs.h"
#include "seqengine/SeqCore.h"
#include "seqengine/SeqEngineState.h"
#include "seqengine/SeqProjectLink.h"
#include "seqengine/SysxInput.h"

// One published snapshot of g_inById. Readers hold a snapshot while the editing side changes the
// vector and publishes the next one.
struct MidiInIdTable {
    std::vector<std::pair<LONG, CMidiInDev*>> entries;
    bool operator==(const MidiInIdTable& o) const { return entries == o.entries; }
};

namespace {

constexpr WCHAR kInSection[] = u"MIDI Input Devices";
constexpr WCHAR kOutSection[] = u"MIDI Output Devices";
constexpr WCHAR kEchoSection[] = u"MIDI Echo Devices";
constexpr WCHAR kMaxInKey[] = u"MaxInPort";
constexpr WCHAR kMaxOutKey[] = u"MaxOutPort";
constexpr WCHAR kMaxEchoKey[] = u"MaxEchoPort";

// The opened inputs of a caller that bound none (made at the first open).
std::unique_ptr<COpenMidiInputs> g_ownOpenIn;
// The opened outputs of a caller that bound none (made at the first open).
std::unique_ptr<COpenMidiOutputs> g_ownOpenOut;
// The opened inputs by device number: the editing side's copy, and the table the input thread reads.
std::vector<std::pair<LONG, CMidiInDev*>> g_inById;
// Counts the stored names that matched a listed device at the last load, whether or not the device
// then opened. Comparing it with the opened count shows how many failed to open.
int g_foundIn = 0;
int g_foundOut = 0;

// Orders the editing threads' changes of the device table and of the opened-input array during a load.
class InputLock {
public:
    InputLock() { Section().Lock(); }
    ~InputLock() { Section().Unlock(); }

private:
    static CCritSec& Section() {
        // The section is created inside the initializer of a static, so Create runs once, before
        // the first Lock, even when two threads arrive together.
        static CCritSec* section = [] {
            static CCritSec s;
            s.Create();
            return &s;
        }();
        return *section;
    }
};

CSwappedTable<MidiInIdTable>& InputIds() {
    static CSwappedTable<MidiInIdTable> table;
    return table;
}

// Under the input lock. Without memory for the table the inputs are not found (their messages
// are left alone) rather than found in a table that may name an input freed later.
void PublishInputIds() {
    std::unique_ptr<MidiInIdTable> table;
    // With no opened input a null table is published; CMidiInDevById tests for that before it
    // walks the entries.
    if (!g_inById.empty()) {
        table.reset(new (std::nothrow) MidiInIdTable);
        try {
            if (table) table->entries = g_inById;
        } catch (const std::bad_alloc&) {
            // A table whose copy failed halfway is dropped whole, so readers never see a partial
            // list.
            table.reset();
        }
    }
    InputIds().Publish(std::move(table));
}

void RemoveInputId(LONG id) {
    // Erasing needs no memory, so taking an input out of the table cannot fail for lack of it.
    std::erase_if(g_inById, [id](const auto& e) { return e.first == id; });
    PublishInputIds();
}

void SetInputId(CMidiInDev* dev) {
    const LONG id = static_cast<LONG>(dev->GetDeviceId());
    // The old entry goes first, so a device number has at most one entry and cannot lead to an
    // earlier object.
    std::erase_if(g_inById, [id](const auto& e) { return e.first == id; });
    try {
        g_inById.emplace_back(id, dev);
    } catch (const std::bad_alloc&) {
    }
    // Published even when the entry could not be added, so that the erased one disappears for the
    // readers too.
    PublishInputIds();
}

void ClearInputIds() {
    g_inById.clear();
    PublishInputIds();
}

LPCWSTR SettingsFile() { return GetSeqSettingsPath(); }

// The engine's opened inputs: the list it was handed, else the one made here; null before either.
COpenMidiInputs* OpenIn() {
    // The bound objects are asked at each call, so a list bound later takes over from the one made
    // here.
    COpenMidiInputs* given = SeqEngineBoundObjects().openInputs;
    return given ? given : g_ownOpenIn.get();
}

// The engine's opened outputs: the list it was handed, else the one made here; null before either.
COpenMidiOutputs* OpenOut() {
    COpenMidiOutputs* given = SeqEngineBoundObjects().openOutputs;
    return given ? given : g_ownOpenOut.get();
}

// The project link the engine was started with (never null): the free functions' only way to it.
ISeqProjectLink* EngineLink() {
    ISeqProjectLink* given = SeqEngineBoundObjects().projectLink;
    return given ? given : AbsentSeqProjectLink();
}


// The key's maximum, bounded: -1 (or less) reads nothing, at most kMaxListedPorts is read.
int ReadMaxKey(LPCWSTR section, LPCWSTR key) {
    // Without the key 15 is assumed, so names 0..15 are tried. An empty list is stored as -1,
    // which comes back unsigned; the cast makes it negative again and the loaders' loops do not
    // run.
    const int max = static_cast<int>(GetPrivateProfileIntW(section, key, 15, SettingsFile()));
    return max > kMaxListedPorts ? kMaxListedPorts : max;
}

std::u16string ReadName(LPCWSTR section, int k) {
    WCHAR key[16];
    _itow(k, key, 10);
    // Read with room to spare: a value too long for a device name names no device, rather than
    // matching one by its first characters.
    WCHAR name[4 * kDeviceNameChars] = {};
    // A missing key also gives an empty name, which the loaders skip.
    const DWORD n = GetPrivateProfileStringW(section, key, u"", name, 4 * kDeviceNameChars, SettingsFile());
    return n < kDeviceNameChars ? std::u16string(name) : std::u16string();
}

void WriteName(LPCWSTR section, int k, LPCWSTR name) {
    WCHAR key[16];
    _itow(k, key, 10);
    WritePrivateProfileStringW(section, key, name, SettingsFile());
}

// The names must match exactly. Of two devices with the same name the first in the list is found
// each time.
CMidiInDev* FindInByName(const std::u16string& name) {
    FWList<CMidiInDev*>* all = GetMidiInDevList();
    if (!all) return nullptr;
    for (int i = 0; i < all->GetCount(); ++i)
        if (CMidiInDev* dev = all->GetAt(i); dev && wcscmp(dev->GetName(), name.c_str()) == 0) return dev;
    return nullptr;
}

CMidiOutDev* FindOutByName(const std::u16string& name) {
    FWList<CMidiOutDev*>* all = GetMidiOutDevList();
    if (!all) return nullptr;
    for (int i = 0; i < all->GetCount(); ++i)
        if (CMidiOutDev* dev = all->GetAt(i); dev && wcscmp(dev->GetName(), name.c_str()) == 0) return dev;
    return nullptr;
}

bool FindListedInput(DWORD deviceId) {
    FWList<CMidiInDev*>* all = GetMidiInDevList();
    for (int i = 0; all && i < all->GetCount(); ++i)
        if (CMidiInDev* dev = all->GetAt(i); dev && dev->GetDeviceId() == deviceId) return true;
    return false;
}

// Goes through the listed devices rather than the opened list, because its callers have already
// emptied that list.
void CloseAllInputs() {
    if (FWList<CMidiInDev*>* all = GetMidiInDevList())
        for (int i = 0; i < all->GetCount(); ++i)
            if (CMidiInDev* dev = all->GetAt(i); dev && dev->IsOpen()) dev->Close();
}

void CloseAllOutputs() {
    if (FWList<CMidiOutDev*>* all = GetMidiOutDevList())
        for (int i = 0; i < all->GetCount(); ++i)
            if (CMidiOutDev* dev = all->GetAt(i); dev && dev->IsOpen()) dev->Close();
}

// Controller 122 (Local Control) with the value on all 16 channels of every open output.
void SendLocalControl(BYTE value) {
    // For value 127 on channel index 3 the message is 0x7F7AB3: status B3, controller 7A (122),
    // value 7F.
    if (FWList<CMidiOutDev*>* all = GetMidiOutDevList())
        for (int i = 0; i < all->GetCount(); ++i)
            if (CMidiOutDev* dev = all->GetAt(i); dev && dev->IsOpen())
                for (DWORD c = 0; c < 16; ++c) dev->SendShortMsg((0xB0 | c) | 122u << 8 | static_cast<DWORD>(value) << 16);
}

void AddOpenedInput(CMidiInDev* dev) {
    // One lock covers both changes, so another editing thread taking it cannot come between the
    // list and the table.
    InputLock lock;
    if (COpenMidiInputs* open = OpenIn()) open->Append(dev);
    SetInputId(dev);
}

// Lets the owner of the current port project apply its sync ports again after the set of opened
// outputs changed. Without an owner or a project nothing happens.
void ApplySyncPorts() {
    IPortProjectOwner* owner = SeqEngineBoundObjects().portProject;
    if (CSeq* project = owner ? owner->GetPortProject() : nullptr) owner->ApplySyncPorts(project);
}

}  // namespace

// ---- CMidiInDev --------------------------------------------------------------------------------

CMidiInDev::CMidiInDev(DWORD deviceId, ISeqCore* core) : m_deviceId(deviceId), m_core(core), m_id() {
    MIDIINCAPSW caps = {};
    // When the query fails the name stays empty, and EnumerateMidiInDevices deletes a device
    // without a name.
    if (midiInGetDevCapsW(deviceId, &caps, sizeof(caps)) == MMSYSERR_NOERROR) {
        // Ends the name inside its buffer even if the driver filled all of it.
        caps.szPname[MAXPNAMELEN - 1] = 0;
        m_name = caps.szPname;
    }
    // The id is made anew for each object, so it tells devices apart while they exist but does not
    // recognize one after a restart; the settings file uses names for that.
    CoCreateGuid(&m_id);
    // The object enters itself in the device list and its destructor takes it out, so creating or
    // deleting one is all a caller has to do.
    if (FWList<CMidiInDev*>* all = GetMidiInDevList()) all->InsertAt(-1, this);
}

CMidiInDev::~CMidiInDev() {
    // Closed while the core and handle are still at hand.
    if (IsOpen()) Close();
    if (FWList<CMidiInDev*>* all = GetMidiInDevList()) all->Remove(this);
}

BOOL CMidiInDev::Open() {
    // An open device gives FALSE. Reopening therefore needs Close first, and a name listed twice
    // cannot open the same device twice.
    if (!m_core || m_handle) return FALSE;
    HMIDIIN handle = nullptr;
    if (m_core->OpenMidiIn(&handle, m_deviceId) != MMSYSERR_NOERROR || !handle) return FALSE;
    m_handle = handle;
    Start();
    return TRUE;
}

void CMidiInDev::Close() {
    if (!m_handle) return;
    // Input is stopped before the handle is closed, and the handle is cleared last because both
    // calls need it.
    Stop();
    if (m_core) m_core->CloseMidiIn(m_handle);
    m_handle = nullptr;
}

BOOL CMidiInDev::Start() {
    return m_core && m_handle && m_core->StartMidiIn(m_handle) == MMSYSERR_NOERROR ? TRUE : FALSE;
}

// The handle stays open, so Start can resume the input without opening the device again.
void CMidiInDev::Stop() {
    if (m_core && m_handle) m_core->StopMidiIn(m_handle);
}

// ---- Lookups -----------------------------------------------------------------------------------

int GetMidiInDevCount() {
    COpenMidiInputs* open = OpenIn();
    return open ? open->GetCount() : 0;
}

// A port past the opened devices wraps onto them (the port modulo the count), so a project made
// with more devices than this machine has still plays and records everywhere.
CMidiInDev* GetMidiInDev(int port) {
    COpenMidiInputs* open = OpenIn();
    return open ? open->GetAt(port) : nullptr;
}

int FindMidiInDevIndex(CMidiInDev* dev) {
    COpenMidiInputs* open = OpenIn();
    return open ? open->IndexOf(dev) : -1;
}

// Searches the opened inputs only, so a device that is listed but not opened is not found. Either
// result pointer may be null, and both are left alone when the answer is FALSE.
BOOL FindMidiInDevByGuid(const GUID& id, CMidiInDev** outDev, int* outPort) {
    const std::vector<CMidiInDev*> devices = GetOpenedMidiInDevices();
    for (size_t port = 0; port < devices.size(); ++port) {
        CMidiInDev* dev = devices[port];
        if (dev && dev->GetId() == id) {
            if (outDev) *outDev = dev;
            if (outPort) *outPort = static_cast<int>(port);
            return TRUE;
        }
    }
    return FALSE;
}

std::vector<CMidiInDev*> GetOpenedMidiInDevices() {
    COpenMidiInputs* open = OpenIn();
    return open ? open->GetDevices() : std::vector<CMidiInDev*>();
}

std::vector<LONG> GetOpenMidiInDeviceIds() {
    COpenMidiInputs* open = OpenIn();
    return open ? open->GetDeviceIds() : std::vector<LONG>();
}

COpenMidiInputs* GetOpenMidiInputList() { return OpenIn(); }
COpenMidiOutputs* GetOpenMidiOutputList() { return OpenOut(); }

// Takes the list from the project's own services, not from the engine's bound objects as the
// lookups above do.
std::vector<CMidiInDev*> OpenedMidiInputsOf(const CSeq* project) {
    COpenMidiInputs* open = ProjectServicesOf(project).openInputs;
    return open ? open->GetDevices() : std::vector<CMidiInDev*>();
}

// The hold on the table lasts as long as this object. DeleteMidiInDevices waits for such holds
// before it frees an input, so the device found must not be used after the object is gone.
CMidiInDevById::CMidiInDevById(DWORD deviceNumber) : m_hold(InputIds()) {
    if (!m_hold) return;
    for (const auto& [id, dev] : m_hold->entries)
        if (id == static_cast<LONG>(deviceNumber)) {
            m_dev = dev;
            return;
        }
}

// The editing thread's inputs are freed only by itself (DeleteMidiInDevices).
CMidiInDev* FindMidiInDevById(DWORD deviceNumber) { return CMidiInDevById(deviceNumber).Get(); }

int GetMidiOutDevCount() {
    COpenMidiOutputs* open = OpenOut();
    return open ? open->GetCount() : 0;
}

// Covers hardware ports only. The synth and router ports of CSeqPortList lie above this range and
// give FALSE here.
BOOL IsValidMidiOutPort(int port) { return port >= 0 && port < GetMidiOutDevCount() ? TRUE : FALSE; }

CMidiOutDev* GetMidiOutDev(int port) {
    COpenMidiOutputs* open = OpenOut();
    return open ? open->GetAt(port) : nullptr;
}

int FindMidiOutDevIndex(CMidiOutDev* dev) {
    COpenMidiOutputs* open = OpenOut();
    return open ? open->IndexOf(dev) : -1;
}

std::u16string GetMidiOutDevName(int port) {
    CMidiOutDev* dev = GetMidiOutDev(port);
    return dev ? std::u16string(dev->GetName()) : std::u16string();
}

void SendShortMsgToPort(int port, DWORD message) {
    // A message for a port without a device is dropped.
    if (CMidiOutDev* dev = GetMidiOutDev(port)) dev->SendShortMsg(message);
}

void SendShortMsg2ToPort(int port, BYTE status, BYTE d1) { SendShortMsgToPort(port, status | static_cast<DWORD>(d1) << 8); }

void SendShortMsg3ToPort(int port, BYTE status, BYTE d1, BYTE d2) {
    // Status 0x90 with data 60 and 100 becomes 0x643C90.
    SendShortMsgToPort(port, status | static_cast<DWORD>(d1) << 8 | static_cast<DWORD>(d2) << 16);
}

// ---- Opening and closing -----------------------------------------------------------------------

BOOL OpenMidiInDevices() {
    // A list is made here only when none is bound and none was made before, so calling this again
    // just reloads the devices.
    if (!OpenIn()) {
        g_ownOpenIn.reset(new (std::nothrow) COpenMidiInputs);
        if (!g_ownOpenIn) return FALSE;
    }
    // The result does not depend on how many devices open; FALSE means there was no memory for the
    // list.
    LoadMidiInDeviceList();
    return TRUE;
}

BOOL OpenMidiOutDevices() {
    if (!OpenOut()) {
        g_ownOpenOut.reset(new (std::nothrow) COpenMidiOutputs);
        if (!g_ownOpenOut) return FALSE;
    }
    LoadMidiOutDeviceList();
    // Sent after the load because it reaches open outputs only. ShutdownMidiOutDevices sends the
    // opposite value under an option of its own.
    if (ReadSeqOption(kOptSendLocalOff)) SendLocalControl(0);
    return TRUE;
}

BOOL OpenMidiInDeviceByName(LPCWSTR name) {
    CMidiInDev* dev = name ? FindInByName(name) : nullptr;
    COpenMidiInputs* open = OpenIn();
    if (!dev || !open) return FALSE;
    if (dev->IsOpen()) {
        // Reopening: it leaves its old port first, so it is never listed twice.
        InputLock lock;
        open->Remove(dev);
        RemoveInputId(static_cast<LONG>(dev->GetDeviceId()));
        dev->Close();
    }
    // When a reopened device fails here it has already left the list and the table, so it no
    // longer has a port.
    if (!dev->Open()) return FALSE;
    // The system-exclusive input is stopped while the list changes and started again on the new
    // one.
    StopSysxInput();
    {
        InputLock lock;
        open->Append(dev);
    }
    StartSysxInput();
    InputLock lock;
    SetInputId(dev);
    return TRUE;
}

BOOL OpenMidiOutDeviceByName(LPCWSTR name) {
    CMidiOutDev* dev = name ? FindOutByName(name) : nullptr;
    COpenMidiOutputs* open = OpenOut();
    if (!dev || !open) return FALSE;
    // A second request for an opened device does not append it again, so the ports of the others
    // do not move.
    if (FindMidiOutDevIndex(dev) >= 0) return dev->IsOpen();  // already has its port
    if (!dev->Open()) return FALSE;
    open->Append(dev);
    // An output with its echo flag set joins the echo targets at once; its handle exists only from
    // the Open above.
    if (dev->IsEcho())
        if (ISeqCore* core = GetSeqCore()) core->AddSysxEchoTarget(dev->GetHandle());
    ApplySyncPorts();
    return TRUE;
}

// The list and table are emptied before the devices close, so a lookup made meanwhile does not
// lead to an input whose handle is going away.
void CloseMidiInDevices() {
    StopSysxInput();
    {
        InputLock lock;
        if (COpenMidiInputs* open = OpenIn()) open->Clear();
        ClearInputIds();
    }
    CloseAllInputs();
    StartSysxInput();
}

void CloseMidiOutDevices() {
    // The core's echo targets are handles of these outputs, so they are cleared before the handles
    // close.
    if (ISeqCore* core = GetSeqCore()) core->ClearSysxEchoTargets();
    if (COpenMidiOutputs* open = OpenOut()) open->Clear();
    CloseAllOutputs();
}

void ShutdownMidiOutDevices() {
    // Has to come first, while the outputs can still send.
    if (ReadSeqOption(kOptSendLocalOn)) SendLocalControl(127);
    DeleteMidiOutDeviceArray();
}

void DeleteMidiInDeviceArray() {
    // The system-exclusive input keeps the list it was started with: not this one once it goes.
    CSysxInput* sysx = SeqEngineBoundObjects().sysxInput;
    // Done before the list is destroyed below, while its address is still valid.
    if (sysx && g_ownOpenIn) sysx->ForgetInputs(g_ownOpenIn.get());
    InputLock lock;
    // A list the engine was handed is its owner's: it is only emptied.
    if (COpenMidiInputs* given = SeqEngineBoundObjects().openInputs) given->Clear();
    g_ownOpenIn.reset();
    ClearInputIds();
}

void DeleteMidiOutDeviceArray() {
    // A list the engine was handed is its owner's: it is only emptied.
    if (COpenMidiOutputs* given = SeqEngineBoundObjects().openOutputs) given->Clear();
    // The system-exclusive echo keeps the list it was started with: not this one once it goes.
    CSysxInput* sysx = SeqEngineBoundObjects().sysxInput;
    if (sysx && g_ownOpenOut) sysx->ForgetOutputs(g_ownOpenOut.get());
    g_ownOpenOut.reset();
}

// Inputs are written in port order, so that the next load gives every input its port again.
BOOL SaveMidiInDeviceList() {
    // A null key deletes the whole section, so names left from a longer list do not survive.
    WritePrivateProfileStringW(kInSection, nullptr, nullptr, SettingsFile());
    int written = 0;
    for (CMidiInDev* dev : GetOpenedMidiInDevices())
        if (dev && dev->IsOpen()) WriteName(kInSection, written++, dev->GetName());
    WriteIniInt(kInSection, kMaxInKey, written - 1, SettingsFile());
    return TRUE;
}

// Ports follow the order of successful opens: a stored name that is missing or fails to open takes
// no port, and the inputs after it move down by one.
BOOL LoadMidiInDeviceList() {
    StopSysxInput();
    {
        InputLock lock;
        if (COpenMidiInputs* open = OpenIn()) open->Clear();
        ClearInputIds();
    }
    CloseAllInputs();
    g_foundIn = 0;
    const int max = ReadMaxKey(kInSection, kMaxInKey);
    for (int k = 0; k <= max; ++k) {
        const std::u16string name = ReadName(kInSection, k);
        if (name.empty()) continue;
        CMidiInDev* dev = FindInByName(name);
        if (!dev) continue;
        // Counted before the open, so a device that is present but cannot be opened still counts
        // as found.
        ++g_foundIn;
        // A name listed twice fails in its second Open, since the device then has a handle, and so
        // it gets one port.
        if (dev->Open()) AddOpenedInput(dev);
    }
    StartSysxInput();
    return TRUE;
}

BOOL SaveMidiOutDeviceList() {
    WritePrivateProfileStringW(kOutSection, nullptr, nullptr, SettingsFile());
    WritePrivateProfileStringW(kEchoSection, nullptr, nullptr, SettingsFile());
    int echoes = 0;
    for (int port = 0; port < GetMidiOutDevCount(); ++port) {
        CMidiOutDev* dev = GetMidiOutDev(port);
        if (!dev || !dev->IsOpen()) continue;
        // The key is the port number itself, unlike for inputs, so a closed output leaves a gap.
        // With ports 0 and 2 open and 1 closed, keys 0 and 2 are written with a maximum of 2, and
        // the loader skips the missing name.
        WriteName(kOutSection, port, dev->GetName());
        // Echo names have a numbering of their own, independent of the ports.
        if (dev->IsEcho()) WriteName(kEchoSection, echoes++, dev->GetName());
    }
    WriteIniInt(kOutSection, kMaxOutKey, GetMidiOutDevCount() - 1, SettingsFile());
    WriteIniInt(kEchoSection, kMaxEchoKey, echoes - 1, SettingsFile());
    return TRUE;
}

BOOL LoadMidiOutDeviceList() {
    // The echo is stopped for the whole reload and started again at the end, when the new handles
    // and echo flags are set.
    StopSysxEcho();
    COpenMidiOutputs* open = OpenOut();
    // Emptied before the sync ports are applied, so that no output is in the list when they are
    // looked up again.
    if (open) open->Clear();
    ApplySyncPorts();  // the core lets go of the handles that are about to close
    CloseAllOutputs();
    g_foundOut = 0;
    const int max = ReadMaxKey(kOutSection, kMaxOutKey);
    for (int k = 0; k <= max && open; ++k) {
        const std::u16string name = ReadName(kOutSection, k);
        if (name.empty()) continue;
        CMidiOutDev* dev = FindOutByName(name);
        if (!dev) continue;
        ++g_foundOut;
        if (FindMidiOutDevIndex(dev) >= 0) continue;  // listed twice: one port
        if (dev->Open()) open->Append(dev);
    }
    // A list never chosen (a settings folder's first start) opens the system's first output: the
    // General MIDI synth on a machine without a synthesizer of its own, so a song plays at once.
    // A list the user chose, even an empty one, has its count and stays as it is.
    WCHAR keys[4] = {};
    FWList<CMidiOutDev*>* all = GetMidiOutDevList();
    // With a null key the call lists the section's key names, so 0 means the section has none.
    // Four characters are enough to tell that. A saved list has at least its maximum key and never
    // gets here.
    if (open && all && GetPrivateProfileStringW(kOutSection, nullptr, u"", keys, 4, SettingsFile()) == 0)
        for (int i = 0; i < all->GetCount(); ++i)
            if (CMidiOutDev* dev = all->GetAt(i); dev && dev->GetDeviceId() == 0) {
                // This output does not raise g_foundOut, which counts stored names only.
                if (dev->Open()) open->Append(dev);
                break;
            }
    if (ISeqCore* core = GetSeqCore()) core->ClearSysxEchoTargets();
    // The echo list is read after the outputs are open, because a closed device is not given the
    // flag.
    const int maxEcho = ReadMaxKey(kEchoSection, kMaxEchoKey);
    for (int k = 0; k <= maxEcho; ++k) {
        const std::u16string name = ReadName(kEchoSection, k);
        if (name.empty()) continue;
        if (CMidiOutDev* dev = FindOutByName(name); dev && dev->IsOpen()) dev->SetEcho(TRUE);
    }
    StartSysxEcho();
    return TRUE;
}

BOOL WriteIniInt(LPCWSTR section, LPCWSTR key, int value, LPCWSTR file) {
    // Sixteen characters hold any int: the longest, -2147483648, takes eleven and the terminator.
    WCHAR text[16];
    _itow(value, text, 10);
    return WritePrivateProfileStringW(section, key, text, file);
}

int GetFoundMidiInCount() { return g_foundIn; }
int GetFoundMidiOutCount() { return g_foundOut; }

void EnumerateMidiInDevices() {
    if (!GetMidiInDevList()) return;
    const UINT n = midiInGetNumDevs();
    // The inputs belong to the engine whose lists these are, and keep its core.
    ISeqCore* core = GetSeqCore();
    for (UINT id = 0; id < n; ++id) {
        if (FindListedInput(id)) continue;  // called again when a device is plugged in
        // The pointer is not stored here because the constructor has put the device in the list.
        CMidiInDev* dev = new (std::nothrow) CMidiInDev(id, core);
        // Deleting also takes it off the list again, through the destructor.
        if (dev && dev->GetName()[0] == 0) delete dev;
    }
}

// Stops the input but leaves the handles and the opened list as they are; CloseMidiInDevices is
// the one that lets go of them.
void StopMidiInDevices() {
    if (FWList<CMidiInDev*>* all = GetMidiInDevList())
        for (int i = 0; i < all->GetCount(); ++i)
            if (CMidiInDev* dev = all->GetAt(i); dev && dev->IsOpen()) dev->Stop();
}

void DeleteMidiInDevices() {
    FWList<CMidiInDev*>* all = GetMidiInDevList();
    if (!all) return;
    while (all->GetCount() > 0) {
        // Deleting a device shortens the list from its destructor. A null entry does not, so the
        // count is compared below and the entry removed by hand; otherwise the loop would not end.
        const int before = all->GetCount();
        CMidiInDev* dev = all->GetAt(0);
        {
            InputLock lock;
            COpenMidiInputs* open = OpenIn();
            // The order matters: the device leaves the list and the table first, so no new reader
            // can find it, and then the readers that already had it are waited for. Waiting first
            // would let another one in.
            if (open) open->Remove(dev);
            if (dev) RemoveInputId(static_cast<LONG>(dev->GetDeviceId()));
            // An input thread may still be handling a message of it.
            InputIds().WaitForReaders();
            if (open) open->WaitForReaders();
        }
        // The destructor closes the device if it is still open.
        delete dev;
        if (all->GetCount() == before) all->RemoveAt(0);
    }
}

CSeq* GetCurrentPortProject() {
    IPortProjectOwner* owner = SeqEngineBoundObjects().portProject;
    return owner ? owner->GetPortProject() : nullptr;
}

// ---- CSeqPortList ------------------------------------------------------------------------------

CSeqPortList::CSeqPortList(CSeq* project, COpenMidiOutputs* outputs, ISeqProjectLink* link)
    : m_project(project), m_outputs(outputs), m_link(link ? link : AbsentSeqProjectLink()) {}

// The null output list is kept as null, which makes GetOpenOutputs ask for the engine's list at
// each call.
CSeqPortList CSeqPortList::OfEngine(CSeq* project) { return CSeqPortList(project, nullptr, EngineLink()); }

COpenMidiOutputs* NoOpenMidiOutputs() {
    // One shared empty list stands for "no outputs". Given passes it in place of null, because a
    // null list would mean the engine's own outputs.
    static COpenMidiOutputs none;
    return &none;
}

CSeqPortList CSeqPortList::Given(CSeq* project, COpenMidiOutputs* outputs, ISeqProjectLink* link) {
    return CSeqPortList(project, outputs ? outputs : NoOpenMidiOutputs(), link ? link : AbsentSeqProjectLink());
}

CSeqPortList CSeqPortList::OfProject(CSeq* project) {
    // Without a project the result has no outputs and the absent link, so the engine's devices do
    // not show through.
    if (!project) return Given(nullptr, nullptr, nullptr);
    const ProjectServices& services = project->GetServices();
    return Given(project, services.openOutputs, services.projectLink);
}

// Without a list given, the bound engine's at each question (a list kept for long follows it).
COpenMidiOutputs* CSeqPortList::GetOpenOutputs() const { return m_outputs ? m_outputs : OpenOut(); }
ISeqProjectLink& CSeqPortList::GetProjectLink() const { return *m_link; }

// Output ports are numbered hardware first, then synths, then routers. With 2 hardware outputs, 3
// synth ports and 1 router, ports 0-1 are hardware, 2-4 synths and 5 the router. Opening or
// closing a hardware output therefore shifts the synth and router ports.
int CSeqPortList::GetHardwareCount() {
    COpenMidiOutputs* open = GetOpenOutputs();
    return open ? open->GetCount() : 0;
}

CMidiOutDev* CSeqPortList::GetHardwareOutput(int port) {
    COpenMidiOutputs* open = GetOpenOutputs();
    return open ? open->GetAt(port) : nullptr;
}

int CSeqPortList::SynthCount() {
    const int n = m_project ? GetProjectLink().GetSynthPortCount(m_project) : 0;
    // A negative count becomes 0; added as it is, it would pull the router ports down into the
    // range before them.
    return n > 0 ? n : 0;
}

int CSeqPortList::RouterCount() {
    const int n = m_project ? GetProjectLink().GetRouterCount(m_project) : 0;
    return n > 0 ? n : 0;
}

int CSeqPortList::GetOutputCount() { return GetHardwareCount() + SynthCount() + RouterCount(); }
int CSeqPortList::GetHwAndSynthCount() { return GetHardwareCount() + SynthCount(); }

// With 2 hardware outputs and 3 synth ports, port 4 gives TRUE and GetSynthIndex makes it 2.
BOOL CSeqPortList::IsSynthPort(int port) {
    const int h = GetHardwareCount();
    return port >= h && port < h + SynthCount() ? TRUE : FALSE;
}

BOOL CSeqPortList::IsOtherPort(int port) {
    const int hs = GetHwAndSynthCount();
    return port >= hs && port < hs + RouterCount() ? TRUE : FALSE;
}

// 0 is also the answer for a port of another kind, so the caller has to ask IsSynthPort first.
// GetOtherIndex needs IsOtherPort in the same way.
int CSeqPortList::GetSynthIndex(int port) { return IsSynthPort(port) ? port - GetHardwareCount() : 0; }
int CSeqPortList::GetOtherIndex(int port) { return IsOtherPort(port) ? port - GetHwAndSynthCount() : 0; }

CMidiOutUse CSeqPortList::GetOutput(int port) {
    if (port < 0) return CMidiOutUse();
    ISeqProjectLink& link = GetProjectLink();
    if (IsSynthPort(port)) return link.GetSynthPortDevice(m_project, GetSynthIndex(port));
    if (IsOtherPort(port)) return CMidiOutUse(link.GetRouterDevice(m_project, GetOtherIndex(port)));
    // Hardware ports and ports past all three ranges both end here, and the opened list decides
    // what the latter get.
    return CMidiOutUse(GetHardwareOutput(port));
}

// Searches hardware, synths and routers in port order and gives the lowest match. Either result
// pointer may be null; without a match both stay untouched.
BOOL CSeqPortList::FindOutputById(const GUID& id, CMidiOutUse* outDev, int* outPort) {
    const int count = GetOutputCount();
    for (int port = 0; port < count; ++port) {
        CMidiOutUse dev = GetOutput(port);
        if (dev && dev->GetId() == id) {
            if (outDev) *outDev = std::move(dev);
            if (outPort) *outPort = port;
            return TRUE;
        }
    }
    return FALSE;
}

std::u16string CSeqPortList::GetOutputName(int port) {
    // A synth's name comes from the project link, so it is known even when the port has no device
    // to ask.
    if (IsSynthPort(port)) return GetProjectLink().GetSynthPortName(m_project, GetSynthIndex(port));
    const CMidiOutUse dev = GetOutput(port);
    return dev ? std::u16string(dev->GetName()) : std::u16string();
}

std::u16string CSeqPortList::GetOutputDisplayName(int port, int channel) {
    std::u16string name;
    // Instrument names exist here for a hardware port with a definite channel. Otherwise, or when
    // the link has no name, the port's own name is used.
    if (channel != -1 && port >= 0 && port < GetHardwareCount() && GetProjectLink().GetInstrumentName(m_project, port, channel, &name))
        return name;
    return GetOutputName(port);
}

int CSeqPortList::GetInputCount() {
    ISeqProjectLink& link = GetProjectLink();
    const int audio = link.GetAudInputCount();
    const int rack = m_project ? link.GetRackInputCount(m_project) : 0;
    // Each part is bounded at 0 separately, so a failed count on one side does not reduce the
    // other.
    return (audio > 0 ? audio : 0) + (rack > 0 ? rack : 0);
}

BOOL CSeqPortList::IsInputUnused(int rackInput) {
    return m_project && !GetProjectLink().IsRackInputInUse(m_project, rackInput) ? TRUE : FALSE;
}

std::u16string CSeqPortList::GetInputName(int input) {
    ISeqProjectLink& link = GetProjectLink();
    const int audio = link.GetAudInputCount();
    // The decoded number counts audio inputs first and rack inputs after them: with 4 audio
    // inputs, 5 is rack input 1. A negative one has no name.
    const int d = DecodeInputPort(input, audio);
    if (d < 0) return std::u16string();
    if (d < audio) return link.GetAudInputName(d);
    const int rack = m_project ? link.GetRackInputCount(m_project) : 0;
    if (d - audio < rack) return link.GetRackInputName(m_project, d - audio);
    return std::u16string();
}

int CSeqPortList::ActiveInputEntries() {
    int n = 0;
    return GetProjectLink().GetActiveInputEntryCount(&n) && n > 0 ? n : 0;
}

// Finds the k-th rack entry, counted from 0, that is not in use as an input; -1 when there are
// fewer. k goes down at free entries only: with entry 0 in use and 1 and 2 free, k = 1 passes
// entry 1 and returns 2.
int CSeqPortList::FreeRackEntry(int k) {
    ISeqProjectLink& link = GetProjectLink();
    const int count = m_project ? link.GetRackEntryCount(m_project) : 0;
    for (int e = 0; e < count; ++e)
        if (!link.IsRackEntryInUseAsInput(m_project, e) && k-- == 0) return e;
    return -1;
}

int CSeqPortList::GetInputDeviceCount() {
    if (!GetProjectLink().HasAudConfig()) return 0;
    int free = 0;
    while (FreeRackEntry(free) >= 0) ++free;
    // The device list is the active input entries followed by the free rack entries.
    // GetInputDeviceName and GetInputDeviceOfInput rely on the same order, so the three have to
    // change together.
    return ActiveInputEntries() + free;
}

std::u16string CSeqPortList::GetInputDeviceName(int index) {
    ISeqProjectLink& link = GetProjectLink();
    if (!link.HasAudConfig() || index < 0) return std::u16string();
    std::u16string name;
    const int active = ActiveInputEntries();
    if (index < active) {
        if (!link.GetInputEntryNameAtOrdinal(index, &name)) name.clear();
    } else if (const int e = FreeRackEntry(index - active); e >= 0) {
        name = link.GetRackEntryPortName(m_project, e);
    }
    // The result is cut to 255 characters.
    return name.substr(0, 255);
}

int CSeqPortList::GetInputDeviceOfInput(int input) {
    ISeqProjectLink& link = GetProjectLink();
    if (!link.HasAudConfig()) return 0;
    // An input number that is directly an audio input is answered without decoding.
    if (input >= 0 && input < link.GetAudInputCount()) {
        int ordinal = 0;
        return link.GetInputEntryOrdinalOfInput(input, &ordinal) ? ordinal : 0;
    }
    const int audio = link.GetAudInputCount();
    const int d = DecodeInputPort(input, audio);
    const int entry = d >= audio && m_project ? link.GetRackEntryOfInput(m_project, d - audio) : -1;
    // 0 is the fallback for an unknown input as well as the index of the first device.
    if (entry < 0) return 0;
    // The free entries before this one give its place. With 2 active entries and rack entries
    // free, in use, free, an input of entry 2 gives 2 + 1 = 3, and GetInputDeviceName(3) leads
    // back to entry 2.
    int before = 0;
    for (int e = 0; e < entry; ++e)
        if (!link.IsRackEntryInUseAsInput(m_project, e)) ++before;
    return ActiveInputEntries() + before;
}

BOOL IsValidAudInput(int n) {
    // Asks the link the engine was started with, since no project is given.
    return n >= 0 && n < EngineLink()->GetAudInputCount() ? TRUE : FALSE;
}


// ---- Immediate sends ---------------------------------------------------------------------------

BYTE MakeChannelStatus(const CEvent& event, int channel) {
    const BYTE own = static_cast<BYTE>(event.kind & 0x0F);
    // Kind 0x93 with channel 5 gives 0x95, and with -1 stays 0x93. Channels above 15 wrap into the
    // low four bits.
    return static_cast<BYTE>((event.kind & 0xF0) | (channel == -1 ? own : channel & 0x0F));
}


// Sends one event at once, in as many messages as its kind needs. The key and velocity offsets
// apply to notes only, and a note is sent without a later note-off, so ending it is the caller's
// job.
void SendEventToOutput(CMidiOutDev* dev, int channel, const CEvent& event, int keyOffset, int velocityOffset,
                       CSeq* project) {
    if (!dev) return;
    auto send3 = [dev, project](int status, int d1, int d2) {
        const DWORD message = static_cast<DWORD>(status & 0xFF) | static_cast<DWORD>(d1 & 0xFF) << 8 |
                              static_cast<DWORD>(d2 & 0xFF) << 16;
        // With a project the device also gets that project's ports, so a device that passes
        // messages on can look up its destinations there.
        if (project) {
            CSeqPortList ports = CSeqPortList::OfEngine(project);
            dev->SendShortMsgIn(ports, message);
        } else {
            dev->SendShortMsg(message);
        }
    };
    const BYTE status = MakeChannelStatus(event, channel);
    // Parameter events go out as controllers, so they need the bare channel to combine with 0xB0
    // instead of the event's own status.
    const int ch = channel == -1 ? (event.kind & 0x0F) : (channel & 0x0F);
    switch (event.GetKind()) {
        case EventKind::MCI:
            // Command strings from project files can open devices and write files: not run.
            break;
        case EventKind::SYSXDATA:
            if (event.GetSysxLength() > 0)
                dev->SendLongMsg(event.GetSysxData(), static_cast<DWORD>(event.GetSysxLength()));
            break;
        case EventKind::RPN:
        case EventKind::NRPN: {
            const BOOL registered = event.GetKind() == EventKind::RPN;
            const int number = event.GetCtrlNum();
            const int value = event.GetCtrlVal();
            // The parameter has to be selected before its value is sent, since data entry applies
            // to the parameter selected last. Non-registered parameter 300 with value 8192 becomes
            // controller 99 = 2, 98 = 44, 6 = 64, 38 = 0.
            send3(0xB0 | ch, registered ? 101 : 99, (number >> 7) & 127);
            send3(0xB0 | ch, registered ? 100 : 98, number & 127);
            send3(0xB0 | ch, 6, (value >> 7) & 127);
            send3(0xB0 | ch, 38, value & 127);
            break;
        }
        case EventKind::NOTE:
            send3(status, TransposeKey(event.data1 & 127, keyOffset), OffsetVelocity(event.GetVelocity(), velocityOffset));
            break;
        case EventKind::KEYAFT: send3(status, event.data1 & 127, event.GetAftVal()); break;
        case EventKind::CONTROL: send3(status, event.GetCtrlNum(), event.GetCtrlVal()); break;
        // The channel is passed on unresolved because the callee treats -1 itself.
        case EventKind::PATCH: SendPatchToOutput(event, channel, dev); break;
        // Channel pressure has one data byte, so the third byte of the message stays 0.
        case EventKind::CHANAFT: dev->SendShortMsg(status | static_cast<DWORD>(event.GetAftVal() & 0xFF) << 8); break;
        case EventKind::WHEEL: send3(status, event.data1, event.data2); break;
        case EventKind::SYSX:
        case EventKind::SYSX_BANK2:
            // The bank of the event's own project: another project's bank of that number is not it.
            if (CSeq* owner = project ? project : GetCurrentPortProject())
                EngineLink()->SendSysxBank(owner, event.value16);
            break;
        default: break;
    }
}

void SendEventToPort(int port, int channel, const CEvent& event, int keyOffset, int velocityOffset) {
    if (port < 0) return;
    CSeqPortList ports = CSeqPortList::OfEngine(GetCurrentPortProject());
    // The temporary that GetOutput returns lives to the end of this statement, so it outlasts the
    // send. Keeping only the pointer from Get for later would not give that.
    SendEventToOutput(ports.GetOutput(port).Get(), channel, event, keyOffset, velocityOffset);
}

void PreviewEventOnTrack(CTrack* track, const CEvent& event, int keyOffset, int velocityOffset) {
    if (!track) return;
    const LONG port = track->GetStrip().GetOutput();
    // A strip without an output has a negative port and stays silent.
    if (port < 0) return;
    CSeqPortList ports = CSeqPortList::OfEngine(track->GetProject());
    // A drum map's port resolves its destinations in the track's project, bound or not.
    SendEventToOutput(ports.GetOutput(port).Get(), track->GetStrip().GetChannel(), event, keyOffset, velocityOffset,
                      track->GetProject());
}

void AuditionEventOnTrack(CTrack* track, const CEvent& event) {
    if (!track) return;
    CStrip& strip = track->GetStrip();
    // Adds the strip's own key and velocity offsets; PreviewEventOnTrack alone uses just those its
    // caller gives.
    PreviewEventOnTrack(track, event, static_cast<int>(strip.GetKeyOffset()), static_cast<int>(strip.GetVelocityOffset()));
}

// Resets the core's input flags and the channel masks of the opened outputs and inputs. Devices
// that are listed but not opened keep theirs.
void ClearMidiChannelMasks() {
    if (ISeqCore* core = SeqEngineBoundObjects().core) core->ClearInputFlags();
    if (COpenMidiOutputs* out = OpenOut())
        for (CMidiOutDev* dev : out->GetDevices())
            if (dev) dev->SetChannelMask(0);
    if (COpenMidiInputs* in = OpenIn())
        for (CMidiInDev* dev : in->GetDevices())
            if (dev) dev->SetChannelWord(0);
}
