// The common base of the export renderers: the graph sink that takes the engine's rendered
// buffers (one stream, its channel pairs chained on the head sample), resamples them to the file
// rate, converts them to the file's sample format with dither, places surround channels by
// speaker or splits them into mono files, and hands the frames to the derived renderer's files.
// Files are written under a temporary name beside their own and put in place only once every
// file of the export closed cleanly, so a failed export never leaves half a file, nor replaces a
// good one.
#pragma once

#include <memory>
#include <vector>

#include "audio/engine/EngineError.h"
#include "audio/files/export/Interfaces.h"
#include "audio/graph/nodes/AudioProcessor.h"
#include "audio/graph/topology/TopologyServices.h"
#include "audio/streams/Dither.h"
#include "platform/mm/WaveFormat.h"

class CAudResampler;
class CSurroundConfig;

// State flags of the base.
constexpr DWORD kExportFilesOpen = 0x1;
constexpr DWORD kExportPauseFailed = 0x2;
constexpr DWORD kExportWriteFailed = 0x4;
constexpr DWORD kExportCancelled = 0x8;
constexpr DWORD kExportCloseFailed = 0x10;
constexpr DWORD kExportErrorMask = 0x1E;

// A write failed: what every export failure on disk answers.
constexpr HRESULT kExportWriteError = AUDERR_FILE_106;

class CBaseAudioFileRenderer : public IGraphFileRenderer, public CAudioProcessor {
public:
    explicit CBaseAudioFileRenderer(const ExportRendererServices& services);
    ~CBaseAudioFileRenderer() override;

    // ---- IGraphFileRenderer ------------------------------------------------------------------
    CAudioProcessor* Processor() override { return this; }
    void SetRendererId(DWORD id) override { m_rendererId = LONG(id); }
    HRESULT SetSurroundConfig(CSurroundConfig* config) override;

    // ---- IAudioRenderer ----------------------------------------------------------------------
    DWORD GetRendererId() override { return DWORD(m_rendererId); }
    HRESULT SetOutputFormat(const WAVEFORMATEX* format, BOOL split, BOOL keepExtensible) override;
    HRESULT GetOutputFormat(WAVEFORMATEX* format, BOOL* split) override;
    HRESULT SetFileName(LONG index, LPCWSTR name) override;
    // Only for a file that is finished while the renderer still holds its list.
    HRESULT GetFileName(LONG index, CString* name) override;
    HRESULT CreateAudEvent(LONG index, CAudEvent** clip) override;

    // ---- IAudioProcessor ---------------------------------------------------------------------
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run() override;
    HRESULT SetSampleRate(DWORD rate) override;
    HRESULT AddInputStream(LONG* id) override;
    HRESULT AddInputStreamWithId(LONG id) override;
    HRESULT SetInputStreamChannels(LONG position, DWORD channels) override;
    HRESULT AddOutputStream(LONG* id) override;
    HRESULT SetOutputStreamChannels(LONG position, DWORD channels) override;
    HRESULT IsOutputStreamEnabled(LONG position) override;
    HRESULT EnableOutputStream(LONG position, BOOL enable) override;
    HRESULT ProcessInput(LONG position, IMediaSample* sample) override;
    HRESULT ProcessOutput(LONG position, IMediaSample** sample) override;

    // ---- Own operations ----------------------------------------------------------------------
    // deleteFiles, or any error flag: the files are closed and deleted. Then back to idle.
    virtual void Reset(BOOL deleteFiles);
    // The user cancelled: the files are closed and deleted now; this, every later buffer and the
    // stop answer E_ABORT.
    HRESULT Cancel();
    const WAVEFORMATEX* GetInputFormat() const { return m_hasInput ? &m_inputFormat : nullptr; }
    const WAVEFORMATEXTENSIBLE& GetFileFormat() const { return m_fileFormat; }
    // The duration written so far in 100-ns units, from the frames written; E_FAIL in error.
    HRESULT GetPosition(LONGLONG* position) const;
    DWORD GetFlags() const { return m_flags; }
    DWORD GetFileCount() const { return m_fileCount; }
    LONGLONG GetFramesWritten() const { return m_frames; }
    // The input frames an export takes, counted from its start (below 0: all it is given): a
    // renderer in the graph is handed whole buffers, the last of which may reach past the range.
    void LimitInputFrames(LONGLONG frames) { m_inputLimit = frames; }

protected:
    virtual HRESULT OpenFiles() = 0;
    virtual HRESULT CloseFiles() = 0;
    // 0 while open, 1 closed or never opened, an error for a bad index or state.
    virtual HRESULT IsFileClosed(LONG index) = 0;
    virtual HRESULT WriteFrames(LONG index, const void* data, LONG* frames) = 0;
    // The extension of generated names (no dot).
    virtual LPCWSTR DefaultExtension() const = 0;

    // Where file i is written while the export runs: its name with a temporary suffix.
    HRESULT GetWritePath(LONG index, CString* path) const;
    BOOL InError() const { return (m_flags & kExportErrorMask) != 0; }
    void SetFlag(DWORD flag) { m_flags |= flag; }
    const ExportRendererServices& Services() const { return m_services; }

private:
    struct Converted {
        const BYTE* data = nullptr;
        DWORD frames = 0;
    };
    HRESULT ApplyInputFormat(DWORD channels);
    HRESULT ConvertBuffer(IMediaSample* sample, CAudResampler* resampler, Converted* out, DWORD maxFrames = ~DWORD(0));
    // A stereo pair for split files: the left block, then the right one.
    HRESULT SplitIfNeeded(Converted* converted, DWORD bytesPerSample);
    HRESULT PlaceChannelPair(const BYTE* data, DWORD firstChannel, DWORD frames);
    HRESULT WriteBuffer(const BYTE* data, DWORD firstFile, DWORD frames);
    HRESULT FinishFiles();
    HRESULT Grow(std::vector<BYTE>* buffer, size_t bytes);
    void DeleteFiles();
    const WAVEFORMATEX& WorkingFormat() const;

    ExportRendererServices m_services;
    DWORD m_flags = 0;
    WAVEFORMATEXTENSIBLE m_fileFormat{};
    WAVEFORMATEX m_pairFormat{};
    LONG m_rendererId = -1;
    WAVEFORMATEX m_inputFormat{};
    bool m_hasInput = false;
    std::vector<std::unique_ptr<CAudResampler>> m_resamplers;
    std::vector<CString> m_names;
    std::vector<bool> m_committed;  // file i was put in place by this export
    BOOL m_split = FALSE;
    DWORD m_fileCount = 0;
    DWORD m_requestedChannels = 0;
    DWORD m_pairCount = 0;
    std::vector<BYTE> m_scratch;
    std::vector<BYTE> m_interleave;
    std::vector<BYTE> m_work;   // the input's values, for dither
    std::vector<BYTE> m_splitBuffer;
    LONGLONG m_frames = 0;  // frames written per file
    LONGLONG m_inputLimit = -1, m_inputTaken = 0;
    CSurroundConfig* m_surround = nullptr;
    AudDitherState m_dither;
};
