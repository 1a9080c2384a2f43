// The machine the program's engine benchmarks run on: a folder of their own (settings, data,
// the virtual output's file), the engine's settings, the virtual devices, and the automation
// server registered as the program's set-up does.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "model/SeqEngineSettings.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/Module.h"
#include "platform/win/NativePath.h"
#include "platform/win/Resource.h"
#include "resources/Resources.h"

namespace benchmachine {

// The benchmark's folder, made at the first call ("." when it cannot be).
inline std::string Folder(const char* name) {
    static std::string dir = [name] {
        std::string tmpl = (std::filesystem::temp_directory_path() / (std::string("talvo-") + name + "-XXXXXX")).string();
        const char* made = mkdtemp(tmpl.data());
        return std::string(made ? made : ".");
    }();
    return dir;
}

// The settings folder, the engine's settings and the virtual devices, as a saved project has them.
inline bool SetUpMachine(const std::string& dir) {
    namespace fs = std::filesystem;
    setenv("TALVO_HOME", (dir + "/home").c_str(), 1);
    fs::create_directories(dir + "/home");
    fs::create_directories(dir + "/data");
    fs::create_directories(dir + "/outside");
    std::ofstream(dir + "/AUD.INI") << "[Wave]\nProfiledMME=1\nProfiledKS=1\nDefaultSampleRate=44100\nBitsPerSample=16\n"
                                       "LatencyMsec=50\n[Aud]\nDataDir=" << dir << "/data\n";
    static const std::u16string seqIni = TalvoWidePath(dir + "/REDOZO.INI");
    SetSeqSettingsPath(seqIni.c_str());
    TalvoWaveDevice out;
    out.name = u"Virtual Out";
    out.wavPath = dir + "/out.wav";
    TalvoWaveDevice in;
    in.name = u"Virtual In";
    TalvoWaveSetup setup;
    setup.outputs = {out};
    setup.inputs = {in};
    return TalvoWaveSetVirtualDevices(setup);
}

// The automation server registered as the program's set-up does.
struct Server {
    explicit Server(const char16_t* path) : module(LoadLibraryW(path)) { registered = Call("DllRegisterServer") == S_OK; }
    ~Server() {
        Call("DllUnregisterServer");
        if (module) FreeLibrary(module);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    HRESULT Call(const char* name) {
        auto* entry = module ? reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, name)) : nullptr;
        return entry ? entry() : E_FAIL;
    }
    HMODULE module;
    bool registered = false;
};

// The program's resource library for the benchmark's run, as the program loads it; let go when
// this goes.
struct Resources {
    Resources() : module((TalvoRegisterResources(), LoadLibraryW(u"ZIZIZU14.dll"))) {
        if (module) AfxSetResourceHandle(module);
    }
    ~Resources() {
        if (!module) return;
        AfxSetResourceHandle(nullptr);
        FreeLibrary(module);
    }
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;
    HMODULE module;
};

}  // namespace benchmachine
