// SerializeString: the narrow text of the system ANSI code page.
#include <new>

#include "foundation/persist/PersistArchive.h"
#include "platform/mfc/String.h"
#include "platform/win/Text.h"

namespace {

// Conversion buffers up to this size live on the stack.
constexpr DWORD kStackText = 1024;

// Scratch space on the stack or the heap, by size. m_data may point into the object itself, which
// is why copying is ruled out. get() is null when the heap allocation failed, so users test it
// first.
class TextBuffer {
public:
    explicit TextBuffer(DWORD size) : m_data(size <= kStackText ? m_local : new (std::nothrow) char[size]) {}
    ~TextBuffer() {
        if (m_data != m_local) delete[] m_data;
    }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    char* get() const { return m_data; }

private:
    char m_local[kStackText];
    char* m_data;
};

}  // namespace

HRESULT CPersistArchive::SerializeString(CString* s) {
    if (!m_pStream) return E_FAIL;
    if (m_bStoring) {
        DWORD n = 0;
        if (!s) return SerializeDWord(&n);
        const int chars = s->GetLength();
        int bytes = chars ? WideCharToMultiByte(CP_ACP, 0, s->GetString(), chars, nullptr, 0, nullptr, nullptr) : 0;
        // Text that has characters but converts to no bytes is a failed conversion.
        if (bytes < 0 || (chars && bytes == 0)) return E_FAIL;
        // One more for the NUL: three single-byte characters give N = 4, and an empty string gives
        // N = 1, unlike a null pointer's 0.
        n = static_cast<DWORD>(bytes) + 1;
        TextBuffer text(n);
        if (!text.get()) return E_OUTOFMEMORY;
        if (bytes) WideCharToMultiByte(CP_ACP, 0, s->GetString(), chars, text.get(), bytes, nullptr, nullptr);
        text.get()[bytes] = 0;
        HRESULT hr = SerializeDWord(&n);
        if (SUCCEEDED(hr)) hr = Transfer(n, text.get());
        return hr;
    }
    if (!s) return E_POINTER;
    DWORD n = 0;
    HRESULT hr = SerializeDWord(&n);
    if (FAILED(hr)) return hr;
    // Zero, or a count with the top bit set, gives an empty string and reads no text bytes.
    if (static_cast<LONG>(n) <= 0) {
        s->Empty();
        return S_OK;
    }
    hr = CheckRemaining(n, 1);
    if (FAILED(hr)) return hr;
    TextBuffer text(n);
    if (!text.get()) return E_OUTOFMEMORY;
    hr = Transfer(n, text.get());
    if (FAILED(hr)) return hr;
    // The text ends at its NUL, or at the count when a damaged file has none.
    int bytes = 0;
    while (static_cast<DWORD>(bytes) < n && text.get()[bytes]) ++bytes;
    if (bytes == 0) {
        s->Empty();
        return S_OK;
    }
    int chars = MultiByteToWideChar(CP_ACP, 0, text.get(), bytes, nullptr, 0);
    if (chars <= 0) return E_FAIL;
    // No terminator is added, since the CString is built from a pointer and a count.
    WCHAR* wide = new (std::nothrow) WCHAR[chars];
    if (!wide) return E_OUTOFMEMORY;
    MultiByteToWideChar(CP_ACP, 0, text.get(), bytes, wide, chars);
    hr = S_OK;
    // A throwing assignment is turned into a result here, so that the buffer below is still freed
    // and no exception leaves the method.
    try {
        *s = CString(wide, chars);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    delete[] wide;
    return hr;
}
