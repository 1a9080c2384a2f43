#include "audio/dxframework/offline/ClipTransients.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/engine/EngineError.h"
#include "audio/files/refs/FileRef.h"

namespace {

// Ratios this close to the best count as the same peak (far above the rounding of the sums).
constexpr double kPlateau = 1e-6;

// The pending marker at the very start is committed before any onset was seen (its best ratio
// is still 0): it gets strength 0 rather than 50 log10(0).
float StrengthOf(float best) {
    if (!(best > 0.0f)) return 0.0f;
    const float s = 50.0f * std::log10(best);
    return s >= 100.0f ? 100.0f : s;
}

long StrengthWord(float s) {
    int32_t w = 0;
    std::memcpy(&w, &s, 4);
    return long(w);
}

}  // namespace

float TransientStrengthAt(const FWArray<long>& strengths, int index) {
    const int32_t w = int32_t(strengths.GetAt(index));
    float s = 0.0f;
    std::memcpy(&s, &w, 4);
    return s;
}

HRESULT DetectClipTransients(const CAudClip& clip, FWArray<long>* positions, FWArray<long>* strengths,
                             CAudProgressAdvise* progress) {
    if (!positions || !strengths) return EngineFail(E_POINTER);
    const CAudSegment* segment = clip.GetSegment(0);
    if (!segment || !segment->fileRef || !segment->fileRef->GetFile() || segment->length <= 0) return S_FALSE;
    CFileRef* ref = segment->fileRef;
    LONG blockFrames = 0, blockStart = 0;
    const BYTE* block = ref->GetPreloadedRange(segment->fileStart, &blockFrames, &blockStart);
    if (!block) return S_FALSE;

    WAVEFORMATEXTENSIBLE x{};
    if (FAILED(ref->GetFile()->CopyWaveFormat(&x.Format, sizeof x))) return EngineFail(AUDERR_CLIP_FORMAT);
    const LONG channels = x.Format.nChannels;
    const LONG rate = LONG(x.Format.nSamplesPerSec);
    const LONG frameBytes = LONG(ref->GetPreloadedFrameBytes());
    // Resident audio is 16-bit integers or 32-bit floats (wider integers are held as floats).
    const bool isFloat = channels > 0 && frameBytes == 4 * channels;
    if (channels <= 0 || (!isFloat && frameBytes != 2 * channels)) return EngineFail(AUDERR_CLIP_FORMAT);
    // Fifty milliseconds of frames; a rate that gives none would divide by zero.
    const LONG n = LONG(0.05f * float(rate));
    if (n < 1) return EngineFail(E_INVALIDARG);

    const BYTE* data = block + size_t(segment->fileStart - blockStart) * size_t(frameBytes);
    // Never past the resident block, whatever the segment's length says.
    const LONG length = std::min<LONG>(segment->length, blockFrames - (segment->fileStart - blockStart));
    const LONG ringSize = LONG(1) << (LONG(std::log2(double(2 * n))) + 1);
    const LONG mask = ringSize - 1;
    std::vector<float> ring;
    try {
        ring.assign(size_t(ringSize), 0.0f);
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY);
    }

    EngineMessage message;
    const bool report = length > 500000;
    if (report) EngineMessageInitFromResource(message, progress, kTransientProgressText, 0);
    double shortMean = 1e-9, longMean = 1e-9;
    float xPrev = 0.0f, yPrev = 0.0f, best = 0.0f;
    LONG bestPos = 0;
    bool committed = false;
    HRESULT result = S_OK;
    for (LONG i = 0; LONGLONG(2) * i < length; ++i) {
        const LONG frame = 2 * i;
        const LONG pos = frame - 2 * n;
        if (report && frame % 20000 == 0) EngineMessageAsk(message, frame, length);
        const BYTE* p = data + size_t(frame) * size_t(frameBytes);
        float x = 0.0f;
        if (isFloat) {
            float s[2] = {0.0f, 0.0f};
            std::memcpy(s, p, size_t(std::min<LONG>(channels, 2)) * 4);
            if (channels == 1) x = s[0];
            else if (channels == 2) x = (s[0] + s[1]) * 0.5f;
        } else {
            int16_t s[2] = {0, 0};
            std::memcpy(s, p, size_t(std::min<LONG>(channels, 2)) * 2);
            if (channels == 1) x = float(s[0]) * (1.0f / 32768.0f);
            else if (channels == 2) x = (float(s[0]) + float(s[1])) * (1.0f / 65536.0f);
        }
        const float y = 0.94314724f * x - 0.97f * xPrev - (-0.858f) * yPrev;
        yPrev = y;
        const float e = std::fabs(y);
        ring[size_t(i & mask)] = e;
        if (i < n) {
            shortMean += double(e) / n;
        } else {
            const float leaving = ring[size_t((i - n) & mask)];
            shortMean += (double(e) - leaving) / n;
            double v = leaving;
            if (i >= 2 * n) v -= ring[size_t((i - 2 * n) & mask)];
            longMean += v / n;
            const double ratio = shortMean / longMean;
            if (ratio > 1.08 && shortMean - longMean > 0.001) {
                // A short burst followed by silence holds the ratio flat for as long as it stays
                // in the short window; the onset is the last step of that plateau, when the burst
                // reaches the window's start. Keeping the first step put it a window early.
                if (ratio >= double(best) * (1.0 - kPlateau)) {
                    bestPos = pos;
                    if (ratio > best) best = float(ratio);
                }
                committed = false;
            }
            if (ratio < 1.0 && !committed) {
                const int at = positions->GetCount();
                if (!positions->InsertAt(at, long(bestPos))) {
                    result = EngineFail(E_OUTOFMEMORY);
                    break;
                }
                if (!strengths->InsertAt(strengths->GetCount(), StrengthWord(StrengthOf(best)))) {
                    positions->RemoveAt(at);
                    result = EngineFail(E_OUTOFMEMORY);
                    break;
                }
                best = 0.0f;
                committed = true;
            }
        }
        xPrev = x;
    }
    if (report) EngineMessageShow(message);
    return result;
}
