// Engine tests over the virtual MIDI devices: a core that passes the device calls straight to the
// multimedia layer, a project link with a scripted rack and routers, the device lists installed,
// and a private REDOZO.INI.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/TypedCollection.h"
#include "seqengine/SeqEngineGlobals.h"
#include "seqengine/SeqEngineStart.h"
#include "model/SeqEngineSettings.h"
#include "tests/support/MmPacer.h"
#include "platform/mm/VirtualMidi.h"
#include "platform/win/Profile.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiInputMonitor.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/OpenMidiInputs.h"
#include "seqengine/SeqCore.h"
#include "seqengine/SeqProjectLink.h"
#include "seqengine/SysxInput.h"
#include "tests/seqengine/CoreOnlyStart.h"
#include "tests/seqengine/FixedPortOwner.h"
#include "tests/support/TempDir.h"
#include "tests/support/NullSeqCore.h"

class CMidiInDev;

// The project the tests bind: only its address is used, every question goes to the link.
inline int g_projectStandIn;
inline CSeq* const kProject = reinterpret_cast<CSeq*>(&g_projectStandIn);

// Device calls go to the multimedia layer; the rest of the core is not needed here.
class PassCore : public IdleSeqCore {
public:
    void Shutdown() override { calls.push_back("Shutdown"); }

    BOOL Initialize(ISeqHost* host, HANDLE pump, HANDLE input) override {
        calls.push_back("Initialize");
        return initializeResult && pump && input;
    }
    void SetResyncObject(IUnknown* object) override { calls.push_back(object ? "resync set" : "resync null"); }
    void SetIgnoreInputTimeStamps(BOOL ignore) override { calls.push_back("ignore stamps " + std::to_string(ignore)); }
    MMRESULT OpenMidiOut(HMIDIOUT* out, UINT device) override {
        return midiOutOpen(out, device, 0, 0, CALLBACK_NULL);
    }
    MMRESULT CloseMidiOut(HMIDIOUT out) override { return midiOutClose(out); }
    MMRESULT SendShortMsg(HMIDIOUT out, DWORD message) override { return midiOutShortMsg(out, message); }
    MMRESULT ResetMidiOut(HMIDIOUT out) override { return midiOutReset(out); }
    MMRESULT CachePatches(HMIDIOUT out, UINT bank, WORD* patches, UINT flags) override {
        if (cacheAnswer) {
            for (int i = 0; i < 128; ++i) patches[i] = cacheAnswer(i, patches[i]);
            return MMSYSERR_NOERROR;
        }
        return midiOutCachePatches(out, bank, patches, flags);
    }
    MMRESULT CacheDrumPatches(HMIDIOUT out, UINT patch, WORD* keys, UINT flags) override {
        return midiOutCacheDrumPatches(out, patch, keys, flags);
    }
    MMRESULT OpenMidiIn(HMIDIIN* in, UINT device) override { return midiInOpen(in, device, 0, 0, CALLBACK_NULL); }
    MMRESULT CloseMidiIn(HMIDIIN in) override { return midiInClose(in); }
    MMRESULT StartMidiIn(HMIDIIN in) override { return midiInStart(in); }
    MMRESULT StopMidiIn(HMIDIIN in) override { return midiInStop(in); }
    BOOL SendLongMsgSync(HMIDIOUT out, const BYTE* data, DWORD size) override {
        std::vector<char> copy(data, data + size);
        MIDIHDR header = {};
        header.lpData = copy.data();
        header.dwBufferLength = size;
        if (midiOutPrepareHeader(out, &header, sizeof(header))) return FALSE;
        const BOOL ok = midiOutLongMsg(out, &header, sizeof(header)) == MMSYSERR_NOERROR;
        // The driver hands the buffer back on its own thread.
        const auto done = [&] { return (__atomic_load_n(&header.dwFlags, __ATOMIC_ACQUIRE) & MHDR_DONE) != 0; };
        for (int tries = 0; ok && !done() && tries < 5000; ++tries) {
            TalvoMmWaitIdle();
            if (!done()) Sleep(1);
        }
        if (midiOutUnprepareHeader(out, &header, sizeof(header)) != MMSYSERR_NOERROR) midiOutReset(out);
        midiOutUnprepareHeader(out, &header, sizeof(header));
        return ok;
    }
    void SetTrackMuteBits(WORD id, BYTE value, BYTE mask) override {
        calls.push_back("mute " + std::to_string(id) + " " + std::to_string(value) + " " + std::to_string(mask));
    }
    void SetTrackKeyOffset(WORD id, int value) override {
        calls.push_back("key " + std::to_string(id) + " " + std::to_string(value));
    }
    void AddSysxEchoTarget(HMIDIOUT out) override { echoTargets.push_back(out); }
    void RemoveSysxEchoTarget(HMIDIOUT out) override { std::erase(echoTargets, out); }
    void ClearSysxEchoTargets() override { echoTargets.clear(); }
    BOOL AllocSysxInputRing(int n) override {
        calls.push_back("ring " + std::to_string(n));
        return TRUE;
    }
    int AddSysxInputBuffers(int count, HMIDIIN, DWORD size) override {
        calls.push_back("inbuf " + std::to_string(count) + " " + std::to_string(size));
        return count;
    }
    void ResetSysxInput(HMIDIIN) override { calls.push_back("reset input"); }
    void FreeSysxInputRing() override { calls.push_back("free ring"); }

    BOOL initializeResult = TRUE;
    WORD (*cacheAnswer)(int index, WORD asked) = nullptr;
    std::vector<HMIDIOUT> echoTargets;
    std::vector<std::string> calls;
};

// A rack of ports and a list of routers per test.
class FakeProjectLink : public ISeqProjectLink {
public:
    int GetSynthPortCount(CSeq*) override { return static_cast<int>(synths.size()); }
    CMidiOutUse GetSynthPortDevice(CSeq*, int i) override {
        return CMidiOutUse(i >= 0 && i < (int)synths.size() ? synths[i] : nullptr);
    }
    std::u16string GetSynthPortName(CSeq*, int i) override { return u"Synth " + std::u16string(1, u'A' + i); }
    int GetRouterCount(CSeq*) override { return static_cast<int>(routers.size()); }
    CMidiOutDev* GetRouterDevice(CSeq*, int i) override { return i >= 0 && i < (int)routers.size() ? routers[i] : nullptr; }
    BOOL RouteOutput(CSeq*, IUnknown* router, LONG ownPort, CMidiDataQueue* output, CMidiDataQueue* into) override;
    BOOL SendSysxBank(CSeq* project, int bank) override {
        banksSent.push_back(bank);
        bankProjects.push_back(project);
        return TRUE;
    }
    BOOL GetInstrumentName(CSeq*, int port, int channel, std::u16string* name) override {
        if (port != 1 || channel != 9) return FALSE;  // the default definition elsewhere
        *name = u"Drum Kit";
        return TRUE;
    }
    int GetAudInputCount() override { return 2; }
    std::u16string GetAudInputName(int i) override { return i == 0 ? u"Left" : u"Right"; }
    int GetRackInputCount(CSeq*) override { return 2; }
    BOOL IsRackInputInUse(CSeq*, int i) override { return i == 0; }
    std::u16string GetRackInputName(CSeq*, int i) override { return i == 0 ? u"Rack In A" : u"Rack In B"; }
    BOOL HasAudConfig() override { return haveAudConfig; }
    BOOL GetActiveInputEntryCount(int* count) override {
        *count = 2;
        return TRUE;
    }
    BOOL GetInputEntryNameAtOrdinal(int k, std::u16string* name) override {
        *name = k == 0 ? u"Card A" : u"Card B";
        return TRUE;
    }
    BOOL GetInputEntryOrdinalOfInput(int input, int* ordinal) override {
        *ordinal = input == 0 ? 0 : 1;
        return TRUE;
    }
    // Three rack entries; the first is in use as an input (rack input 0).
    int GetRackEntryCount(CSeq*) override { return 3; }
    BOOL IsRackEntryInUseAsInput(CSeq*, int e) override { return e == 0; }
    std::u16string GetRackEntryPortName(CSeq*, int e) override { return u"Entry " + std::u16string(1, u'0' + e); }
    int GetRackEntryOfInput(CSeq*, int index) override { return index == 0 ? 0 : (index == 1 ? 2 : -1); }
    int GetClockSource(CSeq*) override { return clockSource; }
    BOOL GetMmcOutputSwitch(CSeq*) override { return mmcSwitch; }
    int GetMmcDeviceId(CSeq*) override { return mmcDevice; }
    int GetTimeCodeFormat(CSeq*) override { return timeCodeFormat; }
    BOOL TickToSmpte(CSeq*, LONG tick, int* h, int* m, int* s, int* f) override {
        // 960 ticks a second at 30 frames: 32 ticks a frame.
        *h = tick / (960 * 3600);
        *m = tick / (960 * 60) % 60;
        *s = tick / 960 % 60;
        *f = tick % 960 / 32;
        return TRUE;
    }

    std::vector<CMidiOutDev*> synths;
    std::vector<CMidiOutDev*> routers;
    std::map<int, int> routeTo;  // destination port of each port the router's filter gave
    std::map<int, std::vector<int>> fanOut;  // or the destination ports, in order, of a port
    BOOL hasDestinations = TRUE;
    IUnknown* lastRouter = nullptr;  // the router and own port of the last RouteOutput
    LONG lastOwnPort = -1;
    BOOL haveAudConfig = TRUE;
    std::vector<int> banksSent;
    std::vector<CSeq*> bankProjects;  // whose bank each was
    int clockSource = 2;
    BOOL mmcSwitch = TRUE;
    int mmcDevice = 5;
    int timeCodeFormat = 3;
};

// Virtual clock, the default virtual MIDI devices (two outputs, two inputs, a mapper), the core,
// the device lists and REDOZO.INI in a temporary folder. The engine is bound by the engine start's
// first stage and its lists made as the start makes them; the tests then run the device functions
// the start runs, and the program's stop takes the engine down.
class SeqDeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the virtual devices (before any device object is made).
    void UseDevices(const TalvoMidiSetup& setup);
    // Makes the device objects as the engine start does.
    void Enumerate(int driverMode = 32);
    void WriteKey(LPCWSTR section, LPCWSTR key, LPCWSTR value);
    // Lists both virtual outputs as ports 0 and 1 (without Local Control), makes the device
    // objects and opens them.
    void OpenBothOutputs();
    std::u16string ReadKey(LPCWSTR section, LPCWSTR key);
    // Bytes each message reached virtual output id with, one string of hex per message.
    std::vector<std::string> Sent(UINT id);
    // The engine works on the fixture's device lists with this core (the fixture's by default),
    // bound by the start's first stage with the fixture's objects.
    void BindEngine(ISeqCore* with);
    // Takes the fixture's engine down as the program's stop does, so that a test can start one of
    // its own; the core's calls of the stop are forgotten.
    void StopFixtureEngine();

    talvotest::TempDir dir;
    std::u16string ini;
    PassCore core;
    FakeProjectLink link;
    // The engine's device lists as the start made them (the engine's stop deletes them).
    FWList<CMidiInDev*>* inputs = nullptr;
    FWList<CMidiOutDev*>* outputs = nullptr;
    // The project bound to the ports (none at first).
    FixedPortOwner portOwner;
    // The fixture engine's opened inputs: the device functions open into them.
    COpenMidiInputs openInputs;
    // The fixture engine's input observers and system-exclusive input.
    CMidiInputMonitor inputMonitor;
    CSysxInput sysxInput{&inputMonitor};
    CoreOnlyStart start;
};
