// Feeds arbitrary bytes to the readers of a clip's own chunks: the clip object (alone, and on an
// audio clip of a project with stand-in clip effects, whose bin reads its own child), the loop settings
// of an audio loop of four slices (with their markers and per-slice records) and the slice
// markers alone, and a strip's freeze record. Any outcome but a crash, a sanitizer report or a hang is fine.
#include <cstdint>

#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/FreezePersist.h"
#include "model/LoopMarkerManager.h"
#include "model/Stream.h"
#include "model/StreamLoopRemix.h"
#include "tests/model/FakeClipEffects.h"
#include "tests/model/FakeNeighbours.h"
#include "tests/model/FakeStreamNeighbours.h"

#include "FuzzStreams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (ComPtr<IStream> in = FuzzStreamOver(data, size)) {
        IClip* clip = nullptr;
        if (SUCCEEDED(CClip::Create(&clip, 0))) {
            dynamic_cast<CClip*>(clip)->GetPersistFace()->Load(in.Get());
            clip->Release();
        }
    }
    if (ComPtr<IStream> in = FuzzStreamOver(data, size)) {
        clipfx::FakeClipEngine engine;
        ProjectServices services;
        services.clipEffects = &engine;
        FakeClipProject p(services);
        if (CStream* s = p.NewClip()) {
            FakeAudEvent audio(11025);
            CEvent wave;
            if (wave.InitAsAudio(&audio)) s->AppendEvent(wave);
            IClip* clip = nullptr;
            if (SUCCEEDED(s->GetClip(&clip)) && clip) {
                dynamic_cast<CClip*>(clip)->GetPersistFace()->Load(in.Get());
                clip->Release();
            }
        }
    }
    if (ComPtr<IStream> in = FuzzStreamOver(data, size)) {
        FakeClipProject p;
        CStream* s = p.NewClip();
        for (LONG i = 0; s && i < 4; ++i) {
            FakeAudEvent audio(11025);
            CEvent wave;
            if (wave.InitAsAudio(&audio)) {
                wave.SetTicks(i * 480);
                s->AppendEvent(wave);
            }
        }
        if (CStreamLoopRemix* r = s ? s->GetLoopRemix() : nullptr) {
            r->EnableBeatMode(2);
            r->Load(in.Get());
        }
    }
    if (ComPtr<IStream> in = FuzzStreamOver(data, size)) {
        CLoopMarkerManager markers;
        markers.Load(in.Get());
    }
    if (ComPtr<IStream> in = FuzzStreamOver(data, size)) {
        CFreezePersist freeze;
        freeze.Load(in.Get());
    }
    return 0;
}
