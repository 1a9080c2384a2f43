/*
 * Encodes 16-bit PCM to MP3 with LAME, using one encoder and one file handle per output file,
 * matched by index. OpenFiles creates and configures the encoders, then the files; WriteFrames
 * encodes each block into a shared buffer and passes the result to WriteBytes; CloseFiles flushes,
 * rewrites the info frame and releases everything. The option object lives inside the renderer,
 * and its settings are read while the files are being opened, so a change made during an export
 * waits for the next one. Error flags held by the base decide whether closing still finishes the
 * stream or merely drops it.
 */
#include "audio/files/export/Mp3FileRenderer.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "audio/engine/EngineError.h"
#include "platform/win/Text.h"

DEFINE_GUID_VALUE(IID_ILameMP3RendererProps, 0x997F1C66, 0xC0B5, 0x426B, 0x8F, 0x65, 0x16, 0x08, 0x1E, 0xD1, 0xBB, 0xBA);

namespace {

// Size of one tag text slot; an encoder's seven slots lie side by side, so the track starts at
// byte 1000 and the genre at 1200.
constexpr size_t kTagText = 200;
// LAME asks for this much room when flushing, so the tail buffer in CloseFiles has this size too.
constexpr int kFlushBytes = 7200;
// The largest layer 3 frame: 320 kbps at 8 kHz would be 2880 bytes.
constexpr size_t kInfoFrameBytes = 4096;

void Discard(const char*, va_list) {}

// The encoder's worst case for a buffer of frames: 1.25 bytes a frame and 7200 besides.
size_t OutputBytes(LONG frames) { return size_t(frames) + size_t(frames) / 4 + 1 + kFlushBytes; }

}  // namespace

// ---- Option object -------------------------------------------------------------------------------

void Mp3EncoderVersion(int* major, int* minor) {
    lame_version_t version{};
    get_lame_version_numerical(&version);
    if (major) *major = version.major;
    if (minor) *minor = version.minor;
}

STDMETHODIMP CMP3FileRendererProps::GetOptions(MP3_RENDER_OPTIONS* out) {
    if (!out) return E_POINTER;
    *out = m_options;
    return S_OK;
}

// Stored unchecked: LAME's setters judge the values in SetUpEncoder, so a bad one surfaces as a
// failure to open the files.
STDMETHODIMP CMP3FileRendererProps::SetOptions(const MP3_RENDER_OPTIONS* options) {
    if (!options) return E_POINTER;
    m_options = *options;
    return S_OK;
}

STDMETHODIMP CMP3FileRendererProps::GetSampleRate(DWORD* rate) {
    if (!rate) return E_POINTER;
    *rate = m_renderer->GetFileFormat().Format.nSamplesPerSec;
    return S_OK;
}

HRESULT CMP3FileRendererProps::FillGenres() {
    if (m_genresFilled) return S_OK;
    try {
        // A lambda without captures converts to the plain function pointer LAME takes, which is
        // why the list travels through the cookie.
        id3tag_genre_list(
            [](int number, const char* name, void* cookie) {
                auto* list = static_cast<std::vector<Genre>*>(cookie);
                char text[kTagText] = {};
                // The buffer starts zeroed and its last byte is never copied to, so a longer name
                // is cut at 199 characters and stays terminated.
                std::strncpy(text, name ? name : "", kTagText - 1);
                list->push_back(Genre{CString(AnsiToUtf16(text).c_str()), DWORD(number)});
            },
            &m_genres);
    } catch (...) {
        // A partial list is dropped and the filled mark stays false, so the next call starts over
        // without duplicates.
        m_genres.clear();
        return E_OUTOFMEMORY;
    }
    m_genresFilled = true;
    return S_OK;
}

STDMETHODIMP CMP3FileRendererProps::GetGenreCount(DWORD* count) {
    if (!count) return E_POINTER;
    HRESULT hr = FillGenres();
    if (FAILED(hr)) return hr;
    *count = DWORD(m_genres.size());
    return S_OK;
}

// The index is a position in LAME's list, not the genre's ID3 number, which comes back separately;
// the name is optional.
STDMETHODIMP CMP3FileRendererProps::GetGenre(DWORD index, CString* name, DWORD* number) {
    if (!number) return E_POINTER;
    HRESULT hr = FillGenres();
    if (FAILED(hr)) return hr;
    if (index >= m_genres.size()) return E_INVALIDARG;
    if (name) *name = m_genres[index].name;
    *number = m_genres[index].number;
    return S_OK;
}

// ---- Renderer ------------------------------------------------------------------------------------

CMP3FileRenderer::CMP3FileRenderer(const ExportRendererServices& services)
    : CBaseAudioFileRenderer(services), m_props(this) {
    m_props.AddRef();
}

CMP3FileRenderer::~CMP3FileRenderer() {
    // This must run here: during the base's destructor a virtual call no longer reaches this
    // class's CloseFiles. The second close picks up encoders that were made before any file was.
    Reset(FALSE);
    (void)CloseFiles();
}

HRESULT CMP3FileRenderer::GetProperties(IUnknown** properties) {
    if (!properties) return EngineFail(E_INVALIDARG);
    m_props.AddRef();
    *properties = static_cast<ILameMP3RendererProps*>(&m_props);
    return S_OK;
}

HRESULT CMP3FileRenderer::SetOutputFormat(const WAVEFORMATEX* format, BOOL split, BOOL) {
    if (!format) return CBaseAudioFileRenderer::SetOutputFormat(format, split, FALSE);
    // Only the channel count and rate are taken from the request, because WriteFrames hands 16-bit
    // samples to LAME. A 24-bit stereo request at 44100 Hz becomes 16-bit with a block of 4 bytes
    // and 176400 bytes a second.
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = 1;
    pcm.nChannels = format->nChannels;
    pcm.nSamplesPerSec = format->nSamplesPerSec;
    pcm.wBitsPerSample = 16;
    pcm.nBlockAlign = WORD(pcm.nChannels * 2);
    pcm.nAvgBytesPerSec = pcm.nBlockAlign * pcm.nSamplesPerSec;
    return CBaseAudioFileRenderer::SetOutputFormat(&pcm, split, FALSE);
}

HRESULT CMP3FileRenderer::Pause() {
    HRESULT hr = CBaseAudioFileRenderer::Pause();
    if (FAILED(hr)) return hr;
    // An empty list passes this check; a listed file that is already closed does not.
    for (HANDLE f : m_files)
        if (f == INVALID_HANDLE_VALUE) return EngineFail(E_UNEXPECTED);
    return hr;
}

// Each setter answers below 0 on refusal, and the chain then skips the remaining ones. The input
// rate is the file's own rate, since the base has already resampled.
HRESULT CMP3FileRenderer::SetUpEncoder(size_t index) {
    lame_t lame = m_encoders[index];
    const MP3_RENDER_OPTIONS& o = m_props.Options();
    const WAVEFORMATEX& f = GetFileFormat().Format;
    bool ok = lame_set_num_channels(lame, f.nChannels) >= 0 && lame_set_in_samplerate(lame, int(f.nSamplesPerSec)) >= 0;
    // The library this is built on no longer has the automatic mid/side switch; the channel mode
    // set next is the one in force in any case.
    ok = ok && lame_set_brate(lame, int(o.bitrate)) >= 0 && lame_set_mode(lame, MPEG_mode(o.channelMode)) >= 0;
    // For LAME, 0 lets the encoder choose the filter and -1 turns it off.
    const int low = o.lowPass ? 0 : -1, high = o.highPass ? 0 : -1;
    ok = ok && lame_set_lowpassfreq(lame, low) >= 0 && lame_set_lowpasswidth(lame, low) >= 0 &&
         lame_set_highpassfreq(lame, high) >= 0 && lame_set_highpasswidth(lame, high) >= 0;
    ok = ok && lame_set_quality(lame, int(o.quality)) >= 0;
    // Mode 0 keeps the constant bitrate set above; any other mode switches to variable bitrate at
    // quality 0, LAME's highest.
    if (ok && o.vbrMode != 0) ok = lame_set_VBR(lame, vbr_mode(o.vbrMode)) >= 0 && lame_set_VBR_q(lame, 0) >= 0;
    if (ok && o.writeTag) {
        id3tag_init(lame);
        char* block = m_tags[index].data();
        // The order here fixes the slot of each text, and the offsets in the calls below depend on
        // it.
        const CString* texts[7] = {&o.title, &o.artist, &o.album, &o.year, &o.comment, &o.track, &o.genre};
        for (size_t i = 0; i < 7; ++i) Utf16ToAnsiBuffer(texts[i]->GetString(), block + i * kTagText, kTagText);
        id3tag_set_title(lame, block);
        id3tag_set_artist(lame, block + kTagText);
        id3tag_set_album(lame, block + 2 * kTagText);
        id3tag_set_year(lame, block + 3 * kTagText);
        id3tag_set_comment(lame, block + 4 * kTagText);
        // A track or genre that LAME refuses fails the whole set-up, and so the opening of the
        // files.
        ok = id3tag_set_track(lame, block + 5 * kTagText) >= 0;
        // An empty genre is left out rather than refused.
        if (ok && block[6 * kTagText]) ok = id3tag_set_genre(lame, block + 6 * kTagText) >= 0;
    }
    // Has to come last: it applies all the settings above, and encoding may only start after it.
    ok = ok && lame_init_params(lame) >= 0;
    return ok ? S_OK : E_FAIL;
}

HRESULT CMP3FileRenderer::OpenFiles() {
    // Leftovers would shift the indexes that tie a file to its encoder, tags and first frame
    // offset.
    if (!m_files.empty() || !m_encoders.empty()) (void)CloseFiles();
    const WAVEFORMATEX& f = GetFileFormat().Format;
    if (f.nChannels < 1 || f.nChannels > 2) return E_UNEXPECTED;
    HRESULT hr = S_OK;
    try {
        for (DWORD i = 0; i < GetFileCount() && SUCCEEDED(hr) && !InError(); ++i) {
            lame_t lame = lame_init();
            if (!lame) {
                hr = E_OUTOFMEMORY;
                break;
            }
            m_encoders.push_back(lame);
            m_tags.emplace_back();
            m_tags.back().fill(0);
            lame_set_errorf(lame, Discard);
            lame_set_debugf(lame, Discard);
            lame_set_msgf(lame, Discard);
        }
        // Encoders are configured before any file is created, so a refused setting leaves nothing
        // on disk.
        for (size_t i = 0; i < m_encoders.size() && SUCCEEDED(hr); ++i) hr = SetUpEncoder(i);
        IWaveFileIo& io = Services().files.io ? *Services().files.io : PlatformWaveFileIo();
        for (DWORD i = 0; i < GetFileCount() && SUCCEEDED(hr); ++i) {
            CString path;
            hr = GetWritePath(LONG(i), &path);
            if (FAILED(hr)) break;
            // A folder that is not there is not made: the export names folders that exist.
            const std::u16string name(path.GetString());
            const size_t slash = name.find_last_of(u"/\\");
            HANDLE h = INVALID_HANDLE_VALUE;
            // A name without a separator skips the folder check. CREATE_ALWAYS empties a leftover
            // under the temporary name, and share mode 0 keeps others from opening the file during
            // the export.
            if (slash == std::u16string::npos || io.FolderExists(name.substr(0, slash).c_str()))
                h = io.Create(path, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
            if (h == INVALID_HANDLE_VALUE) {
                // The flag also makes CloseFiles skip the flush for files already opened.
                SetFlag(kExportPauseFailed);
                hr = kExportWriteError;
                break;
            }
            m_files.push_back(h);
            // -1 means that no encoded byte has been written yet.
            m_firstFrameAt.push_back(-1);
        }
    } catch (...) {
        hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) return hr;  // the base's reset closes and deletes what was made
    // The first loop also stops on an error flag without setting hr; two files with no encoders,
    // for example, are caught here.
    return m_files.size() == m_encoders.size() && m_tags.size() == m_encoders.size() ? S_OK : E_UNEXPECTED;
}

HRESULT CMP3FileRenderer::WriteBytes(size_t index, const unsigned char* data, size_t bytes) {
    IWaveFileIo& io = Services().files.io ? *Services().files.io : PlatformWaveFileIo();
    // LAME may return no bytes while it gathers input, so the offset is taken from the first call
    // that has data.
    if (bytes > 0 && m_firstFrameAt[index] < 0) {
        // The encoder's first output is the ID3v2 tag (when tagging), then the first frame.
        LONGLONG at = 0;
        // The tag's size field holds 7 bits per byte and leaves out the 10-byte header. Size bytes
        // 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the first frame is at 267.
        if (bytes >= 10 && std::memcmp(data, "ID3", 3) == 0)
            at = 10 + ((LONGLONG(data[6] & 0x7F) << 21) | (LONGLONG(data[7] & 0x7F) << 14) |
                       (LONGLONG(data[8] & 0x7F) << 7) | LONGLONG(data[9] & 0x7F));
        m_firstFrameAt[index] = at;
    }
    while (bytes > 0) {
        DWORD done = 0;
        const DWORD chunk = DWORD(std::min<size_t>(bytes, 1u << 30));
        // A short write continues with the rest; a write of 0 bytes counts as failure, or the loop
        // would never end.
        if (!io.Write(m_files[index], data, chunk, &done, nullptr) || done == 0) return kExportWriteError;
        data += done;
        bytes -= done;
    }
    return S_OK;
}

HRESULT CMP3FileRenderer::CloseFiles() {
    IWaveFileIo& io = Services().files.io ? *Services().files.io : PlatformWaveFileIo();
    unsigned char tail[kFlushBytes];
    for (size_t i = 0; i < m_files.size(); ++i) {
        if (m_files[i] == INVALID_HANDLE_VALUE) continue;
        // After an error the stream is not finished. A failure on one file sets a flag, so the
        // files after it are closed without a flush too.
        if (!InError() && i < m_encoders.size()) {
            const int n = lame_encode_flush(m_encoders[i], tail, kFlushBytes);
            // The order matters: the info frame describes the whole stream, so it is fetched only
            // after the flush and written while the handle is still open.
            if (n < 0 || FAILED(WriteBytes(i, tail, size_t(n))) || FAILED(WriteInfoFrame(i)))
                SetFlag(kExportCloseFailed);
        }
        if (!io.CloseFile(m_files[i])) SetFlag(kExportCloseFailed);
        m_files[i] = INVALID_HANDLE_VALUE;
    }
    m_files.clear();
    m_firstFrameAt.clear();
    // Comes after the loop, since both the flush and the info frame need the encoders.
    ReleaseEncoders();
    return (GetFlags() & kExportCloseFailed) ? kExportWriteError : S_OK;
}

// Overwrites the placeholder that LAME put at the first frame with the final one. It must be the
// file's last write, as it moves the position that WriteBytes appends at.
HRESULT CMP3FileRenderer::WriteInfoFrame(size_t index) {
    if (m_firstFrameAt[index] < 0) return S_OK;  // nothing was encoded
    unsigned char frame[kInfoFrameBytes];
    const size_t size = lame_get_lametag_frame(m_encoders[index], frame, sizeof frame);
    // LAME answers with the size it needs when the buffer is too small, without filling it.
    if (size == 0 || size > sizeof frame) return S_OK;  // the encoder keeps no such frame
    IWaveFileIo& io = Services().files.io ? *Services().files.io : PlatformWaveFileIo();
    OVERLAPPED at{};
    at.Offset = DWORD(ULONGLONG(m_firstFrameAt[index]) & 0xFFFFFFFFu);
    at.OffsetHigh = DWORD(ULONGLONG(m_firstFrameAt[index]) >> 32);
    DWORD done = 0;
    return io.Write(m_files[index], frame, DWORD(size), &done, &at) && done == size ? S_OK : kExportWriteError;
}

void CMP3FileRenderer::ReleaseEncoders() {
    for (lame_t lame : m_encoders) lame_close(lame);
    m_encoders.clear();
    m_tags.clear();
}

HRESULT CMP3FileRenderer::IsFileClosed(LONG index) {
    if (InError() || index < 0 || DWORD(index) >= GetFileCount()) return E_INVALIDARG;
    // 1 is a success code as well, so callers must compare the value rather than test for failure.
    if (size_t(index) >= m_files.size()) return 1;  // closed and released, or never opened
    return m_files[size_t(index)] == INVALID_HANDLE_VALUE ? 1 : 0;
}

HRESULT CMP3FileRenderer::WriteFrames(LONG index, const void* data, LONG* frames) {
    if (!frames || InError() || index < 0 || DWORD(index) >= GetFileCount()) return E_INVALIDARG;
    if (size_t(index) >= m_files.size() || size_t(index) >= m_encoders.size()) return E_ACCESSDENIED;
    if (m_files[size_t(index)] == INVALID_HANDLE_VALUE) return E_FAIL;
    if (*frames <= 0) return S_OK;
    // 1152 frames need 1152 + 288 + 1 + 7200 = 8641 bytes. The buffer only grows, and all files
    // can share it because its content is written out before returning.
    const size_t need = OutputBytes(*frames);
    if (m_out.size() < need) {
        try {
            m_out.resize(need);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    auto* samples = static_cast<const short*>(data);
    lame_t lame = m_encoders[size_t(index)];
    int n;
    switch (GetFileFormat().Format.nChannels) {
    case 2:
        n = lame_encode_buffer_interleaved(lame, const_cast<short*>(samples), *frames, m_out.data(), int(m_out.size()));
        break;
    case 1:
        // With a single channel, the same block is passed for both sides.
        n = lame_encode_buffer(lame, samples, samples, *frames, m_out.data(), int(m_out.size()));
        break;
    default:
        return E_UNEXPECTED;
    }
    // 0 is no error: LAME has kept the frames for a later call or the flush.
    if (n < 0) return E_FAIL;
    return WriteBytes(size_t(index), m_out.data(), size_t(n));
}
