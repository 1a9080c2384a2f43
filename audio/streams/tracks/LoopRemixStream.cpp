/*
 * Plays a track's loops and one-shots into a stereo buffer under the project's tempo and key.
 * SetEventList takes clips and their samples; SetFileName loads a file and passes its clip the
 * same way. RenderPart clears its part of the buffer, then Render plays the loop whole or hands
 * over to RenderSlices, and Deliver sends the buffer on. SetBufferSize has to come first, since it
 * makes that buffer. A one-shot's end is signalled through m_finished, after which CollectFinished
 * or ReleaseFinishedFrames drops its samples. The tempo and key classes answer the position
 * questions rendering asks.
 */
#include "audio/streams/tracks/LoopRemixStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

#include "audio/clips/AudClip.h"
#include "audio/clips/AudEventImp.h"
#include "audio/clips/ClipStream.h"
#include "audio/engine/EngineError.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/Interfaces.h"
#include "foundation/TimeConvert.h"

namespace {

constexpr LONGLONG kUnitsPerQuarter = 62914560;  // 960 ticks, shifted left by 16

}  // namespace

LONGLONG CConstantStreamTempo::FrameToUnits(LONGLONG frame) {
    if (m_rate <= 0) return 0;
    // A quarter note has 62914560 units, so one beat per minute is 1048576 units a second. At 120
    // beats per minute and 44100 Hz, frame 22050 is half a second and gives 62914560 units,
    // exactly one quarter.
    return LONGLONG(double(m_bpm100) * 0.01 * (double(frame) / double(m_rate)) * 1048576.0);
}

LONGLONG CConstantStreamTempo::UnitsToFrame(LONGLONG units) {
    if (m_bpm100 <= 0) return 0;
    const double seconds = double(units) / (double(m_bpm100) * 0.01 * 1048576.0);
    // Rounded where FrameToUnits truncates, so at ordinary tempos a frame turned into units and
    // back is the same frame.
    return LONGLONG(seconds * double(m_rate) + 0.5);
}

CTimeConvertStreamTempo::CTimeConvertStreamTempo(ITimeConvert& convert, LONG rate) : m_convert(&convert), m_rate(rate) {
    // The reference is counted by hand: taken here, given back in the destructor or, for a
    // converter that is replaced, in Swap.
    convert.AddRef();
}

CTimeConvertStreamTempo::~CTimeConvertStreamTempo() { m_convert.Get()->Release(); }

void CTimeConvertStreamTempo::Swap(ITimeConvert& convert) {
    // Counted before it is published, so no streaming thread reads a converter this object does
    // not hold. The old one is released only once Exchange has handed it back, which also makes
    // swapping in the converter already held harmless to its count.
    convert.AddRef();
    m_convert.Exchange(&convert)->Release();
}

LONGLONG CTimeConvertStreamTempo::FrameToUnits(LONGLONG frame) {
    const LONG rate = m_rate.load(std::memory_order_relaxed);
    if (rate <= 0) return 0;
    return m_convert.Read([&](ITimeConvert& c) { return c.ToUTicks(double(frame) / double(rate), 0.0); });
}

LONGLONG CTimeConvertStreamTempo::UnitsToFrame(LONGLONG units) {
    const double seconds = m_convert.Read([&](ITimeConvert& c) { return c.ToSeconds(units, 0); });
    return LONGLONG(seconds * double(m_rate.load(std::memory_order_relaxed)) + 0.5);
}

CStreamKeyMap::CStreamKeyMap(std::unique_ptr<Changes> first) : m_changes(first.release()) {}

CStreamKeyMap::~CStreamKeyMap() { delete m_changes.Get(); }

// The slot owns the list through a bare pointer, so the one handed back is deleted here. KeyAt
// takes the list by reference, so next has to hold one, even if it has no changes.
void CStreamKeyMap::Swap(std::unique_ptr<Changes> next) { delete m_changes.Exchange(next.release()); }

LONG CStreamKeyMap::KeyAt(LONGLONG frame) {
    return m_changes.Read([frame](const Changes& c) {
        // The last change at or before the frame.
        auto it = std::upper_bound(c.changes.begin(), c.changes.end(), frame,
                                   [](LONGLONG f, const StreamKeyChange& k) { return f < k.frame; });
        // upper_bound finds the first change after the frame, so the one before it applies. With
        // key 3 from frame 1000 and key 7 from 5000, frame 999 gives initial, 1000 and 4999 give
        // 3, and 5000 gives 7.
        return it == c.changes.begin() ? c.initial : std::prev(it)->key;
    });
}

CLoopRemixStream::CLoopRemixStream(LONG id, IStreamOutput* output, LONG mixBits, IClipFrameSource& frames,
                                   const std::atomic<LONG>& sounding, IStreamTempo* tempo, IStreamKey* key,
                                   const aud::CAudTrack* track)
    : m_id(id),
      m_output(output),
      m_mixBits(mixBits == 64 ? 64 : 32),
      m_frames(frames),
      m_sounding(sounding),
      m_tempo(tempo),
      m_key(key),
      m_track(track) {}

CLoopRemixStream::~CLoopRemixStream() = default;

BOOL CLoopRemixStream::SetBufferSize(LONG frames) {
    try {
        // Two channels of four or eight bytes: 512 frames at 32 bits take 4096 bytes. m_maxFrames
        // is set only after the allocation has succeeded, because the render calls clamp to it.
        m_buffer.assign(size_t(std::max<LONG>(frames, 1)) * 2 * size_t(m_mixBits / 8), 0);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    m_maxFrames = std::max<LONG>(frames, 1);
    return TRUE;
}

// Drops the content and its play state, but not the record of a spent one-shot, which
// CollectFinished fills just before calling this. m_loop points into the first clip and so has to
// go with the clips.
void CLoopRemixStream::ClearEvents() {
    m_clips.clear();
    m_resident.clear();
    m_clipOffsets.clear();
    m_clipLengths.clear();
    m_readFrom.clear();
    m_length = 0;
    m_channels = 0;
    m_slices.clear();
    m_sliceLengths.clear();
    m_sliceUnits.clear();
    m_loopUnits = 0;
    m_unitsPerFrame = 0;
    m_wholeUnits = 0;
    m_loop = nullptr;
    m_rate = 44100;
    m_gainLeft = m_gainRight = 1.0;
    m_name.Empty();
    m_oneShot = FALSE;
    m_restartPending.store(FALSE);
    m_triggerPos.store(-1);
    m_finished.store(FALSE);
    m_framesReleased.store(FALSE);
}

// ReadAudio, SameAudio and SetEventList all decide by this test how many clips count, so the clips
// read, compared and played agree.
BOOL CLoopRemixStream::IsSliced(const CAudClip& loop) {
    return loop.GetLoopEnabled() && !loop.IsLoopClip() && loop.GetBeats() > 0;
}

BOOL CLoopRemixStream::AddPieces(const CAudClip& clip, std::vector<Audio::Piece>* pieces) {
    const CAudEventImp* imp = clip.GetImp();
    if (!imp) return FALSE;
    for (int i = 0; i < imp->GetCount(); ++i) {
        const CAudSegment* s = imp->At(i);
        pieces->push_back({s->fileRef, s->fileStart, s->start, s->length});
    }
    // An end mark after each clip keeps the clip borders in the comparison: segments A, B in one
    // clip and C in the next differ from A in one and B, C in the next.
    pieces->push_back({nullptr, 0, 0, -1});
    return TRUE;
}

// Uses no member of the stream, so the audio can be read ahead and handed to SetEventList. The
// clips follow one another in one interleaved buffer: stereo clips of 1000 and 500 frames give
// offsets 0 and 1000 and 3000 floats. On failure out is left empty.
HRESULT CLoopRemixStream::ReadAudio(IClipFrameSource& frames, const std::vector<std::unique_ptr<CAudClip>>& clips,
                                    Audio* out) {
    *out = Audio{};
    if (clips.empty() || !clips.front()) return EngineFail(E_FAIL);
    const CAudClip& loop = *clips.front();
    if (loop.GetLength() <= 0 || loop.GetChannelCount() > 2 || !loop.GetImp()) return EngineFail(E_FAIL);
    out->channels = std::clamp<LONG>(loop.GetChannelCount(), 1, 2);
    // Only a loop of beats plays the further clips (its slices).
    const size_t count = IsSliced(loop) ? clips.size() : 1;
    try {
        for (size_t c = 0; c < count; ++c) {
            CAudClip* clip = clips[c].get();
            // The stream keeps one channel count for the whole buffer, so a clip that differs from
            // the first is refused.
            if (!clip || !clip->GetImp() || clip->GetLength() <= 0 || clip->GetChannelCount() > 2 ||
                std::clamp<LONG>(clip->GetChannelCount(), 1, 2) != out->channels) {
                *out = Audio{};
                return EngineFail(E_FAIL);
            }
            const LONG offset = LONG(out->frames.size() / size_t(out->channels));
            out->frames.resize(out->frames.size() + size_t(clip->GetLength()) * size_t(out->channels));
            if (!frames.ReadClipFrames(clip->GetImp(), 0, clip->GetLength(),
                                       out->frames.data() + size_t(offset) * size_t(out->channels))) {
                *out = Audio{};
                return EngineFail(E_FAIL);
            }
            out->offsets.push_back(offset);
            out->lengths.push_back(clip->GetLength());
            AddPieces(*clip, &out->pieces);
        }
    } catch (const std::bad_alloc&) {
        *out = Audio{};
        return EngineFail(E_OUTOFMEMORY);
    }
    return S_OK;
}

// Compares which file ranges the clips name, not their samples. A change of volume or pan alone
// therefore counts as the same audio, while a moved or trimmed segment does not. Running out of
// memory answers FALSE, which at worst costs another read.
BOOL CLoopRemixStream::SameAudio(const std::vector<std::unique_ptr<CAudClip>>& clips,
                                 const std::vector<Audio::Piece>& from, size_t readCount) {
    if (clips.empty() || !clips.front() || from.empty()) return FALSE;
    const size_t count = IsSliced(*clips.front()) ? clips.size() : 1;
    if (count != readCount) return FALSE;
    // The clips held keep their files referenced, so a file named here is still the one read.
    std::vector<Audio::Piece> pieces;
    try {
        for (size_t c = 0; c < count; ++c)
            if (!clips[c] || !AddPieces(*clips[c], &pieces)) return FALSE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return pieces == from ? TRUE : FALSE;
}

BOOL CLoopRemixStream::HoldsAudioOf(const std::vector<std::unique_ptr<CAudClip>>& clips) const {
    // Once the frames are released m_readFrom still names the audio, but there are no samples left
    // to reuse.
    if (m_framesReleased.load(std::memory_order_acquire)) return FALSE;
    return SameAudio(clips, m_readFrom, m_clipOffsets.size());
}

BOOL CLoopRemixStream::IsSpentOneShotOf(const std::vector<std::unique_ptr<CAudClip>>& clips) const {
    return SameAudio(clips, m_spentFrom, m_spentReadCount);
}

// Tells whether samples have to be read before SetEventList is called. It goes through the same
// cases: a one-shot that has played to its end needs none, whether it was collected or not, and
// neither do clips whose samples are still held.
BOOL CLoopRemixStream::NeedsAudioFor(const std::vector<std::unique_ptr<CAudClip>>& clips, BOOL oneShot) const {
    if (oneShot && IsSpentOneShotOf(clips)) return FALSE;
    if (oneShot && m_oneShot && m_finished.load(std::memory_order_acquire) &&
        SameAudio(clips, m_readFrom, m_clipOffsets.size()))
        return FALSE;
    return HoldsAudioOf(clips) ? FALSE : TRUE;
}

// Replaces the content, taking the samples from audio if given, else from what is already held,
// else from the disk. S_FALSE means there was no first clip and nothing changed. Failures after
// the old content has been cleared leave the stream empty.
HRESULT CLoopRemixStream::SetEventList(std::vector<std::unique_ptr<CAudClip>> clips, BOOL oneShot, Audio* audio) {
    if (clips.empty() || !clips.front()) return S_FALSE;
    // An ended one-shot that nobody collected yet is filed as spent first, so the test below
    // recognises it and it does not start again.
    if (oneShot && m_oneShot && m_finished.load(std::memory_order_acquire) &&
        SameAudio(clips, m_readFrom, m_clipOffsets.size()))
        CollectFinished();
    if (oneShot && IsSpentOneShotOf(clips)) {
        // Played to its end already: it stays silent, the new clips standing for it.
        m_spentClips = std::move(clips);
        return S_OK;
    }
    // A one-shot handed the audio it plays goes on from where it got to.
    const BOOL keep = oneShot && m_oneShot && HoldsAudioOf(clips);
    // Both are read before ClearEvents resets them, and keep is decided while m_readFrom is still
    // in place.
    const BOOL pending = m_restartPending.load();
    const LONG trigger = m_triggerPos.load();
    Audio held;
    if (audio) {
        held = std::move(*audio);
    } else if (HoldsAudioOf(clips)) {
        // Only the settings changed: the frames stay.
        held.frames = std::move(m_resident);
        held.offsets = std::move(m_clipOffsets);
        held.lengths = std::move(m_clipLengths);
        held.pieces = std::move(m_readFrom);
        held.channels = m_channels;
    } else {
        // Emptied before reading, so the old and new samples are not in memory together and a
        // failed read leaves no content behind.
        ClearEvents();
        const HRESULT hr = ReadAudio(m_frames, clips, &held);
        if (FAILED(hr)) return hr;
    }
    ClearEvents();
    CAudClip& loop = *clips.front();
    const LONG length = loop.GetLength();
    // A loop of beats is played in slices; a clip that is no loop yet becomes one as a whole.
    const BOOL sliced = IsSliced(loop);
    // Audio read ahead may not fit these clips. The renderers index the samples by these lengths
    // and offsets without further checks, so a mismatch is refused here.
    if (held.lengths.empty() || held.lengths.front() != length || held.offsets.size() != (sliced ? clips.size() : 1) ||
        held.frames.size() < size_t(length) * size_t(std::max<LONG>(held.channels, 1)) || !loop.GetImp())
        return EngineFail(E_FAIL);
    // The loop-clip mark also keeps IsSliced false for this clip later on, so the next comparison
    // still expects the audio of one clip.
    if (!loop.GetLoopEnabled()) {
        loop.SetLoopEnabled(TRUE);
        loop.SetLoopClip(TRUE);
        loop.SetLoopSourceLength(length);
    }
    m_resident = std::move(held.frames);
    m_clipOffsets = std::move(held.offsets);
    m_clipLengths = std::move(held.lengths);
    m_readFrom = std::move(held.pieces);
    m_length = length;
    m_channels = held.channels;
    m_loop = loop.GetImp();
    WAVEFORMATEX format{};
    // Without a usable format the 44100 set by ClearEvents stands.
    if (m_loop->CopyWaveFormat(&format, sizeof format) && format.nSamplesPerSec > 0)
        m_rate = LONG(std::min<DWORD>(format.nSamplesPerSec, 1000000));
    // The pan runs from 0 to 1 and leaves both sides full in the middle: 0.5 gives 1 and 1, 0.75
    // gives 0.5 left and 1 right, 0 gives 1 left and nothing right, each times the volume.
    m_gainLeft = std::min(2.0 * (1.0 - double(m_loop->pan)), 1.0) * double(m_loop->volume);
    m_gainRight = std::min(2.0 * double(m_loop->pan), 1.0) * double(m_loop->volume);
    // Played as a whole, a loop of beats lasts its beats under the tempo.
    if (m_tempo && loop.GetBeats() > 0) m_wholeUnits = LONGLONG(loop.GetBeats()) * kUnitsPerQuarter;
    if (sliced) {
        try {
            if (clips.size() > 1 && !AddSliceClips(clips)) {
                ClearEvents();
                return EngineFail(E_FAIL);
            }
            if (clips.size() == 1) Slice(loop);
        } catch (const std::bad_alloc&) {
            ClearEvents();
            return EngineFail(E_OUTOFMEMORY);
        }
    }
    m_clips = std::move(clips);
    // SetFileName puts the file's name in place of this once its own call has succeeded.
    m_name = kEventListName;
    m_oneShot = oneShot ? TRUE : FALSE;
    // A new one-shot waits for the next rendered position to become its trigger; a kept one gets
    // its earlier state back.
    m_restartPending.store(keep ? pending : m_oneShot);
    m_triggerPos.store(keep ? trigger : -1);
    m_spentClips.clear();
    m_spentFrom.clear();
    m_spentReadCount = 0;
    return S_OK;
}

BOOL CLoopRemixStream::IsSounding() const {
    // A finished one-shot has nothing more to play, collected or not.
    if (!m_enabled.load() || m_finished.load(std::memory_order_acquire) || !HasContent()) return FALSE;
    return m_track && (m_track->GetMute() || m_track->IsArchived()) ? FALSE : TRUE;
}

HRESULT CLoopRemixStream::LoadFileClips(const CString& name, ILoopFileLoader* loader,
                                        std::vector<std::unique_ptr<CAudClip>>* clips) {
    clips->clear();
    if (!loader) return EngineFail(E_NOTIMPL);
    std::unique_ptr<CAudClip> clip(loader->LoadLoopFile(name.GetString()));
    if (!clip) return EngineFail(E_FAIL);
    try {
        clips->push_back(std::move(clip));
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY);
    }
    return S_OK;
}

// On failure m_name stays empty, so the same name is tried again at the next call instead of being
// answered with S_FALSE.
HRESULT CLoopRemixStream::SetFileName(const CString& name, ILoopFileLoader* loader) {
    if (name == m_name) return S_FALSE;
    ClearEvents();
    m_spentClips.clear();
    m_spentFrom.clear();
    m_spentReadCount = 0;
    if (name.IsEmpty()) return S_OK;
    std::vector<std::unique_ptr<CAudClip>> clips;
    HRESULT hr = LoadFileClips(name, loader, &clips);
    if (FAILED(hr)) return hr;
    hr = SetEventList(std::move(clips), FALSE);
    if (hr != S_OK) {
        ClearEvents();
        return FAILED(hr) ? hr : EngineFail(E_FAIL);
    }
    m_name = name;
    return S_OK;
}

// Cuts a single clip into slices and notes where each starts, in frames and in units. Four beats
// in 88200 frames without slice points of their own give 16 slices, starting at 0, 5512, 11025 and
// so on. A clip flagged as having slices but listing none is played as one slice.
void CLoopRemixStream::Slice(const CAudClip& loop) {
    // The clip's own slice points, or sixteenth notes of equal length.
    std::vector<LONG> points;
    if (const CAudEventImp* imp = loop.GetImp(); imp && !imp->transients.empty()) points = imp->transients;
    else if (!loop.GetHasSlices())
        for (LONG k = 1; k < 4 * loop.GetBeats(); ++k)
            points.push_back(LONG(LONGLONG(m_length) * k / (4 * LONGLONG(loop.GetBeats()))));
    std::sort(points.begin(), points.end());
    m_slices.assign(1, 0);
    // Only points that rise and lie inside the loop are kept, so duplicates, zero and points past
    // the end never make an empty slice.
    for (LONG m : points)
        if (m > m_slices.back() && m < m_length) m_slices.push_back(m);
    m_loopUnits = LONGLONG(loop.GetBeats()) * kUnitsPerQuarter;
    // Units per frame at the loop's own tempo: 251658240 units over 88200 frames are about
    // 2853.27. The fraction is kept for the slice positions and dropped only in m_unitsPerFrame,
    // which serves as a tolerance of one frame.
    const double upf = loop.GetUnitsPerFrame() > 0 ? loop.GetUnitsPerFrame() : double(m_loopUnits) / m_length;
    m_unitsPerFrame = LONGLONG(upf);
    m_sliceUnits.clear();
    m_sliceLengths.clear();
    for (size_t i = 0; i < m_slices.size(); ++i) {
        m_sliceUnits.push_back(LONGLONG(upf * m_slices[i]));
        m_sliceLengths.push_back((i + 1 < m_slices.size() ? m_slices[i + 1] : m_length) - m_slices[i]);
    }
}

BOOL CLoopRemixStream::AddSliceClips(const std::vector<std::unique_ptr<CAudClip>>& clips) {
    // Each clip is one slice, starting at its own musical position in the loop (in units); their
    // frames follow one another in the resident buffer, the first clip's at 0.
    const CAudClip& loop = *clips.front();
    struct Piece {
        LONGLONG units;
        LONG offset, length;
    };
    std::vector<Piece> pieces{{loop.GetLoopExtra(), 0, m_length}};
    for (size_t c = 1; c < clips.size(); ++c) pieces.push_back({clips[c]->GetLoopExtra(), m_clipOffsets[c], m_clipLengths[c]});
    // RenderSlices needs the positions in rising order. Clips at the same position keep their
    // order in the list, and the last of them is the one it picks.
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.units < b.units; });
    m_loopUnits = LONGLONG(loop.GetBeats()) * kUnitsPerQuarter;
    const double upf = loop.GetUnitsPerFrame() > 0 ? loop.GetUnitsPerFrame() : double(m_loopUnits) / m_length;
    m_unitsPerFrame = LONGLONG(upf);
    for (const Piece& p : pieces) {
        // A position outside the loop would never be reached within a repetition, so the whole
        // list is refused and SetEventList clears what was added.
        if (p.units < 0 || p.units >= m_loopUnits) return FALSE;
        m_sliceUnits.push_back(p.units);
        m_slices.push_back(p.offset);
        m_sliceLengths.push_back(p.length);
    }
    return TRUE;
}

// Clears content that has ended. A one-shot's clips and file ranges are kept as spent, so that the
// same list set again stays silent.
BOOL CLoopRemixStream::CollectFinished() {
    if (!m_finished.load(std::memory_order_acquire)) return FALSE;
    if (m_oneShot) {
        m_spentClips = std::move(m_clips);
        m_spentFrom = std::move(m_readFrom);
        // Has to be taken before ClearEvents empties the offsets it counts.
        m_spentReadCount = m_clipOffsets.size();
    }
    ClearEvents();
    return TRUE;
}

BOOL CLoopRemixStream::ReleaseFinishedFrames() {
    if (!m_finished.load(std::memory_order_acquire) || m_framesReleased.load(std::memory_order_relaxed)) return FALSE;
    // Swapping with an empty vector gives the memory back, which clear() would not. RenderPart
    // returns on m_finished before it reaches the samples, and the clips and ranges stay so the
    // one-shot can still be recognised.
    std::vector<float>().swap(m_resident);
    m_framesReleased.store(TRUE, std::memory_order_release);
    return TRUE;
}

double CLoopRemixStream::PitchRatioAt(LONGLONG frame) const {
    if (!m_loop) return 1.0;
    // -1 stands for no project key. A ratio that is not a positive finite number would break the
    // length arithmetic of the renderers, so it is replaced by 1.
    const double ratio = m_loop->GetPlaybackRatio(m_key ? m_key->KeyAt(frame) : -1);
    return std::isfinite(ratio) && ratio > 0.0 ? ratio : 1.0;
}

namespace {

template <class T>
constexpr LONG kMixBits = sizeof(T) * 8;

}  // namespace

// Renders frames [phase, phase + frames) of a repetition that lasts span frames on the timeline
// while its samples last m_length. PlanLoopRender chooses how to fit one to the other. A mono loop
// has second channel index 0, so its one channel feeds both sides.
template <class T>
void CLoopRemixStream::RenderFitted(LONG phase, LONG frames, LONG span, double ratio, T* out, double gain) const {
    const bool unity = ratio == 1.0;
    const AudLoopPlan plan = PlanLoopRender(m_length, span, ratio, m_rate, unity);
    AudLoopRender a;
    a.out = out;
    a.source = m_resident.data();
    a.first = phase;
    a.last = phase + frames;
    a.ratio = unity || plan.kind == AudLoopPlan::kCopy ? 1.0 : ratio;
    a.gainLeft = gain * m_gainLeft;
    a.gainRight = gain * m_gainRight;
    a.sourceStride = m_channels;
    a.secondChannelIndex = m_channels - 1;
    a.outChannels = 2;
    a.loopLength = m_length;
    ApplyLoopPlan(plan, &a);
    PickLoopVariant(plan.kind, sizeof(float), kMixBits<T>)(a);
}

template <class T>
void CLoopRemixStream::Render(LONG position, LONG frames, T* out) {
    // The tracks share the power: with four sounding each plays at 0.5, the root of a quarter. The
    // floor of 1 keeps the division valid.
    const LONG n = IsApart() ? 1 : std::max<LONG>(m_sounding.load(std::memory_order_relaxed), 1);
    const double gain = std::sqrt(1.0 / double(n)) * (m_track ? m_track->GetSignedGain() : 1.0);
    LONG p = std::max<LONG>(position, 0);
    // Slices need a tempo to be placed by. Without one the loop repeats at its own length, and a
    // one-shot is played whole in either case.
    if (m_tempo && !m_slices.empty() && !m_oneShot) {
        RenderSlices(p, frames, out, gain);
        return;
    }
    for (LONG done = 0; done < frames;) {
        // Where in its repetition the loop is, and how long the repetition lasts.
        LONG phase = 0, span = m_length;
        if (m_oneShot) {
            // exchange takes the request exactly once, so the first frame rendered after it
            // becomes the trigger and later buffers measure from there.
            if (m_restartPending.exchange(FALSE)) m_triggerPos.store(p, std::memory_order_relaxed);
            // Played on from where it got to, whatever the timeline did meanwhile.
            const LONG trigger = m_triggerPos.load(std::memory_order_relaxed);
            phase = p - trigger;
            if (m_wholeUnits > 0)
                span = LONG(std::clamp<LONGLONG>(
                    m_tempo->UnitsToFrame(m_tempo->FrameToUnits(trigger) + m_wholeUnits) - trigger, 0, 0x7FFFFFFF));
            // Outside its span the one-shot is over; the rest of the part stays as RenderPart
            // cleared it. The release store pairs with the acquire loads made before the content
            // is collected.
            if (phase < 0 || phase >= span) {
                m_finished.store(TRUE, std::memory_order_release);
                return;
            }
        } else if (m_wholeUnits > 0) {
            // At 120 beats per minute and 44100 Hz a loop of four beats repeats every 88200
            // frames: p = 100000 falls in repetition k = 1, from 88200 to 176400, at phase 11800.
            const LONGLONG u = m_tempo->FrameToUnits(p);
            LONGLONG k = u > 0 ? u / m_wholeUnits : 0;
            LONGLONG s0 = m_tempo->UnitsToFrame(k * m_wholeUnits), s1 = m_tempo->UnitsToFrame((k + 1) * m_wholeUnits);
            // The frames round: the repetition that holds p may be the one before or after.
            if (p < s0 && k > 0) {
                --k;
                s1 = s0;
                s0 = m_tempo->UnitsToFrame(k * m_wholeUnits);
            } else if (p >= s1) {
                s0 = s1;
                s1 = m_tempo->UnitsToFrame((k + 2) * m_wholeUnits);
            }
            // Stepping a single frame keeps the loop moving forward until the tempo gives a usable
            // repetition again.
            if (s1 <= s0 || p < s0 || p >= s1) {  // a tempo that gives no frames: silent
                done += 1;
                p += 1;
                continue;
            }
            phase = LONG(p - s0);
            span = LONG(std::min<LONGLONG>(s1 - s0, 0x7FFFFFFF));
        } else {
            phase = p % m_length;
        }
        // Cut at the end of the repetition: with 100 frames left of it, a buffer of 512 is
        // rendered as 100 and then 412 from phase 0.
        const LONG chunk = std::min(frames - done, span - phase);
        // The key is asked once for a chunk, at its middle, so a key change inside a chunk does
        // not split it.
        const double ratio = PitchRatioAt(LONGLONG(p) + chunk / 2);
        T* dst = out + size_t(done) * 2;
        // Samples are copied straight only when neither pitch nor length changes; otherwise they
        // have to be fitted.
        if (ratio != 1.0 || span != m_length) {
            RenderFitted(phase, chunk, span, ratio, dst, gain);
        } else {
            const double left = gain * m_gainLeft, right = gain * m_gainRight;
            const float* src = m_resident.data() + size_t(phase) * size_t(m_channels);
            for (LONG i = 0; i < chunk; ++i, src += m_channels) {
                dst[2 * i] = T(src[0] * left);
                dst[2 * i + 1] = T(src[m_channels - 1] * right);
            }
        }
        done += chunk;
        p += chunk;
    }
}

// Plays each slice from its musical position at its own speed, so a tempo change moves the slices
// apart or together without altering their pitch. Like Render, it writes only the sounding frames
// and relies on RenderPart having cleared the rest.
template <class T>
void CLoopRemixStream::RenderSlices(LONG p, LONG frames, T* out, double gain) {
    const size_t n = m_slices.size();
    for (LONG done = 0; done < frames;) {
        // Which slice has started under the tempo: a slice less than a frame ahead counts.
        const LONGLONG u = m_tempo->FrameToUnits(p);
        // The start of the current repetition in units; positions before the timeline's zero are
        // measured from repetition 0.
        const LONGLONG base = u >= 0 ? u / m_loopUnits * m_loopUnits : 0;
        const LONGLONG phase = u - base;
        if (m_sliceUnits[0] > phase + m_unitsPerFrame) {
            // Before the first slice of the repetition: silent up to its start.
            const LONGLONG due = m_tempo->UnitsToFrame(m_sliceUnits[0] + base);
            // At least one frame, so rounding that puts the start at or before p cannot stall the
            // loop.
            const LONG gap = LONG(std::clamp<LONGLONG>(due - p, 1, frames - done));
            done += gap;
            p += gap;
            continue;
        }
        size_t i = 0;
        while (i + 1 < n && m_sliceUnits[i + 1] <= phase + m_unitsPerFrame) ++i;
        LONGLONG s0 = m_tempo->UnitsToFrame(m_sliceUnits[i] + base);
        // The last slice runs on to the first slice of the next repetition, which need not lie at
        // the loop's very start.
        LONGLONG s1 = i + 1 < n ? m_tempo->UnitsToFrame(m_sliceUnits[i + 1] + base)
                                : m_tempo->UnitsToFrame(m_sliceUnits[0] + m_loopUnits + base);
        // The one-frame tolerance can pick a slice just before its rounded start. The window then
        // shifts as a whole: a slice from 1001 to 2001 met at p = 1000 runs from 1000 to 2000, and
        // the offset into it never goes negative.
        if (p < s0) {
            s1 += p - s0;
            s0 = p;
        }
        T* dst = out + size_t(done) * 2;
        if (s1 <= p) {  // the next slice is due at this frame: it is silent
            done += 1;
            p += 1;
            continue;
        }
        // Ends where the next slice is due, so under a faster tempo a slice is cut off there even
        // if it has samples left.
        const LONG chunk = LONG(std::min<LONGLONG>(frames - done, s1 - p));
        // The slice at its own speed: past its own end (a slower tempo) it is silent.
        const LONG first = m_slices[i];
        const LONG own = m_sliceLengths[i];
        const LONG offset = LONG(p - s0);
        // A pitch-following slice is resampled, and lasts its own length over the ratio.
        const double ratio = PitchRatioAt(p + chunk / 2);
        // A slice of 5000 frames at ratio 1.25 is heard for 4000. Rounding up keeps its last
        // partial frame.
        const LONG heard = ratio == 1.0 ? own : LONG(std::min(std::ceil(double(own) / ratio), double(0x7FFFFFFF)));
        // With 4000 frames heard, an offset of 3900 and a chunk of 256, 100 frames sound and 156
        // stay silent. Past the slice's end the count is 0, not negative.
        const LONG sounding = std::clamp<LONG>(heard - offset, 0, chunk);
        const double left = gain * m_gainLeft, right = gain * m_gainRight;
        if (ratio != 1.0 && sounding > 0) {
            AudLoopRender a;
            a.out = dst;
            a.source = m_resident.data();
            a.first = offset;
            a.last = offset + sounding;
            a.ratio = ratio;
            a.gainLeft = left;
            a.gainRight = right;
            // Moves the source to the slice's place in the shared buffer, while first and last
            // count from the slice's start and loopLength is the slice's own length.
            a.sourceOffset = first;
            a.sourceStride = m_channels;
            a.secondChannelIndex = m_channels - 1;
            a.outChannels = 2;
            a.loopLength = own;
            PickLoopVariant(AudLoopPlan::kResample, sizeof(float), kMixBits<T>)(a);
        } else {
            const float* src = m_resident.data() + size_t(first) * size_t(m_channels);
            // Moved on only when something sounds, since an offset past the slice could put the
            // pointer beyond the sample buffer.
            if (sounding > 0) src += size_t(offset) * size_t(m_channels);
            for (LONG k = 0; k < sounding; ++k, src += m_channels) {
                dst[2 * k] = T(src[0] * left);
                dst[2 * k + 1] = T(src[m_channels - 1] * right);
            }
        }
        done += chunk;
        p += chunk;
    }
}

// Clears the front of the buffer, never more than it holds, so that Deliver can send silence.
void CLoopRemixStream::RenderSilence(LONG frames) {
    frames = std::clamp<LONG>(frames, 0, m_maxFrames);
    std::memset(m_buffer.data(), 0, size_t(frames) * size_t(m_mixBits / 8) * 2);
}

// Renders one part of the buffer, starting offset frames into it, so a buffer cut in two is filled
// by two calls. The part is cut to the room left after offset.
void CLoopRemixStream::RenderPart(LONG position, LONG frames, LONG offset, BOOL playing) {
    frames = std::clamp<LONG>(frames, 0, m_maxFrames - offset);
    if (frames <= 0) return;
    const size_t width = size_t(m_mixBits / 8) * 2;
    BYTE* out = m_buffer.data() + size_t(offset) * width;
    // Cleared before the tests below, so each early return leaves silence and the renderers can
    // skip what does not sound.
    std::memset(out, 0, size_t(frames) * width);
    if (!playing || !m_enabled.load() || m_length <= 0 || m_finished.load(std::memory_order_acquire)) return;
    // Muted by the transport, or archived: silent, as the track's clip stream is.
    if (m_track && (m_track->GetMute() || m_track->IsArchived())) return;
    // The track's time offset moves the loop along the timeline: what lies before its start is
    // silent.
    if (m_track) {
        // With a time offset of 300 frames, position 0 and 512 frames, at is -300: the first 300
        // frames stay silent and the remaining 212 play the loop from its start.
        const LONGLONG at = LONGLONG(position) - m_track->GetTimeOffsetFrames();
        if (at + frames <= 0) return;
        if (at < 0) {
            out += size_t(-at) * width;
            frames -= LONG(-at);
            position = 0;
        } else {
            position = LONG(std::min<LONGLONG>(at, 0x7FFFFFFF));
        }
    }
    if (m_mixBits == 64)
        Render(position, frames, reinterpret_cast<double*>(out));
    else
        Render(position, frames, reinterpret_cast<float*>(out));
}

// Sends what was rendered before, as two channels even for a mono loop. A stream without an output
// counts as delivered.
HRESULT CLoopRemixStream::Deliver(LONG frames, LONG position, BOOL discontinuity) {
    if (!m_output) return S_OK;
    return m_output->DeliverBuffer(m_id, m_buffer.data(), std::min(frames, m_maxFrames), 2, position, discontinuity);
}
