// The file-system shortcuts before the audio engine has been opened (the open engine's answers
// are tested with the application's engine).
#include <gtest/gtest.h>

#include "audio/engine/EngineRoot.h"
#include "video/media/FileSysShortcuts.h"

TEST(FileSysShortcuts, EveryShortcutAnswersFalseBeforeTheEngineOpens) {
    ASSERT_EQ(GetEngineFileSys(), nullptr);
    ULONGLONG total = 1, free = 1;
    WCHAR buffer[260] = {};
    CAudEnumFiles* files = nullptr;
    EXPECT_FALSE(FileSysGetDiskSpace(u"/", &total, &free));
    EXPECT_FALSE(FileSysSetFolder(u"/"));
    EXPECT_FALSE(FileSysGetFolder(buffer, 260));
    EXPECT_FALSE(FileSysCreateEnumerator(&files));
    EXPECT_FALSE(FileSysDeleteEnumerator(files));
    EXPECT_FALSE(FileSysDeleteFile(u"/nothing"));
    EXPECT_EQ(files, nullptr);
}
