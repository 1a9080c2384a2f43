/*
 * Keeps two views of the same bindings in step: an array from input note to packed display note,
 * and for each display note a list of packed input notes. SetBinding and RemoveBinding change both
 * views together, and cloning and loading go through SetBinding, so neither builds the reverse
 * lists itself. Lookups without a match fall back to the default note and default binding. Saving
 * writes only the array and the defaults as a blob, and loading fills a temporary layout that is
 * swapped in once the whole blob has been accepted.
 */
#include "model/PercLayout.h"

#include <new>
#include <utility>

#include "foundation/persist/LittleEndian.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"

namespace {

constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);
constexpr DWORD kBlobHeader = 7;
constexpr DWORD kBlobRecord = 5;

bool IsNote(LONG n) { return n >= 0 && n < static_cast<LONG>(CPercLayout::kNotes); }

using persistio::GetU32;
using persistio::PutU32;

}  // namespace

DWORD PackBinding(LONG note, LONG style1, LONG style2, LONG flag) {
    // Each value is cut to its low byte, so a note of -1 is kept as 0xFF. Note 60 with style 1 of
    // 2, style 2 of 0 and no flag gives 0x23C, which is 572, the initial default binding.
    return (static_cast<DWORD>(note) & 0xFF) | (static_cast<DWORD>(style1) & 0xFF) << 8 |
           (static_cast<DWORD>(style2) & 0xFF) << 16 | (flag == 1 ? 1u << 24 : 0u);
}

LONG UnpackBinding(DWORD value, LONG* style1, LONG* style2, LONG* flag) {
    if (style1) *style1 = static_cast<LONG>((value >> 8) & 0xFF);
    if (style2) *style2 = static_cast<LONG>((value >> 16) & 0xFF);
    if (flag) *flag = static_cast<LONG>((value >> 24) & 1);
    // The sign extension makes bytes from 128 up negative: 0xFF gives -1. IsNote then refuses such
    // a note when a loaded binding reaches SetBinding.
    return static_cast<signed char>(value & 0xFF);
}

CPercLayout::CPercLayout() : COVKPersistObject(PERSIST_CPercLayout.Tag()) {}

CPercLayout::~CPercLayout() = default;

CPercLayout* CPercLayout::Create() { return new (std::nothrow) CPercLayout(); }

CPercLayout* CPercLayout::Clone() const {
    CPercLayout* copy = Create();
    if (!copy) return nullptr;
    copy->m_nDefaultNote = m_nDefaultNote;
    copy->m_nDefaultBinding = m_nDefaultBinding;
    for (DWORD i = 0; i < kNotes; ++i) {
        if (!m_hasBinding[i]) continue;
        LONG s1 = 0, s2 = 0, flag = 0;
        const LONG display = UnpackBinding(m_bindings[i], &s1, &s2, &flag);
        if (!copy->SetBinding(static_cast<LONG>(i), display, s1, s2, flag)) {
            delete copy;
            return nullptr;
        }
    }
    return copy;
}

void CPercLayout::SwapContents(CPercLayout& other) {
    // Only swaps are used, which need no memory, so a finished layout can replace this one without
    // a failure halfway.
    for (DWORD i = 0; i < kNotes; ++i) {
        std::swap(m_hasBinding[i], other.m_hasBinding[i]);
        std::swap(m_bindings[i], other.m_bindings[i]);
        m_positions[i].swap(other.m_positions[i]);
    }
    std::swap(m_nDefaultNote, other.m_nDefaultNote);
    std::swap(m_nDefaultBinding, other.m_nDefaultBinding);
}

BOOL CPercLayout::SetBinding(LONG inputNote, LONG displayNote, LONG style1, LONG style2, LONG flag) {
    if (!IsNote(inputNote) || !IsNote(displayNote)) return FALSE;
    std::vector<DWORD>& position = m_positions[displayNote];
    try {
        position.reserve(position.size() + 1);
    } catch (...) {
        return FALSE;
    }
    // A note leaves its old display position before it joins the new one, so it stands in one list
    // only. Binding 36 to 60 and then to 62 takes 36 out of list 60 and puts it at the front of
    // list 62.
    RemoveBinding(inputNote);
    m_hasBinding[inputNote] = TRUE;
    m_bindings[inputNote] = PackBinding(displayNote, style1, style2, flag);
    // The list entry holds the input note in its low byte, where the array holds the display note;
    // RemoveBinding searches by that byte.
    position.insert(position.begin(), PackBinding(inputNote, style1, style2, flag));
    return TRUE;
}

BOOL CPercLayout::RemoveBinding(LONG inputNote) {
    if (!IsNote(inputNote) || !m_hasBinding[inputNote]) return FALSE;
    const LONG display = UnpackBinding(m_bindings[inputNote], nullptr, nullptr, nullptr);
    m_hasBinding[inputNote] = FALSE;
    m_bindings[inputNote] = 0;
    if (IsNote(display)) {
        std::vector<DWORD>& position = m_positions[display];
        for (auto it = position.begin(); it != position.end(); ++it) {
            if (static_cast<LONG>(*it & 0xFF) == inputNote) {
                position.erase(it);
                break;
            }
        }
        if (position.empty()) std::vector<DWORD>().swap(position);
    }
    return TRUE;
}

void CPercLayout::RemoveAll() {
    for (DWORD i = 0; i < kNotes; ++i) {
        m_hasBinding[i] = FALSE;
        m_bindings[i] = 0;
        std::vector<DWORD>().swap(m_positions[i]);
    }
}

BOOL CPercLayout::HasBinding(LONG inputNote) const { return IsNote(inputNote) && m_hasBinding[inputNote]; }
BOOL CPercLayout::HasPosition(LONG displayNote) const { return IsNote(displayNote) && !m_positions[displayNote].empty(); }

LONG CPercLayout::GetBinding(LONG inputNote, LONG* style1, LONG* style2, LONG* flag) const {
    const DWORD b = HasBinding(inputNote) ? m_bindings[inputNote] : m_nDefaultBinding;
    return UnpackBinding(b, style1, style2, flag);
}

LONG CPercLayout::GetPositionCount(LONG displayNote) const {
    // An empty position counts as 1 because GetNoteAtPosition answers index 0 there with the
    // default note, so a loop over the count still gets one note.
    return HasPosition(displayNote) ? static_cast<LONG>(m_positions[displayNote].size()) : 1;
}

LONG CPercLayout::GetNoteAtPosition(LONG displayNote, LONG index, LONG* style1, LONG* style2, LONG* flag) const {
    if (HasPosition(displayNote) && index >= 0 && index < static_cast<LONG>(m_positions[displayNote].size()))
        return UnpackBinding(m_positions[displayNote][static_cast<size_t>(index)], style1, style2, flag);
    UnpackBinding(m_nDefaultBinding, style1, style2, flag);
    return m_nDefaultNote;
}

LONG CPercLayout::GetBindingCount() const {
    LONG n = 0;
    for (DWORD i = 0; i < kNotes; ++i) n += m_hasBinding[i] ? 1 : 0;
    return n;
}

LONG CPercLayout::GetDefaultBinding(LONG* style1, LONG* style2, LONG* flag) const {
    return UnpackBinding(m_nDefaultBinding, style1, style2, flag);
}

void CPercLayout::SetDefaults(LONG note, LONG displayNote, LONG style1, LONG style2, LONG flag) {
    m_nDefaultNote = note;
    m_nDefaultBinding = PackBinding(displayNote, style1, style2, flag);
}

// Three bindings take 7 + 5 x 3 = 22 bytes; all 128 take 647, well under kMaxBlob.
DWORD CPercLayout::GetBlobSize() const { return kBlobHeader + kBlobRecord * static_cast<DWORD>(GetBindingCount()); }

BOOL CPercLayout::WriteBlob(BYTE* buffer, DWORD size) const {
    if (!buffer || size < GetBlobSize()) return FALSE;
    buffer[0] = static_cast<BYTE>(m_nDefaultNote);
    PutU32(buffer + 1, m_nDefaultBinding);
    const DWORD n = static_cast<DWORD>(GetBindingCount());
    buffer[5] = static_cast<BYTE>(n);
    buffer[6] = static_cast<BYTE>(n >> 8);
    BYTE* p = buffer + kBlobHeader;
    for (DWORD i = 0; i < kNotes; ++i) {
        if (!m_hasBinding[i]) continue;
        p[0] = static_cast<BYTE>(i);
        PutU32(p + 1, m_bindings[i]);
        p += kBlobRecord;
    }
    return TRUE;
}

BOOL CPercLayout::LoadLegacy(const BYTE* buffer, DWORD size) {
    if (!buffer || size < kBlobHeader) return FALSE;
    const DWORD n = static_cast<DWORD>(buffer[5]) | static_cast<DWORD>(buffer[6]) << 8;
    // The size must match the count exactly, so the loop below cannot read past the buffer. The
    // count has 16 bits, so the product cannot overflow: 65535 records give 327682 bytes.
    if (size != kBlobHeader + kBlobRecord * n) return FALSE;
    CPercLayout read;
    read.m_nDefaultNote = buffer[0];
    read.m_nDefaultBinding = GetU32(buffer + 1);
    for (DWORD i = 0; i < n; ++i) {
        const BYTE* p = buffer + kBlobHeader + kBlobRecord * i;
        LONG s1 = 0, s2 = 0, flag = 0;
        const LONG display = UnpackBinding(GetU32(p + 1), &s1, &s2, &flag);
        // A later record for the same input note replaces the earlier one. A refused record
        // returns before the swap.
        if (!read.SetBinding(p[0], display, s1, s2, flag)) return FALSE;
    }
    SwapContents(read);
    return TRUE;
}

STDMETHODIMP CPercLayout::Serialize(DWORD tag, CPersistArchive* archive) {
    if (PersistTagVersion(tag) != 0) return kUnknownVersion;
    if (archive->IsStoring()) {
        DWORD size = GetBlobSize();
        std::vector<BYTE> blob;
        try {
            blob.resize(size);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        WriteBlob(blob.data(), size);
        HRESULT hr = archive->SerializeDWord(&size);
        if (SUCCEEDED(hr)) hr = archive->SerializeBytes(size, blob.data());
        return hr;
    }
    DWORD size = 0;
    HRESULT hr = archive->SerializeDWord(&size);
    if (FAILED(hr)) return hr;
    // The size comes from the stream, so it is bounded and checked against the archive before it
    // sets the size of an allocation.
    if (size < kBlobHeader || size > kMaxBlob) return STG_E_DOCFILECORRUPT;
    hr = archive->CheckRemaining(size, 1);
    if (FAILED(hr)) return hr;
    std::vector<BYTE> blob;
    try {
        blob.resize(size);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    hr = archive->SerializeBytes(size, blob.data());
    if (FAILED(hr)) return hr;
    return LoadLegacy(blob.data(), size) ? S_OK : STG_E_DOCFILECORRUPT;
}
