// The process-wide set of observers that see every MIDI message arriving on an open input
// (surfaces, the step recorder, panels, system-exclusive recording). The set does not own them.
#pragma once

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
    };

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
};

// TRUE when added, FALSE when it was there already.
BOOL AddMidiInputObserver(CMidiInputMonitor::CObserver* observer);
BOOL RemoveMidiInputObserver(CMidiInputMonitor::CObserver* observer);
// Observers are told in the order they were added. An add or a remove waits for a walk in
// progress (so an observer removed is never called again once the remove returns) and must not
// come from an observer's own call. The walks take no lock and allocate nothing.
void DispatchMidiShortMsg(DWORD message, const LONG* time);
void DispatchMidiLongMsg(const BYTE* bytes, DWORD length, CMidiInDev* device);
