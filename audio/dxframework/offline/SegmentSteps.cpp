/*
 * Runs the part of a segment from the caller's position onwards through an effect engine: file
 * frames are read into the job's buffer, processed in place or into a second buffer, and appended
 * to the file the output callback supplies. The destination record is set up before the first
 * piece, and its length grows with each write. An empty remainder, silence the engine passes
 * through and counting runs return early without touching a file.
 */
#include "audio/dxframework/offline/SegmentSteps.h"

#include <algorithm>
#include <cstring>

#include "audio/clips/AudEventImp.h"
#include "audio/dxframework/offline/AudFxOutput.h"
#include "audio/engine/EngineError.h"
#include "audio/files/refs/FileRef.h"

BOOL ProcessSegmentPiece(const CAudSegment& segment, CAudFxImp& engine, AudFxPieceContext& context, LONG* position,
                         AudFxPieceRecord* destination) {
    if (!context.job || !position || !destination) return EngineFail(E_INVALIDARG), FALSE;
    CAudFxJob& job = *context.job;
    // A negative segment length counts as zero, since clamp needs an upper bound that is not below
    // the lower one.
    const LONG offset = std::clamp<LONG>(*position, 0, std::max<LONG>(segment.length, 0));
    LONG remaining = segment.length - offset;
    *position = segment.length;
    if (remaining <= 0) return TRUE;
    const BOOL inPlace = engine.IsInPlace();
    const BOOL analysis = engine.IsAnalysisOnly();
    IFile* file = segment.fileRef && segment.fileStart >= 0 ? segment.fileRef->GetFile() : nullptr;
    const LONG cur = segment.fileStart + offset;
    const LONG end = cur + remaining;

    if (!file && engine.PassesSilence()) {
        // It stays silent, at the length the effect makes of it.
        if (!context.splitOnly && !analysis) {
            destination->output = nullptr;
            destination->fileStart = 0;
            destination->length = engine.GetOutputLength(remaining);
        }
        if (context.position) *context.position += remaining;
        return TRUE;
    }
    if (context.splitOnly) {
        if (context.total) *context.total += remaining;
        return TRUE;
    }
    const size_t frameBytes = job.format.nBlockAlign;
    const LONG capacity = job.Capacity();
    if (capacity <= 0) return EngineFail(E_UNEXPECTED), FALSE;
    const LONG piece = std::min(capacity, remaining);
    if (file) {
        if (FAILED(segment.fileRef->Reopen())) return FALSE;
    } else {
        // Silence read as zeros: the whole buffer, whatever the frame's size.
        std::memset(job.input.data(), 0, size_t(capacity) * frameBytes);
    }
    CAudFxOutputFile* output = nullptr;
    if (!analysis) {
        output = context.output ? context.output(job.Written()) : nullptr;
        if (!output) return EngineFail(AUDERR_FILE_106), FALSE;
        destination->output = output;
        // The output may already hold frames of earlier segments, so this record starts at its
        // present end.
        destination->fileStart = output->GetFrames();
        destination->length = 0;
    }
    const BOOL reversed = engine.IsReversed();
    LONGLONG done = 0;
    while (remaining > 0) {
        const LONG n = std::min(piece, remaining);
        job.frames = n;
        // Reversed engines take the last piece first. With cur 100, 250 frames remaining and
        // pieces of 100, the reads start at 250, 150 and 100, the last one 50 frames long;
        // forwards they start at 100, 200 and 300.
        const LONG at = reversed ? cur + remaining - n : end - remaining;
        if (file) {
            if (file->Read(at, AUDFILE_SEEK_BEGIN, job.input.data(), n) != n) return EngineFail(AUDERR_FILE_105), FALSE;
        } else if (inPlace) {
            // An in-place engine wrote over the zeros of the last piece.
            std::memset(job.input.data(), 0, size_t(n) * frameBytes);
        }
        // The file start cancels out, so a silent segment also gets its true place in the clip.
        job.current = context.clipOffset + (at - segment.fileStart);
        if (!AudFxProcessBlock(engine, job)) {
            // A failure that is already recorded is kept; the general code is set only when there
            // is none.
            if (SUCCEEDED(PeekLastEngineErrorWord())) EngineFail(E_FAIL);
            return FALSE;
        }
        if (output) {
            const std::vector<BYTE>& result = inPlace ? job.input : job.output;
            if (FAILED(output->Write(result.data(), job.frames))) return FALSE;
            // The record counts job.frames as it stands after processing, while progress below
            // counts input frames.
            destination->length += job.frames;
        }
        if (context.position) *context.position += n;
        done += n;
        remaining -= n;
        if (context.progress && !context.progress(done)) return FALSE;
    }
    return TRUE;
}
