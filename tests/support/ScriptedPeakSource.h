// A record-peak source over peaks given in advance, channel-interleaved, one frame of a fixed
// duration each: idle until started; frames past the end read as none.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/engine/record/RecordPeakSource.h"
#include "platform/win/Errors.h"

namespace talvotest {

// Serves peaks from memory at two levels: GetPeaks copies the given frames as they are,
// GetBlockPeaks the largest magnitude of each run of blockFrames frames. Start and Stop only
// switch what IsIdle answers; peaks can be read in either state. The block level exists once a
// test sets blockFrames above zero.
class ScriptedPeakSource : public IRecordPeakSource {
public:
    ScriptedPeakSource(LONG channels, std::vector<float> peaks, LONGLONG frame)
        : channels(channels), peaks(std::move(peaks)), frame(frame) {}
    STDMETHODIMP QueryInterface(REFIID, void** o) override {
        *o = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Never deletes: the object's lifetime is its owner's, and the count is only there to be
    // looked at.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP_(BOOL) IsIdle() override { return started ? FALSE : TRUE; }
    STDMETHODIMP GetChannelCount(LONG* c) override {
        *c = channels;
        return S_OK;
    }
    STDMETHODIMP GetFrameDuration(LONGLONG* d) override {
        *d = frame;
        return S_OK;
    }
    // The requested times are ignored; the caller is told startAt.
    STDMETHODIMP Start(LONGLONG, LONGLONG, LONGLONG* position) override {
        started = true;
        *position = startAt;
        return S_OK;
    }
    STDMETHODIMP Stop(LONGLONG*) override {
        started = false;
        return S_OK;
    }
    STDMETHODIMP GetPeaks(LONGLONG position, LONG frames, float* buffer, LONG* read) override {
        const LONGLONG have = LONGLONG(peaks.size()) / channels;
        // With 2 channels and 10 floats there are 5 frames, so asking for 4 from position 3 reads
        // 2. Past the end the count is 0, still with S_OK, and the buffer is left alone.
        const LONGLONG n = std::max<LONGLONG>(0, std::min<LONGLONG>(frames, have - position));
        if (n > 0) std::memcpy(buffer, peaks.data() + size_t(position * channels), size_t(n * channels) * sizeof(float));
        *read = LONG(n);
        return S_OK;
    }

    STDMETHODIMP GetBlockFrames(LONG* f) override {
        if (blockFrames <= 0) return E_NOTIMPL;
        *f = blockFrames;
        return S_OK;
    }
    // Worked out from the frames when asked, as a source that keeps them would have them.
    STDMETHODIMP GetBlockPeaks(LONGLONG block, LONG blocks, float* buffer, LONG* read) override {
        if (blockFrames <= 0) return E_NOTIMPL;
        const LONGLONG have = LONGLONG(peaks.size()) / channels;
        // Rounded up so that a last, partial block counts: 10 frames in blocks of 4 make 3 blocks.
        const LONGLONG haveBlocks = (have + blockFrames - 1) / blockFrames;
        const LONGLONG n = std::max<LONGLONG>(0, std::min<LONGLONG>(blocks, haveBlocks - block));
        // Built at the first call and kept while the size fits, so a test that edits peaks without
        // changing the block count has to clear reduced.
        if (reduced.size() != size_t(haveBlocks * channels)) {
            reduced.assign(size_t(haveBlocks * channels), 0.0f);
            for (LONGLONG f = 0; f < have; ++f)
                for (LONG c = 0; c < channels; ++c) {
                    float& r = reduced[size_t((f / blockFrames) * channels + c)];
                    // Compares magnitudes, so -0.8 beats 0.5 and is stored as 0.8.
                    r = std::max(r, std::fabs(peaks[size_t(f * channels + c)]));
                }
        }
        if (n > 0) std::memcpy(buffer, reduced.data() + size_t(block * channels), size_t(n * channels) * sizeof(float));
        *read = LONG(n);
        return S_OK;
    }

    ULONG refs = 1;
    LONG blockFrames = 0;  // none: no reduced level
    LONGLONG startAt = 0;  // the position Start gives
    std::vector<float> reduced;
    bool started = false;
    LONG channels;
    std::vector<float> peaks;
    LONGLONG frame;
};

}  // namespace talvotest
