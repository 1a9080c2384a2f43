// The runner of an offline effect: processes part of one clip into a new wave file. The clip
// itself is never touched: taking the new audio into the clip (and undo of that) is the caller's
// business, so a failed or cancelled run leaves the clip as it was and no file behind.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "audio/dxframework/offline/AudFxImp.h"

// String id of the progress text of offline processing.
inline constexpr UINT kAudFxProgressText = 27002;

class CAudDocument;
class CAudProgressAdvise;
class CFileRefTable;
struct EngineMessage;
struct IFileRefDocument;
struct IFileSys;

namespace aud {
class CAudTrack;
}

// Names the new files of a run.
struct IAudFxFileNames {
    // A path for a new file of kind (3 processed or consolidated audio, 4 a processed clip, 5
    // plug-in output) named with the caller's text; without a text (or when none can be made
    // from it) a unique name that begins with prefix. FALSE when no name can be had.
    virtual BOOL MakeFileName(LONG kind, LPCWSTR nameText, LPCWSTR prefix, std::u16string* path) = 0;

protected:
    ~IAudFxFileNames() = default;
};

// The project's naming: the document's new-audio-file name with the text as the track's part,
// else a unique name with the prefix in the document's data folder.
// New files go to the document's folder; a project not saved yet has none of its own, and its
// files go to the engine's audio data folder (audioDataFolder). With neither no name is made: a
// bare name would land in whatever folder the process runs in, beside another process's.
class CAudFxDocumentNames final : public IAudFxFileNames {
public:
    explicit CAudFxDocumentNames(const CAudDocument& document, std::u16string audioDataFolder = {})
        : m_document(document), m_audioDataFolder(std::move(audioDataFolder)) {}
    BOOL MakeFileName(LONG kind, LPCWSTR nameText, LPCWSTR prefix, std::u16string* path) override;

private:
    const CAudDocument& m_document;
    std::u16string m_audioDataFolder;
    LONG m_counter = 0;
};

// What a run over a track needs around it.
struct AudFxRun {
    IFileSys* fileSys = nullptr;
    CFileRefTable* files = nullptr;        // where the new files' references are made
    IFileRefDocument* document = nullptr;  // the document they are made for
    IAudFxFileNames* names = nullptr;
    CAudProgressAdvise* progress = nullptr;  // may be null
};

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
    // [start, end) of the track (end -1: the track's audio end): every clip that meets the range
    // is processed there, clips without the loop flag first, then looping ones; the results go
    // to one new file per distinct format and the clips take them in only once every clip is
    // done and every file finished. A failure or cancel leaves every clip as it was and no new
    // file. Analysis-only engines write nothing and change no clip.
    virtual BOOL Apply(const AudFxRun& run, aud::CAudTrack& track, LPCWSTR nameText, LONG start, LONG end);
    BOOL IsCancelled() const { return m_cancelled; }
    // The engine's "DitherAlgorithm" for outputs below 24 bits (0, the default: none).
    void SetDitherAlgorithm(LONG algorithm) { m_ditherAlgorithm = algorithm; }
    // The engine's "ImportBitDepth" (0: none, the clip's own), for engines that want it.
    void SetImportBitDepth(LONG bits) { m_importBitDepth = bits; }
    // The format a clip of this format is written in.
    WAVEFORMATEX WrittenFormat(const WAVEFORMATEX& input) const;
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
    // The track run; with measuring, each clip is first measured (over at most measureFrames of
    // its range when that is positive) with *measuring set.
    BOOL ApplyTrack(const AudFxRun& run, aud::CAudTrack& track, LPCWSTR nameText, LONG start, LONG end,
                    BOOL* measuring, LONGLONG measureSeconds);
    BOOL m_cancelled = FALSE;
    LONG m_ditherAlgorithm = 0;
    LONG m_importBitDepth = 0;

private:
    std::unique_ptr<CAudFxImp> m_engine;
};
