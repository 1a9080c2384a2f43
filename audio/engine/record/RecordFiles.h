// What the recorder needs of the world around it: record files on disk, the data folder's free
// space, the document's notices and the clips that takes become. The recorder owns these faces;
// the file layer, the clip layer and the tests implement them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/Types.h"

// The format of a record file: PCM at 16 or 24 bits, or IEEE float at 32 bits.
struct RecordFormat {
    LONG channels = 1;
    LONG bits = 16;
    LONG sampleRate = 44100;
    BOOL floating = FALSE;
    LONG BlockAlign() const { return channels * (bits / 8); }
};

// One open record file. Only the disk thread writes to it.
struct IRecordFile {
    // FAILED: the format cannot be set up (the file stays open, to be closed and deleted).
    virtual HRESULT SetFormat(const RecordFormat& format) = 0;
    // Frames written; fewer than asked means the disk is full or refused the write.
    virtual LONG Write(const void* frames, LONG count) = 0;
    // Closes the file (the header then counts what was written) and frees the object.
    virtual HRESULT CloseAndRelease() = 0;

protected:
    ~IRecordFile() = default;
};

struct IRecordFileSystem {
    // A new file for writing at path; FAILED when it cannot be created.
    virtual HRESULT CreateRecordFile(LPCWSTR path, IRecordFile** file) = 0;
    virtual HRESULT DeleteRecordFile(LPCWSTR path) = 0;
    // FAILED when the free space of the folder cannot be read.
    virtual HRESULT GetFreeBytes(LPCWSTR folder, ULONGLONG* bytes) = 0;
    // A free name for the record file of a record input (the engine's audio file naming).
    virtual HRESULT MakeRecordFileName(LONG recordInput, std::u16string* path) = 0;

protected:
    ~IRecordFileSystem() = default;
};

// The current document's error sink: 0xC0000112 size limit or full disk, 0xC0000115 too little
// free space, 0xC0000116 a file cannot be created, 0xC0000117 its format cannot be set.
struct IRecordNotices {
    virtual void SendNotice(DWORD code) = 0;

protected:
    ~IRecordNotices() = default;
};

// One take of a record file: frames [fileOffset, fileOffset + frames) of the file, placed at
// timelineStart; number: the process-wide take counter, index: the take's boundary pair index.
struct RecordedTake {
    std::u16string path;
    LONG timelineStart = 0;
    LONG fileOffset = 0;
    LONG frames = 0;
    LONG number = 0;
    LONG index = 0;
};

// Where the takes of one record input go when the caller picks them up (the clip layer turns
// each into a clip on the track).
struct IRecordTakeSink {
    virtual HRESULT PlaceTake(const RecordedTake& take) = 0;

protected:
    ~IRecordTakeSink() = default;
};

// Dither before samples are cut to a narrower file depth: one state per input device. Reset is
// called before recording starts (it may allocate); Dither runs on the audio thread.
struct IRecordDither {
    virtual void Reset(LONG devices, LONG sampleRate) = 0;
    // count interleaved left-justified 32-bit samples of a device (channels 1 or 2), for a cut
    // that drops dropBits low bits.
    virtual void Dither(LONG device, int32_t* samples, LONG count, LONG dropBits, LONG channels) = 0;

protected:
    ~IRecordDither() = default;
};
