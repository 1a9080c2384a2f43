// The file-system shortcuts without a file system, as before the audio engine has been opened
// (the open engine's answers are tested with the application's engine).
#include <gtest/gtest.h>

#include "video/media/FileSysShortcuts.h"

TEST(FileSysShortcuts, EveryShortcutAnswersFalseBeforeTheEngineOpens) {
    ULONGLONG total = 1, free = 1;
    WCHAR buffer[260] = {};
    CAudEnumFiles* files = nullptr;
    EXPECT_FALSE(FileSysGetDiskSpace(nullptr, u"/", &total, &free));
    EXPECT_FALSE(FileSysSetFolder(nullptr, u"/"));
    EXPECT_FALSE(FileSysGetFolder(nullptr, buffer, 260));
    EXPECT_FALSE(FileSysCreateEnumerator(nullptr, &files));
    EXPECT_FALSE(FileSysDeleteEnumerator(nullptr, files));
    EXPECT_FALSE(FileSysDeleteFile(nullptr, u"/nothing"));
    EXPECT_EQ(files, nullptr);
}
