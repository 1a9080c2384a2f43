/*
 * Delivers incoming MIDI messages to a changeable set of observers and, for observers that want
 * them, turns messages into events. An add or a remove copies the list in force, edits the copy
 * and swaps it in through the slot, while the dispatch calls read whatever list is there. The free
 * functions look up the bound engine's monitor and pass the call on. The event observer decodes a
 * message and hands the result to OnEvent, keeping controller state per channel between calls.
 */
#include "seqengine/MidiInputMonitor.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "model/EventKinds.h"
#include "seqengine/SeqEngineGlobals.h"
#include "seqengine/SeqEngineState.h"

// The shared empty list is a member, so only a list made by ChangeObservers is deleted.
// Dispatching must have ended by now: no walk is waited for.
CMidiInputMonitor::~CMidiInputMonitor() {
    if (m_slot.Get() != &m_none) delete m_slot.Get();
}

// Swaps in the list 'change' makes of the one in force; FALSE when it makes none (no change, or
// no memory).
template <class F>
BOOL CMidiInputMonitor::ChangeObservers(F change) {
    // Held over copy, edit and swap; otherwise two editors could start from the same list and the
    // later swap would undo the earlier change.
    std::lock_guard<std::mutex> edit(m_edits);
    ObserverList* next = new (std::nothrow) ObserverList;
    if (!next) return FALSE;
    // Copying and adding can both run out of memory; the list in force is untouched until the
    // swap.
    try {
        *next = *m_slot.Get();
        if (!change(*next)) {
            delete next;
            return FALSE;
        }
    } catch (const std::bad_alloc&) {
        delete next;
        return FALSE;
    }
    // The slot holds either m_none or a non-empty heap list, so removing the last observer goes
    // back to m_none.
    if (next->empty()) {
        delete next;
        next = &m_none;
    }
    ObserverList* old = m_slot.Exchange(next);
    if (old != &m_none) delete old;
    return TRUE;
}

BOOL CMidiInputMonitor::AddObserver(CObserver* observer) {
    if (!observer) return FALSE;
    return ChangeObservers([observer](ObserverList& list) {
        if (std::find(list.begin(), list.end(), observer) != list.end()) return false;
        list.push_back(observer);
        return true;
    });
}

BOOL CMidiInputMonitor::RemoveObserver(CObserver* observer) {
    return ChangeObservers([observer](ObserverList& list) {
        auto at = std::find(list.begin(), list.end(), observer);
        if (at == list.end()) return false;
        list.erase(at);
        return true;
    });
}

void CMidiInputMonitor::DispatchShortMsg(DWORD message, const LONG* time, DWORD device) {
    if (!time) return;
    m_slot.Read([&](const ObserverList& list) {
        // Enters by the variant with the device number; its default drops the number and calls
        // OnShortMsg.
        for (CObserver* o : list) o->OnShortMsgFrom(message, time, device);
    });
}

void CMidiInputMonitor::DispatchLongMsg(const BYTE* bytes, DWORD length, CMidiInDev* device) {
    if (!device) return;
    m_slot.Read([&](const ObserverList& list) {
        for (CObserver* o : list) o->OnLongMsg(bytes, length, device);
    });
}

// The specified functions, on the bound engine's monitor (editing side only).
BOOL AddMidiInputObserver(CMidiInputMonitor::CObserver* observer) {
    CMidiInputMonitor* monitor = SeqEngineBoundObjects().inputMonitor;
    return monitor ? monitor->AddObserver(observer) : FALSE;
}

BOOL RemoveMidiInputObserver(CMidiInputMonitor::CObserver* observer) {
    CMidiInputMonitor* monitor = SeqEngineBoundObjects().inputMonitor;
    return monitor ? monitor->RemoveObserver(observer) : FALSE;
}

void DispatchMidiShortMsg(DWORD message, const LONG* time) {
    if (CMidiInputMonitor* monitor = SeqEngineBoundObjects().inputMonitor) monitor->DispatchShortMsg(message, time);
}

void DispatchMidiLongMsg(const BYTE* bytes, DWORD length, CMidiInDev* device) {
    if (CMidiInputMonitor* monitor = SeqEngineBoundObjects().inputMonitor) monitor->DispatchLongMsg(bytes, length, device);
}

// Example: 0x00643C92 has status 0x92, so a note-on on channel index 2 with key 60 and velocity
// 100.
void CMidiInputMonitor::CEventObserver::OnShortMsg(DWORD message, const LONG* time) {
    const int status = message & 0xFF;
    const int channel = status & 0x0F;
    const int data1 = (message >> 8) & 0x7F;
    const int data2 = (message >> 16) & 0x7F;
    CEvent fresh{};
    switch (status & 0xF0) {
    case 0x90:
        // A note-on with velocity 0 is a note-off in MIDI.
        if (data2 == 0) return;
        fresh.InitWithKind(EventKind::NOTE);
        fresh.SetChannel(static_cast<BYTE>(channel));
        fresh.SetKey(data1);
        fresh.SetData2(data2);
        // The event is reported when the key goes down, before any length is known.
        fresh.SetDuration(0);
        OnEvent(fresh);
        break;
    case 0xA0:
        fresh.InitWithKind(EventKind::KEYAFT);
        fresh.SetChannel(static_cast<BYTE>(channel));
        fresh.SetKey(data1);
        fresh.SetAftVal(data2);
        OnEvent(fresh);
        break;
    case 0xB0:
        if (data1 != 123) {
            // Each channel has its own translator state, so controller sequences interleaved on
            // two channels don't mix. Results other than added or merged report nothing.
            int r = TranslateController(m_translators[channel], time ? *time : 0, 0, channel, data1, data2,
                                        &m_last, &fresh);
            if (r == kTranslateAdd) OnEvent(fresh);
            else if (r == kTranslateMerged) OnEvent(m_last);
        }
        break;
    case 0xD0:
        fresh.InitWithKind(EventKind::CHANAFT);
        fresh.SetChannel(static_cast<BYTE>(channel));
        fresh.SetAftVal(data1);
        OnEvent(fresh);
        break;
    case 0xE0:
        fresh.InitWithKind(EventKind::WHEEL);
        fresh.SetChannel(static_cast<BYTE>(channel));
        fresh.SetData1(data1);
        fresh.SetData2Plain(data2);
        OnEvent(fresh);
        break;
    default:
        return;  // note-off, patch and system messages make no event
    }
    m_last = fresh;
}

void CMidiInputMonitor::CEventObserver::OnLongMsg(const BYTE* bytes, DWORD length, CMidiInDev*) {
    // A non-empty message must be one whole F0 to F7 frame; length 0 passes and gives an event
    // without data.
    if (length > 0 && (!bytes || bytes[0] != 0xF0 || bytes[length - 1] != 0xF7)) return;
    CEvent event{};
    event.InitWithKind(EventKind::SYSXDATA);
    if (length > 0x7FFFFFFF || (length > 0 && !event.SetSysxData(bytes, static_cast<int>(length)))) return;
    OnEvent(event);
}
