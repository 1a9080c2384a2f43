// Raw bytes edited as hexadecimal pairs, and a system-exclusive message whose F0 ... F7 frame
// is checked and completed while it is parsed.
#pragma once

#include "foundation/props/Property.h"

class CPropHexText : public CProperty {
public:
    static const DWORD kCapacity = 256;
    static const int kMaxParsed = 255;  // bytes taken from one text

    // Counts above the capacity are cut to it.
    CPropHexText(DWORD count, const BYTE* bytes);
    CPropHexText(const CPropHexText&) = default;
    CPropHexText& operator=(const CPropHexText&) = default;
    ~CPropHexText() override;

    CProperty* Clone() const override;
    BOOL CopyFrom(const CProperty& source) override;
    BOOL CanSpin() const override;
    BOOL IsText() const override;
    void GetVariant(VARIANT* value) const override;
    BOOL SetVariant(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& text) const override;
    BOOL Parse(LPCWSTR text) override;
    void Step(WCHAR key) override;

    virtual const BYTE* GetBytes() const;
    // Copies count bytes in (zeros when bytes is null) and sets the count.
    virtual void SetBytes(const BYTE* bytes, DWORD count);
    DWORD GetCount() const { return m_count; }

protected:
    // Called for each byte as parsing places it at the parse position; FALSE rejects the text.
    virtual BOOL AcceptByte();
    virtual void ResetValidation();
    // Called after the last byte; FALSE rejects the text.
    virtual BOOL FinishValidation();

    DWORD m_count;
    BYTE m_bytes[kCapacity];
    int32_t m_parsePosition;
};

class CPropSysx : public CPropHexText {
public:
    CPropSysx(DWORD count, const BYTE* bytes) : CPropHexText(count, bytes), m_f0Count(0), m_f7Count(0) {}
    CPropSysx(const CPropSysx&) = default;
    CPropSysx& operator=(const CPropSysx&) = default;
    ~CPropSysx() override;

    CProperty* Clone() const override;

protected:
    BOOL AcceptByte() override;
    void ResetValidation() override;
    BOOL FinishValidation() override;

private:
    int32_t m_f0Count;
    int32_t m_f7Count;
};
