// The stored fixed project saved again through each kind of stream a save can go through: a
// memory file with the table of contents gives the stored file; a global-memory stream, and the
// same stream taken one call at a time (the chunk writer then seeks back to fill in lengths), give
// the stored memory form. Both forms were written by an earlier build: streams may get faster,
// their bytes may not change. TALVO_WRITE_FIXTURES=1 writes the memory form anew (only for a
// deliberate format change).
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/persist/FileStream.h"
#include "foundation/persist/PersistIds.h"
#include "platform/mfc/MemFile.h"
#include "tests/projectfiles/NativeFileFixture.h"
#include "tests/support/UnbatchedStream.h"

namespace {

using namespace nativefile;
using ProjectStreamBytesTest = NativeFileTest;

const std::string kStored = std::string(TALVO_TEST_DATA) + "/persist/project_fixed.prj";
const std::string kStoredMemory = std::string(TALVO_TEST_DATA) + "/persist/project_fixed_memory.bin";

// The project's header object saved as a project save does it (shared stores numbered afresh).
HRESULT SaveHeader(CSeq* seq, IStream* stream, IProjMetricsGatherer* metrics) {
    CStreamImp::ClearLoadRegistries();
    HRESULT hr;
    {
        CTalvoFile header(seq, metrics);
        hr = header.Save(stream, TRUE);
    }
    CStreamImp::ClearLoadRegistries();
    return hr;
}

TEST_F(ProjectStreamBytesTest, TheStoredProjectSavesToTheSameBytesThroughEveryStream) {
    const Bytes stored = ReadAll(kStored);
    ASSERT_FALSE(stored.empty()) << "no fixture";
    CSeq* seq = nullptr;
    LONG type = -1;
    ASSERT_EQ(Open(kStored, &seq, &type), 22);

    // A memory file with the table: the stored file itself.
    CMemFile file;
    {
        CFileStreamTOC stream(&file, TRUE, PERSIST_CTalvoFile.id, nullptr);
        ASSERT_EQ(SaveHeader(seq, &stream, &gatherer), S_OK);
        ASSERT_EQ(stream.WriteTOC(), S_OK);
    }
    Bytes viaFile(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    ASSERT_EQ(file.Read(viaFile.data(), static_cast<UINT>(viaFile.size())), viaFile.size());
    EXPECT_TRUE(SameBytes(viaFile, stored)) << "memory file with table";

    // A global-memory stream, buffered and one call at a time: the stored memory form.
    IStream* memory = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &memory), S_OK);
    ASSERT_EQ(SaveHeader(seq, memory, &gatherer), S_OK);
    const Bytes viaMemory = talvotest::GlobalBlockBytes(memory);
    memory->Release();
    const char* write = std::getenv("TALVO_WRITE_FIXTURES");
    if (write && *write == '1') WriteAll(kStoredMemory, viaMemory);
    const Bytes storedMemory = ReadAll(kStoredMemory);
    ASSERT_FALSE(storedMemory.empty()) << "no memory fixture";
    EXPECT_TRUE(SameBytes(viaMemory, storedMemory)) << "memory stream";

    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &memory), S_OK);
    talvotest::CUnbatchedStream plain(memory);
    ASSERT_EQ(SaveHeader(seq, &plain, &gatherer), S_OK);
    EXPECT_TRUE(SameBytes(talvotest::GlobalBlockBytes(memory), storedMemory)) << "one call at a time";
    memory->Release();

    // The memory form is the file without its table.
    ASSERT_LE(storedMemory.size(), stored.size());
    EXPECT_TRUE(SameBytes(Bytes(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(storedMemory.size())), storedMemory));
}

}  // namespace
