/*
 * Creates patterns and carries them to and from a persist archive. Serialize makes the same field
 * calls for storing and loading, picked by the version in the tag, so the order of calls in each
 * case is the stored layout and must not change. Version 0 holds the phrase itself; the later
 * versions add settings, a text and a flag, with filler between them.
 */
#include "model/VxPattern.h"

#include <new>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "platform/win/Sync.h"

namespace {
constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);
constexpr int kMaxNameChars = 80;
constexpr DWORD kMaxVersion = 5;

// A word written as -1 and dropped when read.
HRESULT FillerWord(CPersistArchive* ar) {
    DWORD v = 0xFFFFFFFF;
    return ar->SerializeDWord(&v);
}
}  // namespace

CVxPattern::CVxPattern(WORD index, DWORD mode)
    : COVKPersistObject(PERSIST_CVxPattern.Tag(), &m_lock, 0), m_nMode(mode), m_wIndex(index) {
    // The base constructor has already been given the address of this lock, but the lock can be
    // entered only from here on.
    InitializeCriticalSection(&m_lock);
}

CVxPattern::~CVxPattern() { DeleteCriticalSection(&m_lock); }

HRESULT CVxPattern::Create(WORD index, DWORD mode, CVxPattern** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) CVxPattern(index, mode);
    return *out ? S_OK : E_OUTOFMEMORY;
}

CString CVxPattern::GetName() const {
    if (!m_strName.IsEmpty()) return m_strName;
    CString name;
    name.Format(u"Pattern %d", static_cast<int>(m_wIndex) + 1);
    return name;
}

BOOL CVxPattern::AddEvent(const CMfxEvent& e) {
    try {
        m_events.push_back(e);
    } catch (...) {
        // A failed push_back leaves the list as it was, so the pattern stays usable after FALSE.
        return FALSE;
    }
    return TRUE;
}

STDMETHODIMP CVxPattern::Serialize(DWORD tag, CPersistArchive* ar) {
    const BOOL storing = ar->IsStoring();
    HRESULT hr = S_OK;
    switch (PersistTagVersion(tag)) {
    case 0: {
        WORD index = m_wIndex;  // a loaded pattern keeps the index it was made with
        hr = ar->SerializeWord(&index);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&m_nLength);
        CString name = m_strName;
        if (SUCCEEDED(hr)) hr = ar->SerializeString(&name);
        if (SUCCEEDED(hr) && !storing) m_strName = name.GetLength() > kMaxNameChars ? name.Left(kMaxNameChars) : name;
        // When storing, this is the count to write; when loading, the stored count overwrites it
        // and drives the loop below.
        DWORD n = static_cast<DWORD>(m_events.size());
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&n);
        // Each event is a chunk of at least its 12-byte header.
        if (SUCCEEDED(hr) && !storing) hr = ar->CheckRemaining(n, 12);
        if (FAILED(hr)) return hr;
        if (storing) {
            for (CMfxEvent& e : m_events)
                if (FAILED(hr = ar->SerializeChild(e.GetPersistStreamInitFace()))) return hr;
            return S_OK;
        }
        std::vector<CMfxEvent> loaded;
        for (DWORD i = 0; i < n; ++i) {
            CMfxEvent e;
            if (FAILED(hr = ar->SerializeChild(e.GetPersistStreamInitFace()))) return hr;
            try {
                loaded.push_back(e);
            } catch (...) {
                return E_OUTOFMEMORY;
            }
        }
        // Reached only after every event was read: a failure part way keeps the old list, and a
        // success replaces it rather than appending to it.
        m_events.swap(loaded);
        return S_OK;
    }
    case 1: {
        // A local word: it is stored as 0, and whatever is read into it is dropped.
        DWORD zero = 0;
        return ar->SerializeDWord(&zero);
    }
    case 2:
        return ar->SerializeDWord(&m_nSetting1);
    case 3:
        // The stored order differs from the order of the members in the class. Loading this
        // version also replaces the mode given to Create, while version 0 leaves the index alone.
        hr = ar->SerializeDWord(&m_nSetting4);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&m_nMode);
        if (SUCCEEDED(hr)) hr = FillerWord(ar);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&m_nSetting2);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&m_nSetting3);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&m_nSetting5);
        return hr;
    case 4:
        return ar->SerializeString(&m_strText2);
    case kMaxVersion:
        hr = ar->SerializeBool(&m_bFlag);
        for (int i = 0; i < 4 && SUCCEEDED(hr); ++i) hr = FillerWord(ar);
        return hr;
    default:
        return kUnknownVersion;
    }
}
