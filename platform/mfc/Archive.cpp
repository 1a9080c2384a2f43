/*
 * Moves bytes between a CFile and one buffer, m_buf, in the single direction the mode gives. The
 * typed operators go through PutLE or GetLE to Write or Read, which call Flush when the buffer is
 * full or FillBuffer when it is used up. m_cur is the position in either direction, while m_lim
 * counts only for loading. Close and Abort drop the file pointer, after which reads yield nothing
 * and writes are ignored.
 */
#include "platform/mfc/Archive.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "platform/win/Text.h"

CArchive::CArchive(CFile* pFile, UINT nMode, int nBufSize) : m_pFile(pFile), m_nMode(nMode) {
    // The buffer must never be empty: with a size of 0 the loop in Write would flush and copy
    // nothing for ever.
    m_buf.resize(nBufSize > 0 ? static_cast<size_t>(nBufSize) : kDefaultBufSize);
    if (!m_pFile) SetFailed(CArchiveException::genericException);
}

CArchive::~CArchive() {
    if (m_pFile && IsStoring() && !(m_nMode & bNoFlushOnDelete)) Flush();
}

BOOL CArchive::FillBuffer() {
    if (m_bEof || !m_pFile) return FALSE;
    UINT got = m_pFile->Read(m_buf.data(), static_cast<UINT>(m_buf.size()));
    if (got == 0) {
        // No bytes can mean the end or an error, and the file's Failed() tells them apart. The
        // plain end sets no cause here; callers that needed more bytes, such as ReadString, do
        // that.
        m_bEof = TRUE;
        if (m_pFile->Failed()) SetFailed(CArchiveException::genericException);
        return FALSE;
    }
    m_cur = 0;
    m_lim = got;
    return TRUE;
}

UINT CArchive::Read(void* lpBuf, UINT nMax) {
    if (!IsLoading()) {
        SetFailed(CArchiveException::writeOnly);
        return 0;
    }
    BYTE* out = static_cast<BYTE*>(lpBuf);
    UINT done = 0;
    while (done < nMax && m_pFile) {
        if (m_cur >= m_lim && !FillBuffer()) break;
        size_t n = std::min<size_t>(nMax - done, m_lim - m_cur);
        std::memcpy(out + done, m_buf.data() + m_cur, n);
        m_cur += n;
        done += static_cast<UINT>(n);
    }
    return done;
}

void CArchive::Write(const void* lpBuf, UINT nMax) {
    if (!IsStoring()) {
        SetFailed(CArchiveException::readOnly);
        return;
    }
    if (IsFailed() || !m_pFile) return;
    const BYTE* in = static_cast<const BYTE*>(lpBuf);
    while (nMax > 0) {
        // A full buffer is written only when another byte comes. With 4090 of 4096 bytes used, a
        // 10-byte write copies 6, flushes, and copies the other 4.
        if (m_cur == m_buf.size() && !Flush()) return;
        size_t n = std::min<size_t>(nMax, m_buf.size() - m_cur);
        std::memcpy(m_buf.data() + m_cur, in, n);
        m_cur += n;
        in += n;
        nMax -= static_cast<UINT>(n);
    }
}

BOOL CArchive::Flush() {
    if (!m_pFile) return FALSE;
    if (IsStoring()) {
        if (m_cur > 0 && !IsFailed() && !m_pFile->Write(m_buf.data(), static_cast<UINT>(m_cur)))
            SetFailed(CArchiveException::genericException);
        // The bytes are given up even after a failed write, so no later Flush writes them again.
        m_cur = 0;
    } else if (m_lim > m_cur) {
        // Give back what was read ahead so the file stands where the caller is.
        m_pFile->Seek(-static_cast<LONGLONG>(m_lim - m_cur), CFile::current);
        m_cur = m_lim = 0;
    }
    return !IsFailed();
}

BOOL CArchive::Close() {
    BOOL ok = Flush();
    m_pFile = nullptr;
    return ok && !IsFailed();
}

void CArchive::Abort() {
    m_cur = m_lim = 0;
    m_pFile = nullptr;
}

CArchive& CArchive::PutLE(ULONGLONG v, int n) {
    BYTE b[8];
    // Shifts rather than a copy of memory, so the byte order does not depend on the machine:
    // 0x1234 with n = 2 gives 34 12. n may be at most 8, the size of b.
    for (int i = 0; i < n; ++i) b[i] = static_cast<BYTE>(v >> (8 * i));
    Write(b, static_cast<UINT>(n));
    return *this;
}

CArchive& CArchive::operator<<(float v) {
    DWORD x;
    std::memcpy(&x, &v, 4);
    return PutLE(x, 4);
}
CArchive& CArchive::operator<<(double v) {
    ULONGLONG x;
    std::memcpy(&x, &v, 8);
    return PutLE(x, 8);
}
CArchive& CArchive::operator>>(LONG& v) {
    DWORD x = 0;
    GetLE(x);
    // The width is the same, so the bit pattern is kept: FF FF FF FF comes back as -1.
    v = static_cast<LONG>(x);
    return *this;
}
CArchive& CArchive::operator>>(short& v) {
    WORD x = 0;
    GetLE(x);
    v = static_cast<short>(x);
    return *this;
}
CArchive& CArchive::operator>>(char& v) {
    BYTE x = 0;
    GetLE(x);
    v = static_cast<char>(x);
    return *this;
}
CArchive& CArchive::operator>>(LONGLONG& v) {
    ULONGLONG x = 0;
    GetLE(x);
    v = static_cast<LONGLONG>(x);
    return *this;
}
CArchive& CArchive::operator>>(float& v) {
    DWORD x = 0;
    GetLE(x);
    std::memcpy(&v, &x, 4);
    return *this;
}
CArchive& CArchive::operator>>(double& v) {
    ULONGLONG x = 0;
    GetLE(x);
    std::memcpy(&v, &x, 8);
    return *this;
}

void CArchive::WriteString(const CString& s) {
    DWORD len = static_cast<DWORD>(s.GetLength());
    *this << BYTE(0xFF) << WORD(0xFFFE);
    // A length of 0xFFFE or more needs the long form, because the word 0xFFFE is the marker and
    // 0xFFFF announces a 32-bit length. 300 units give FF 2C 01 after the marker.
    if (len < 0xFF) {
        *this << BYTE(len);
    } else if (len < 0xFFFE) {
        *this << BYTE(0xFF) << WORD(len);
    } else {
        *this << BYTE(0xFF) << WORD(0xFFFF) << len;
    }
    for (DWORD i = 0; i < len; ++i) *this << WORD(s[static_cast<int>(i)]);
}

BOOL CArchive::ReadString(CString& s) {
    // Emptied first and set only at the end, so a failure leaves s empty.
    s.Empty();
    BOOL wide = FALSE;
    DWORD len = 0;
    // Runs once for a bare prefix and twice with the marker; a second marker is refused, so
    // repeated ones cannot keep it going.
    for (;;) {
        BYTE b = 0;
        *this >> b;
        if (IsFailed()) return FALSE;
        if (b < 0xFF) {
            len = b;
            break;
        }
        WORD w = 0;
        *this >> w;
        if (IsFailed()) return FALSE;
        if (w == 0xFFFE) {  // the wide marker; the real prefix follows
            if (wide) {
                SetFailed(CArchiveException::genericException);
                return FALSE;
            }
            wide = TRUE;
            continue;
        }
        if (w < 0xFFFF) {
            len = w;
        } else {
            *this >> len;
        }
        break;
    }
    // Catches a 32-bit length that was cut short.
    if (IsFailed()) return FALSE;
    // The length comes from the file: read in pieces so a damaged prefix cannot ask for a huge
    // allocation before the data runs out.
    std::u16string text;
    char16_t chunk[512];
    while (len > 0) {
        UINT take = std::min<DWORD>(len, 512);
        UINT n = take;
        if (wide) {
            BYTE raw[1024];
            if (Read(raw, n * 2) != n * 2) {
                SetFailed(CArchiveException::endOfFile);
                return FALSE;
            }
            for (UINT i = 0; i < n; ++i) chunk[i] = static_cast<char16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
        } else {
            char raw[512];
            if (Read(raw, n) != n) {
                SetFailed(CArchiveException::endOfFile);
                return FALSE;
            }
            int got = MultiByteToWideChar(1252, 0, raw, static_cast<int>(n), reinterpret_cast<LPWSTR>(chunk), 512);
            if (got <= 0) {
                SetFailed(CArchiveException::genericException);
                return FALSE;
            }
            n = static_cast<UINT>(got);
        }
        text.append(chunk, n);
        // Counts what was taken from the file, not n, which the conversion may have changed.
        len -= take;
    }
    s = text.c_str();
    return TRUE;
}
