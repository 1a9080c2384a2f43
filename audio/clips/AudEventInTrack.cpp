/*
 * Works out which timeline frames a placed clip covers. The length is the clip's own or, for a
 * looping clip that follows the tempo, an override or a value from the project's time converter;
 * the play range then cuts that span by the optional window. The window is the one counted
 * reference here, and copying, assignment and destruction all go through SetWindow to keep its
 * count right. The clip is a plain pointer and must stay alive while the placement is used.
 */
#include "audio/clips/AudEventInTrack.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/clips/AudClip.h"
#include "model/TimeInterfaces.h"
#include "model/engine/FxChain.h"

CAudEventInTrack::CAudEventInTrack(CAudClip* clip, LONG start, LONG lengthOverride)
    : m_clip(clip), m_start(start), m_lengthOverride(lengthOverride) {}

CAudEventInTrack::CAudEventInTrack(const CAudEventInTrack& other)
    : m_clip(other.m_clip), m_start(other.m_start), m_lengthOverride(other.m_lengthOverride) {
    SetWindow(other.m_window);
}

CAudEventInTrack& CAudEventInTrack::operator=(const CAudEventInTrack& other) {
    m_clip = other.m_clip;
    m_start = other.m_start;
    m_lengthOverride = other.m_lengthOverride;
    SetWindow(other.m_window);
    return *this;
}

CAudEventInTrack::~CAudEventInTrack() { SetWindow(nullptr); }

void CAudEventInTrack::SetWindow(IClipWindow* window) {
    if (window == m_window) return;
    // The new window is counted before the old one is released, in case that release drops the
    // last other hold on the new one.
    if (window) window->AddRef();
    IClipWindow* old = m_window;
    m_window = window;
    if (old) old->Release();
}

HRESULT CAudEventInTrack::GetWindow(IClipWindow** out) const {
    if (!out) return E_POINTER;
    *out = m_window;
    if (!m_window) return S_FALSE;
    m_window->AddRef();
    return S_OK;
}

void CAudEventInTrack::GetWindowId(GUID* id) const {
    if (!id) return;
    std::memset(id, 0, sizeof *id);
    if (m_window && FAILED(m_window->GetWindowId(id))) std::memset(id, 0, sizeof *id);
}

LONG CAudEventInTrack::GetLength(BOOL followTempo, const ClipTimeline* timeline) const {
    if (!m_clip) return 0;
    const LONG n = m_clip->GetLength();
    if (!followTempo || !timeline || !timeline->converter || !m_clip->GetLoopEnabled()) return n;
    // Zero means no override. Clips that do not loop have already returned their own length above.
    if (m_lengthOverride != 0) return m_lengthOverride;
    const LONG r = timeline->sampleRate;
    if (r < 1 || n <= 0) return n;
    // The clip's musical length from where it starts, measured back in seconds at this tempo.
    ITimeConvert* tc = timeline->converter;
    const LONGLONG at = tc->ToUTicks(double(m_start) / r, 0.0);
    const LONGLONG units = LONGLONG(std::trunc(double(n) * m_clip->GetUnitsPerFrame()));
    const double seconds = tc->ToSeconds(units, at);
    const double frames = std::trunc(seconds * r + 0.5);
    // The negated test also turns NaN into an empty length.
    if (!(frames >= 0.0)) return 0;
    return frames > 2147483647.0 ? 0x7FFFFFFF : LONG(frames);
}

BOOL CAudEventInTrack::GetPlayRange(LONG* start, LONG* end, const ClipTimeline* timeline) const {
    if (!start || !end) return FALSE;
    const LONG s = m_start;
    const LONG e = LONG(std::min<LONGLONG>(LONGLONG(s) + GetLength(TRUE, timeline), 0x7FFFFFFF));
    LONG ws = 0, we = 0;
    if (m_window && SUCCEEDED(m_window->GetWindowRange(&ws, &we))) {
        // For a span of 100 to 300, a window of 250 to 400 leaves 250 to 300, one of 400 to 500
        // gives 400 to 400, and one of 0 to 50 gives 50 to 50.
        if (ws < e && we > s) {
            *start = std::max(s, ws);
            *end = std::min(e, we);
        } else if (ws >= e) {
            *start = *end = ws;
        } else {
            *start = *end = we;
        }
        return TRUE;
    }
    *start = s;
    *end = e;
    return TRUE;
}

BOOL CAudEventInTrack::HasClipEffects() const {
    if (!m_window || m_window->GetClipEffectsState() != 1) return FALSE;
    IFxChain* chain = nullptr;
    if (FAILED(m_window->GetClipEffectsChain(&chain)) || !chain) return FALSE;
    const BOOL any = chain->GetCount() > 0;
    chain->Release();
    return any;
}
