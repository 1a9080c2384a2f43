// Clips over WAV files for the track tests and the track probe: a file-reference table over the
// engine's file system with a document that takes any rate.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/engine/ErrorUI.h"
#include "audio/files/DosFileSys.h"
#include "audio/files/WaveFileFactory.h"
#include "audio/files/refs/FileRef.h"
#include "platform/win/NativePath.h"
#include "tests/support/ProbeWav.h"

namespace tracktest {

// Interleaved stereo 32-bit float samples as a 44.1 kHz WAV file.
inline bool WriteStereoWav(const std::string& path, const std::vector<float>& samples) {
    probewav::Wav w = probewav::FloatWav(samples, 2);
    w.rate = 44100;
    return probewav::Write(path, w);
}

class ClipFiles {
public:
    explicit ClipFiles(const std::string& cacheDir) : m_factory(Services()), m_fs(nullptr, nullptr, m_factory) {
        std::filesystem::create_directories(cacheDir);
        m_settings.pictureDir = TalvoWidePath(cacheDir);
        m_table = std::make_unique<CFileRefTable>(m_fs, m_activity, m_settings);
    }
    ~ClipFiles() {
        m_clips.clear();
        m_table.reset();
        if (m_ui) m_ui->Release();
    }
    // A clip of the file's frames [offset, offset + length); null when the file cannot be opened.
    CAudClip* Clip(const std::string& path, LONG offset, LONG length) {
        CFileRef* ref = CFileRef::Open(*m_table, &m_doc, TalvoWidePath(path).c_str(), FALSE);
        if (!ref) return nullptr;
        m_clips.emplace_back(CreateAudClip(nullptr));
        CAudSegment s;
        s.SetFileRef(ref);
        ref->Release();
        s.fileStart = offset;
        s.length = length;
        m_clips.back()->GetImp()->InsertSegment(s, 0);
        return m_clips.back().get();
    }

    CFileRefTable& Table() { return *m_table; }
    IFileSys* FileSys() { return &m_fs; }
    IFileRefDocument* Doc() { return &m_doc; }

private:
    struct Activity final : IEngineActivity {
        BOOL IsEngineBusy() override { return FALSE; }
    };
    struct Document final : IFileRefDocument {
        BOOL AcceptSampleRate(DWORD) override { return TRUE; }
        std::u16string GetAudioFolder() override { return {}; }
        IMissingFileHandler* GetMissingFileHandler() override { return nullptr; }
    };
    WaveFileServices Services() {
        CreateErrorUI(&m_ui, nullptr);
        WaveFileServices s;
        s.errorUI = m_ui;
        s.io = &PlatformWaveFileIo();
        return s;
    }
    IErrorUI* m_ui = nullptr;
    CRiffWaveFileFactory m_factory;
    CDosFileSys m_fs;
    Activity m_activity;
    Document m_doc;
    FileRefSettings m_settings;
    std::unique_ptr<CFileRefTable> m_table;
    std::vector<std::unique_ptr<CAudClip>> m_clips;
};

}  // namespace tracktest
