/*
 * Turns plug-in states into bytes and back through memory streams, and gathers a strip's states
 * into one block for the project file. The block is assembled in memory before the file is
 * touched, so a failure while collecting leaves no partial data behind. Each helper releases the
 * interfaces and streams it obtains, on failure as well as on success.
 */
#include "model/PlugInStateBlock.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/persist/LittleEndian.h"
#include "model/Seq.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/win/Memory.h"

BOOL WritePlugInStateBlock(CSeq* seq, IStream* file, IPlugInStateSource* plugIns) {
    if (!file || !plugIns) return FALSE;
    const LONG count = std::max<LONG>(plugIns->GetCount(), 0);
    try {
        std::vector<BYTE> block;
        // Entries are gathered apart from the block because the count that precedes them is known
        // only after the loop.
        std::vector<BYTE> entries;
        DWORD complete = 0;
        for (LONG i = 0; i < count; ++i) {
            BYTE record[kPlugInRecordBytes] = {};
            const BOOL hasRecord = plugIns->GetRecord(i, record);
            IUnknown* object = plugIns->GetObject(i);
            // The object is asked for even when the record is missing, so its added reference has
            // to be released on this path too.
            if (!hasRecord || !object) {
                if (object) object->Release();
                if (seq) seq->AddFileResult(11);
                continue;
            }
            // Counts only entries that are really appended, so a reader finds as many as
            // announced: with three plug-ins, one lacking an object, the count is 2.
            ++complete;
            const DWORD mark = 2;
            std::memcpy(record, &mark, sizeof mark);
            entries.insert(entries.end(), record, record + kPlugInRecordBytes);
            std::vector<BYTE> state;
            const HRESULT saved = SavePlugInState(object, FALSE, &state);
            object->Release();
            // Running out of memory abandons the whole block, while another failure costs only
            // this plug-in its state.
            if (saved == E_OUTOFMEMORY) return FALSE;
            // An object without stream persistence is no failure: its record is kept with size 0
            // and no warning is added.
            if (FAILED(saved) && saved != E_NOINTERFACE) {
                if (seq) seq->AddFileResult(16);
                state.clear();
            }
            persistio::AppendU32(entries, static_cast<DWORD>(state.size()));
            entries.insert(entries.end(), state.begin(), state.end());
        }
        persistio::AppendU32(block, complete);
        block.insert(block.end(), entries.begin(), entries.end());

        // One write; a refused one leaves the file where and as it was.
        LARGE_INTEGER zero{};
        ULARGE_INTEGER start{}, size{};
        // The start position is needed to undo a failed write, so nothing is written when it can't
        // be obtained.
        if (FAILED(file->Seek(zero, STREAM_SEEK_CUR, &start))) return FALSE;
        STATSTG stat{};
        // Tells whether the block starts at the file's end. Only then may a failed write be undone
        // by truncating; in the middle of a file that would cut off data that was there before.
        const bool appending = SUCCEEDED(file->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart == start.QuadPart;
        ULONG written = 0;
        const HRESULT hr = file->Write(block.data(), static_cast<ULONG>(block.size()), &written);
        // A short write counts as a failure even when the stream reports success.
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

HRESULT ReadSavedState(IStream* stream, std::vector<BYTE>* state) {
    if (!stream || !state) return E_POINTER;
    ULARGE_INTEGER end{};
    LARGE_INTEGER zero{};
    // Moving by zero from the current position changes nothing and returns that position, which
    // marks the end of the saved bytes.
    HRESULT hr = stream->Seek(zero, STREAM_SEEK_CUR, &end);
    if (FAILED(hr)) return hr;
    // The limit keeps the size within what a 32-bit read count can express.
    if (end.QuadPart > 0x7FFFFFFF) return E_OUTOFMEMORY;
    std::vector<BYTE> bytes;
    try {
        bytes.resize(static_cast<size_t>(end.QuadPart));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (FAILED(hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr))) return hr;
    ULONG read = 0;
    if (!bytes.empty() && (FAILED(hr = stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read)) ||
                           read != bytes.size()))
        return FAILED(hr) ? hr : STG_E_READFAULT;
    // The caller's vector is replaced only here, so every earlier failure leaves its contents
    // alone.
    state->swap(bytes);
    return S_OK;
}

HRESULT NewStateStream(const BYTE* data, size_t size, IStream** stream) {
    if (!stream) return E_POINTER;
    *stream = nullptr;
    if (size > 0x7FFFFFFF) return E_OUTOFMEMORY;
    IStream* made = nullptr;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &made);
    if (FAILED(hr)) return hr;
    ULONG written = 0;
    LARGE_INTEGER zero{};
    // Zero bytes skip the write and give a valid empty stream, so data may be null when size is 0.
    if (size && (FAILED(hr = made->Write(data, static_cast<ULONG>(size), &written)) || written != size))
        hr = FAILED(hr) ? hr : STG_E_WRITEFAULT;
    else
        hr = made->Seek(zero, STREAM_SEEK_SET, nullptr);
    // The stream owns its memory block (TRUE at creation), so this release frees both.
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    *stream = made;
    return S_OK;
}

HRESULT SavePlugInState(IUnknown* plugIn, BOOL clearDirty, std::vector<BYTE>* state) {
    if (!state) return E_POINTER;
    IPersistStream* persist = nullptr;
    if (!plugIn || FAILED(plugIn->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) || !persist)
        return E_NOINTERFACE;
    IStream* stream = nullptr;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (SUCCEEDED(hr)) {
        // Room for what the plug-in says it needs, so that a large state is not grown a step at a time.
        ULARGE_INTEGER room{};
        // Reserving too much does no harm, because the state is read back only up to the position
        // after the save: with 4096 bytes reserved and 100 written, 100 are returned. A failed
        // query or more than 256 MiB skips the reservation, and the stream grows as it is written.
        if (SUCCEEDED(persist->GetSizeMax(&room)) && room.QuadPart <= 0x10000000) stream->SetSize(room);
        hr = persist->Save(stream, clearDirty);
        if (SUCCEEDED(hr)) hr = ReadSavedState(stream, state);
        stream->Release();
    }
    persist->Release();
    return hr;
}

HRESULT LoadPlugInState(IUnknown* plugIn, const BYTE* data, size_t size) {
    IPersistStream* persist = nullptr;
    if (!plugIn || FAILED(plugIn->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) || !persist)
        return E_NOINTERFACE;
    IStream* stream = nullptr;
    HRESULT hr = NewStateStream(data, size, &stream);
    if (SUCCEEDED(hr)) {
        hr = persist->Load(stream);
        stream->Release();
    }
    persist->Release();
    return hr;
}
