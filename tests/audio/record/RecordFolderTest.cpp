// The record files' folder as the project stores it (its own path form, with backslashes): the
// free space is asked of the folder it names on disk, and a folder that is not there says so.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/files/RecordFileSystem.h"
#include "platform/win/Errors.h"
#include "tests/audio/record/RecordRig.h"

using namespace recordtest;

TEST(RecordFolder, TheFreeSpaceOfAFolderInTheProjectsPathFormIsAskedOfTheFolderOnDisk) {
    talvotest::TempDir dir;
    std::filesystem::create_directories(dir.path() + "/Projects/Audio Data");
    WaveFileServices services;
    const struct {
        std::string folder;
        HRESULT expected;
    } cases[] = {
        {dir.path() + "/Projects\\Audio Data", S_OK},
        {dir.path() + "/Projects/Audio Data", S_OK},
        {dir.path() + "/Projects\\No Such Folder", E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        CWaveRecordFileSystem files(services, static_cast<const CAudDocument*>(nullptr), nullptr);
        const std::u16string folder = W(c.folder);
        files.SetDefaultFolder([folder] { return folder; });
        ULONGLONG bytes = 0;
        EXPECT_EQ(files.GetFreeBytes(nullptr, &bytes), c.expected);
        if (c.expected == S_OK) {
            EXPECT_GT(bytes, 0u);
        }
    }
}
