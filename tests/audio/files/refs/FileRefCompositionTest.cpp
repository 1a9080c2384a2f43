// The program's composition of the file references: the engine's reopen before a start opens
// every closed file again and reports the first that cannot be opened.
#include "audio/files/refs/FileRefComposition.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/audio/files/refs/FileRefFixture.h"

namespace filereftest {

TEST_F(FileRefTest, TheCompositionReopensClosedFilesBeforeAStart) {
    CFileRefComposition refs(fs, nullptr, settings, nullptr);
    EXPECT_FALSE(refs.IsEngineBusy()) << "without an engine nothing streams";
    const std::string a = MakeWave("a.wav", TestFormat(2, 16, false), 1000);
    const std::string b = MakeWave("b.wav", TestFormat(1, 16, false), 1000);
    const std::string c = MakeWave("c.wav", TestFormat(1, 24, false), 1000);
    CFileRef* ra = CFileRef::Open(*refs.Table(), &doc, W(a).c_str(), FALSE);
    CFileRef* rb = CFileRef::Open(*refs.Table(), &doc, W(b).c_str(), FALSE);
    CFileRef* rc = CFileRef::Open(*refs.Table(), &doc, W(c).c_str(), FALSE);
    ASSERT_TRUE(ra && rb && rc);
    EXPECT_EQ(refs.ReopenAll(), S_OK) << "open files stay as they are";
    CFileRef::CloseAllFiles(*refs.Table());
    std::filesystem::remove(b);
    EXPECT_EQ(refs.ReopenAll(), AUDERR_FILE_103);
    EXPECT_TRUE(ra->GetFile()->IsOpen());
    EXPECT_FALSE(rb->GetFile()->IsOpen());
    EXPECT_TRUE(rc->GetFile()->IsOpen()) << "a failure does not stop the others";
    EXPECT_EQ(rc->GetFile()->GetLength(), 1000);
    rc->Release();
    rb->Release();
    ra->Release();
}

}  // namespace filereftest
