// The export renderer of kind 3: the mixdown encoded as MPEG layer 3 files, one encoder and one
// file per output file (one, or one mono file per channel), optionally tagged with ID3 texts;
// and its option object, which holds the encoder settings and the tag texts.
#pragma once

#include <array>
#include <vector>

#include "audio/files/export/BaseAudioFileRenderer.h"

struct lame_global_struct;

extern const IID IID_ILameMP3RendererProps;

struct MP3_RENDER_OPTIONS {
    LONG bitrate = 128;      // kbps
    LONG autoMidSide = 0;    // 0 or 1
    BOOL lowPass = FALSE;    // on: the encoder chooses the filter; off: none
    BOOL highPass = FALSE;
    LONG quality = 2;
    LONG vbrMode = 0;        // 0 off, else the encoder's variable-bitrate mode number
    LONG channelMode = 0;    // the encoder's mode number (0 stereo, 1 joint stereo, 3 mono)
    BOOL writeTag = FALSE;
    CString title, artist, album, year, comment, track, genre;
};

struct ILameMP3RendererProps : public IUnknown {
    STDMETHOD(GetOptions)(MP3_RENDER_OPTIONS* out) PURE;
    STDMETHOD(SetOptions)(const MP3_RENDER_OPTIONS* options) PURE;
    // The rate of the renderer's file format.
    STDMETHOD(GetSampleRate)(DWORD* rate) PURE;
    STDMETHOD(GetGenreCount)(DWORD* count) PURE;
    STDMETHOD(GetGenre)(DWORD index, CString* name, DWORD* number) PURE;
};

// The encoder library's version.
void Mp3EncoderVersion(int* major, int* minor);

class CMP3FileRenderer;

class CMP3FileRendererProps : public CEmbeddedRendererProps<ILameMP3RendererProps> {
public:
    explicit CMP3FileRendererProps(CMP3FileRenderer* renderer)
        : CEmbeddedRendererProps(IID_ILameMP3RendererProps), m_renderer(renderer) {}

    STDMETHODIMP GetOptions(MP3_RENDER_OPTIONS* out) override;
    STDMETHODIMP SetOptions(const MP3_RENDER_OPTIONS* options) override;
    STDMETHODIMP GetSampleRate(DWORD* rate) override;
    STDMETHODIMP GetGenreCount(DWORD* count) override;
    STDMETHODIMP GetGenre(DWORD index, CString* name, DWORD* number) override;

    const MP3_RENDER_OPTIONS& Options() const { return m_options; }

private:
    struct Genre {
        CString name;
        DWORD number = 0;
    };
    HRESULT FillGenres();

    std::vector<Genre> m_genres;
    bool m_genresFilled = false;
    CMP3FileRenderer* m_renderer;
    MP3_RENDER_OPTIONS m_options;
};

class CMP3FileRenderer : public CBaseAudioFileRenderer {
public:
    explicit CMP3FileRenderer(const ExportRendererServices& services);
    ~CMP3FileRenderer() override;

    LONG GetRendererType() override { return 3; }
    HRESULT GetProperties(IUnknown** properties) override;
    HRESULT Pause() override;
    // The encoder takes 16-bit samples: whatever the caller asks, the files are 16-bit PCM at its
    // rate and channels.
    HRESULT SetOutputFormat(const WAVEFORMATEX* format, BOOL split, BOOL keepExtensible) override;

protected:
    HRESULT OpenFiles() override;
    HRESULT CloseFiles() override;
    HRESULT IsFileClosed(LONG index) override;
    HRESULT WriteFrames(LONG index, const void* data, LONG* frames) override;
    LPCWSTR DefaultExtension() const override { return u"mp3"; }

private:
    HRESULT SetUpEncoder(size_t index);
    HRESULT WriteBytes(size_t index, const unsigned char* data, size_t bytes);
    // The encoder's information frame (delay, padding, length) over the placeholder it began with.
    HRESULT WriteInfoFrame(size_t index);
    void ReleaseEncoders();

    std::vector<lame_global_struct*> m_encoders;
    std::vector<HANDLE> m_files;                  // INVALID_HANDLE_VALUE once closed
    std::vector<std::array<char, 1400>> m_tags;   // seven 200-byte texts per file, kept while encoding
    std::vector<unsigned char> m_out;             // the encoder's output, reused
    std::vector<LONGLONG> m_firstFrameAt;         // where the first audio frame starts; -1 before any
    CMP3FileRendererProps m_props;
};
