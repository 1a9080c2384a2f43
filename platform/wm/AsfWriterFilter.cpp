/*
 * Builds the ASF writer filter from the general media file writer by giving it a companion object
 * with the Windows Media interfaces. Calls on that object are translated into calls on the writer:
 * header attributes become metadata, a profile becomes a stream plan, and the index and multipass
 * settings are passed on. The filter owns the companion, which points back without a reference, so
 * the pair forms no cycle. The pointer is set only after the filter exists; until then the calls
 * that need the writer fail.
 */
#include "platform/wm/AsfWriterFilter.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>
#include <new>
#include <string>

#include "platform/com/ClassRegistry.h"
#include "platform/com/StaticClassFactory.h"
#include "platform/dshow/AviFileWriter.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/dshow/VideoInfo.h"
#include "platform/wm/ProfileText.h"

namespace {

// The header names as the ASF multiplexer keeps them.
const char16_t* MetadataKey(const std::u16string& name) {
    // Names are compared exactly, case included; any other name gives null, which AddAttribute
    // turns into E_INVALIDARG.
    if (name == u"Title") return u"title";
    if (name == u"Author") return u"artist";
    if (name == u"Copyright") return u"copyright";
    if (name == u"Description") return u"comment";
    if (name == u"Rating") return u"rating";
    return nullptr;
}

// A picture stream's size and bit rate from its video info block (0 when it has none).
HRESULT PictureSize(IWMStreamConfig* stream, LONG* width, LONG* height, LONG* bitrate) {
    *width = *height = *bitrate = 0;
    IWMMediaProps* props = nullptr;
    HRESULT hr = stream->QueryInterface(IID_IWMMediaProps, reinterpret_cast<void**>(&props));
    if (FAILED(hr)) return hr;
    DWORD size = 0;
    // The first call, without a buffer, asks for the size and the second fills the block. A size
    // below the structure itself is refused, because the block is read as a WM_MEDIA_TYPE
    // afterwards.
    hr = props->GetMediaType(nullptr, &size);
    std::vector<BYTE> block;
    if (SUCCEEDED(hr) && size < sizeof(WM_MEDIA_TYPE)) hr = E_UNEXPECTED;
    if (SUCCEEDED(hr)) {
        block.resize(size);
        hr = props->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(block.data()), &size);
    }
    props->Release();
    if (FAILED(hr)) return hr;
    const auto* type = reinterpret_cast<const WM_MEDIA_TYPE*>(block.data());
    // Any other format, or one too short, leaves the three results at 0 and still succeeds.
    if (type->pbFormat && type->cbFormat >= kVideoInfoMinimum && type->formattype == FORMAT_VideoInfo) {
        LONG w = 0, h = 0;
        DWORD rate = 0;
        // Copied out byte by byte because the format block need not be aligned for these types.
        std::memcpy(&rate, type->pbFormat + offsetof(VIDEOINFOHEADER, dwBitRate), 4);
        *bitrate = LONG(std::min<DWORD>(rate, 0x7FFFFFFF));
        std::memcpy(&w, type->pbFormat + kVideoInfoSizeOffset, 4);
        std::memcpy(&h, type->pbFormat + kVideoInfoSizeOffset + 4, 4);
        // Both ends of the height are checked before the sign is dropped below, so the negation
        // cannot overflow. A height of -480, which marks a top-down picture, comes out as 480; a
        // negative width is refused.
        if (w < 0 || w > kMaxPictureSide || h < -kMaxPictureSide || h > kMaxPictureSide) return NS_E_INVALID_DATA;
        *width = w;
        *height = h < 0 ? -h : h;
    }
    return S_OK;
}

// The faces the writer filter hands on: they live as long as the filter, which holds them, and
// reach the filter's writer without a reference of their own.
class CAsfWriterFaces final : public IServiceProvider, public IWMWriterAdvanced2, public IWMHeaderInfo3, public IConfigAsfWriter2 {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid == IID_IServiceProvider) *object = static_cast<IServiceProvider*>(this);
        else if (riid == IID_IWMWriterAdvanced2) *object = static_cast<IWMWriterAdvanced2*>(this);
        else if (riid == IID_IWMHeaderInfo3) *object = static_cast<IWMHeaderInfo3*>(this);
        else if (riid == IID_IConfigAsfWriter2) *object = static_cast<IConfigAsfWriter2*>(this);
        else return E_NOINTERFACE;
        // Each interface shares the one count, so a reference taken through any of them keeps the
        // whole object.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    STDMETHODIMP QueryService(REFGUID service, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // The service asked for must be the writer's, but riid may then name any interface that
        // QueryInterface answers.
        if (service != IID_IWMWriterAdvanced2) return E_NOINTERFACE;
        return QueryInterface(riid, object);
    }
    STDMETHODIMP SetInputSetting(DWORD, LPCWSTR, WMT_ATTR_DATATYPE, const BYTE*, WORD) override { return E_NOTIMPL; }
    STDMETHODIMP AddAttribute(WORD stream, LPCWSTR name, WORD* index, WMT_ATTR_DATATYPE type, WORD, const BYTE* value,
                              DWORD length) override {
        if (!name || !m_writer) return E_INVALIDARG;
        const char16_t* key = MetadataKey(name);
        // Only file-wide text attributes are taken: stream 0 and the string type. A null value
        // passes only with length 0, which sets an empty text.
        if (!key || stream != 0 || type != WMT_TYPE_STRING || (length && !value)) return E_INVALIDARG;
        // The value is a wide text with its end, as long as length says.
        std::u16string text;
        // length counts bytes, two for each little-endian unit, and the text ends at the first
        // zero unit or at the length. "Hi" with its end is 6 bytes and gives two units; an odd
        // last byte is ignored.
        for (DWORD i = 0; i + 1 < length; i += 2) {
            const char16_t c = char16_t(value[i] | (value[i + 1] << 8));
            if (c == 0) break;
            text += c;
        }
        const HRESULT hr = m_writer->SetMetadata(key, text.c_str());
        // Numbers are handed out only for attributes that were stored and whose caller asked for
        // one.
        if (SUCCEEDED(hr) && index) *index = m_count++;
        return hr;
    }

    // Folds the profile into one picture and one sound stream. With several streams of a kind the
    // last one overwrites the values of the earlier ones, and other kinds are passed over. The
    // writer hears of the plan only once the whole profile has been read without an error.
    STDMETHODIMP ConfigureFilterUsingProfile(IWMProfile* profile) override {
        if (!profile) return E_POINTER;
        if (!m_writer) return E_UNEXPECTED;
        MediaWriterStreams plan;
        plan.video = plan.audio = FALSE;
        DWORD count = 0;
        HRESULT hr = profile->GetStreamCount(&count);
        for (DWORD i = 0; SUCCEEDED(hr) && i < count; ++i) {
            IWMStreamConfig* stream = nullptr;
            hr = profile->GetStream(i, &stream);
            GUID type = GUID_NULL;
            DWORD bitrate = 0;
            if (SUCCEEDED(hr)) hr = stream->GetStreamType(&type);
            // A missing bit rate is no reason to fail; it counts as 0.
            if (SUCCEEDED(hr) && FAILED(stream->GetBitrate(&bitrate))) bitrate = 0;
            const LONG rate = LONG(std::min<DWORD>(bitrate, 0x7FFFFFFF));
            if (SUCCEEDED(hr) && type == MEDIATYPE_Audio) {
                plan.audio = TRUE;
                plan.audioBitrate = rate;
            } else if (SUCCEEDED(hr) && type == MEDIATYPE_Video) {
                plan.video = TRUE;
                hr = PictureSize(stream, &plan.width, &plan.height, &plan.videoBitrate);
                // The rate in the video info block wins; the stream's own rate fills in when that
                // is 0.
                if (!plan.videoBitrate) plan.videoBitrate = rate;
            }
            // Released on the failure path too, since a later call may have failed after the
            // stream was obtained.
            if (stream) stream->Release();
        }
        if (SUCCEEDED(hr) && !plan.video && !plan.audio) hr = NS_E_NO_STREAM;
        return FAILED(hr) ? hr : m_writer->SetStreams(&plan);
    }
    STDMETHODIMP SetIndexMode(BOOL index) override {
        if (!m_writer) return E_UNEXPECTED;
        const HRESULT hr = m_writer->SetIndexing(index);
        // Remembered only once the writer has accepted it, so GetIndexMode does not report a
        // refused setting.
        if (SUCCEEDED(hr)) m_index = index ? TRUE : FALSE;
        return hr;
    }
    STDMETHODIMP GetIndexMode(BOOL* index) override {
        if (!index) return E_POINTER;
        *index = m_index;
        return S_OK;
    }
    STDMETHODIMP SetParam(DWORD param, DWORD value1, DWORD) override {
        if (param != AM_CONFIGASFWRITER_PARAM_MULTIPASS) return E_NOTIMPL;
        if (!m_writer) return E_UNEXPECTED;
        // Any nonzero value means two passes, and zero means one.
        const HRESULT hr = m_writer->SetPasses(value1 ? 2 : 1);
        if (SUCCEEDED(hr)) m_multipass = value1 ? TRUE : FALSE;
        return hr;
    }
    STDMETHODIMP GetParam(DWORD param, DWORD* value1, DWORD* value2) override {
        if (!value1) return E_POINTER;
        if (param != AM_CONFIGASFWRITER_PARAM_MULTIPASS) return E_NOTIMPL;
        *value1 = DWORD(m_multipass);
        if (value2) *value2 = 0;
        return S_OK;
    }

    // Holds no reference: it is valid only while the filter lives, and stays null until
    // CreateAsfWriterFilterObject sets it.
    IAviFileWriter* m_writer = nullptr;

private:
    BOOL m_index = TRUE;
    BOOL m_multipass = FALSE;
    // Private, so the object can be destroyed only through Release.
    ~CAsfWriterFaces() = default;
    std::atomic<ULONG> m_refs{1};
    WORD m_count = 0;
};

HRESULT CreateAsfWriterInstance(REFIID riid, void** object) {
    if (!GetWindowsMediaRuntime()) return E_ACCESSDENIED;
    IBaseFilter* filter = nullptr;
    HRESULT hr = CreateAsfWriterFilterObject(&filter);
    if (FAILED(hr)) return hr;
    hr = filter->QueryInterface(riid, object);
    // Drops the creation reference. On success the caller's interface keeps the filter alive; if
    // riid is not supported, the filter goes here.
    filter->Release();
    return hr;
}

}  // namespace

HRESULT CreateAsfWriterFilterObject(IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    auto* faces = new (std::nothrow) CAsfWriterFaces;
    if (!faces) return E_OUTOFMEMORY;
    HRESULT hr = CreateMediaFileWriter(kContainerAsf, static_cast<IServiceProvider*>(faces), filter);
    // Gives up the creator's reference, leaving the filter's hold to keep the faces alive; if the
    // filter was not made, this lets them go.
    faces->Release();
    if (FAILED(hr)) return hr;
    IAviFileWriter* writer = nullptr;
    hr = (*filter)->QueryInterface(IID_IAviFileWriter, reinterpret_cast<void**>(&writer));
    if (FAILED(hr)) {
        (*filter)->Release();
        *filter = nullptr;
        return hr;
    }
    // The filter holds the faces: no reference back.
    faces->m_writer = writer;
    // The reference from QueryInterface is dropped while the pointer is kept. Holding it would
    // make filter and faces keep each other alive for good.
    writer->Release();
    return S_OK;
}

void RegisterAsfWriterClass() {
    // Static, because the registration keeps using the factory after this function returns.
    static CStaticClassFactory<&CreateAsfWriterInstance> factory;
    static std::once_flag registered;
    // Repeated or simultaneous calls register the class once. The result is not looked at, so a
    // failed registration is not tried again, and the cookie is dropped, so the class is not
    // revoked from here.
    std::call_once(registered, [] {
        DWORD cookie = 0;
        CoRegisterClassObject(CLSID_WMAsfWriter, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    });
}
