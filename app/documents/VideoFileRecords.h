// The project's video file list as the project body holds it: a u16 count, then per entry the
// path's byte length (its terminating 0 included, at most 520), the path in the ANSI code page and
// three i64 times (start, trim in, trim out). A project with an engine document reads them into its
// video file list; one without keeps them as records and writes them back as they were read.
#pragma once

#include <string>
#include <vector>

#include "platform/win/Types.h"

class CFile;

struct VideoFileRecord {
    std::string path;  // without its terminating 0
    LONGLONG start = 0;
    LONGLONG trimIn = 0;
    LONGLONG trimOut = 0;
};

inline constexpr size_t kVideoPathBytes = 520;

// Entries with an empty path (blank entries) are not written; a longer path is cut to 519 bytes.
HRESULT SaveVideoFileRecords(CFile* file, const std::vector<VideoFileRecord>& records);
// A short or damaged list fails (E_FAIL for a missing count, STG_E_READFAULT after it) and leaves
// *records empty.
HRESULT LoadVideoFileRecords(CFile* file, std::vector<VideoFileRecord>* records);
