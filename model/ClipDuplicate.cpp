/*
 * Copies a clip by duplicating its streams onto a target track and gathering the copies under one
 * clip object. DuplicateThroughClip enters from a single stream, Duplicate picks the leading
 * stream on the source track, and DuplicateStreams does the work. The map links each source stream
 * to its copy and is how the caller finds the results.
 */
#include <algorithm>

#include "foundation/PtrToPtrDict.h"
#include "model/ClipObject.h"
#include "model/Seq.h"
#include "model/SeqEffectsBin.h"
#include "model/TalvoTrackContext.h"
#include "model/engine/ClipEffects.h"
#include "model/engine/ProjectServices.h"
#include "model/Stream.h"
#include "model/Track.h"

HRESULT CClip::DuplicateStreams(CStream* first, const std::vector<CStream*>& streams, CTrack* target,
                                LONG copyMode, LONG kind, CPtrToPtrDict* map, LONG effectsMode) {
    if (!first || !target) return E_INVALIDARG;
    // Works on its own list, since Duplicate passes the clip's live m_streams.
    std::vector<CStream*> all = streams;
    if (std::find(all.begin(), all.end(), first) == all.end()) all.insert(all.begin(), first);
    const int storeMode = copyMode == 1 ? 2 : 1;
    IClip* newClip = nullptr;
    HRESULT hr = S_OK;
    for (CStream* s : all) {
        if (s->GetCreationKind() != CStream::kListedClip) continue;
        if (kind == 1 && s != first) continue;
        CStream* made = s->Duplicate(target, storeMode, 1, newClip, 2);
        if (!made) {
            hr = E_FAIL;
            break;
        }
        // The first copy is made with no clip given; its clip is then handed to the later ones, so
        // they join it. The reference is released at the end.
        if (!newClip) made->GetClip(&newClip);
        if (map) map->SetAt(reinterpret_cast<FWCELL>(s), reinterpret_cast<FWCELL>(made));
    }
    IClip* sourceClip = nullptr;
    first->GetClip(&sourceClip);
    CClip* source = dynamic_cast<CClip*>(sourceClip);
    CClip* copy = dynamic_cast<CClip*>(newClip);
    // A copy that shares the source's clip object keeps its effects untouched. Otherwise mode 0
    // strips them, mode 2 makes them anew, and other modes leave them as duplication did.
    if (source && copy && copy != source) {
        if (effectsMode == 0) {
            copy->ReleaseEffects();
            copy->m_effectsKind = 0;
            copy->m_effectsChunk.clear();
        } else if (effectsMode == 2) {
            const HRESULT fx = copy->RecreateEffectsFrom(source);
            if (FAILED(fx) && SUCCEEDED(hr)) hr = fx;
            CSeq* project = target->GetProject();
            if (copy->m_effects && project) {
                ProjectServicesOf(project).clipEffects->AttachPlugInsToHost(project, copy->m_effects->GetChain());
                copy->RefreshTrackRoute();
            }
        }
    }
    if (sourceClip) sourceClip->Release();
    if (newClip) newClip->Release();
    return hr;
}

HRESULT CClip::Duplicate(CTrack* track, CTrack* target, LONG copyMode, LONG kind, CPtrToPtrDict* map,
                         LONG effectsMode) {
    if (!map) return E_POINTER;
    map->RemoveAll();
    CStream* first = nullptr;
    for (CStream* s : m_streams)
        if (s->GetCreationKind() == CStream::kListedClip && s->GetTrack() == track) {
            first = s;
            break;
        }
    if (!first) return E_INVALIDARG;
    return DuplicateStreams(first, m_streams, target, copyMode, kind, map, effectsMode);
}

CStream* CStream::DuplicateThroughClip(CTrack* target, LONG copyMode, LONG kind, CPtrToPtrDict* map) {
    if (!map) return nullptr;
    CClip* clip = dynamic_cast<CClip*>(m_clipObject.clip);
    if (!clip || FAILED(clip->Duplicate(GetTrack(), target, copyMode, kind, map))) return nullptr;
    FWCELL copy = 0;
    // With kind 1 only the leading stream on the track is copied, so another stream of the clip
    // finds no entry and gets null.
    return map->Lookup(reinterpret_cast<FWCELL>(this), &copy) ? reinterpret_cast<CStream*>(copy) : nullptr;
}
