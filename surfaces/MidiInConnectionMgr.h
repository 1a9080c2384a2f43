// The project's MIDI remote-control input: an observer of the engine's MIDI input that hands each
// message to the input connections registered for it. The input thread only tests the bit filters
// of the registered keys (no lock, no allocation) and queues what passes into fixed rings; the
// window thread drains them (Drain), looks the connections up and lets them move their
// parameters, since a group's notification allocates and locks. It also keeps what arrived last
// for the assignment dialog's Learn.
#pragma once

#include <atomic>
#include <unordered_map>
#include <vector>

#include "model/engine/RemoteConnections.h"
#include "seqengine/MidiInputMonitor.h"
#include "surfaces/MidiOutConnection.h"

class CMidiInConnectionImpl;

// Told on the input thread that messages wait; it must only post, never drain there.
struct IRemoteInputWake {
    virtual void Wake() = 0;

protected:
    ~IRemoteInputWake() = default;
};

class CMidiInConnectionMgr final : public CMidiInputMonitor::CObserver, public IConnectionOwner {
public:
    static constexpr int kDictionaries = 10;
    static constexpr int kMaxPerKey = 256;
    static constexpr unsigned kRing = 1024;
    static constexpr unsigned kSysxRing = 32;
    static constexpr DWORD kSysxBytes = 256;

    CMidiInConnectionMgr() = default;
    ~CMidiInConnectionMgr() override;
    CMidiInConnectionMgr(const CMidiInConnectionMgr&) = delete;
    CMidiInConnectionMgr& operator=(const CMidiInConnectionMgr&) = delete;

    // Observing the given monitor (none: the bound engine's); TRUE when observing.
    BOOL StartMonitoring(CMidiInputMonitor* monitor = nullptr);
    void StopMonitoring();
    BOOL IsMonitoring() const { return m_monitor != nullptr; }
    void SetWake(IRemoteInputWake* wake) { m_wake.store(wake, std::memory_order_release); }

    // The window thread. Add takes a reference; E_FAIL when already there under its key,
    // E_OUTOFMEMORY past 256 connections on one key (an omni one that fails on a channel is
    // taken out of those it went in), E_NOTIMPL for an unknown type.
    HRESULT Add(CMidiInConnectionImpl* connection);
    HRESULT Remove(CMidiInConnectionImpl* connection);
    // Every connection out, each unregistered and released whatever the others do.
    void RemoveAll();
    int GetRegisteredCount() const;
    LONG Unregister(IUnknown* connection) override;
    // The connections made on this manager, registered or not: each is told when the manager
    // goes, so none keeps a pointer to it.
    void Track(CMidiInConnectionImpl* connection);
    void Untrack(CMidiInConnectionImpl* connection);

    // The window thread: the messages queued since the last call, handed to their connections;
    // how many were handled.
    int Drain();
    // What is queued is dropped unhandled (a project that does not take input now).
    void Discard();
    // The window thread: a connection moved its parameter; how many moves since the last take,
    // so the caller can mark the project changed.
    void NoteMoved() { ++m_moved; }
    int TakeMoved() {
        const int moved = m_moved;
        m_moved = 0;
        return moved;
    }

    // The window thread: where the connections send feedback (none: they send none).
    void SetFeedbackOut(IMidiFeedbackOut* out) { m_feedbackOut = out; }
    IMidiFeedbackOut* GetFeedbackOut() const { return m_feedbackOut; }
    // While Drain hands a message over: the input device it came on (kAnyInput when unknown).
    DWORD GetDeliveringDevice() const { return m_delivering; }

    // Learning (window thread): what the last message was.
    DWORD GetLearnedMsgType() const { return Learned().type; }
    DWORD GetLearnedNote() const { return Learned().number; }
    DWORD GetLearnedCtrl() const { return Learned().number; }
    DWORD GetLearnedNrpn() const { return Learned().number; }
    DWORD GetLearnedRpn() const { return Learned().number; }
    DWORD GetLearnedChannel() const { return Learned().channel; }
    // Bumped on every message learned from, so a dialog can tell a new one.
    DWORD GetLearnSerial() const { return Learned().serial; }
    // Learning of system-exclusive assignments: on with its state reset, or off.
    void SetSysxLearning(BOOL on);
    BOOL IsSysxLearning() const { return m_sysxLearning.load(std::memory_order_acquire); }
    DWORD GetSysxLearnState() const { return m_sysxLearnState; }
    const std::vector<BYTE>& GetLearnedPrefix() const { return m_learnedPrefix; }
    const std::vector<BYTE>& GetLearnedSuffix() const { return m_learnedSuffix; }
    DWORD GetLearnedSysxType() const { return m_learnedSysxType; }

    // Input-thread counters, for tests and diagnostics.
    LONG GetDropped() const { return m_dropped.load(std::memory_order_acquire); }

    // The input thread.
    void OnShortMsg(DWORD message, const LONG* time) override;
    void OnShortMsgFrom(DWORD message, const LONG* time, DWORD device) override;
    void OnLongMsg(const BYTE* bytes, DWORD length, CMidiInDev* device) override;

private:
    struct Learn {
        DWORD type = 0, number = 0, channel = 0, serial = 0;
    };
    struct NumberFilter {
        std::atomic<DWORD> mask{0};
        DWORD counts[32] = {};
    };
    struct ChannelFilter {
        std::atomic<DWORD> mask{0};
        WORD counts[16] = {};
    };
    struct Sysx {
        DWORD length = 0;
        DWORD device = IMidiFeedbackOut::kAnyInput;
        BYTE bytes[kSysxBytes] = {};
    };

    Learn Learned() const;
    void SetLearned(DWORD type, DWORD number, DWORD channel);
    // The dictionary, base key and filter bits of a connection on a channel; FALSE for a type
    // the manager does not know.
    static BOOL KeyOf(const CMidiInConnectionImpl* c, WORD channel, int* dictionary, DWORD* key, int* numberBit,
                      int* channelBit);
    HRESULT InsertOne(CMidiInConnectionImpl* c, WORD channel);
    HRESULT RemoveOne(CMidiInConnectionImpl* c, WORD channel);
    void CountBits(int dictionary, int numberBit, int channelBit, int delta);
    BOOL Passes(int dictionary, int numberBit, int channelBit) const;
    void Hear(DWORD message, DWORD device);
    void Queue(DWORD first, DWORD second, unsigned count, DWORD device);
    void QueueSysx(const BYTE* bytes, DWORD length, DWORD device);
    void HandleShort(DWORD message, DWORD extra);
    void HandleSysx(const BYTE* bytes, DWORD length);
    void LearnSysx(const BYTE* bytes, DWORD length);
    template <class F>
    void Walk(int dictionary, DWORD key, F f);

    CMidiInputMonitor* m_monitor = nullptr;
    std::atomic<IRemoteInputWake*> m_wake{nullptr};
    // The window thread's.
    std::unordered_map<DWORD, CMidiInConnectionImpl*> m_dicts[kDictionaries];
    std::vector<CMidiInConnectionImpl*> m_made;  // not counted
    int m_moved = 0;
    IMidiFeedbackOut* m_feedbackOut = nullptr;  // not owned
    DWORD m_delivering = IMidiFeedbackOut::kAnyInput;
    // Written by the window thread, read by the input thread: the masks alone.
    NumberFilter m_numbers[kDictionaries];
    ChannelFilter m_channels[6];
    // Learn fields packed so the input thread publishes them in one store.
    std::atomic<unsigned long long> m_learned{0};
    std::atomic<BOOL> m_sysxLearning{FALSE};
    DWORD m_sysxLearnState = 0;
    std::vector<BYTE> m_lastSysx, m_previousSysx, m_learnedPrefix, m_learnedSuffix;
    DWORD m_learnedSysxType = 0;
    // Single producer (the input thread), single consumer (the window thread).
    DWORD m_ring[kRing] = {};
    std::atomic<unsigned> m_head{0}, m_tail{0};
    Sysx m_sysx[kSysxRing];
    std::atomic<unsigned> m_sysxHead{0}, m_sysxTail{0};
    std::atomic<LONG> m_dropped{0};
    // Running RPN/NRPN numbers of each channel (the input path's alone): the window thread gets
    // whole numbered messages.
    struct Numbered {
        int msb = -1, lsb = -1, kind = 0, valueMsb = 0;
    } m_numbered[16];
};
