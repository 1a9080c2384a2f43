// The program in a benchmark's own process on the headless display: its resource library, the
// application object with the project services, the main frame and the project template, and a
// song the benchmark writes, opened as a project. Each window benchmark builds its scene on this
// and takes the window it measures from the main frame.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/documents/FenwirthDoc.h"
#include "app/ProjectHostParts.h"
#include "app/ProjectEngineObjects.h"
#include "app/ProjectStripLink.h"
#include "app/documents/FenwirthDocTemplate.h"
#include "bench/BenchHost.h"
#include "platform/user/Message.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "projectfiles/ProjectOpen.h"
#include "tests/app_audio/ProgramFileFormats.h"

namespace benchui {

struct ProgramScene {
    HMODULE library = nullptr;
    // An open audio engine for the program (set before Open), whose projects then have an audio
    // graph; none by default.
    CAppAudioEngine* audio = nullptr;
    std::unique_ptr<CProjectEngineObjects> audioEngine;
    CProjectEngineObjects engine;
    CProjectTrackLink link;
    // Every project of the program has a per-project host (its remote-control connections go into
    // the native file, which is not written without them).
    CProjectHostParts hostParts;
    // The strips' engine side: each has a freeze state and an input filter, which the native file
    // holds.
    CProjectStripLink stripLink;
    // The file formats as the program composes them: a native save gathers the project's metrics.
    ProgramFileFormats formats;
    ProjectServices services;
    CStartupTrace trace;
    std::unique_ptr<CFenwirthApp> app;
    CMainFrame* main = nullptr;
    std::string song;
    // What went wrong when Open answered false.
    std::string why = "the resource library did not load";

    // The project of the active window; null when none is open.
    CFenwirthDoc* ActiveDocument() const {
        auto* frame = main ? dynamic_cast<CFrameWnd*>(main->MDIGetActive()) : nullptr;
        return frame ? dynamic_cast<CFenwirthDoc*>(frame->GetActiveDocument()) : nullptr;
    }

    // The program up to an open project: write(path) writes the song into the temporary folder
    // under name; registered runs on the application before its main frame loads.
    bool Open(const std::string& name, const std::function<bool(const std::string&)>& write,
              const std::function<void(CFenwirthApp&)>& registered = {}) {
        library = LoadLibraryW(TALVO_RESOURCE_LIBRARY);
        if (!library) return false;
        AfxSetResourceHandle(library);
        if (audio) audioEngine = std::make_unique<CProjectEngineObjects>(audio);
        services.engineObjects = audioEngine ? audioEngine.get() : &engine;
        services.trackLink = &link;
        services.hostParts = &hostParts;
        services.stripLink = &stripLink;
        services.projectFiles = &formats.formats;
        app = std::make_unique<CFenwirthApp>(nullptr, &trace, audio, services);
        if (registered) registered(*app);
        main = new CMainFrame;
        app->m_pMainWnd = main;
        why = "no main frame";
        if (!main->LoadFrame(156, 0x00CF8000)) return false;
        auto* tmpl = new CFenwirthDocTemplate;
        app->AddDocTemplate(tmpl);
        song = "/tmp/" + name + "_" + std::to_string(getpid()) + ".mid";
        why = "the song was not written";
        if (!write(song)) return false;
        const std::u16string wide(song.begin(), song.end());
        why = "the song did not open";
        if (!tmpl->OpenDocumentFile(wide.c_str())) return false;
        Pump();
        why.clear();
        return true;
    }

    ~ProgramScene() {
        if (app) {
            app->CloseAllDocuments(TRUE);
            if (app->m_pMainWnd) app->m_pMainWnd->DestroyWindow();
            app.reset();
        }
        MSG quit;
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        if (!song.empty()) std::remove(song.c_str());
        if (library) FreeLibrary(library);
    }
};

// A variable-length number of a MIDI file.
inline void PutVarLen(std::vector<unsigned char>* out, unsigned v) {
    unsigned char bytes[5];
    int n = 0;
    do {
        bytes[n++] = static_cast<unsigned char>(v & 0x7F);
        v >>= 7;
    } while (v);
    while (n--) out->push_back(static_cast<unsigned char>(bytes[n] | (n ? 0x80 : 0)));
}

// The header of a format 1 file of that many tracks at ppq ticks a quarter.
inline std::vector<unsigned char> SmfHeader(int tracks, int ppq) {
    return {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, static_cast<unsigned char>(tracks >> 8),
            static_cast<unsigned char>(tracks & 0xFF), static_cast<unsigned char>(ppq >> 8),
            static_cast<unsigned char>(ppq & 0xFF)};
}

// A track chunk of the events (the end of track already among them) appended to the file.
inline void AppendTrackChunk(std::vector<unsigned char>* file, const std::vector<unsigned char>& body) {
    const unsigned n = static_cast<unsigned>(body.size());
    file->insert(file->end(), {'M', 'T', 'r', 'k', static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                               static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
    file->insert(file->end(), body.begin(), body.end());
}

// The bytes whole on the disk when it returns.
inline bool WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

// A format 1 song file of that many tracks, each with one note, whole on the disk when it returns.
inline bool WriteNoteSong(const std::string& path, int tracks) {
    std::vector<unsigned char> f = SmfHeader(tracks, 96);
    for (int t = 0; t < tracks; ++t) {
        const unsigned char key = static_cast<unsigned char>(36 + t % 60);
        AppendTrackChunk(&f, {0, 0x90, key, 100, 96, 0x80, key, 0, 0, 0xFF, 0x2F, 0});
    }
    return WriteFileBytes(path, f);
}

// The benchmarks run on one scene, made once the library has read its arguments and gone before it
// shuts down; 'scene' points at it while they run.
template <class Scene>
int RunOnScene(int argc, char** argv, Scene*& scene) {
    benchmark::Initialize(&argc, argv);
    scene = new Scene;
    benchmark::RunSpecifiedBenchmarks();
    delete scene;
    scene = nullptr;
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchui
