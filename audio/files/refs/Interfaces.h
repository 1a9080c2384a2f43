// What the audio file references need from the layers around them: the audio document that opens
// files (its sample rate, audio folder and missing-file question), the clip chunk that stores and
// reads their names, and the engine's activity test that keeps overview builds off playback.
#pragma once

#include <string>

#include "platform/win/Types.h"

struct IFileRefDocument;

// The user's answer about a file that cannot be found while a project loads.
struct IMissingFileHandler {
    // path: in, the file looked for; out, where the user located it. choice: 2 skips every later
    // missing file of this load, 3 keeps a located file where it is (external). S_FALSE: the file
    // stays missing; any other result: the path is used as returned.
    virtual HRESULT AskMissingFile(IFileRefDocument* document, std::u16string* path, LONG* choice,
                                   BOOL reset) = 0;

protected:
    ~IMissingFileHandler() = default;
};

// The user's answer about a wave file that was never closed (a recording cut off by a crash): its
// header states no samples although the file holds them.
struct IUnclosedFileHandler {
    // frames: what the file holds behind its header. S_OK: the header is repaired to hold them;
    // anything else: the file opens as it stands (empty) and is left unchanged.
    virtual HRESULT OfferRepair(LPCWSTR path, LONG frames) = 0;

protected:
    ~IUnclosedFileHandler() = default;
};

// The current audio document as the file references use it.
struct IFileRefDocument {
    // A document without a rate takes this one (and configures its graph with it); one with a
    // rate accepts only that rate.
    virtual BOOL AcceptSampleRate(DWORD samplesPerSecond) = 0;
    // The folder of the project's audio files; empty when the document has none.
    virtual std::u16string GetAudioFolder() = 0;
    // Null when the user interface registered none.
    virtual IMissingFileHandler* GetMissingFileHandler() = 0;

protected:
    ~IFileRefDocument() = default;
};

// A clip chunk being read.
struct IClipNameReader {
    // Null without a current audio document.
    virtual IFileRefDocument* GetAudioDocument() = 0;
    // The next wide string of the chunk; FALSE when it cannot be read.
    virtual BOOL ReadClipString(std::u16string* text) = 0;
    // Entry index of the clip loader's table of files carried by the project; FALSE when absent.
    virtual BOOL GetEmbeddedFile(LONG index, std::u16string* path) = 0;
    // The loader keeps the files it unpacked (they are not deleted with their references).
    virtual BOOL KeepsEmbeddedFiles() = 0;

protected:
    ~IClipNameReader() = default;
};

// A clip chunk being written.
struct IClipNameWriter {
    virtual BOOL WriteClipString(LPCWSTR text) = 0;

protected:
    ~IClipNameWriter() = default;
};

// Whether the engine streams audio or video plays: overview builds wait meanwhile.
struct IEngineActivity {
    virtual BOOL IsEngineBusy() = 0;

protected:
    ~IEngineActivity() = default;
};
