/*
 * Edits Windows Media profiles and ASF header attributes, and asks media files about their
 * streams. The profile functions work on interfaces the caller owns, or make a profile manager for
 * the length of one call, reading or copying a profile by way of its text. The file queries go
 * through OpenMediaDetStream, which picks the stream, and AskMediaDet, which puts one question to
 * the detector and releases it. No state is kept between calls, so the functions need no set order
 * among themselves.
 */
#include "video/media/WMProfiles.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "audio/engine/EngineError.h"
#include "platform/dshow/MediaDet.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/dshow/VideoInfo.h"
#include "platform/wm/ProfileText.h"
#include "video/media/MediaFilters.h"

namespace {

// Counted in char16_t units without the terminator: the longest value goes out as 4096 units, 8192
// bytes.
constexpr size_t kMaxStringValue = 4095;

}  // namespace

// The header is reached in three steps: the writer filter's service provider, its advanced writer
// interface, then the header interface of that same object. Each interface is released as soon as
// the next one has been asked for, so every early return has nothing left to free. An empty value
// is answered before the type is checked, so it gives S_FALSE even with an unsupported type.
HRESULT AddAsfWriterAttribute(IBaseFilter* writer, LPCWSTR name, LPCWSTR value, WMT_ATTR_DATATYPE type) {
    if (!writer || !name) return E_INVALIDARG;
    if (!value || !*value) return S_FALSE;
    if (type != WMT_TYPE_DWORD && type != WMT_TYPE_STRING) return E_INVALIDARG;
    IServiceProvider* services = nullptr;
    HRESULT hr = writer->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&services));
    if (FAILED(hr)) return EngineFail(hr);
    IWMWriterAdvanced2* advanced = nullptr;
    hr = services->QueryService(IID_IWMWriterAdvanced2, IID_IWMWriterAdvanced2, reinterpret_cast<void**>(&advanced));
    services->Release();
    if (FAILED(hr)) return EngineFail(hr);
    IWMHeaderInfo3* header = nullptr;
    hr = advanced->QueryInterface(IID_IWMHeaderInfo3, reinterpret_cast<void**>(&header));
    advanced->Release();
    if (FAILED(hr)) return EngineFail(hr);
    WORD index = 0;
    if (type == WMT_TYPE_DWORD) {
        // The text as a decimal number, as far as it reads as one.
        std::string digits;
        // A non-ASCII character becomes '?', which ends the number instead of being narrowed into
        // some other character. "128abc" gives 128, and text with no leading number gives 0, which
        // is still added as an attribute.
        for (const char16_t* p = value; *p && digits.size() < 32; ++p) digits += char(*p < 128 ? *p : '?');
        const DWORD number = DWORD(std::strtoul(digits.c_str(), nullptr, 10));
        hr = header->AddAttribute(0, name, &index, WMT_TYPE_DWORD, 0, reinterpret_cast<const BYTE*>(&number), sizeof number);
    } else {
        std::u16string text(value);
        if (text.size() > kMaxStringValue) text.resize(kMaxStringValue);
        // The size is in bytes and takes in the terminator: "abc" is passed as 8 bytes.
        hr = header->AddAttribute(0, name, &index, WMT_TYPE_STRING, 0, reinterpret_cast<const BYTE*>(text.c_str()),
                                  DWORD((text.size() + 1) * sizeof(char16_t)));
    }
    header->Release();
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

// Stops at the first failure, and streams removed before it stay removed, so after an error the
// profile may be partly stripped.
HRESULT RemoveProfileStreams(IWMProfile* profile, REFGUID major) {
    if (!profile) return S_OK;
    DWORD count = 0;
    HRESULT hr = profile->GetStreamCount(&count);
    if (FAILED(hr)) return EngineFail(hr);
    // From the last: a removal moves only the streams already looked at.
    for (DWORD i = count; i-- > 0;) {
        IWMStreamConfig* stream = nullptr;
        hr = profile->GetStream(i, &stream);
        if (FAILED(hr)) return EngineFail(hr);
        GUID type = GUID_NULL;
        hr = stream->GetStreamType(&type);
        // The stream object must live until RemoveStream has used it; the one release below serves
        // matching, non-matching and failed streams alike.
        if (SUCCEEDED(hr) && type == major) hr = profile->RemoveStream(stream);
        stream->Release();
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

// Compare the result with S_OK, not SUCCEEDED: S_FALSE is a success code, and it also stands for a
// profile whose text could not be had. Only a null profile and a failed allocation come back as
// errors.
HRESULT IsSourceSizedVideoProfile(IWMProfile* profile) {
    if (!profile) return E_INVALIDARG;
    IWMProfileManager* manager = nullptr;
    if (FAILED(CreateWMProfileManager(&manager)) || !manager) return S_FALSE;
    DWORD length = 0;
    if (FAILED(manager->SaveProfile(profile, nullptr, &length)) || length == 0) {
        manager->Release();
        return S_FALSE;
    }
    // One zeroed character beyond the reported length keeps the text terminated for the string
    // built from it.
    auto* text = static_cast<WCHAR*>(std::calloc(size_t(length) + 1, sizeof(WCHAR)));
    if (!text) {
        manager->Release();
        return EngineFail(E_OUTOFMEMORY);
    }
    HRESULT result = S_FALSE;
    if (SUCCEEDED(manager->SaveProfile(profile, text, &length))) {
        const std::u16string t(text);
        // The quotes are part of the match, so "320" or "10" does not count as 0. One zero
        // dimension is enough, and the search is case-sensitive.
        if (t.find(u"biwidth=\"0\"") != std::u16string::npos || t.find(u"biheight=\"0\"") != std::u16string::npos)
            result = S_OK;
    }
    std::free(text);
    manager->Release();
    return result;
}

// Failures in reaching a stream or its properties end the walk at once, leaving earlier streams
// already resized. Later ones are only remembered: the last such failure is returned, and a stream
// that succeeds afterwards does not clear it.
HRESULT SetProfileVideoSize(IWMProfile* profile, LONG width, LONG height) {
    if (!profile) return E_INVALIDARG;
    DWORD count = 0;
    HRESULT hr = profile->GetStreamCount(&count);
    if (FAILED(hr)) return EngineFail(hr);
    HRESULT result = S_OK;
    for (DWORD number = 1; number <= count; ++number) {
        IWMStreamConfig* stream = nullptr;
        hr = profile->GetStreamByNumber(WORD(number), &stream);
        if (FAILED(hr)) return EngineFail(hr);
        GUID type = GUID_NULL;
        hr = stream->GetStreamType(&type);
        if (FAILED(hr)) {
            stream->Release();
            return EngineFail(hr);
        }
        if (type != MEDIATYPE_Video) {
            stream->Release();
            continue;
        }
        IWMMediaProps* props = nullptr;
        hr = stream->QueryInterface(IID_IWMMediaProps, reinterpret_cast<void**>(&props));
        DWORD size = 0;
        // The first call only asks for the size, which covers the structure and the format block
        // behind it. One buffer therefore holds both, and a single free releases them.
        if (SUCCEEDED(hr)) hr = props->GetMediaType(nullptr, &size);
        if (FAILED(hr)) {
            if (props) props->Release();
            stream->Release();
            return EngineFail(hr);
        }
        // Failures from here on are the result; the walk goes on with the next stream.
        auto* media = static_cast<WM_MEDIA_TYPE*>(std::calloc(1, std::max<size_t>(size, sizeof(WM_MEDIA_TYPE))));
        if (!media) {
            result = E_OUTOFMEMORY;
        } else if (FAILED(hr = props->GetMediaType(media, &size))) {
            result = hr;
        } else if (media->formattype != FORMAT_VideoInfo || media->cbFormat < kVideoInfoMinimum || !media->pbFormat) {
            result = E_NOTIMPL;
        } else {
            // Width and height are neighbouring 4-byte fields of the bitmap header inside the
            // format block. Writing through pbFormat changes the buffer that SetMediaType is then
            // given.
            std::memcpy(media->pbFormat + kVideoInfoSizeOffset, &width, sizeof width);
            std::memcpy(media->pbFormat + kVideoInfoSizeOffset + 4, &height, sizeof height);
            // The order matters: SetMediaType changes only the stream's configuration object, and
            // ReconfigStream then carries it into the profile.
            if (FAILED(hr = props->SetMediaType(media)) || FAILED(hr = profile->ReconfigStream(stream))) result = hr;
        }
        std::free(media);
        props->Release();
        stream->Release();
    }
    return result;
}

// The caller must release *detector whenever it is not null, even on failure: it is handed out
// once the file has opened, before the outcome of the stream search is returned.
HRESULT OpenMediaDetStream(LPCWSTR name, REFGUID major, IMediaDet** detector, LONG* stream) {
    if (!detector) return E_INVALIDARG;
    *detector = nullptr;
    if (stream) *stream = -1;
    IMediaDet* det = nullptr;
    HRESULT hr = CreateMediaDet(&det);
    if (FAILED(hr)) return hr;
    IBaseFilter* qt = nullptr;
    // A QuickTime name whose reader cannot be created falls through to opening by file name. Once
    // a reader exists, a failure of put_Filter is final and the name is not tried.
    if (name && IsQuickTimeFileName(name) && SUCCEEDED(CreateQuickTimeSourceFilter(name, &qt))) {
        hr = det->put_Filter(qt);
        qt->Release();
    } else {
        hr = det->put_Filename(name);
    }
    if (FAILED(hr)) {
        det->Release();
        return hr;
    }
    LONG count = 0;
    hr = det->get_OutputStreams(&count);
    LONG found = -1;
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
        // A stream that cannot be selected is passed over. One whose type cannot be read keeps
        // GUID_NULL and so does not match a real major type.
        if (FAILED(det->put_CurrentStream(i))) continue;
        GUID type = GUID_NULL;
        det->get_StreamType(&type);
        if (type == major) {
            found = i;
            break;
        }
    }
    *detector = det;
    if (stream) *stream = found;
    if (FAILED(hr)) return hr;
    return found < 0 ? VFW_E_INVALIDMEDIATYPE : hr;
}

namespace {

// Opens the file's first stream of major and asks the detector one thing of it.
template <typename Ask>
HRESULT AskMediaDet(LPCWSTR name, REFGUID major, Ask ask) {
    IMediaDet* det = nullptr;
    HRESULT hr = OpenMediaDetStream(name, major, &det, nullptr);
    if (SUCCEEDED(hr)) hr = ask(det);
    // Released on failure too, since the detector can be set even when no stream matched; in that
    // case the question was not asked.
    if (det) det->Release();
    return hr;
}

}  // namespace

HRESULT GetMediaStreamLength(LPCWSTR name, REFGUID major, double* seconds) {
    if (!seconds) return E_INVALIDARG;
    return AskMediaDet(name, major, [&](IMediaDet* det) { return det->get_StreamLength(seconds); });
}

HRESULT GetVideoFrameRate(LPCWSTR name, double* rate) {
    if (!rate) return E_INVALIDARG;
    return AskMediaDet(name, MEDIATYPE_Video, [&](IMediaDet* det) { return det->get_FrameRate(rate); });
}

HRESULT GetMediaStreamType(LPCWSTR name, REFGUID major, AM_MEDIA_TYPE* type) {
    if (!type) return E_INVALIDARG;
    return AskMediaDet(name, major, [&](IMediaDet* det) { return det->get_StreamMediaType(type); });
}

// The new profile is loaded from the saved text, so later edits to either one do not touch the
// other. The caller releases the copy.
HRESULT CopyProfile(IWMProfile* profile, IWMProfile** copy) {
    if (!profile || !copy) return E_POINTER;
    *copy = nullptr;
    IWMProfileManager* manager = nullptr;
    HRESULT hr = CreateWMProfileManager(&manager);
    if (FAILED(hr)) return hr;
    DWORD length = 0;
    hr = manager->SaveProfile(profile, nullptr, &length);
    std::u16string text;
    if (SUCCEEDED(hr)) {
        text.resize(length);
        hr = manager->SaveProfile(profile, text.data(), &length);
    }
    if (SUCCEEDED(hr)) hr = manager->LoadProfileByData(text.c_str(), copy);
    manager->Release();
    return hr;
}

// All or nothing: the first profile that cannot be loaded or named empties the list. Skipping it
// instead would shift later names away from the indexes LoadSystemProfile takes.
HRESULT ListSystemProfiles(std::vector<std::u16string>* names) {
    if (!names) return E_POINTER;
    names->clear();
    IWMProfileManager* manager = nullptr;
    HRESULT hr = CreateWMProfileManager(&manager);
    if (FAILED(hr)) return hr;
    DWORD count = 0;
    hr = manager->GetSystemProfileCount(&count);
    for (DWORD i = 0; SUCCEEDED(hr) && i < count; ++i) {
        IWMProfile* profile = nullptr;
        DWORD length = 0;
        std::u16string name;
        hr = manager->LoadSystemProfile(i, &profile);
        if (SUCCEEDED(hr)) hr = profile->GetName(nullptr, &length);
        if (SUCCEEDED(hr)) {
            name.resize(length);
            hr = profile->GetName(name.data(), &length);
            // The reported length counts the terminator, which is cut off here: a name of 3
            // characters reports 4 and is trimmed to 3. A length of 0 gives an empty name rather
            // than wrapping round.
            name.resize(length ? length - 1 : 0);
        }
        if (profile) profile->Release();
        if (SUCCEEDED(hr)) names->push_back(std::move(name));
    }
    manager->Release();
    if (FAILED(hr)) names->clear();
    return hr;
}

HRESULT LoadSystemProfile(DWORD index, IWMProfile** profile) {
    if (!profile) return E_POINTER;
    *profile = nullptr;
    IWMProfileManager* manager = nullptr;
    HRESULT hr = CreateWMProfileManager(&manager);
    if (FAILED(hr)) return hr;
    hr = manager->LoadSystemProfile(index, profile);
    manager->Release();
    return hr;
}
