/*
 * Writes and reads the list as a count followed by its entries, with integers put low byte first
 * by Put and Get whatever the machine's own order. Saving and loading share one path limit, so
 * what is written here fits what the loader accepts. Loading collects into a local list and hands
 * it over only once the last entry has been read.
 */
#include "app/documents/VideoFileRecords.h"

#include "platform/mfc/File.h"
#include "platform/win/Errors.h"

namespace {

template <class T>
BOOL Put(CFile* file, T value) {
    // The WORD 520 (0x0208) goes out as the bytes 08 02.
    BYTE bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<BYTE>(static_cast<ULONGLONG>(value) >> (8 * i));
    return file->Write(bytes, sizeof(T));
}

template <class T>
BOOL Get(CFile* file, T* value) {
    BYTE bytes[sizeof(T)];
    if (file->Read(bytes, sizeof(T)) != sizeof(T)) return FALSE;
    ULONGLONG v = 0;
    for (size_t i = sizeof(T); i-- > 0;) v = (v << 8) | bytes[i];
    *value = static_cast<T>(v);
    return TRUE;
}

}  // namespace

HRESULT SaveVideoFileRecords(CFile* file, const std::vector<VideoFileRecord>& records) {
    if (!file) return E_POINTER;
    // The count stands before the entries, so it takes a pass of its own, which must skip just
    // what the writing loop skips.
    size_t count = 0;
    for (const VideoFileRecord& r : records) count += r.path.empty() ? 0 : 1;
    if (count > 0xFFFF) return E_INVALIDARG;
    if (!Put(file, static_cast<WORD>(count))) return STG_E_WRITEFAULT;
    for (const VideoFileRecord& r : records) {
        if (r.path.empty()) continue;
        std::string path = r.path.substr(0, kVideoPathBytes - 1);
        path.push_back('\0');
        if (!Put(file, static_cast<WORD>(path.size())) || !file->Write(path.data(), static_cast<UINT>(path.size())) ||
            !Put(file, r.start) || !Put(file, r.trimIn) || !Put(file, r.trimOut))
            return STG_E_WRITEFAULT;
    }
    return S_OK;
}

HRESULT LoadVideoFileRecords(CFile* file, std::vector<VideoFileRecord>* records) {
    if (!file || !records) return E_POINTER;
    records->clear();
    WORD count = 0;
    if (!Get(file, &count)) return E_FAIL;
    std::vector<VideoFileRecord> read;
    for (WORD i = 0; i < count; ++i) {
        WORD length = 0;
        // A length of 0 would leave no byte for the terminator set at path[length - 1].
        if (!Get(file, &length) || length == 0 || length > kVideoPathBytes) return STG_E_READFAULT;
        char path[kVideoPathBytes];
        VideoFileRecord r;
        if (file->Read(path, length) != length || !Get(file, &r.start) || !Get(file, &r.trimIn) || !Get(file, &r.trimOut))
            return STG_E_READFAULT;
        // The path ends at its first 0, and the last byte counts as one whatever it holds.
        path[length - 1] = '\0';
        r.path = path;
        // A blank entry is dropped only after its times are read, so the next entry starts at the
        // right byte.
        if (!r.path.empty()) read.push_back(std::move(r));
    }
    *records = std::move(read);
    return S_OK;
}
