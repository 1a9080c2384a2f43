// Prints what the media detector tells of each stream of a file, in ffprobe's stream layout:
// media_probe FILE [SECONDS CX CY OUT.bmp]. With a time and a size it also writes the picture
// grabbed there as a BMP file.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dshow/MediaDet.h"
#include "platform/win/Text.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 6) {
        std::fprintf(stderr, "usage: media_probe FILE [SECONDS CX CY OUT.bmp]\n");
        return 2;
    }
    IMediaDet* det = nullptr;
    if (FAILED(CreateMediaDet(&det))) return 1;
    // The argument is taken as UTF-8, whatever the system's code page.
    const std::u16string path = AnsiToUtf16(argv[1], CP_UTF8);
    HRESULT hr = det->put_Filename(path.c_str());
    if (FAILED(hr)) {
        std::printf("error=0x%08X\n", unsigned(hr));
        det->Release();
        return 1;
    }
    LONG streams = 0;
    det->get_OutputStreams(&streams);
    // Index of the first video stream, kept for the grab after the loop; -1 while none has been
    // seen.
    LONG video = -1;
    for (LONG i = 0; i < streams; ++i) {
        // The detector's stream getters answer for the current stream, so this selection has to
        // come before them.
        det->put_CurrentStream(i);
        GUID major{};
        det->get_StreamType(&major);
        double length = 0.0;
        det->get_StreamLength(&length);
        // Zeroed, so that a call that fills in nothing leaves a null format pointer and a size of
        // 0, which the checks below turn away.
        AM_MEDIA_TYPE mt{};
        det->get_StreamMediaType(&mt);
        std::printf("[STREAM]\nindex=%ld\n", long(i));
        if (major == MEDIATYPE_Video) {
            if (video < 0) video = i;
            const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
            double rate = 0.0;
            std::printf("codec_type=video\n");
            // The block must be large enough for the whole header before its fields are read. A
            // negative height marks a top-down picture, so -480 is printed as 480.
            if (v && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
                std::printf("width=%ld\nheight=%ld\nbits_per_pixel=%u\n", long(v->bmiHeader.biWidth),
                            long(v->bmiHeader.biHeight < 0 ? -v->bmiHeader.biHeight : v->bmiHeader.biHeight),
                            unsigned(v->bmiHeader.biBitCount));
            if (SUCCEEDED(det->get_FrameRate(&rate))) std::printf("frame_rate=%.6f\n", rate);
        } else {
            const auto* w = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
            std::printf("codec_type=audio\n");
            // 16 bytes is a WAVEFORMATEX without its trailing cbSize, the shortest form a PCM
            // format may have; both fields read here lie within it.
            if (w && mt.cbFormat >= 16)
                std::printf("sample_rate=%lu\nchannels=%u\n", static_cast<unsigned long>(w->nSamplesPerSec),
                            unsigned(w->nChannels));
        }
        std::printf("duration=%.6f\n[/STREAM]\n", length);
        // The format block belongs to the caller. It is freed here, after the last read through v
        // or w, which point into it.
        FreeMediaType(mt);
    }
    int result = 0;
    if (argc == 6) {
        const double at = std::stod(argv[2]);
        const LONG cx = std::stol(argv[3]), cy = std::stol(argv[4]);
        LONG size = 0;
        // The loop left the last stream selected, so the video stream is chosen again, or stream 0
        // if there is none.
        det->put_CurrentStream(video < 0 ? 0 : video);
        // With a null buffer the call only reports the size needed; the second call fills a buffer
        // of that size.
        hr = det->GetBitmapBits(at, &size, nullptr, cx, cy);
        std::vector<char> bits(size_t(size > 0 ? size : 0));
        if (SUCCEEDED(hr)) hr = det->GetBitmapBits(at, &size, bits.data(), cx, cy);
        if (FAILED(hr)) {
            std::printf("grab_error=0x%08X\n", unsigned(hr));
            result = 1;
        } else if (FILE* f = std::fopen(argv[5], "wb")) {
            // A BMP file: the 14-byte file header, then the detector's header and rows as they are.
            const unsigned total = unsigned(14 + bits.size());
            // The total goes in low byte first. The pixel offset of 54 is these 14 bytes plus a
            // 40-byte BITMAPINFOHEADER: 320 x 240 at 24 bits gives 14 + 40 + 230400 = 230454 bytes
            // in all.
            const unsigned char head[14] = {'B', 'M', (unsigned char)total, (unsigned char)(total >> 8),
                                            (unsigned char)(total >> 16), (unsigned char)(total >> 24), 0, 0, 0, 0,
                                            54, 0, 0, 0};
            std::fwrite(head, 1, sizeof head, f);
            std::fwrite(bits.data(), 1, bits.size(), f);
            std::fclose(f);
        } else {
            result = 1;
        }
    }
    det->Release();
    return result;
}
