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

HRESULT CFenwirthMFCDoc::ApplyDefaultSurroundConfig() {
    CProjectGraph* graph = GetProjectGraph();
    if (!graph) return S_FALSE;
    CAppRegKey key(kSurroundKey, FALSE);
    const DWORD size = key.GetBinarySize(kDefaultValue);
    if (size == 0) return S_FALSE;
    std::vector<BYTE> bytes(size);
    if (key.ReadBinary(kDefaultValue, bytes.data(), size) != size) return S_FALSE;
    CMemFile file(bytes.data(), size);
    CFileStream stream(&file);
    IAudConfig* settings = AudConfigOf(m_audio);
    CSurroundConfig config(settings);
    if (settings) settings->Release();
    // A value that does not read leaves the project as it was.
    HRESULT hr = config.Load(&stream);
    if (FAILED(hr)) return S_FALSE;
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
