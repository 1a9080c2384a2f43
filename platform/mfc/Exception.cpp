/*
 * Makes exception objects that know whether they came from new, and turns their causes into text.
 * operator new raises a thread-local flag, which the constructor that runs next copies into
 * m_onHeap and clears again. Delete relies on that member, and the GetErrorMessage overrides leave
 * copying and truncation to CopyMessage.
 */
#include "platform/mfc/Exception.h"

namespace {

// Set by CException's operator new for the constructor that runs next on this thread.
thread_local bool t_madeByNew = false;

}  // namespace

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CNotSupportedException, CException)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CArchiveException, CException)

CException::CException(BOOL autoDelete) : m_bAutoDelete(autoDelete), m_onHeap(t_madeByNew) { t_madeByNew = false; }

// m_onHeap comes from the flag and not from the source, so a heap copy of a local object can be
// freed and a local copy of a heap object is not.
CException::CException(const CException& other) : CObject(other), m_bAutoDelete(other.m_bAutoDelete), m_onHeap(t_madeByNew) {
    t_madeByNew = false;
}

CException& CException::operator=(const CException& other) {
    m_bAutoDelete = other.m_bAutoDelete;  // where it lives stays as it is
    return *this;
}

void* CException::operator new(size_t size) {
    void* p = ::operator new(size);
    // Raised only after the allocation, so one that throws leaves no flag behind.
    t_madeByNew = true;
    return p;
}

void* CException::operator new(size_t size, const std::nothrow_t&) noexcept {
    void* p = ::operator new(size, std::nothrow);
    // No constructor runs after a null result. A flag left up would make the next local object
    // look heap-made, and Delete would free it.
    if (p) t_madeByNew = true;
    return p;
}

void CException::operator delete(void* p) noexcept { ::operator delete(p); }

void CException::Delete() {
    if (m_bAutoDelete && m_onHeap) delete this;
}

BOOL CException::CopyMessage(LPCTSTR text, LPTSTR buffer, UINT maxChars, PUINT helpContext) {
    if (helpContext) *helpContext = 0;
    if (!buffer || maxChars == 0) return FALSE;
    UINT i = 0;
    // One place is kept for the terminator: "Out of memory." with maxChars 4 becomes "Out". A
    // shortened text still returns TRUE, while a null one gives an empty string and FALSE.
    for (; text && text[i] && i + 1 < maxChars; ++i) buffer[i] = text[i];
    buffer[i] = 0;
    return text && *text;
}

BOOL CException::GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT helpContext) const {
    return CopyMessage(nullptr, buffer, maxChars, helpContext);
}

BOOL CNotSupportedException::GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT helpContext) const {
    return CopyMessage(u"An unsupported operation was attempted.", buffer, maxChars, helpContext);
}

BOOL CMemoryException::GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT helpContext) const {
    return CopyMessage(u"Out of memory.", buffer, maxChars, helpContext);
}

CArchiveException::CArchiveException(int cause, LPCTSTR fileName) : m_cause(cause) {
    if (fileName) m_strFileName = fileName;
}

BOOL CArchiveException::GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT helpContext) const {
    LPCTSTR text;
    switch (m_cause) {
    case none: text = nullptr; break;
    case readOnly: text = u"Tried to write to an archive opened for loading."; break;
    case endOfFile: text = u"Unexpected end of file while reading an object."; break;
    case writeOnly: text = u"Tried to read from an archive opened for storing."; break;
    case badIndex: text = u"Invalid file format."; break;
    case badClass: text = u"An object of the wrong type was read."; break;
    case badSchema: text = u"An object with a different version of the class was read."; break;
    case bufferFull: text = u"The archive buffer is full."; break;
    default: text = u"An unexpected error occurred while reading or writing an archive."; break;
    }
    return CopyMessage(text, buffer, maxChars, helpContext);
}
