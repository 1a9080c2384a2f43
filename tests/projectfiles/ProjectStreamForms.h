// A project saved through each kind of stream a save can go through: a memory file with the
// table of contents, a global-memory stream, and the same stream taken one call at a time (the
// chunk writer then seeks back to fill in lengths).
#pragma once

#include "foundation/persist/FileStream.h"
#include "foundation/persist/PersistIds.h"
#include "platform/mfc/MemFile.h"
#include "tests/projectfiles/NativeFileFixture.h"
#include "tests/support/UnbatchedStream.h"

namespace nativefile {

struct ProjectStreamForms {
    Bytes withTable;       // the file form
    Bytes memory;          // the file form without its table
    Bytes oneCallAtATime;  // the memory form through an unbatched stream
};

inline ::testing::AssertionResult SaveThroughEveryStream(CSeq* seq, IProjMetricsGatherer* metrics,
                                                         ProjectStreamForms* out) {
    CMemFile file;
    {
        CFileStreamTOC stream(&file, TRUE, PERSIST_CTalvoFile.id, nullptr);
        if (HRESULT hr = SaveProjectHeader(seq, &stream, metrics); hr != S_OK)
            return ::testing::AssertionFailure() << "memory file save " << std::hex << hr;
        if (HRESULT hr = stream.WriteTOC(); hr != S_OK)
            return ::testing::AssertionFailure() << "table " << std::hex << hr;
    }
    out->withTable.assign(static_cast<size_t>(file.GetLength()), 0);
    file.SeekToBegin();
    if (file.Read(out->withTable.data(), static_cast<UINT>(out->withTable.size())) != out->withTable.size())
        return ::testing::AssertionFailure() << "memory file read";

    for (bool unbatched : {false, true}) {
        IStream* memory = nullptr;
        if (CreateStreamOnHGlobal(nullptr, TRUE, &memory) != S_OK) return ::testing::AssertionFailure() << "no stream";
        talvotest::CUnbatchedStream plain(memory);
        const HRESULT hr = SaveProjectHeader(seq, unbatched ? static_cast<IStream*>(&plain) : memory, metrics);
        (unbatched ? out->oneCallAtATime : out->memory) = talvotest::GlobalBlockBytes(memory);
        memory->Release();
        if (hr != S_OK) return ::testing::AssertionFailure() << "memory save " << std::hex << hr;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace nativefile
