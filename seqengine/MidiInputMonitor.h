// One engine's set of observers that see every MIDI message arriving on its open inputs
// (surfaces, the step recorder, panels, system-exclusive recording). The set does not own them.
#pragma once

#include <mutex>
#include <vector>

#include "foundation/SwapSlot.h"
#include "model/Event.h"
#include "platform/win/Types.h"
#include "seqengine/MidiConvert.h"

class CMidiInDev;

class CMidiInputMonitor {
public:
    class CObserver {
    public:
        virtual ~CObserver() = default;
        virtual void OnShortMsg(DWORD message, const LONG* time) = 0;
        virtual void OnLongMsg(const BYTE* bytes, DWORD length, CMidiInDev* device) = 0;
        // The same with the number of the input device it came on, for observers that listen to
        // one port only; kAnyDevice when the sender did not say.
        virtual void OnShortMsgFrom(DWORD message, const LONG* time, DWORD device) {
            (void)device;
            OnShortMsg(message, time);
        }
    };
    static constexpr DWORD kAnyDevice = 0xFFFFFFFF;

    // Turns messages into events for OnEvent.
    class CEventObserver : public CObserver {
    public:
        void OnShortMsg(DWORD message, const LONG* time) override;
        void OnLongMsg(const BYTE* bytes, DWORD length, CMidiInDev* device) override;
        virtual void OnEvent(CEvent& event) = 0;

    protected:
        RpnState m_translators[16];
        CEvent m_last{};
    };

    // Made by the engine's owner and handed to what delivers its input; two engines each have
    // their own. The members do what the free functions of the same names below do.
    CMidiInputMonitor() = default;
    ~CMidiInputMonitor();
    CMidiInputMonitor(const CMidiInputMonitor&) = delete;
    CMidiInputMonitor& operator=(const CMidiInputMonitor&) = delete;

    BOOL AddObserver(CObserver* observer);
    BOOL RemoveObserver(CObserver* observer);
    void DispatchShortMsg(DWORD message, const LONG* time, DWORD device = kAnyDevice);
    void DispatchLongMsg(const BYTE* bytes, DWORD length, CMidiInDev* device);

private:
    using ObserverList = std::vector<CObserver*>;
    template <class F>
    BOOL ChangeObservers(F change);

    // The input thread walks the list in force with no lock and no allocation; an add or a
    // remove makes a new list and swaps it in whole, and gets the old one back once no walk is
    // inside it.
    ObserverList m_none;
    CSwapSlot<ObserverList> m_slot{&m_none};
    std::mutex m_edits;  // between editing threads only: the input thread never takes it
};

// The free functions below work on the monitor of the engine bound now (see SeqEngineObjects),
// on the editing side; without one nothing is added and nothing is told. The engine's own input
// paths are handed its monitor and call the members.

// TRUE when added, FALSE when it was there already (or there is no engine's monitor).
BOOL AddMidiInputObserver(CMidiInputMonitor::CObserver* observer);
BOOL RemoveMidiInputObserver(CMidiInputMonitor::CObserver* observer);
// Observers are told in the order they were added. An add or a remove waits for a walk in
// progress (so an observer removed is never called again once the remove returns) and must not
// come from an observer's own call. The walks take no lock and allocate nothing.
void DispatchMidiShortMsg(DWORD message, const LONG* time);
void DispatchMidiLongMsg(const BYTE* bytes, DWORD length, CMidiInDev* device);
