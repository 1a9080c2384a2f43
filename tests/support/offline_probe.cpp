// Puts WAV files as clips on tracks and runs one offline processing command over a range or a
// clip, then writes the clips (or the new clip) as WAV files, for the tests that hold the result
// against sox.
//   offline_probe <server> <folder> plugin <gain-6|tail|mono> <clip|mix> <from> <to> <bits> <out.wav>
//                 <in.wav[:pan]>... [--law N] [--cancel N] [--fail-write N] [--channels N]
//     each input on a track of its own at frame 0 (pan -18 .. 18); clip: every clip through the
//     plug-in over [from, to) at the first clip's channel count (or N), the first track's clip
//     written; mix: the
//     tracks mixed down to stereo through the plug-in, the new clip written.
//   offline_probe - <folder> fx <gain-6|reverse|normalize-1|dc|eq-peak> <from> <to> <out.wav>
//                 <in.wav[@start]>... [--cancel N]
//     every input on one track at its start; the effect over [from, to) of the track (to -1: its
//     end); the clips written to out.wav, or out.wav.<i>.wav when there are several.
// --cancel N refuses the Nth progress call, --fail-write N fails the command's Nth file write.
// New files go to folder. Exit 0 on success, 3 after a cancel, 1 on failure (the engine's error
// printed; after a cancel or failure the clips are still written), 2 for bad arguments.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/dxframework/offline/AudAMFilterImp.h"
#include "audio/dxframework/offline/AudFxEffects.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/ErrorUI.h"
#include "audio/files/DosFileSys.h"
#include "audio/files/WaveFileFactory.h"
#include "audio/files/refs/FileRef.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "platform/com/ClassRegistry.h"
#include "platform/dshow/MediaParams.h"
#include "platform/win/NativePath.h"
#include "tests/audio/files/WaveFileFixture.h"
#include "tests/plugins/GainFilterIds.h"
#include "tests/support/ProbeRegister.h"

namespace {

struct Activity final : IEngineActivity {
    BOOL IsEngineBusy() override { return FALSE; }
};

struct Document final : IFileRefDocument {
    DWORD rate = 0;
    std::u16string folder;
    BOOL AcceptSampleRate(DWORD r) override {
        if (rate == 0) rate = r;
        return rate == r;
    }
    std::u16string GetAudioFolder() override { return folder; }
    IMissingFileHandler* GetMissingFileHandler() override { return nullptr; }
};

struct Names final : IAudFxFileNames {
    std::u16string folder;
    int next = 0;
    BOOL MakeFileName(LONG kind, LPCWSTR, LPCWSTR, std::u16string* path) override {
        do {
            *path = folder + u"/new-" + TalvoWidePath(std::to_string(kind) + "-" + std::to_string(next++)) + u".wav";
        } while (std::filesystem::exists(TalvoNativePath(*path)));
        return TRUE;
    }
};

struct Progress final : CAudProgressAdvise {
    int calls = 0;
    int stopAt = 0;
    BOOL OnProgress(LONG, LONG range, LPCWSTR, LPCWSTR, DWORD) override {
        if (range == 0) return TRUE;
        return ++calls != stopAt;
    }
};

int Fail(const char* what) {
    std::fprintf(stderr, "offline_probe: %s (0x%08X)\n", what, unsigned(PeekLastEngineErrorWord()));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 8) {
        std::fprintf(stderr, "usage: see the head of offline_probe.cpp\n");
        return 2;
    }
    const std::string server = argv[1], folder = argv[2], command = argv[3];
    std::vector<std::string> args(argv + 4, argv + argc);
    LONG law = 0;
    LONG cancelAt = 0, failWrite = 0, channelsAsked = 0;
    for (size_t i = 0; i + 1 < args.size();) {
        if (args[i] == "--law" || args[i] == "--cancel" || args[i] == "--fail-write" || args[i] == "--channels") {
            (args[i] == "--law" ? law : args[i] == "--cancel" ? cancelAt : args[i] == "--fail-write" ? failWrite : channelsAsked) =
                LONG(std::atoi(args[i + 1].c_str()));
            args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
        } else {
            ++i;
        }
    }

    IErrorUI* ui = nullptr;
    if (FAILED(CreateErrorUI(&ui, nullptr))) return Fail("no error object");
    WaveFileServices services;
    services.errorUI = ui;
    wavefiletest::FaultyIo io;
    services.io = &io;
    LONG writes = 0;
    auto injectFailure = [&](bool on) {
        if (!on || failWrite <= 0) io.failWhen = nullptr;
        else io.failWhen = [&](const wavefiletest::FileOp& op) { return op.kind == wavefiletest::FileOp::Write && ++writes == failWrite; };
    };
    CRiffWaveFileFactory factory(services);
    CDosFileSys fs(nullptr, nullptr, factory);
    Activity activity;
    FileRefSettings settings;
    settings.pictureDir = TalvoWidePath(folder);
    Document document;
    document.folder = TalvoWidePath(folder);
    Names names;
    names.folder = TalvoWidePath(folder);
    Progress progress;
    progress.stopAt = cancelAt;
    int status = 0;
    {
        CFileRefTable table(fs, activity, settings, nullptr);
        std::vector<std::unique_ptr<aud::CAudTrack>> tracks;
        std::vector<std::unique_ptr<CAudClip>> clips;
        // A clip over the whole file at start on track.
        auto place = [&](const std::string& path, aud::CAudTrack& track, LONG start) -> bool {
            CFileRef* ref = CFileRef::Open(table, &document, TalvoWidePath(path).c_str(), FALSE);
            if (!ref) return false;
            std::unique_ptr<CAudClip> clip(CreateAudClip());
            CAudSegment s;
            s.SetFileRef(ref);
            ref->Release();
            s.length = ref->GetFile()->GetLength();
            if (!clip || !clip->GetImp()->InsertSegment(s, 0)) return false;
            track.PlaceClip(start, clip.get(), nullptr, nullptr, FALSE);
            clips.push_back(std::move(clip));
            return true;
        };
        auto write = [&](CAudClip& clip, const std::string& path) {
            return clip.WriteToWaveFile(&fs, 0, TalvoWidePath(path).c_str(), 0, 0, nullptr) != FALSE;
        };
        PlugInRun run;
        run.fileSys = &fs;
        run.files = &table;
        run.document = &document;
        run.names = &names;
        run.progress = &progress;
        run.panLaw = law;

        if (command == "plugin" && args.size() >= 7) {
            const std::string kind = args[0], mode = args[1];
            const LONG from = LONG(std::atol(args[2].c_str())), to = LONG(std::atol(args[3].c_str()));
            run.targetBits = LONG(std::atoi(args[4].c_str()));
            const std::string out = args[5];
            const CLSID* cls = kind == "gain-6" ? &kParamGainFilterClass
                               : kind == "tail" ? &kTailFilterClass
                               : kind == "mono" ? &kMonoOutFilterClass
                                                : nullptr;
            if (!cls || (mode != "clip" && mode != "mix")) return 2;
            if (!probereg::Register(*cls, server)) return Fail("registry store refused the server");
            std::vector<aud::CAudTrack*> selected;
            for (size_t i = 6; i < args.size(); ++i) {
                std::string path = args[i];
                float pan = 0;
                const auto colon = path.rfind(':');
                if (colon != std::string::npos) {
                    pan = std::strtof(path.c_str() + colon + 1, nullptr);
                    path.resize(colon);
                }
                tracks.push_back(std::make_unique<aud::CAudTrack>());
                tracks.back()->SetPan(pan);
                if (!place(path, *tracks.back(), 0)) return Fail("cannot open an input");
                selected.push_back(tracks.back().get());
            }
            if (selected.empty()) return 2;
            const WAVEFORMATEX* f = clips[0]->GetImp()->GetWaveFormat();
            run.sampleRate = f ? LONG(f->nSamplesPerSec) : 48000;
            IBaseFilter* plugIn = nullptr;
            if (FAILED(CoCreateInstance(*cls, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&plugIn))))
                return Fail("cannot make the plug-in");
            if (kind == "gain-6") {
                IMediaParams* params = nullptr;
                if (FAILED(plugIn->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params))) || !params)
                    return Fail("the gain has no parameters");
                params->SetParam(0, float(std::pow(10.0, -6.0 / 20.0)));
                params->Release();
            }
            std::unique_ptr<CAudClip> made;
            {
                CAudAMFilterImp command(run, plugIn);
                const LONG channels = channelsAsked ? channelsAsked : clips[0]->GetChannelCount();
                injectFailure(true);
                // The mix-down's clip goes to a track of its own; the tracks it reads keep theirs.
                aud::CAudTrack destination;
                std::vector<LONG> kept;
                for (aud::CAudTrack* t : selected) kept.push_back(t->Clips().GetCount());
                const BOOL ok = command.ProcessSelection(selected, from, to, mode == "mix" ? 2 : channels == 2 ? 1 : 0,
                                                         mode == "mix" ? &destination : nullptr);
                injectFailure(false);
                made.reset(command.ReleaseNewClip());
                if (!ok) status = command.IsCancelled() ? 3 : Fail("the command failed");
                for (size_t t = 0; status == 0 && t < selected.size(); ++t)
                    if (selected[t]->Clips().GetCount() != kept[t]) status = Fail("a track read was written");
                if (status == 0 && (made ? 1 : 0) != destination.Clips().GetCount())
                    status = Fail("the new clip is not on the destination");
                destination.RemoveAllClips();
            }
            plugIn->Release();
            // Written after a failure too: the tests see that the clip is as it was.
            CAudClip* result = mode == "mix" ? made.get() : clips[0].get();
            if ((result || status == 0) && (!result || !write(*result, out)) && status == 0) status = Fail("cannot write the result");
            for (auto& t : tracks) t->RemoveAllClips();
        } else if (command == "fx" && args.size() >= 5) {
            const std::string effect = args[0];
            const LONG from = LONG(std::atol(args[1].c_str())), to = LONG(std::atol(args[2].c_str()));
            const std::string out = args[3];
            tracks.push_back(std::make_unique<aud::CAudTrack>());
            for (size_t i = 4; i < args.size(); ++i) {
                std::string path = args[i];
                LONG start = 0;
                const auto at = path.rfind('@');
                if (at != std::string::npos) {
                    start = LONG(std::atol(path.c_str() + at + 1));
                    path.resize(at);
                }
                if (!place(path, *tracks[0], start)) return Fail("cannot open an input");
            }
            GainParams gain;
            gain.leftToLeft = gain.rightToRight = -6;
            NormalizeParams normalize;
            normalize.targetDb = -1;
            RemoveDcParams dc;
            const EqBand peak[] = {{3, 0, 1000, 0, 1, 6, 0}, {0, 0, 0, 0, 0, 0, 0}};
            const WAVEFORMATEX* f = clips[0]->GetImp()->GetWaveFormat();
            std::unique_ptr<CAudFx> fx;
            if (effect == "gain-6") fx = std::make_unique<CAudFxGain>(&gain);
            else if (effect == "reverse") fx = std::make_unique<CAudFxReverse>();
            else if (effect == "normalize-1") fx = std::make_unique<CAudFxNormalize>(&normalize);
            else if (effect == "dc") fx = std::make_unique<CAudFxRemoveDc>(&dc);
            else if (effect == "eq-peak") fx = std::make_unique<CAudFxEq>(f ? LONG(f->nSamplesPerSec) : 48000, peak);
            else return 2;
            injectFailure(true);
            const BOOL ok = fx->Apply(run, *tracks[0], nullptr, from, to);
            injectFailure(false);
            if (!ok) status = fx->IsCancelled() ? 3 : Fail("the effect failed");
            for (size_t i = 0; i < clips.size(); ++i)
                if (!write(*clips[i], clips.size() == 1 ? out : out + "." + std::to_string(i) + ".wav") && status == 0)
                    status = Fail("cannot write a clip");
            tracks[0]->RemoveAllClips();
        } else {
            return 2;
        }
    }
    ui->Release();
    return status;
}
