#include "seqengine/PlaybackPump.h"

#include <algorithm>
#include <new>

#include "foundation/DebugLog.h"
#include "platform/win/GracePeriod.h"
#include "model/ClipObject.h"
#include "model/Seq.h"
#include "model/SeqEngineSettings.h"
#include "model/Stream.h"
#include "model/Strip.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "seqengine/AutomationSender.h"
#include "seqengine/ProjectLoop.h"
#include "seqengine/ControllerChase.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/OpenMidiOutputs.h"
#include "seqengine/PumpQueues.h"

namespace {

LONG PumpRounded(LONGLONG fixed) { return static_cast<LONG>((fixed + 0x8000) >> 16); }

constexpr LONG kDefaultMfxLookAhead = 3840;
constexpr size_t kActiveReserve = 256;

}  // namespace

// ---- Absent services ---------------------------------------------------------------------------------

CAbsentPumpPlugIns::CAbsentPumpPlugIns() {
    static std::atomic<bool> logged{false};
    LogAbsentOnce(logged, g_sequencerEngineLog,
                  "MIDI plug-in side absent: the pump runs no MIDI effects and feeds no soft synths");
}

CAbsentPendingSysx::CAbsentPendingSysx() {
    static std::atomic<bool> logged{false};
    LogAbsentOnce(logged, g_sequencerEngineLog,
                  "pending system-exclusive list absent: long banks and MCI commands of clips are not sent");
}

// ---- Engine port numbering ------------------------------------------------------------------------

CEnginePumpPorts::CEnginePumpPorts(COpenMidiOutputs* outputs, ISeqProjectLink* link)
    : m_outputs(outputs ? outputs : NoOpenMidiOutputs()), m_link(link) {}

HMIDIOUT CEnginePumpPorts::GetHardwareOutput(CSeq* project, LONG port) {
    if (!IsHardwarePort(project, port)) return nullptr;
    CMidiOutDev* dev = m_outputs->GetAt(port);
    return dev ? dev->GetHandle() : nullptr;
}

BOOL CEnginePumpPorts::IsHardwarePort(CSeq*, LONG port) {
    return port >= 0 && port < m_outputs->GetCount() ? TRUE : FALSE;
}

BOOL CEnginePumpPorts::IsSynthPort(CSeq* project, LONG port) {
    return CSeqPortList(project, m_outputs, m_link).IsSynthPort(port);
}

LONG CEnginePumpPorts::GetSynthIndex(CSeq* project, LONG port) {
    CSeqPortList list(project, m_outputs, m_link);
    return list.IsSynthPort(port) ? list.GetSynthIndex(port) : -1;
}

BOOL CEnginePumpPorts::IsRouterPort(CSeq* project, LONG port) {
    return CSeqPortList(project, m_outputs, m_link).IsOtherPort(port);
}

// ---- The pump --------------------------------------------------------------------------------------

CPlaybackPump::CPlaybackPump(const PumpServices& services)
    : m_services(services), m_queues(new CPumpQueues(services)), m_roomMade(kActiveReserve) {
    m_active.reserve(kActiveReserve);
    m_connectionTracks.reserve(kActiveReserve);
    // Read once, here: the play thread touches no file.
    const int setting = GetSeqOptionInt(u"MfxLookAhead", kDefaultMfxLookAhead);
    m_mfxLookAheadSetting = setting <= 0 ? kDefaultMfxLookAhead : setting;
}

CPlaybackPump::~CPlaybackPump() {
    delete m_roomOffered.exchange(nullptr);
    delete m_roomReturned.exchange(nullptr);
    delete m_queues;
}

BOOL CPlaybackPump::RefreshPlayedClips(CSeq* project, BOOL force) {
    const BOOL published = m_queues->RefreshPlayedClips(project, force);
    delete m_roomReturned.exchange(nullptr);
    size_t wanted = 0;
    {
        grace::CGraceRead reading;
        if (const PumpPlayedClips* table = m_queues->PlayedClipsFor(project))
            wanted = std::max(table->clips.size(), table->tracks.size());
    }
    if (wanted <= m_roomMade) return published;
    // Twice what is listed now: a few clips more do not make room again.
    Room* room = new (std::nothrow) Room;
    try {
        if (room) {
            room->active.reserve(2 * wanted);
            room->tracks.reserve(2 * wanted);
            m_roomMade = 2 * wanted;
        }
    } catch (const std::bad_alloc&) {
        delete room;
        room = nullptr;  // the pump grows its own
    }
    if (room) delete m_roomOffered.exchange(room);
    return published;
}

void CPlaybackPump::TakeOfferedRoom() {
    // Until the UI thread has freed the room given back last, nothing more comes back.
    if (m_roomReturned.load(std::memory_order_acquire)) return;
    Room* room = m_roomOffered.exchange(nullptr, std::memory_order_acq_rel);
    if (!room) return;
    if (room->active.capacity() > m_active.capacity()) {
        room->active.assign(m_active.begin(), m_active.end());
        m_active.swap(room->active);
    }
    if (room->tracks.capacity() > m_connectionTracks.capacity()) {
        room->tracks.assign(m_connectionTracks.begin(), m_connectionTracks.end());
        m_connectionTracks.swap(room->tracks);
    }
    m_roomReturned.store(room, std::memory_order_release);
}

void CPlaybackPump::SetProject(CSeq* project) {
    if (project != m_project) ResetActiveClips();
    m_project = project;
}

LONG CPlaybackPump::GetMfxLookAhead() {
    CSeq* project = m_project;
    if (!project || !m_services.plugIns) return 0;
    // The tracks as the last edit published them: the editing thread may be adding one now.
    grace::CGraceRead reading;
    const PumpPlayedClips* table = m_queues->PlayedClipsFor(project);
    if (!table) return 0;
    for (const PumpPlayedTrack& played : table->tracks) {
        if (played.track->GetStrip().GetOutput() < 0) continue;
        if (m_services.plugIns->GetTrackEffectCount(project, played.id) > 0) return m_mfxLookAheadSetting;
    }
    return 0;
}

LONG CPlaybackPump::SeekTick(LONG blockStart, LONG offset) {
    const LONG tick = blockStart - offset;
    return tick < 0 ? 0 : tick;
}

void CPlaybackPump::AdvancePosition(LONGLONG by) {
    // Never backwards: an empty window leaves the position where it is.
    if (by > 0) m_pumpPosition.fetch_add(by);
}

void CPlaybackPump::ClearActiveClips() {
    m_active.clear();
    m_cursor = 0;
    m_projectEnd = 0;
}

void CPlaybackPump::TakeResetRequests() {
    const unsigned asked = m_resetsAsked.load(std::memory_order_acquire);
    if (asked == m_resetsSeen) return;
    m_resetsSeen = asked;
    ClearActiveClips();
}

void CPlaybackPump::PublishActiveCounts() {
    const size_t left = m_cursor < m_active.size() ? m_active.size() - m_cursor : 0;
    m_activeLeft.store(static_cast<int>(left), std::memory_order_release);
    m_activeCount.store(static_cast<int>(m_active.size()), std::memory_order_release);
    // Only now: until the counts follow a reset, readers take the list as empty.
    m_resetsDone.store(m_resetsSeen, std::memory_order_release);
}

BOOL CPlaybackPump::ResetWaiting() const {
    return m_resetsAsked.load(std::memory_order_acquire) != m_resetsDone.load(std::memory_order_acquire) ? TRUE
                                                                                                          : FALSE;
}

int CPlaybackPump::GetActiveClipsLeft() const {
    return ResetWaiting() ? 0 : m_activeLeft.load(std::memory_order_acquire);
}

int CPlaybackPump::GetActiveClipCount() const {
    return ResetWaiting() ? 0 : m_activeCount.load(std::memory_order_acquire);
}

void CPlaybackPump::SortActiveClips() {
    // Gap-halving insertion sort on the absolute start.
    const size_t n = m_active.size();
    for (size_t gap = n / 2; gap > 0; gap /= 2)
        for (size_t i = gap; i < n; ++i)
            for (size_t j = i; j >= gap && m_active[j - gap].start > m_active[j].start; j -= gap)
                std::swap(m_active[j - gap], m_active[j]);
}

void CPlaybackPump::SeekActiveClips(LONG tick) {
    m_cursor = 0;
    for (size_t i = 0; i < m_active.size(); ++i) {
        if (m_active[i].start <= tick && tick <= m_active[i].end) {
            m_cursor = i;
            break;
        }
    }
}

CTrack* CPlaybackPump::ClipTrack(const ActiveClip& entry) const {
    grace::CGraceRead reading;
    const PumpPlayedClips* table = m_queues->PlayedClipsFor(m_queues->GetProject());
    const PumpPlayedClip* played = table ? table->Find(entry.clip, entry.serial) : nullptr;
    return played ? played->track : nullptr;
}

void CPlaybackPump::NotifyTransport(int kind, LONG startTick, LONG stopTick, DWORD flags) {
    // Banks and commands queued past a stop are not played after it.
    if (kind == 2 && m_services.pendingSysx) m_services.pendingSysx->Clear();
    AskTransport(kind, startTick, stopTick, flags);
}

void CPlaybackPump::FlushSynthQueues() { AskTransport(kFlushRequest, 0, 0, 0); }

BOOL CPlaybackPump::AskTransport(int kind, LONG startTick, LONG stopTick, DWORD flags) {
    std::lock_guard<std::mutex> asking(m_askLock);
    const unsigned asked = m_requestsAsked.load(std::memory_order_relaxed);
    if (asked - m_requestsDone.load(std::memory_order_acquire) >= kRequestRoom) {
        // Nobody has pumped or carried out the last ones: this one is lost, and said so.
        LogClientPrintf(g_sequencerEngineLog.GetClient(), 1, "%hs",
                        "transport request dropped: the pump has not taken the earlier ones");
        return FALSE;
    }
    m_requests[asked % kRequestRoom] = TransportRequest{kind, startTick, stopTick, flags};
    m_requestsAsked.store(asked + 1, std::memory_order_release);
    return TRUE;
}

void CPlaybackPump::TakeTransportRequests() {
    // One taker at a time; a second finds the first at work and leaves the requests to it.
    if (m_takingRequests.exchange(true, std::memory_order_acquire)) return;
    unsigned done = m_requestsDone.load(std::memory_order_relaxed);
    for (const unsigned asked = m_requestsAsked.load(std::memory_order_acquire); done != asked; ++done) {
        const TransportRequest r = m_requests[done % kRequestRoom];
        if (r.kind != kFlushRequest)
            m_queues->NotifyTransport(r.kind, r.startTick, r.stopTick, r.flags);
        else if (m_services.plugIns && m_project)
            m_services.plugIns->FlushSynthQueues(m_project);
        m_requestsDone.store(done + 1, std::memory_order_release);
    }
    m_takingRequests.store(false, std::memory_order_release);
}

BOOL CPlaybackPump::SynthsSoundAfter(LONG tick) { return m_queues->GetLastSynthTick() > tick ? TRUE : FALSE; }

BOOL CPlaybackPump::IsPumpFinished() {
    CSeq* project = m_project;
    if (!project) return TRUE;
    if (GetActiveClipsLeft() > 0) return FALSE;
    // The play thread works on the queues under the project's engine lock: while it holds the
    // lock the pump is not finished.
    if (!project->TryEnterEngineLock()) return FALSE;
    const BOOL idle = m_queues->IsIdle();
    project->LeaveEngineLock();
    if (!idle) return FALSE;
    if (m_services.core && !m_services.core->IsPlaybackDrained()) return FALSE;
    if (m_services.plugIns && m_services.plugIns->HasTailingSynth(project)) return FALSE;
    return TRUE;
}

void CPlaybackPump::AddTrackClips(CSeq* project, BOOL softSynthPath, LONG blockStart, BOOL rebuild, BOOL sendPatches,
                                  LONG wrapped) {
    IPumpPorts* ports = m_services.ports;
    ISeqCore* core = m_services.core;
    if (!softSynthPath) m_connectionTracks.clear();
    // The tracks and their clips as their last edits published them.
    grace::CGraceRead reading;
    const PumpPlayedClips* table = m_queues->PlayedClipsFor(project);
    if (!table) return;
    for (const PumpPlayedTrack& played : table->tracks) {
        CTrack* track = played.track;
        CStrip& strip = track->GetStrip();
        if (strip.IsArchived()) continue;
        const LONG port = strip.GetOutput();
        if (!softSynthPath && port >= 0 && !track->IsAudioTrack() && track->GetConnectionHolder())
            m_connectionTracks.push_back(played.id);
        const LONG index = played.index;
        if (port < 0) {
            if (core && index >= 0) core->PostTrackMuteBits(static_cast<WORD>(index), 0, 0xFF);
            continue;
        }
        if (softSynthPath && ports && !ports->IsSynthPort(project, port) && !ports->IsRouterPort(project, port)) continue;
        const LONG offset = strip.GetTimeOffset();
        for (const std::shared_ptr<const PumpPlayedClip>& clip : table->clips) {
            if (clip->track != track) continue;
            ActiveClip entry{clip->clip, clip->serial, clip->start + offset, clip->end + offset, offset};
            m_active.push_back(entry);
            m_projectEnd = std::max(m_projectEnd, entry.end);
        }
        if (index < 0) continue;
        const BYTE mute = m_queues->PlayedMuteBits(played);
        if (core) core->PostTrackMuteBits(static_cast<WORD>(index), mute, 0xFF);
        if (!(rebuild && !wrapped) && !strip.IsMutedBySolo() && (blockStart == 0 || sendPatches) &&
            ports && ports->IsHardwarePort(project, port))
            m_queues->DeliverPatch(played, blockStart);
    }
}

void CPlaybackPump::WrapPass(SeqPlayBuffer* block, BOOL freshContinue) {
    const LONG start = block->startTick;
    m_queues->Reset();
    // What waits from before the jump still plays before it; what this window queues after it.
    if (m_services.pendingSysx) m_services.pendingSysx->BeginLoopPass();
    if (freshContinue) {
        m_queues->NotifyTransport(2, start, start, 1);
        m_queues->Start(start, 1);
    }
    LONGLONG loopFrom = 0, loopTo = 0;
    if (GetProjectLoopInForce(m_queues->GetProject(), &loopFrom, &loopTo))
        m_queues->NotifyTransport(1, PumpRounded(loopFrom), PumpRounded(loopTo), 3);
    SeekActiveClips(start);
    m_gatheredTo = start;
}

void CPlaybackPump::FullPass(SeqPlayBuffer* block, BOOL softSynthPath, BOOL rebuild, BOOL fresh) {
    CSeq* target = softSynthPath && m_alternate ? m_alternate : m_project;
    m_lookAhead = GetMfxLookAhead();
    CSeq* previous = m_queues->GetProject();
    m_queues->SetProject(target);
    if (!rebuild) {
        if (previous != target) m_queues->DiscardAll();
        else m_queues->Reset();
        // A start or a locate: what waited belongs to the old position.
        if (m_services.pendingSysx) m_services.pendingSysx->Clear();
    }
    if (!rebuild) ClearActiveClips();
    TakeOfferedRoom();
    if (!target) return;
    if (!rebuild) {
        LONG now = 0;
        target->GetNowTicks(&now);
        m_queues->Start(now, 3);
    }
    // The published table stays through the chase, which reads its clips and tracks.
    grace::CGraceRead reading;
    AddTrackClips(target, softSynthPath, block->startTick, rebuild, fresh, block->wrap);
    SortActiveClips();
    SeekActiveClips(block->startTick);
    IPumpChaseOptions* chase = m_services.chase;
    if (!rebuild && !softSynthPath && chase && chase->IsChaseOn(target) &&
        (block->startTick == 0 || fresh || chase->IsControllerResetOn(target)))
        ChaseAt(target, block->startTick);
    m_fresh.store(FALSE);
    m_gatheredTo = block->startTick;
}

namespace {

// The chase's questions as the pump answers them: every listed clip plays, and no mute
// automation plays in this engine yet.
class PumpChaseHost final : public IChaseHost {
public:
    PumpChaseHost(CPumpQueues* queues, IPumpChaseOptions* options, CSeq* project)
        : m_queues(queues), m_options(options), m_project(project) {}
    BOOL IsSequencerBusy() override { return FALSE; }
    BOOL IsStreamPlaying(const CStream*) override { return TRUE; }
    BOOL ChasesNotes(LONG port, int channel) override { return m_options->ChasesNotes(m_project, port, channel); }
    BOOL IsMutedAt(CTrack*, LONG) override { return FALSE; }
    BOOL DeliverEvent(CTrack* track, LONG tick, const CEvent& event) override {
        return m_queues->DeliverEvent(track, tick, event);
    }

private:
    CPumpQueues* m_queues;
    IPumpChaseOptions* m_options;
    CSeq* m_project;
};

}  // namespace

void CPlaybackPump::ChaseAt(CSeq* project, LONG tick) {
    // The clips as published, in the start order of the active list; the caller's read section
    // keeps the table.
    const PumpPlayedClips* table = m_queues->PlayedClipsFor(project);
    if (!table) return;
    PumpChaseHost host(m_queues, m_services.chase, project);
    m_chase.Run(tick, *table, m_active.begin(), m_active.end(), [](const ActiveClip& c) { return c.clip; }, &host);
}

// The automation run gets the window the live path gathers, in musical time. A window that
// continues from the loop start carries the loop flag and is a preroll of the values there (the
// run's clock runs on, as the audio does over the wrap); any other jump (a relocation) restarts
// the run's clock at the block's start. The loop is the one the transport wraps at.
void CPlaybackPump::HandAutomationWindow(SeqPlayBuffer* block, CSeq* project, LONG from, LONG to, BOOL freshContinue) {
    IPumpAutomation* automation = m_automation.load();
    if (!automation) return;
    const BOOL first = block->word1 != 0, wrapped = block->wrap != 0, atLoopEnd = block->word2 != 0;
    LONGLONG loopFrom = 0, loopTo = 0;
    const BOOL looping = GetProjectLoopInForce(project, &loopFrom, &loopTo);
    const LONG loopStart = PumpRounded(loopFrom);
    BOOL jump = FALSE;
    LONGLONG from64 = static_cast<LONGLONG>(from) << 16;
    if (!first && wrapped && !freshContinue) {
        if (looping && block->startTick == loopStart) {
            jump = TRUE;
            from64 = loopFrom;
            automation->RestartLoop();
        } else {
            automation->Relocate(static_cast<LONGLONG>(block->startTick) << 16);
        }
    }
    const LONGLONG to64 = atLoopEnd && looping ? loopTo : static_cast<LONGLONG>(to) << 16;
    const LONGLONG half = freshContinue ? (static_cast<LONGLONG>(to - from) << 16) / 2 : 0;
    automation->Send(from64, to64, jump, half);
}

BOOL CPlaybackPump::ConnectionSink::DeliverEvent(CTrack* track, LONG tick, const CEvent& event) {
    return pump->m_queues->DeliverEvent(track, tick, event);
}

BOOL CPlaybackPump::ConnectionSink::DeliverMuteState(CTrack* track, LONG tick, BOOL on) {
    return pump->m_queues->DeliverMuteState(track, tick, on);
}

void CPlaybackPump::SetConnectionWindows(LONG from, LONG to, DWORD flags) {
    IConnectionEventSink* sink = &m_connectionSink;
    // By id through the tracks published now: a track listed at the start may be gone since.
    grace::CGraceRead reading;
    const PumpPlayedClips* table = m_queues->PlayedClipsFor(m_queues->GetProject());
    if (!table) return;
    for (const LONG id : m_connectionTracks) {
        const PumpPlayedTrack* played = table->FindTrack(id);
        CTrack* track = played ? played->track : nullptr;
        if (!track || track->GetStrip().IsArchived()) continue;
        const DWORD low = ConnectionSinkWord(sink, 0), high = ConnectionSinkWord(sink, 1);
        track->EmitConnectionEvents(DWORD(from), DWORD(to), flags, low, high);
        track->EmitHolderEvents(DWORD(from), DWORD(to), flags, low, high);
    }
}

void CPlaybackPump::WindowPass(SeqPlayBuffer* block, BOOL softSynthPath, BOOL rebuild, BOOL freshContinue) {
    const BOOL first = block->word1 != 0;
    const BOOL wrapped = block->wrap != 0;
    const BOOL atLoopEnd = block->word2 != 0;
    const LONG from = block->startTick + (first || wrapped ? 0 : m_lookAhead);
    // A block that ends at the loop end holds the loop's last tick too.
    const LONG to = block->endTick + (freshContinue || !atLoopEnd ? m_lookAhead : 0) + (atLoopEnd ? 1 : 0);
    // What an earlier block that ended early left in the queues is not gathered again.
    const LONG gatherFrom = first || wrapped ? from : std::max(from, m_gatheredTo);
    CSeq* project = m_queues->GetProject();

    if (!softSynthPath && project) {
        const DWORD restart = first || wrapped ? kConnectionWindowRestart : 0;
        SetConnectionWindows(gatherFrom, to, kConnectionWindowOpen | restart);
        HandAutomationWindow(block, project, gatherFrom, to, freshContinue);
        SetConnectionWindows(gatherFrom, to, 0);
    }
    if (to >= from && project) {
        {
            // The clips' tracks stay alive while this reads them.
            grace::CGraceRead reading;
            for (size_t k = m_cursor; k < m_active.size(); ++k) {
                ActiveClip& c = m_active[k];
                CTrack* track = ClipTrack(c);
                if (track && track->GetStrip().IsArchived()) {
                    if (k == m_cursor) ++m_cursor;  // an archived track plays nothing more
                    continue;
                }
                if (c.start > to) break;
                const BOOL exhausted = gatherFrom < to ? m_queues->GatherClip(c.clip, c.serial, gatherFrom, to) : FALSE;
                if (exhausted && k == m_cursor) ++m_cursor;
            }
        }
        {
            IPumpPlugIns* plugIns = m_services.plugIns;
            LONG r1 = -1;
            if (freshContinue && plugIns) {
                r1 = plugIns->GetEarliestSynthTime(project);
                if (r1 >= 0) {
                    plugIns->FlushSynthQueues(project);
                    m_pumpPosition.store(std::max<LONGLONG>(m_pumpPosition.load(), r1));
                }
            }
            m_queues->ProcessTracks(from, to, m_pumpPosition.load(), GetProjectLoopInForce(project, nullptr, nullptr));
            if (freshContinue && plugIns && r1 >= 0) {
                const LONG r2 = plugIns->GetEarliestSynthTime(project);
                if (r2 >= 0 && r2 != r1) {
                    plugIns->ShiftSynthQueues(project, r2 - r1);
                    m_pumpPosition.store(std::max<LONGLONG>(m_pumpPosition.load(), r2));
                }
            }
        }
    }
    if (to > m_gatheredTo) m_gatheredTo = to;
    if (!softSynthPath) m_queues->FillPlayBlock(block, rebuild);
    else m_queues->DiscardDueOutput(to);
    // By the ticks newly gathered: a window that repeats what an early-ended block gathered, or
    // an empty one, moves nothing.
    AdvancePosition(static_cast<LONGLONG>(to) - gatherFrom);
}

BOOL CPlaybackPump::PumpEvents(SeqPlayBuffer* block, BOOL softSynthPath) {
    if (!block) return TRUE;
    const BOOL rebuild = m_rebuild.exchange(FALSE);
    const BOOL fresh = m_fresh.load();
    const BOOL first = block->word1 != 0;
    const BOOL wrapped = block->wrap != 0;
    const BOOL reseek = m_reseek.exchange(FALSE) && !first && !wrapped;
    const BOOL freshContinue = fresh && !first;
    block->readIndex.store(0, std::memory_order_relaxed);
    block->writeIndex.store(0, std::memory_order_relaxed);

    TakeResetRequests();
    TakeTransportRequests();
    if (rebuild && !wrapped) ClearActiveClips();
    if (m_resort.exchange(FALSE)) {
        SortActiveClips();
        SeekActiveClips(block->startTick);
    }
    if (first || (rebuild && !wrapped)) FullPass(block, softSynthPath, rebuild, fresh);
    else if (wrapped) WrapPass(block, freshContinue);
    if (reseek && !rebuild) {
        m_queues->Reset();
        SeekActiveClips(block->startTick);
        m_gatheredTo = block->startTick;
        // Gathered and filled from its start, as a wrapped block is; the core sees no wrap.
        block->wrap = 1;
        WindowPass(block, softSynthPath, rebuild, freshContinue);
        block->wrap = 0;
        PublishActiveCounts();
        return TRUE;
    }
    WindowPass(block, softSynthPath, rebuild, freshContinue);
    PublishActiveCounts();
    return TRUE;
}

// ---- The soft-synth pump -----------------------------------------------------------------------------

CSoftSynthPump::CSoftSynthPump(CPlaybackPump* pump) : m_pump(pump), m_block(new SeqPlayBuffer) {}

CSoftSynthPump::~CSoftSynthPump() { delete m_block; }

HRESULT CSoftSynthPump::Reset() {
    m_first = TRUE;
    m_lastStart = m_lastEnd = -1;
    m_pump->GetQueues().SetProject(m_project);
    return S_OK;
}

HRESULT CSoftSynthPump::Locate() {
    Reset();
    m_pump->ResetActiveClips();
    if (m_project) {
        LONG now = 0;
        m_project->GetNowTicks(&now);
        m_pump->GetQueues().SetProject(m_project);
        m_pump->NotifyTransport(2, now, now, 3);
        m_pump->CarryOutRequests();  // the rendering thread pumps: no window runs now
    }
    return S_OK;
}

HRESULT CSoftSynthPump::Pump(LONG sampleCount) {
    CSeq* own = m_project ? m_project : m_pump->GetProject();
    if (!own) return E_UNEXPECTED;
    CTempoMap* tempo = own->GetTempoMap();
    if (!tempo) return E_UNEXPECTED;
    LONG start = m_lastEnd;
    // The first window starts at the now time of the project it pumps.
    if (m_first || start < 0) {
        start = 0;
        own->GetNowTicks(&start);
    }
    const LONGLONG startSamples = tempo->TicksToSamples(start, 0);
    LONG end = start;
    tempo->SamplesToTicks(&end, startSamples + std::max<LONG>(sampleCount, 0), 0);
    m_block->startTick = start;
    m_block->endTick = end;
    m_lastStart = start;
    m_lastEnd = end;
    if (m_first) m_pump->SetPumpPosition(start);
    m_block->word1 = m_first ? 1 : 0;
    m_block->wrap = 0;
    m_block->word2 = 0;
    m_first = FALSE;
    m_pump->PumpEvents(m_block, TRUE);
    return S_OK;
}

int CSoftSynthPump::IsDone(LONG samplePosition, LONG sampleCount) {
    CSeq* project = m_project ? m_project : m_pump->GetProject();
    CTempoMap* tempo = project ? project->GetTempoMap() : nullptr;
    if (!tempo) return 1;
    const LONGLONG from = samplePosition;
    const LONGLONG to = from + std::max<LONG>(sampleCount, 0);
    // This thread drives the pump: the list is its own.
    if (m_pump->ResetWaiting()) return 1;
    for (size_t k = m_pump->m_cursor; k < m_pump->m_active.size(); ++k) {
        const CPlaybackPump::ActiveClip& c = m_pump->m_active[k];
        const LONGLONG s = tempo->TicksToSamples(c.start, 0);
        const LONGLONG e = tempo->TicksToSamples(c.end, 0);
        if (s < to && e >= from) return 0;
    }
    return 1;
}
