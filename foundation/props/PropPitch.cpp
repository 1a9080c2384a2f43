/*
 * Shows, reads and steps a note value by way of the shared note-name converter g_pitchStr. Parse
 * packs note and spelling into one integer, Format takes them apart again with the same key, and
 * Step goes back to a bare note number.
 */
#include "foundation/props/PropPitch.h"

#include "foundation/props/PitchStr.h"
#include "foundation/props/PropHelpers.h"
#include "platform/com/Variant.h"

CPropPitch::~CPropPitch() = default;

// A clone keeps value, key and source; its limits are the full note range.
CProperty* CPropPitch::Clone() const { return new (std::nothrow) CPropPitch(m_value, m_key, 0, 127, m_midiSource); }

BOOL CPropPitch::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

void CPropPitch::GetVariant(VARIANT* value) const { SetVariantI4(value, m_value); }

// Values above 127 are refused, so neither a spelling nor an any-octave class comes in this way.
BOOL CPropPitch::SetVariant(const VARIANT& value) { return VariantIntWithin(value, 0, 127, &m_value); }

BOOL CPropPitch::IsValidChar(WCHAR ch) const {
    WCHAR lower = ch >= u'A' && ch <= u'Z' ? static_cast<WCHAR>(ch + 32) : ch;
    if ((lower >= u'0' && lower <= u'9') || lower == u'-' || lower == u'+') return TRUE;
    for (LPCWSTR p = u"\"b #xabcdefg ?"; *p; ++p)
        if (*p == lower) return TRUE;
    return FALSE;
}

void CPropPitch::Format(CString& text) const {
    g_pitchStr.FormatNote(m_value & 0xFF, m_key, text, (m_value >> 8) & 0xFF);
}

void CPropPitch::FormatRaw(CString& text) const { text.Format(u"%d", m_value); }

BOOL CPropPitch::Parse(LPCWSTR text) {
    int spelling = 0;
    int note = g_pitchStr.ParseNote(text, TRUE, m_key, &spelling);
    if (note < 0) return FALSE;
    // Note 61 with spelling 2 is stored as 573; Format gets 61 and 2 back from it.
    m_value = note | spelling << 8;
    return TRUE;
}

void CPropPitch::Step(WCHAR key) {
    int32_t note = m_value & 0xFF;
    switch (key) {
        case u'+': if (note <= 126) note += 1; break;
        case u'-': if (note >= 1) note -= 1; break;
        case u']': if (note <= 115) note += 12; break;
        case u'[': if (note >= 12) note -= 12; break;
        default: return;
    }
    // This drops the spelling bits, which belonged to the old note.
    m_value = note;
}
