/*
 * Converts the input meter settings to a tagged block in memory and reads such a block back from
 * an open file. The writer stores a full section, while the reader goes by the stored length and
 * so takes shorter or longer ones too. It works on a local copy and assigns the caller's settings
 * in one step.
 */
#include "app/views/strips/AudioStripBlock.h"

#include "app/views/strips/LayoutBytes.h"
#include "platform/mfc/File.h"

namespace {
// 28 bytes: the length itself, the version and five settings; the tag is not counted.
constexpr DWORD kSectionBytes = 4 + 4 + 5 * 4;
}  // namespace

std::vector<BYTE> AudioStripBlockBytes(const AudioInputMeterSettings& s) {
    using namespace layoutbytes;
    std::vector<BYTE> b;
    AppendGuid(b, kAudioStripBlockTag);
    AppendU32(b, kSectionBytes);
    AppendU32(b, 0);
    AppendU32(b, s.tap);
    AppendU32(b, MeterRangeToDecibels(s.range));
    AppendU32(b, s.mode);
    AppendU32(b, DWORD(s.shown ? 1 : 0));
    AppendU32(b, s.options);
    return b;
}

BOOL ReadAudioStripBlock(CFile* file, AudioInputMeterSettings* settings) {
    using namespace layoutbytes;
    if (!file || !settings) return FALSE;
    const ULONGLONG start = file->GetPosition();
    GUID tag{};
    DWORD length = 0;
    const ULONGLONG section = start + 16;
    if (!ReadGuid(file, &tag) || tag != kAudioStripBlockTag || !ReadU32(file, &length) || length < 4 ||
        section + length > file->GetLength()) {
        file->Seek(LONGLONG(start), CFile::begin);
        return FALSE;
    }
    // The fields the section holds, in order; the rest keep their values.
    DWORD fields[6] = {0, settings->tap, 60, settings->mode, DWORD(settings->shown), settings->options};
    // Slot 0 takes the version, so a length of 28 gives 6 words and a length of 12 gives 2, the
    // version and the tap.
    const DWORD count = (length - 4) / 4;
    for (DWORD i = 0; i < 6 && i < count; ++i)
        if (!ReadU32(file, &fields[i])) break;
    AudioInputMeterSettings read = *settings;
    if (fields[1] <= 3) read.tap = fields[1];
    // A number above 1000 is replaced before the cast, since a large DWORD could turn into a
    // negative int.
    read.range = DecibelsToMeterRange(int(fields[2] > 1000 ? 60 : fields[2]));
    read.mode = fields[3];
    read.shown = fields[4] ? TRUE : FALSE;
    read.options = fields[5];
    *settings = read;
    file->Seek(LONGLONG(section + length), CFile::begin);
    return TRUE;
}
