// Import of audio the engine cannot stream as it is (compressed files, the sound of video files):
// a media graph decodes the file into new wave files in the project's audio folder, as fast as
// the decoders go, and every written file becomes a clip with one segment over it.
#pragma once

#include <vector>

#include "audio/engine/EngineError.h"
#include "audio/mediagraph/AudioFileRenderer.h"

class CAudClip;
class CClipChunkArchive;
class CFileRefTable;
class CSurroundConfig;
struct IAudFileNamer;
struct IFileRefDocument;

// The progress display of an import.
struct IDecodedImportProgress {
    // FALSE: the user cancelled.
    virtual BOOL Report(LONG done, LONG total) = 0;
    // Asked after a cancel: TRUE keeps what was decoded so far as complete clips.
    virtual BOOL KeepOnCancel() = 0;

protected:
    ~IDecodedImportProgress() = default;
};

// The engine's progress display for an import: the message of string 27051 (flag 1) through the
// UI's progress sink, ended when this goes; after a cancel the import keeps what it decoded while
// Shift is held.
class CEngineImportProgress final : public IDecodedImportProgress {
public:
    // shiftHeld null: the keyboard's Shift key.
    explicit CEngineImportProgress(CAudProgressAdvise* sink, BOOL (*shiftHeld)() = nullptr);
    ~CEngineImportProgress();
    CEngineImportProgress(const CEngineImportProgress&) = delete;
    CEngineImportProgress& operator=(const CEngineImportProgress&) = delete;

    BOOL Report(LONG done, LONG total) override;
    BOOL KeepOnCancel() override;

private:
    EngineMessage m_message;
    BOOL (*m_shiftHeld)();
};

// What the import takes of the current audio document.
struct DecodedImportServices {
    IFileRendererFactory* renderers = nullptr;  // makes the WAV renderers (kind 2)
    CSurroundConfig* surround = nullptr;        // the document's layout: speaker labels and placing
    DWORD rate = 0;                             // the document's sample rate
    IAudFileNamer* names = nullptr;             // new file names in the audio folder
    CFileRefTable* table = nullptr;             // the engine's file references
    IFileRefDocument* document = nullptr;
    CClipChunkArchive* archive = nullptr;       // where the new clips are saved
    IDecodedImportProgress* progress = nullptr; // absent: no display, no cancel
};

// Paths longer than this are refused.
constexpr size_t kDecodedImportMaxPath = 260;

// Decodes path into files of bits per sample (one per channel with perChannel) and appends one
// clip per written file to clips, up to maxPerRenderer for each decoded stream (the files past it
// are deleted). stopTime (100-ns units, may be null) limits the decoded length. 0x8CA00020 when
// the file cannot be read or decoded to audio, E_ABORT on a cancel, E_FAIL when the graph ends
// otherwise than complete, 0x8CA00103 when a file cannot become a segment; the failing call's
// code otherwise. Also stored as the engine's last error.
HRESULT ImportDecodedAudio(const DecodedImportServices& services, LPCWSTR path, std::vector<CAudClip*>* clips,
                           LONG maxPerRenderer, WORD bits, BOOL perChannel, const LONGLONG* stopTime);

// The import's source filter for path, added to graph as "Audio File Source": files whose
// extension the string table lists for Windows Media (17893, 17403, 17894) get its reader,
// QuickTime files (17914, 17915) the QuickTime source, any other the graph's choice.
HRESULT AddDecodedImportSource(IGraphBuilder* graph, const std::u16string& path, IBaseFilter** source);

// One renderer for the document: PCM below 32 bits, else float; any channel count; the
// document's rate.
HRESULT CreateImportFileRenderer(const DecodedImportServices& services, WORD bits, BOOL perChannel,
                                 CAudioFileRenderer** renderer);
// Names the renderer's files from base: one file, or "<speaker label>, <base>" for each channel.
// S_FALSE without a renderer.
HRESULT NameAudioFileRendererFiles(CAudioFileRenderer* renderer, const DecodedImportServices& services,
                                   const std::u16string& base, BOOL perChannel);
