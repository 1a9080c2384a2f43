/*
 * Carries MIDI input from the input thread to the remote-control connections registered for it on
 * the window thread. A message heard is noted for learning, tested against atomic bit masks and,
 * if some connection may want it, put in a ring; Drain takes it out on the window thread, finds
 * the connections under its key and calls them. Registration fills the dictionaries and keeps the
 * masks in step with them, so the input thread reads masks and leaves the dictionaries alone. The
 * rings take one writer and one reader, which is why the input calls and Drain must each keep to a
 * single thread.
 */
#include "surfaces/MidiInConnectionMgr.h"

#include <algorithm>
#include <cstring>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "platform/win/Errors.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/SeqEngineGlobals.h"
#include "seqengine/SeqEngineState.h"
#include "surfaces/MidiInConnectionImpl.h"

namespace {

using C = CBaseMidiConnection;

// Ring entries: a short message as it came (status in bits 0-7; a note-on of velocity 0 becomes
// a note-off), or a numbered parameter in two words: the kind byte 0x60/0x70 with the channel,
// the number in bits 8-21 and the value's low 7 bits in 22-28, then the value's high 7 bits.

BYTE Xor(const BYTE* b, int n) {
    // Hashes the first n bytes, the last one without its top bit; n must be at least 1.
    // Registration and input both hash through here, so a prefix and a message that starts with it
    // get the same key. Different prefixes can share a hash, so a match is a candidate and not
    // proof.
    BYTE h = 0;
    for (int i = 0; i < n - 1; ++i) h ^= b[i];
    return BYTE(h ^ (b[n - 1] & 0x7F));
}

// Folds a hash into one of the 32 mask bits: 0x85 is 133, 133 >> 2 is 33, and 33 % 32 gives bit 1,
// the same bit as for 0x05. Sharing a bit lets extra messages through but loses none that are
// wanted.
int HashBit(BYTE hash) { return (hash >> 2) % 32; }

}  // namespace

CMidiInConnectionMgr::~CMidiInConnectionMgr() {
    // Input has to stop before the dictionaries and the rest are taken down.
    StopMonitoring();
    RemoveAll();
    // Those the project's lists still hold outlive the manager: they leave their groups (which
    // would keep them, and through them the automation document, alive) and forget it.
    const std::vector<CMidiInConnectionImpl*> made = m_made;
    // Runs over a copy because Untrack erases from m_made, and taken after RemoveAll because the
    // releases there may end some connections.
    for (CMidiInConnectionImpl* c : made) {
        // The group's reference may be the last one; this one keeps the connection valid until it
        // has forgotten the manager.
        c->AddRef();
        IParamConnectionGroup* group = nullptr;
        if (SUCCEEDED(c->GetConnectionGroup(&group)) && group) {
            group->Unadvise(c);
            group->Release();
        }
        c->ForgetManager();
        c->Release();
    }
    m_made.clear();
}

// The list holds plain pointers without a reference, so a connection must be untracked before it
// is destroyed.
void CMidiInConnectionMgr::Track(CMidiInConnectionImpl* c) {
    if (c) m_made.push_back(c);
}

void CMidiInConnectionMgr::Untrack(CMidiInConnectionImpl* c) {
    m_made.erase(std::remove(m_made.begin(), m_made.end(), c), m_made.end());
}

BOOL CMidiInConnectionMgr::StartMonitoring(CMidiInputMonitor* monitor) {
    // A second start keeps the monitor already in use, whatever is passed. Null selects the
    // engine's bound monitor, and m_monitor is set after AddObserver succeeds, so StopMonitoring
    // removes just what was added.
    if (m_monitor) return TRUE;
    if (!monitor) monitor = SeqEngineBoundObjects().inputMonitor;
    if (!monitor || !monitor->AddObserver(this)) return FALSE;
    m_monitor = monitor;
    return TRUE;
}

void CMidiInConnectionMgr::StopMonitoring() {
    if (!m_monitor) return;
    // It waits for a walk in progress: no input call reaches this manager after it returns.
    m_monitor->RemoveObserver(this);
    m_monitor = nullptr;
}

void CMidiInConnectionMgr::Discard() {
    // Moves the reader's position up to the writer's, which drops everything queued. The tails
    // belong to the reading side, so this must run on the thread that drains. A two-word entry is
    // published by one store of the head, so the tail can't land in the middle of it.
    m_tail.store(m_head.load(std::memory_order_acquire), std::memory_order_release);
    m_sysxTail.store(m_sysxHead.load(std::memory_order_acquire), std::memory_order_release);
}

// ---- keys and filters ---------------------------------------------------------------------------

BOOL CMidiInConnectionMgr::KeyOf(const CMidiInConnectionImpl* c, WORD channel, int* dictionary, DWORD* key,
                                 int* numberBit, int* channelBit) {
    *numberBit = -1;
    *channelBit = -1;
    // A key holds the number in its low 16 bits and the channel in bits 16-19; the top byte stays
    // free for the counter that InsertOne adds. Controller 7 on channel 2 gives dictionary 0, key
    // 0x20007, number bit 7 >> 2 = 1 and channel bit 2.
    const DWORD ch = channel & 0x0F;
    auto numbered = [&](int d, DWORD number, int bit) {
        *dictionary = d;
        *key = ch << 16 | (number & 0xFFFF);
        *numberBit = bit;
        *channelBit = int(ch);
    };
    // The shifts bring each number range down to 32 mask bits: 7-bit numbers share a bit in fours,
    // 14-bit numbers in blocks of 512.
    switch (c->GetMsgType()) {
    case C::MT_CONTROLLER: numbered(0, c->GetCtrlNum() & 0x7F, (c->GetCtrlNum() & 0x7F) >> 2); return TRUE;
    case C::MT_NRPN: numbered(1, c->GetNrpnNum() & 0x3FFF, (c->GetNrpnNum() & 0x3FFF) >> 9); return TRUE;
    case C::MT_RPN: numbered(2, c->GetRpnNum() & 0x3FFF, (c->GetRpnNum() & 0x3FFF) >> 9); return TRUE;
    case C::MT_NOTE_TOGGLE:
    // Both note types share dictionary 3, so one note-on reaches toggles and gates alike.
    case C::MT_NOTE_GATE: numbered(3, c->GetNoteNum() & 0x7F, (c->GetNoteNum() & 0x7F) >> 2); return TRUE;
    case C::MT_WHEEL:
    // These have no number: numberBit stays -1 and the channel alone decides.
    case C::MT_CHANNEL_AFTERTOUCH:
        *dictionary = c->GetMsgType() == C::MT_WHEEL ? 4 : 5;
        *key = ch;
        *channelBit = int(ch);
        return TRUE;
    case C::MT_SYSX_7BIT:
    case C::MT_SYSX_14BIT_MSB_FIRST:
    // System exclusive has no channel, so channelBit stays -1. The prefix length picks the
    // dictionary: 7, 8, or 9 and more bytes are hashed, and shorter ones go by their second byte.
    // Beyond nine bytes the rest doesn't enter the key, so the connection itself must compare the
    // whole prefix.
    case C::MT_SYSX_14BIT_LSB_FIRST: {
        const std::vector<BYTE>& p = c->GetSysxPrefix();
        BYTE hash = 0;
        if (p.size() == 7) *dictionary = 6, hash = Xor(p.data(), 7);
        else if (p.size() == 8) *dictionary = 7, hash = Xor(p.data(), 8);
        else if (p.size() >= 9) *dictionary = 8, hash = Xor(p.data(), 9);
        else *dictionary = 9, hash = p.size() >= 2 ? p[1] : 0;
        *key = hash;
        *numberBit = HashBit(hash);
        return TRUE;
    }
    default: return FALSE;
    }
}

void CMidiInConnectionMgr::CountBits(int d, int numberBit, int channelBit, int delta) {
    // Counts how many registrations stand behind a mask bit. Controllers 4 to 7 share bit 1, so
    // removing controller 5 must leave the bit set while 7 is still registered. The mask is read
    // and then stored in two steps, which holds only while a single thread registers and removes.
    if (numberBit >= 0) {
        NumberFilter& f = m_numbers[d];
        f.counts[numberBit] = DWORD(LONG(f.counts[numberBit]) + delta);
        const DWORD bit = 1u << numberBit;
        const DWORD mask = f.mask.load(std::memory_order_relaxed);
        f.mask.store(f.counts[numberBit] ? mask | bit : mask & ~bit, std::memory_order_release);
    }
    // Dictionaries 6 to 9 hold system exclusive and have no channel filter.
    if (channelBit >= 0 && d < 6) {
        ChannelFilter& f = m_channels[d];
        f.counts[channelBit] = WORD(int(f.counts[channelBit]) + delta);
        const DWORD bit = 1u << channelBit;
        const DWORD mask = f.mask.load(std::memory_order_relaxed);
        f.mask.store(f.counts[channelBit] ? mask | bit : mask & ~bit, std::memory_order_release);
    }
}

BOOL CMidiInConnectionMgr::Passes(int d, int numberBit, int channelBit) const {
    // A bit of -1 skips its test. A pass means that a connection may exist, since bits are shared;
    // a wrong pass costs a queue entry whose walk finds nothing. A refusal is definite for the
    // masks as they stand.
    if (numberBit >= 0 && !(m_numbers[d].mask.load(std::memory_order_acquire) & (1u << numberBit))) return FALSE;
    if (channelBit >= 0 && !(m_channels[d].mask.load(std::memory_order_acquire) & (1u << channelBit))) return FALSE;
    return TRUE;
}

// ---- registration (window thread) ---------------------------------------------------------------

HRESULT CMidiInConnectionMgr::InsertOne(CMidiInConnectionImpl* c, WORD channel) {
    int d = 0, numberBit = -1, channelBit = -1;
    DWORD key = 0;
    if (!KeyOf(c, channel, &d, &key, &numberBit, &channelBit)) return E_NOTIMPL;
    auto& dict = m_dicts[d];
    // Connections with the same key are told apart by a counter in the top byte, filled from 0
    // without gaps. Meeting the same connection again means it is already under this key. The
    // counter has eight bits, so kMaxPerKey may not exceed 256.
    for (DWORD counter = 0; counter < DWORD(kMaxPerKey); ++counter) {
        const auto at = dict.find(counter << 24 | key);
        if (at != dict.end()) {
            if (at->second == c) return E_FAIL;
            continue;
        }
        try {
            dict.emplace(counter << 24 | key, c);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        // The reference and the mask bits come after the entry is in, so a failed insertion leaves
        // nothing to undo.
        c->AddRef();
        CountBits(d, numberBit, channelBit, +1);
        return S_OK;
    }
    return E_OUTOFMEMORY;
}

HRESULT CMidiInConnectionMgr::RemoveOne(CMidiInConnectionImpl* c, WORD channel) {
    int d = 0, numberBit = -1, channelBit = -1;
    DWORD key = 0;
    // The key is worked out again from the connection's present settings, so these must be the
    // same as when it was inserted; a setter that changes them first would leave the entry out of
    // reach.
    if (!KeyOf(c, channel, &d, &key, &numberBit, &channelBit)) return E_NOTIMPL;
    auto& dict = m_dicts[d];
    DWORD counter = 0;
    for (;; ++counter) {
        const auto at = dict.find(counter << 24 | key);
        // The counters have no gaps, so the first one missing ends the search.
        if (counter >= DWORD(kMaxPerKey) || at == dict.end()) return E_FAIL;
        if (at->second == c) {
            dict.erase(at);
            break;
        }
    }
    // The ones above move down, so a walk from counter 0 finds them all.
    for (DWORD next = counter + 1; next < DWORD(kMaxPerKey); ++next) {
        // With entries at 0, 1 and 2 and the one at 1 removed, the one at 2 is filed again at 1,
        // and the lookup at 3 ends the loop. The dictionary's reference moves along with the
        // entry.
        const auto at = dict.find(next << 24 | key);
        if (at == dict.end()) break;
        CMidiInConnectionImpl* moved = at->second;
        dict.erase(at);
        dict.emplace((next - 1) << 24 | key, moved);
    }
    CountBits(d, numberBit, channelBit, -1);
    // May be the last reference, so the connection isn't touched after this.
    c->Release();
    return S_OK;
}

HRESULT CMidiInConnectionMgr::Add(CMidiInConnectionImpl* c) {
    if (!c) return E_POINTER;
    if (c->IsRegistered()) return E_FAIL;
    HRESULT hr = S_OK;
    // An omni connection takes sixteen entries with one reference each, all or none. System
    // exclusive has no channel and gets a single entry even when omni is set.
    if (c->IsOmni() && c->IsChannelMsgType()) {
        for (WORD ch = 0; ch < 16; ++ch) {
            if (FAILED(hr = InsertOne(c, ch))) {
                // Roll back, or keys would stay that no removal can reach.
                for (WORD back = 0; back < ch; ++back) RemoveOne(c, back);
                return E_OUTOFMEMORY;
            }
        }
    } else if (FAILED(hr = InsertOne(c, c->GetChannel()))) {
        return hr;
    }
    c->MarkRegistered(TRUE);
    return S_OK;
}

HRESULT CMidiInConnectionMgr::Remove(CMidiInConnectionImpl* c) {
    if (!c) return E_POINTER;
    if (!c->IsRegistered()) return E_FAIL;
    // The reference the dictionaries hold may be the last: keep the connection until done.
    c->AddRef();
    HRESULT hr = S_OK;
    if (c->IsOmni() && c->IsChannelMsgType()) {
        // A failure on one channel doesn't stop the rest from being removed.
        for (WORD ch = 0; ch < 16; ++ch)
            if (FAILED(RemoveOne(c, ch))) hr = E_FAIL;
    } else {
        hr = RemoveOne(c, c->GetChannel());
    }
    c->MarkRegistered(FALSE);
    c->Release();
    // With the last assignment gone nothing routes input by channel any more.
    if (GetRegisteredCount() == 0) ClearMidiChannelMasks();
    return hr;
}

void CMidiInConnectionMgr::RemoveAll() {
    for (int d : {0, 3, 1, 2, 6, 7, 8, 9, 4, 5}) {
        // The pointers are set aside and the dictionary emptied before any release, so a
        // connection that ends here can't disturb a map being walked. An omni connection appears
        // sixteen times and is released once for each entry.
        std::vector<CMidiInConnectionImpl*> held;
        for (auto& [key, c] : m_dicts[d]) held.push_back(c);
        m_dicts[d].clear();
        for (CMidiInConnectionImpl* c : held) {
            c->MarkRegistered(FALSE);
            c->Release();
        }
        // Masks and counts are reset together; a count left behind would keep a bit set after
        // later removals.
        m_numbers[d].mask.store(0, std::memory_order_release);
        std::fill(std::begin(m_numbers[d].counts), std::end(m_numbers[d].counts), 0u);
        if (d < 6) {
            m_channels[d].mask.store(0, std::memory_order_release);
            std::fill(std::begin(m_channels[d].counts), std::end(m_channels[d].counts), WORD(0));
        }
    }
}

int CMidiInConnectionMgr::GetRegisteredCount() const {
    int n = 0;
    // Counts entries, not connections: an omni controller adds sixteen.
    for (const auto& dict : m_dicts) n += int(dict.size());
    return n;
}

LONG CMidiInConnectionMgr::Unregister(IUnknown* connection) {
    if (!connection) return 0;
    // The object has two interface bases at different addresses, so the pointer is compared with
    // both. The call to Unregister changes the dictionary being walked, so the loop has to be left
    // at once. The answer is 1 for a failed removal and 0 otherwise, also when nothing matches.
    for (auto& dict : m_dicts)
        for (auto& [key, c] : dict)
            if (static_cast<CMidiInConnection*>(c) == connection || static_cast<IParamConnection*>(c) == connection)
                return SUCCEEDED(c->Unregister()) ? 0 : 1;
    return 0;
}

// ---- learning -----------------------------------------------------------------------------------

CMidiInConnectionMgr::Learn CMidiInConnectionMgr::Learned() const {
    // All fields come out of one 64-bit load, so type, channel and number belong to the same
    // message. The serial tells a control moved again from one not moved since.
    const unsigned long long v = m_learned.load(std::memory_order_acquire);
    Learn l;
    l.type = DWORD(v & 0x0F);
    l.channel = DWORD(v >> 4 & 0x0F);
    l.number = DWORD(v >> 8 & 0x3FFF);
    l.serial = DWORD(v >> 32);
    return l;
}

void CMidiInConnectionMgr::SetLearned(DWORD type, DWORD number, DWORD channel) {
    // Controller 7 on channel 2 is stored as 0x720 plus the type in the low four bits, with the
    // serial in the upper 32. The load and the store are separate steps, so only one thread may
    // call this.
    const unsigned long long serial = (m_learned.load(std::memory_order_relaxed) >> 32) + 1;
    m_learned.store(serial << 32 | (number & 0x3FFF) << 8 | (channel & 0x0F) << 4 | (type & 0x0F),
                    std::memory_order_release);
}

void CMidiInConnectionMgr::SetSysxLearning(BOOL on) {
    // Turning learning off clears the result as well, so it has to be read before. The flag is
    // stored last, after the state is reset; the other fields are plain and belong to the thread
    // that drains.
    m_sysxLearnState = 0;
    m_lastSysx.clear();
    m_previousSysx.clear();
    m_learnedPrefix.clear();
    m_learnedSuffix.clear();
    m_learnedSysxType = 0;
    m_sysxLearning.store(on ? TRUE : FALSE, std::memory_order_release);
}

void CMidiInConnectionMgr::LearnSysx(const BYTE* cur, DWORD len) {
    const std::vector<BYTE>& last = m_lastSysx;
    // The states are 0 for nothing yet, 1 for one value byte, 2 for two value bytes of unknown
    // order, 3 for high byte first and 4 for low byte first. F0 7D 01 05 F7 followed by F0 7D 01
    // 06 F7 differs at index 3: the prefix is F0 7D 01, the suffix F7 and the state 1.
    if (m_sysxLearnState == 0 && len > 0 && len == last.size()) {
        DWORD k = 0;
        while (k < len && cur[k] == last[k]) ++k;
        // Two equal messages show no value byte: nothing is learned from them.
        if (k < len) {
            auto sameFrom = [&](DWORD from) { return from <= len && std::equal(cur + from, cur + len, last.begin() + from); };
            if (sameFrom(k + 1)) {
                m_learnedPrefix.assign(cur, cur + k);
                m_learnedSuffix.assign(cur + k + 1, cur + len);
                m_sysxLearnState = 1;
            } else if (sameFrom(k + 2)) {
                m_learnedPrefix.assign(cur, cur + k);
                m_learnedSuffix.assign(cur + k + 2, cur + len);
                m_sysxLearnState = 2;
            }
        }
    }
    // Three messages settle the byte order: the right reading rises or falls steadily. Value bytes
    // 00 7F, 01 00, 01 01 read high byte first as 127, 128, 129, which gives state 3; low byte
    // first they are 16256, 1, 129. Equal neighbours decide nothing and the state stays 2.
    if (m_sysxLearnState == 2) {
        const size_t n = m_learnedPrefix.size();
        const std::vector<BYTE>& prev = m_previousSysx;
        // Later messages may have another length; this keeps both value bytes within all three.
        if (len >= n + 2 && last.size() >= n + 2 && prev.size() >= n + 2) {
            auto monotonic = [](int a, int b, int c) { return (a < b && b < c) || (a > b && b > c); };
            auto high = [&](const BYTE* m) { return (m[n] & 0x7F) * 128 + (m[n + 1] & 0x7F); };
            auto low = [&](const BYTE* m) { return (m[n + 1] & 0x7F) * 128 + (m[n] & 0x7F); };
            if (monotonic(high(prev.data()), high(last.data()), high(cur)))
                m_sysxLearnState = 3;
            else if (monotonic(low(prev.data()), low(last.data()), low(cur)))
                m_sysxLearnState = 4;
        }
    }
    // In state 2 the type stays 0, so the learning isn't finished yet.
    if (m_sysxLearnState == 1) m_learnedSysxType = C::MT_SYSX_7BIT;
    else if (m_sysxLearnState == 3) m_learnedSysxType = C::MT_SYSX_14BIT_MSB_FIRST;
    else if (m_sysxLearnState == 4) m_learnedSysxType = C::MT_SYSX_14BIT_LSB_FIRST;
    // The last message must move to the previous one before it is overwritten.
    if (!m_lastSysx.empty()) m_previousSysx = m_lastSysx;
    m_lastSysx.assign(cur, cur + len);
}

// ---- the input thread ---------------------------------------------------------------------------

// The device goes in the byte a message leaves free: the top of a one-word message, of a numbered
// parameter's second word; a number past 254 is told as unknown.
namespace {
constexpr DWORD kDeviceByte = 0xFF;
DWORD DeviceByte(DWORD device) { return (device < kDeviceByte ? device : kDeviceByte) << 24; }
DWORD DeviceOf(DWORD word) {
    const DWORD d = word >> 24;
    return d == kDeviceByte ? IMidiFeedbackOut::kAnyInput : d;
}
}  // namespace
void CMidiInConnectionMgr::Queue(DWORD first, DWORD second, unsigned count, DWORD device) {
    // Head and tail run on without being reduced, and their unsigned difference is the number of
    // words waiting, even across a wrap; for the slots to stay in step there, kRing must be a
    // power of two. A message that doesn't fit whole is dropped and counted, so a pair is never
    // split.
    const unsigned head = m_head.load(std::memory_order_relaxed);
    if (head - m_tail.load(std::memory_order_acquire) > kRing - count) {
        m_dropped.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    if (count == 2) {
        m_ring[head % kRing] = first;
        m_ring[(head + 1) % kRing] = second | DeviceByte(device);
    } else {
        m_ring[head % kRing] = first | DeviceByte(device);
    }
    // Publishes the words written above; moved up, it would let the reader see unfilled slots. The
    // wake comes after it so that the window thread finds the message.
    m_head.store(head + count, std::memory_order_release);
    if (IRemoteInputWake* wake = m_wake.load(std::memory_order_acquire)) wake->Wake();
}

void CMidiInConnectionMgr::QueueSysx(const BYTE* bytes, DWORD length, DWORD device) {
    const unsigned head = m_sysxHead.load(std::memory_order_relaxed);
    // A message longer than a slot is dropped and counted like one that finds the ring full, not
    // cut short.
    if (length > kSysxBytes || head - m_sysxTail.load(std::memory_order_acquire) >= kSysxRing) {
        m_dropped.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    Sysx& slot = m_sysx[head % kSysxRing];
    std::memcpy(slot.bytes, bytes, length);
    slot.length = length;
    slot.device = device;
    m_sysxHead.store(head + 1, std::memory_order_release);
    if (IRemoteInputWake* wake = m_wake.load(std::memory_order_acquire)) wake->Wake();
}

void CMidiInConnectionMgr::OnShortMsg(DWORD message, const LONG*) { Hear(message, IMidiFeedbackOut::kAnyInput); }
void CMidiInConnectionMgr::OnShortMsgFrom(DWORD message, const LONG*, DWORD device) { Hear(message, device); }
void CMidiInConnectionMgr::Hear(DWORD message, DWORD device) {
    const DWORD status = message & 0xFF, kind = status & 0xF0, ch = status & 0x0F;
    const DWORD data1 = message >> 8 & 0x7F, data2 = message >> 16 & 0x7F;
    switch (kind) {
    case 0x80:
    case 0x90:
        // Learning is noted before the filter, here and for the other kinds, so a control that
        // nothing is registered for can still be learned.
        SetLearned(C::MT_NOTE_TOGGLE, data1, ch);
        // A note-on of velocity 0 is stored as a note-off: 0x003C91, note 60 on channel 1, becomes
        // 0x3C81.
        if (Passes(3, int(data1 >> 2), int(ch)))
            Queue(kind == 0x80 || data2 == 0 ? (0x80 | ch | data1 << 8) : (message & 0xFFFFFF), 0, 1, device);
        return;
    case 0xB0: {
        Numbered& n = m_numbered[ch];
        // Controllers 99 and 98 select an NRPN, 101 and 100 an RPN, kept per channel. The high
        // half resets the low one, so data entry waits until both are there. These four return
        // here and don't reach plain controller connections.
        if (data1 == 99 || data1 == 101) {
            n.msb = int(data2), n.lsb = -1, n.kind = data1 == 99 ? 0x70 : 0x60;
            return;
        }
        if (data1 == 98 || data1 == 100) {
            n.lsb = int(data2), n.kind = data1 == 98 ? 0x70 : 0x60;
            return;
        }
        // Without a complete number, controllers 6 and 38 go on below as plain controllers.
        if ((data1 == 6 || data1 == 38) && n.msb >= 0 && n.lsb >= 0) {
            // A numbered parameter's data entry: coarse first, fine after it.
            const DWORD number = DWORD(n.msb) << 7 | DWORD(n.lsb);
            // With 99 = 1 and 98 = 8 the number is 1 * 128 + 8 = 136. Controller 6 = 64 then gives
            // the value 8192 at once, and 38 = 5 follows with 8197, so a coarse and fine pair
            // arrives as two values.
            DWORD value;
            if (data1 == 6) {
                n.valueMsb = int(data2);
                value = data2 << 7;
            } else {
                value = DWORD(n.valueMsb) << 7 | data2;
            }
            // The kinds 0x60 and 0x70 lack the top bit that real status bytes have, which is how
            // Drain knows a two-word entry. The value 8197 is packed as 5 in the first word and 64
            // in the second.
            const int d = n.kind == 0x70 ? 1 : 2;
            SetLearned(d == 1 ? C::MT_NRPN : C::MT_RPN, number, ch);
            if (Passes(d, int(number >> 9), int(ch)))
                Queue(DWORD(n.kind) | ch | number << 8 | (value & 0x7F) << 22, value >> 7, 2, device);
            return;
        }
        SetLearned(C::MT_CONTROLLER, data1, ch);
        if (Passes(0, int(data1 >> 2), int(ch))) Queue(message & 0xFFFFFF, 0, 1, device);
        return;
    }
    case 0xE0:
        SetLearned(C::MT_WHEEL, 0, ch);
        if (Passes(4, -1, int(ch))) Queue(message & 0xFFFFFF, 0, 1, device);
        return;
    case 0xD0:
        SetLearned(C::MT_CHANNEL_AFTERTOUCH, 0, ch);
        // A two-byte message; whatever stands in the third byte is masked off.
        if (Passes(5, -1, int(ch))) Queue(message & 0xFFFF, 0, 1, device);
        return;
    default: return;
    }
}

void CMidiInConnectionMgr::OnLongMsg(const BYTE* bytes, DWORD length, CMidiInDev* device) {
    // Only a complete message, from F0 to F7, is taken; a length of at least 2 also makes bytes[1]
    // readable below.
    if (!bytes || length < 2 || bytes[0] != 0xF0 || bytes[length - 1] != 0xF7) return;
    BOOL wanted = m_sysxLearning.load(std::memory_order_acquire);
    // The length leaves room for the prefix, one value byte and the closing F7: 9 + 1 + 1 = 11,
    // and likewise 10 and 9 for the shorter prefixes. While learning is on, the filters are
    // skipped and all complete messages pass.
    if (!wanted && length >= 11) wanted = Passes(8, HashBit(Xor(bytes, 9)), -1);
    if (!wanted && length >= 10) wanted = Passes(7, HashBit(Xor(bytes, 8)), -1);
    if (!wanted && length >= 9) wanted = Passes(6, HashBit(Xor(bytes, 7)), -1);
    if (!wanted) wanted = Passes(9, HashBit(bytes[1]), -1);
    if (wanted) QueueSysx(bytes, length, device ? device->GetDeviceId() : IMidiFeedbackOut::kAnyInput);
}

// ---- the window thread --------------------------------------------------------------------------

template <class F>
void CMidiInConnectionMgr::Walk(int d, DWORD key, F f) {
    // Held while they run: a notification may change the registrations.
    CMidiInConnectionImpl* found[kMaxPerKey];
    int n = 0;
    for (DWORD counter = 0; counter < DWORD(kMaxPerKey); ++counter) {
        const auto at = m_dicts[d].find(counter << 24 | key);
        // Stopping at the first gap relies on RemoveOne having closed it.
        if (at == m_dicts[d].end()) break;
        found[n] = at->second;
        found[n++]->AddRef();
    }
    bool stop = false;
    for (int i = 0; i < n; ++i) {
        // After a stop the loop goes on just to release the remaining references.
        if (!stop && f(found[i])) stop = true;
        found[i]->Release();
    }
}

void CMidiInConnectionMgr::HandleShort(DWORD message, DWORD extra) {
    const DWORD status = message & 0xFF, kind = status & 0xF0, ch = status & 0x0F;
    const DWORD data1 = message >> 8 & 0x7F, data2 = message >> 16 & 0x7F;
    CEvent e;
    int d = -1;
    DWORD key = 0;
    switch (kind) {
    case 0x80:
        // A note-off carries no value of use here, so it skips the event and passes on note and
        // channel alone.
        Walk(3, ch << 16 | data1, [&](CMidiInConnectionImpl* c) {
            c->HandleNoteOff(BYTE(data1), BYTE(ch));
            return false;
        });
        return;
    case 0x90:
        e.InitWithKind(EventKind::NOTE);
        e.SetKey(int(data1));
        e.SetData2(int(data2));
        d = 3, key = ch << 16 | data1;
        break;
    case 0xB0:
        e.InitWithKind(EventKind::CONTROL);
        e.SetCtrlNum(int(data1));
        e.SetCtrlVal(int(data2));
        d = 0, key = ch << 16 | data1;
        break;
    case 0x60:
    case 0x70: {
        // Undoes the packing done in Hear: a low part of 5 and an extra word of 64 give 64 * 128 +
        // 5 = 8197.
        const DWORD number = message >> 8 & 0x3FFF;
        const DWORD value = extra << 7 | (message >> 22 & 0x7F);
        e.InitWithKind(BYTE(kind));
        e.SetCtrlNum(int(number));
        e.SetCtrlVal(int(value));
        d = kind == 0x70 ? 1 : 2, key = ch << 16 | number;
        break;
    }
    case 0xE0:
        e.InitWithKind(EventKind::WHEEL);
        e.SetData1(int(data1));
        e.SetData2Plain(int(data2));
        d = 4, key = ch;
        break;
    case 0xD0:
        e.InitWithKind(EventKind::CHANAFT);
        e.SetAftVal(int(data1));
        d = 5, key = ch;
        break;
    default: return;
    }
    e.SetChannel(BYTE(ch));
    // Returning false keeps the walk going, so all connections on the key get the same event.
    Walk(d, key, [&](CMidiInConnectionImpl* c) {
        c->HandleShortEvent(e);
        return false;
    });
}

void CMidiInConnectionMgr::HandleSysx(const BYTE* bytes, DWORD length) {
    bool consumed = false;
    auto step = [&](int d, BYTE hash) {
        // The filter is asked again because a message may be here for learning or for a prefix of
        // another length. Once a connection has taken the message, the remaining steps do nothing.
        if (consumed || !Passes(d, HashBit(hash), -1)) return;
        Walk(d, hash, [&](CMidiInConnectionImpl* c) { return consumed = c->HandleSysxEvent(bytes, length) != FALSE; });
    };
    // The longest prefix comes first, so the most specific connection gets the first chance. A
    // message of 10 bytes starts with dictionary 7, then tries 6 and 9.
    if (length >= 11) step(8, Xor(bytes, 9));
    if (length >= 10) step(7, Xor(bytes, 8));
    if (length >= 9) step(6, Xor(bytes, 7));
    step(9, bytes[1]);
}

int CMidiInConnectionMgr::Drain() {
    int handled = 0;
    for (;;) {
        // Runs until the ring is empty, including what arrives meanwhile. Short messages go before
        // system exclusive, so the order between the two rings isn't kept.
        const unsigned tail = m_tail.load(std::memory_order_relaxed);
        const unsigned head = m_head.load(std::memory_order_acquire);
        if (tail == head) break;
        DWORD message = m_ring[tail % kRing];
        const DWORD kind = message & 0xF0;
        DWORD extra = 0;
        unsigned used = 1;
        if (kind == 0x60 || kind == 0x70) {
            extra = m_ring[(tail + 1) % kRing];
            used = 2;
            m_delivering = DeviceOf(extra);
            // The device byte must come off here and below, or it would end up in the value or the
            // message.
            extra &= 0xFFFFFF;
        } else {
            m_delivering = DeviceOf(message);
            message &= 0xFFFFFF;
        }
        // The slot is given back before the message is handled: the writer gets room early, and a
        // nested Drain would continue with the next message instead of repeating this one.
        m_tail.store(tail + used, std::memory_order_release);
        HandleShort(message, extra);
        ++handled;
    }
    for (;;) {
        const unsigned tail = m_sysxTail.load(std::memory_order_relaxed);
        if (tail == m_sysxHead.load(std::memory_order_acquire)) break;
        const Sysx& slot = m_sysx[tail % kSysxRing];
        // Copied out because the slot may be overwritten as soon as the tail moves on.
        BYTE bytes[kSysxBytes];
        const DWORD length = slot.length;
        m_delivering = slot.device;
        std::memcpy(bytes, slot.bytes, length);
        m_sysxTail.store(tail + 1, std::memory_order_release);
        if (m_sysxLearning.load(std::memory_order_acquire)) LearnSysx(bytes, length);
        HandleSysx(bytes, length);
        ++handled;
    }
    // Outside a delivery no device counts as the source.
    m_delivering = IMidiFeedbackOut::kAnyInput;
    return handled;
}
