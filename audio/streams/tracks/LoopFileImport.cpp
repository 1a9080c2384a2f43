/*
 * Turns the name of a loop file into one clip that the caller owns, or null on failure.
 * LoadLoopFile tries the ordinary import first; when that fails for any reason but cancellation,
 * Decode has the file decoded into clips, keeps the first and marks it as one whole loop. Both
 * paths work on the services given at construction, of which the decoding one may be absent.
 */
#include "audio/streams/tracks/LoopFileImport.h"

#include <memory>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/clips/AudEventImp.h"
#include "audio/clips/AudFileConverter.h"
#include "audio/engine/EngineError.h"
#include "audio/files/refs/FileRef.h"
#include "audio/mediagraph/DecodedImport.h"
#include "foundation/DebugLog.h"

namespace {

// What the decoding import may take of a loop file: 30 seconds, in 100-ns units.
const LONGLONG kDecodedLoopLimit = 300000000;

}  // namespace

CAudClip* CLoopFileImport::LoadLoopFile(LPCWSTR name) {
    if (!name || !*name || !m_services.fileSys || !m_services.names || !m_services.table)
        return EngineFail(E_INVALIDARG), nullptr;
    std::unique_ptr<CAudClip> clip(CreateAudClip());
    if (!clip) return EngineFail(E_OUTOFMEMORY), nullptr;
    CAudFileConverter converter;
    converter.sourceFileSys = m_services.fileSys;
    converter.destFileSys = m_services.fileSys;
    converter.sourceName = name;
    converter.namer = m_services.names;
    converter.documentRate = m_services.rate;
    // Cleared first, so that an E_ABORT found after a failed import comes from this import and not
    // from an earlier call.
    SetLastEngineErrorWord(S_OK);
    if (clip->ImportFile(converter, *m_services.table, m_services.document, FALSE, nullptr, FALSE, TRUE))
        return clip.release();
    // A cancelled import is not tried again as a decoded one.
    if (PeekLastEngineErrorWord() == E_ABORT) return nullptr;
    return Decode(name);
}

CAudClip* CLoopFileImport::Decode(LPCWSTR name) {
    if (!m_services.decoded) {
        LogAbsentOnce(m_decodeLogged, g_audioEngineLog, "decoded import absent: a loop file the import cannot read cannot decode");
        return EngineFail(AUDERR_CLIP_FORMAT), nullptr;
    }
    std::vector<CAudClip*> clips;
    const HRESULT hr =
        ImportDecodedAudio(*m_services.decoded, name, &clips, 1, 24, FALSE, &kDecodedLoopLimit);
    // Ownership is taken before hr is looked at, so clips made ahead of a failure are freed too.
    std::unique_ptr<CAudClip> first(clips.empty() ? nullptr : clips.front());
    for (size_t i = 1; i < clips.size(); ++i) delete clips[i];
    if (FAILED(hr) || !first) return EngineFail(FAILED(hr) ? hr : E_FAIL), nullptr;
    // Held in memory whole, as an imported loop is.
    CAudSegment* segment = first->GetSegment(0);
    CFileRef* ref = segment ? segment->fileRef : nullptr;
    const LONG length = first->GetLength();
    // A range already held in memory is not loaded again; a clip without a file or frames is
    // refused here as well.
    if (!ref || length <= 0 || (!ref->IsRangePreloaded(0, length) && !ref->PreloadRange(0, length)))
        return EngineFail(E_OUTOFMEMORY), nullptr;
    MakeWholeLoop(*first);
    return first.release();
}
