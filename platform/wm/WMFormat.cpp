#include "platform/wm/WMFormat.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/dshow/VideoInfo.h"
#include "platform/wm/AsfIndexer.h"
#include "platform/wm/ProfileText.h"
#include "platform/mm/WaveFormat.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"

#include "platform/dshow/AvCalls.h"

DEFINE_GUID_VALUE(WMMEDIASUBTYPE_WMAudioV8, 0x00000161, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
DEFINE_GUID_VALUE(IID_INSSBuffer, 0xE1CD3524, 0x03D7, 0x11D2, 0x9E, 0xED, 0x00, 0x60, 0x97, 0xD2, 0xD7, 0xCF);
DEFINE_GUID_VALUE(IID_IWMMediaProps, 0x96406BCE, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
DEFINE_GUID_VALUE(IID_IWMInputMediaProps, 0x96406BD5, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
DEFINE_GUID_VALUE(IID_IWMStreamConfig, 0x96406BDC, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
DEFINE_GUID_VALUE(IID_IWMProfile, 0x96406BDB, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
DEFINE_GUID_VALUE(IID_IWMProfileManager, 0xD16679F2, 0x6CA0, 0x472D, 0x8D, 0x31, 0x2F, 0x5D, 0x55, 0xAE, 0xE1, 0x55);
DEFINE_GUID_VALUE(IID_IWMCodecInfo3, 0x7E51F487, 0x4D93, 0x4F98, 0x8A, 0xB4, 0x27, 0xD0, 0x56, 0x5A, 0xDC, 0x51);
DEFINE_GUID_VALUE(IID_IWMHeaderInfo, 0x96406BDA, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
DEFINE_GUID_VALUE(IID_IWMWriter, 0x96406BD4, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);

namespace {

// What the encoder offers, in the order the codec list gives it.
constexpr DWORD kRates[] = {22050, 32000, 44100, 48000};
constexpr WORD kChannels[] = {2, 1};
constexpr DWORD kBitrates[] = {48000, 64000, 96000, 128000, 160000, 192000};

struct CodecFormat {
    DWORD rate;
    WORD channels;
    DWORD bitrate;
};

std::vector<CodecFormat> EncoderFormats() {
    std::vector<CodecFormat> out;
    for (DWORD rate : kRates)
        for (WORD ch : kChannels)
            for (DWORD b : kBitrates)
                // The encoder takes at most about 2.5 bits a sample.
                if (double(b) / (double(rate) * ch) <= 2.5) out.push_back({rate, ch, b});
    return out;
}

template <class... Faces>
class CObject : public Faces... {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }

protected:
    virtual ~CObject() = default;
    std::atomic<ULONG> m_refs{1};
};

HRESULT Hand(IUnknown* face, void** object) {
    *object = face;
    face->AddRef();
    return S_OK;
}

class CBuffer final : public CObject<INSSBuffer> {
public:
    explicit CBuffer(DWORD size) : m_data(size) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_INSSBuffer) return Hand(this, object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP GetLength(DWORD* length) override {
        if (!length) return E_POINTER;
        *length = m_length;
        return S_OK;
    }
    STDMETHODIMP SetLength(DWORD length) override {
        if (length > m_data.size()) return E_INVALIDARG;
        m_length = length;
        return S_OK;
    }
    STDMETHODIMP GetMaxLength(DWORD* length) override {
        if (!length) return E_POINTER;
        *length = DWORD(m_data.size());
        return S_OK;
    }
    STDMETHODIMP GetBuffer(BYTE** buffer) override {
        if (!buffer) return E_POINTER;
        *buffer = m_data.data();
        return S_OK;
    }

private:
    std::vector<BYTE> m_data;
    DWORD m_length = 0;
};

class CStreamConfig final : public CObject<IWMStreamConfig, IWMInputMediaProps> {
public:
    explicit CStreamConfig(WORD number = 0) : m_number(number) {}
    ~CStreamConfig() override { FreeMediaType(m_type); }
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IWMStreamConfig) return Hand(static_cast<IWMStreamConfig*>(this), object);
        if (riid == IID_IWMMediaProps || riid == IID_IWMInputMediaProps)
            return Hand(static_cast<IWMInputMediaProps*>(this), object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return CObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CObject::Release(); }

    STDMETHODIMP GetStreamType(GUID* type) override { return GetType(type); }
    STDMETHODIMP GetStreamNumber(WORD* number) override {
        if (!number) return E_POINTER;
        *number = m_number;
        return S_OK;
    }
    STDMETHODIMP SetStreamNumber(WORD number) override {
        if (number == 0 || number > 63) return E_INVALIDARG;
        m_number = number;
        return S_OK;
    }
    STDMETHODIMP SetStreamName(LPCWSTR name) override { return SetText(name, &m_name); }
    STDMETHODIMP SetConnectionName(LPCWSTR name) override { return SetText(name, &m_connection); }
    STDMETHODIMP GetConnectionName(WCHAR* name, WORD* length) override {
        if (!length) return E_POINTER;
        const WORD need = WORD(m_connection.size() + 1);
        if (!name) {
            *length = need;
            return S_OK;
        }
        if (*length < need) return ASF_E_BUFFERTOOSMALL;
        std::copy(m_connection.begin(), m_connection.end(), name);
        name[m_connection.size()] = 0;
        return S_OK;
    }
    STDMETHODIMP GetBitrate(DWORD* bitrate) override {
        if (!bitrate) return E_POINTER;
        const WAVEFORMATEX* w = Wave();
        *bitrate = w ? w->nAvgBytesPerSec * 8 : 0;
        return S_OK;
    }

    STDMETHODIMP GetType(GUID* type) override {
        if (!type) return E_POINTER;
        *type = m_type.majortype;
        return S_OK;
    }
    STDMETHODIMP GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override {
        if (!size) return E_POINTER;
        const DWORD need = DWORD(sizeof(WM_MEDIA_TYPE) + m_type.cbFormat);
        if (!type) {
            *size = need;
            return S_OK;
        }
        if (*size < need) return ASF_E_BUFFERTOOSMALL;
        *type = m_type;
        type->pUnk = nullptr;
        type->pbFormat = reinterpret_cast<BYTE*>(type + 1);
        if (m_type.cbFormat) std::memcpy(type->pbFormat, m_type.pbFormat, m_type.cbFormat);
        return S_OK;
    }
    STDMETHODIMP SetMediaType(WM_MEDIA_TYPE* type) override {
        if (!type) return E_POINTER;
        AM_MEDIA_TYPE copy{};
        const HRESULT hr = CopyMediaType(&copy, type);
        if (FAILED(hr)) return hr;
        FreeMediaType(m_type);
        m_type = copy;
        return S_OK;
    }

    const WAVEFORMATEX* Wave() const {
        if (m_type.formattype != FORMAT_WaveFormatEx || m_type.cbFormat < WAVEFORMATEX_WIRE_SIZE) return nullptr;
        return reinterpret_cast<const WAVEFORMATEX*>(m_type.pbFormat);
    }
    const AM_MEDIA_TYPE& Type() const { return m_type; }
    WORD Number() const { return m_number; }
    const std::u16string& Name() const { return m_name; }
    const std::u16string& Connection() const { return m_connection; }
    // A picture stream's type: a video info block at least.
    bool IsVideo() const {
        return m_type.majortype == MEDIATYPE_Video && m_type.formattype == FORMAT_VideoInfo &&
               m_type.cbFormat >= kVideoInfoMinimum;
    }
    CStreamConfig* Clone() const {
        auto* c = new (std::nothrow) CStreamConfig(m_number);
        if (!c) return nullptr;
        c->m_name = m_name;
        c->m_connection = m_connection;
        if (FAILED(CopyMediaType(&c->m_type, &m_type))) {
            c->Release();
            return nullptr;
        }
        return c;
    }

private:
    static HRESULT SetText(LPCWSTR text, std::u16string* out) {
        if (!text) return E_POINTER;
        std::u16string t(text);
        if (t.size() > 255) t.resize(255);
        *out = t;
        return S_OK;
    }
    AM_MEDIA_TYPE m_type{};
    WORD m_number;
    std::u16string m_name;
    std::u16string m_connection;
};

CStreamConfig* Impl(IUnknown* face) {
    IWMStreamConfig* s = nullptr;
    if (!face || FAILED(face->QueryInterface(IID_IWMStreamConfig, reinterpret_cast<void**>(&s))) || !s) return nullptr;
    s->Release();
    return static_cast<CStreamConfig*>(s);
}

HRESULT WaveType(const WAVEFORMATEX& w, const GUID& subtype, AM_MEDIA_TYPE* type) {
    *type = AM_MEDIA_TYPE{};
    type->majortype = MEDIATYPE_Audio;
    type->subtype = subtype;
    type->formattype = FORMAT_WaveFormatEx;
    type->bFixedSizeSamples = TRUE;
    type->lSampleSize = w.nBlockAlign;
    type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    if (!type->pbFormat) return E_OUTOFMEMORY;
    std::memcpy(type->pbFormat, &w, sizeof w);
    type->cbFormat = sizeof w;
    return S_OK;
}

class CProfile final : public CObject<IWMProfile> {
public:
    ~CProfile() override {
        for (CStreamConfig* s : m_streams) s->Release();
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IWMProfile) return Hand(this, object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP GetStreamCount(DWORD* count) override {
        if (!count) return E_POINTER;
        *count = DWORD(m_streams.size());
        return S_OK;
    }
    STDMETHODIMP GetStream(DWORD index, IWMStreamConfig** config) override {
        if (!config) return E_POINTER;
        if (index >= m_streams.size()) return E_INVALIDARG;
        *config = m_streams[index];
        m_streams[index]->AddRef();
        return S_OK;
    }
    STDMETHODIMP CreateNewStream(REFGUID type, IWMStreamConfig** config) override {
        if (!config) return E_POINTER;
        if (type != MEDIATYPE_Audio && type != MEDIATYPE_Video) return E_INVALIDARG;
        WORD next = 1;
        for (CStreamConfig* s : m_streams) next = std::max<WORD>(next, WORD(s->Number() + 1));
        auto* c = new (std::nothrow) CStreamConfig(next);
        if (!c) return E_OUTOFMEMORY;
        *config = c;
        return S_OK;
    }
    STDMETHODIMP AddStream(IWMStreamConfig* config) override {
        CStreamConfig* c = Impl(config);
        if (!c || (!c->Wave() && !c->IsVideo()) || c->Number() == 0) return E_INVALIDARG;
        for (CStreamConfig* s : m_streams)
            if (s->Number() == c->Number()) return E_INVALIDARG;
        CStreamConfig* copy = c->Clone();
        if (!copy) return E_OUTOFMEMORY;
        m_streams.push_back(copy);
        return S_OK;
    }
    STDMETHODIMP ReconfigStream(IWMStreamConfig* config) override {
        CStreamConfig* c = Impl(config);
        if (!c) return E_INVALIDARG;
        for (CStreamConfig*& s : m_streams) {
            if (s->Number() != c->Number()) continue;
            CStreamConfig* copy = c->Clone();
            if (!copy) return E_OUTOFMEMORY;
            s->Release();
            s = copy;
            return S_OK;
        }
        return E_INVALIDARG;
    }
    STDMETHODIMP GetStreamByNumber(WORD number, IWMStreamConfig** config) override {
        if (!config) return E_POINTER;
        *config = nullptr;
        for (CStreamConfig* s : m_streams) {
            if (s->Number() != number) continue;
            s->AddRef();
            *config = s;
            return S_OK;
        }
        return NS_E_NO_STREAM;
    }
    STDMETHODIMP RemoveStream(IWMStreamConfig* config) override {
        CStreamConfig* c = Impl(config);
        if (!c) return E_INVALIDARG;
        for (auto it = m_streams.begin(); it != m_streams.end(); ++it) {
            if ((*it)->Number() != c->Number()) continue;
            (*it)->Release();
            m_streams.erase(it);
            return S_OK;
        }
        return NS_E_NO_STREAM;
    }
    STDMETHODIMP GetName(WCHAR* name, DWORD* length) override {
        if (!length) return E_POINTER;
        const DWORD need = DWORD(m_name.size() + 1);
        if (!name) {
            *length = need;
            return S_OK;
        }
        if (*length < need) return ASF_E_BUFFERTOOSMALL;
        std::copy(m_name.c_str(), m_name.c_str() + need, name);
        *length = need;
        return S_OK;
    }
    STDMETHODIMP SetName(LPCWSTR name) override {
        if (!name) return E_POINTER;
        try {
            m_name = std::u16string(name).substr(0, 255);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    const std::vector<CStreamConfig*>& Streams() const { return m_streams; }
    const std::u16string& Name() const { return m_name; }
    // Takes the new stream's one reference.
    void Adopt(CStreamConfig* stream) { m_streams.push_back(stream); }

private:
    std::vector<CStreamConfig*> m_streams;
    std::u16string m_name;
};

ProfileTextStream TextOf(const CStreamConfig& c) {
    ProfileTextStream t;
    const AM_MEDIA_TYPE& m = c.Type();
    t.number = c.Number();
    t.name = c.Name();
    t.connection = c.Connection();
    t.major = m.majortype;
    t.subtype = m.subtype;
    t.formattype = m.formattype;
    t.fixedSizeSamples = m.bFixedSizeSamples;
    t.temporalCompression = m.bTemporalCompression;
    t.sampleSize = m.lSampleSize;
    if (m.cbFormat && m.pbFormat) t.format.assign(m.pbFormat, m.pbFormat + m.cbFormat);
    return t;
}

HRESULT StreamOf(const ProfileTextStream& t, CStreamConfig** out) {
    *out = nullptr;
    auto* c = new (std::nothrow) CStreamConfig(t.number);
    if (!c) return E_OUTOFMEMORY;
    AM_MEDIA_TYPE m{};
    m.majortype = t.major;
    m.subtype = t.subtype;
    m.formattype = t.formattype;
    m.bFixedSizeSamples = t.fixedSizeSamples;
    m.bTemporalCompression = t.temporalCompression;
    m.lSampleSize = t.sampleSize;
    m.cbFormat = ULONG(t.format.size());
    m.pbFormat = const_cast<BYTE*>(t.format.empty() ? nullptr : t.format.data());
    HRESULT hr = c->SetStreamName(t.name.c_str());
    if (SUCCEEDED(hr)) hr = c->SetConnectionName(t.connection.c_str());
    if (SUCCEEDED(hr)) hr = c->SetMediaType(&m);
    if (FAILED(hr)) {
        c->Release();
        return hr;
    }
    *out = c;
    return S_OK;
}

// {32564D57-0000-0010-8000-00AA00389B71}: the FOURCC "WMV2".
constexpr GUID kWmv2Subtype = {0x32564D57, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// The offered profiles: a picture of that size (0: the source's) and rate, and stereo sound at
// 44.1 kHz at a rate the audio encoder lists.
struct SystemProfile {
    const char16_t* name;
    LONG width, height;
    DWORD videoBitrate, audioBitrate;
};
constexpr SystemProfile kSystemProfiles[] = {
    {u"Video for local playback (the video's own size, 1 Mbps, stereo sound at 128 Kbps)", 0, 0, 1000000, 128000},
    {u"Video for broadband (640 x 480, 768 Kbps, stereo sound at 96 Kbps)", 640, 480, 768000, 96000},
    {u"Video for a local network (320 x 240, 384 Kbps, stereo sound at 64 Kbps)", 320, 240, 384000, 64000},
    {u"Video for slow connections (160 x 120, 128 Kbps, stereo sound at 48 Kbps)", 160, 120, 128000, 48000},
};

// A stream of the profile text with its format block.
template <class Format>
ProfileTextStream TextStream(WORD number, const char16_t* name, REFGUID major, REFGUID subtype, REFGUID formattype, const Format& format) {
    ProfileTextStream t;
    t.number = number;
    t.name = name;
    t.connection = std::u16string(name) + char16_t(u'0' + number);
    t.major = major;
    t.subtype = subtype;
    t.formattype = formattype;
    const BYTE* b = reinterpret_cast<const BYTE*>(&format);
    t.format.assign(b, b + sizeof format);
    return t;
}

std::u16string SystemProfileText(const SystemProfile& p) {
    VIDEOINFOHEADER info{};
    info.dwBitRate = p.videoBitrate;
    info.AvgTimePerFrame = 400000;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = p.width;
    info.bmiHeader.biHeight = p.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = kWmv2Subtype.Data1;
    WAVEFORMATEX w{};
    w.wFormatTag = 0x161;
    w.nChannels = 2;
    w.nSamplesPerSec = 44100;
    w.nAvgBytesPerSec = p.audioBitrate / 8;
    w.nBlockAlign = WORD(p.audioBitrate / 8 * 2048 / 44100);
    w.wBitsPerSample = 16;
    std::vector<ProfileTextStream> streams = {
        TextStream(1, u"Video", MEDIATYPE_Video, kWmv2Subtype, FORMAT_VideoInfo, info),
        TextStream(2, u"Audio", MEDIATYPE_Audio, WMMEDIASUBTYPE_WMAudioV8, FORMAT_WaveFormatEx, w)};
    streams[0].temporalCompression = TRUE;
    streams[1].fixedSizeSamples = TRUE;
    streams[1].sampleSize = w.nBlockAlign;
    return WriteProfileText(streams, p.name);
}

class CProfileManager final : public CObject<IWMProfileManager, IWMCodecInfo3> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IWMProfileManager)
            return Hand(static_cast<IWMProfileManager*>(this), object);
        if (riid == IID_IWMCodecInfo3) return Hand(static_cast<IWMCodecInfo3*>(this), object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return CObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CObject::Release(); }

    STDMETHODIMP CreateEmptyProfile(WMT_VERSION version, IWMProfile** profile) override {
        if (!profile) return E_POINTER;
        if (version != WMT_VER_9_0) return E_INVALIDARG;
        *profile = new (std::nothrow) CProfile();
        return *profile ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP SaveProfile(IWMProfile* profile, WCHAR* text, DWORD* length) override {
        if (!profile || !length) return E_POINTER;
        std::vector<ProfileTextStream> streams;
        try {
            const auto* p = static_cast<CProfile*>(profile);
            for (const CStreamConfig* c : p->Streams()) streams.push_back(TextOf(*c));
            const std::u16string t = WriteProfileText(streams, p->Name());
            const DWORD need = DWORD(t.size() + 1);
            if (!text) {
                *length = need;
                return S_OK;
            }
            if (*length < need) return ASF_E_BUFFERTOOSMALL;
            std::copy(t.c_str(), t.c_str() + need, text);
            *length = need;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    STDMETHODIMP LoadProfileByData(LPCWSTR text, IWMProfile** profile) override {
        if (!text || !profile) return E_POINTER;
        *profile = nullptr;
        std::vector<ProfileTextStream> streams;
        std::u16string name;
        HRESULT hr = S_OK;
        try {
            hr = ReadProfileText(text, std::char_traits<char16_t>::length(text), &streams, &name);
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
        if (FAILED(hr)) return hr;
        auto* p = new (std::nothrow) CProfile();
        if (!p) return E_OUTOFMEMORY;
        hr = p->SetName(name.c_str());
        if (FAILED(hr)) {
            p->Release();
            return hr;
        }
        for (const ProfileTextStream& t : streams) {
            CStreamConfig* c = nullptr;
            hr = StreamOf(t, &c);
            if (FAILED(hr)) {
                p->Release();
                return hr;
            }
            p->Adopt(c);
        }
        *profile = p;
        return S_OK;
    }
    STDMETHODIMP GetSystemProfileCount(DWORD* count) override {
        if (!count) return E_POINTER;
        *count = DWORD(std::size(kSystemProfiles));
        return S_OK;
    }
    STDMETHODIMP LoadSystemProfile(DWORD index, IWMProfile** profile) override {
        if (!profile) return E_POINTER;
        *profile = nullptr;
        if (index >= std::size(kSystemProfiles)) return E_INVALIDARG;
        std::u16string text;
        try {
            text = SystemProfileText(kSystemProfiles[index]);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return LoadProfileByData(text.c_str(), profile);
    }
    STDMETHODIMP GetCodecInfoCount(REFGUID type, DWORD* count) override {
        if (!count) return E_POINTER;
        *count = type == MEDIATYPE_Audio && avcodec_find_encoder(AV_CODEC_ID_WMAV2) ? 1 : 0;
        return S_OK;
    }
    STDMETHODIMP GetCodecFormatCount(REFGUID type, DWORD codec, DWORD* count) override {
        if (!count) return E_POINTER;
        if (type != MEDIATYPE_Audio || codec != 0) return E_INVALIDARG;
        // The encoder has constant bitrates only.
        *count = m_vbr ? 0 : DWORD(EncoderFormats().size());
        return S_OK;
    }
    STDMETHODIMP GetCodecFormat(REFGUID type, DWORD codec, DWORD format, IWMStreamConfig** config) override {
        if (!config) return E_POINTER;
        *config = nullptr;
        const std::vector<CodecFormat> formats = EncoderFormats();
        if (type != MEDIATYPE_Audio || codec != 0 || m_vbr || format >= formats.size()) return E_INVALIDARG;
        const CodecFormat& f = formats[format];
        WAVEFORMATEX w{};
        w.wFormatTag = 0x161;
        w.nChannels = f.channels;
        w.nSamplesPerSec = f.rate;
        w.nAvgBytesPerSec = f.bitrate / 8;
        w.nBlockAlign = WORD(std::max<DWORD>(1, f.bitrate / 8 * 2048 / f.rate));
        w.wBitsPerSample = 16;
        auto* c = new (std::nothrow) CStreamConfig();
        if (!c) return E_OUTOFMEMORY;
        AM_MEDIA_TYPE t{};
        HRESULT hr = WaveType(w, WMMEDIASUBTYPE_WMAudioV8, &t);
        if (SUCCEEDED(hr)) hr = c->SetMediaType(&t);
        FreeMediaType(t);
        if (FAILED(hr)) {
            c->Release();
            return hr;
        }
        *config = c;
        return S_OK;
    }
    STDMETHODIMP SetCodecEnumerationSetting(REFGUID type, DWORD codec, LPCWSTR name, WMT_ATTR_DATATYPE dataType,
                                            const BYTE* value, DWORD length) override {
        if (!name || !value) return E_POINTER;
        if (type != MEDIATYPE_Audio || codec != 0) return E_INVALIDARG;
        const std::u16string n(name);
        if (n == u"_VBRENABLED" && dataType == WMT_TYPE_BOOL && length >= 4) {
            BOOL v = FALSE;
            std::memcpy(&v, value, 4);
            m_vbr = v != FALSE;
            return S_OK;
        }
        if (n == u"_PASSESUSED" && dataType == WMT_TYPE_DWORD && length >= 4) {
            std::memcpy(&m_passes, value, 4);
            return m_passes >= 1 && m_passes <= 2 ? S_OK : E_INVALIDARG;
        }
        return E_INVALIDARG;
    }

private:
    bool m_vbr = false;
    DWORD m_passes = 1;
};

// The writer: input frames gathered into the encoder's frame size, encoded, muxed.
class CWriter final : public CObject<IWMWriter, IWMHeaderInfo> {
public:
    ~CWriter() override {
        Close(false);
        if (m_profile) m_profile->Release();
        if (m_input) m_input->Release();
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IWMWriter) return Hand(static_cast<IWMWriter*>(this), object);
        if (riid == IID_IWMHeaderInfo) return Hand(static_cast<IWMHeaderInfo*>(this), object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return CObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CObject::Release(); }

    STDMETHODIMP SetProfile(IWMProfile* profile) override {
        if (!profile) return E_POINTER;
        if (m_oc) return E_UNEXPECTED;
        auto* p = static_cast<CProfile*>(profile);
        if (p->Streams().size() != 1 || !p->Streams()[0]->Wave() || p->Streams()[0]->Wave()->wFormatTag != 0x161)
            return NS_E_INVALID_OUTPUT_FORMAT;
        profile->AddRef();
        if (m_profile) m_profile->Release();
        m_profile = p;
        // The input takes 16-bit PCM of the stream's rate and channels until told otherwise.
        const WAVEFORMATEX& s = *p->Streams()[0]->Wave();
        WAVEFORMATEX w{};
        w.wFormatTag = WAVE_FORMAT_PCM;
        w.nChannels = s.nChannels;
        w.nSamplesPerSec = s.nSamplesPerSec;
        w.wBitsPerSample = 16;
        w.nBlockAlign = WORD(2 * s.nChannels);
        w.nAvgBytesPerSec = w.nBlockAlign * w.nSamplesPerSec;
        if (m_input) m_input->Release();
        m_input = new (std::nothrow) CStreamConfig(1);
        if (!m_input) return E_OUTOFMEMORY;
        AM_MEDIA_TYPE t{};
        HRESULT hr = WaveType(w, KSDATAFORMAT_SUBTYPE_PCM, &t);
        if (SUCCEEDED(hr)) hr = m_input->SetMediaType(&t);
        FreeMediaType(t);
        return hr;
    }
    STDMETHODIMP SetOutputFilename(LPCWSTR name) override {
        if (!name) return E_POINTER;
        if (m_oc) return E_UNEXPECTED;
        m_path = name;
        return S_OK;
    }
    STDMETHODIMP GetInputCount(DWORD* count) override {
        if (!count) return E_POINTER;
        *count = m_profile ? 1 : 0;
        return S_OK;
    }
    STDMETHODIMP GetInputProps(DWORD input, IWMInputMediaProps** props) override {
        if (!props) return E_POINTER;
        if (input != 0 || !m_input) return E_INVALIDARG;
        *props = m_input->Clone();
        return *props ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP SetInputProps(DWORD input, IWMInputMediaProps* props) override {
        if (input != 0 || !m_input) return E_INVALIDARG;
        CStreamConfig* c = Impl(props);
        const WAVEFORMATEX* w = c ? c->Wave() : nullptr;
        const WAVEFORMATEX& s = *m_profile->Streams()[0]->Wave();
        if (!w || w->nChannels != s.nChannels || w->nSamplesPerSec != s.nSamplesPerSec) return NS_E_INVALID_INPUT_FORMAT;
        const bool isFloat = w->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
                             (w->wFormatTag == WAVE_FORMAT_EXTENSIBLE && c->Type().cbFormat >= sizeof(WAVEFORMATEXTENSIBLE) &&
                              reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(w)->SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
        const bool ok = isFloat ? (w->wBitsPerSample == 32 || w->wBitsPerSample == 64)
                                : (w->wBitsPerSample == 16 || w->wBitsPerSample == 24 || w->wBitsPerSample == 32);
        if (!ok || w->nBlockAlign != w->nChannels * w->wBitsPerSample / 8) return NS_E_INVALID_INPUT_FORMAT;
        CStreamConfig* copy = c->Clone();
        if (!copy) return E_OUTOFMEMORY;
        m_input->Release();
        m_input = copy;
        m_inputFloat = isFloat;
        return S_OK;
    }
    STDMETHODIMP BeginWriting() override {
        if (!m_profile || m_path.empty()) return E_UNEXPECTED;
        if (m_oc) return E_UNEXPECTED;
        std::string native;
        if (!talvo::win::ResolveNativePath(m_path.c_str(), &native)) return E_INVALIDARG;
        const WAVEFORMATEX& s = *m_profile->Streams()[0]->Wave();
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
        if (!codec) return E_FAIL;
        if (avformat_alloc_output_context2(&m_oc, nullptr, "asf", native.c_str()) < 0 || !m_oc) return E_FAIL;
        AVStream* st = avformat_new_stream(m_oc, nullptr);
        m_enc = avcodec_alloc_context3(codec);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!st || !m_enc || !m_frame || !m_packet) return Fail(E_OUTOFMEMORY);
        m_enc->sample_rate = int(s.nSamplesPerSec);
        av_channel_layout_default(&m_enc->ch_layout, s.nChannels);
        m_enc->bit_rate = LONGLONG(s.nAvgBytesPerSec) * 8;
        m_enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_enc->time_base = AVRational{1, int(s.nSamplesPerSec)};
        if (m_oc->oformat->flags & AVFMT_GLOBALHEADER) m_enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(m_enc, codec, nullptr) < 0) return Fail(NS_E_INVALID_OUTPUT_FORMAT);
        if (avcodec_parameters_from_context(st->codecpar, m_enc) < 0) return Fail(E_FAIL);
        st->time_base = m_enc->time_base;
        for (const auto& [key, value] : m_attributes) av_dict_set(&m_oc->metadata, key.c_str(), value.c_str(), 0);
        if (avio_open(&m_oc->pb, native.c_str(), AVIO_FLAG_WRITE) < 0) return Fail(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
        if (avformat_write_header(m_oc, nullptr) < 0) return Fail(E_FAIL);
        m_pending.assign(s.nChannels, std::vector<float>());
        m_samples = 0;
        return S_OK;
    }
    STDMETHODIMP EndWriting() override {
        if (!m_oc) return E_UNEXPECTED;
        HRESULT hr = S_OK;
        // The last frame is filled up with silence: the encoder takes whole frames only.
        if (!m_pending.empty() && !m_pending[0].empty()) {
            for (auto& ch : m_pending) ch.resize(size_t(m_enc->frame_size), 0.0f);
            hr = EncodeFrames();
        }
        if (SUCCEEDED(hr) && avcodec_send_frame(m_enc, nullptr) < 0) hr = E_FAIL;
        if (SUCCEEDED(hr)) hr = Drain();
        if (SUCCEEDED(hr) && av_write_trailer(m_oc) < 0) hr = E_FAIL;
        if (SUCCEEDED(hr) && m_oc->pb && m_oc->pb->error < 0) hr = E_FAIL;
        return Close(SUCCEEDED(hr)) ? hr : E_FAIL;
    }
    STDMETHODIMP AllocateSample(DWORD size, INSSBuffer** sample) override {
        if (!sample) return E_POINTER;
        *sample = new (std::nothrow) CBuffer(size);
        return *sample ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP WriteSample(DWORD input, QWORD, DWORD, INSSBuffer* sample) override {
        if (!sample) return E_POINTER;
        if (input != 0) return E_INVALIDARG;
        if (!m_oc) return E_UNEXPECTED;
        BYTE* data = nullptr;
        DWORD length = 0;
        sample->GetBuffer(&data);
        sample->GetLength(&length);
        const WAVEFORMATEX& w = *m_input->Wave();
        const DWORD bytes = w.wBitsPerSample / 8;
        const DWORD frames = length / w.nBlockAlign;
        for (DWORD f = 0; f < frames; ++f) {
            for (WORD c = 0; c < w.nChannels; ++c) {
                const BYTE* p = data + size_t(f) * w.nBlockAlign + size_t(c) * bytes;
                m_pending[c].push_back(float(ReadWaveSample(p, bytes, m_inputFloat)));
            }
        }
        return EncodeFrames();
    }

    STDMETHODIMP SetAttribute(WORD stream, LPCWSTR name, WMT_ATTR_DATATYPE dataType, const BYTE* value,
                              WORD length) override {
        if (!name || (!value && length)) return E_POINTER;
        if (stream != 0 || m_oc) return E_INVALIDARG;
        std::string text;
        if (dataType == WMT_TYPE_DWORD && length >= 4) {
            DWORD v = 0;
            std::memcpy(&v, value, 4);
            text = std::to_string(v);
        } else if (dataType == WMT_TYPE_STRING) {
            std::u16string s(length / 2, u'\0');
            if (length >= 2) std::memcpy(s.data(), value, size_t(length / 2) * 2);
            while (!s.empty() && s.back() == 0) s.pop_back();
            text = Utf16ToUtf8(s);
        } else {
            text.assign(reinterpret_cast<const char*>(value), length);
        }
        static const std::map<std::u16string, const char*> keys = {
            {u"Title", "title"}, {u"Author", "author"}, {u"Description", "comment"},
            {u"Copyright", "copyright"}, {u"Rating", "rating"}};
        const auto it = keys.find(name);
        m_attributes[it != keys.end() ? it->second : Utf16ToUtf8(name)] = text;
        return S_OK;
    }

private:
    HRESULT EncodeFrames() {
        const size_t n = size_t(m_enc->frame_size > 0 ? m_enc->frame_size : 2048);
        while (m_pending[0].size() >= n) {
            av_frame_unref(m_frame);
            m_frame->nb_samples = int(n);
            m_frame->format = m_enc->sample_fmt;
            av_channel_layout_copy(&m_frame->ch_layout, &m_enc->ch_layout);
            if (av_frame_get_buffer(m_frame, 0) < 0) return E_OUTOFMEMORY;
            for (size_t c = 0; c < m_pending.size(); ++c) {
                std::memcpy(m_frame->extended_data[c], m_pending[c].data(), n * sizeof(float));
                m_pending[c].erase(m_pending[c].begin(), m_pending[c].begin() + ptrdiff_t(n));
            }
            m_frame->pts = m_samples;
            m_samples += LONGLONG(n);
            if (avcodec_send_frame(m_enc, m_frame) < 0) return E_FAIL;
            const HRESULT hr = Drain();
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }
    HRESULT Drain() {
        for (;;) {
            const int r = avcodec_receive_packet(m_enc, m_packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return S_OK;
            if (r < 0) return E_FAIL;
            av_packet_rescale_ts(m_packet, m_enc->time_base, m_oc->streams[0]->time_base);
            m_packet->stream_index = 0;
            const int w = av_interleaved_write_frame(m_oc, m_packet);
            av_packet_unref(m_packet);
            if (w < 0) return E_FAIL;
        }
    }
    HRESULT Fail(HRESULT hr) {
        Close(false);
        return hr;
    }
    // false: the partial file is removed.
    bool Close(bool keep) {
        bool ok = true;
        if (m_oc) {
            if (m_oc->pb && avio_closep(&m_oc->pb) < 0) ok = false;
            avformat_free_context(m_oc);
            m_oc = nullptr;
            if (!keep || !ok) {
                std::string native;
                if (talvo::win::ResolveNativePath(m_path.c_str(), &native)) std::remove(native.c_str());
            }
        }
        if (m_enc) avcodec_free_context(&m_enc);
        if (m_frame) av_frame_free(&m_frame);
        if (m_packet) av_packet_free(&m_packet);
        return ok;
    }

    CProfile* m_profile = nullptr;
    CStreamConfig* m_input = nullptr;
    bool m_inputFloat = false;
    std::u16string m_path;
    std::map<std::string, std::string> m_attributes;
    AVFormatContext* m_oc = nullptr;
    AVCodecContext* m_enc = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    std::vector<std::vector<float>> m_pending;
    LONGLONG m_samples = 0;
};

HRESULT CreateProfileManager(IWMProfileManager** manager) {
    if (!manager) return E_POINTER;
    *manager = new (std::nothrow) CProfileManager();
    return *manager ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateWriter(IUnknown*, IWMWriter** writer) {
    if (!writer) return E_POINTER;
    *writer = new (std::nothrow) CWriter();
    return *writer ? S_OK : E_OUTOFMEMORY;
}

const WindowsMediaRuntime kRuntime = {&CreateProfileManager, &CreateWriter, &CreateAsfIndexer};
std::atomic<const WindowsMediaRuntime*> g_runtime{nullptr};

}  // namespace

const WindowsMediaRuntime* GetWindowsMediaRuntime() { return g_runtime.load(); }

namespace {

class CAsfReaderFactory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        if (!GetWindowsMediaRuntime()) return E_ACCESSDENIED;
        IBaseFilter* reader = nullptr;
        HRESULT hr = CreateUnloadedMediaFileSource(CLSID_WMAsfReader, &reader);
        if (FAILED(hr)) return hr;
        hr = reader->QueryInterface(riid, object);
        reader->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

}  // namespace

HRESULT LoadWindowsMediaRuntime() {
    static CAsfReaderFactory factory;
    static std::once_flag registered;
    std::call_once(registered, [] {
        DWORD cookie = 0;
        CoRegisterClassObject(CLSID_WMAsfReader, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    });
    g_runtime = &kRuntime;
    return S_OK;
}

HRESULT CreateWMProfileManager(IWMProfileManager** manager) {
    const WindowsMediaRuntime* runtime = GetWindowsMediaRuntime();
    return runtime ? runtime->createProfileManager(manager) : E_ACCESSDENIED;
}

HRESULT CreateWMWriter(IWMWriter** writer) {
    const WindowsMediaRuntime* runtime = GetWindowsMediaRuntime();
    return runtime ? runtime->createWriter(nullptr, writer) : E_ACCESSDENIED;
}

HRESULT CreateWMIndexer(IWMIndexer** indexer) {
    const WindowsMediaRuntime* runtime = GetWindowsMediaRuntime();
    return runtime ? runtime->createIndexer(indexer) : E_ACCESSDENIED;
}

void UnloadWindowsMediaRuntime() { g_runtime = nullptr; }

HRESULT CreateWindowsMediaReaderSource(LPCWSTR path, IBaseFilter** filter) {
    if (!path || !filter) return E_POINTER;
    *filter = nullptr;
    if (!GetWindowsMediaRuntime()) return E_ACCESSDENIED;
    return CreateMediaFileSourceOfClass(path, CLSID_WMAsfReader, filter);
}
