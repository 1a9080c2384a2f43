/*
 * Copies a plug-in's state between its IPersistStream and a byte vector by way of a temporary
 * memory stream. Saving measures the stream before it allocates the vector; loading fills the
 * stream and rewinds it before the plug-in reads.
 */
#include "audio/fx/PlugInState.h"

#include "platform/com/Persist.h"
#include "platform/com/Stream.h"

HRESULT SavePlugInState(IUnknown* object, std::vector<BYTE>* bytes, ULONGLONG maxBytes) {
    if (!bytes) return E_POINTER;
    bytes->clear();
    IPersistStream* persist = nullptr;
    if (!object || FAILED(object->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) || !persist)
        return S_FALSE;
    IStream* stream = nullptr;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    // TRUE asks the object to clear its dirty flag, so it may regard itself as saved after this
    // call.
    if (SUCCEEDED(hr)) hr = persist->Save(stream, TRUE);
    persist->Release();
    if (SUCCEEDED(hr)) {
        LARGE_INTEGER zero{};
        ULARGE_INTEGER end{};
        hr = stream->Seek(zero, STREAM_SEEK_END, &end);
        // Checked before the resize, so an oversized state is not copied into the vector.
        if (SUCCEEDED(hr) && end.QuadPart > maxBytes) hr = E_OUTOFMEMORY;
        if (SUCCEEDED(hr)) hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        if (SUCCEEDED(hr)) {
            bytes->resize(size_t(end.QuadPart));
            ULONG got = 0;
            if (!bytes->empty()) hr = stream->Read(bytes->data(), ULONG(bytes->size()), &got);
            if (SUCCEEDED(hr) && got != bytes->size()) hr = E_FAIL;
        }
    }
    if (stream) stream->Release();
    // A caller sees either the whole state or no bytes, not a part of one.
    if (FAILED(hr)) bytes->clear();
    return hr;
}

HRESULT LoadPlugInState(IUnknown* object, const std::vector<BYTE>& bytes) {
    IPersistStream* persist = nullptr;
    if (!object || FAILED(object->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) || !persist)
        return E_NOINTERFACE;
    IStream* stream = nullptr;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    ULONG put = 0;
    LARGE_INTEGER zero{};
    // An empty state skips the write, yet the object's Load still runs, over an empty stream.
    if (SUCCEEDED(hr) && !bytes.empty()) hr = stream->Write(bytes.data(), ULONG(bytes.size()), &put);
    // Without the rewind Load would start at the end of the bytes just written.
    if (SUCCEEDED(hr)) hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr)) hr = persist->Load(stream);
    if (stream) stream->Release();
    persist->Release();
    return hr;
}
