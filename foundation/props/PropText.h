// Free-text kinds: a name or label, and a lyric syllable whose line breaks are shown as pilcrows.
#pragma once

#include "foundation/props/Property.h"

// What the two text kinds share; neither is a kind of the other, so each copies only its own.
class CPropTextBase : public CProperty {
public:
    ~CPropTextBase() override;
    BOOL CanSpin() const override;
    BOOL IsText() const override;
    void GetVariant(VARIANT* value) const override;
    // Any variant that converts to text is stored, without the length test.
    BOOL SetVariant(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Step(WCHAR key) override;

    const CString& GetText() const { return m_text; }
    void SetText(const CString& text) { m_text = text; }
    DWORD GetMaxLength() const { return m_maxLength; }

protected:
    CPropTextBase(const CString& text, DWORD maxLength) : m_text(text), m_maxLength(maxLength) {}
    CPropTextBase(const CPropTextBase&) = default;
    CPropTextBase& operator=(const CPropTextBase&) = default;
    BOOL FitsLength(LPCWSTR text) const;

    CString m_text;
    DWORD m_maxLength;  // characters
};

class CPropText : public CPropTextBase {
public:
    CPropText(const CString& text, DWORD maxLength) : CPropTextBase(text, maxLength) {}
    CPropText(const CPropText&) = default;
    CPropText& operator=(const CPropText&) = default;
    ~CPropText() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;
    void FormatRaw(CString& text) const override;
};

// Stored with line feeds; shown and typed with U+00B6 in their place.
class CPropLyric : public CPropTextBase {
public:
    static const WCHAR kLineBreakMark = 0x00B6;

    CPropLyric(const CString& text, DWORD maxLength) : CPropTextBase(text, maxLength) {}
    CPropLyric(const CPropLyric&) = default;
    CPropLyric& operator=(const CPropLyric&) = default;
    ~CPropLyric() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;
};
