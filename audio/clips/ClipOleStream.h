// A COM stream as the byte stream of a clip record.
#pragma once

#include "audio/clips/AudEventImp.h"
#include "platform/com/Stream.h"

struct ClipOleStream final : IAudChunkStream {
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
    IStream* stream;
};
