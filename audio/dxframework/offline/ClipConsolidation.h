// Rewriting the audio the project's clips play: consolidation copies only the used parts of
// every referenced file into new files, one per format; conversion copies them at another sample
// width, with dither where precision is lost. The command collects the clips, then runs. Every
// new file is written and finished before any clip changes; the clips then take their new
// segments all at once, and a failure or cancel before that changes no clip and deletes the new
// files.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "audio/dxframework/offline/AudFx.h"

class CAudClip;
class CAudDocument;

class CClipConsolidation {
public:
    explicit CClipConsolidation(const AudFxRun& run) : m_run(run) {}

    // Consolidate: external files are left as they are.
    BOOL BeginConsolidate();
    // Convert to targetBits (16, 24, or 32 for float), external files included. ditherAlgorithm:
    // the engine's dither (0 none) where precision is lost, when dither is set.
    BOOL BeginConvert(LPCWSTR baseName, LONG targetBits, BOOL dither, LONG ditherAlgorithm);
    BOOL CollectClip(CAudClip* clip);
    // The project's audio document (may be null): a conversion that succeeds sets its record and
    // render bit depths to the target width.
    void SetAudioDocument(CAudDocument* document) { m_audioDocument = document; }
    // FALSE with the engine's last error (E_ABORT for a cancel).
    BOOL RunConsolidation();
    void ResetConsolidation();
    LONG GetMode() const { return m_mode; }
    BOOL IsCancelled() const { return m_cancelled; }

    // The chunk of frames one transfer moves for frames of the given bytes (both buffers hold
    // 524288 bytes).
    static LONG ChunkFrames(LONG frameBytes);

private:
    struct Used;
    // Whether the clip segment's file takes part.
    bool Takes(const class CFileRef* ref) const;

    AudFxRun m_run;
    LONG m_mode = 0;
    BOOL m_includeExternal = FALSE;
    std::u16string m_baseName;
    LONG m_targetBits = 16;
    BOOL m_dither = TRUE;
    LONG m_ditherAlgorithm = 0;
    BOOL m_cancelled = FALSE;
    std::vector<CAudClip*> m_collected;
    CAudDocument* m_audioDocument = nullptr;
};
