/*
 * Runs MIDI events through the effects a chain has published, for playback, live input and
 * transport notices. A chain is found by track id or through a clip, and its play list is read
 * inside a callback that holds the list for that call. Events then pass from effect to effect
 * through two queues that swap roles after each one. Playback and notices use scratch queues kept
 * in the player, so calls that share a scratch queue must not overlap; live input uses the
 * caller's two queues instead. A FALSE result means no effect ran and the output queue was left as
 * it was.
 */
#include "midiplugins/events/MidiFxPlayer.h"

#include <algorithm>
#include <utility>

#include "midiplugins/events/MidiEventQueue.h"
#include "midiplugins/events/MidiFxChain.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/engine/ClipEffects.h"
#include "model/Track.h"
#include "seqengine/MidiDataQueue.h"
#include "seqengine/PumpEventQueue.h"

namespace {

// Kinds that RunPlayList does not pass on as plain records: they are held back from the effects,
// and sorted out separately when the effects produce them.
bool IsBufferKind(DWORD kind) { return kind == kMfxSysx || kind == kMfxText || kind == kMfxLyric; }

// The caller owns the one reference from new; the player drops it in its destructor.
CMidiEventQueue* NewScratch() {
    auto* q = new CMidiEventQueue(nullptr, 128);
    q->SetLimit(CMidiFxPlayer::kScratchRecords);
    return q;
}

// An effect's system-exclusive record as the pump carries it: its bytes in the slot.
bool InlineSysx(CMidiEventQueue* queue, const MfxEvent& e, PumpSlot* slot) {
    IMfxBufferFactory* factory = nullptr;
    if (FAILED(queue->GetBufferFactory(&factory)) || !factory) return false;
    void* data = nullptr;
    DWORD size = 0;
    // An oversized message is refused whole, since a cut one would be a different message. The
    // length is stored in a BYTE, so kSysxBytes must not exceed 255.
    const bool ok = SUCCEEDED(factory->GetBufferPointer(e.Dword(0), &data, &size)) && data && size > 0 &&
                    size <= static_cast<DWORD>(PumpSlot::kSysxBytes);
    if (ok) {
        const BYTE* bytes = static_cast<const BYTE*>(data);
        std::copy(bytes, bytes + size, slot->sysx);
        slot->sysxLength = static_cast<BYTE>(size);
    }
    factory->Release();
    return ok;
}

}  // namespace

CMidiFxPlayer::CMidiFxPlayer() : m_a(NewScratch()), m_b(NewScratch()), m_notice(NewScratch()) {}

CMidiFxPlayer::~CMidiFxPlayer() {
    m_a->Release();
    m_b->Release();
    m_notice->Release();
}

// Calls f once, with null when there is no project or no insert, so f must accept null. The result
// type is taken from f(nullptr). The chain pointer is meant for use within f only, because f runs
// inside the project's read callback.
template <class F>
auto CMidiFxPlayer::WithChain(CSeq* project, LONG trackId, F f) -> decltype(f(nullptr)) {
    using R = decltype(f(nullptr));
    if (!project) return f(nullptr);
    return project->ReadPlayedMidiFxInsert(trackId, [&](CMidiFxInsert* insert) -> R {
        return f(insert ? insert->GetChain() : nullptr);
    });
}

// Counts only what plays: three effects with one bypassed give 2, and a chain bypassed as a whole
// gives 0.
LONG CMidiFxPlayer::GetTrackEffectCount(CSeq* project, LONG trackId) {
    return WithChain(project, trackId, [](CMidiFxChain* chain) -> LONG {
        if (!chain) return 0;
        return chain->ReadPlayList([](const MidiFxPlayList& list) { return static_cast<LONG>(list.playing.size()); });
    });
}

BOOL CMidiFxPlayer::ProcessTrackEffects(CSeq* project, LONG trackId, LONG from, LONG last, CPumpEventQueue* in,
                                        CPumpEventQueue* out) {
    if (!in || !out) return FALSE;
    return WithChain(project, trackId, [&](CMidiFxChain* chain) -> BOOL {
        if (!chain) return FALSE;
        return chain->ReadPlayList([&](const MidiFxPlayList& list) { return RunPlayList(list, from, last, in, out); });
    });
}

BOOL CMidiFxPlayer::ProcessClipEffects(CSeq*, IClipMidiChain* clipChain, LONG from, LONG last, CPumpEventQueue* in,
                                       CPumpEventQueue* out) {
    CMidiFxChain* chain = clipChain ? clipChain->GetPlayedChain() : nullptr;
    if (!chain || !in || !out) return FALSE;
    return chain->ReadPlayList([&](const MidiFxPlayList& list) { return RunPlayList(list, from, last, in, out); });
}

BOOL CMidiFxPlayer::RunPlayList(const MidiFxPlayList& list, LONG from, LONG last, CPumpEventQueue* in,
                                CPumpEventQueue* out) {
    if (list.playing.empty()) return FALSE;
    CMidiEventQueue* current = m_a;
    CMidiEventQueue* next = m_b;
    current->Clear();
    // Buffer records are answered with null instead of their slot. Records handed to the second
    // callback reach out unprocessed and ahead of the effects' results, which are added only after
    // the loop below.
    current->InsertTaggedRun(
        in->GetCount(),
        [&](int k) -> const PumpSlot* { return IsBufferKind(in->At(k).event.kind) ? nullptr : &in->At(k); },
        [&](int k) { out->Add(in->At(k)); });
    // After each swap, current names the newest result. With three effects the events go m_a to
    // m_b, back to m_a, then to m_b, which is read below.
    for (IMfxEventFilter* effect : list.playing) {
        next->Clear();
        effect->ProcessEvents(from, last, current, next);
        current->Clear();
        std::swap(current, next);
    }
    for (int k = 0; k < current->GetCount(); ++k) {
        const CMidiEventQueue::Slot* s = current->GetSlot(k);
        if (!IsBufferKind(s->event.kind)) {
            out->Add(s->event, s->tag);
            continue;
        }
        // A buffer record: system exclusive rides in the slot, text and lyrics do not play.
        PumpSlot slot;
        slot.event = s->event;
        slot.tag = s->tag;
        // A message with no readable bytes, or too long for the slot, is dropped.
        if (s->event.kind == kMfxSysx && InlineSysx(current, s->event, &slot)) out->Add(slot);
    }
    // The loop has already cleared the other queue, so both scratch queues are left empty for the
    // next call.
    current->Clear();
    return TRUE;
}

// kind is 0 for start, 1 for a loop pass and 2 for stop. Nothing is sent unless bit 0 of flags is
// set.
void CMidiFxPlayer::NotifyTransport(CSeq* project, int kind, LONG startTick, LONG stopTick, DWORD flags) {
    if (!project || !(flags & 1)) return;
    const LONG count = project->GetTrackCount(FALSE);
    for (LONG i = 0; i < count; ++i) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(i, &track)) || !track) return;
        const LONG port = track->GetStrip().GetOutput();
        if (port < 0) continue;
        // The pump's queues are reset at every start and loop pass: what a playing effect gives
        // at a start or loop notice waits in the timed queue instead, unless the track is muted.
        BYTE mute = 0;
        track->GetStrip().GetMuteStateBits(&mute);
        // What effects give at a stop is never deferred; it is discarded when m_notice is next
        // cleared.
        const bool defer = kind != 2 && m_deferredQueue && !mute;
        WithChain(project, track->GetId(), [&](CMidiFxChain* chain) {
            if (!chain) return 0;
            return chain->ReadPlayList([&](const MidiFxPlayList& list) {
                NotifyList(list, kind, startTick, stopTick, port, defer);
                return 0;
            });
        });
        m_notice->Clear();
    }
}

// The track version for a clip's chain: the caller supplies the port and mute state, as no strip
// is consulted here.
void CMidiFxPlayer::NotifyClipTransport(CSeq*, IClipMidiChain* clipChain, LONG port, BOOL muted, int kind,
                                        LONG startTick, LONG stopTick) {
    CMidiFxChain* chain = clipChain ? clipChain->GetPlayedChain() : nullptr;
    if (!chain) return;
    const bool defer = kind != 2 && m_deferredQueue && !muted;
    chain->ReadPlayList([&](const MidiFxPlayList& list) {
        NotifyList(list, kind, startTick, stopTick, port, defer);
        return 0;
    });
    m_notice->Clear();
}

void CMidiFxPlayer::NotifyList(const MidiFxPlayList& list, int kind, LONG startTick, LONG stopTick, LONG port,
                               bool defer) {
    for (IMfxEventFilter* effect : list.notified) {
        // Emptied before each effect, so that one effect's events are not deferred again with the
        // next one's.
        m_notice->Clear();
        if (kind == 0) effect->OnPlayStart(startTick, m_notice);
        else if (kind == 1) effect->OnPlayLoop(startTick, stopTick, m_notice);
        else if (kind == 2) effect->OnPlayStop(stopTick, m_notice);
        // Bypassed effects and placeholders still get the notice, but their output is ignored
        // because they are not in the playing list.
        if (!defer || std::find(list.playing.begin(), list.playing.end(), effect) == list.playing.end()) continue;
        for (int k = 0; k < m_notice->GetCount(); ++k)
            m_deferred.DeferEvent(m_deferredQueue, port, m_notice->GetSlot(k)->event);
    }
}

BOOL CMidiFxPlayer::ProcessTrackInput(CSeq* project, LONG trackId, CMidiDataQueue* in, CMidiDataQueue* out) {
    if (!in || !out) return FALSE;
    return WithChain(project, trackId, [&](CMidiFxChain* chain) -> BOOL {
      if (!chain) return FALSE;
      return chain->ReadPlayList([&](const MidiFxPlayList& list) -> BOOL {
        if (list.playing.empty()) return FALSE;
        // The caller's queues serve as the swapping pair, so in is used up. One effect leaves the
        // result in out; two leave it in in, and the storage swap at the end moves it to out.
        CMidiDataQueue* current = in;
        CMidiDataQueue* next = out;
        for (IMfxEventFilter* effect : list.playing) {
            next->Clear();
            effect->FilterInput(current, next);
            current->Clear();
            std::swap(current, next);
        }
        // The caller takes the result from 'out'.
        if (current == in) out->SwapStorage(*in);
        return TRUE;
      });
    });
}
