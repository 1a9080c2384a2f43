/*
 * Keeps a string whose typed length is limited, and converts line breaks on the way in and out for
 * lyrics. Parse tests the length before it stores, so a refused text leaves the old one in place.
 * The shared base turns stepping off and lets every character through.
 */
#include "foundation/props/PropText.h"

#include "foundation/props/PropHelpers.h"
#include "platform/com/Variant.h"
#include "platform/win/Text.h"

// ---- shared --------------------------------------------------------------------------------

CPropTextBase::~CPropTextBase() = default;

BOOL CPropTextBase::CanSpin() const { return FALSE; }

BOOL CPropTextBase::IsText() const { return TRUE; }

void CPropTextBase::GetVariant(VARIANT* value) const { SetVariantText(value, m_text); }

BOOL CPropTextBase::SetVariant(const VARIANT& value) { return VariantAsText(value, &m_text); }

BOOL CPropTextBase::IsValidChar(WCHAR) const { return TRUE; }

void CPropTextBase::Step(WCHAR) {}

// Null is refused, and a text of exactly m_maxLength characters still fits.
BOOL CPropTextBase::FitsLength(LPCWSTR text) const { return text && wcslen(text) <= m_maxLength; }

// ---- CPropText -----------------------------------------------------------------------------

CPropText::~CPropText() = default;

CProperty* CPropText::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropText::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

void CPropText::Format(CString& text) const { text = m_text; }

void CPropText::FormatRaw(CString& text) const { text = m_text; }

BOOL CPropText::Parse(LPCWSTR text) {
    if (!FitsLength(text)) return FALSE;
    m_text = text;
    return TRUE;
}

// ---- CPropLyric ----------------------------------------------------------------------------

CPropLyric::~CPropLyric() = default;

CProperty* CPropLyric::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropLyric::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

void CPropLyric::Format(CString& text) const {
    text = m_text;
    // Both marks are one character, so the stored and shown texts have the same length and the
    // limit means the same for either.
    text.Replace(u'\n', kLineBreakMark);
}

BOOL CPropLyric::Parse(LPCWSTR text) {
    if (!FitsLength(text)) return FALSE;
    m_text = text;
    m_text.Replace(kLineBreakMark, u'\n');
    return TRUE;
}
