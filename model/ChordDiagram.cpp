/*
 * Holds a chord's name and one array of byte pairs, finger at 2*i and fret at 2*i+1, which the
 * diagram owns. The count and the array change together, so a count above zero has an array of
 * twice that size behind it. Making, copying and loading report short memory by their result and
 * do not throw.
 */
#include "model/ChordDiagram.h"

#include <cstring>
#include <new>

#include "foundation/persist/PersistArchive.h"
#include "model/EventKinds.h"

CChordDiagram* CChordDiagram::Create() {
    CChordDiagram* d = new (std::nothrow) CChordDiagram;
    if (d && !d->SetName(u"C")) {
        delete d;
        return nullptr;
    }
    return d;
}

CChordDiagram* CChordDiagram::Clone() const {
    CChordDiagram* d = new (std::nothrow) CChordDiagram;
    if (!d) return nullptr;
    bool ok = true;
    try {
        d->m_name = m_name;
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    // The count is set only once the pairs exist, so a failed copy can be deleted like any other.
    if (ok && m_count) {
        d->m_pairs = new (std::nothrow) BYTE[2 * m_count];
        ok = d->m_pairs != nullptr;
        if (ok) {
            std::memcpy(d->m_pairs, m_pairs, 2 * m_count);
            d->m_count = m_count;
        }
    }
    if (!ok) {
        delete d;
        return nullptr;
    }
    return d;
}

CChordDiagram::~CChordDiagram() { delete[] m_pairs; }

BOOL CChordDiagram::SetName(LPCWSTR name) {
    try {
        m_name = name ? name : u"";
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

BOOL CChordDiagram::SetStringCount(DWORD n) {
    delete[] m_pairs;
    m_pairs = nullptr;
    m_count = 0;
    if (n == 0) return TRUE;
    // Checked before the size is worked out: 256 strings need 512 bytes, so 2 * n cannot overflow.
    if (n > kMaxStrings) return FALSE;
    m_pairs = new (std::nothrow) BYTE[2 * n];
    if (!m_pairs) return FALSE;
    // A byte of 0xFF reads back as the signed value -1, which is kNone for finger and fret alike.
    std::memset(m_pairs, 0xFF, 2 * n);
    m_count = n;
    return TRUE;
}

HRESULT CChordDiagram::Serialize(WORD version, CPersistArchive* archive) {
    if (!archive) return E_POINTER;
    if (version != 0) return E_EVENT_VERSION;
    if (archive->IsStoring()) {
        HRESULT hr = archive->SerializeString(&m_name);
        DWORD count = m_count;
        if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&count);
        if (SUCCEEDED(hr) && m_count) hr = archive->SerializeBytes(2 * m_count, m_pairs);
        return FAILED(hr) ? hr : S_OK;
    }
    // Read everything first: a damaged diagram leaves this one as it was.
    CString name;
    DWORD count = 0;
    HRESULT hr = archive->SerializeString(&name);
    if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&count);
    if (FAILED(hr)) return hr;
    // The count comes from the file, so it is checked against the limit and the remaining data
    // before it sizes an allocation.
    if (count > kMaxStrings) return STG_E_READFAULT;
    hr = archive->CheckRemaining(count, 2);
    if (FAILED(hr)) return hr;
    BYTE* pairs = nullptr;
    if (count) {
        pairs = new (std::nothrow) BYTE[2 * count];
        if (!pairs) return E_OUTOFMEMORY;
        hr = archive->SerializeBytes(2 * count, pairs);
        if (FAILED(hr)) {
            delete[] pairs;
            return hr;
        }
    }
    // Nothing below can fail, so the old pairs may go now.
    delete[] m_pairs;
    m_pairs = pairs;
    m_count = count;
    m_name = std::move(name);
    return S_OK;
}
