// The output device every output port resolves to: a WinMM port through the sequencer core, a
// soft synth of the synth rack, or a MIDI routing plug-in of the project. Immediate sends
// (previews, patches, banks, Local Control) and the per-track mute bits and offsets go through it.
#pragma once

#include <atomic>
#include <string>

#include "model/ProjectRouter.h"
#include "seqengine/MidiOutUse.h"
#include "platform/com/Guid.h"
#include "platform/win/Types.h"

class CSeq;
class CSeqPortList;
class COpenMidiOutputs;
struct ISeqProjectLink;
struct IInstrument;
struct IUnknown;
struct IMfxSoftSynth2;
struct HMIDIOUT__;
struct ISeqCore;
typedef HMIDIOUT__* HMIDIOUT;

class CMidiOutDev {
public:
    CMidiOutDev();
    virtual ~CMidiOutDev();
    CMidiOutDev(const CMidiOutDev&) = delete;
    CMidiOutDev& operator=(const CMidiOutDev&) = delete;

    virtual LPCWSTR GetName() { return m_name.c_str(); }
    virtual BOOL IsOpen() = 0;
    virtual HMIDIOUT GetHandle() { return nullptr; }
    virtual BOOL CanCachePatches() { return FALSE; }
    virtual BOOL IsFmSynth() { return FALSE; }
    virtual int GetFmPolyphony() { return 0; }
    virtual BOOL Open() = 0;
    virtual void Close() = 0;
    // Packed status | data1 << 8 | data2 << 16.
    virtual BOOL SendShortMsg(DWORD message) = 0;
    // The same, sent through the sender's port numbering (a router sends on through those ports;
    // other outputs have no ports of their own).
    virtual BOOL SendShortMsgIn(CSeqPortList& ports, DWORD message) { return SendShortMsg(message); }
    virtual BOOL IsEcho() { return FALSE; }
    // Every kind says for itself what it does with these: none inherits an answer of success.
    virtual void SetEcho(BOOL on) = 0;
    // TRUE once the whole message went to the device; FALSE when it went nowhere.
    virtual BOOL SendLongMsg(const BYTE* data, DWORD length) = 0;
    // Sounding notes end and controllers go back to their defaults.
    virtual BOOL Reset() = 0;
    virtual BOOL CachePatches(UINT bank, WORD* patches, UINT flags) = 0;
    virtual BOOL CacheDrumPatches(UINT patch, WORD* keys, UINT flags) = 0;
    virtual void SetTrackMuteBits(WORD trackId, BYTE value, BYTE mask, CSeq* project) = 0;
    virtual void SetTrackKeyOffset(WORD trackId, int value, CSeq* project) = 0;
    virtual void SetTrackKeyOffsetB(WORD trackId, int value, CSeq* project) = 0;
    virtual void SetTrackVelocityOffset(WORD trackId, int value, CSeq* project) = 0;
    virtual void SetTrackVelocityOffsetB(WORD trackId, int value, CSeq* project) = 0;

    DWORD GetDeviceId() const { return m_deviceId; }
    const GUID& GetId() const { return m_id; }
    WORD GetChannelMask() const { return m_channelMask; }
    void SetChannelMask(WORD mask) { m_channelMask = mask; }
    void SetName(LPCWSTR name) { m_name = name ? name : u""; }
    // Whether some thread holds the device (CMidiOutUse): its owner frees it only once none does.
    bool InUse() const { return m_uses.load(std::memory_order_acquire) != 0; }

protected:
    DWORD m_deviceId = static_cast<DWORD>(-1);
    std::u16string m_name;
    WORD m_channelMask = 0;
    GUID m_id;

private:
    friend class CMidiOutUse;
    std::atomic<int> m_uses{0};
};

// A WinMM output (the MIDI mapper is device id -1). Registers itself in the all-outputs list.
class CMidiOutHardware : public CMidiOutDev {
public:
    // Sends through the given core (null: none; it outlives the device), so the thread that plays
    // reads no engine-wide binding.
    CMidiOutHardware(DWORD deviceId, ISeqCore* core);
    ~CMidiOutHardware() override;

    BOOL IsOpen() override { return m_handle.load(std::memory_order_acquire) != nullptr; }
    HMIDIOUT GetHandle() override { return m_handle.load(std::memory_order_acquire); }
    BOOL CanCachePatches() override { return m_cachesPatches; }
    BOOL IsFmSynth() override { return m_fm; }
    int GetFmPolyphony() override { return m_fmPolyphony; }
    BOOL Open() override;
    void Close() override;
    BOOL SendShortMsg(DWORD message) override;
    BOOL IsEcho() override { return m_echo; }
    void SetEcho(BOOL on) override;
    BOOL SendLongMsg(const BYTE* data, DWORD length) override;
    BOOL Reset() override;
    // Flags 2 asks whether every requested patch is cached: TRUE only when the driver's answer
    // equals the request in every bit but channel 10's.
    BOOL CachePatches(UINT bank, WORD* patches, UINT flags) override;
    BOOL CacheDrumPatches(UINT patch, WORD* keys, UINT flags) override;
    void SetTrackMuteBits(WORD trackId, BYTE value, BYTE mask, CSeq* project) override;
    void SetTrackKeyOffset(WORD trackId, int value, CSeq* project) override;
    void SetTrackKeyOffsetB(WORD trackId, int value, CSeq* project) override;
    void SetTrackVelocityOffset(WORD trackId, int value, CSeq* project) override;
    void SetTrackVelocityOffsetB(WORD trackId, int value, CSeq* project) override;

private:
    ISeqCore* const m_core;
    // Read on every send (timer-pass thru, immediate sends) while a close on the UI thread
    // clears it: the close waits out the sends that loaded it before closing the device.
    std::atomic<HMIDIOUT> m_handle{nullptr};
    // System-exclusive sends under way: they block until the device has the bytes, so they are
    // counted here instead of holding a read section, which would keep every output's close
    // waiting for them; a close of this output waits for them itself.
    std::atomic<int> m_longSends{0};
    BOOL m_cachesPatches = FALSE;
    BOOL m_fm = FALSE;
    BOOL m_echo = FALSE;
    int m_fmPolyphony = 0;
};

// The two kinds that stand for a plug-in: they hold it and only record their open state.
class CMidiOutPluginDev : public CMidiOutDev {
public:
    CMidiOutPluginDev(LPCWSTR name, IUnknown* plugin, const GUID& id);
    ~CMidiOutPluginDev() override;

    BOOL IsOpen() override { return m_open; }
    BOOL Open() override {
        m_open = TRUE;
        return TRUE;
    }
    void Close() override { m_open = FALSE; }
    // The core echoes system-exclusive input only to the handles of hardware outputs, and a
    // plug-in output has none: echo stays off, as IsEcho tells.
    void SetEcho(BOOL) override {}
    IUnknown* GetPlugin() const { return m_plugin; }

protected:
    IUnknown* m_plugin;
    BOOL m_open = FALSE;
};

// Makes the instrument of one channel of a soft synth; the program hands the engine its maker.
struct ISoftInstrumentFactory {
    virtual IInstrument* CreateSoftInstrument(LPCWSTR name, IUnknown* synth, int index) = 0;
    virtual void DestroySoftInstrument(IInstrument* instrument) = 0;

protected:
    ~ISoftInstrumentFactory() = default;
};

// A soft synth of the synth rack; owned by the rack.
class CMidiOutSoftware : public CMidiOutPluginDev {
public:
    // instruments: its rack's maker of the instruments it names its sounds by (null: none).
    CMidiOutSoftware(LPCWSTR name, IUnknown* plugin, const GUID& id, ISoftInstrumentFactory* instruments);
    ~CMidiOutSoftware() override;

    // Hands the message to the synth when it is enabled; always TRUE.
    BOOL SendShortMsg(DWORD message) override;
    // FALSE: the synth takes the port's messages as a data queue of short messages, which has no
    // record for system exclusive, and its other event faces belong to the threads that render it.
    BOOL SendLongMsg(const BYTE* data, DWORD length) override;
    // All notes off, sustain off and reset all controllers on every channel, handed to the synth
    // as its short messages are; FALSE when the synth is not enabled or refuses them.
    BOOL Reset() override;
    // A synth holds all its patches from the moment it is loaded: nothing is cached or let go,
    // and a query finds every patch cached (the words are left as asked). FALSE without a synth.
    BOOL CachePatches(UINT bank, WORD* patches, UINT flags) override;
    BOOL CacheDrumPatches(UINT patch, WORD* keys, UINT flags) override;
    void SetTrackMuteBits(WORD trackId, BYTE value, BYTE mask, CSeq* project) override;
    void SetTrackKeyOffset(WORD trackId, int value, CSeq* project) override;
    void SetTrackKeyOffsetB(WORD trackId, int value, CSeq* project) override;
    void SetTrackVelocityOffset(WORD trackId, int value, CSeq* project) override;
    void SetTrackVelocityOffsetB(WORD trackId, int value, CSeq* project) override;

    void SetEnabled(DWORD enabled) { m_enabled = enabled; }
    DWORD IsEnabled() const { return m_enabled; }
    // Per-channel synths: the instrument of channel mod 16 (-1 gives 0); otherwise the one. Null
    // without a maker.
    IInstrument* GetChannelInstrument(int channel);

private:
    void Notify(DWORD code, WORD trackId, BYTE value, BYTE mask);

    IMfxSoftSynth2* m_synth2 = nullptr;
    ISoftInstrumentFactory* m_factory;
    IInstrument* m_instruments[16] = {};
    DWORD m_enabled = 0;
};

// A MIDI routing plug-in of the project (a drum map); owned by the project's per-project host,
// which reaches it through IProjectRouter.
class CMidiOutRouter : public CMidiOutPluginDev, public IProjectRouter {
public:
    // project: the project whose host holds the router (it outlives the router); its ports are
    // those the router sends to, numbered over the engine's opened outputs and project link
    // (both outlive the router; null: none open, the absent link).
    CMidiOutRouter(LPCWSTR name, IUnknown* plugin, const GUID& id, CSeq* project, COpenMidiOutputs* outputs,
                   ISeqProjectLink* link);

    // The router's name followed by the plug-in's suffix, when it gives one.
    LPCWSTR GetName() override;
    void SetName(LPCWSTR name) override { CMidiOutDev::SetName(name); }
    IUnknown* GetObject() const override { return m_plugin; }
    const CLSID& GetClassId() const override { return m_id; }
    HRESULT GetUsedPorts(int* count, DWORD** entries) override;
    // Through the plug-in to the ports it routes to; never to router ports or back to itself.
    // The ports are those of its own project over the outputs and link it was made with.
    BOOL SendShortMsg(DWORD message) override;
    // The ports given (the play thread's, over its engine's opened outputs).
    BOOL SendShortMsgIn(CSeqPortList& ports, DWORD message) override;
    // The plug-in takes short messages only, so a long message goes as it is to each of the
    // router's destination ports in the project's table (what a message on its own port fans out
    // to), once each. TRUE when there is at least one and every one took it. A hardware
    // destination is waited for.
    BOOL SendLongMsg(const BYTE* data, DWORD length) override;
    // Each destination is reset; TRUE when there is at least one and every one was.
    BOOL Reset() override;
    // FALSE: a router holds no patches, and which of its destinations' patches a note ends up on
    // is the plug-in's mapping.
    BOOL CachePatches(UINT, WORD*, UINT) override { return FALSE; }
    BOOL CacheDrumPatches(UINT, WORD*, UINT) override { return FALSE; }
    void SetTrackMuteBits(WORD trackId, BYTE value, BYTE mask, CSeq* project) override;
    void SetTrackKeyOffset(WORD trackId, int value, CSeq* project) override;
    void SetTrackKeyOffsetB(WORD trackId, int value, CSeq* project) override;
    void SetTrackVelocityOffset(WORD trackId, int value, CSeq* project) override;
    void SetTrackVelocityOffsetB(WORD trackId, int value, CSeq* project) override;

    // The five per-track settings, kinds 0..4, passed on to every destination port once.
    void ForwardTrackSetting(int kind, WORD trackId, int value, BYTE mask, CSeq* project);

private:
    CSeqPortList Ports(CSeq* project) const;
    // f(device) for each destination port of the table, once each; FALSE when there is none or
    // f answered FALSE for one (the others are still called).
    template <class F>
    BOOL ForEachDestination(F f);

    CSeq* const m_project;
    COpenMidiOutputs* const m_outputs;
    ISeqProjectLink* const m_link;
    std::u16string m_displayName;
};

// Driver mode of kernel streaming: software-synthesizer outputs are then left out.
inline constexpr int kDriverModeKernelStreaming = 2000;
// Creates the hardware outputs: the mapper when the system describes it, then every device whose
// capabilities can be read, each over the core the engine is bound to now. They go into the
// all-outputs list.
void EnumerateMidiOutDevices(int driverMode);
// Destroys the devices of the all-outputs list until it is empty.
void DeleteMidiOutDevices();
