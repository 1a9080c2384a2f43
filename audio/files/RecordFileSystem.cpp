/*
 * Gives the recorder its files by wrapping a RIFF wave file object, and works out their names,
 * folder and free space. CreateRecordFile hands out an opened wrapper, on which SetFormat comes
 * first, then Write, then CloseAndRelease, since the wave file takes no frames before it has a
 * format. MakeRecordFileName and GetFreeBytes ask for the document at each call and go through
 * Folder, which falls back to the default folder.
 */
#include "audio/files/RecordFileSystem.h"

#include <filesystem>
#include <system_error>

#include "audio/engine/AudDocument.h"
#include "audio/engine/AudioFileName.h"
#include "audio/files/Interfaces.h"
#include "audio/files/WaveFile.h"
#include "platform/mm/WaveFormat.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"

namespace {

// Holds one reference to the wave file, dropped in the destructor. CloseAndRelease deletes the
// object, so it must come from new and must not be touched after that call.
class CWaveRecordFile final : public IRecordFile {
public:
    explicit CWaveRecordFile(const WaveFileServices& services) : m_file(new CRiffWaveFile(services)) {}
    ~CWaveRecordFile() { m_file->Release(); }
    CWaveRecordFile(const CWaveRecordFile&) = delete;
    CWaveRecordFile& operator=(const CWaveRecordFile&) = delete;

    HRESULT Open(LPCWSTR path) { return m_file->Open(path, AUDFILE_CREATE, 0, 0); }
    HRESULT SetFormat(const RecordFormat& format) override {
        WAVEFORMATEX f{};
        f.wFormatTag = format.floating ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
        f.nChannels = WORD(format.channels);
        f.nSamplesPerSec = DWORD(format.sampleRate);
        f.wBitsPerSample = WORD(format.bits);
        f.nBlockAlign = WORD(format.BlockAlign());
        // Bytes per second are rate times frame size: blocks of 4 bytes at 48000 frames give
        // 192000.
        f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
        return m_file->WriteHeader(&f);
    }
    LONG Write(const void* frames, LONG count) override { return m_file->Write(frames, count); }
    HRESULT CloseAndRelease() override {
        const HRESULT hr = m_file->IsOpen() ? m_file->Close() : S_OK;
        delete this;
        return hr;
    }

private:
    CRiffWaveFile* m_file;
};

}  // namespace

// The pointer is captured as it stands, so the document must live as long as this object is used.
CWaveRecordFileSystem::CWaveRecordFileSystem(const WaveFileServices& services, const CAudDocument* document,
                                             std::function<std::u16string(LONG)> trackName)
    : CWaveRecordFileSystem(services, std::function<const CAudDocument*()>([document] { return document; }),
                            std::move(trackName)) {}

CWaveRecordFileSystem::CWaveRecordFileSystem(const WaveFileServices& services,
                                             std::function<const CAudDocument*()> document,
                                             std::function<std::u16string(LONG)> trackName)
    : m_services(services), m_document(std::move(document)), m_trackName(std::move(trackName)) {}

HRESULT CWaveRecordFileSystem::CreateRecordFile(LPCWSTR path, IRecordFile** file) {
    if (!file || !path) return E_POINTER;
    *file = nullptr;
    auto* f = new CWaveRecordFile(m_services);
    const HRESULT hr = f->Open(path);
    if (FAILED(hr)) {
        // Deletes the wrapper; the caller gets the error of the open, not of this close, and *file
        // stays null.
        f->CloseAndRelease();
        return hr;
    }
    *file = f;
    return S_OK;
}

HRESULT CWaveRecordFileSystem::DeleteRecordFile(LPCWSTR path) {
    if (!path) return E_POINTER;
    IWaveFileIo& io = m_services.io ? *m_services.io : PlatformWaveFileIo();
    return io.Remove(path) ? S_OK : E_FAIL;
}

std::u16string CWaveRecordFileSystem::Folder(const CAudDocument* document) const {
    std::u16string folder = document && document->GetDataFolder() ? document->GetDataFolder() : u"";
    if (folder.empty() && m_defaultFolder) folder = m_defaultFolder();
    return folder;
}

HRESULT CWaveRecordFileSystem::GetFreeBytes(LPCWSTR folder, ULONGLONG* bytes) {
    if (!bytes) return E_POINTER;
    const CAudDocument* document = m_document ? m_document() : nullptr;
    const std::u16string where = folder && folder[0] ? std::u16string(folder) : Folder(document);
    // The stored folder is in the project's own form: translated here, at the file system.
    const std::string path = !where.empty() ? TalvoNativePath(where.c_str()) : std::string(".");
    std::error_code error;
    // The available count is what an ordinary process may use, which can be less than the free
    // space. On an error *bytes is left untouched.
    const std::filesystem::space_info space = std::filesystem::space(path, error);
    if (error) return E_FAIL;
    *bytes = ULONGLONG(space.available);
    return S_OK;
}

HRESULT CWaveRecordFileSystem::MakeRecordFileName(LONG recordInput, std::u16string* path) {
    if (!path) return E_POINTER;
    const CAudDocument* document = m_document ? m_document() : nullptr;
    if (!document) return E_UNEXPECTED;
    const std::u16string track = m_trackName ? m_trackName(recordInput) : std::u16string();
    // The request holds plain pointers into track and folder, so both strings must stay alive
    // until MakeAudioFileName returns.
    AudioFileNameRequest request;
    request.kind = 2;
    request.trackName = track.empty() ? nullptr : track.c_str();
    const std::u16string folder = Folder(document);
    // Checked before the name is made, so a missing folder leaves *path and the name counter
    // alone.
    if (folder.empty()) return E_FAIL;
    request.folder = folder.c_str();
    *path = MakeAudioFileName(*document, request, &m_nameCounter);
    return path->empty() ? E_FAIL : S_OK;
}
