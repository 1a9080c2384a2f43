/*
 * Converts between a fixed byte buffer and text of hexadecimal bytes. Parse writes straight into
 * the buffer and calls three virtual hooks: ResetValidation first, AcceptByte after each byte,
 * FinishValidation at the end. A refusal from a hook or a bad character restores the old bytes.
 * The system-exclusive kind overrides the hooks to add a missing F0 or F7 and to refuse repeated
 * ones. The hooks may move m_parsePosition, which Parse finally takes as the byte count.
 */
#include "foundation/props/PropHexText.h"

#include <cstring>

#include "foundation/props/PropHelpers.h"
#include "platform/com/Variant.h"

namespace {

// Gives -1 for the terminating null as well, which ends the digit loop in Parse at the end of the
// text.
int HexValue(WCHAR ch) {
    if (ch >= u'0' && ch <= u'9') return ch - u'0';
    if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
    return -1;
}

bool IsWhite(WCHAR ch) { return ch == u' ' || (ch >= 9 && ch <= 13); }

}  // namespace

// ---- CPropHexText --------------------------------------------------------------------------

CPropHexText::CPropHexText(DWORD count, const BYTE* bytes) : m_count(0), m_bytes{}, m_parsePosition(0) {
    // During construction this runs the SetBytes of this class, even when a derived object is
    // being built.
    SetBytes(bytes, count);
}

CPropHexText::~CPropHexText() = default;

CProperty* CPropHexText::Clone() const { return ClonePropertyOf(*this); }

// A system-exclusive kind is a hex kind, so either copies into the other.
BOOL CPropHexText::CopyFrom(const CProperty& source) { return CopyPropertyFields(*this, source); }

BOOL CPropHexText::CanSpin() const { return FALSE; }

BOOL CPropHexText::IsText() const { return TRUE; }

void CPropHexText::GetVariant(VARIANT* value) const {
    CString text;
    Format(text);
    SetVariantText(value, text);
}

// A value that converts to text is read as hexadecimal: the integer 10 becomes "10" and then the
// byte 0x10.
BOOL CPropHexText::SetVariant(const VARIANT& value) {
    CString text;
    if (!VariantAsText(value, &text)) return FALSE;
    return Parse(text);
}

BOOL CPropHexText::IsValidChar(WCHAR) const { return TRUE; }

void CPropHexText::Format(CString& text) const {
    text.Empty();
    for (DWORD i = 0; i < m_count; ++i) {
        if (i) text += u' ';
        text.AppendFormat(u"%02X", static_cast<unsigned>(m_bytes[i]));
    }
}

BOOL CPropHexText::Parse(LPCWSTR text) {
    if (!text) return FALSE;
    DWORD savedCount = m_count;
    BYTE saved[kCapacity];
    // The whole buffer is saved because parsing overwrites it in place.
    std::memcpy(saved, m_bytes, sizeof saved);
    auto reject = [&] {
        m_count = savedCount;
        std::memcpy(m_bytes, saved, sizeof saved);
        return FALSE;
    };

    ResetValidation();
    m_parsePosition = 0;
    LPCWSTR p = text;
    // Text after the 255th byte is ignored, not refused.
    while (*p && m_parsePosition < kMaxParsed) {
        BYTE& byte = m_bytes[m_parsePosition];
        byte = 0;
        while (IsWhite(*p)) ++p;
        int digits = 0;
        // Blanks separate bytes, not pairs of digits. Each digit shifts the earlier ones up, so
        // "7" gives 07 and "1F0" keeps only F0.
        for (int v; (v = HexValue(*p)) >= 0; ++p, ++digits) byte = static_cast<BYTE>((byte << 4) | v);
        if (*p && !IsWhite(*p) && HexValue(*p) < 0) return reject();
        // Trailing blanks reach this point without digits and add no byte.
        if (digits) {
            if (!AcceptByte()) return reject();
            ++m_parsePosition;
        }
    }
    if (!FinishValidation()) return reject();
    // Read only after FinishValidation, which may have appended a byte. Empty text ends here with
    // a count of 0.
    m_count = static_cast<DWORD>(m_parsePosition);
    return TRUE;
}

void CPropHexText::Step(WCHAR) {}

const BYTE* CPropHexText::GetBytes() const { return m_bytes; }

void CPropHexText::SetBytes(const BYTE* bytes, DWORD count) {
    // Bytes beyond the new count keep their old contents; memmove allows the source to overlap
    // this buffer.
    if (count > kCapacity) count = kCapacity;
    if (bytes)
        std::memmove(m_bytes, bytes, count);
    else
        std::memset(m_bytes, 0, count);
    m_count = count;
}

BOOL CPropHexText::AcceptByte() { return TRUE; }

void CPropHexText::ResetValidation() {}

BOOL CPropHexText::FinishValidation() { return TRUE; }

// ---- CPropSysx -----------------------------------------------------------------------------

CPropSysx::~CPropSysx() = default;

CProperty* CPropSysx::Clone() const { return ClonePropertyOf(*this); }

BOOL CPropSysx::AcceptByte() {
    // For "7E 01" the 7E moves to index 1 behind the new F0; Parse then advances the position to
    // 2, where 01 goes.
    if (m_parsePosition == 0 && m_bytes[0] != 0xF0) {
        // A leading F0 is supplied; it counts like a typed one, so that a second F0 later in
        // the message is caught.
        m_bytes[1] = m_bytes[0];
        m_bytes[0] = 0xF0;
        ++m_f0Count;
        m_parsePosition = 1;
    }
    // Fetched after the possible shift, so the typed byte is counted and not the supplied F0.
    BYTE byte = m_bytes[m_parsePosition];
    if (byte == 0xF0) ++m_f0Count;
    if (byte == 0xF7) ++m_f7Count;
    return TRUE;
}

void CPropSysx::ResetValidation() { m_f0Count = m_f7Count = 0; }

BOOL CPropSysx::FinishValidation() {
    int32_t n = m_parsePosition;
    // At 255 bytes no F7 is added, so a message that long must already end in one.
    if (n > 0 && m_bytes[n - 1] != 0xF7 && n < kMaxParsed) {
        m_bytes[n] = 0xF7;
        ++m_f7Count;
        m_parsePosition = ++n;
    }
    if (n == 0) return TRUE;
    // With F0 first, F7 last and at most one of each, neither can occur inside the message.
    return m_bytes[0] == 0xF0 && m_bytes[n - 1] == 0xF7 && m_f0Count <= 1 && m_f7Count <= 1;
}
