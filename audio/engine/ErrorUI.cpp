/*
 * Turns an error code and up to two insert strings into a message, keeps it as the pending error
 * and shows it on demand. Failed file operations come in through ReportFileError, which maps an
 * HRESULT to an engine code and calls SetError. SetError picks a string id, loads that template
 * and expands the inserts; ShowError displays the stored text and then clears it. The reference
 * count is atomic but the text, code and flag are not, so threads sharing one object must take
 * turns.
 */
#include "audio/engine/ErrorUI.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "audio/engine/EngineError.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Resource.h"

DEFINE_GUID_VALUE(IID_IErrorUI, 0x4BD7C94F, 0xABE0, 0x4717, 0xB7, 0x25, 0xFE, 0x65, 0xFB, 0xC8, 0x29, 0x94);

namespace {

// Widens char by char without decoding, so it suits 7-bit text such as the snprintf results below.
std::u16string Ascii(const char* s) {
    std::u16string out;
    for (; *s; ++s) out += char16_t(*s);
    return out;
}

// The message-template inserts %1 and %2 (%% gives a percent sign, %n a line break, %0 ends).
std::u16string FormatInserts(const std::u16string& pattern, LPCWSTR a, LPCWSTR b) {
    std::u16string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char16_t c = pattern[i];
        // A percent sign that ends the pattern has no partner and is copied as it stands.
        if (c != u'%' || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        // Consuming the second character here keeps it from being read again: "%%1" gives "%1",
        // not the first insert. Insert text goes straight to the output, so a percent sign in a
        // file name stays literal.
        char16_t n = pattern[++i];
        if (n == u'1')
            out += a ? a : u"";
        else if (n == u'2')
            out += b ? b : u"";
        else if (n == u'n')
            out += u"\r\n";
        else if (n == u'0')
            break;
        else
            out += n;  // %% and any other escaped character
    }
    return out;
}

class CErrorUI final : public IErrorUI {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IErrorUI) {
            *object = static_cast<IErrorUI*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        // The new count is held in a local because no member may be read after delete this.
        ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }

    STDMETHODIMP SetError(DWORD code, LPCWSTR insert1, LPCWSTR insert2) override {
        UINT id = GetErrorStringId(code);
        // The zero fill means a string that fails to load leaves an empty pattern, refused below.
        // Longer strings are cut to 255 characters plus the terminator.
        WCHAR buffer[256] = {};
        LoadStringW(AfxGetResourceHandle(), id, buffer, 256);
        std::u16string pattern(buffer);
        if (pattern.empty()) return E_INVALIDARG;
        // This id is the fallback, but 0xC0000113 also lands on it (29500 + 0x13 = 29519), so
        // ReportFileError's default case gets the number line too. The tail joins the pattern
        // before expansion, so a %0 in the template would cut it off.
        if (id == 29519) {
            char tail[48];
            std::snprintf(tail, sizeof tail, "\nHRESULT: %lu", static_cast<unsigned long>(code));
            pattern += Ascii(tail);
        }
        std::u16string text = FormatInserts(pattern, insert1, insert2);
        // If the expansion is empty, the earlier error stays and the call still returns S_OK.
        if (!text.empty()) {
            m_text = text;
            m_code = code;
            m_hasError = TRUE;
        }
        return S_OK;
    }

    STDMETHODIMP ShowError() override {
        if (!m_hasError) return S_FALSE;
        // The top bit of the code decides the icon: 0xC0000102 is negative as a LONG and gets the
        // stop sign, 0x50000100 is not and gets a plain box.
        UINT type = MB_OK | (LONG(m_code) < 0 ? MB_ICONSTOP : 0);
        MessageBoxW(nullptr, m_text.c_str(), nullptr, type);
        return ClearError();
    }

    STDMETHODIMP HasError() override { return m_hasError ? 1 : 0; }

    STDMETHODIMP GetErrorText(std::u16string* text) override {
        if (!text) return E_POINTER;
        text->clear();
        if (!m_hasError) return S_FALSE;
        *text = m_text;
        return S_OK;
    }

    STDMETHODIMP ClearError() override {
        m_text.clear();
        m_code = 0;
        m_hasError = FALSE;
        return S_OK;
    }

private:
    ~CErrorUI() = default;
    // Starts at zero; CreateErrorUI adds the first reference.
    std::atomic<ULONG> m_refs{0};
    DWORD m_code = 0;
    BOOL m_hasError = FALSE;
    std::u16string m_text;
};

}  // namespace

UINT GetErrorStringId(DWORD code) {
    if (code >= 0xC0000100u && code <= 0xC0000119u) return 29500 + (code - 0xC0000100u);
    // Outside the linear range: the formula would give 29532, while this code has the id right
    // after the range's last, 29525.
    if (code == 0xC0000120u) return 29526;
    if (code == 0x50000100u) return 17928;
    return 29519;
}

// The second argument is ignored, so aggregation is not supported. On allocation failure *out is
// set to null.
HRESULT CreateErrorUI(IErrorUI** out, IUnknown*) {
    if (!out) return E_POINTER;
    auto* object = new (std::nothrow) CErrorUI;
    *out = object;
    if (!object) return E_OUTOFMEMORY;
    object->AddRef();
    return S_OK;
}

HRESULT ReportFileError(IErrorUI* errors, HRESULT hr, LPCWSTR fileName) {
    if (!errors) return hr;
    // The switch is on the unsigned value because these constants do not fit a signed 32-bit
    // HRESULT.
    switch (DWORD(hr)) {
    case 0x8CA00101: errors->ClearError(); break;
    case 0x8CA00020: errors->SetError(0xC000010A, fileName, nullptr); break;
    case 0x8007000E: errors->SetError(0xC000010C, fileName, nullptr); break;
    case 0x8CA00103: errors->SetError(0xC0000102, fileName, nullptr); break;
    case 0x8CA00106: errors->SetError(0xC0000107, fileName, nullptr); break;
    case 0x8CA00107: errors->SetError(0xC0000105, fileName, nullptr); break;
    case 0x8CA00109: errors->SetError(0xC0000108, fileName, nullptr); break;
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "hr: %lu, File: ", static_cast<unsigned long>(DWORD(hr)));
        std::u16string s = Ascii(text) + (fileName ? fileName : u"");
        errors->SetError(0xC0000113, s.c_str(), nullptr);
        break;
    }
    }
    return hr;
}
