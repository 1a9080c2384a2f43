// The runner of an offline effect: processes part of one clip into a new wave file. The clip
// itself is never touched: taking the new audio into the clip (and undo of that) is the caller's
// business, so a failed or cancelled run leaves the clip as it was and no file behind.
#pragma once

#include <memory>
#include <string>

#include "audio/dxframework/offline/AudFxImp.h"

class CAudProgressAdvise;
struct EngineMessage;
struct IFileSys;

class CAudFx {
public:
    explicit CAudFx(CAudFxImp* engine) : m_engine(engine) {}
    virtual ~CAudFx() = default;
    CAudFx(const CAudFx&) = delete;
    CAudFx& operator=(const CAudFx&) = delete;

    // [from, to) of the clip, as offsets from its start (to -1: the clip's end), into a new wave
    // file at path of the clip's format (an analysis-only engine writes none). Progress goes to the
    // sink (may be null) after every block; a refusal there cancels. FALSE with the engine's last
    // error set on failure (none on a cancel: IsCancelled tells).
    virtual BOOL ApplyToClip(IFileSys* fileSys, const CAudClip& clip, LPCWSTR path, LONG from, LONG to,
                             CAudProgressAdvise* progress);
    BOOL IsCancelled() const { return m_cancelled; }
    // The engine's "DitherAlgorithm" for outputs below 24 bits (0, the default: none).
    void SetDitherAlgorithm(LONG algorithm) { m_ditherAlgorithm = algorithm; }
    CAudFxImp* Engine() const { return m_engine.get(); }

protected:
    // The clip's format for the job, and the clamped range; FALSE (error set) when unusable.
    BOOL PrepareJob(const CAudClip& clip, LONG* from, LONG* to, CAudFxJob* job);
    // One pass of the engine over the job's range: blocks read, processed and, when fileSys is
    // given, written to path. passes: how many passes the run makes (for the progress range),
    // index: which one this is.
    BOOL RunPass(IFileSys* fileSys, const CAudClip& clip, LPCWSTR path, CAudFxJob& job, EngineMessage& message,
                 int index, int passes);
    // A measuring pass (with *measuring set) over the range, then the writing pass.
    BOOL ApplyMeasured(IFileSys* fileSys, const CAudClip& clip, LPCWSTR path, LONG from, LONG to, LONG measureTo,
                       CAudProgressAdvise* progress, BOOL* measuring);
    BOOL m_cancelled = FALSE;
    LONG m_ditherAlgorithm = 0;

private:
    std::unique_ptr<CAudFxImp> m_engine;
};
