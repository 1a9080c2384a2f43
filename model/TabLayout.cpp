/*
 * Holds a track's string tuning and tablature options, converts between notes and frets, and loads
 * the setup from two formats. Both loaders fill a scratch layout that starts as a copy of this one
 * and copy it back only after the whole record has been read and checked, so a failed load changes
 * nothing. The note array holds string 1 at index 0, and the string count tells how many of its
 * slots are in use.
 */
#include "model/TabLayout.h"

#include <cstring>
#include <new>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "platform/mfc/File.h"

namespace {

constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);
constexpr LONG kStatusOk = 22;
constexpr LONG kStatusBadData = 4;
// Aligned at the low end: a layout growing to n strings takes its new notes from the last n
// entries, so six strings begin at 64 and seven at 69.
constexpr signed char kDefaultTuning[CTabLayout::kMaxStrings] = {90, 69, 64, 59, 55, 50, 45, 40};

// One little-endian i32 of a legacy record; a short read sets the status to 4.
LONG ReadLegacyInt(CFile* file, LONG* status) {
    BYTE b[4] = {};
    // After the first failure nothing more is read, so a caller can read a run of fields and test
    // the status once at the end.
    if (*status == kStatusOk && file->Read(b, 4) != 4) *status = kStatusBadData;
    return static_cast<LONG>(static_cast<DWORD>(b[0]) | static_cast<DWORD>(b[1]) << 8 | static_cast<DWORD>(b[2]) << 16 |
                             static_cast<DWORD>(b[3]) << 24);
}

}  // namespace

CTabLayout::CTabLayout() : COVKPersistObject(PERSIST_CTabLayout.Tag()) {}

CTabLayout::~CTabLayout() = default;

CTabLayout* CTabLayout::Create() { return new (std::nothrow) CTabLayout(); }

// Clone and both loaders copy through here; a field left out would keep its default in a clone and
// its old value after a load.
void CTabLayout::CopyFieldsFrom(const CTabLayout& o) {
    m_bOption0 = o.m_bOption0;
    m_bEnabled = o.m_bEnabled;
    m_nOption1 = o.m_nOption1;
    m_nOption2 = o.m_nOption2;
    m_nOption3 = o.m_nOption3;
    m_nOption4 = o.m_nOption4;
    m_nFirstStringChannel = o.m_nFirstStringChannel;
    m_bSkipChannel10 = o.m_bSkipChannel10;
    m_nStrings = o.m_nStrings;
    std::memcpy(m_stringNotes, o.m_stringNotes, sizeof m_stringNotes);
    m_nExtra = o.m_nExtra;
}

CTabLayout* CTabLayout::Clone() const {
    CTabLayout* copy = Create();
    if (copy) copy->CopyFieldsFrom(*this);
    return copy;
}

void CTabLayout::SetOptions(LONG option1, LONG option2, LONG option3, LONG firstChannel, BOOL skipChannel10, LONG option4) {
    m_nOption1 = option1;
    m_nOption2 = option2;
    m_nOption3 = option3;
    // The loaders store the channel as read, so CTabChannelMap makes the same change from 9 to 10
    // itself.
    m_nFirstStringChannel = (skipChannel10 && firstChannel == 9) ? 10 : firstChannel;
    m_bSkipChannel10 = skipChannel10;
    m_nOption4 = option4;
}

void CTabLayout::SetStringCount(LONG n) {
    if (n > kMaxStrings) n = kMaxStrings;
    if (n < 0) n = 0;
    const LONG c = m_nStrings;
    // At most one of the two loops runs. Going from 6 strings to 8 inserts 90 at index 0 and 69 at
    // index 1, above the old 64.
    for (LONG i = 0; i < n - c; ++i) InsertStringNote(i, kDefaultTuning[kMaxStrings - n + i]);
    for (LONG i = 0; i < c - n; ++i) RemoveStringNote(0);
    m_nStrings = n;
}

LONG CTabLayout::GetStringNote(LONG s) const {
    if (s < 1 || s > kMaxStrings || s > m_nStrings) return 0;
    return m_stringNotes[s - 1];
}

void CTabLayout::SetStringNote(LONG s, LONG note) {
    if (s < 1 || s > kMaxStrings || s > m_nStrings || note >= 128) return;
    m_stringNotes[s - 1] = static_cast<signed char>(note);
}

// Moves the notes from position on one slot down, the eighth into the spare slot, and leaves the
// string count to the caller. Removing at the same position brings the eighth note back.
void CTabLayout::InsertStringNote(LONG position, LONG note) {
    if (position < 0 || position >= kMaxStrings) return;
    for (LONG i = kMaxStrings; i > position; --i) m_stringNotes[i] = m_stringNotes[i - 1];
    m_stringNotes[position] = static_cast<signed char>(note);
}

void CTabLayout::RemoveStringNote(LONG position) {
    if (position < 0 || position >= kMaxStrings) return;
    for (LONG i = position; i < kMaxStrings; ++i) m_stringNotes[i] = m_stringNotes[i + 1];
    m_stringNotes[kMaxStrings] = 0;
}

BOOL CTabLayout::CopyStringNotes(std::vector<LONG>* out) const {
    if (!out) return FALSE;
    try {
        for (LONG s = 1; s <= m_nStrings; ++s) out->push_back(m_stringNotes[s - 1]);
    } catch (...) {
        return FALSE;
    }
    return TRUE;
}

LONG CTabLayout::FretOfPitch(const CTabLayout* layout, LONG note, LONG string) {
    if (!layout || layout->m_nStrings <= 0 || string < 1 || string > layout->m_nStrings) return -1;
    // Worked in 64 bits so that an extreme note cannot overflow the subtraction. On an open 64,
    // note 69 is fret 5; note 86 would be fret 22, past the default highest of 21, and gives -1.
    const LONGLONG fret = static_cast<LONGLONG>(note) - layout->GetStringNote(string);
    return fret >= 0 && fret <= layout->GetHighestFret() ? static_cast<LONG>(fret) : -1;
}

LONG CTabLayout::PitchOfFret(const CTabLayout* layout, LONG fret, LONG string) {
    // Unlike FretOfPitch this does not test the highest fret, only that the resulting note is 0 to
    // 127.
    if (!layout || fret < 0 || string < 1 || string > layout->m_nStrings) return -1;
    const LONGLONG pitch = static_cast<LONGLONG>(layout->GetStringNote(string)) + fret;
    // A damaged tuning can hold a negative open note.
    return pitch >= 0 && pitch <= 127 ? static_cast<LONG>(pitch) : -1;
}

BOOL CTabLayout::LoadLegacy(CFile* file, LONG* status) {
    if (!file || !status) return FALSE;
    CTabLayout read;
    // The copy keeps m_nExtra, which the record does not hold, and gives SetStringCount the
    // present tuning to work from.
    read.CopyFieldsFrom(*this);
    read.m_bOption0 = ReadLegacyInt(file, status);
    read.m_bEnabled = ReadLegacyInt(file, status);
    read.m_nOption1 = ReadLegacyInt(file, status);
    read.m_nOption2 = ReadLegacyInt(file, status);
    read.m_nOption3 = ReadLegacyInt(file, status);
    read.m_nOption4 = ReadLegacyInt(file, status);
    read.m_nFirstStringChannel = ReadLegacyInt(file, status);
    read.m_bSkipChannel10 = ReadLegacyInt(file, status);
    const LONG n = ReadLegacyInt(file, status);
    if (*status != kStatusOk) return FALSE;
    if (n < 0 || n > kMaxStrings) {
        *status = kStatusBadData;
        return FALSE;
    }
    read.SetStringCount(n);
    // Only the low byte of a note is kept: a stored 200 becomes -56, which is why PitchOfFret
    // checks for a negative result.
    for (LONG s = 0; s < n; ++s) read.m_stringNotes[s] = static_cast<signed char>(ReadLegacyInt(file, status));
    if (*status != kStatusOk) return FALSE;
    CopyFieldsFrom(read);
    return TRUE;
}

STDMETHODIMP CTabLayout::Serialize(DWORD tag, CPersistArchive* archive) {
    if (PersistTagVersion(tag) != 0) return kUnknownVersion;
    if (archive->IsStoring()) {
        HRESULT hr = archive->SerializeBool(&m_bEnabled);
        if (FAILED(hr) || !m_bEnabled) return hr;
        hr = archive->SerializeBool(&m_bOption0);
        if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&m_nOption1);
        if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&m_nOption2);
        if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&m_nOption3);
        if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&m_nOption4);
        if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&m_nFirstStringChannel);
        if (SUCCEEDED(hr)) hr = archive->SerializeBool(&m_bSkipChannel10);
        if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&m_nStrings);
        for (LONG s = 0; SUCCEEDED(hr) && s < m_nStrings; ++s) {
            // The archive transfers a 32-bit value, so the one-byte note goes through a LONG.
            LONG note = m_stringNotes[s];
            hr = archive->SerializeDWord(&note);
        }
        return hr;
    }

    BOOL enabled = FALSE;
    HRESULT hr = archive->SerializeBool(&enabled);
    if (FAILED(hr)) return hr;
    if (!enabled) {
        m_bEnabled = FALSE;  // nothing else is stored for a layout not in use
        return S_OK;
    }
    CTabLayout read;
    read.CopyFieldsFrom(*this);
    read.m_bEnabled = enabled;
    // The count goes to a local because SetStringCount compares it with the old count in read; it
    // must also be checked before it limits the loop over m_stringNotes.
    LONG n = 0;
    hr = archive->SerializeBool(&read.m_bOption0);
    if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&read.m_nOption1);
    if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&read.m_nOption2);
    if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&read.m_nOption3);
    if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&read.m_nOption4);
    if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&read.m_nFirstStringChannel);
    if (SUCCEEDED(hr)) hr = archive->SerializeBool(&read.m_bSkipChannel10);
    if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&n);
    if (FAILED(hr)) return hr;
    if (n < 0 || n > kMaxStrings) return STG_E_DOCFILECORRUPT;
    read.SetStringCount(n);
    for (LONG s = 0; s < n; ++s) {
        LONG note = 0;
        hr = archive->SerializeDWord(&note);
        if (FAILED(hr)) return hr;
        read.m_stringNotes[s] = static_cast<signed char>(note);
    }
    CopyFieldsFrom(read);
    return S_OK;
}
