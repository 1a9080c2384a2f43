/*
 * Drives the track and loop streams one buffer at a time. Process works out which frames the
 * buffer covers, writes that into m_cut, and DeliverAll has the streams render from it; then the
 * position moves on and the disk reader learns where to read next. Position, loop and scrub state
 * are atomics shared with the control calls, while changes to the streams themselves are made
 * under an EditGuard, which holds the disk lock and the stream lock together. If that lock is
 * taken, SkipBuffer moves the position instead. A count-in goes through ServeCountIn until
 * EndCountIn returns to the start.
 */
#include "audio/streams/tracks/AudioSource.h"

#include <algorithm>

#include "audio/engine/EngineError.h"
#include "audio/engine/EngineServices.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/Interfaces.h"
#include "foundation/DebugLog.h"
#include "audio/streams/tracks/LoopRemixStream.h"
#include "audio/streams/tracks/TrackStream.h"

// The disk lock comes first, so the wait for a running pass is over before buffers begin to be
// skipped. The stream lock is not recursive: Seek, SetBufferSize and the start of a count-in take
// it themselves and must not be called by a thread that holds a guard.
CAudioSource::EditGuard::EditGuard(CAudioSource& source)
    : m_source(source), m_disk(source.GetReader().EditLock()), m_stream(source.m_streamLock) {}

void CAudioSource::EditGuard::ClipChanged(const CAudEventImp* clip) {
    try {
        m_source.m_changed.push_back(clip);
    } catch (const std::bad_alloc&) {
        // With no memory to note the clip, the whole reader is reset rather than leaving the
        // change unrecorded.
        m_source.GetReader().Reset();
    }
}

// Both locks are held up to the unlocks. Finished one-shots go first, then the reader gets the
// lists as the edit left them and drops the blocks of changed clips. The pass is asked for once
// the disk lock is free, so it need not wait for this guard.
CAudioSource::EditGuard::~EditGuard() {
    m_source.CollectFinishedLoops();
    m_source.UpdateReaderLists();
    m_source.GetReader().DropBlocks(m_source.m_changed);
    m_source.m_changed.clear();
    for (auto& s : m_source.m_streams) s->Discontinue();
    m_stream.unlock();
    m_disk.unlock();
    m_source.GetReader().RequestPass();
}

CAudioSource::CAudioSource(const Services& services) : m_services(services) {
    m_services.reader->SetPassHook(&CAudioSource::PassHook, this);
}

// The reader is not owned here, so the hook is taken out; a later pass would otherwise call into a
// destroyed source.
CAudioSource::~CAudioSource() { m_services.reader->SetPassHook(nullptr, nullptr); }

void CAudioSource::PassHook(void* context) { static_cast<CAudioSource*>(context)->ReleaseFinishedLoops(); }

LONG CAudioSource::ReleaseFinishedLoops() {
    LONG freed = 0;
    for (CLoopRemixStream* loop : m_loops)
        if (loop->ReleaseFinishedFrames()) ++freed;
    return freed;
}

// The reader gets pointers into the tracks, so a track's stream has to be removed, and this run
// again at the guard's end, before the track itself is destroyed. Streams without a track record
// add no list.
void CAudioSource::UpdateReaderLists() {
    std::vector<CAudClipList*> lists;
    for (auto& s : m_streams)
        if (aud::CAudTrack* track = s->GetTrackRecord()) lists.push_back(&track->Clips());
    m_services.reader->SetLists(lists);
}

HRESULT CAudioSource::CreateStream(aud::CAudTrack* track, LONG channels, LONG* id) {
    if (!track || !id) return EngineFail(E_INVALIDARG);
    try {
        auto stream = std::make_unique<CTrackStream>(m_nextId, *track, *m_services.reader, m_services.output,
                                                     m_services.mixBits, channels);
        // Until the first SetBufferSize m_maxFrames is 0 and the stream gets no buffer here; that
        // call then reaches the streams already listed. On failure the new stream is discarded and
        // its id is not used up.
        if (m_maxFrames > 0 && !stream->SetBufferSize(m_maxFrames)) return EngineFail(E_OUTOFMEMORY);
        stream->SetLiveInput(m_services.liveInput, m_services.removeDcOffset);
        stream->SetSynthOutputs(m_services.synthOutputs);
        m_streams.push_back(std::move(stream));
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY);
    }
    *id = m_nextId++;
    return S_OK;
}

HRESULT CAudioSource::RemoveStream(LONG id) {
    auto it = std::find_if(m_streams.begin(), m_streams.end(), [id](auto& s) { return s->GetStreamId() == id; });
    if (it == m_streams.end()) return EngineFail(E_INVALIDARG);
    // m_loops holds plain pointers to streams owned by m_streams, so the pointer goes before the
    // stream is destroyed. For a track stream nothing matches and nothing is erased.
    std::erase(m_loops, it->get());
    m_streams.erase(it);
    RecountLoops();
    return S_OK;
}

HRESULT CAudioSource::CreateLoopStream(LONG* id, const aud::CAudTrack* track) {
    if (!id) return EngineFail(E_POINTER);
    if (!m_services.frames) return EngineFail(E_UNEXPECTED);
    try {
        auto stream = std::make_unique<CLoopRemixStream>(m_nextId, m_services.output, m_services.mixBits,
                                                         *m_services.frames, m_soundingLoops, m_services.tempo,
                                                         m_services.key, track);
        if (m_maxFrames > 0 && !stream->SetBufferSize(m_maxFrames)) return EngineFail(E_OUTOFMEMORY);
        // Room is made before either list changes, so the second push_back cannot throw and leave
        // a loop stream in m_streams that m_loops does not know.
        m_loops.reserve(m_loops.size() + 1);
        m_streams.push_back(std::move(stream));
        m_loops.push_back(static_cast<CLoopRemixStream*>(m_streams.back().get()));
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY);
    }
    *id = m_nextId++;
    return S_OK;
}

CLoopRemixStream* CAudioSource::FindLoopStream(LONG id) {
    for (auto& s : m_streams)
        if (s->GetStreamId() == id) return dynamic_cast<CLoopRemixStream*>(s.get());
    return nullptr;
}

HRESULT CAudioSource::SetLoopEvents(LONG id, std::vector<std::unique_ptr<CAudClip>> clips, BOOL oneShot,
                                    LoopStreamAudio* audio) {
    CLoopRemixStream* loop = FindLoopStream(id);
    if (!loop) return EngineFail(E_INVALIDARG);
    const HRESULT hr = loop->SetEventList(std::move(clips), oneShot, audio);
    RecountLoops();
    return hr;
}

HRESULT CAudioSource::SetLoopFile(LONG id, LPCWSTR name) {
    CLoopRemixStream* loop = FindLoopStream(id);
    if (!loop) return EngineFail(E_INVALIDARG);
    const CString file(name ? name : u"");
    // A null or empty name needs no loader, so it logs nothing.
    if (!m_services.loopFiles && !file.IsEmpty())
        LogAbsentOnce(m_loaderLogged, g_audioEngineLog, "loop file loader absent: loop tracks play no files");
    const HRESULT hr = loop->SetFileName(file, m_services.loopFiles);
    RecountLoops();
    return hr;
}

HRESULT CAudioSource::SetLoopMute(LONG id, BOOL mute) {
    CLoopRemixStream* loop = FindLoopStream(id);
    if (!loop) return EngineFail(E_INVALIDARG);
    loop->SetEnabled(!mute);
    RecountLoops();
    return S_OK;
}

LONG CAudioSource::CollectFinishedLoops() {
    LONG freed = 0;
    for (CLoopRemixStream* loop : m_loops)
        if (loop->CollectFinished()) ++freed;
    if (freed) RecountLoops();
    return freed;
}

// Each counted loop plays at sqrt(1 / n): with four of them that is half its level. Loops that are
// apart stay out of the count. Relaxed order is enough, as the number guards no other data.
void CAudioSource::RecountLoops() {
    LONG n = 0;
    for (const CLoopRemixStream* loop : m_loops)
        if (loop->IsSounding() && !loop->IsApart()) ++n;
    m_soundingLoops.store(n, std::memory_order_relaxed);
}

HRESULT CAudioSource::SetBufferSize(LONG frames) {
    if (frames <= 0) return EngineFail(E_INVALIDARG);
    std::lock_guard<std::mutex> lock(m_streamLock);
    for (auto& s : m_streams)
        if (!s->SetBufferSize(frames)) return EngineFail(E_OUTOFMEMORY);
    if (m_services.synthOutputs) {
        const HRESULT hr = m_services.synthOutputs->SetBufferSize(frames);
        if (FAILED(hr)) return EngineFail(hr);
    }
    // Set last, because Process refuses buffers above m_maxFrames: a larger size is accepted only
    // once the streams and the synth outputs have taken it. If one of them fails, the old limit
    // stands.
    m_maxFrames = frames;
    return S_OK;
}

void CAudioSource::SetLoop(LONG start, LONG end) {
    m_loopStart.store(start);
    // An end before the start is pulled up to the start; the empty loop that results is widened to
    // a buffer wherever it is used.
    m_loopEnd.store(start >= 0 ? std::max(end, start) : -1);
    UpdateReaderLoop();
}

void CAudioSource::UpdateReaderLoop() {
    // A scrub runs over the loop end: the reader reads on past it.
    const LONG start = m_scrubbing.load() ? -1 : m_loopStart.load(), end = m_loopEnd.load();
    // The reader's loop is kept at least one largest buffer long, to match the widening in
    // Process: start 1000, end 1100 and m_maxFrames 512 give an end of 1512. Otherwise the reader
    // would wrap at 1100 while playback runs on past it.
    m_services.reader->SetLoop(start, start >= 0 ? std::max(end, start + std::max<LONG>(m_maxFrames, 1)) : -1);
    m_services.reader->RequestPass();
}

void CAudioSource::SetPlaying(BOOL playing) {
    // A repeated call with the same state stops here, so it neither clears the timing record nor
    // marks a break in the sound.
    if (m_playing.exchange(playing) == playing) return;
    if (playing) m_timing.Reset();
    m_discontinuity.store(TRUE);
    m_services.reader->SetPlayPosition(m_position.load());
    m_services.reader->RequestPass();
}

void CAudioSource::SetScrub(BOOL on, double rate) {
    m_scrubBack.store(on && rate < 0.0 ? TRUE : FALSE);
    // Switching scrubbing on or off marks a discontinuity; a new rate or direction within a scrub
    // does not.
    if (m_scrubbing.exchange(on ? TRUE : FALSE) != (on ? TRUE : FALSE)) m_discontinuity.store(TRUE);
    UpdateReaderLoop();
}

HRESULT CAudioSource::Seek(LONG position) {
    std::lock_guard<std::mutex> lock(m_streamLock);
    if (m_countIn.load(std::memory_order_acquire)) {
        // The count-in leads to the new position, in the phase it has reached.
        m_countInStart = position;
        // With a lead of 24 and 512 frames served, a seek to 48000 gives 48000 - 24 + 512 = 48488,
        // the place the count would have reached had it been started for 48000.
        m_position.store(position - m_countInLead + m_countInServed);
    } else {
        m_position.store(position);
    }
    m_discontinuity.store(TRUE);
    for (auto& s : m_streams) s->Discontinue();
    m_services.reader->SetPlayPosition(position);
    // Aims the next pass there, also when one is running now (it reads on at its end).
    m_services.reader->Reposition(0, position);
    // Process measures the distance to its next read request from here, not from the place before
    // the seek.
    m_lastRequest = position;
    m_services.reader->RequestPass();
    return S_OK;
}

HRESULT CAudioSource::SetCountIn(BOOL active, LONG length, LONG blockFrames, ICountInCallback* callback) {
    if (!active || length < 1 || !callback) {
        // The callback goes first: a buffer that still saw the count-in running tells no one.
        m_countInCallback.store(nullptr, std::memory_order_release);
        m_countIn.store(FALSE, std::memory_order_release);
        return S_OK;
    }
    std::lock_guard<std::mutex> lock(m_streamLock);
    LONGLONG rounded = length;
    // Rounded up in 64 bits so that the sum cannot overflow: 1000 frames in blocks of 512 become
    // 1511 / 512 * 512 = 1024, which makes the lead 24. The result is then capped to fit a LONG.
    if (blockFrames > 0) rounded = (rounded + blockFrames - 1) / blockFrames * blockFrames;
    m_countInLength = LONG(std::min<LONGLONG>(rounded, 0x7FFFFFFF));
    // What rounding adds comes first, so that the count's last beat is as far from the start as
    // the others are from each other.
    m_countInLead = m_countInLength - length;
    m_countInStart = m_position.load();
    m_position.store(m_countInStart - m_countInLead);
    m_countInServed = 0;
    m_services.reader->SetPlayPosition(m_countInStart);
    m_countInCallback.store(callback, std::memory_order_release);
    // Stored last, with release: SkipBuffer and the offline branch of Process read the flag
    // without the lock, and a thread that sees TRUE here also sees the start and length set above.
    m_countIn.store(TRUE, std::memory_order_release);
    return S_OK;
}

// The position has run past the start (from 48000 with a count of 1000 it stands at 49000), so it
// is set back. The exchange lets the callback hear of a count-in once, and not at all if
// SetCountIn cleared it first. It is called with the stream lock held, so it must not seek or open
// an EditGuard from there.
void CAudioSource::EndCountIn() {
    m_countIn.store(FALSE, std::memory_order_release);
    const LONG start = m_countInStart;
    m_countInServed = 0;
    m_position.store(start);
    m_discontinuity.store(TRUE);
    for (auto& s : m_streams) s->Discontinue();
    m_services.reader->SetPlayPosition(start);
    m_lastRequest = start;
    if (ICountInCallback* callback = m_countInCallback.exchange(nullptr, std::memory_order_acq_rel)) {
        callback->CountInEnded();
        callback->CountInPassed(start);
    }
}

// May run on several threads at once, each with its own index. They only read m_cut, which is
// filled before DeliverAll and must not change until the jobs are done.
void CAudioSource::RenderStream(LONG index) {
    CBaseAudioStream& s = *m_streams[size_t(index)];
    // A stream that sits out the count-in still delivers a full buffer, so its output receives as
    // many frames as the others.
    if (m_cut.countIn && !s.PlaysDuringCountIn(m_cut.position)) {
        s.RenderSilence(m_cut.frames);
        s.Deliver(m_cut.frames, m_cut.position, m_cut.discontinuity);
        return;
    }
    s.RenderPart(m_cut.position, m_cut.a, 0, m_cut.playing);
    // After a loop cut the second part goes in behind the first, at offset a, so that a + b fills
    // the frames delivered below.
    if (m_cut.b > 0) s.RenderPart(m_cut.loopStart, m_cut.b, m_cut.a, m_cut.playing);
    s.Deliver(m_cut.frames, m_cut.position, m_cut.discontinuity);
}

void CAudioSource::DeliverJob(void* context, LONG index) { static_cast<CAudioSource*>(context)->RenderStream(index); }

void CAudioSource::DeliverAll() {
    const LONG count = LONG(m_streams.size());
    if (m_services.workers && count > 1)
        m_services.workers->RunAll(&CAudioSource::DeliverJob, this, count);
    else
        for (LONG i = 0; i < count; ++i) RenderStream(i);
}

// One buffer of a count-in, under the stream lock: the position runs on through it, uncut by
// the loop, for what plays along; the disk reader waits at the count-in's start.
HRESULT CAudioSource::ServeCountIn(LONG frames) {
    const LONG pos = m_position.load();
    m_cut = Cut{};
    m_cut.position = pos;
    m_cut.frames = frames;
    m_cut.a = frames;
    m_cut.playing = TRUE;
    m_cut.countIn = TRUE;
    m_cut.discontinuity = m_discontinuity.exchange(FALSE);
    if (!m_loops.empty()) RecountLoops();
    if (m_services.synthOutputs) m_services.synthOutputs->StreamCountIn(pos, frames);
    DeliverAll();
    m_position.store(pos + frames);
    // Counted apart from m_position, which a seek can move. Process checks it at the start of a
    // buffer: a length of 1024 in buffers of 512 ends after two, and the third plays from the
    // start.
    m_countInServed += frames;
    return S_OK;
}

void CAudioSource::SkipBuffer(LONG frames, BOOL scrubbing, BOOL back) {
    // The devices play the buffer as silence and their clock moves on: the streams move on with
    // it, so that they stay where the transport is. A count-in keeps its own count.
    if (m_countIn.load(std::memory_order_acquire)) return;
    if (!(m_playing.load() || scrubbing)) return;
    LONG pos = m_position.load();
    LONG next = back ? pos - frames : pos + frames;
    const LONG ls = scrubbing ? -1 : m_loopStart.load();
    LONG le = m_loopEnd.load();
    if (ls >= 0) le = std::max(le, ls + frames);
    // The same result as in Process: with a loop from 0 to 1000, position 900 and 256 frames give
    // 1156, which wraps to 156. A position already past the loop end is not wrapped.
    if (!back && ls >= 0 && pos < le && next >= le) next = ls + (next - le);
    // The edit holding the streams may set a position of its own: that one stands.
    if (!m_position.compare_exchange_strong(pos, next)) return;
    m_discontinuity.store(TRUE);
    // Going backwards, the next buffer covers the frames before the position, so the reader is
    // sent one buffer further back, but not below 0.
    m_services.reader->SetPlayPosition(std::max<LONG>(back ? next - frames : next, 0));
}

HRESULT CAudioSource::Process(LONG frames) {
    if (frames <= 0 || frames > m_maxFrames) return EngineFail(E_INVALIDARG);
    const BOOL scrubbing = m_scrubbing.load(), back = scrubbing && m_scrubBack.load();
    // Offline, the pass is run here ahead of the rendering, so the requests for a pass further
    // down are left out.
    if (m_offline) {
        // Counting in, the reader waits at the count-in's start.
        const LONG at = m_countIn.load(std::memory_order_acquire) ? m_countInStart : m_position.load() - (back ? frames : 0);
        m_services.reader->SetPlayPosition(std::max<LONG>(at, 0));
        m_services.reader->RunPass();
    }
    CTimingScope timed(m_timing);
    std::unique_lock<std::mutex> lock(m_streamLock, std::try_to_lock);
    if (!lock.owns_lock()) {
        timed.Cancel();
        m_skipped.fetch_add(1, std::memory_order_relaxed);
        SkipBuffer(frames, scrubbing, back);
        return S_FALSE;
    }
    // After the end of the count this same call goes on to render an ordinary buffer, so playback
    // follows the count without a gap.
    if (m_countIn.load(std::memory_order_acquire) && m_countInServed >= m_countInLength) EndCountIn();
    if (m_countIn.load(std::memory_order_acquire) && !scrubbing) return ServeCountIn(frames);
    const BOOL playing = m_playing.load() || scrubbing;
    LONG pos = m_position.load();
    LONG ls = scrubbing ? -1 : m_loopStart.load(), le = m_loopEnd.load();
    // m_cut can describe one wrap. A 100-frame loop would wrap several times in a buffer of 512,
    // so its end is moved out to ls + 512.
    if (ls >= 0) le = std::max(le, ls + frames);
    m_cut = Cut{};
    m_cut.position = back ? pos - frames : pos;
    m_cut.frames = frames;
    m_cut.a = frames;
    m_cut.playing = playing;
    // Read and cleared in one step, so a break that another thread marks after this point is kept
    // for the next buffer.
    m_cut.discontinuity = m_discontinuity.exchange(FALSE);
    // Position 900, 256 frames and a loop end of 1000 give a = 100 and b = 156. A buffer that ends
    // exactly at 1000 is not cut but wrapped further down, and a position past the loop end plays
    // on without looping.
    if (playing && ls >= 0 && pos < le && pos + frames > le) {
        // A buffer across the loop end: A frames up to it, then the rest from the loop start.
        m_cut.a = le - pos;
        m_cut.b = frames - m_cut.a;
        m_cut.loopStart = ls;
    }
    // A track's mute reaches its loop stream without an edit: the share is counted for this buffer.
    if (!m_loops.empty()) RecountLoops();
    // The soft synths render the buffer once, for every track that hears them.
    if (m_services.synthOutputs) m_services.synthOutputs->StreamSynths(m_cut.position, frames, playing && !scrubbing);
    DeliverAll();
    if (!m_loops.empty()) {
        // A one-shot that finished: the disk thread frees its frames after the pass asked here.
        LONG finished = 0;
        for (const CLoopRemixStream* loop : m_loops)
            if (loop->IsFinished() && !loop->FramesReleased()) ++finished;
        // Asked only when the count has grown, so a one-shot still waiting to be freed does not
        // cause a request in every buffer.
        if (finished > m_finishedLoops && !m_offline) m_services.reader->RequestPass();
        m_finishedLoops = finished;
    }
    if (back) {
        pos -= frames;
        m_position.store(pos);
        // The next buffer renders the frames before the position.
        m_services.reader->SetPlayPosition(std::max<LONG>(pos - frames, 0));
        if (pos < m_lastRequest) {
            m_lastRequest = pos;
            if (!m_offline) m_services.reader->RequestPass();
        }
    } else if (playing) {
        pos = m_cut.b > 0 ? ls + m_cut.b : pos + frames;
        // A buffer that ended exactly at the loop end: the next one starts at the loop start.
        if (ls >= 0 && m_cut.b == 0 && pos == le && m_cut.position < le) pos = ls;
        m_position.store(pos);
        CDiskReader& reader = *m_services.reader;
        reader.SetPlayPosition(pos);
        const LONG lead = reader.GetLeadFrames();
        // A pass is asked for after a jump back, such as a loop wrap, or once a quarter of the
        // lead has been played: with a lead of 48000 that is 12000 frames, reached at the 24th
        // buffer of 512.
        if (pos < m_lastRequest || pos - m_lastRequest >= lead / 4) {
            m_lastRequest = pos;
            if (!m_offline) reader.RequestPass();
        }
    }
    return S_OK;
}
