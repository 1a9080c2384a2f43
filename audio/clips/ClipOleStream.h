// A COM stream as the byte stream of a clip record, and as the file of a clip chunk.
#pragma once

#include "audio/clips/ClipChunk.h"
#include "platform/com/Stream.h"

struct ClipOleStream final : IClipChunkFile {
    explicit ClipOleStream(IStream* s) : stream(s) {}
    LONG Read(void* buffer, LONG size) override {
        ULONG got = 0;
        if (size <= 0 || FAILED(stream->Read(buffer, ULONG(size), &got))) return 0;
        return LONG(got);
    }
    BOOL Write(const void* buffer, LONG size) override {
        ULONG put = 0;
        return size >= 0 && SUCCEEDED(stream->Write(buffer, ULONG(size), &put)) && put == ULONG(size);
    }
    BOOL Seek(ULONGLONG position) override {
        if (position > ULONGLONG(INT64_MAX)) return FALSE;
        LARGE_INTEGER to{};
        to.QuadPart = LONGLONG(position);
        return SUCCEEDED(stream->Seek(to, STREAM_SEEK_SET, nullptr));
    }
    ULONGLONG GetPosition() override {
        LARGE_INTEGER zero{};
        ULARGE_INTEGER at{};
        return SUCCEEDED(stream->Seek(zero, STREAM_SEEK_CUR, &at)) ? at.QuadPart : 0;
    }
    // Measured by seeking to the end and back: a project file's stream gives its position as
    // Stat's size, which would cut every chunk read from it short. Stat serves a stream that
    // cannot seek to its end.
    ULONGLONG GetSize() override {
        const ULONGLONG here = GetPosition();
        LARGE_INTEGER zero{};
        ULARGE_INTEGER end{};
        if (SUCCEEDED(stream->Seek(zero, STREAM_SEEK_END, &end))) {
            Seek(here);
            return end.QuadPart;
        }
        STATSTG stat{};
        return SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) ? stat.cbSize.QuadPart : here;
    }
    IStream* stream;
};
