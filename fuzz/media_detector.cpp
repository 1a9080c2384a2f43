// Feeds arbitrary bytes, as a media file, to the media detector: each stream's type, length,
// frame rate and media type are read, and a picture is grabbed from each picture stream at a time
// and a size the last bytes pick, through the two-call size protocol. Any outcome but a crash, a
// sanitizer report or a hang is fine; what the detector writes must stay inside the size it named
// and begin with a header of that size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/dshow/MediaDet.h"
#include "platform/win/Text.h"
#include "fuzz/FuzzTemp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string name = fuzztemp::Folder() + "/media_detector_XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) return 0;
    const bool written = write(fd, data, size) == ssize_t(size);
    close(fd);
    IMediaDet* det = nullptr;
    if (written && SUCCEEDED(CreateMediaDet(&det))) {
        const std::u16string path = Utf8ToUtf16(name.c_str());
        LONG streams = 0;
        if (SUCCEEDED(det->put_Filename(path.c_str())) && SUCCEEDED(det->get_OutputStreams(&streams))) {
            const double at = size ? double(data[size - 1]) / 16.0 : 0.0;
            const LONG cx = size > 1 ? 1 + data[size - 2] % 64 : 8, cy = size > 2 ? 1 + data[size - 3] % 64 : 8;
            for (LONG i = 0; i < streams; ++i) {
                det->put_CurrentStream(i);
                GUID major{};
                double length = 0, rate = 0;
                AM_MEDIA_TYPE mt{};
                det->get_StreamType(&major);
                det->get_StreamLength(&length);
                det->get_FrameRate(&rate);
                if (SUCCEEDED(det->get_StreamMediaType(&mt))) FreeMediaType(mt);
                LONG need = 0;
                if (major != MEDIATYPE_Video || FAILED(det->GetBitmapBits(at, &need, nullptr, cx, cy))) continue;
                std::vector<char> buffer(size_t(need) + 8, '\x5A');
                LONG got = need;
                if (SUCCEEDED(det->GetBitmapBits(at, &got, buffer.data(), cx, cy))) {
                    BITMAPINFOHEADER h{};
                    std::memcpy(&h, buffer.data(), sizeof h);
                    if (got != need || h.biSize != 40 || h.biWidth != cx || h.biHeight != cy) std::abort();
                }
                for (size_t k = size_t(need); k < buffer.size(); ++k)
                    if (buffer[k] != '\x5A') std::abort();
            }
        }
        det->Release();
    }
    unlink(name.c_str());
    return 0;
}
