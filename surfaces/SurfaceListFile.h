// The control-surface list as stored between runs: a count, then one record per surface (class,
// ports, the end offset of the record, the surface's own state). Reading checks every count and
// offset against the bytes there are, so a damaged file stops with one answer instead of reading
// past its end or looping; writing builds the whole file in memory first.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win/GuidType.h"
#include "platform/win/Types.h"

struct SurfaceListRecord {
    GUID clsid{};
    DWORD ordinal = 0;  // earlier records of the same class (written, not read back)
    LONG inPort = -1;
    LONG outPort = -1;
    std::vector<BYTE> state;  // what the surface saved; may be empty
};

enum class SurfaceListError {
    None,
    TooShort,      // no room for the count
    CountTooLarge, // more records than the bytes could hold
    CutShort,      // a record's header runs past the end
    BadEndOffset,  // an end offset before its state or past the end of the file
};

constexpr size_t kSurfaceRecordHeader = 52;  // class, ordinal, ports, reserved, end offset

// Whole records read, in order, or the first fault (with nothing in out).
SurfaceListError ReadSurfaceList(const BYTE* bytes, size_t size, std::vector<SurfaceListRecord>* out);
std::vector<BYTE> WriteSurfaceList(const std::vector<SurfaceListRecord>& records);
