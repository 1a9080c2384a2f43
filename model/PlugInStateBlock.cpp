#include "model/PlugInStateBlock.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "model/Seq.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/win/Memory.h"

namespace {

void AppendU32(std::vector<BYTE>* out, DWORD v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<BYTE>(v >> (8 * i)));
}

// The object's stream state through a zero-filled movable block; FALSE (and *failed) when the
// save fails, FALSE alone when the block or its stream cannot be had.
BOOL SaveState(IPersistStream* persist, std::vector<BYTE>* state, bool* saveFailed) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0);
    if (!block) return FALSE;
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(block, FALSE, &stream)) || !stream) {
        GlobalFree(block);
        return FALSE;
    }
    BOOL ok = TRUE;
    if (FAILED(persist->Save(stream, FALSE))) {
        *saveFailed = true;
    } else {
        ULARGE_INTEGER end{};
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_CUR, &end);
        const BYTE* bytes = static_cast<const BYTE*>(GlobalLock(block));
        const SIZE_T size = std::min<SIZE_T>(GlobalSize(block), static_cast<SIZE_T>(end.QuadPart));
        try {
            if (bytes) state->assign(bytes, bytes + size);
        } catch (const std::bad_alloc&) {
            ok = FALSE;
        }
        GlobalUnlock(block);
    }
    stream->Release();
    GlobalFree(block);
    return ok;
}

}  // namespace

BOOL WritePlugInStateBlock(CSeq* seq, IStream* file, IPlugInStateSource* plugIns) {
    if (!file || !plugIns) return FALSE;
    const LONG count = std::max<LONG>(plugIns->GetCount(), 0);
    try {
        std::vector<BYTE> block;
        std::vector<BYTE> entries;
        DWORD complete = 0;
        for (LONG i = 0; i < count; ++i) {
            BYTE record[kPlugInRecordBytes] = {};
            const BOOL hasRecord = plugIns->GetRecord(i, record);
            IUnknown* object = plugIns->GetObject(i);
            if (!hasRecord || !object) {
                if (object) object->Release();
                if (seq) seq->AddFileResult(11);
                continue;
            }
            ++complete;
            const DWORD mark = 2;
            std::memcpy(record, &mark, sizeof mark);
            entries.insert(entries.end(), record, record + kPlugInRecordBytes);
            IPersistStream* persist = nullptr;
            std::vector<BYTE> state;
            bool saveFailed = false;
            BOOL ok = TRUE;
            if (SUCCEEDED(object->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) && persist) {
                ok = SaveState(persist, &state, &saveFailed);
                persist->Release();
            }
            object->Release();
            if (!ok) return FALSE;
            if (saveFailed) {
                if (seq) seq->AddFileResult(16);
                state.clear();
            }
            AppendU32(&entries, static_cast<DWORD>(state.size()));
            entries.insert(entries.end(), state.begin(), state.end());
        }
        AppendU32(&block, complete);
        block.insert(block.end(), entries.begin(), entries.end());

        // One write; a refused one leaves the file where and as it was.
        LARGE_INTEGER zero{};
        ULARGE_INTEGER start{}, size{};
        if (FAILED(file->Seek(zero, STREAM_SEEK_CUR, &start))) return FALSE;
        STATSTG stat{};
        const bool appending = SUCCEEDED(file->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart == start.QuadPart;
        ULONG written = 0;
        const HRESULT hr = file->Write(block.data(), static_cast<ULONG>(block.size()), &written);
        if (SUCCEEDED(hr) && written == block.size()) return TRUE;
        LARGE_INTEGER back{};
        back.QuadPart = static_cast<LONGLONG>(start.QuadPart);
        file->Seek(back, STREAM_SEEK_SET, nullptr);
        if (appending) {
            size.QuadPart = start.QuadPart;
            file->SetSize(size);
        }
        return FALSE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}
