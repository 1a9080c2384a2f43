#include "model/StreamLoopRemix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/persist/ArchiveFloat.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/TempoMap.h"
#include "model/XTime.h"

namespace {

constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);
constexpr LONGLONG kFixedBeat = 960LL * xtime::kFixedPerTick;

}  // namespace

CStreamLoopRemix::CStreamLoopRemix(CStream* stream)
    : COVKPersistObject(PERSIST_CStreamLoopRemix.Tag()), m_pStream(stream) {}

void CStreamLoopRemix::SetLooping(BOOL looping) {
    looping = looping ? TRUE : FALSE;
    if (looping == m_bLooping) return;
    IClip* clip = nullptr;
    if (m_pStream && SUCCEEDED(m_pStream->GetClip(&clip)) && clip) {
        if (CClip* object = dynamic_cast<CClip*>(clip)) object->SetLooping(looping);
        clip->Release();
    }
    m_bLooping = looping;
}

void CStreamLoopRemix::SetPitchRatio(double ratio) {
    m_dPitchRatio = std::isnan(ratio) ? 1.0 : std::clamp(ratio, 0.25, 4.0);
}

LONG CStreamLoopRemix::GetSemitones() const {
    const double s = std::floor(12.0 * std::log2(m_dPitchRatio) + 0.5);
    return static_cast<LONG>(std::clamp(s, -24.0, 24.0));
}

double CStreamLoopRemix::GetCents() const {
    const double exact = 12.0 * std::log2(m_dPitchRatio);
    const double s = std::floor(exact + 0.5);
    if (s < -24.0) return -50.0;
    if (s > 24.0) return 50.0;
    return std::floor((exact - s) * 10000.0 + 0.5) * 0.01;
}

BOOL CStreamLoopRemix::StreamHasAudio() const {
    if (!m_pStream) return FALSE;
    for (LONG i = 0; i < m_pStream->GetEventCount(); ++i) {
        const CEvent* e = m_pStream->GetEventAt(i);
        if (e && e->GetKind() == EventKind::WAVE) return TRUE;
    }
    return FALSE;
}

LONGLONG CStreamLoopRemix::ContentSpan() const {
    if (!m_pStream || m_pStream->GetEventCount() == 0) return 0;
    LONGLONG first = 0, end = 0;
    for (LONG i = 0; i < m_pStream->GetEventCount(); ++i) {
        const CEvent* e = m_pStream->GetEventAt(i);
        if (!e) continue;
        const LONGLONG start = e->GetFixedTicks();
        if (i == 0) first = end = start;
        end = std::max(end, start + static_cast<LONGLONG>(e->GetDurationTicks()) * xtime::kFixedPerTick);
    }
    return end - first;
}

LONG CStreamLoopRemix::GetSlicesPerLoop() const {
    if (!m_pStream) return 0;
    const BOOL audio = StreamHasAudio();
    const LONGLONG loop = m_bBeatMode && m_nBeats != 0 ? GetLoopLength() : 0;
    LONG counted = 0;
    LONGLONG first = 0;
    for (LONG i = 0; i < m_pStream->GetEventCount(); ++i) {
        const CEvent* e = m_pStream->GetEventAt(i);
        if (!e || (audio && e->GetKind() != EventKind::WAVE)) continue;
        if (counted == 0) first = e->GetFixedTicks();
        else if (loop > 0 && e->GetFixedTicks() - first >= loop) return counted;
        ++counted;
    }
    return counted;
}

LONGLONG CStreamLoopRemix::GetLoopLength() const {
    if (m_bBeatMode) return static_cast<LONGLONG>(m_nBeats) * kFixedBeat;
    if (m_bLooping && m_bMidiLoop) return ContentSpan();
    return 0;
}

LONG CStreamLoopRemix::EnableBeatMode(DWORD beats) {
    if (m_bLooping || !m_pStream || StreamHasAudio()) return 0;
    if (!m_pStream->DetachSharedEvents()) return 0;
    m_bMidiLoop = TRUE;
    m_bBeatMode = TRUE;
    SetLooping(TRUE);
    m_dPitchRatio = 1.0;
    m_nBeats = beats;
    m_bFollowPitch = FALSE;
    m_nRootNote = 0;
    CSeq* project = m_pStream->GetProject();
    if (CTempoMap* tempo = project ? project->GetTempoMap() : nullptr)
        if (tempo->GetCount() > 0) m_dSourceTempo = tempo->GetEntry(0).tempo / 100.0;
    m_pStream->SetLength(CXTime(project ? project->GetTimeServer() : nullptr, GetLoopLength()), 0);
    return 1;
}

LONG CStreamLoopRemix::DisableBeatMode() {
    if (!m_bBeatMode || !m_pStream) return 0;
    m_pStream->DetachSharedEvents();
    CSeq* project = m_pStream->GetProject();
    m_pStream->SetLength(CXTime(project ? project->GetTimeServer() : nullptr, GetLoopLength()), 0);
    m_bBeatMode = FALSE;
    SetLooping(FALSE);
    m_dPitchRatio = 1.0;
    m_bFollowPitch = FALSE;
    m_nRootNote = 0;
    m_bMidiLoop = FALSE;
    return 1;
}

STDMETHODIMP CStreamLoopRemix::Serialize(DWORD tag, CPersistArchive* ar) {
    const BOOL storing = ar->IsStoring();
    HRESULT hr = S_OK;
    switch (PersistTagVersion(tag)) {
    case 0: {
        BOOL* flags[] = {&m_bBeatMode, &m_bLooping, &m_bFollowPitch, &m_bReserved1, &m_bReserved2};
        BOOL read[5] = {};
        for (int i = 0; i < 5 && SUCCEEDED(hr); ++i) {
            read[i] = *flags[i];
            hr = ar->SerializeBool(&read[i]);
        }
        DWORD beats = m_nBeats, root = m_nRootNote, resolution = m_nSliceResolution, sensitivity = m_nTransientSensitivity;
        double tempo = m_dSourceTempo, ratio = m_dPitchRatio;
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&beats);
        if (SUCCEEDED(hr)) hr = SerializeFloatBits(ar, &tempo);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&root);
        if (SUCCEEDED(hr)) hr = SerializeFloatBits(ar, &ratio);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&resolution);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&sensitivity);
        DWORD n = static_cast<DWORD>(m_transients.size());
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&n);
        if (SUCCEEDED(hr) && !storing) hr = ar->CheckRemaining(n, 8);
        std::vector<Transient> transients;
        for (DWORD i = 0; i < n && SUCCEEDED(hr); ++i) {
            Transient t = storing ? m_transients[i] : Transient{0, 0.0f};
            hr = ar->SerializeDWord(&t.position);
            if (SUCCEEDED(hr)) hr = SerializeFloatBits(ar, &t.strength);
            if (SUCCEEDED(hr) && !storing) transients.push_back(t);
        }
        if (SUCCEEDED(hr)) hr = ar->SerializeChild(m_markers.GetPersistStreamInitFace());
        if (FAILED(hr)) return hr;
        if (!storing) {
            m_bBeatMode = read[0];
            m_bFollowPitch = read[2];
            m_bReserved1 = read[3];
            m_bReserved2 = read[4];
            SetLooping(read[1]);
            m_nBeats = beats;
            m_dSourceTempo = tempo;
            m_nRootNote = root;
            m_dPitchRatio = ratio;
            m_nSliceResolution = resolution;
            m_nTransientSensitivity = sensitivity;
            m_transients.swap(transients);
        }
        return S_OK;
    }
    case 1:
        return ar->SerializeBool(&m_bMidiLoop);
    case 2: {
        // Per-slice settings of one loop. A MIDI loop has none; an audio loop's records are read
        // over, since audio slices are not built.
        DWORD n = 0;
        if (storing) {
            if (m_bMidiLoop && m_pStream) {
                const LONGLONG loop = GetLoopLength();
                const LONG count = m_pStream->GetEventCount();
                const CEvent* first = count > 0 ? m_pStream->GetEventAt(0) : nullptr;
                n = static_cast<DWORD>(count);
                for (LONG i = 0; first && i < count && m_bBeatMode && m_nBeats; ++i) {
                    const CEvent* e = m_pStream->GetEventAt(i);
                    if (e && e->GetFixedTicks() - first->GetFixedTicks() >= loop) {
                        n = static_cast<DWORD>(i);
                        break;
                    }
                }
            }
            return ar->SerializeDWord(&n);
        }
        hr = ar->SerializeDWord(&n);
        if (FAILED(hr) || m_bMidiLoop || n == 0 || !m_pStream || m_pStream->GetEventCount() == 0) return hr;
        if (FAILED(hr = ar->CheckRemaining(n, 20))) return hr;
        for (DWORD i = 0; i < n && SUCCEEDED(hr); ++i) {
            BYTE record[20];
            hr = ar->SerializeBytes(sizeof record, record);
        }
        return hr;
    }
    default:
        return kUnknownVersion;
    }
}
