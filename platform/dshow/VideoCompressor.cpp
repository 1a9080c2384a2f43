/*
 * Encodes uncompressed pictures to FFV1, Motion JPEG or MPEG-4 inside a DirectShow filter, and
 * offers the encoder's settings on a COM property page. A sample enters at Take, which opens the
 * encoder on first use, has EncodePicture convert and send it, and lets Drain pass finished
 * packets to Deliver and on to the output pin. Settings are changed while the filter is stopped
 * and read when Open next builds an encoder, so a running one is not altered. The page reaches the
 * filter through IAMVideoCompression for key frames and quality, and through IAMStreamConfig for
 * the data rate. A codec is known throughout by its row in kCodecs.
 */
#include "platform/dshow/VideoCompressor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <string>

#include "platform/dshow/AviFileWriter.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterPins.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/dshow/SoundEncoding.h"
#include "platform/dshow/StreamingSource.h"
#include "platform/dshow/VideoEncoding.h"
#include "platform/dshow/VideoInfo.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/PropertyPage.h"
#include "platform/com/StaticClassFactory.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Window.h"
#include "platform/win/Text.h"

#include "platform/dshow/AvCalls.h"

namespace {

// REFERENCE_TIME counts 100 ns units, so a picture at 25 a second lasts 400000 of them.
constexpr LONGLONG kUnitsPerSecond = 10000000;

// The tag goes into both the subtype and biCompression of the output type. The capabilities decide
// which setters answer E_NOTIMPL and which fields of the page are enabled.
struct CompressorCodec {
    DWORD fourcc;
    const char16_t* name;
    LONG capabilities;
};

// The row number is the codec number: Codec() indexes with m_codec, and CompressedVideoCodec
// returns a row that SetFormat compares with m_codec. Rows must therefore stay in the order of the
// kAvi constants. The tags are little-endian, so the first character sits in the low byte.
constexpr CompressorCodec kCodecs[] = {
    {0x31564646, u"FFV1", CompressionCaps_CanKeyFrame},                                                    // "FFV1"
    {0x47504A4D, u"Motion JPEG", CompressionCaps_CanQuality | CompressionCaps_CanCrunch},                  // "MJPG"
    {0x34504D46, u"MPEG-4", CompressionCaps_CanQuality | CompressionCaps_CanCrunch | CompressionCaps_CanKeyFrame},  // "FMP4"
};

class CVideoCompressor;

// Two locks divide the work. m_cs guards the filter's state and the changing of its settings;
// m_streamLock guards the encoder and what belongs to it. Stop takes both, m_cs first, and code
// holding m_streamLock must not go on to take m_cs, or the two could deadlock.
class CVideoCompressor final : public CBaseFilter, public IAMStreamConfig, public IAMVideoCompression, public ISpecifyPropertyPages {
public:
    // The comma expression initialises m_cs while the base's arguments are evaluated, before any
    // member is constructed, because the base is handed the lock at once.
    explicit CVideoCompressor(LONG codec)
        : CBaseFilter("CVideoCompressor", nullptr, (InitializeCriticalSection(&m_cs), &m_cs), CLSID_MediaVideoCompressor),
          m_codec(codec),
          m_in(this, &m_cs, &m_hr, u"In", 0),
          m_out(this, &m_cs, &m_hr) {}
    ~CVideoCompressor() override {
        Close();
        DeleteCriticalSection(&m_cs);
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), object);
        if (riid == IID_IAMVideoCompression) return GetInterface(static_cast<IAMVideoCompression*>(this), object);
        if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(riid, object);
    }
    // Pin 0 is the input and pin 1 the output; any other number gives null.
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(&m_in) : n == 1 ? &m_out : nullptr; }

    STDMETHODIMP Stop() override {
        CDsAutoLock lock(&m_cs);
        // The base stops the pins before m_streamLock is taken. Take holds that lock while it may
        // be waiting for an output buffer, so asking for the lock first could wait on a streaming
        // thread that nothing has yet released.
        const HRESULT hr = CBaseFilter::Stop();
        std::lock_guard<std::mutex> g(m_streamLock);
        Close();
        return hr;
    }

    // ---- IAMStreamConfig
    STDMETHODIMP SetFormat(AM_MEDIA_TYPE* type) override {
        if (!type) return E_POINTER;
        CDsAutoLock lock(&m_cs);
        if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
        const VIDEOINFOHEADER* in = VideoInfoOf(&m_in.CurrentMediaType());
        if (!m_in.IsConnected() || !in) return VFW_E_NOT_CONNECTED;
        // CompressedVideoCodec also checks the format block, and its -1 equals no m_codec, so the
        // cast below has a whole VIDEOINFOHEADER to read.
        if (CompressedVideoCodec(type) != m_codec) return E_INVALIDARG;
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
        // Heights are compared without their sign, which tells only the row order: -480 matches
        // 480.
        if (v->bmiHeader.biWidth != in->bmiHeader.biWidth || std::abs(v->bmiHeader.biHeight) != std::abs(in->bmiHeader.biHeight))
            return E_INVALIDARG;
        // A rate of 0 is accepted for any codec and means no rate was chosen; Open then leaves
        // bit_rate as the library set it.
        if (v->dwBitRate && !(Codec().capabilities & CompressionCaps_CanCrunch)) return E_INVALIDARG;
        m_dataRate = v->dwBitRate;
        return S_OK;
    }
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE** type) override {
        if (!type) return E_POINTER;
        *type = nullptr;
        CDsAutoLock lock(&m_cs);
        AM_MEDIA_TYPE t{};
        HRESULT hr = OutputType(&t);
        if (FAILED(hr)) return hr;
        *type = CreateMediaType(&t);
        FreeMediaType(t);
        return *type ? S_OK : E_OUTOFMEMORY;
    }

    // ---- IAMVideoCompression
    STDMETHODIMP put_KeyFrameRate(LONG frames) override {
        CDsAutoLock lock(&m_cs);
        if (!(Codec().capabilities & CompressionCaps_CanKeyFrame)) return E_NOTIMPL;
        if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
        // Any negative count is stored as -1, the mark for no choice; 0 is kept as given.
        m_keyFrames = frames < 0 ? -1 : frames;
        return S_OK;
    }
    STDMETHODIMP get_KeyFrameRate(LONG* frames) override {
        if (!frames) return E_POINTER;
        if (!(Codec().capabilities & CompressionCaps_CanKeyFrame)) return E_NOTIMPL;
        *frames = m_keyFrames;
        return S_OK;
    }
    STDMETHODIMP put_Quality(double quality) override {
        CDsAutoLock lock(&m_cs);
        if (!(Codec().capabilities & CompressionCaps_CanQuality)) return E_NOTIMPL;
        // Written as a negated comparison so that NaN is refused along with values above 1.0.
        if (!(quality <= 1.0)) return E_INVALIDARG;
        if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
        // Negative values fold into -1.0, which the page shows as an empty field.
        m_quality = quality < 0.0 ? -1.0 : quality;
        return S_OK;
    }
    STDMETHODIMP get_Quality(double* quality) override {
        if (!quality) return E_POINTER;
        if (!(Codec().capabilities & CompressionCaps_CanQuality)) return E_NOTIMPL;
        *quality = m_quality;
        return S_OK;
    }
    // Every output is optional, so the page can ask for the capabilities alone with null for the
    // rest.
    STDMETHODIMP GetInfo(LPWSTR version, int* versionBytes, LPWSTR description, int* descriptionBytes,
                         LONG* defaultKeyFrameRate, LONG* defaultPFramesPerKey, double* defaultQuality,
                         LONG* capabilities) override {
        CopyText(LIBAVCODEC_IDENT, version, versionBytes);
        CopyText(Codec().name, description, descriptionBytes);
        // The media libraries' own spacing of key frames.
        if (defaultKeyFrameRate) *defaultKeyFrameRate = Codec().capabilities & CompressionCaps_CanKeyFrame ? 12 : 1;
        if (defaultPFramesPerKey) *defaultPFramesPerKey = 0;
        if (defaultQuality) *defaultQuality = -1.0;
        if (capabilities) *capabilities = Codec().capabilities;
        return S_OK;
    }

    // ---- ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pages) override {
        if (!pages) return E_POINTER;
        // The page's class object has to be registered before the caller gets its CLSID, since the
        // caller creates the page from that CLSID through COM.
        RegisterVideoCompressorPage();
        // The array is task memory because the caller frees it with CoTaskMemFree.
        pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
        if (!pages->pElems) {
            pages->cElems = 0;
            return E_OUTOFMEMORY;
        }
        pages->pElems[0] = CLSID_VideoCompressorPage;
        pages->cElems = 1;
        return S_OK;
    }

    // ---- the pins' side
    HRESULT OutputType(AM_MEDIA_TYPE* type) const {
        const VIDEOINFOHEADER* in = VideoInfoOf(&m_in.CurrentMediaType());
        if (!m_in.IsConnected() || !in) return VFW_E_NOT_CONNECTED;
        HRESULT hr = SetVideoInfoType(type, in->bmiHeader.biWidth, std::abs(in->bmiHeader.biHeight), 24, in->AvgTimePerFrame);
        if (FAILED(hr)) return hr;
        auto* v = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
        v->dwBitRate = m_dataRate;
        v->bmiHeader.biCompression = Codec().fourcc;
        // Packets vary in length, so neither the header nor the type promises a sample size.
        v->bmiHeader.biSizeImage = 0;
        type->subtype = MediaSubtypeOfTag(Codec().fourcc);
        type->bFixedSizeSamples = FALSE;
        // Set for MPEG-4 alone, whose packets may depend on earlier ones.
        type->bTemporalCompression = m_codec == kAviMpeg4 ? TRUE : FALSE;
        type->lSampleSize = 0;
        return S_OK;
    }
    // Compares just the bitmap headers, so a type that differs in data rate or frame time still
    // counts as the same output. The second type must already carry a full VIDEOINFOHEADER, as one
    // from OutputType does.
    static bool SameOutput(const AM_MEDIA_TYPE& type, const AM_MEDIA_TYPE& mine) {
        return type.cbFormat >= sizeof(VIDEOINFOHEADER) &&
               std::memcmp(&reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader,
                           &reinterpret_cast<const VIDEOINFOHEADER*>(mine.pbFormat)->bmiHeader, sizeof(BITMAPINFOHEADER)) == 0;
    }
    // A packet may outgrow its picture a little (FFV1 on noise).
    LONG LargestPacket() const {
        const VIDEOINFOHEADER* in = VideoInfoOf(&m_in.CurrentMediaType());
        return in ? DibStride(in->bmiHeader.biWidth, 32) * std::abs(in->bmiHeader.biHeight) + 65536 : 0;
    }

    bool TakesInput(int, const AM_MEDIA_TYPE* type) const { return VideoInfoOf(type) != nullptr; }
    // Runs for each input sample. The encoder is made here and not on connection, so it picks up
    // settings changed since the last run. One picture may yield no packet or several, which Drain
    // deals with.
    HRESULT Take(int, IMediaSample* sample) {
        std::lock_guard<std::mutex> g(m_streamLock);
        if (!m_encoder) {
            const HRESULT hr = Open();
            if (FAILED(hr)) return hr;
        }
        const HRESULT hr = EncodePicture(sample, m_from, m_scaler, m_frame, m_encoder);
        if (FAILED(hr)) return hr;
        return Drain();
    }
    // The codec's held pictures go out before the end.
    HRESULT Ended(int) {
        {
            std::lock_guard<std::mutex> g(m_streamLock);
            if (m_encoder) {
                // A null frame puts the encoder into draining, after which it accepts no more
                // pictures. It is closed once drained, and a later Take opens a new one.
                if (avcodec_send_frame(m_encoder, nullptr) < 0) return E_FAIL;
                const HRESULT hr = Drain();
                Close();
                if (FAILED(hr)) return hr;
            }
        }
        // Reached with m_streamLock already released, so the downstream filter's work at the end
        // of the stream does not hold it.
        IPin* peer = m_out.GetConnected();
        return peer ? peer->EndOfStream() : S_OK;
    }
    // Drops pictures still held in the encoder without delivering them; the next Take opens a new
    // encoder and counts pictures from 0.
    void Discard() {
        std::lock_guard<std::mutex> g(m_streamLock);
        Close();
    }
    CFilterOutput<CVideoCompressor>& Output() { return m_out; }

private:
    // The index is in range because CreateVideoCompressor refuses any other codec before
    // constructing the filter.
    const CompressorCodec& Codec() const { return kCodecs[m_codec]; }

    // Widens byte by byte, which is right for the ASCII version string it is given.
    static void CopyText(const char* text, LPWSTR out, int* bytes) {
        std::u16string t;
        for (const char* c = text; *c; ++c) t += char16_t(static_cast<unsigned char>(*c));
        CopyText(t.c_str(), out, bytes);
    }
    // The byte count is both input and output. With a null buffer it receives the size needed,
    // terminator included: "FFV1" needs (4 + 1) * 2 = 10. Otherwise it gives the buffer's size and
    // receives the bytes written, and a long text is cut: with 6 bytes there is room for 3
    // characters, so "FF" and a terminator are stored. A null count means the text is not wanted.
    static void CopyText(const char16_t* text, LPWSTR out, int* bytes) {
        if (!bytes) return;
        const int need = int((std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t));
        if (!out) {
            *bytes = need;
            return;
        }
        const int room = *bytes / int(sizeof(char16_t));
        if (room <= 0) return;
        const int n = std::min<int>(room - 1, need / int(sizeof(char16_t)) - 1);
        std::copy(text, text + n, out);
        out[n] = 0;
        *bytes = (n + 1) * int(sizeof(char16_t));
    }

    // Builds the encoder, the scaler, the frame and the packet from the connected input type and
    // the current settings. The caller holds m_streamLock.
    HRESULT Open() {
        const VIDEOINFOHEADER* in = VideoInfoOf(&m_in.CurrentMediaType());
        if (!in) return VFW_E_NOT_CONNECTED;
        const AVCodecID id = AviCodecId(m_codec);
        const AVCodec* codec = avcodec_find_encoder(id);
        if (!codec) return VFW_E_NO_ACCEPTABLE_TYPES;
        m_from.width = in->bmiHeader.biWidth;
        m_from.height = std::abs(in->bmiHeader.biHeight);
        // A positive DIB height means the bottom row is stored first.
        m_from.bottomUp = in->bmiHeader.biHeight > 0;
        m_from.bits = in->bmiHeader.biBitCount;
        // An input that states no frame time is treated as 25 pictures a second, 400000 units
        // each.
        m_from.frameTime = in->AvgTimePerFrame > 0 ? in->AvgTimePerFrame : kUnitsPerSecond / 25;
        m_from.nextFrame = 0;
        m_encoder = avcodec_alloc_context3(codec);
        if (!m_encoder) return E_OUTOFMEMORY;
        const AVPixelFormat target = EncoderPixelFormat(id);
        m_encoder->codec_id = id;
        m_encoder->width = m_from.width;
        m_encoder->height = m_from.height;
        m_encoder->pix_fmt = target;
        if (m_dataRate) m_encoder->bit_rate = m_dataRate;
        // The time base is one picture's duration in seconds, so timestamps count pictures, which
        // Deliver relies on. 400000 / 10000000 reduces to 1/25, and the frame rate is its inverse,
        // 25/1.
        av_reduce(&m_encoder->time_base.num, &m_encoder->time_base.den, m_from.frameTime, kUnitsPerSecond, 1 << 30);
        m_encoder->framerate = AVRational{m_encoder->time_base.den, m_encoder->time_base.num};
        // Must come before avcodec_open2, since the encoder reads its options when it is opened.
        ApplyEncoderChoices(m_encoder, id, m_keyFrames, m_quality);
        if (avcodec_open2(m_encoder, codec, nullptr) < 0) return VFW_E_TYPE_NOT_ACCEPTED;
        // Source and target sizes are equal; the scaler is here to convert the DIB's colour format
        // to the encoder's.
        m_scaler = sws_getContext(m_from.width, m_from.height, m_from.bits == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24, m_from.width, m_from.height,
                                  target, SWS_BILINEAR, nullptr, nullptr, nullptr);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_scaler || !m_frame || !m_packet) return E_OUTOFMEMORY;
        // av_frame_get_buffer works out its planes from the format and size, so these have to be
        // set first.
        m_frame->format = target;
        m_frame->width = m_from.width;
        m_frame->height = m_from.height;
        if (av_frame_get_buffer(m_frame, 0) < 0) return E_OUTOFMEMORY;
        return S_OK;
    }
    // May be called repeatedly and on a partly built set. The FFmpeg free calls for the encoder,
    // frame and packet null their pointers; sws_freeContext does not, so the scaler's is cleared
    // by hand. A null m_encoder is what makes Take open again.
    void Close() {
        if (m_encoder) avcodec_free_context(&m_encoder);
        if (m_frame) av_frame_free(&m_frame);
        if (m_packet) av_packet_free(&m_packet);
        if (m_scaler) sws_freeContext(m_scaler);
        m_scaler = nullptr;
    }
    HRESULT Drain() {
        for (;;) {
            const int r = avcodec_receive_packet(m_encoder, m_packet);
            // EAGAIN means the encoder wants another picture first, and EOF that a flush is
            // complete. Both end the loop normally.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return S_OK;
            if (r < 0) return E_FAIL;
            const HRESULT hr = Deliver(m_packet);
            // Released before the result is looked at, so a failed delivery does not keep the
            // packet's data.
            av_packet_unref(m_packet);
            if (FAILED(hr)) return hr;
        }
    }
    HRESULT Deliver(const AVPacket* packet) {
        // With nothing connected downstream the packet is dropped and encoding carries on.
        if (!m_out.IsConnected()) return S_OK;
        IMediaSample* out = nullptr;
        HRESULT hr = m_out.GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* dst = nullptr;
        out->GetPointer(&dst);
        // The sample may be smaller than the packet, so the size is checked before the copy.
        if (!dst || out->GetSize() < packet->size) {
            out->Release();
            return E_FAIL;
        }
        std::memcpy(dst, packet->data, size_t(packet->size));
        out->SetActualDataLength(packet->size);
        // Timestamps count pictures: at 400000 units each, packet 3 runs from 1200000 to 1600000.
        REFERENCE_TIME start = packet->pts * m_from.frameTime, stop = start + m_from.frameTime;
        out->SetTime(&start, &stop);
        // Key packets are marked as sync points, the places where decoding can begin.
        out->SetSyncPoint(packet->flags & AV_PKT_FLAG_KEY ? TRUE : FALSE);
        hr = m_out.Deliver(out);
        out->Release();
        return FAILED(hr) ? hr : S_OK;
    }

    // Made before the base takes it: not value-initialised here.
    CRITICAL_SECTION m_cs;
    // This and m_codec are declared ahead of the pins because members are built in declaration
    // order and the pins are given the address of m_hr.
    HRESULT m_hr = S_OK;
    const LONG m_codec;
    CFilterInput<CVideoCompressor> m_in;
    CFilterOutput<CVideoCompressor> m_out;
    // The settings, changed while stopped.
    DWORD m_dataRate = 0;
    LONG m_keyFrames = -1;
    double m_quality = -1.0;
    // The streaming thread's.
    std::mutex m_streamLock;
    AVCodecContext* m_encoder = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_scaler = nullptr;
    // The input picture's layout and timing, filled in by Open; its frameTime also times the
    // packets in Deliver.
    PictureSource m_from;
};

// The page of a compressor's settings: key frames, quality (0 to 100) and, once the compressor
// knows its pictures, the data rate; an empty field leaves the codec's own, a field the codec has
// no setting for is disabled.
constexpr int kPageKeyFrames = 101, kPageQuality = 102, kPageDataRate = 103;
constexpr char16_t kPageClass[] = u"TalvoVideoCompressorPage";

// The window exists between Activate and Deactivate, while the compressor's interfaces are held
// from SetObjects until they are replaced or the page is destroyed. SetObjects must come before
// Activate, which fails without a compressor.
class CVideoCompressorPage final : public IPropertyPage {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IPropertyPage) {
            *object = static_cast<IPropertyPage*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG n = --m_refs;
        // The destructor is private, so a page ends through this count and nowhere else.
        if (n == 0) delete this;
        return n;
    }
    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override {
        if (m_site) m_site->Release();
        m_site = site;
        if (m_site) m_site->AddRef();
        return S_OK;
    }
    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL) override {
        if (!rect) return E_POINTER;
        if (!m_compression) return E_UNEXPECTED;
        // Passing the page as the creation parameter lets PageProc find it. The window is made
        // without WS_VISIBLE and appears when Show is called.
        m_window = CreateWindowExW(WS_EX_CONTROLPARENT, kPageClass, u"", WS_CHILD, rect->left, rect->top, rect->right - rect->left,
                                   rect->bottom - rect->top, parent, nullptr, nullptr, this);
        if (!m_window) return E_FAIL;
        LONG caps = 0;
        m_compression->GetInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &caps);
        const struct {
            int id;
            const char16_t* label;
            bool offered;
        } fields[] = {{kPageKeyFrames, u"&Key frames every:", (caps & CompressionCaps_CanKeyFrame) != 0},
                      {kPageQuality, u"&Quality (0-100):", (caps & CompressionCaps_CanQuality) != 0},
                      {kPageDataRate, u"&Data rate (bits a second):", (caps & CompressionCaps_CanCrunch) != 0 && DataRate() >= 0}};
        for (int i = 0; i < 3; ++i) {
            CreateWindowExW(0, u"STATIC", fields[i].label, WS_CHILD | WS_VISIBLE | SS_LEFT, 4, 8 + 28 * i, 150, 20, m_window, nullptr,
                            nullptr, nullptr);
            HWND edit = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_NUMBER, 160, 4 + 28 * i, 96,
                                        22, m_window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(fields[i].id)), nullptr, nullptr);
            EnableWindow(edit, fields[i].offered ? TRUE : FALSE);
        }
        // Setting an edit's text sends EN_CHANGE to the parent at once. The flag stops PageProc
        // from taking these first values for the user's edits.
        m_loading = true;
        LONG keyFrames = -1;
        double quality = -1.0;
        if (caps & CompressionCaps_CanKeyFrame) m_compression->get_KeyFrameRate(&keyFrames);
        if (caps & CompressionCaps_CanQuality) m_compression->get_Quality(&quality);
        SetNumber(kPageKeyFrames, keyFrames);
        // Adding 0.5 rounds to the nearest whole number: 0.29 * 100.0 comes out just under 29 and
        // would otherwise be cut to 28.
        SetNumber(kPageQuality, quality < 0.0 ? -1 : LONG(quality * 100.0 + 0.5));
        SetNumber(kPageDataRate, DataRate() > 0 ? DataRate() : -1);
        m_loading = false;
        m_dirty = false;
        return S_OK;
    }
    STDMETHODIMP Deactivate() override {
        if (m_window) DestroyWindow(m_window);
        m_window = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override {
        if (!info) return E_POINTER;
        static const char16_t kTitle[] = u"Compression";
        // The title must be task memory, which the caller frees. sizeof counts the terminator: 12
        // characters, 24 bytes.
        info->pszTitle = static_cast<WCHAR*>(CoTaskMemAlloc(sizeof kTitle));
        if (!info->pszTitle) return E_OUTOFMEMORY;
        std::memcpy(info->pszTitle, kTitle, sizeof kTitle);
        // Large enough for the controls made in Activate: the edits end at 160 + 96 = 256 across,
        // and the third one at 4 + 56 + 22 = 82 down.
        info->size = SIZE{264, 90};
        info->pszDocString = info->pszHelpFile = nullptr;
        info->dwHelpContext = 0;
        return S_OK;
    }
    // Lets go of the previous object first, so a count of 0 serves as plain release, which the
    // destructor uses. Only the first object is looked at.
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override {
        if (m_compression) m_compression->Release();
        if (m_config) m_config->Release();
        m_compression = nullptr;
        m_config = nullptr;
        if (count == 0) return S_OK;
        if (!objects || !objects[0]) return E_POINTER;
        const HRESULT hr = objects[0]->QueryInterface(IID_IAMVideoCompression, reinterpret_cast<void**>(&m_compression));
        if (FAILED(hr)) return hr;
        // IAMStreamConfig is optional: without it the page still works, with the data rate field
        // disabled.
        if (FAILED(objects[0]->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&m_config)))) m_config = nullptr;
        return S_OK;
    }
    STDMETHODIMP Show(UINT command) override { return m_window ? (ShowWindow(m_window, int(command)), S_OK) : E_UNEXPECTED; }
    STDMETHODIMP Move(LPCRECT rect) override {
        if (!rect) return E_POINTER;
        return m_window && MoveWindow(m_window, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE) ? S_OK
                                                                                                                             : E_UNEXPECTED;
    }
    STDMETHODIMP IsPageDirty() override { return m_dirty ? S_OK : S_FALSE; }
    // A number out of range is refused and nothing of the page is applied.
    STDMETHODIMP Apply() override {
        if (!m_window || !m_compression) return E_UNEXPECTED;
        LONG keyFrames = -1, quality = -1, dataRate = -1;
        // All three fields are read before the first setter runs, so a bad data rate cannot leave
        // a new key frame setting behind. Empty fields pass as -1.
        if (!Number(kPageKeyFrames, 1, 10000, &keyFrames) || !Number(kPageQuality, 0, 100, &quality) ||
            !Number(kPageDataRate, 1000, 100000000, &dataRate))
            return E_INVALIDARG;
        HRESULT hr = S_OK;
        // A disabled field is skipped because its setter would answer E_NOTIMPL and fail the whole
        // page. The first setter that fails stops the rest, and the page stays dirty.
        if (IsWindowEnabled(GetDlgItem(m_window, kPageKeyFrames))) hr = m_compression->put_KeyFrameRate(keyFrames);
        if (SUCCEEDED(hr) && IsWindowEnabled(GetDlgItem(m_window, kPageQuality)))
            hr = m_compression->put_Quality(quality < 0 ? -1.0 : double(quality) / 100.0);
        if (SUCCEEDED(hr) && IsWindowEnabled(GetDlgItem(m_window, kPageDataRate))) {
            AM_MEDIA_TYPE* type = nullptr;
            // The rate has no setter of its own, so the current format is fetched, changed in that
            // one member and handed back. Codec and size are the filter's own and pass SetFormat's
            // checks. An empty field becomes 0, no chosen rate.
            hr = m_config->GetFormat(&type);
            if (SUCCEEDED(hr)) {
                reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->dwBitRate = DWORD(dataRate < 0 ? 0 : dataRate);
                hr = m_config->SetFormat(type);
                DeleteMediaType(type);
            }
        }
        if (SUCCEEDED(hr)) m_dirty = false;
        return hr;
    }
    STDMETHODIMP Help(const WCHAR*) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(tagMSG*) override { return S_FALSE; }

    static LRESULT CALLBACK PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // WM_NCCREATE carries the creation parameter, and the page is stored with the window from
        // then on. Messages that arrive earlier find a null page, hence the test below.
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* page = reinterpret_cast<CVideoCompressorPage*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE && page && !page->m_loading) {
            page->m_dirty = true;
            // Tells the property frame that there is something to apply.
            if (page->m_site) page->m_site->OnStatusChange(PROPPAGESTATUS_DIRTY);
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

private:
    ~CVideoCompressorPage() {
        SetObjects(0, nullptr);
        SetPageSite(nullptr);
    }
    // The current data rate; -1 when the compressor cannot tell it yet.
    LONG DataRate() const {
        AM_MEDIA_TYPE* type = nullptr;
        if (!m_config || FAILED(m_config->GetFormat(&type)) || !type) return -1;
        const LONG rate = LONG(reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->dwBitRate);
        DeleteMediaType(type);
        return rate;
    }
    // A negative value is shown as empty text, the reverse of how Number reads it.
    void SetNumber(int id, LONG value) {
        const std::u16string text = value < 0 ? std::u16string() : AnsiToUtf16(std::to_string(value), CP_UTF8);
        SetDlgItemTextW(m_window, id, text.c_str());
    }
    // Empty: -1.
    bool Number(int id, LONG low, LONG high, LONG* out) {
        WCHAR text[32] = {};
        GetDlgItemTextW(m_window, id, text, 32);
        LONGLONG v = 0;
        int digits = 0;
        for (const WCHAR* c = text; *c; ++c) {
            if (*c == u' ') continue;
            // Ten digits at most keep the sum far inside a LONGLONG, and the range check then
            // comes before the narrowing to LONG. Leading zeros count as digits.
            if (*c < u'0' || *c > u'9' || ++digits > 10) return false;
            v = v * 10 + (*c - u'0');
        }
        if (digits == 0) {
            *out = -1;
            return true;
        }
        if (v < low || v > high) return false;
        *out = LONG(v);
        return true;
    }

    // Starts at 1 for the creator, who gives that reference up with Release.
    std::atomic<ULONG> m_refs{1};
    IPropertyPageSite* m_site = nullptr;
    IAMVideoCompression* m_compression = nullptr;
    IAMStreamConfig* m_config = nullptr;
    HWND m_window = nullptr;
    bool m_loading = false;
    bool m_dirty = false;
};

// QueryInterface takes the caller's reference and Release drops the creator's, so a page whose
// interface was refused is deleted here.
HRESULT CreateVideoCompressorPage(REFIID riid, void** object) {
    auto* page = new (std::nothrow) CVideoCompressorPage();
    if (!page) return E_OUTOFMEMORY;
    const HRESULT hr = page->QueryInterface(riid, object);
    page->Release();
    return hr;
}

}  // namespace

// Registers the window class and the COM class object once in the process, however many filters
// ask. The factory is static because COM keeps its pointer after the call returns.
void RegisterVideoCompressorPage() {
    static CStaticClassFactory<&CreateVideoCompressorPage> factory;
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &CVideoCompressorPage::PageProc;
        wc.lpszClassName = kPageClass;
        RegisterClassW(&wc);
        DWORD cookie = 0;
        CoRegisterClassObject(CLSID_VideoCompressorPage, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    });
}

namespace {

}  // namespace

HRESULT CreateVideoCompressor(LONG codec, IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    // The accepted range is what keeps Codec() inside its table.
    if (codec < kAviFfv1 || codec > kAviMpeg4) return E_INVALIDARG;
    if (!AviVideoCodecAvailable(codec)) return VFW_E_NO_ACCEPTABLE_TYPES;
    auto* c = new (std::nothrow) CVideoCompressor(codec);
    if (!c) return E_OUTOFMEMORY;
    // A base-class filter starts with a count of 0, so this gives the caller the one reference it
    // must release.
    c->NonDelegatingAddRef();
    *filter = c;
    return S_OK;
}

// Returns the row of kCodecs that a type describes, or -1 if it is not a usable compressed video
// type. Null is accepted and gives -1.
LONG CompressedVideoCodec(const AM_MEDIA_TYPE* type) {
    if (!type || type->majortype != MEDIATYPE_Video || type->formattype != FORMAT_VideoInfo || !type->pbFormat ||
        type->cbFormat < sizeof(VIDEOINFOHEADER))
        return -1;
    const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
    // A negative height passes, as it only marks the row order; zero sides and those above
    // kMaxPictureSide do not.
    if (v->bmiHeader.biWidth <= 0 || v->bmiHeader.biWidth > kMaxPictureSide || v->bmiHeader.biHeight == 0 ||
        std::abs(v->bmiHeader.biHeight) > kMaxPictureSide)
        return -1;
    for (LONG i = 0; i < LONG(std::size(kCodecs)); ++i)
        if (type->subtype == MediaSubtypeOfTag(kCodecs[i].fourcc) && v->bmiHeader.biCompression == kCodecs[i].fourcc) return i;
    return -1;
}
