/*
 * Moves a time to a nearby zero crossing in three layers: SnapTicksToZeroCrossing finds the audio
 * event and turns ticks into a frame offset, FindZeroCrossing reads a window of frames around it,
 * and NearestZeroCrossing picks an index in that window. The outer two give back the position they
 * received when they cannot do better, so only the innermost result needs a test for -1.
 */
#include "app/views/clips/ZeroCrossing.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "audio/clips/AudClip.h"
#include "model/Event.h"
#include "model/Stream.h"
#include "model/XTime.h"

namespace {

constexpr LONG kReach = 2048;

// A crossing at i of one channel (stride samples apart): the sample is 0, or its sign differs
// from the next one's (forward) or the previous one's (backward).
BOOL CrossesAt(const LONG* s, LONG stride, LONG i, LONG count, BOOL forward) {
    const LONG v = s[i * stride];
    if (v == 0) return TRUE;
    const LONG j = forward ? i + 1 : i - 1;
    if (j < 0 || j >= count) return FALSE;
    // A neighbour of 0 counts as not positive: going from 5 to 0 crosses at the 5, while from -5
    // to 0 the crossing is found at the 0 itself.
    return (v > 0) != (s[j * stride] > 0) ? TRUE : FALSE;
}

LONG SearchForward(const LONG* s, LONG stride, LONG count, LONG c) {
    for (LONG i = std::max<LONG>(c, 0); i < count; ++i)
        if (CrossesAt(s, stride, i, count, TRUE)) return i;
    return -1;
}

LONG SearchBackward(const LONG* s, LONG stride, LONG count, LONG c) {
    // c may equal count when the position is the end of the audio; the forward search then finds
    // nothing and this one starts at the last frame.
    for (LONG i = std::min(c, count - 1); i >= 0; --i)
        if (CrossesAt(s, stride, i, count, FALSE)) return i;
    return -1;
}

}  // namespace

LONG NearestZeroCrossing(const LONG* frames, LONG count, LONG channels, LONG c) {
    if (!frames || count <= 0) return -1;
    const auto distance = [c](LONG i) { return std::abs(i - c); };
    if (channels == 1) {
        const LONG f = SearchForward(frames, 1, count, c), b = SearchBackward(frames, 1, count, c);
        if (f < 0) return b;
        if (b < 0) return f;
        // With c = 100, crossings at 104 and 96 tie and give 96; 103 and 96 give 103.
        return f - c >= c - b ? b : f;
    }
    // Forward of each channel, then backward of each: the first of equals wins.
    struct Candidate {
        LONG index;
        LONG channel;
    };
    Candidate candidates[4] = {{SearchForward(frames, 2, count, c), 0},
                               {SearchForward(frames + 1, 2, count, c), 1},
                               {SearchBackward(frames, 2, count, c), 0},
                               {SearchBackward(frames + 1, 2, count, c), 1}};
    LONG best = -1;
    LONGLONG bestScore = 0;
    for (const Candidate& k : candidates) {
        if (k.index <= 0) continue;
        // The other channel's level, negated so that the quietest scores highest: levels of 500
        // and -20 score -500 and -20, and the second wins. Widening first matters because the
        // lowest 32-bit value has no positive counterpart in 32 bits.
        const LONGLONG score = -std::llabs(LONGLONG(frames[k.index * 2 + (1 - k.channel)]));
        if (best < 0 || score > bestScore || (score == bestScore && distance(k.index) < distance(best))) {
            best = k.index;
            bestScore = score;
        }
    }
    return best;
}

LONG FindZeroCrossing(const CAudClip* audio, LONG position, std::vector<LONG>* buffer) {
    if (!audio || !buffer) return position;
    const LONG lo = std::max<LONG>(position - kReach, 0);
    // The window excludes hi. Position 5000 in a long clip reads from 2952 to 7048, and the search
    // starts at index 2048.
    const LONG hi = std::min<LONG>(position + kReach, audio->GetLength());
    const LONG channels = audio->GetChannelCount();
    if (hi <= lo || channels <= 0) return position;
    const LONG count = hi - lo;
    try {
        buffer->resize(size_t(count) * size_t(channels));
    } catch (const std::bad_alloc&) {
        return position;
    }
    if (!audio->ReadFramesInt32(lo, hi, buffer->data())) return position;
    LONG* frames = buffer->data();
    if (channels > 2) {
        // The first two channels of each frame, packed in place.
        for (LONG i = 0; i < count; ++i) {
            // Ascending order is safe in place, as 2 * i never passes i * channels: with six
            // channels frame 3 moves from 18 to 6.
            frames[2 * i] = frames[i * channels];
            frames[2 * i + 1] = frames[i * channels + 1];
        }
    }
    const LONG i = NearestZeroCrossing(frames, count, std::min<LONG>(channels, 2), position - lo);
    return i < 0 ? position : lo + i;
}

LONGLONG SnapTicksToZeroCrossing(CStream* clip, LONGLONG ticks, std::vector<LONG>* buffer) {
    if (!clip || clip->GetStreamKind() != 1) return ticks;
    ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
    const CXTime at(conv, ticks);
    const LONG i = clip->FindLastEventBefore(at, TRUE);
    if (i < 0 || i >= clip->GetEventCount()) return ticks;
    DWORD first = 0;
    CEvent* ev = clip->GetEventSampleRange(i, &first, nullptr);
    const auto* audio = ev ? dynamic_cast<const CAudClip*>(ev->GetAudEvent()) : nullptr;
    if (!audio) return ticks;
    // For an event whose range starts at sample 48000, a time at 48500 gives offset 500; a
    // crossing at frame 480 then becomes sample 48480.
    const LONGLONG offset = at.GetSamples() - LONGLONG(first);
    if (offset < 0 || offset > audio->GetLength()) return ticks;
    const LONG found = FindZeroCrossing(audio, LONG(offset), buffer);
    CXTime snapped(conv, 0);
    snapped.SetSamples(LONGLONG(first) + found);
    return snapped.GetFixedTicks();
}
