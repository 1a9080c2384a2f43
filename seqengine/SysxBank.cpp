/*
 * Keeps a bank's system-exclusive bytes in one locked global block and converts them from and to
 * files, hexadecimal text and the project archive. Appending, parsing, copying and loading share
 * one pattern: NewBlock supplies a second block, it is filled and checked there, and TakeBlock
 * then frees the old block and installs the new one, so a failure before that step leaves the bank
 * as it was. Publish comes last, because the project's played table holds its own copy of bytes
 * and port and does not follow the members. Truncate and TakeBlock do not publish; their callers
 * must.
 */
#include "seqengine/SysxBank.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/Seq.h"
#include "platform/mfc/File.h"
#include "platform/win/Memory.h"

namespace {

// The top bit is set, so FAILED() holds for it; Serialize returns it for any tag version but 0.
constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);
constexpr UINT kBlockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr LONG kLeastBytesPerLine = 4;

bool IsSeparator(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The terminator gives -1 like any other non-digit, so ParseHex can look one character ahead
// without a bounds check.
int HexDigit(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// Only the two ends are tested, so several messages in a row (F0 01 F7 F0 02 F7) pass as well. A
// lone F0 fails, since one byte cannot be both ends.
bool IsMessage(const BYTE* bytes, DWORD count) { return count > 0 && bytes[0] == 0xF0 && bytes[count - 1] == 0xF7; }

// Undoes the GlobalLock of NewBlock before freeing. A null handle, the state of an empty bank, is
// accepted.
void FreeBlock(HGLOBAL handle) {
    if (!handle) return;
    GlobalUnlock(handle);
    GlobalFree(handle);
}

}  // namespace

CSysxBank::CSysxBank(CSeq* project, LONG number)
    : COVKPersistObject(PERSIST_CSysxBank.Tag()), m_pSeq(project), m_nBank(number) {}

// Gone from the played table before it goes (see CSeq::RemoveSysxBank): nothing to publish.
CSysxBank::~CSysxBank() { TakeBlock(nullptr, nullptr, 0); }

namespace {

// Enters a bank in its project's table, or deletes it.
CSysxBank* Enter(CSysxBank* bank, CSeq* project, LONG number) {
    // The range is tested before the cast: 65537 cut to 16 bits would otherwise land on key 1. On
    // refusal the bank is deleted here, so a caller must go on with the returned pointer and not
    // the one it passed in.
    if (number < INT16_MIN || number > INT16_MAX || !project->AddSysxBank(static_cast<SHORT>(number), bank)) {
        delete bank;
        return nullptr;
    }
    return bank;
}

}  // namespace

CSysxBank* CSysxBank::Create(CSeq* project, LONG number) {
    if (!project) return nullptr;
    CSysxBank* bank = new (std::nothrow) CSysxBank(project, number);
    CSysxBank* entered = bank ? Enter(bank, project, number) : nullptr;
    // Empty, it still has a port: an immediate send of it finds that port out.
    if (entered) entered->Publish();
    return entered;
}

CSysxBank* CSysxBank::CloneInto(CSeq* project) const {
    if (!project) return nullptr;
    CSysxBank* bank = new (std::nothrow) CSysxBank(project, m_nBank);
    if (!bank) return nullptr;
    // Copied before it is entered, so a failed copy leaves nothing in the table.
    if (!bank->CopyContentsFrom(*this)) {
        delete bank;
        return nullptr;
    }
    // The Publish inside CopyContentsFrom ran before the bank was in the table, hence another one
    // once it is entered.
    CSysxBank* entered = Enter(bank, project, m_nBank);
    if (entered) entered->Publish();
    return entered;
}

void CSysxBank::SetName(LPCWSTR text) { m_strName = text ? text : u""; }

// Length 0 succeeds with a null handle and null data, so callers must judge by the result and not
// by the pointer.
BOOL CSysxBank::NewBlock(DWORD length, HGLOBAL* handle, BYTE** data) {
    *handle = nullptr;
    *data = nullptr;
    if (length == 0) return TRUE;
    HGLOBAL h = GlobalAlloc(kBlockFlags, length);
    if (!h) return FALSE;
    BYTE* p = static_cast<BYTE*>(GlobalLock(h));
    if (!p) {
        GlobalFree(h);
        return FALSE;
    }
    *handle = h;
    *data = p;
    return TRUE;
}

// Frees the old block at once: whatever is still needed from m_pData must be copied out before
// this call. The handle, pointer and length change together and must stay in step.
void CSysxBank::TakeBlock(HGLOBAL handle, BYTE* data, DWORD length) {
    FreeBlock(m_hData);
    m_hData = handle;
    m_pData = data;
    m_dwLength = length;
}

void CSysxBank::ClearData() {
    TakeBlock(nullptr, nullptr, 0);
    Publish();
}

void CSysxBank::SetPort(LONG port) {
    m_nPort = port;
    Publish();
}

void CSysxBank::Publish() {
    // Receive sets the flag while AppendData runs piece by piece; without this test each piece
    // would copy the whole bank again and show a half-recorded one.
    if (!m_pSeq || m_receiving.load()) return;
    // An empty bank is published too: an immediate send answers for its port.
    std::shared_ptr<CSeq::PlayedSysxBank> played;
    try {
        played = std::make_shared<CSeq::PlayedSysxBank>();
        played->port = m_nPort;
        played->bytes.assign(m_pData, m_pData + m_dwLength);
    } catch (const std::bad_alloc&) {
        played.reset();  // nothing plays rather than what the bank held before
    }
    m_pSeq->PublishSysxBank(this, std::move(played));
}

// A shorter length only lowers m_dwLength and the block keeps its size; 0 frees it, and a length
// at or above the present one changes nothing.
void CSysxBank::Truncate(DWORD length) {
    if (length == 0)
        TakeBlock(nullptr, nullptr, 0);
    else if (length < m_dwLength)
        m_dwLength = length;
}

// The number and project stay this bank's own. Copying from itself returns early, with nothing to
// do.
BOOL CSysxBank::CopyContentsFrom(const CSysxBank& other) {
    if (&other == this) return TRUE;
    HGLOBAL h;
    BYTE* p;
    if (!NewBlock(other.m_dwLength, &h, &p)) return FALSE;
    if (other.m_dwLength) std::memcpy(p, other.m_pData, other.m_dwLength);
    TakeBlock(h, p, other.m_dwLength);
    m_nPort = other.m_nPort;
    m_strName = other.m_strName;
    m_bAutoSend = other.m_bAutoSend;
    Publish();
    return TRUE;
}

BOOL CSysxBank::AppendData(const BYTE* bytes, DWORD count) {
    if (count == 0) return TRUE;
    // Keeps the 32-bit sum from wrapping: with 0xFFFFFFF0 bytes held, 0x0F more are accepted and
    // 0x10 refused, as the total would become 0.
    if (!bytes || count > 0xFFFFFFFFu - m_dwLength) return FALSE;
    HGLOBAL h;
    BYTE* p;
    if (!NewBlock(m_dwLength + count, &h, &p)) return FALSE;
    if (m_dwLength) std::memcpy(p, m_pData, m_dwLength);
    // The old block is still alive here, so bytes may point into the bank's own data.
    std::memcpy(p + m_dwLength, bytes, count);
    TakeBlock(h, p, m_dwLength + count);
    Publish();
    return TRUE;
}

LONG CSysxBank::AppendFromFile(CFile* file, DWORD count) {
    if (count == 0) return SYSX_APPEND_NOT_MESSAGE;
    if (!file) return SYSX_APPEND_SHORT;
    const ULONGLONG position = file->GetPosition(), length = file->GetLength();
    // The position is compared first, because length - position is unsigned and would wrap for a
    // position past the end.
    if (position > length || length - position < count) return SYSX_APPEND_SHORT;
    if (count > 0xFFFFFFFFu - m_dwLength) return SYSX_APPEND_NO_MEMORY;
    HGLOBAL h;
    BYTE* p;
    if (!NewBlock(m_dwLength + count, &h, &p)) return SYSX_APPEND_NO_MEMORY;
    if (m_dwLength) std::memcpy(p, m_pData, m_dwLength);
    LONG result = SYSX_APPEND_OK;
    // Read straight into the tail of the new block, so only the appended part is tested as a
    // message and a failure drops just that block.
    if (file->Read(p + m_dwLength, count) != count)
        result = SYSX_APPEND_SHORT;
    else if (!IsMessage(p + m_dwLength, count))
        result = SYSX_APPEND_NOT_MESSAGE;
    if (result != SYSX_APPEND_OK) {
        FreeBlock(h);
        return result;
    }
    TakeBlock(h, p, m_dwLength + count);
    Publish();
    return SYSX_APPEND_OK;
}

LONG CSysxBank::ParseHex(LPCWSTR text, LONG* errorPos) {
    if (!text) return SYSX_PARSE_NO_F0;
    // Two passes: count the bytes (and find a bad character), then fill a block of that size.
    DWORD count = 0;
    // Digits pair from the left: "F0 7 F7" counts 3 bytes, and "F07F7" gives F0, 7F and 07. In "F0
    // 7G" the 7 is fine but the G is not, so *errorPos is 4.
    for (LONG i = 0; text[i];) {
        if (IsSeparator(text[i])) {
            ++i;
            continue;
        }
        if (HexDigit(text[i]) < 0) {
            if (errorPos) *errorPos = i;
            return SYSX_PARSE_BAD_CHAR;
        }
        if (HexDigit(text[i + 1]) >= 0) {
            i += 2;
        } else if (text[i + 1] == 0 || IsSeparator(text[i + 1])) {
            i += 1;
        } else {
            if (errorPos) *errorPos = i + 1;
            return SYSX_PARSE_BAD_CHAR;
        }
        ++count;
    }
    if (count == 0) return SYSX_PARSE_NO_F0;
    HGLOBAL h;
    BYTE* p;
    if (!NewBlock(count, &h, &p)) return SYSX_PARSE_NO_MEMORY;
    DWORD n = 0;
    // Must step through the text exactly as the first pass did, since the block has room for count
    // bytes and no more.
    for (LONG i = 0; text[i];) {
        if (IsSeparator(text[i])) {
            ++i;
            continue;
        }
        int v = HexDigit(text[i]);
        const int second = HexDigit(text[i + 1]);
        if (second >= 0) {
            v = v * 16 + second;
            i += 2;
        } else {
            i += 1;
        }
        p[n++] = static_cast<BYTE>(v);
    }
    // The start is judged before the end, so a lone F0 reports the missing F7. The old data is
    // still in place at this point.
    const LONG result = p[0] != 0xF0 ? SYSX_PARSE_NO_F0 : p[count - 1] != 0xF7 ? SYSX_PARSE_NO_F7 : SYSX_PARSE_OK;
    if (result != SYSX_PARSE_OK) {
        FreeBlock(h);
        return result;
    }
    TakeBlock(h, p, count);
    Publish();
    return SYSX_PARSE_OK;
}

// For 10 bytes at width 4: 30 characters for the bytes, 4 for two line ends and 1 terminator, 35
// in all.
ULONGLONG CSysxBank::GetHexTextSize(LONG bytesPerLine) const {
    const ULONGLONG w = static_cast<ULONGLONG>(bytesPerLine < kLeastBytesPerLine ? kLeastBytesPerLine : bytesPerLine);
    const ULONGLONG n = m_dwLength;
    return 3 * n + 2 * (n / w) + 1;
}

BOOL CSysxBank::FormatHex(WCHAR* buffer, DWORD capacity, LONG bytesPerLine) const {
    if (!buffer || capacity == 0) return FALSE;
    buffer[0] = 0;
    if (capacity < GetHexTextSize(bytesPerLine)) return FALSE;
    const DWORD w = static_cast<DWORD>(bytesPerLine < kLeastBytesPerLine ? kLeastBytesPerLine : bytesPerLine);
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    WCHAR* out = buffer;
    for (DWORD i = 0; i < m_dwLength; ++i) {
        *out++ = kDigits[m_pData[i] >> 4];
        *out++ = kDigits[m_pData[i] & 15];
        *out++ = u' ';
        // Counts from 1, so a full last line gets its CR LF too: 8 bytes at width 4 end with one,
        // matching n / w in GetHexTextSize.
        if ((i + 1) % w == 0) {
            *out++ = u'\r';
            *out++ = u'\n';
        }
    }
    *out = 0;
    return TRUE;
}

STDMETHODIMP CSysxBank::Serialize(DWORD tag, CPersistArchive* archive) {
    if (PersistTagVersion(tag) != 0) return kUnknownVersion;
    if (archive->IsStoring()) {
        HRESULT hr = archive->SerializeString(&m_strName);
        if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&m_nBank);
        if (SUCCEEDED(hr)) hr = archive->SerializeBool(&m_bAutoSend);
        if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&m_nPort);
        if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&m_dwLength);
        if (SUCCEEDED(hr) && m_dwLength) hr = archive->SerializeBytes(m_dwLength, m_pData);
        return hr;
    }
    // Loading goes into locals in the order the storing branch writes, and the members are set
    // only after the last step that can fail.
    CString name;
    LONG number = 0, port = 0;
    BOOL autoSend = FALSE;
    DWORD length = 0;
    HRESULT hr = archive->SerializeString(&name);
    if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&number);
    if (SUCCEEDED(hr)) hr = archive->SerializeBool(&autoSend);
    if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&port);
    if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&length);
    // Checked before NewBlock, so a damaged length fails here and does not ask for a huge block.
    if (SUCCEEDED(hr)) hr = archive->CheckRemaining(length, 1);
    if (FAILED(hr)) return hr;
    HGLOBAL h;
    BYTE* p;
    if (!NewBlock(length, &h, &p)) return E_OUTOFMEMORY;
    if (length) {
        hr = archive->SerializeBytes(length, p);
        if (FAILED(hr)) {
            FreeBlock(h);
            return hr;
        }
    }
    TakeBlock(h, p, length);
    m_strName = name;
    m_nBank = number;
    m_bAutoSend = autoSend ? TRUE : FALSE;
    m_nPort = port;
    Publish();
    return S_OK;
}
