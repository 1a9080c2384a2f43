// The program's composition of the file references: the engine's reopen before a start opens
// every closed file again and reports the first that cannot be opened.
#include "audio/files/refs/FileRefComposition.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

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

// A clip that still holds a file when the engine closes keeps reading it, peaks and all; its
// last release takes the detached table with it (the leak check sees both go).
TEST_F(FileRefTest, AFileAClipStillHoldsOutlivesTheDetach) {
    CFileRefComposition refs(fs, nullptr, settings, nullptr);
    const std::string a = MakeWave("a.wav", TestFormat(1, 16, false), 4000);
    const std::string b = MakeWave("b.wav", TestFormat(1, 16, false), 4000);
    CFileRef* held = CFileRef::Open(*refs.Table(), &doc, W(a).c_str(), FALSE);
    CFileRef* let = CFileRef::Open(*refs.Table(), &doc, W(b).c_str(), FALSE);
    ASSERT_TRUE(held && let);
    held->AddRef();
    let->Release();
    refs.Detach();
    EXPECT_EQ(refs.Table(), nullptr);
    ASSERT_NE(held->GetFile(), nullptr);
    EXPECT_EQ(held->GetFile()->GetLength(), 4000);
    std::vector<int16_t> frames(100);
    EXPECT_EQ(held->GetFile()->Read(0, AUDFILE_SEEK_BEGIN, frames.data(), 100), 100);
    EXPECT_EQ(held->OpenOverview(), 0) << "no overview is built once the engine let go";
    std::vector<BYTE> cells(4 * 8, 0xEE);
    void* cursor = cells.data();
    EXPECT_EQ(held->GetPeaks(0, 400, 100.0, &cursor, 4), S_OK);
    EXPECT_EQ(cursor, cells.data() + cells.size());
    // A new attachment is a table of its own.
    ASSERT_EQ(refs.Attach(fs, nullptr, settings, nullptr), S_OK);
    EXPECT_EQ(refs.Table()->Head(), nullptr);
    EXPECT_EQ(held->Release(), 1);
    EXPECT_EQ(held->Release(), 0);
}

}  // namespace filereftest
