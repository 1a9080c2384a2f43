// Feeds arbitrary bytes to the track window's state record reader, the first byte choosing the
// block's kind. A record read takes no byte past the block and no more than its length says; a
// refused one changes nothing; what was read writes out as 248 bytes that read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/views/track/frame/TrackViewStateRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    const TrackViewStateKind kinds[] = {TrackViewStateKind::Current, TrackViewStateKind::Older,
                                        TrackViewStateKind::LegacyA, TrackViewStateKind::LegacyB,
                                        TrackViewStateKind::Unknown};
    const TrackViewStateKind kind = kinds[data[0] % 5];
    TrackViewStateRecord record;
    BYTE before[TrackViewStateRecord::kSize];
    record.Write(before);
    const size_t used = record.Read(data + 1, size - 1, kind);
    if (used > size - 1) std::abort();
    BYTE after[TrackViewStateRecord::kSize];
    record.Write(after);
    if (used == 0) {
        if (std::memcmp(before, after, sizeof after) != 0) std::abort();
        return 0;
    }
    TrackViewStateRecord back;
    if (back.Read(after, sizeof after, TrackViewStateKind::Current) != sizeof after) std::abort();
    BYTE again[TrackViewStateRecord::kSize];
    back.Write(again);
    if (std::memcmp(after, again, sizeof again) != 0) std::abort();
    return 0;
}
