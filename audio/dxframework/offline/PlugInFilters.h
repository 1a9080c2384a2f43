// The two ends of the offline plug-in graph: a source filter that delivers a data source's frames
// as 32-bit float buffers, pulled one buffer at a time by the thread that runs the command, and a
// renderer that converts what the plug-in gives back, mixes the plug-in's tail into the dry audio
// after the region and writes mono or stereo wave files.
#pragma once

#include <vector>

#include "audio/dxframework/offline/AudFxOutput.h"
#include "audio/streams/Dither.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/WaveMediaType.h"
#include "platform/mm/WaveFormat.h"

class CAudDataSource;
struct IAudFxFileNames;
struct ISourceAdvise;

// {6F6FCB80-B891-11CF-BBF8-00AA00A8658E}
inline constexpr CLSID CLSID_PlugInSrc = {0x6F6FCB80, 0xB891, 0x11CF, {0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E}};
// {6F6FCB81-B891-11CF-BBF8-00AA00A8658E}
inline constexpr CLSID CLSID_PlugInDst = {0x6F6FCB81, 0xB891, 0x11CF, {0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E}};

// The bytes of one source buffer.
inline constexpr LONG kPlugInSourceBufferBytes = 65536;

// A 32-bit float format of channels at rate.
WAVEFORMATEX FloatWaveFormat(LONG channels, LONG rate);
// S_OK for fixed-size, uncompressed audio of 32-bit (or wider) float or 16-bit PCM; E_INVALIDARG
// otherwise.
HRESULT CheckOfflineAudioType(const AM_MEDIA_TYPE* type);

class CPlugInSrc;

class CPlugInSrcStream final : public CBaseOutputPin {
public:
    CPlugInSrcStream(CPlugInSrc* filter, CRITICAL_SECTION* filterLock, HRESULT* hr, const WAVEFORMATEX& format,
                     LONG bufferBytes);
    ~CPlugInSrcStream() override;

    void SetSource(CAudDataSource* source, LONG start, LONG end);
    void SetOutputFormat(const WAVEFORMATEX& format);
    void SetAdvise(ISourceAdvise* advise) { m_advise = advise; }
    void SetGraphConnected(BOOL connected) { m_graphConnected = connected; }
    const WAVEFORMATEX& GetFormat() const { return m_format; }
    CAudDataSource* GetSource() const { return m_source; }

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    // One buffer downstream: S_OK, S_FALSE (1) once the region is done, or the failure.
    HRESULT DeliverNext();
    HRESULT DeliverEndOfStream();

private:
    CRITICAL_SECTION m_pinLock;
    CRITICAL_SECTION* m_filterLock;
    WAVEFORMATEX m_format{};
    LONG m_start = 0, m_end = 0, m_position = 0;
    CAudDataSource* m_source = nullptr;
    ISourceAdvise* m_advise = nullptr;
    LONG m_bufferBytes;
    BOOL m_graphConnected = FALSE;
    BOOL m_discontinuity = TRUE;
    std::vector<float> m_wide;  // a stereo read for a mono pin
};

class CPlugInSrc final : public CBaseFilter {
public:
    // hr: E_OUTOFMEMORY when the pin cannot be made.
    CPlugInSrc(IUnknown* outer, HRESULT* hr, const WAVEFORMATEX& format, LONG bufferBytes);
    ~CPlugInSrc() override;
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_stream : nullptr; }
    CPlugInSrcStream* Stream() const { return m_stream; }

private:
    CRITICAL_SECTION m_lock;
    CPlugInSrcStream* m_stream = nullptr;
};

class CPlugInDst final : public CBaseRenderer {
public:
    // names: how the output files are named (kind 5); fileSys: where they are written.
    CPlugInDst(IUnknown* outer, HRESULT* hr, IAudFxFileNames* names, IFileSys* fileSys, LONG sampleRate);
    ~CPlugInDst() override;

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    // Room for a source buffer at twice its channels (a plug-in may widen mono to stereo).
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;

    void SetRegion(CAudDataSource* dry, LONG start, LONG end);
    void SetChannelConversion(BOOL on) { m_convertChannels = on; }
    void SetTargetBits(LONG bits) { m_targetBits = bits; }
    // The algorithm of the dither before a 16-bit target (0: none).
    void SetDitherAlgorithm(LONG algorithm) { m_dither.algorithm = algorithm; }
    HRESULT PrepareOutput();
    // Finishes the files that received frames (closed and named); the others were never made.
    HRESULT FinishOutput();
    // The file of a channel count (1 or 2), and the frames written into it so far.
    CAudFxOutputFile& File(LONG channels) { return channels == 1 ? m_mono : m_stereo; }
    LONG GetOutputChannels() const;
    LONG GetOutputPosition() const { return m_outputPosition; }

private:
    HRESULT WriteFrames(float* frames, LONG count);

    IAudFxFileNames* m_names;
    IFileSys* m_fileSys;
    LONG m_sampleRate;
    WAVEFORMATEX m_input{};
    CAudFxOutputFile m_mono, m_stereo;
    LONG m_start = 0, m_end = 0, m_outputPosition = 0;
    CAudDataSource* m_dry = nullptr;
    BOOL m_convertChannels = FALSE;
    LONG m_targetBits = 32;
    BOOL m_prepared = FALSE;
    std::vector<float> m_copy, m_convert, m_dryFrames;
    std::vector<BYTE> m_bytes;
    AudDitherState m_dither{};
    BOOL m_useDither = FALSE;
};
