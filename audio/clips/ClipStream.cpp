/*
 * Delivers a range of a clip to a stream handler: from disk segment by segment, or, for a looped
 * clip whose first segment is preloaded, by fitting the loop to a new length and speed in memory.
 * StreamRange picks the path. For a preloaded loop it calls RenderLoop, which has PlanLoopRender
 * choose the fit, copies that plan into an AudLoopRender and runs the kernel from PickLoopVariant
 * over pieces the size of the thread scratch. Disk pieces reach the same handler through
 * ClipDiskPieces. Rendered pieces, and disk pieces the cache does not hold, lie in that scratch,
 * which the next piece overwrites.
 */
#include "audio/clips/ClipStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/clips/AudEventImp.h"
#include "audio/engine/EngineError.h"
#include "audio/files/WaveFile.h"
#include "audio/files/WaveStreamCache.h"
#include "audio/files/refs/FileRef.h"

namespace {

enum ClipLoopCase { kClipLoopResample, kClipLoopShorten, kClipLoopLengthen };

// Linear interpolation between loop frames q and q + 1. The frame after the loop's last is its
// first (what the guard frame holds), so nothing past the loop is read.
template <class Src>
inline double ClipLoopAt(const Src* src, const AudLoopRender& a, LONG q, double frac, LONG channel) {
    // Clamping q also catches positions that rounding of the ratio pushes past either end. With a
    // loop of 4 frames, q = 3 blends frame 3 with frame 0.
    const LONG last = a.loopLength - 1;
    const LONG q0 = std::clamp<LONG>(q, 0, last);
    const LONG q1 = q0 >= last ? 0 : q0 + 1;
    const double v0 = double(src[size_t(q0 + a.sourceOffset) * size_t(a.sourceStride) + size_t(channel)]);
    const double v1 = double(src[size_t(q1 + a.sourceOffset) * size_t(a.sourceStride) + size_t(channel)]);
    return v0 * (1.0 - frac) + v1 * frac;
}

// Renders output frames first to last - 1 of one pass, writing from the start of out. The case is
// a template argument, so the choice between the three costs nothing per frame.
template <class Src, class Out, ClipLoopCase Case>
void ClipLoopKernel(const AudLoopRender& a) {
    const Src* src = static_cast<const Src*>(a.source);
    Out* out = static_cast<Out*>(a.out);
    if (!src || !out || a.loopLength <= 0) return;
    const bool stereo = a.outChannels == 2;
    // Distance between the starts of two neighbouring slices; used when lengthening only.
    const LONG d = a.loopLength - a.overlap;
    for (LONG i = a.first; i < a.last; ++i) {
        // Computed from the frame's index rather than accumulated, so a pass cut into several
        // pieces continues without a seam or drift.
        const double p = double(i) * a.ratio;
        const LONG k = LONG(p);
        const double frac = p - double(k);
        double left, right = 0.0;
        if constexpr (Case == kClipLoopResample) {
            left = ClipLoopAt(src, a, k, frac, 0);
            if (stereo) right = ClipLoopAt(src, a, k, frac, a.secondChannelIndex);
        } else if constexpr (Case == kClipLoopShorten) {
            // Shortening skips jump frames by fading from k to k + jump. For a loop of 1000 and
            // 800 needed at 44100 Hz, jump is 200 and the fade runs 640 frames from 160. At k =
            // 480, x is 0.5, both gains are 0.75, and frames 480 and 680 are mixed. At k = 799 the
            // second read is frame 999, so the pass ends on the loop's last frame and wraps
            // cleanly into its first.
            if (a.crossfadeLength > 0 && k > a.crossfadeStart) {
                const double x = double(k - a.crossfadeStart) / double(a.crossfadeLength);
                const double g0 = 1.0 - x * x, g1 = 1.0 - (1.0 - x) * (1.0 - x);
                left = ClipLoopAt(src, a, k, frac, 0) * g0 + ClipLoopAt(src, a, k + a.jump, frac, 0) * g1;
                if (stereo)
                    right = ClipLoopAt(src, a, k, frac, a.secondChannelIndex) * g0 +
                            ClipLoopAt(src, a, k + a.jump, frac, a.secondChannelIndex) * g1;
            } else {
                left = ClipLoopAt(src, a, k, frac, 0);
                if (stereo) right = ClipLoopAt(src, a, k, frac, a.secondChannelIndex);
            }
        } else {
            // Slices are counted from the end: j = 0 is the last one. For a loop of 1000 and 1500
            // needed there are 3 slices with d = 250. At k = 0 the quotient 5 is clamped to slice
            // 2, and q is 0. At k = 1000, j is 1, the slice ends at 1250 and q is 750.
            LONG j = d > 0 ? (a.needed - k - 1) / d : a.slices - 1;
            j = std::clamp<LONG>(j, 0, std::max<LONG>(a.slices - 1, 0));
            const LONG sliceEnd = a.needed - d * j;
            LONG q = k - (a.slices - j - 1) * d;
            // The fade lies at the end of a slice and leads into the next one, which plays the
            // same moment d frames earlier in the loop. In the example above, k = 999 is almost
            // wholly frame 749 and k = 1000 starts at frame 750, so the change of slice is not
            // heard as a jump. The last slice (j = 0) has nothing to fade into.
            if (a.crossfadeLength > 0 && j >= 1 && k >= sliceEnd - a.crossfadeLength && k <= sliceEnd) {
                // Keeps the next slice's read, d frames back, from falling before the loop's
                // start.
                q = std::max(q, d);
                const double x = double(k - sliceEnd + a.crossfadeLength) / double(a.crossfadeLength);
                const double g0 = 1.0 - x * x, g1 = 1.0 - (1.0 - x) * (1.0 - x);
                left = ClipLoopAt(src, a, q, frac, 0) * g0 + ClipLoopAt(src, a, q - d, frac, 0) * g1;
                if (stereo)
                    right = ClipLoopAt(src, a, q, frac, a.secondChannelIndex) * g0 +
                            ClipLoopAt(src, a, q - d, frac, a.secondChannelIndex) * g1;
            } else {
                left = ClipLoopAt(src, a, q, frac, 0);
                if (stereo) right = ClipLoopAt(src, a, q, frac, a.secondChannelIndex);
            }
        }
        // The output index is relative to first, since each piece starts again at the beginning of
        // the scratch.
        Out* o = out + size_t(i - a.first) * size_t(stereo ? 2 : 1);
        o[0] = Out(left * a.gainLeft);
        if (stereo) o[1] = Out(right * a.gainRight);
    }
}

}  // namespace

void LoopShortenInt16ToFloat(const AudLoopRender& a) { ClipLoopKernel<int16_t, float, kClipLoopShorten>(a); }
void LoopShortenInt16ToDouble(const AudLoopRender& a) { ClipLoopKernel<int16_t, double, kClipLoopShorten>(a); }
void LoopShortenFloatToFloat(const AudLoopRender& a) { ClipLoopKernel<float, float, kClipLoopShorten>(a); }
void LoopShortenFloatToDouble(const AudLoopRender& a) { ClipLoopKernel<float, double, kClipLoopShorten>(a); }
void LoopLengthenInt16ToFloat(const AudLoopRender& a) { ClipLoopKernel<int16_t, float, kClipLoopLengthen>(a); }
void LoopLengthenInt16ToDouble(const AudLoopRender& a) { ClipLoopKernel<int16_t, double, kClipLoopLengthen>(a); }
void LoopLengthenFloatToFloat(const AudLoopRender& a) { ClipLoopKernel<float, float, kClipLoopLengthen>(a); }
void LoopLengthenFloatToDouble(const AudLoopRender& a) { ClipLoopKernel<float, double, kClipLoopLengthen>(a); }
void LoopResampleInt16ToFloat(const AudLoopRender& a) { ClipLoopKernel<int16_t, float, kClipLoopResample>(a); }
void LoopResampleInt16ToDouble(const AudLoopRender& a) { ClipLoopKernel<int16_t, double, kClipLoopResample>(a); }
void LoopResampleFloatToFloat(const AudLoopRender& a) { ClipLoopKernel<float, float, kClipLoopResample>(a); }
void LoopResampleFloatToDouble(const AudLoopRender& a) { ClipLoopKernel<float, double, kClipLoopResample>(a); }

// Compares the source frames a pass consumes (S output frames at ratio r) with the loop's length
// L: fewer shortens the loop, more lengthens it. For L = 1000, S = 600 and r = 1.5, 900 frames are
// needed and the loop is shortened. With unity, S is taken as it is, free of rounding.
AudLoopPlan PlanLoopRender(LONG L, LONG S, double r, LONG rate, bool unity) {
    AudLoopPlan plan;
    plan.needed = unity ? S : LONG(double(S) * r + 0.5);
    if (L <= 0 || plan.needed <= 0) return plan;
    if (plan.needed < L) {
        plan.kind = AudLoopPlan::kShorten;
        // Rounded down, unlike needed, and at least 1 because it divides below.
        const LONG needed2 = std::max<LONG>(1, unity ? S : LONG(double(S) * r));
        plan.jump = L - needed2;
        // The fade takes at most 80% of the pass and a quarter of a second. When the loop is less
        // than 4% too long, it is held to a fortieth of a second.
        LONG crossfade = std::min<LONG>(LONG(0.8 * needed2), rate / 4);
        if (double(L) / double(needed2) < 1.04) crossfade = std::min<LONG>(crossfade, rate / 40);
        plan.crossfadeLength = crossfade;
        // The fade ends exactly where the pass does, so the far side of the jump has taken over
        // fully by then.
        plan.crossfadeStart = needed2 - crossfade;
    } else if (plan.needed > L) {
        plan.kind = AudLoopPlan::kLengthen;
        // The least overlap wanted between slices. Being at most half the loop, it keeps L - c
        // positive, and as needed exceeds L there are at least 2 slices, so neither division below
        // can be by zero. For L = 1000 and needed = 1500 at 44100 Hz: c = 500, slices = 1000 / 500
        // + 1 = 3, overlap = (3000 - 1500) / 2 = 750.
        const LONG c = std::min<LONG>(L / 2, rate / 5);
        plan.slices = (plan.needed - c) / (L - c) + 1;
        plan.overlap = LONG((LONGLONG(plan.slices) * L - plan.needed) / (plan.slices - 1));
        // With more than two slices a fade may not outlast the distance between slice starts (250
        // in the example), or it would begin partway through its gain curve. Two slices have a
        // single fade, which may use the whole overlap up to a quarter of a second.
        LONG crossfade = plan.slices > 2 ? std::min<LONG>(L - plan.overlap, 2 * plan.overlap / 3)
                                         : std::min<LONG>(plan.overlap, rate / 4);
        if (double(plan.needed) / double(L) < 1.04) crossfade = std::min<LONG>(crossfade, rate / 40);
        plan.crossfadeLength = std::max<LONG>(crossfade, 0);
    } else {
        // The loop fits exactly. It is a plain copy only if the output length matches too: L =
        // 1000 with S = 800 and r = 1.25 also needs 1000 frames, but has to be resampled.
        plan.kind = S == L ? AudLoopPlan::kCopy : AudLoopPlan::kResample;
    }
    return plan;
}

// Fills only the fields that come from the plan; the kind is not among them, as it is expressed by
// the kernel chosen.
void ApplyLoopPlan(const AudLoopPlan& plan, AudLoopRender* a) {
    a->crossfadeStart = plan.crossfadeStart;
    a->crossfadeLength = plan.crossfadeLength;
    a->jump = plan.jump;
    a->overlap = plan.overlap;
    a->needed = plan.needed;
    a->slices = plan.slices;
}

// Indexed by case, then float source, then double mix. A copy shares the resampling kernels, run
// at ratio 1. Other widths give null, which RenderLoop turns into silence.
AudLoopVariant PickLoopVariant(AudLoopPlan::Kind kind, LONG sourceBytes, LONG mixBits) {
    static const AudLoopVariant table[3][2][2] = {
        {{LoopResampleInt16ToFloat, LoopResampleInt16ToDouble}, {LoopResampleFloatToFloat, LoopResampleFloatToDouble}},
        {{LoopShortenInt16ToFloat, LoopShortenInt16ToDouble}, {LoopShortenFloatToFloat, LoopShortenFloatToDouble}},
        {{LoopLengthenInt16ToFloat, LoopLengthenInt16ToDouble}, {LoopLengthenFloatToFloat, LoopLengthenFloatToDouble}},
    };
    if ((sourceBytes != 2 && sourceBytes != 4) || (mixBits != 32 && mixBits != 64)) return nullptr;
    const int c = kind == AudLoopPlan::kShorten ? 1 : kind == AudLoopPlan::kLengthen ? 2 : 0;
    return table[c][sourceBytes == 4][mixBits == 64];
}

// The speed at which the source is read. Key following moves by the shorter way round the octave:
// from root 0 to key 7 the difference 7 becomes -5, a factor of 2^(-5/12), about 0.75. Only one
// octave is folded, and -1 on either side means no key.
double CAudEventImp::GetPlaybackRatio(LONG targetKey) const {
    double ratio = rate2 * rate;
    if (pitchFollow && rootKey != -1 && targetKey != -1) {
        LONG d = targetKey - rootKey;
        if (d > 5) d -= 12;
        if (d < -6) d += 12;
        ratio = std::pow(2.0, double(d) * 0.08333333333333333) * ratio;
    }
    return ratio;
}

namespace {

bool ClipFormatIsFloat(const WAVEFORMATEX& f) { return IsFloatWireFormat(f) != FALSE; }

// Disk pieces from the streaming face to the handler.
struct ClipDiskPieces final : IStreamReadCallback {
    IAudStreamHandler* handler = nullptr;
    // StreamRange sets the fields that stay the same for a segment; DeliverPiece changes only
    // offset, frames, delivered and data.
    AudStreamBlock block;
    LONG filePosition = 0;
    DWORD frameBytes = 0;
    HRESULT DeliverPiece(StreamReadRequest* r) override {
        // Offsets of disk blocks are frames in the file, whereas RenderLoop's count from the start
        // of its call.
        block.offset = filePosition + r->framesDelivered;
        block.frames = r->pieceFrames;
        block.delivered = r->pieceFrames;
        const void* data = r->cache;
        if (!data) {
            // The cache does not hold the piece: read it into the thread's scratch.
            AudReadFormat* f = block.format;
            const ULONGLONG bytes = ULONGLONG(r->pieceFrames) * frameBytes;
            // Checked before reading, with the size in 64 bits, so a piece larger than the scratch
            // fails instead of overrunning it.
            if (!f || !f->threadScratch || !r->file || bytes > f->threadScratchBytes) return E_FAIL;
            if (r->file->Read(block.offset, AUDFILE_SEEK_BEGIN, f->threadScratch, r->pieceFrames) != r->pieceFrames)
                return E_FAIL;
            data = f->threadScratch;
        }
        block.data = data;
        return handler->OnBlock(&block);
    }
};

}  // namespace

// Renders frames of one pass, starting skip frames into it, and returns how many the handler
// accepted. If that is fewer than asked, failure holds the reason. The span must not cross the end
// of the pass; StreamRange cuts it there. The format is changed to describe the rendered data and
// stays changed afterwards.
LONG CAudEventImp::RenderLoop(LONG timelinePosition, LONG sourceOffset, LONG skip, LONG frames, const void* source,
                              BYTE* output, IAudStreamHandler* handler, AudReadFormat* format,
                              const WAVEFORMATEX& clipFormat, LONG loopLength, LONG stretchedLength, double ratio,
                              LONG mixBits, bool unity, HRESULT* failure) const {
    *failure = S_OK;
    if (format && format->bitsPerSample == 24) format->bitsPerSample = 32;
    const LONG bits = clipFormat.wBitsPerSample;
    // The resident layout: 16-bit integers for 16-bit files, 32-bit floats for wider ones.
    const LONG sourceBytes = bits == 16 && !ClipFormatIsFloat(clipFormat) ? 2 : (bits == 24 || bits == 32) ? 4 : 0;
    const double amplitude = sourceBytes == 2 ? 1.0 / 32768.0 : 1.0;
    // Both sides are at full level in the centre, and panning only lowers the far one: pan 0.75
    // gives 0.5 left and 1 right. The gains also scale 16-bit samples to the range of -1 to 1.
    const double gainLeft = std::min(2.0 * (1.0 - double(pan)), 1.0) * double(volume) * amplitude;
    const double gainRight = std::min(2.0 * double(pan), 1.0) * double(volume) * amplitude;
    const LONG sourceChannels = std::max<LONG>(clipFormat.nChannels, 1);
    const LONG outChannels = std::clamp<LONG>(format ? format->outputChannels : sourceChannels, 1, 2);
    if (format && format->sourceChannels == 1 && outChannels == 2) format->sourceChannels = 2;
    const LONG mixBytes = mixBits / 8;
    if (!format || !format->threadScratch || mixBytes <= 0 || !handler) {
        *failure = E_INVALIDARG;
        return 0;
    }
    // Whole frames per piece: 65536 bytes of stereo doubles hold 4096.
    const LONG capacity = LONG(format->threadScratchBytes / DWORD(outChannels * mixBytes));
    if (capacity <= 0) {
        *failure = E_INVALIDARG;
        return 0;
    }
    const LONG L = loopLength;
    const LONG rate = LONG(clipFormat.nSamplesPerSec);
    const AudLoopPlan plan = PlanLoopRender(L, stretchedLength, unity ? 1.0 : ratio, rate, unity);
    AudLoopRender a;
    a.source = source;
    a.out = format->threadScratch;
    a.ratio = unity || plan.kind == AudLoopPlan::kCopy ? 1.0 : ratio;
    a.gainLeft = gainLeft;
    a.gainRight = gainRight;
    a.sourceOffset = sourceOffset;
    a.sourceStride = sourceChannels;
    // The last channel, which for a mono source is channel 0 again, so both outputs get the same
    // signal.
    a.secondChannelIndex = sourceChannels - 1;
    a.outChannels = outChannels;
    a.loopLength = L;
    ApplyLoopPlan(plan, &a);
    const AudLoopVariant variant = PickLoopVariant(plan.kind, sourceBytes, mixBits);
    // From here on the scratch holds mix samples, and the handler must see their width.
    format->bitsPerSample = mixBits;
    for (LONG done = 0; done < frames;) {
        const LONG piece = std::min(capacity, frames - done);
        a.first = skip + done;
        a.last = a.first + piece;
        if (variant) variant(a);
        else std::memset(format->threadScratch, 0, size_t(piece) * size_t(outChannels * mixBytes));
        AudStreamBlock block;
        block.format = format;
        block.offset = done;
        block.frames = piece;
        block.delivered = piece;
        block.data = format->threadScratch;
        block.output = output;
        block.timelinePosition = timelinePosition;
        const HRESULT hr = handler->OnBlock(&block);
        if (FAILED(hr)) {
            *failure = hr;
            return done;
        }
        done += piece;
    }
    return frames;
}

// Returns 1 when done, including for an empty range, and a failure code on errors. A segment
// delivered short gives 0 after reporting the error, so callers must tell 0 from 1. Plan mode only
// announces the disk reads to come; deliver mode needs an output.
HRESULT CAudEventImp::StreamRange(LONG start, LONG end, BYTE* output, void* scratch, int mode,
                                  IAudStreamHandler* handler, AudReadFormat* format, LONG bytesPerSample,
                                  LONG stretchedLength, LONG targetKey, LONG mixBits) const {
    if (mode != AUDSTREAM_DELIVER && mode != AUDSTREAM_PLAN) return E_INVALIDARG;
    if (start < 0 || end < start) return E_INVALIDARG;
    const CAudSegment* first = GetCount() > 0 ? At(0) : nullptr;
    const bool resident = loopEnabled && first && first->fileRef &&
                          first->fileRef->IsRangePreloaded(first->fileStart, first->fileStart + first->length);
    // A rendered loop leaves in the mix format, so output advances by that width and not the
    // file's.
    if (resident) bytesPerSample = mixBits / 8;
    const LONG length = GetLength();
    if (start == end || !first || length == 0) return 1;
    WAVEFORMATEXTENSIBLE ext{};
    if (!CopyWaveFormat(&ext.Format, sizeof ext)) return EngineFail(E_FAIL);
    const WAVEFORMATEX& clipFormat = ext.Format;
    if (bytesPerSample == 0) bytesPerSample = (clipFormat.wBitsPerSample + 7) / 8;
    const LONG channels = format ? format->outputChannels : std::max<LONG>(clipFormat.nChannels, 1);
    const size_t frameBytes = size_t(std::max<LONG>(bytesPerSample, 0)) * size_t(std::max<LONG>(channels, 0));
    if (mode == AUDSTREAM_DELIVER && !output) return E_INVALIDARG;
    // A loop is played from memory only; until its first segment is preloaded it is silent.
    if (loopEnabled && !resident) {
        if (mode == AUDSTREAM_DELIVER) std::memset(output, 0, size_t(end - start) * frameBytes);
        return 1;
    }
    if (!handler) return E_INVALIDARG;
    // Nothing has to be read from disk, so a single block carrying just the format is announced.
    if (resident && mode == AUDSTREAM_PLAN) {
        AudStreamBlock block;
        block.format = format;
        const HRESULT hr = handler->OnBlock(&block);
        return FAILED(hr) ? hr : 1;
    }
    int index = resident ? 0 : FindSegment(start);
    const double scale = double(stretchedLength) / double(length);
    // One pass of a resident loop covers its stretched length; a span starting after the first
    // pass starts inside a later one.
    const LONG pass = resident ? LONG(double(first->length) * scale + 0.5) : 0;
    if (resident && pass <= 0) {
        std::memset(output, 0, size_t(end - start) * frameBytes);
        return 1;
    }
    LONG skip = 0;
    // With a pass of 44100 frames, a start of 100000 begins 11800 frames into the third pass.
    if (resident) skip = start % pass;
    else if (index < GetCount()) skip = start - At(index)->start;
    LONG remaining = end - start;
    while (remaining > 0 && index < GetCount()) {
        const CAudSegment* s = At(index);
        LONG n = (resident ? pass : s->length) - skip;
        if (n <= 0) break;
        n = std::min(n, remaining);
        // The first frame of this piece on the timeline: start plus what is already done, written
        // as end - remaining.
        const LONG timeline = format ? format->clipTimelineStart + (end - remaining) : 0;
        IFile* file = s->fileRef ? s->fileRef->GetFile() : nullptr;
        if (!file) {
            if (mode == AUDSTREAM_DELIVER) std::memset(output, 0, size_t(n) * frameBytes);
        } else {
            IStreamingFile* streaming = nullptr;
            // The reference obtained here is released on every way out below.
            const HRESULT qi = file->QueryInterface(IID_IStreamingFile, reinterpret_cast<void**>(&streaming));
            if (FAILED(qi) || !streaming) return EngineFail(FAILED(qi) ? qi : E_NOINTERFACE);
            LONG delivered = n;
            if (mode == AUDSTREAM_PLAN) {
                AudStreamBlock block;
                block.format = format;
                block.streamingFile = streaming;
                block.offset = s->fileStart + skip;
                block.frames = n;
                block.scratch = scratch;
                block.timelinePosition = timeline;
                const HRESULT hr = handler->OnBlock(&block);
                if (FAILED(hr)) {
                    streaming->Release();
                    return hr;
                }
            } else if (resident) {
                LONG rangeLength = 0, rangeStart = 0;
                // The preloaded range may begin before the segment. With a range of 5000 frames
                // from 1000 and a segment at 2000, 4000 frames are held and the loop starts 1000
                // frames into the data.
                const void* data = s->fileRef->GetPreloadedRange(s->fileStart, &rangeLength, &rangeStart);
                if (!data) {
                    std::memset(output, 0, size_t(n) * frameBytes);
                } else {
                    // Only the first segment is resident: a clip of several loops that one alone,
                    // never reading past the frames its range holds.
                    const LONG held = std::max<LONG>(rangeStart + rangeLength - s->fileStart, 0);
                    const LONG loopLength = std::min({length, s->length, held});
                    // A loop covering only part of the clip is stretched in the same proportion;
                    // one covering all of it takes the given length without rounding again.
                    const LONG loopStretched = loopLength < length ? LONG(double(loopLength) * scale + 0.5)
                                                                   : stretchedLength;
                    const double ratio = GetPlaybackRatio(targetKey);
                    HRESULT failure = S_OK;
                    delivered = RenderLoop(timeline, s->fileStart - rangeStart, skip, n, data, output, handler, format,
                                           clipFormat, loopLength, loopStretched, ratio, mixBits, ratio == 1.0,
                                           &failure);
                    if (FAILED(failure)) {
                        streaming->Release();
                        return EngineFail(failure);
                    }
                }
            } else {
                ClipDiskPieces pieces;
                pieces.handler = handler;
                pieces.block.format = format;
                pieces.block.streamingFile = streaming;
                pieces.block.output = output;
                pieces.block.scratch = scratch;
                pieces.block.timelinePosition = timeline;
                pieces.filePosition = s->fileStart + skip;
                pieces.frameBytes = clipFormat.nBlockAlign;
                StreamReadRequest request;
                request.framesRequested = n;
                delivered = streaming->ReadStream(s->fileStart + skip, 0, &request, &pieces);
            }
            streaming->Release();
            // Plan mode and silent passes leave delivered at n, so only real deliveries can fail
            // here.
            if (delivered != n) return EngineFail(AUDERR_FILE_105), 0;
        }
        // Plan mode may come without an output.
        if (output) output += size_t(n) * frameBytes;
        // Only the first piece starts partway in. A preloaded loop then keeps to segment 0 and
        // repeats it until the range is filled.
        skip = 0;
        remaining -= n;
        if (!resident) ++index;
    }
    return 1;
}
