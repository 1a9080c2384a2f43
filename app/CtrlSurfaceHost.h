// The program's control-surface host: the user's list of surfaces (which plug-in on which MIDI
// ports), each plug-in created and attached, fed the MIDI of its input port and refreshed from a
// timer, and the list kept in a file with each plug-in's own state between runs.
//
// The MIDI input thread and the timer only read a table published whole and queue fixed records;
// a worker of the host posts them to the main window, whose thread calls the plug-ins. Everything
// else belongs to the window thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/SurfaceHostCalls.h"
#include "app/SurfacePlugIn.h"
#include "platform/win/SpscQueue.h"
#include "seqengine/MidiInputMonitor.h"

// The MIDI ports as the host sees them; the program's opened devices unless a test gives others.
struct ISurfacePorts {
    virtual int InCount() = 0;
    virtual int OutCount() = 0;
    virtual DWORD InDevice(int port) = 0;  // the device number input arrives with
protected:
    ~ISurfacePorts() = default;
};
ISurfacePorts& ProgramSurfacePorts();

class CCtrlSurface final : public IUnknown, public CMidiInputMonitor::CObserver, public ISurfaceHostCalls {
public:
    static constexpr DWORD kRingBytes = 16384;
    static constexpr int kDefaultRefreshMs = 75;

    explicit CCtrlSurface(ISurfacePorts* ports = nullptr);
    ~CCtrlSurface() override;
    CCtrlSurface(const CCtrlSurface&) = delete;
    CCtrlSurface& operator=(const CCtrlSurface&) = delete;

    // The host's own identity. The seven host faces surfaces ask for are not built yet: they
    // answer E_NOINTERFACE.
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    void SetMainWindow(HWND window) { m_window.store(window, std::memory_order_release); }
    // The input monitor the host observes while a surface is loaded (null: the bound engine's).
    void SetMonitor(CMidiInputMonitor* monitor) { m_monitor = monitor; }
    // "CtrlSurfaceRefreshMS" as read; held to 50..5000.
    void SetRefreshPeriod(int ms);
    int RefreshPeriod() const { return m_refreshMs; }

    int AddSurfaceEntry(REFCLSID clsid, const std::u16string& name);
    HRESULT SetSurfacePorts(int index, int inPort, int outPort);
    HRESULT CreateSurface(int index);
    // New ports for a surface: the plug-in made again on them, keeping the state it had.
    HRESULT ChangeSurfacePorts(int index, int inPort, int outPort);
    HRESULT DestroySurface(int index);
    HRESULT RemoveSurface(int index);
    HRESULT RemoveAllSurfaces();
    int GetSurfaceCount() const;
    HRESULT GetSurface(int index, ISurfacePlugIn** out) const;
    BOOL IsSurfaceLoaded(int index) const;
    BOOL AnySurfaceLoaded() const;
    HRESULT GetSurfaceName(int index, std::u16string* name) const;
    HRESULT GetSurfaceClsid(int index, CLSID* clsid, int* ordinal = nullptr) const;
    int FindSurfaceByClsid(REFCLSID clsid, int n) const;
    int FindSurfaceByPointer(const ISurfacePlugIn* plugIn) const;
    HRESULT GetSurfaceOutPort(const ISurfacePlugIn* plugIn, int* port) const;
    HRESULT GetSurfacePorts(int index, int* inPort, int* outPort) const;
    // Before the MIDI ports change to these counts: a surface on a port that will be gone is told
    // of (message 17718) and left on no ports.
    void ValidatePorts(int inCount, int outCount);
    // After they changed: each surface listens to the device now on its input port.
    void ReconnectInputs();

    // The list file: written to a temporary beside it and renamed over it, so a failed write
    // keeps the old list. Reading refuses a damaged file whole with one message.
    HRESULT SaveSurfaces(const std::u16string& path);
    HRESULT LoadSurfaces(const std::u16string& path);
    // The per-user file (falling back to the program folder's when reading), in the folders given.
    void SetListFolders(const std::u16string& user, const std::u16string& program) {
        m_userFolder = user;
        m_programFolder = program;
    }
    HRESULT LoadOrSaveSurfaces(BOOL save);

    HRESULT RefreshAll(DWORD changes, DWORD requests);
    // Window thread, from the main window's messages.
    void DeliverShortMsg(DWORD message, LPARAM entry);
    void DeliverLongMsg(WPARAM packed, LPARAM entry);

    // The surfaces' accumulated change flags (never cleared) and the timer's pending count.
    void AddRefreshFlags(DWORD flags) { m_refreshFlags.fetch_or(flags, std::memory_order_acq_rel); }
    void ResetPendingRefresh() { m_pending.store(0, std::memory_order_release); }
    BOOL IsObserving() const { return m_observing; }
    // Window thread, when idle: observing starts once there is a monitor to observe (a surface
    // loaded before the engine bound one waits for it).
    void KeepObserving() {
        if (!m_observing && AnySurfaceLoaded()) StartObserving();
    }
    BOOL IsTimerRunning() const { return m_timerId != 0; }
    // Input-thread drops (full queue or ring, or too long), for tests.
    LONG GetDropped() const { return m_dropped.load(std::memory_order_acquire); }
    // Whether everything queued so far has been posted (tests poll this).
    bool HandedOn() const;

    // Registered plug-ins, in registry order.
    static int GetRegisteredSurfaceCount();
    static HRESULT GetRegisteredSurface(int n, CLSID* clsid, std::u16string* description, std::u16string* help);

    // ISurfaceHostCalls
    void RunFirstDeferred(WPARAM wParam, LPARAM lParam) override { DeliverShortMsg(static_cast<DWORD>(wParam), lParam); }
    void RunSecondDeferred(WPARAM wParam, LPARAM lParam) override { DeliverLongMsg(wParam, lParam); }
    void RunThirdDeferred(WPARAM wParam, LPARAM lParam) override {
        RefreshAll(static_cast<DWORD>(wParam), static_cast<DWORD>(lParam));
    }
    void Flush() override { ResetPendingRefresh(); }
    void RefreshSurfaces() override {}

    // Input thread.
    void OnShortMsg(DWORD message, const LONG* time) override;
    void OnShortMsgFrom(DWORD message, const LONG* time, DWORD device) override;
    void OnLongMsg(const BYTE* bytes, DWORD length, CMidiInDev* device) override;

private:
    struct Entry {
        ISurfacePlugIn* plugIn = nullptr;
        CLSID clsid{};
        int inPort = 0;
        DWORD inDevice = 0;
        int outPort = 0;
        std::u16string name;
        LONG id = 0;  // posted messages find their entry by this, not by a position that moves
    };
    // What the input thread reads: the loaded entries with an input port.
    struct Listener {
        DWORD device;
        LONG id;
    };
    struct InputTable {
        std::vector<Listener> listeners;
    };
    struct Posted {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    bool Valid(int index) const { return index >= 0 && index < static_cast<int>(m_entries.size()); }
    int Ordinal(int index) const;
    int IndexOfId(LONG id) const;
    void PublishInput();
    void StartObserving();
    void StopObserving();
    void Queue(const Posted& p);
    void RunPoster();
    static void CALLBACK TimerProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

    std::atomic<ULONG> m_refs{1};
    ISurfacePorts* m_ports;
    CMidiInputMonitor* m_monitor = nullptr;
    std::vector<Entry> m_entries;
    std::u16string m_userFolder, m_programFolder;
    LONG m_nextId = 1;
    mutable std::recursive_mutex m_lock;  // window thread and surface threads; never the input thread
    BOOL m_observing = FALSE;
    UINT m_timerId = 0;
    int m_refreshMs = kDefaultRefreshMs;
    std::atomic<HWND> m_window{nullptr};
    std::atomic<InputTable*> m_input{nullptr};

    // The ring: the input thread writes, the window thread frees what it delivered.
    BYTE m_ring[kRingBytes] = {};
    DWORD m_ringWrite = 0;
    std::atomic<DWORD> m_ringFree{kRingBytes};

    CSpscQueue<Posted, 1024> m_queue;
    std::atomic<DWORD> m_refreshFlags{0};
    std::atomic<LONG> m_pending{0};
    std::atomic<bool> m_refreshWanted{false};
    std::atomic<LONG> m_dropped{0};
    std::atomic<LONG> m_queued{0}, m_posted{0};
    std::atomic<int> m_wake{0};
    std::atomic<bool> m_stop{false};
    std::thread m_poster;
};
