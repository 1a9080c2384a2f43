/*
 * Writes the pictures and sound of a graph into an AVI, ASF, QuickTime or DV file. Pausing from
 * stopped opens the output under a temporary name; the pins hand their samples to Write, which
 * encodes them or copies packets that arrive compressed. When each stream in the file has ended,
 * Finish drains the encoders, completes the file and renames it to its target. With two passes,
 * the first run gathers the encoder's statistics and writes no file. Streaming threads share the
 * output under m_writeLock, and a stop before the finish discards the temporary file.
 */
#include "platform/dshow/AviFileWriter.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/dshow/AvCalls.h"

#include "platform/dshow/AudioCompressor.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FileFilters.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/dshow/MediaSample.h"
#include "platform/dshow/SoundEncoding.h"
#include "platform/dshow/StreamingSource.h"
#include "platform/dshow/VideoCompressor.h"
#include "platform/dshow/VideoEncoding.h"
#include "platform/dshow/VideoInfo.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"

namespace {

// Media times count units of 100 ns, so a frame at 25 per second lasts 400000.
constexpr LONGLONG kUnitsPerSecond = 10000000;

// An ASF file ends with its data object: objects after it (its indexes) are cut off, and the
// file properties' size says the new length.
HRESULT DropAsfIndex(const std::string& path) {
    // Opened for update, so the existing content stays and the size field can be patched in place.
    FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f) return STG_E_ACCESSDENIED;
    // Reads an object's 24-byte header: a 16-byte id, then a 64-bit size that includes the header.
    // A size below 24 is refused, which also guarantees that the walk below moves forward.
    const auto readObject = [f](long at, BYTE guid[16], uint64_t* size) {
        BYTE head[24];
        if (std::fseek(f, at, SEEK_SET) != 0 || std::fread(head, 1, 24, f) != 24) return false;
        std::memcpy(guid, head, 16);
        *size = 0;
        // The size is stored lowest byte first, so it is put together from the last byte down: 10
        // 01 followed by zeros gives 0x0110, or 272.
        for (int i = 7; i >= 0; --i) *size = (*size << 8) | head[16 + i];
        return *size >= 24;
    };
    BYTE guid[16];
    uint64_t headerSize = 0, dataSize = 0;
    // The header object opens the file and the data object follows it directly, so their sizes add
    // up to the wanted length. The header's size is bounded before it is used as a long file
    // position.
    HRESULT hr = readObject(0, guid, &headerSize) && headerSize < (1ull << 31) && readObject(long(headerSize), guid, &dataSize)
                     ? S_OK
                     : STG_E_WRITEFAULT;
    const uint64_t end = headerSize + dataSize;
    if (SUCCEEDED(hr) && end >= (1ull << 62)) hr = STG_E_WRITEFAULT;
    // {8CABDCA1-A947-11CF-8EE4-00C00C205365}: its file size follows its id, 40 bytes in.
    static const BYTE kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                             0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    // The header's inner objects begin after its own 24 bytes, a 4-byte object count and 2
    // reserved bytes. The walk steps from one to the next by their sizes and stays within the
    // header.
    for (uint64_t at = 30; SUCCEEDED(hr) && at + 24 <= headerSize;) {
        uint64_t size = 0;
        if (!readObject(long(at), guid, &size)) break;
        // The file size field occupies bytes 40 to 47 of this object, so a shorter one does not
        // contain it.
        if (std::memcmp(guid, kFileProperties, 16) == 0 && size >= 48) {
            BYTE length[8];
            for (int i = 0; i < 8; ++i) length[i] = BYTE(end >> (8 * i));
            if (std::fseek(f, long(at + 40), SEEK_SET) != 0 || std::fwrite(length, 1, 8, f) != 8) hr = STG_E_WRITEFAULT;
            break;
        }
        at += size;
    }
    // Closing flushes the patched size, so a failure here is a write error. The file is cut after
    // the stream is closed, when no buffered data can follow the cut.
    if (std::fclose(f) != 0 && SUCCEEDED(hr)) hr = STG_E_WRITEFAULT;
    if (SUCCEEDED(hr) && truncate(path.c_str(), off_t(end)) != 0) hr = STG_E_WRITEFAULT;
    return hr;
}

class CAviFileWriter;

// One input of the writer. Both kinds use this class: m_video says which stream the pin feeds and
// is passed along with each call to the writer, which does the work.
class CAviWriterPin final : public CBaseInputPin {
public:
    CAviWriterPin(CAviFileWriter* writer, bool video, CRITICAL_SECTION* lock, HRESULT* hr);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

private:
    CAviFileWriter* m_writer;
    bool m_video;
};

// Uses two locks. m_filterLock covers state changes and settings, m_writeLock covers the output
// objects and the streaming flags. Pause, Run and Stop take the filter lock first and the write
// lock inside it; Write, Ended and Flushing take just the write lock, so a streaming thread
// waiting there does not block a state change.
class CAviFileWriter final : public CBaseFilter, public IAviFileWriter, public IFileSinkFilter {
public:
    // The comma expression initialises the lock before the base and the pins receive its address.
    // The faces object supplies further interfaces; the writer holds a reference to it until its
    // destructor.
    CAviFileWriter(HRESULT* hr, LONG container, IUnknown* faces)
        : CBaseFilter("Media file writer", nullptr, (InitializeCriticalSection(&m_filterLock), &m_filterLock), CLSID_AviFileWriter),
          m_videoPin(this, true, &m_filterLock, hr),
          m_audioPin(this, false, &m_filterLock, hr),
          m_container(container),
          m_faces(faces) {
        if (m_faces) m_faces->AddRef();
        // QuickTime players read MPEG-4 part 2; FFV1 is the AVI writer's own choice.
        if (m_container == kContainerQuickTime) m_codec = kAviMpeg4;
    }
    ~CAviFileWriter() override {
        Abandon();
        if (m_faces) m_faces->Release();
        DeleteCriticalSection(&m_filterLock);
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IAviFileWriter) return GetInterface(static_cast<IAviFileWriter*>(this), object);
        if (riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), object);
        const HRESULT hr = CBaseFilter::NonDelegatingQueryInterface(riid, object);
        // An interface the writer lacks is asked of the faces object. IUnknown is kept out of
        // this, because the identity a caller compares has to remain the writer's own.
        if (hr == E_NOINTERFACE && m_faces && riid != IID_IUnknown) return m_faces->QueryInterface(riid, object);
        return hr;
    }
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(&m_videoPin) : n == 1 ? &m_audioPin : nullptr; }

    STDMETHODIMP Pause() override {
        CDsAutoLock lock(&m_filterLock);
        // The output is opened on the way out of stopped; pausing a running writer keeps the file
        // it has. A failed open releases whatever was built and returns before the base changes
        // state, so the filter stays stopped.
        if (m_State == State_Stopped) {
            std::lock_guard<std::mutex> g(m_writeLock);
            const HRESULT hr = Open();
            if (FAILED(hr)) {
                Abandon();
                return hr;
            }
        }
        return CBaseFilter::Pause();
    }
    STDMETHODIMP Run(REFERENCE_TIME start) override {
        CDsAutoLock lock(&m_filterLock);
        const HRESULT hr = CBaseFilter::Run(start);
        {
            // The empty locked block closes a gap: m_State changes under the filter lock, so a
            // streaming thread could have tested it and not yet be asleep. Taking the write lock
            // once waits until that thread really waits, and the notification then reaches it.
            std::lock_guard<std::mutex> g(m_writeLock);
        }
        m_stateChanged.notify_all();
        return hr;
    }
    STDMETHODIMP Stop() override {
        CDsAutoLock lock(&m_filterLock);
        {
            std::lock_guard<std::mutex> g(m_writeLock);
            // Set before the base stops, so that threads held in WaitForRun leave first instead of
            // keeping their upstream filters busy.
            m_stopping = true;
        }
        m_stateChanged.notify_all();
        const HRESULT hr = CBaseFilter::Stop();
        // Waits for a write in progress before the output is taken apart. After a completed
        // analysis m_format is already null, so the statistics survive the stop between the two
        // runs.
        std::lock_guard<std::mutex> g(m_writeLock);
        // A stop inside the encoding run starts the passes over: what the analysis learnt
        // belongs to that run.
        if (m_format && m_analysed) m_analysed = false;
        // An unfinished file is not left behind.
        Abandon();
        m_stopping = false;
        return hr;
    }

    // ---- IAviFileWriter
    STDMETHODIMP SetFileName(LPCWSTR path) override {
        if (!path) return E_POINTER;
        const std::u16string p(path);
        // At most 259 characters, the Windows path limit less its NUL.
        if (p.empty() || p.size() > 259) return E_INVALIDARG;
        CDsAutoLock lock(&m_filterLock);
        if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
        m_target = TalvoNativePath(path);
        return S_OK;
    }
    // The choice applies to AVI and QuickTime files; OpenVideo uses a fixed codec for ASF and DV.
    // It takes effect at the next open, like the other settings, which is why they are refused
    // unless the filter is stopped.
    STDMETHODIMP SetVideoCodec(LONG codec) override {
        if (codec < kAviFfv1 || codec > kAviMpeg4) return E_INVALIDARG;
        CDsAutoLock lock(&m_filterLock);
        if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
        m_codec = codec;
        return S_OK;
    }
    STDMETHODIMP SetKeyFrameRate(LONG frames) override {
        CDsAutoLock lock(&m_filterLock);
        if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
        m_keyFrames = frames;
        return S_OK;
    }
    STDMETHODIMP SetQuality(double quality) override {
        // Values above 1.0 are refused. Negative ones pass, as the default of -1.0 is negative.
        if (quality > 1.0) return E_INVALIDARG;
        CDsAutoLock lock(&m_filterLock);
        if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
        m_quality = quality;
        return S_OK;
    }
    STDMETHODIMP SetCodecOptions(LPCWSTR options) override {
        CDsAutoLock lock(&m_filterLock);
        if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
        // The text is stored unparsed. A malformed or unknown option shows up as E_INVALIDARG from
        // the next Pause, when OpenVideo hands it to the codec.
        m_codecOptions = options ? Utf16ToAnsi(options, CP_UTF8) : std::string();
        return S_OK;
    }
    STDMETHODIMP SetMetadata(LPCWSTR key, LPCWSTR value) override {
        if (!key || !*key) return E_INVALIDARG;
        CDsAutoLock lock(&m_filterLock);
        if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
        const std::string k = Utf16ToAnsi(key, CP_UTF8);
        // A key occurs at most once: the old entry is removed and the new one appended. Setting a
        // title twice keeps the second value, and a null or empty value just removes the entry.
        for (auto it = m_metadata.begin(); it != m_metadata.end(); ++it)
            if (it->first == k) {
                m_metadata.erase(it);
                break;
            }
        if (value && *value) m_metadata.emplace_back(k, Utf16ToAnsi(value, CP_UTF8));
        return S_OK;
    }

    STDMETHODIMP SetIndexing(BOOL index) override {
        CDsAutoLock lock(&m_filterLock);
        if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
        m_indexing = index != FALSE;
        return S_OK;
    }
    STDMETHODIMP SetPasses(LONG passes) override {
        if (passes != 1 && passes != 2) return E_INVALIDARG;
        CDsAutoLock lock(&m_filterLock);
        if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
        m_passes = passes;
        // A change of the number of passes discards the standing of an earlier analysis, so with
        // two passes the next run analyses again.
        m_analysed = false;
        return S_OK;
    }

    STDMETHODIMP SetStreams(const MediaWriterStreams* streams) override {
        // A null plan stands for the struct's defaults, which go through the same checks. A width,
        // height or bit rate of 0 is accepted and means that the writer makes its own choice.
        const MediaWriterStreams plan = streams ? *streams : MediaWriterStreams{};
        if ((!plan.video && !plan.audio) || plan.width < 0 || plan.height < 0 || plan.width > kMaxPictureSide ||
            plan.height > kMaxPictureSide || plan.videoBitrate < 0 || plan.audioBitrate < 0)
            return E_INVALIDARG;
        CDsAutoLock lock(&m_filterLock);
        if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
        m_streams = plan;
        return S_OK;
    }
    // Asked by the pins while types are being agreed, so a stream left out of the plan cannot be
    // connected.
    bool TakesInput(bool video) const { return video ? m_streams.video != FALSE : m_streams.audio != FALSE; }
    // Compressed pictures and sound only into an AVI file, which keeps any codec's.
    bool TakesCompressed() const { return m_container == kContainerAvi; }

    // ---- IFileSinkFilter
    STDMETHODIMP SetFileName(LPCWSTR path, const AM_MEDIA_TYPE*) override { return SetFileName(path); }
    STDMETHODIMP GetCurFile(LPWSTR* path, AM_MEDIA_TYPE* type) override {
        if (!path) return E_POINTER;
        *path = nullptr;
        if (type) *type = AM_MEDIA_TYPE{};
        CDsAutoLock lock(&m_filterLock);
        // The name returned is the stored native path turned back into UTF-16. The caller owns the
        // copy and frees it with CoTaskMemFree.
        if (m_target.empty()) return E_FAIL;
        const std::u16string name = AnsiToUtf16(m_target, CP_UTF8);
        auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(WCHAR)));
        if (!copy) return E_OUTOFMEMORY;
        std::memcpy(copy, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
        *path = copy;
        return S_OK;
    }

    // A flush lets go of a sample held until the run (the graph flushes a paused graph's sinks
    // before it stops the sources, whose threads wait for them); what comes meanwhile is dropped.
    void Flushing(bool on) {
        {
            std::lock_guard<std::mutex> g(m_writeLock);
            // A count and not a flag, because both pins can be flushing at once: after two begins
            // and one end it is still 1, and samples of either pin go on being dropped.
            m_flushing += on ? 1 : -1;
        }
        m_stateChanged.notify_all();
    }

    // ---- From the pins' streaming threads
    HRESULT Write(bool video, IMediaSample* sample) {
        std::unique_lock<std::mutex> g(m_writeLock);
        // S_FALSE tells the source to send no more. It is the answer while stopping or flushing,
        // after the file is finished, and after a failure, which has then been reported once
        // already.
        if (!WaitForRun(g) || !m_format || m_failed) return S_FALSE;
        const HRESULT hr = video ? WriteVideo(sample) : WriteAudio(sample);
        if (FAILED(hr)) Fail(hr);
        return hr;
    }
    void Ended(bool video) {
        std::unique_lock<std::mutex> g(m_writeLock);
        if (!WaitForRun(g)) return;
        (video ? m_videoEnded : m_audioEnded) = true;
        if (!m_format || m_failed) return;
        // The file is finished by the last stream to end. A stream that was never opened has a
        // null pointer and is not waited for.
        if ((m_videoStream && !m_videoEnded) || (m_audioStream && !m_audioEnded)) return;
        // Read before Finish, which sets m_analysed at the end of an analysis and clears it after
        // the encoding run; either would change the answer.
        const bool analysis = Analysing();
        const HRESULT hr = Finish();
        if (FAILED(hr)) {
            Fail(hr);
            return;
        }
        NotifyGraph(this, analysis ? EC_PREPROCESS_COMPLETE : EC_COMPLETE, S_OK);
    }

private:
    // A paused writer holds what comes until the run: nothing is written before it. FALSE when
    // the filter stops instead.
    bool WaitForRun(std::unique_lock<std::mutex>& held) {
        // The wait gives up the write lock while it sleeps, so Run, Stop and Flushing can get in
        // to change what it tests.
        m_stateChanged.wait(held, [this] { return m_stopping || m_flushing > 0 || m_State != State_Paused; });
        return !m_stopping && m_flushing == 0 && m_State == State_Running;
    }

    // The output grows under this name and receives the target's name at the very end, so an
    // earlier file of that name stays whole if the run fails or is stopped.
    std::string TemporaryPath() const { return m_target + ".writing"; }
    // The first of two runs: the pictures are encoded for their statistics and nothing is written.
    bool Analysing() const { return m_passes == 2 && !m_analysed; }

    // Builds the output for one run. It returns at the first failure without undoing anything, as
    // Pause answers a failure with Abandon, which releases whatever exists by then.
    HRESULT Open() {
        if (m_target.empty()) return E_UNEXPECTED;
        const bool video = m_videoPin.IsConnected(), audio = m_audioPin.IsConnected();
        if (!video && !audio) return VFW_E_NOT_CONNECTED;
        m_videoEnded = m_audioEnded = m_failed = false;
        m_audioWritten = 0;
        const char* muxer = m_container == kContainerAsf         ? "asf"
                            : m_container == kContainerQuickTime ? "mov"
                            : m_container == kContainerDv        ? "dv"
                                                                 : "avi";
        if (avformat_alloc_output_context2(&m_format, nullptr, muxer, TemporaryPath().c_str()) < 0 || !m_format)
            return E_OUTOFMEMORY;
        for (const auto& [key, value] : m_metadata) av_dict_set(&m_format->metadata, key.c_str(), value.c_str(), 0);
        const AM_MEDIA_TYPE& pictures = m_videoPin.CurrentMediaType();
        HRESULT hr = !video                                  ? S_OK
                     : CompressedVideoCodec(&pictures) >= 0 ? OpenCopiedVideo(pictures)
                                                            : OpenVideo(*VideoInfoOf(&pictures));
        // The pictures come first because a DV file's sound is checked against the standard that
        // OpenVideo finds.
        if (SUCCEEDED(hr) && audio) hr = OpenAudio(m_audioPin.CurrentMediaType());
        if (FAILED(hr)) return hr;
        // The analysis needs the format context for its stream and its container flags, but no
        // file is created for it.
        if (Analysing()) return S_OK;
        if (avio_open(&m_format->pb, TemporaryPath().c_str(), AVIO_FLAG_WRITE) < 0) return STG_E_ACCESSDENIED;
        // Set as soon as the file is open, so that a failing header still gets it closed by
        // FreeOutput.
        m_opened = true;
        if (avformat_write_header(m_format, nullptr) < 0) return E_FAIL;
        return S_OK;
    }

    // A compressor's packets go into the file as they come.
    HRESULT OpenCopiedVideo(const AM_MEDIA_TYPE& type) {
        // The block is read directly because VideoInfoOf answers null for the compressed types the
        // pin accepts.
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
        m_width = info->bmiHeader.biWidth;
        m_height = std::abs(info->bmiHeader.biHeight);
        m_frameTime = info->AvgTimePerFrame > 0 ? info->AvgTimePerFrame : kUnitsPerSecond / 25;
        m_videoStream = avformat_new_stream(m_format, nullptr);
        m_packet = av_packet_alloc();
        if (!m_videoStream || !m_packet) return E_OUTOFMEMORY;
        AVCodecParameters* p = m_videoStream->codecpar;
        p->codec_type = AVMEDIA_TYPE_VIDEO;
        p->codec_id = AviCodecId(CompressedVideoCodec(&type));
        p->width = m_width;
        p->height = m_height;
        p->bit_rate = info->dwBitRate;
        p->format = EncoderPixelFormat(p->codec_id);
        // Whatever follows the fixed header in the format block is the codec's extra data.
        const size_t extra = type.cbFormat - sizeof(VIDEOINFOHEADER);
        if (extra > 0) {
            // The libraries may read a little past the end of extra data, so zeroed padding is
            // added. The buffer belongs to the stream's parameters and is freed with the format
            // context.
            p->extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!p->extradata) return E_OUTOFMEMORY;
            std::memcpy(p->extradata, type.pbFormat + sizeof(VIDEOINFOHEADER), extra);
            p->extradata_size = int(extra);
        }
        // The time base is one frame, in lowest terms: 400000 / 10000000 becomes 1/25, while
        // 333333 / 10000000 has no common factor and stays as it is.
        av_reduce(&m_copyTimeBase.num, &m_copyTimeBase.den, m_frameTime, kUnitsPerSecond, 1 << 30);
        m_videoStream->time_base = m_copyTimeBase;
        m_videoStream->avg_frame_rate = AVRational{m_copyTimeBase.den, m_copyTimeBase.num};
        m_copied = true;
        return S_OK;
    }

    HRESULT WriteCopiedVideo(IMediaSample* sample) {
        BYTE* bits = nullptr;
        if (FAILED(sample->GetPointer(&bits)) || !bits) return E_POINTER;
        const LONG length = sample->GetActualDataLength();
        if (length <= 0) return S_OK;
        REFERENCE_TIME start = 0, end = 0;
        // A sample without a time goes where the next frame is due: frame 10 at 400000 units each
        // starts at 4000000.
        if (FAILED(sample->GetTime(&start, &end))) start = m_nextFrame * m_frameTime;
        const LONGLONG pts = FramePlace(start, m_frameTime, &m_nextFrame);
        if (av_new_packet(m_packet, int(length)) < 0) return E_OUTOFMEMORY;
        std::memcpy(m_packet->data, bits, size_t(length));
        // Packets are stored in the order they arrive, with equal decoding and display times.
        m_packet->pts = m_packet->dts = pts;
        m_packet->duration = 1;
        if (sample->IsSyncPoint() == S_OK) m_packet->flags |= AV_PKT_FLAG_KEY;
        // Writing the header may replace the stream's time base with one the container prefers, so
        // packet times are converted even though both started out equal.
        av_packet_rescale_ts(m_packet, m_copyTimeBase, m_videoStream->time_base);
        m_packet->stream_index = m_videoStream->index;
        // The muxer takes over the packet's data and leaves the packet blank, which lets m_packet
        // be used again for the next sample.
        return av_interleaved_write_frame(m_format, m_packet) < 0 ? STG_E_WRITEFAULT : S_OK;
    }

    HRESULT OpenVideo(const VIDEOINFOHEADER& info) {
        const AVCodecID id = m_container == kContainerAsf  ? AV_CODEC_ID_WMV2
                             : m_container == kContainerDv ? AV_CODEC_ID_DVVIDEO
                                                           : AviCodecId(m_codec);
        const AVCodec* codec = avcodec_find_encoder(id);
        if (!codec) return VFW_E_NO_ACCEPTABLE_TYPES;
        m_width = info.bmiHeader.biWidth;
        // A bitmap's height is positive when its rows run from the bottom up and negative when
        // they run from the top down: -720 gives 720 rows, top row first.
        m_height = info.bmiHeader.biHeight < 0 ? -info.bmiHeader.biHeight : info.bmiHeader.biHeight;
        m_bottomUp = info.bmiHeader.biHeight > 0;
        m_bits = info.bmiHeader.biBitCount;
        m_frameTime = info.AvgTimePerFrame > 0 ? info.AvgTimePerFrame : kUnitsPerSecond / 25;
        const DvStandard* dv = nullptr;
        if (id == AV_CODEC_ID_DVVIDEO) {
            // DV has no rule for another picture: it is refused, not scaled.
            dv = m_dvStandard = FindDvStandard(m_width, m_height, m_frameTime);
            if (!dv) return VFW_E_TYPE_NOT_ACCEPTED;
        }
        m_encoder = avcodec_alloc_context3(codec);
        if (!m_encoder) return E_OUTOFMEMORY;
        const AVPixelFormat source = m_bits == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
        const AVPixelFormat target = dv ? dv->pixels : EncoderPixelFormat(id);
        // A size of the file's own: the pictures are scaled to it.
        const LONG outWidth = !dv && m_streams.width ? m_streams.width : m_width;
        // Each side is chosen separately: 1280x720 pictures with a planned width of 640 and a
        // height of 0 are written as 640x720. DV keeps the size its standard was matched by.
        const LONG outHeight = !dv && m_streams.height ? m_streams.height : m_height;
        m_encoder->codec_id = id;
        m_encoder->width = outWidth;
        m_encoder->height = outHeight;
        if (m_streams.videoBitrate > 0) m_encoder->bit_rate = m_streams.videoBitrate;
        m_encoder->pix_fmt = target;
        if (dv) {
            m_encoder->time_base = dv->frameTime;
            // 4:3 pictures on the screen.
            m_encoder->sample_aspect_ratio = dv->aspect;
            // Frames are placed in the standard's own frame time.
            m_frameTime = REFERENCE_TIME(kUnitsPerSecond * dv->frameTime.num / dv->frameTime.den);
        } else {
            av_reduce(&m_encoder->time_base.num, &m_encoder->time_base.den, m_frameTime, kUnitsPerSecond, 1 << 30);
        }
        // The frame rate is the time base turned over, so 1/25 gives 25/1.
        m_encoder->framerate = AVRational{m_encoder->time_base.den, m_encoder->time_base.num};
        ApplyEncoderChoices(m_encoder, id, m_keyFrames, m_quality);
        // Some containers keep the codec's headers once per file instead of in the key frames. The
        // flag has to be set before the codec is opened to have that effect.
        if (m_format->oformat->flags & AVFMT_GLOBALHEADER) m_encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (m_passes == 2) {
            // The first pass starts with empty statistics; the second gives the encoder a copy of
            // them. The copy is made with the library's allocator because FreeOutput releases it
            // with av_freep.
            if (Analysing()) {
                m_stats.clear();
                m_encoder->flags |= AV_CODEC_FLAG_PASS1;
            } else {
                m_encoder->flags |= AV_CODEC_FLAG_PASS2;
                m_encoder->stats_in = av_strdup(m_stats.c_str());
                if (!m_encoder->stats_in) return E_OUTOFMEMORY;
            }
        }
        AVDictionary* options = nullptr;
        // Options are key=value pairs separated by semicolons or commas, so "threads=4;g=12" gives
        // two entries.
        if (!m_codecOptions.empty() && av_dict_parse_string(&options, m_codecOptions.c_str(), "=", ";,", 0) < 0) {
            av_dict_free(&options);
            return E_INVALIDARG;
        }
        // The codec removes the entries it recognises from the dictionary, so those left over are
        // unknown to it. That is tested before the open's own result, and the dictionary is freed
        // before either return.
        const int opened = avcodec_open2(m_encoder, codec, &options);
        // What the codec did not take is not the user's setting applied.
        const bool unknown = av_dict_count(options) > 0;
        av_dict_free(&options);
        if (unknown) return E_INVALIDARG;
        if (opened < 0) return VFW_E_TYPE_NOT_ACCEPTED;
        m_videoStream = avformat_new_stream(m_format, nullptr);
        if (!m_videoStream) return E_OUTOFMEMORY;
        m_videoStream->time_base = m_encoder->time_base;
        m_videoStream->avg_frame_rate = m_encoder->framerate;
        // Copied after the codec is open, since opening fills in the extra data the container
        // needs.
        if (avcodec_parameters_from_context(m_videoStream->codecpar, m_encoder) < 0) return E_FAIL;
        // One step converts both the size and the pixel format, from the graph's BGR rows to what
        // the encoder takes.
        m_scaler = sws_getContext(m_width, m_height, source, outWidth, outHeight, target, SWS_BILINEAR, nullptr, nullptr, nullptr);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_scaler || !m_frame || !m_packet) return E_OUTOFMEMORY;
        m_frame->format = target;
        m_frame->width = outWidth;
        m_frame->height = outHeight;
        // One frame buffer serves the whole run, in the encoder's size and format, which have to
        // be set before the buffer is allocated.
        if (av_frame_get_buffer(m_frame, 0) < 0) return E_OUTOFMEMORY;
        return S_OK;
    }

    HRESULT OpenAudio(const AM_MEDIA_TYPE& type) {
        const WAVEFORMATEX& wave = *WaveFormatOf(&type);
        m_channels = wave.nChannels;
        m_rate = LONG(wave.nSamplesPerSec);
        // OpenAudio also receives compressed types; for those this value goes unused, because
        // WriteAudio sends them to WriteCopiedAudio.
        m_float = wave.wFormatTag == WAVE_FORMAT_IEEE_FLOAT || wave.wBitsPerSample == 32;
        m_audioStream = avformat_new_stream(m_format, nullptr);
        if (!m_audioStream || m_channels == 0 || m_rate <= 0) return E_INVALIDARG;
        // A DV stream's sound goes with its pictures' standard.
        if (m_container == kContainerDv &&
            (!m_dvStandard || m_channels != 2 || std::find(std::begin(m_dvStandard->rates), std::end(m_dvStandard->rates), m_rate) == std::end(m_dvStandard->rates)))
            return VFW_E_TYPE_NOT_ACCEPTED;
        // Both streams share one packet, which the video side has usually made already. In a file
        // with sound alone it is made here.
        if (!m_packet) m_packet = av_packet_alloc();
        if (!m_packet) return E_OUTOFMEMORY;
        const LONG compressed = CompressedAudioCodec(&type);
        if (compressed >= 0) return OpenCopiedAudio(wave, compressed);
        AVCodecParameters* p = m_audioStream->codecpar;
        // Plain sound is stored as 16-bit PCM, float input included. Stereo at 44100 Hz has blocks
        // of 4 bytes and 1411200 bits a second. For ASF these values are replaced by the encoder's
        // in OpenAudioEncoder.
        p->codec_type = AVMEDIA_TYPE_AUDIO;
        p->codec_id = AV_CODEC_ID_PCM_S16LE;
        p->sample_rate = m_rate;
        av_channel_layout_default(&p->ch_layout, m_channels);
        p->bits_per_coded_sample = 16;
        p->block_align = 2 * m_channels;
        p->bit_rate = LONGLONG(m_rate) * 16 * m_channels;
        m_audioStream->time_base = AVRational{1, m_rate};
        return m_container == kContainerAsf ? OpenAudioEncoder(AV_CODEC_ID_WMAV2) : S_OK;
    }

    // A compressed sound stream: its frames are gathered to the codec's frame size.
    HRESULT OpenAudioEncoder(AVCodecID id) {
        // Without a planned bit rate each channel gets 64000, so stereo gets 128000.
        const LONGLONG bitRate = m_streams.audioBitrate > 0 ? m_streams.audioBitrate : 64000 * LONGLONG(m_channels);
        HRESULT hr = m_audioEncoder.Open(id, m_rate, m_channels, bitRate, (m_format->oformat->flags & AVFMT_GLOBALHEADER) != 0);
        if (SUCCEEDED(hr) && avcodec_parameters_from_context(m_audioStream->codecpar, m_audioEncoder.Context()) < 0) hr = E_FAIL;
        return hr;
    }
    HRESULT WriteAudioPacket(AVPacket* packet) {
        // The packets arrive in the encoder's time base and are converted to the one the stream
        // has after the header was written.
        av_packet_rescale_ts(packet, m_audioEncoder.Context()->time_base, m_audioStream->time_base);
        packet->stream_index = m_audioStream->index;
        return av_interleaved_write_frame(m_format, packet) < 0 ? STG_E_WRITEFAULT : S_OK;
    }

    // A compressor's sound packets go into the file as they come, placed by their media times.
    HRESULT OpenCopiedAudio(const WAVEFORMATEX& wave, LONG codec) {
        AVCodecParameters* p = m_audioStream->codecpar;
        p->codec_type = AVMEDIA_TYPE_AUDIO;
        p->codec_id = AviAudioCodecId(codec);
        // The original format tag is kept, so the file names the codec just as the incoming type
        // did.
        p->codec_tag = wave.wFormatTag;
        p->sample_rate = m_rate;
        av_channel_layout_default(&p->ch_layout, m_channels);
        p->bit_rate = LONGLONG(wave.nAvgBytesPerSec) * 8;
        p->block_align = wave.nBlockAlign;
        p->bits_per_coded_sample = wave.wBitsPerSample;
        // The extra data lies directly behind the wave header in the type's block. This works
        // because wave refers into that block; a copied struct would have nothing after it.
        // CompressedAudioCodec has checked that the block covers cbSize bytes.
        const BYTE* extra = reinterpret_cast<const BYTE*>(&wave) + WAVEFORMATEX_WIRE_SIZE;
        if (wave.cbSize > 0) {
            p->extradata = static_cast<uint8_t*>(av_mallocz(size_t(wave.cbSize) + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!p->extradata) return E_OUTOFMEMORY;
            std::memcpy(p->extradata, extra, wave.cbSize);
            p->extradata_size = wave.cbSize;
        }
        m_audioStream->time_base = AVRational{1, m_rate};
        m_copiedAudio = true;
        return S_OK;
    }
    HRESULT WriteCopiedAudio(IMediaSample* sample) {
        BYTE* bits = nullptr;
        if (FAILED(sample->GetPointer(&bits)) || !bits) return E_POINTER;
        const LONG length = sample->GetActualDataLength();
        if (length <= 0) return S_OK;
        REFERENCE_TIME start = 0, end = 0;
        const bool timed = SUCCEEDED(sample->GetTime(&start, &end));
        if (av_new_packet(m_packet, int(length)) < 0) return E_OUTOFMEMORY;
        std::memcpy(m_packet->data, bits, size_t(length));
        // A codec's lead-in (a packet before 0) is not to shift the pictures.
        const LONGLONG at = std::max(m_audioWritten, timed ? av_rescale(start, m_rate, kUnitsPerSecond) : m_audioWritten);
        // A packet never begins before the end of the sound written so far. At 48000 Hz a first
        // packet from -120000 to 120000 units covers frames -576 to 576; it is placed at 0 with a
        // duration of 576. A sample without times goes at the current end with a duration of 0.
        const LONGLONG to = std::max(at, timed ? av_rescale(end, m_rate, kUnitsPerSecond) : at);
        m_packet->pts = m_packet->dts = at;
        m_packet->duration = to - at;
        m_audioWritten = std::max(m_audioWritten, to);
        m_packet->stream_index = m_audioStream->index;
        return av_interleaved_write_frame(m_format, m_packet) < 0 ? STG_E_WRITEFAULT : S_OK;
    }

    HRESULT WriteVideo(IMediaSample* sample) {
        if (!m_videoStream) return S_OK;
        if (m_copied) return WriteCopiedVideo(sample);
        // The frame counter travels in this struct and is stored back afterwards, also when
        // encoding fails.
        PictureSource from{m_width, m_height, WORD(m_bits), m_bottomUp, m_frameTime, m_nextFrame};
        const HRESULT hr = EncodePicture(sample, from, m_scaler, m_frame, m_encoder);
        m_nextFrame = from.nextFrame;
        if (FAILED(hr)) return hr;
        return DrainEncoder();
    }

    // Takes out what the encoder has ready after each picture and again at the end. EAGAIN means
    // it wants more pictures, EOF that it has been emptied; both are a normal finish.
    HRESULT DrainEncoder() {
        for (;;) {
            const int r = avcodec_receive_packet(m_encoder, m_packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return S_OK;
            if (r < 0) return E_FAIL;
            // In the analysis run a packet matters just for the statistics text that comes with
            // it. The text is collected for the second run and the packet is released here, as no
            // muxer takes it over.
            if (Analysing()) {
                if (m_encoder->stats_out) m_stats += m_encoder->stats_out;
                av_packet_unref(m_packet);
                continue;
            }
            av_packet_rescale_ts(m_packet, m_encoder->time_base, m_videoStream->time_base);
            m_packet->stream_index = m_videoStream->index;
            if (av_interleaved_write_frame(m_format, m_packet) < 0) return STG_E_WRITEFAULT;
        }
    }

    HRESULT WriteAudio(IMediaSample* sample) {
        // The analysis looks at the pictures only.
        if (!m_audioStream || Analysing()) return S_OK;
        if (m_copiedAudio) return WriteCopiedAudio(sample);
        BYTE* bits = nullptr;
        if (FAILED(sample->GetPointer(&bits)) || !bits) return E_POINTER;
        // Cannot be zero, because OpenAudio refuses a type without channels. Bytes beyond the last
        // whole frame are ignored.
        const size_t frameBytes = size_t(m_channels) * (m_float ? 4 : 2);
        const size_t frames = size_t(sample->GetActualDataLength()) / frameBytes;
        if (frames == 0) return S_OK;
        if (m_audioEncoder.IsOpen())
            return m_audioEncoder.Add(bits, frames, m_float, [this](AVPacket* packet) { return WriteAudioPacket(packet); });
        if (av_new_packet(m_packet, int(frames * 2 * m_channels)) < 0) return E_OUTOFMEMORY;
        auto* out = reinterpret_cast<int16_t*>(m_packet->data);
        for (size_t i = 0; i < frames * m_channels; ++i) {
            if (m_float) {
                float v = 0.0f;
                // Values are copied byte by byte, so the sample's buffer need not be aligned for
                // floats.
                std::memcpy(&v, bits + 4 * i, 4);
                // Full scale is 32768: 0.5 becomes 16384 and -1.0 becomes -32768, while 1.0 would
                // be 32768 and is held at 32767. The clamp must come before the cast, which would
                // otherwise wrap.
                const double s = std::lround(double(v) * 32768.0);
                out[i] = int16_t(s > 32767.0 ? 32767.0 : s < -32768.0 ? -32768.0 : s);
            } else {
                std::memcpy(&out[i], bits + 2 * i, 2);
            }
        }
        // Uncompressed sound is placed by the number of frames written and not by the sample's
        // media times, so it runs on without gaps.
        m_packet->pts = m_packet->dts = m_audioWritten;
        m_packet->duration = LONGLONG(frames);
        m_packet->stream_index = m_audioStream->index;
        m_audioWritten += LONGLONG(frames);
        return av_interleaved_write_frame(m_format, m_packet) < 0 ? STG_E_WRITEFAULT : S_OK;
    }

    // Brings the run to its end in a fixed order: the encoders are emptied, the trailer is
    // written, the file is closed, and then it gets its final name. A failure on the way leaves
    // the output in place for Stop to discard.
    HRESULT Finish() {
        if (m_encoder) {
            // A null frame tells the encoder that no more pictures come, so the drain after it
            // also returns the frames it was holding back.
            if (avcodec_send_frame(m_encoder, nullptr) < 0) return E_FAIL;
            const HRESULT hr = DrainEncoder();
            if (FAILED(hr)) return hr;
        }
        if (Analysing()) {
            if (m_encoder && m_encoder->stats_out) m_stats += m_encoder->stats_out;
            // There is no trailer to write after an analysis. Releasing everything lets the next
            // Pause build a new encoder, and m_stats stays behind for it.
            FreeOutput(true);
            m_analysed = true;
            return S_OK;
        }
        if (m_audioEncoder.IsOpen()) {
            const HRESULT hr = m_audioEncoder.Finish([this](AVPacket* packet) { return WriteAudioPacket(packet); });
            if (FAILED(hr)) return hr;
        }
        if (m_dvStandard && m_audioStream) {
            // Done before the trailer, as the silence is an ordinary packet.
            const HRESULT hr = PadDvSound();
            if (FAILED(hr)) return hr;
        }
        if (av_write_trailer(m_format) < 0) return STG_E_WRITEFAULT;
        if (avio_closep(&m_format->pb) < 0) return STG_E_WRITEFAULT;
        m_opened = false;
        if (m_container == kContainerAsf && !m_indexing) {
            // Works on the closed file while it still has its temporary name, so the target name
            // never shows a half-edited file.
            const HRESULT hr = DropAsfIndex(TemporaryPath());
            if (FAILED(hr)) return hr;
        }
        // The pair of runs is complete, so a further run with two passes begins with a new
        // analysis.
        m_analysed = false;
        m_stats.clear();
        // The rename replaces an existing file of the target name. After it there is no temporary
        // file left, hence the false passed below.
        if (std::rename(TemporaryPath().c_str(), m_target.c_str()) != 0) return STG_E_WRITEFAULT;
        FreeOutput(false);
        return S_OK;
    }

    // A DV frame goes out only with its share of the sound: silence to the last picture's end
    // keeps a sound a little shorter than the pictures from dropping the last frames.
    HRESULT PadDvSound() {
        // The length of the pictures in sound frames, rounded up. One frame of 1001/30000 s at
        // 48000 Hz needs 1601.6, so 1602; with 1500 already written, 102 frames of silence follow,
        // 408 bytes in stereo.
        const LONGLONG needed = av_rescale_rnd(m_nextFrame * m_dvStandard->frameTime.num, m_rate, m_dvStandard->frameTime.den, AV_ROUND_UP);
        if (needed <= m_audioWritten) return S_OK;
        const LONGLONG frames = needed - m_audioWritten;
        if (av_new_packet(m_packet, int(frames * 2 * m_channels)) < 0) return E_OUTOFMEMORY;
        std::memset(m_packet->data, 0, size_t(frames) * 2 * m_channels);
        m_packet->pts = m_packet->dts = m_audioWritten;
        m_packet->duration = frames;
        m_packet->stream_index = m_audioStream->index;
        m_audioWritten = needed;
        return av_interleaved_write_frame(m_format, m_packet) < 0 ? STG_E_WRITEFAULT : S_OK;
    }

    void Fail(HRESULT hr) {
        // Makes later samples return early, so the graph hears of one abort per run. The output
        // objects stay until Stop or the destructor releases them.
        m_failed = true;
        NotifyGraph(this, EC_ERRORABORT, LONG_PTR(hr));
    }

    // With the write lock held (or no streaming): the unfinished file goes.
    void Abandon() { FreeOutput(true); }

    // Works on an output at any stage of being built, and again after it has been released, since
    // each pointer is either tested or accepted as null and is left null. Settings and statistics
    // are not touched.
    void FreeOutput(bool removeTemporary) {
        if (m_format) {
            // The file is closed before it is removed, and before the format context that holds
            // its handle is freed.
            if (m_opened) avio_closep(&m_format->pb);
            if (removeTemporary) std::remove(TemporaryPath().c_str());
            avformat_free_context(m_format);
        }
        m_format = nullptr;
        m_opened = false;
        m_videoStream = m_audioStream = nullptr;
        // The codec leaves the statistics it was given to their owner.
        if (m_encoder) av_freep(&m_encoder->stats_in);
        // This, like the frame and packet calls below, also sets the pointer it is given to null.
        avcodec_free_context(&m_encoder);
        m_audioEncoder.Close();
        m_copiedAudio = false;
        sws_freeContext(m_scaler);
        m_scaler = nullptr;
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        m_nextFrame = 0;
        m_dvStandard = nullptr;
        m_copied = false;
    }

    CRITICAL_SECTION m_filterLock;
    CAviWriterPin m_videoPin;
    CAviWriterPin m_audioPin;
    // Guards the output objects, the end and failure marks, m_stopping and m_flushing.
    std::mutex m_writeLock;
    // Signalled after a run, a stop or a change in flushing, the events WaitForRun waits for.
    std::condition_variable m_stateChanged;
    bool m_stopping = false;
    int m_flushing = 0;  // pins between their begin and end of a flush
    std::string m_target;
    LONG m_container;
    IUnknown* m_faces;
    std::string m_codecOptions;
    std::vector<std::pair<std::string, std::string>> m_metadata;
    LONG m_codec = kAviFfv1;
    const DvStandard* m_dvStandard = nullptr;
    LONG m_keyFrames = -1;
    MediaWriterStreams m_streams;
    bool m_indexing = true;
    LONG m_passes = 1;
    bool m_analysed = false;  // the analysis run of two ended; the next run encodes
    std::string m_stats;      // what the analysis learnt, as the codec writes it
    double m_quality = -1.0;

    AVFormatContext* m_format = nullptr;
    bool m_opened = false;
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    AVCodecContext* m_encoder = nullptr;
    SwsContext* m_scaler = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    LONG m_width = 0, m_height = 0, m_bits = 24;
    bool m_bottomUp = true;
    REFERENCE_TIME m_frameTime = 0;
    // The index of the next picture in frame times; it also tells PadDvSound how long the pictures
    // last.
    LONGLONG m_nextFrame = 0;
    bool m_copied = false;  // the pictures come compressed
    AVRational m_copyTimeBase{1, 25};
    WORD m_channels = 0;
    LONG m_rate = 0;
    bool m_float = false;
    // The end of the sound written so far, in sound frames at m_rate.
    LONGLONG m_audioWritten = 0;
    CSoundEncoder m_audioEncoder;
    bool m_copiedAudio = false;  // the sound comes compressed
    bool m_videoEnded = false, m_audioEnded = false, m_failed = false;
};

CAviWriterPin::CAviWriterPin(CAviFileWriter* writer, bool video, CRITICAL_SECTION* lock, HRESULT* hr)
    : CBaseInputPin(video ? "AVI Mux video" : "AVI Mux audio", writer, lock, hr, video ? u"Video" : u"Audio"),
      m_writer(writer),
      m_video(video) {}

// Compressed pictures are recognised by VideoInfoOf giving null while CompressedVideoCodec knows
// the type, and are accepted for AVI files alone. Compressed sound follows the same rule and is
// tested before the PCM and float cases.
HRESULT CAviWriterPin::CheckMediaType(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    if (!m_writer->TakesInput(m_video)) return S_FALSE;
    if (m_video) {
        const VIDEOINFOHEADER* info = VideoInfoOf(type);
        if (!info) return m_writer->TakesCompressed() && CompressedVideoCodec(type) >= 0 ? S_OK : S_FALSE;
        return info->bmiHeader.biWidth > 0 && info->bmiHeader.biWidth <= kMaxPictureSide ? S_OK : S_FALSE;
    }
    const WAVEFORMATEX* wave = WaveFormatOf(type);
    if (!wave || wave->nChannels == 0 || wave->nSamplesPerSec == 0) return S_FALSE;
    if (CompressedAudioCodec(type) >= 0) return m_writer->TakesCompressed() ? S_OK : S_FALSE;
    const bool pcm16 = type->subtype == MEDIASUBTYPE_PCM && wave->wBitsPerSample == 16;
    const bool float32 = type->subtype == MEDIASUBTYPE_IEEE_FLOAT && wave->wBitsPerSample == 32;
    return pcm16 || float32 ? S_OK : S_FALSE;
}

STDMETHODIMP CAviWriterPin::Receive(IMediaSample* sample) {
    const HRESULT hr = CBaseInputPin::Receive(sample);
    // Anything but S_OK from the base means the sample is not to be used, so it goes back to the
    // source unchanged.
    if (hr != S_OK) return hr;
    return m_writer->Write(m_video, sample);
}

STDMETHODIMP CAviWriterPin::EndOfStream() {
    // May block while the writer is paused, and the call for the last open stream finishes the
    // whole file before it returns.
    m_writer->Ended(m_video);
    return S_OK;
}

STDMETHODIMP CAviWriterPin::BeginFlush() {
    // The base is told first and the writer second. The writer's part then wakes a thread that
    // sits in Write with a sample held for the run.
    const HRESULT hr = CBaseInputPin::BeginFlush();
    m_writer->Flushing(true);
    return hr;
}

STDMETHODIMP CAviWriterPin::EndFlush() {
    // The reverse order of BeginFlush: the writer's count goes down before the base ends its own
    // flush.
    m_writer->Flushing(false);
    return CBaseInputPin::EndFlush();
}

}  // namespace

BOOL AviVideoCodecAvailable(LONG codec) {
    // Checked before the number is turned into a codec id.
    if (codec < kAviFfv1 || codec > kAviMpeg4) return FALSE;
    return avcodec_find_encoder(AviCodecId(codec)) ? TRUE : FALSE;
}

HRESULT CreateAviFileWriter(IBaseFilter** filter) { return CreateMediaFileWriter(kContainerAvi, nullptr, filter); }

HRESULT CreateMediaFileWriter(LONG container, IUnknown* faces, IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    // Open treats any container it does not recognise as AVI, so other numbers have to be turned
    // away here.
    if (container < kContainerAvi || container > kContainerDv) return E_INVALIDARG;
    HRESULT hr = S_OK;
    auto* f = new (std::nothrow) CAviFileWriter(&hr, container, faces);
    if (!f) return E_OUTOFMEMORY;
    // The pins report construction errors through hr. No reference has been given out yet, so the
    // object is deleted directly.
    if (FAILED(hr)) {
        delete f;
        return hr;
    }
    *filter = f;
    f->AddRef();
    return S_OK;
}
