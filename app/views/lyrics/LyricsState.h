// What the lyrics view keeps of itself: its two fonts (under the application key's "Lyrics
// view").
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

struct LyricsFont {
    CString face;
    int size = 12;
    int weight = 400;
    BOOL italic = FALSE;
};
