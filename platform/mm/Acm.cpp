#include "platform/mm/Acm.h"

#include <cstddef>

namespace {

struct TagName {
    DWORD tag;
    DWORD formatSize;  // bytes of the tag's smallest format block
    const char16_t* name;
};

// The tags a wave file of this program's users commonly carries.
const TagName kTags[] = {
    {0x0001, 16, u"PCM"},
    {0x0002, 50, u"ADPCM"},
    {0x0003, 18, u"IEEE Float"},
    {0x0006, 18, u"A-Law"},
    {0x0007, 18, u"u-Law"},
    {0x0011, 20, u"IMA ADPCM"},
    {0x0031, 20, u"GSM 6.10"},
    {0x0050, 40, u"MPEG Layer-1/2"},
    {0x0055, 30, u"MPEG Layer-3"},
};

}  // namespace

MMRESULT acmFormatTagDetailsW(HACMDRIVER driver, LPACMFORMATTAGDETAILSW details, DWORD flags) {
    if (!details || details->cbStruct < sizeof(ACMFORMATTAGDETAILSW)) return MMSYSERR_INVALPARAM;
    if (driver || flags != ACM_FORMATTAGDETAILSF_FORMATTAG) return MMSYSERR_NOTSUPPORTED;
    for (size_t i = 0; i < sizeof kTags / sizeof kTags[0]; ++i) {
        if (kTags[i].tag != details->dwFormatTag) continue;
        details->dwFormatTagIndex = DWORD(i);
        details->cbFormatSize = kTags[i].formatSize;
        details->fdwSupport = 0;
        details->cStandardFormats = 0;
        size_t n = 0;
        for (; kTags[i].name[n] && n + 1 < ACMFORMATTAGDETAILS_FORMATTAG_CHARS; ++n) details->szFormatTag[n] = kTags[i].name[n];
        details->szFormatTag[n] = 0;
        return MMSYSERR_NOERROR;
    }
    return ACMERR_NOTPOSSIBLE;
}
