/*
 * Runs an effect engine over a range of a clip, block by block, and writes the result to a new
 * file. PrepareJob checks the range and format and sizes the buffers; RunPass then reads each
 * block, lets the engine process it, brings it to the written layout and appends it. One CAudFxJob
 * carries buffers, positions and dither state through these steps and, when the effect has to
 * measure first, through both passes. A refusal from the progress message ends the run with
 * m_cancelled set.
 */
#include "audio/dxframework/offline/AudFx.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/clips/AudClip.h"
#include "audio/dxframework/offline/AudFxOutput.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/SampleConverters.h"
#include "audio/files/Interfaces.h"

namespace {


// WAVE_FORMAT_EXTENSIBLE does not count as float here, so PrepareJob swaps it for a plain tag
// before any samples are converted.
bool IsFloatFormat(const WAVEFORMATEX& f) { return f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT; }

// count samples of src, laid out as f, into dst as floats on the +-1 scale times gain.
BOOL SamplesToFloat(float* dst, const BYTE* src, const WAVEFORMATEX& f, LONG count, double gain) {
    switch (f.wBitsPerSample) {
    // The gain is folded into the scale, so samples are multiplied once: 16384 at gain 1 becomes
    // 0.5.
    case 16: ConvertInt16ToFloat(dst, src, count, gain / 32768.0); return TRUE;
    case 24: ConvertInt24ToFloat(dst, src, count, gain / 8388608.0); return TRUE;
    case 32:
        if (!IsFloatFormat(f)) {
            // Integer samples are scaled as integers, never taken for floats.
            ConvertInt32ToFloat(dst, src, count, gain / 2147483648.0);
            return TRUE;
        }
        std::memmove(dst, src, size_t(count) * 4);
        if (gain != 1.0)
            for (LONG i = 0; i < count; ++i) dst[i] = float(dst[i] * gain);
        return TRUE;
    default: return FALSE;
    }
}

// count samples of src into dst laid out as f, rounded and clipped.
BOOL FloatToSamples(BYTE* dst, const float* src, const WAVEFORMATEX& f, LONG count) {
    const int channels = f.nChannels;
    switch (f.wBitsPerSample) {
    case 16: ConvertFloatToInt16(dst, src, count, 32768.0, channels, 2 * channels); return TRUE;
    case 24: ConvertFloatToInt24(dst, src, count, 8388608.0, channels, 3 * channels); return TRUE;
    case 32:
        if (!IsFloatFormat(f)) {
            for (LONG i = 0; i < count; ++i) {
                const double v = std::nearbyint(double(src[i]) * 2147483648.0);
                // Casting a double outside the int32 range is undefined, so the limits are tested
                // first. A sample of 1.0 scales to 2147483648, one too many, and becomes
                // INT32_MAX; NaN becomes 0.
                const int32_t x = std::isnan(v) ? 0 : v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : int32_t(v);
                std::memcpy(dst + size_t(i) * 4, &x, 4);
            }
            return TRUE;
        }
        std::memmove(dst, src, size_t(count) * 4);
        return TRUE;
    default: return FALSE;
    }
}

// The sample rate is not compared: nothing here resamples, only the shape of the frames matters.
bool SameLayout(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
    return a.nChannels == b.nChannels && a.wBitsPerSample == b.wBitsPerSample && a.nBlockAlign == b.nBlockAlign &&
           IsFloatFormat(a) == IsFloatFormat(b);
}

}  // namespace

// Any depth other than 16, 24 or 32 returns the input format unchanged. Stereo at 44100 Hz and 24
// bits gives a block align of 6 and 264600 bytes a second.
WAVEFORMATEX AudFxFormatAtDepth(const WAVEFORMATEX& input, LONG bits) {
    if (bits != 16 && bits != 24 && bits != 32) return input;
    WAVEFORMATEX f = input;
    f.wFormatTag = WORD(bits == 32 ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM);
    f.wBitsPerSample = WORD(bits);
    f.nBlockAlign = WORD(f.nChannels * (bits / 8));
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    f.cbSize = 0;
    return f;
}

LONG CAudFxJob::Capacity() const {
    if (capacity > 0) return capacity;
    // Without a set capacity it follows from the input buffer, less one spare frame: 400 bytes of
    // 4-byte frames give 99.
    return format.nBlockAlign ? LONG(input.size() / format.nBlockAlign) - 1 : 0;
}

BOOL CAudFxJob::ToFloat(double gain) {
    const LONG count = frames * Channels();
    if (count <= 0) return TRUE;
    try {
        // The scratch buffer grows but never shrinks, so later blocks reuse it.
        if (scratch.size() < size_t(count)) scratch.resize(size_t(count));
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY), FALSE;
    }
    return SamplesToFloat(scratch.data(), input.data(), format, count, gain);
}

// Turns the floats in scratch into the written layout, in the output block or back in the input
// block, and records that layout in produced. SettleLayout then sees that the block needs no
// second conversion.
BOOL CAudFxJob::FromFloat(BOOL intoOutput) {
    const WAVEFORMATEX& f = Written();
    const int channels = f.nChannels;
    const LONG count = frames * channels;
    if (count <= 0) return TRUE;
    std::vector<BYTE>& target = intoOutput ? output : input;
    if (target.size() < size_t(frames) * f.nBlockAlign || scratch.size() < size_t(count)) return FALSE;
    // Dither has to come before the rounding in FloatToSamples and changes scratch itself. Only
    // depths below 24 bits get it; 16-bit output passes 24 - 16 = 8.
    if (f.wBitsPerSample < 24 && !Dither(scratch.data(), count, 24 - f.wBitsPerSample, channels, f.nSamplesPerSec))
        return FALSE;
    if (!FloatToSamples(target.data(), scratch.data(), f, count)) return FALSE;
    produced = f;
    return TRUE;
}

// Converts the block from the layout the engine left it in to the written one, by way of scratch.
// Depth and sample type can change, the channel count cannot: a difference there fails unless the
// block has no frames.
BOOL CAudFxJob::SettleLayout(BOOL inPlace) {
    const WAVEFORMATEX& f = Written();
    const WAVEFORMATEX& from = produced.nBlockAlign ? produced : format;
    if (SameLayout(from, f)) return TRUE;
    const LONG count = frames * from.nChannels;
    if (count <= 0 || from.nChannels != f.nChannels) return count <= 0;
    std::vector<BYTE>& block = inPlace ? input : output;
    // The same block is read in the old layout and rewritten in the new one, so it must hold the
    // wider of the two.
    if (block.size() < size_t(frames) * std::max(from.nBlockAlign, f.nBlockAlign)) return FALSE;
    try {
        if (scratch.size() < size_t(count)) scratch.resize(size_t(count));
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY), FALSE;
    }
    return SamplesToFloat(scratch.data(), block.data(), from, count, 1.0) && FromFloat(!inPlace);
}

BOOL AudFxProcessBlock(CAudFxImp& engine, CAudFxJob& job) {
    // Assumes the engine's own output format until FromFloat says otherwise. It must be set before
    // Process, or a layout recorded during processing would be overwritten.
    engine.GetOutputFormat(job.format, &job.produced);
    if (!engine.Process(job)) return FALSE;
    // An analysis-only engine's block is never written to a file, so its layout does not matter.
    return engine.IsAnalysisOnly() || job.SettleLayout(engine.IsInPlace());
}

BOOL CAudFxJob::Dither(float* samples, LONG count, LONG bits, LONG channels, DWORD sampleRate) {
    if (!samples) return FALSE;
    // An algorithm outside 1 to 4 means no dither: the samples stay as they are and the call
    // succeeds.
    if (ditherer.algorithm < 1 || ditherer.algorithm > 4) return TRUE;
    DitherFloatBuffer(&ditherer, samples, count, bits, channels, sampleRate);
    return TRUE;
}

WAVEFORMATEX CAudFx::WrittenFormat(const WAVEFORMATEX& input) const {
    WAVEFORMATEX out{};
    m_engine->GetOutputFormat(input, &out);
    // 0 keeps the clip's own depth.
    return m_engine->WantsImportBitDepth() ? AudFxFormatAtDepth(out, m_importBitDepth) : out;
}

// Clamps the range to the clip (-1 or a too large end means the clip's end) and fills the job's
// format, capacity and buffers. An empty range is accepted, and the callers return early on it.
BOOL CAudFx::PrepareJob(const CAudClip& clip, LONG* from, LONG* to, CAudFxJob* job) {
    const LONG length = clip.GetLength();
    if (*to == -1 || *to > length) *to = length;
    *from = std::max<LONG>(*from, 0);
    if (*from > *to) return EngineFail(E_INVALIDARG), FALSE;
    WAVEFORMATEXTENSIBLE ext{};
    WAVEFORMATEX& f = ext.Format;
    if (!clip.GetImp() || !clip.GetImp()->CopyWaveFormat(&f, sizeof ext) || f.nChannels == 0)
        return EngineFail(AUDERR_CLIP_FORMAT), FALSE;
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        f.wFormatTag = WORD(clip.IsFloat() ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM);
        f.cbSize = 0;
    }
    // The block buffers are sized for the format's own frames, so wide frames fit as well.
    if (f.nBlockAlign == 0 || f.nBlockAlign != f.nChannels * ((f.wBitsPerSample + 7) / 8))
        return EngineFail(AUDERR_CLIP_FORMAT), FALSE;
    job->format = f;
    job->written = WrittenFormat(f);
    job->ditherer.algorithm = m_ditherAlgorithm;
    // Never below AUDFX_BLOCK, even for an engine whose output is shorter than its input. With
    // 4-byte frames the 32 spare bytes add 8 frames, less one: the capacity is block + 7.
    const LONG block = std::max<LONG>(m_engine->GetOutputLength(AUDFX_BLOCK), AUDFX_BLOCK);
    // As many frames as the input block holds (its 32 spare bytes are frames too).
    job->capacity = LONG((size_t(block) * f.nBlockAlign + 32) / f.nBlockAlign) - 1;
    try {
        WAVEFORMATEX out{};
        m_engine->GetOutputFormat(f, &out);
        // Every buffer holds its frames in the widest of the layouts the block passes through.
        const size_t wide = std::max({f.nBlockAlign, out.nBlockAlign, job->written.nBlockAlign});
        job->input.assign((size_t(job->capacity) + 1) * wide, 0);
        // The spare bytes add at most 31 frames to the capacity, at one byte a frame, so block +
        // 32 frames hold a full input block.
        if (!m_engine->IsInPlace()) job->output.assign((size_t(block) + 32) * wide, 0);
        job->scratch.assign(size_t(job->capacity) * f.nChannels, 0.0f);
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY), FALSE;
    }
    return TRUE;
}

// Takes the job's [start, end) through the engine once. Without a file system or path the blocks
// are processed and nothing is written, which is how the measuring pass runs.
BOOL CAudFx::RunPass(IFileSys* fileSys, const CAudClip& clip, LPCWSTR path, CAudFxJob& job, EngineMessage& message,
                     int index, int passes) {
    CAudFxImp& engine = *m_engine;
    const LONG total = job.end - job.start;
    job.total = total;
    job.done = 0;
    CAudFxOutputFile out;
    const LONG outLength = engine.GetOutputLength(total);
    const bool writes = fileSys && path && !engine.IsAnalysisOnly() && outLength > 0;
    if (writes && FAILED(out.Create(fileSys, path, job.Written(), outLength))) return FALSE;
    InitDitherState(&job.ditherer, FALSE);
    engine.SetClipOrigin(0);  // a clip on its own: positions from its start
    if (!engine.BeginClip(clip, job.start, job.end)) return EngineFail(E_FAIL), FALSE;
    // Progress runs over all passes of the run; the positions are kept within 32 bits.
    const LONGLONG whole = LONGLONG(total) * passes;
    // With 2000000000 frames and two passes, whole is 4000000000 and range is capped at
    // 2147483647; the second pass then starts at 1073741823, half way.
    const LONG range = LONG(std::min<LONGLONG>(whole, 0x7FFFFFFF));
    const LONG block = job.Capacity();
    const BOOL reversed = engine.IsReversed();
    // An empty measuring range skips the loop, and with it the division by whole, which would be
    // zero.
    while (job.done < total) {
        const LONG at = LONG((LONGLONG(index) * total + job.done) * range / whole);
        if (!EngineMessageAsk(message, at, range)) {
            m_cancelled = TRUE;
            return FALSE;
        }
        const LONG n = std::min(block, total - job.done);
        // A reversed engine gets its blocks from the end of the range: 100 frames in blocks of 40
        // are read as [60, 100), [20, 60), [0, 20).
        const LONG blockStart = reversed ? job.end - job.done - n : job.start + job.done;
        if (!clip.ReadFrames(blockStart, blockStart + n, job.input.data())) return EngineFail(AUDERR_FILE_105), FALSE;
        job.current = blockStart;
        job.frames = n;
        if (!AudFxProcessBlock(engine, job)) {
            // Gives a failure that left no error code a general one, and keeps a code that is
            // already set.
            if (SUCCEEDED(PeekLastEngineErrorWord())) EngineFail(AUDERR_CLIP_FORMAT);
            return FALSE;
        }
        job.done += n;
        if (writes) {
            const std::vector<BYTE>& result = engine.IsInPlace() ? job.input : job.output;
            // The file gets job.frames, which the engine can change through its reference to the
            // job, while progress moves by n, the frames read.
            if (FAILED(out.Write(result.data(), job.frames))) return FALSE;
        }
    }
    if (writes && FAILED(out.Finish())) return FALSE;
    return TRUE;
}

BOOL CAudFx::ApplyToClip(IFileSys* fileSys, const CAudClip& clip, LPCWSTR path, LONG from, LONG to,
                         CAudProgressAdvise* progress) {
    m_cancelled = FALSE;
    if (!m_engine) return EngineFail(E_FAIL), FALSE;
    if (!m_engine->IsAnalysisOnly() && (!fileSys || !path || !*path)) return EngineFail(E_INVALIDARG), FALSE;
    CAudFxJob job;
    if (!PrepareJob(clip, &from, &to, &job)) return FALSE;
    // Nothing to process counts as success, and no file is created.
    if (from == to) return TRUE;
    job.start = from;
    job.end = to;
    EngineMessage message;
    EngineMessageInitFromResource(message, progress, kAudFxProgressText, 1);
    const BOOL ok = RunPass(fileSys, clip, path, job, message, 0, 1);
    EngineMessageShow(message);
    return ok;
}

// Runs the engine twice over the clip: first over [from, measureTo) without a file and with
// *measuring TRUE, then over the whole range, writing the result. Each pass takes half of the
// progress, whatever its length.
BOOL CAudFx::ApplyMeasured(IFileSys* fileSys, const CAudClip& clip, LPCWSTR path, LONG from, LONG to, LONG measureTo,
                           CAudProgressAdvise* progress, BOOL* measuring) {
    m_cancelled = FALSE;
    if (!m_engine || !measuring) return EngineFail(E_FAIL), FALSE;
    if (!fileSys || !path || !*path) return EngineFail(E_INVALIDARG), FALSE;
    CAudFxJob job;
    if (!PrepareJob(clip, &from, &to, &job)) return FALSE;
    if (from == to) return TRUE;
    // For the range 100 to 500, a measureTo of 900 becomes 500, 50 becomes 100 (nothing measured)
    // and a negative one measures the whole range.
    measureTo = measureTo < 0 ? to : std::clamp(measureTo, from, to);
    EngineMessage message;
    EngineMessageInitFromResource(message, progress, kAudFxProgressText, 1);
    *measuring = TRUE;
    job.start = from;
    job.end = measureTo;
    BOOL ok = RunPass(nullptr, clip, nullptr, job, message, 0, 2);
    *measuring = FALSE;
    // The flag is already cleared here, also after a failed or cancelled measuring pass; the
    // writing pass runs only if measuring succeeded.
    if (ok) {
        job.start = from;
        job.end = to;
        ok = RunPass(fileSys, clip, path, job, message, 1, 2);
    }
    EngineMessageShow(message);
    return ok;
}
