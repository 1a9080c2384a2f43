/*
 * Keeps a reference-counted context that lists the envelope streams bound to it, each at most
 * once, as plain pointers it never deletes.
 */
#include "model/TalvoTrackContext.h"

#include <algorithm>
#include <new>

CTalvoTrackContext* CTalvoTrackContext::Create(CSeq* project) { return new (std::nothrow) CTalvoTrackContext(project); }

ULONG CTalvoTrackContext::Release() {
    const ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
}

// A second bind succeeds without adding an entry; null and exhausted memory give FALSE.
BOOL CTalvoTrackContext::BindStream(CStream* stream) {
    if (!stream) return FALSE;
    if (IsBound(stream)) return TRUE;
    try {
        m_streams.push_back(stream);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

BOOL CTalvoTrackContext::IsBound(CStream* stream) const {
    return std::find(m_streams.begin(), m_streams.end(), stream) != m_streams.end() ? TRUE : FALSE;
}

void CTalvoTrackContext::ForgetStream(CStream* stream) { std::erase(m_streams, stream); }
