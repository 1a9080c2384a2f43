#include "video/media/WMProfiles.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "audio/engine/EngineError.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/wm/ProfileText.h"

namespace {

constexpr size_t kMaxStringValue = 4095;

}  // namespace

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
        for (const char16_t* p = value; *p && digits.size() < 32; ++p) digits += char(*p < 128 ? *p : '?');
        const DWORD number = DWORD(std::strtoul(digits.c_str(), nullptr, 10));
        hr = header->AddAttribute(0, name, &index, WMT_TYPE_DWORD, 0, reinterpret_cast<const BYTE*>(&number), sizeof number);
    } else {
        std::u16string text(value);
        if (text.size() > kMaxStringValue) text.resize(kMaxStringValue);
        hr = header->AddAttribute(0, name, &index, WMT_TYPE_STRING, 0, reinterpret_cast<const BYTE*>(text.c_str()),
                                  DWORD((text.size() + 1) * sizeof(char16_t)));
    }
    header->Release();
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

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
        if (SUCCEEDED(hr) && type == major) hr = profile->RemoveStream(stream);
        stream->Release();
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

HRESULT IsSourceSizedVideoProfile(IWMProfile* profile) {
    if (!profile) return E_INVALIDARG;
    IWMProfileManager* manager = nullptr;
    if (FAILED(CreateWMProfileManager(&manager)) || !manager) return S_FALSE;
    DWORD length = 0;
    if (FAILED(manager->SaveProfile(profile, nullptr, &length)) || length == 0) {
        manager->Release();
        return S_FALSE;
    }
    auto* text = static_cast<WCHAR*>(std::calloc(size_t(length) + 1, sizeof(WCHAR)));
    if (!text) {
        manager->Release();
        return EngineFail(E_OUTOFMEMORY);
    }
    HRESULT result = S_FALSE;
    if (SUCCEEDED(manager->SaveProfile(profile, text, &length))) {
        const std::u16string t(text);
        if (t.find(u"biwidth=\"0\"") != std::u16string::npos || t.find(u"biheight=\"0\"") != std::u16string::npos)
            result = S_OK;
    }
    std::free(text);
    manager->Release();
    return result;
}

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
        } else if (media->formattype != kFormatVideoInfo || media->cbFormat < kVideoInfoMinimum || !media->pbFormat) {
            result = E_NOTIMPL;
        } else {
            std::memcpy(media->pbFormat + kVideoInfoSizeOffset, &width, sizeof width);
            std::memcpy(media->pbFormat + kVideoInfoSizeOffset + 4, &height, sizeof height);
            if (FAILED(hr = props->SetMediaType(media)) || FAILED(hr = profile->ReconfigStream(stream))) result = hr;
        }
        std::free(media);
        props->Release();
        stream->Release();
    }
    return result;
}
