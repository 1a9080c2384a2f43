// The stored fixed project saved again through each kind of stream a save can go through: a
// memory file with the table of contents gives the stored file; a global-memory stream, and the
// same stream taken one call at a time (the chunk writer then seeks back to fill in lengths), give
// the stored memory form. Both forms were written by an earlier build: streams may get faster,
// their bytes may not change. TALVO_WRITE_FIXTURES=1 writes the memory form anew (only for a
// deliberate format change).
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/projectfiles/ProjectStreamForms.h"

namespace {

using namespace nativefile;
using ProjectStreamBytesTest = NativeFileTest;

const std::string kStored = std::string(TALVO_TEST_DATA) + "/persist/project_fixed.prj";
const std::string kStoredMemory = std::string(TALVO_TEST_DATA) + "/persist/project_fixed_memory.bin";

TEST_F(ProjectStreamBytesTest, TheStoredProjectSavesToTheSameBytesThroughEveryStream) {
    const Bytes stored = ReadAll(kStored);
    ASSERT_FALSE(stored.empty()) << "no fixture";
    CSeq* seq = nullptr;
    LONG type = -1;
    ASSERT_EQ(Open(kStored, &seq, &type), 22);

    ProjectStreamForms forms;
    ASSERT_TRUE(SaveThroughEveryStream(seq, &gatherer, &forms));
    // A memory file with the table: the stored file itself.
    EXPECT_TRUE(SameBytes(forms.withTable, stored)) << "memory file with table";

    // A global-memory stream, buffered and one call at a time: the stored memory form.
    const char* write = std::getenv("TALVO_WRITE_FIXTURES");
    if (write && *write == '1') WriteAll(kStoredMemory, forms.memory);
    const Bytes storedMemory = ReadAll(kStoredMemory);
    ASSERT_FALSE(storedMemory.empty()) << "no memory fixture";
    EXPECT_TRUE(SameBytes(forms.memory, storedMemory)) << "memory stream";
    EXPECT_TRUE(SameBytes(forms.oneCallAtATime, storedMemory)) << "one call at a time";

    // The memory form is the file without its table.
    ASSERT_LE(storedMemory.size(), stored.size());
    EXPECT_TRUE(SameBytes(Bytes(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(storedMemory.size())), storedMemory));
}

}  // namespace
