#include "seqengine/MidiInputMonitor.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "foundation/SwapSlot.h"
#include "model/EventKinds.h"

namespace {

using ObserverList = std::vector<CMidiInputMonitor::CObserver*>;

// The input thread walks the list in force with no lock and no allocation; an add or a remove
// makes a new list and swaps it in whole, and gets the old one back once no walk is inside it.
struct ObserverSet {
    ~ObserverSet() {
        if (slot.Get() != &none) delete slot.Get();
    }
    ObserverList none;
    CSwapSlot<ObserverList> slot{&none};
    std::mutex edits;  // between editing threads only: the input thread never takes it
};

ObserverSet& Observers() {
    static ObserverSet observers;
    return observers;
}

// Swaps in the list 'change' makes of the one in force; FALSE when it makes none (no change, or
// no memory).
template <class F>
BOOL ChangeObservers(F change) {
    ObserverSet& o = Observers();
    std::lock_guard<std::mutex> edit(o.edits);
    ObserverList* next = new (std::nothrow) ObserverList;
    if (!next) return FALSE;
    try {
        *next = *o.slot.Get();
        if (!change(*next)) {
            delete next;
            return FALSE;
        }
    } catch (const std::bad_alloc&) {
        delete next;
        return FALSE;
    }
    if (next->empty()) {
        delete next;
        next = &o.none;
    }
    ObserverList* old = o.slot.Exchange(next);
    if (old != &o.none) delete old;
    return TRUE;
}

}  // namespace

BOOL AddMidiInputObserver(CMidiInputMonitor::CObserver* observer) {
    if (!observer) return FALSE;
    return ChangeObservers([observer](ObserverList& list) {
        if (std::find(list.begin(), list.end(), observer) != list.end()) return false;
        list.push_back(observer);
        return true;
    });
}

BOOL RemoveMidiInputObserver(CMidiInputMonitor::CObserver* observer) {
    return ChangeObservers([observer](ObserverList& list) {
        auto at = std::find(list.begin(), list.end(), observer);
        if (at == list.end()) return false;
        list.erase(at);
        return true;
    });
}

void DispatchMidiShortMsg(DWORD message, const LONG* time) {
    if (!time) return;
    Observers().slot.Read([&](const ObserverList& list) {
        for (CMidiInputMonitor::CObserver* o : list) o->OnShortMsg(message, time);
    });
}

void DispatchMidiLongMsg(const BYTE* bytes, DWORD length, CMidiInDev* device) {
    if (!device) return;
    Observers().slot.Read([&](const ObserverList& list) {
        for (CMidiInputMonitor::CObserver* o : list) o->OnLongMsg(bytes, length, device);
    });
}

void CMidiInputMonitor::CEventObserver::OnShortMsg(DWORD message, const LONG* time) {
    const int status = message & 0xFF;
    const int channel = status & 0x0F;
    const int data1 = (message >> 8) & 0x7F;
    const int data2 = (message >> 16) & 0x7F;
    CEvent fresh{};
    switch (status & 0xF0) {
    case 0x90:
        if (data2 == 0) return;
        fresh.InitWithKind(EventKind::NOTE);
        fresh.SetChannel(static_cast<BYTE>(channel));
        fresh.SetKey(data1);
        fresh.SetData2(data2);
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
    if (length > 0 && (!bytes || bytes[0] != 0xF0 || bytes[length - 1] != 0xF7)) return;
    CEvent event{};
    event.InitWithKind(EventKind::SYSXDATA);
    if (length > 0x7FFFFFFF || (length > 0 && !event.SetSysxData(bytes, static_cast<int>(length)))) return;
    OnEvent(event);
}
