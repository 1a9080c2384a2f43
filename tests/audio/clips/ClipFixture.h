// What the clip tests share: a clip chunk file in memory, and clips over whole wave files.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/clips/ClipChunk.h"
#include "platform/com/Stream.h"
#include "tests/audio/files/refs/FileRefFixture.h"

namespace cliptest {

// A COM stream in memory, and its rewind.
inline IStream* NewStream() {
    IStream* s = nullptr;
    // The stream owns its memory (TRUE) and frees it on its last Release. The caller gets one
    // count and must give it back.
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
    return s;
}

inline void Rewind(IStream* s) {
    LARGE_INTEGER zero{};
    EXPECT_EQ(s->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
}

// Reads and writes share one position, so set pos to 0 or Seek back before reading what was just
// written.
struct MemChunkFile final : IClipChunkFile {
    std::vector<BYTE> bytes;
    size_t pos = 0;
    LONG Read(void* buffer, LONG size) override {
        // A read past the end is cut short, not refused: with 10 bytes and pos 8, asking for 4
        // gives 2, and the next read gives 0. A negative size counts as 0.
        const size_t n = pos >= bytes.size() ? 0 : std::min<size_t>(size_t(std::max<LONG>(size, 0)), bytes.size() - pos);
        if (n) std::memcpy(buffer, bytes.data() + pos, n);
        pos += n;
        return LONG(n);
    }
    BOOL Write(const void* buffer, LONG size) override {
        // The buffer grows just when the write passes its end; a write inside it replaces bytes
        // and keeps the size.
        if (pos + size_t(size) > bytes.size()) bytes.resize(pos + size_t(size));
        std::memcpy(bytes.data() + pos, buffer, size_t(size));
        pos += size_t(size);
        return TRUE;
    }
    BOOL Seek(ULONGLONG position) override {
        // Seeking exactly to the end is allowed, so that a write there appends; beyond it the
        // position stays as it was.
        if (position > bytes.size()) return FALSE;
        pos = size_t(position);
        return TRUE;
    }
    ULONGLONG GetPosition() override { return pos; }
    ULONGLONG GetSize() override { return bytes.size(); }
};

class ClipFileTest : public filereftest::FileRefTest {
protected:
    void SetUp() override {
        FileRefTest::SetUp();
        doc.folder = filereftest::W(dir.path());
    }
    // A clip over the whole file (the clip holds the reference's only count).
    CAudClip* ClipOver(const std::string& path, CClipChunkArchive* archive = nullptr) {
        CFileRef* ref = OpenRef(path);
        EXPECT_NE(ref, nullptr);
        if (!ref) return nullptr;
        CAudClip* clip = CreateAudClip(archive);
        CAudSegment s;
        s.SetFileRef(ref);
        // The segment took its own count in SetFileRef, which is why ref can still be used on the
        // next line after this release.
        ref->Release();
        s.length = ref->GetFile()->GetLength();
        EXPECT_TRUE(clip->GetImp()->InsertSegment(s, 0));
        return clip;
    }
};

}  // namespace cliptest
