// The user's default surround configuration, kept in the registry and given to new projects and
// to projects of older program versions.
#include <cstdlib>
#include <vector>

#include "app/AudioEngineOpen.h"
#include "app/AppRegKey.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/engine/Interfaces.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "foundation/persist/FileStream.h"
#include "platform/mfc/MemFile.h"

namespace {
constexpr const WCHAR* kSurroundKey = u"SurroundConfig";
constexpr const WCHAR* kDefaultValue = u"Default";
}  // namespace

HRESULT LoadSurroundConfigBytes(const BYTE* bytes, DWORD size, IAudConfig* settings, CSurroundConfig* into) {
    if (!into || (!bytes && size)) return E_POINTER;
    // Read into a copy first: bytes that do not read leave the configuration as it was.
    std::vector<BYTE> owned(bytes, bytes + size);
    CMemFile file(owned.data(), size);
    CFileStream stream(&file);
    CSurroundConfig loaded(settings);
    const HRESULT hr = loaded.Load(&stream);
    if (FAILED(hr)) return hr;
    *into = loaded;
    return S_OK;
}

HRESULT ReadDefaultSurroundConfig(IAudConfig* settings, CSurroundConfig* into) {
    CAppRegKey key(kSurroundKey, FALSE);
    const DWORD size = key.GetBinarySize(kDefaultValue);
    if (size == 0) return S_FALSE;
    std::vector<BYTE> bytes(size);
    if (key.ReadBinary(kDefaultValue, bytes.data(), size) != size) return S_FALSE;
    // A value that does not read is no default.
    return LoadSurroundConfigBytes(bytes.data(), size, settings, into) == S_OK ? S_OK : S_FALSE;
}

HRESULT CFenwirthMFCDoc::ApplyDefaultSurroundConfig() {
    CProjectGraph* graph = GetProjectGraph();
    if (!graph) return S_FALSE;
    IAudConfig* settings = AudConfigOf(m_audio);
    CSurroundConfig config(settings);
    const HRESULT hr = ReadDefaultSurroundConfig(settings, &config);
    if (settings) settings->Release();
    if (hr != S_OK) return S_FALSE;
    return graph->Manager().SetSurroundConfig(&config);
}

HRESULT SaveDefaultSurroundConfig(CSurroundConfig* config) {
    if (!config) return E_POINTER;
    CMemFile file(1024);
    CFileStream stream(&file);
    HRESULT hr = config->Save(&stream, FALSE);
    if (FAILED(hr)) return hr;
    const DWORD size = static_cast<DWORD>(file.GetLength());
    BYTE* bytes = file.Detach();
    CAppRegKey key(kSurroundKey, TRUE);
    const LONG written = key.WriteBinary(kDefaultValue, bytes, size);
    std::free(bytes);
    return written == 0 ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(written));
}
