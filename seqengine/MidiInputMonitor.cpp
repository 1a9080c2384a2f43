#include "seqengine/MidiInputMonitor.h"

#include "foundation/CritSec.h"
#include "foundation/TypedCollection.h"
#include "model/EventKinds.h"

namespace {

struct ObserverSet {
    // A lock that was never created locks nothing: the input thread dispatches while the
    // interface thread adds and removes observers.
    ObserverSet() { lock.Create(); }
    CCritSec lock;
    CSet<CMidiInputMonitor::CObserver*> set{16};
};

ObserverSet& Observers() {
    static ObserverSet observers;
    return observers;
}

struct Hold {
    explicit Hold(CCritSec& c) : cs(c) { cs.Lock(); }
    ~Hold() { cs.Unlock(); }
    CCritSec& cs;
};

}  // namespace

BOOL AddMidiInputObserver(CMidiInputMonitor::CObserver* observer) {
    if (!observer) return FALSE;
    Hold h(Observers().lock);
    return Observers().set.Add(observer, TRUE);
}

BOOL RemoveMidiInputObserver(CMidiInputMonitor::CObserver* observer) {
    Hold h(Observers().lock);
    return Observers().set.Remove(observer);
}

void DispatchMidiShortMsg(DWORD message, const LONG* time) {
    if (!time) return;
    Hold h(Observers().lock);
    auto& set = Observers().set;
    for (int i = 0; i < set.GetCount(); ++i) set.GetAt(i)->OnShortMsg(message, time);
}

void DispatchMidiLongMsg(const BYTE* bytes, DWORD length, CMidiInDev* device) {
    if (!device) return;
    Hold h(Observers().lock);
    auto& set = Observers().set;
    for (int i = 0; i < set.GetCount(); ++i) set.GetAt(i)->OnLongMsg(bytes, length, device);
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
