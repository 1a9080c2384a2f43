/*
 * Moves pitches onto the notes of a scale, which is a root plus a bit mask of degrees. The mask is
 * unfolded into a list of semitones; Snap measures from the pitch to each of them, down and up,
 * and lets the program-wide resolve method choose. Changes to the scale end in Publish, which
 * packs switch, root and mask into one atomic word, and SnapKeyByWord snaps from such a word with
 * the same arithmetic and without the object. The list and the word both derive from the mask, so
 * a change of mask must renew both.
 */
#include "model/PitchSnapper.h"

#include <atomic>
#include <new>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/SeqEngineSettings.h"
#include "model/Track.h"

namespace {

constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);
constexpr const WCHAR* kResolveKey = u"ResolveMethod";

constexpr LONG kSemitoneOfBit[17] = {0, 1, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 8, 9, 10, 10, 11};
// Some semitones have two bits, and this table names one of them, so the way back need not give
// the same bit: bit 1 gives semitone 1, which gives bit 2.
constexpr LONG kBitOfSemitone[12] = {0, 2, 3, 5, 6, 7, 8, 10, 11, 13, 15, 16};
constexpr const WCHAR* kRootNames[12] = {u"C", u"C#", u"D", u"D#", u"E", u"F", u"F#", u"G", u"G#", u"A", u"A#", u"B"};

std::atomic<LONG> g_resolveMethod{SNAP_NEAREST};

LONG Mod12(LONG v) { return ((v % 12) + 12) % 12; }
bool IsKey(LONG v) { return v >= 0 && v <= 127; }

}  // namespace

CPitchSnapper::CPitchSnapper() : COVKPersistObject(PERSIST_CPitchSnapper.Tag()), m_strScaleName(u"Chromatic") {}

CPitchSnapper::~CPitchSnapper() = default;

CPitchSnapper* CPitchSnapper::Create() {
    g_resolveMethod = GetSeqOptionInt(kResolveKey, SNAP_NEAREST);
    CPitchSnapper* s = nullptr;
    // The scale's name is a member of its own, whose allocation throws.
    try {
        s = new (std::nothrow) CPitchSnapper();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!s) return nullptr;
    if (!SemitonesOf(s->m_nScaleMask, &s->m_vSemitones)) {
        delete s;
        return nullptr;
    }
    return s;
}

STDMETHODIMP CPitchSnapper::QueryInterface(REFIID riid, void** object) {
    // This id yields the object pointer itself, which OfNotation casts straight back from void;
    // the two types must stay the same.
    if (object && riid == IID_PitchSnapperObject) {
        *object = this;
        AddRef();
        return S_OK;
    }
    return COVKPersistObject::QueryInterface(riid, object);
}

CPitchSnapper* CPitchSnapper::OfTrack(const CTrack* track) { return OfNotation(track ? track->GetPitchSnapper() : nullptr); }

CPitchSnapper* CPitchSnapper::OfNotation(ITrackNotation* notation) {
    IPersistStreamInit* face = notation ? notation->GetPersistFace() : nullptr;
    void* found = nullptr;
    if (!face || FAILED(face->QueryInterface(IID_PitchSnapperObject, &found)) || !found) return nullptr;
    auto* snapper = static_cast<CPitchSnapper*>(found);
    // The reference is given back at once, so the result is borrowed and must not outlive whatever
    // else holds the object.
    snapper->Release();
    return snapper;
}

CPitchSnapper* CPitchSnapper::Clone() const {
    CPitchSnapper* s = nullptr;
    // The scale's name is a member of its own, whose allocation throws.
    try {
        s = new (std::nothrow) CPitchSnapper();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!s) return nullptr;
    try {
        s->m_vSemitones = m_vSemitones;
        s->m_strScaleName = m_strScaleName;
    } catch (...) {
        delete s;
        return nullptr;
    }
    s->m_bEnabled = m_bEnabled;
    s->m_nRoot = m_nRoot;
    s->m_nScaleMask = m_nScaleMask;
    s->Publish();
    return s;
}

LONG CPitchSnapper::GetResolveMethod() { return g_resolveMethod; }

void CPitchSnapper::SetResolveMethod(LONG method) {
    g_resolveMethod = method;
    SetSeqOptionInt(kResolveKey, method);
}

LONG CPitchSnapper::DegreeBitToSemitone(LONG bit) { return bit >= 0 && bit < 17 ? kSemitoneOfBit[bit] : 0; }
LONG CPitchSnapper::SemitoneToDegreeBit(LONG semitone) { return semitone >= 0 && semitone < 12 ? kBitOfSemitone[semitone] : 0; }
LPCWSTR CPitchSnapper::GetRootNameOf(LONG root) { return root >= 0 && root < 12 ? kRootNames[root] : kRootNames[0]; }

BOOL CPitchSnapper::SemitonesOf(DWORD mask, std::vector<LONG>* out) {
    std::vector<LONG> list;
    try {
        for (LONG bit = 0; bit < static_cast<LONG>(kDegreeCount); ++bit)
            if (mask & (1u << bit)) list.push_back(kSemitoneOfBit[bit]);
    } catch (...) {
        return FALSE;
    }
    out->swap(list);
    return TRUE;
}

BOOL CPitchSnapper::SetScale(LPCWSTR name, DWORD mask) {
    std::vector<LONG> list;
    if (!SemitonesOf(mask, &list)) return FALSE;
    // The steps that need memory come first, so a failure returns before the list, the mask or the
    // play word changes.
    try {
        m_strScaleName = name ? name : u"";
    } catch (...) {
        return FALSE;
    }
    m_vSemitones.swap(list);
    m_nScaleMask = mask;
    Publish();
    return TRUE;
}

BOOL CPitchSnapper::SetScaleMask(DWORD mask) {
    if (!SemitonesOf(mask, &m_vSemitones)) return FALSE;
    m_nScaleMask = mask;
    Publish();
    return TRUE;
}

BOOL CPitchSnapper::IsInScale(LONG pitch) const {
    const LONG p = Mod12(pitch);
    for (LONG a : m_vSemitones)
        if (Mod12(a + m_nRoot) == p) return TRUE;
    return FALSE;
}

BOOL CPitchSnapper::Move(LONG method, LONG pitch, LONG down, LONG up, LONG* out) {
    switch (method) {
    case SNAP_UP: *out = pitch + up; return TRUE;
    case SNAP_DOWN: *out = pitch - down; return TRUE;
    // An equal distance goes up: pitch 61 between 60 and 62 becomes 62.
    case SNAP_NEAREST: *out = down < up ? pitch - down : pitch + up; return TRUE;
    default: return FALSE;
    }
}

BOOL CPitchSnapper::Snap(LONG* pitch) const { return SnapAmong(m_vSemitones.data(), m_vSemitones.size(), m_nRoot, pitch); }

BOOL CPitchSnapper::SnapAmong(const LONG* semitones, size_t count, LONG root, LONG* pitch) {
    if (!pitch || count == 0) return FALSE;
    const LONG p = Mod12(*pitch);
    LONG down = 0x7FFFFFFF, up = 0x7FFFFFFF;
    for (size_t i = 0; i < count; ++i) {
        const LONG c = Mod12(semitones[i] + root);
        // A pitch already in the scale succeeds unchanged, even under a method that Move does not
        // know.
        if (c == p) return TRUE;
        // With semitones 0, 4 and 7 on root 0, pitch 65 is 5 within the octave: the nearest note
        // below is 1 away and the nearest above is 2 away. SNAP_NEAREST gives 64 and SNAP_UP gives
        // 67.
        const LONG d = Mod12(p - c), u = Mod12(c - p);
        if (d < down) down = d;
        if (u < up) up = u;
    }
    const LONG method = g_resolveMethod;
    LONG moved = 0;
    if (!Move(method, *pitch, down, up, &moved)) return FALSE;
    // Only a pitch that began in 0..127 is held to it. With semitone 0 alone on root 0, SNAP_UP
    // would take 127 to 132, so it goes down 7 to 120.
    if (IsKey(*pitch) && !IsKey(moved)) {
        // Past either end of the key range the note goes the other way instead.
        moved = moved > 127 ? *pitch - down : *pitch + up;
        if (!IsKey(moved)) return FALSE;
    }
    *pitch = moved;
    return TRUE;
}

void CPitchSnapper::Publish() {
    const DWORD mask = m_nScaleMask & ((1u << kDegreeCount) - 1);
    // Zero means that nothing is to be snapped: disabled or an empty mask. Otherwise the top bit
    // is set, the root sits above the mask bits, and Mod12 keeps it within the four bits that
    // SnapKeyByWord reads. One store means that a reader never sees a new root with an old mask.
    const DWORD word = m_bEnabled && mask ? 0x80000000u | static_cast<DWORD>(Mod12(m_nRoot)) << kDegreeCount | mask : 0;
    m_playWord.store(word, std::memory_order_release);
}

DWORD CPitchSnapper::PlayWordOf(const CTrack* track) {
    const CPitchSnapper* snapper = OfTrack(track);
    return snapper ? snapper->GetPlayWord() : 0;
}

BOOL CPitchSnapper::SnapKeyByWord(DWORD word, LONG* key) {
    if (!(word & 0x80000000u) || !key) return FALSE;
    LONG semitones[kDegreeCount];
    size_t count = 0;
    for (DWORD bit = 0; bit < kDegreeCount; ++bit)
        if (word & (1u << bit)) semitones[count++] = kSemitoneOfBit[bit];
    return SnapAmong(semitones, count, static_cast<LONG>(word >> kDegreeCount & 0xF), key);
}

LONG CPitchSnapper::SnapPitch(LONG* pitch) const {
    // Unlike Snap, which ignores the switch, this answers 0 for a snapped pitch and 1 when the
    // pitch is left alone.
    if (!m_bEnabled || m_vSemitones.empty()) return 1;
    return Snap(pitch) ? 0 : 1;
}

LONG CPitchSnapper::SnapEvent(CEvent* event) const {
    if (!event || !m_bEnabled || m_vSemitones.empty() || event->GetKind() != EventKind::NOTE) return 1;
    LONG key = event->GetKey();
    if (!Snap(&key)) return 1;
    event->SetKey(key);
    event->data2 = static_cast<BYTE>(event->data2 % 128);
    return 0;
}

LONG CPitchSnapper::FilterPitches(const std::vector<LONG>& in, std::vector<LONG>* out) const {
    if (!out) return 1;
    try {
        if (!m_bEnabled || m_vSemitones.empty()) {
            *out = in;
            return 1;
        }
        for (LONG pitch : in)
            if (Snap(&pitch)) out->push_back(pitch);
    } catch (...) {
        return 1;
    }
    return 0;
}

STDMETHODIMP CPitchSnapper::Serialize(DWORD tag, CPersistArchive* archive) {
    if (PersistTagVersion(tag) != 0) return kUnknownVersion;
    if (archive->IsStoring()) {
        // The order here is the stream's format and matches the reads below: switch, root, name,
        // mask. The semitones are not stored, since the mask gives them.
        HRESULT hr = archive->SerializeDWord(&m_bEnabled);
        if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&m_nRoot);
        if (SUCCEEDED(hr)) hr = archive->SerializeString(&m_strScaleName);
        if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&m_nScaleMask);
        return hr;
    }
    // A failed read or a root outside 0..11 returns before any member changes.
    BOOL enabled = FALSE;
    LONG root = 0;
    CString name;
    DWORD mask = 0;
    HRESULT hr = archive->SerializeDWord(&enabled);
    if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&root);
    if (SUCCEEDED(hr)) hr = archive->SerializeString(&name);
    if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&mask);
    if (FAILED(hr)) return hr;
    if (root < 0 || root > 11) return STG_E_DOCFILECORRUPT;
    std::vector<LONG> list;
    if (!SemitonesOf(mask, &list)) return E_OUTOFMEMORY;
    m_bEnabled = enabled;
    m_nRoot = root;
    m_strScaleName = name;
    m_nScaleMask = mask;
    m_vSemitones.swap(list);
    Publish();
    return S_OK;
}
