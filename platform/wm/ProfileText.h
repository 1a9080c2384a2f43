// The text of a Windows Media profile, as profile files keep it and the profile manager saves
// and loads it: one element per stream with its number, names and media type; a picture stream's
// frame size also stands on its own as biwidth="..." and biheight="..." (0 means the source's
// size), and these win over the size in the stream's format block when the text is read.
//
//   <profile version="589824" name="...">
//    <streamconfig majortype="{...}" streamnumber="1" streamname="Video" inputname="Video1">
//     <wmmediatype subtype="{...}" formattype="{...}" bfixedsizesamples="0" btemporalcompression="1"
//                  lsamplesize="0" format="58 hexadecimal digits..."/>
//     <bitmapinfoheader biwidth="640" biheight="480"/>
//    </streamconfig>
//   </profile>
#pragma once

#include <string>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/win/Errors.h"
#include "platform/win/Types.h"

#define NS_E_INVALID_DATA _HRESULT_TYPEDEF_(0xC00D002F)

struct ProfileTextStream {
    WORD number = 0;  // 1..63
    std::u16string name;
    std::u16string connection;
    GUID major = GUID_NULL;
    GUID subtype = GUID_NULL;
    GUID formattype = GUID_NULL;
    BOOL fixedSizeSamples = FALSE;
    BOOL temporalCompression = FALSE;
    ULONG sampleSize = 0;
    std::vector<BYTE> format;
};

// name, when not empty, is the profile's own (at most 255 characters are kept).
std::u16string WriteProfileText(const std::vector<ProfileTextStream>& streams, const std::u16string& name = {});
// The streams of a profile text; NS_E_INVALID_DATA for text that is not one (unknown or broken
// elements, a stream number outside 1..63 or used twice, more than 63 streams, a format block
// beyond 64 KiB or of odd digits), and streams is left empty. name, when given, receives the
// profile's name (empty without one).
HRESULT ReadProfileText(const char16_t* text, size_t length, std::vector<ProfileTextStream>* streams,
                        std::u16string* name = nullptr);
