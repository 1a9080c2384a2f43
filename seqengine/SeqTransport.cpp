// The transport's advance: the due entries of the current playback buffer through the per-track
// play records, the pending note-offs, buffer switches and loop wraps.
#include "seqengine/SeqCoreImpl.h"

namespace seqcore {

void CSeqCore::SendDueNoteOffs(bool all) {
    auto later = [](const PendingNoteOff& a, const PendingNoteOff& b) { return a.due > b.due; };
    while (!m_noteOffs.empty() && (all || m_noteOffs.front().due <= m_currentTick)) {
        PendingNoteOff off = m_noteOffs.front();
        std::pop_heap(m_noteOffs.begin(), m_noteOffs.end(), later);
        m_noteOffs.pop_back();
        SendShortMsg(off.out, off.message);
    }
}

void CSeqCore::SendParameter(const SeqPlayEntry& e, bool nrpn) {
    DWORD channel = (e.kindMsg >> 16) & 0x0F;
    DWORD value = e.kindMsg & 0x3FFF;
    DWORD param = e.duration & 0x3FFF;
    DWORD status = 0xB0 | channel;
    SendShortMsg(e.out, status | ((nrpn ? 99u : 101u) << 8) | ((param >> 7) << 16));
    SendShortMsg(e.out, status | ((nrpn ? 98u : 100u) << 8) | ((param & 0x7F) << 16));
    SendShortMsg(e.out, status | (6u << 8) | ((value >> 7) << 16));
    SendShortMsg(e.out, status | (38u << 8) | ((value & 0x7F) << 16));
}

void CSeqCore::PlayEntry(const SeqPlayEntry& e) {
    DWORD kind = e.kindMsg >> 28;
    DWORD low = e.kindMsg & 0xFFFFFF;
    switch (kind) {
    case kPlayShortMsg: {
        CTrackPlayRecord* r = Record(e.trackId, false);
        if (!r || !r->PassesShortMsg(low)) return;
        DWORD msg = r->ApplyOffsets(low);
        SendShortMsg(e.out, msg);
        if ((msg & 0xF0) == 0x90 && ((msg >> 16) & 0x7F) != 0) {
            if (e.duration == 0) {
                SendShortMsg(e.out, msg & 0xFFFF);
            } else {
                auto later = [](const PendingNoteOff& a, const PendingNoteOff& b) { return a.due > b.due; };
                // A full list ends its earliest note now rather than leave the new one hanging.
                if (m_noteOffs.size() >= kMaxNoteOffs) {
                    PendingNoteOff first = m_noteOffs.front();
                    std::pop_heap(m_noteOffs.begin(), m_noteOffs.end(), later);
                    m_noteOffs.pop_back();
                    SendShortMsg(first.out, first.message);
                }
                m_noteOffs.push_back({static_cast<LONGLONG>(static_cast<LONG>(e.tick)) + e.duration, e.out,
                                      static_cast<WORD>(msg & 0xFFFF)});
                std::push_heap(m_noteOffs.begin(), m_noteOffs.end(), later);
            }
        }
        return;
    }
    case kPlayRpn:
    case kPlayNrpn: {
        CTrackPlayRecord* r = Record(e.trackId, false);
        int channel = static_cast<int>((low >> 16) & 0xFF);
        if (!r || !r->PassesParameter(kind == kPlayNrpn, channel, static_cast<LONG>(e.duration))) return;
        SendParameter(e, kind == kPlayNrpn);
        return;
    }
    case kPlayTempo: SetStepForTempo(low); return;
    case kPlayMeter:
        if (low & 0xFF) m_metClocksPerBeat = static_cast<LONG>(low & 0xFF);
        if ((low >> 8) & 0xFF) m_metBeatsPerMeasure = static_cast<LONG>((low >> 8) & 0xFF);
        return;
    case kPlayMute:
        if (CTrackPlayRecord* r = RecordForPlay(static_cast<WORD>(e.duration)))
            r->SetMuteBits(static_cast<BYTE>(low >> 8), static_cast<BYTE>(low));
        return;
    case kPlayKeyOffset:
        if (CTrackPlayRecord* r = RecordForPlay(static_cast<WORD>(e.duration)))
            r->SetKeyOffsetA(static_cast<signed char>(low & 0xFF));
        return;
    case kPlayVelocityOffset:
        if (CTrackPlayRecord* r = RecordForPlay(static_cast<WORD>(e.duration)))
            r->SetVelocityOffsetA(static_cast<signed char>(low & 0xFF));
        return;
    default: return;
    }
}

bool CSeqCore::SwitchBuffers() {
    SeqPlayBuffer* cur = m_buffers[m_current];
    SeqPlayBuffer* other = m_buffers[1 - m_current];
    if (m_loopOn && m_shortLoop && !other->filled.load(std::memory_order_acquire)) {
        cur->wrap = 1;
        cur->readIndex.store(0, std::memory_order_relaxed);
        cur->filled.store(1, std::memory_order_release);
        return true;
    }
    // An underrun: the played block stays ours, so the pump fills the next one from its end, and
    // the clock runs on; the next block's overdue entries go out at once when it comes, so no
    // tempo, mute or note is dropped.
    if (m_fed && m_refilled.load(std::memory_order_acquire) && !other->filled.load(std::memory_order_acquire)) {
        if (!m_starved) {
            m_starved = true;
            m_underruns.fetch_add(1, std::memory_order_acq_rel);
            if (m_pumpEvent) SetEvent(m_pumpEvent);
        }
        return false;
    }
    m_starved = false;
    cur->filled.store(0, std::memory_order_release);  // the pump may fill it again
    if (other->filled.load(std::memory_order_acquire)) {
        m_current = 1 - m_current;
    } else if (!m_hold) {
        m_current = -1;
        m_endReached = true;
    }
    return true;
}

int CSeqCore::ReshapeQueuedBlocks(BOOL loopOn, LONG loopStart, LONG loopEnd) {
    Busy b(this);
    if (m_current < 0) return 0;
    SeqPlayBuffer* played = m_buffers[m_current];
    SeqPlayBuffer* queued = m_buffers[1 - m_current];
    if (!played || !queued || !played->filled.load(std::memory_order_acquire)) return 0;
    const LONG tick = static_cast<LONG>(m_currentTick);
    const LONG last = std::max(loopEnd, loopStart + 1) - 1;  // the loop's last tick
    // A block that ends at the loop end holds its end tick too.
    const LONG held = played->endTick + (played->word2 ? 0 : -1);
    int refill = 2;
    if (loopOn && tick <= last && last <= held) {
        // Entries past the new end never play: they are in tick order from the read index on.
        const WORD count = played->writeIndex.load(std::memory_order_relaxed);
        WORD k = played->readIndex.load(std::memory_order_relaxed);
        while (k < count && static_cast<LONG>(played->entries[k].tick) <= last) ++k;
        played->writeIndex.store(k, std::memory_order_release);
        played->endTick = last;
        played->word2 = 1;
        refill = 1;
    } else if (played->word2) {
        // It stopped at the old loop end, which no longer wraps here: it runs on to the next.
        played->endTick = held + 1;
        played->word2 = 0;
    }
    // One not filled yet is filled from the played block as it now is.
    if (!queued->filled.load(std::memory_order_acquire)) return 0;
    queued->filled.store(0, std::memory_order_release);
    queued->readIndex.store(0, std::memory_order_relaxed);
    queued->writeIndex.store(0, std::memory_order_relaxed);
    m_refillPending = true;
    return refill;
}

void CSeqCore::EndQueuedBlockEdit() {
    Busy b(this);
    m_refillPending = false;
    // A block the edit's own pump could not fill is the play thread's at once, not at its next
    // timed wake.
    if (m_current >= 0 && m_buffers[1 - m_current] && !m_buffers[1 - m_current]->filled.load(std::memory_order_acquire) &&
        m_pumpEvent)
        SetEvent(m_pumpEvent);
}

LONG CSeqCore::Advance(LONG delta, bool playing, bool restart) {
    if (!playing) {
        if (m_countIn > 0) {
            m_countIn -= delta;
            // The count-in's clicks end with it: the next one would fall on the downbeat before
            // anything plays. A click that goes on is started with the playback.
            if (m_countIn <= 0) StopMetronomeNow();
            return 1;
        }
        return 40;
    }
    if (m_relocationPending) {
        restart = restart || m_hold;
        m_logTick = m_currentTick = m_relocationTarget;
        m_advanceTime = 0;
        if (!restart) {
            ++m_relocationCount;
            if (m_resync) m_resync->Relocated(m_relocationCount);
        }
        if (m_mode) m_mode->Relocated(m_relocationTarget, false);
        m_relocationPending = m_hold = false;
    } else {
        m_advanceTime = timeGetTime();
        m_currentTick += delta;
        m_total += delta;
    }
    PublishPlayed(static_cast<LONG>(m_currentTick), LoopJumps());
    LONGLONG result = 40;
    bool sent = false;
    if (restart) {
        sent = !m_noteOffs.empty();
        SendDueNoteOffs(true);
    } else {
        size_t before = m_noteOffs.size();
        SendDueNoteOffs(false);
        sent = m_noteOffs.size() != before;
        if (!m_noteOffs.empty()) {
            LONGLONG d = m_noteOffs.front().due - m_currentTick;
            if (d >= 0 && d < 40) result = d;
        }
    }
    if (m_current >= 0) {
        SeqPlayBuffer* buf = m_buffers[m_current];
        const WORD count = std::min<WORD>(buf->writeIndex.load(std::memory_order_acquire), SeqPlayBuffer::kEntries);
        WORD read = buf->readIndex.load(std::memory_order_relaxed);
        while (read < count && static_cast<LONG>(buf->entries[read].tick) <= m_currentTick) {
            PlayEntry(buf->entries[read]);
            buf->readIndex.store(++read, std::memory_order_release);
            sent = true;
        }
        if (read < count) {
            if (!m_hold)
                result = std::min<LONGLONG>(result, static_cast<LONG>(buf->entries[read].tick) - m_currentTick);
        } else {
            LONGLONG end = buf->endTick;
            if (!m_hold && !m_refillPending && (m_currentTick >= end || restart)) {
                if (SwitchBuffers() && m_current >= 0) {
                    SeqPlayBuffer* next = m_buffers[m_current];
                    const bool nextFilled = next->filled.load(std::memory_order_acquire) != 0;
                    if (!nextFilled && !m_hold) {
                        m_endReached = true;
                    } else if (nextFilled && next->wrap) {
                        DWORD w = m_logWrite.load();
                        m_inputLog[w] = {static_cast<LONG>(m_logTick), SeqInputLogEntry::kLoopWrap, 0};
                        m_logWrite.store((w + 1) % kInputLogSize);
                        // The new pass stands at its start until the relocation plays it.
                        PublishPlayed(static_cast<LONG>(next->startTick), LoopJumps() + 1);
                        m_relocationPending = true;
                        m_relocationTarget = next->startTick;
                        if (m_mode) m_mode->ResetCounters();
                        SendDueNoteOffs(true);
                        if (m_inputEvent) SetEvent(m_inputEvent);
                        next->wrap = 0;
                        if (m_pumpEvent) SetEvent(m_pumpEvent);
                        sent = true;
                        end = next->startTick;
                    } else if (nextFilled) {
                        if (m_pumpEvent) SetEvent(m_pumpEvent);
                        end = next->startTick;
                    }
                }
            }
            result = std::min<LONGLONG>(result, std::max<LONGLONG>(end - m_currentTick, 0));
        }
    }
    if (sent || m_endReached) ++m_overload;
    return static_cast<LONG>(std::max<LONGLONG>(result, 1));
}


}  // namespace seqcore
