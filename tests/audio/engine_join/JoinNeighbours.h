// The engine's neighbours for the tests that open it over its real device set: the real sample
// allocator (counted), the rest as the root tests have them.
#pragma once

#include "audio/engine/EngineServices.h"
#include "audio/streams/EngineSampleAllocator.h"
#include "tests/audio/engine_root/EngineRootFakes.h"

namespace enginefakes {

struct JoinNeighbours final : IEngineNeighbours {
    HRESULT CreateAllocator(const char* name, IEngineSampleAllocator** a) override {
        ++allocators;
        return CEngineSampleAllocator::Create(name, a);
    }
    HRESULT CreateMixScheduler(IEngineMixScheduler** m) override { return fakes.CreateMixScheduler(m); }
    HRESULT GetReferenceClock(IUnknown** c) override { return fakes.GetReferenceClock(c); }
    HRESULT CreateAutomationDoc(IUnknown* share, AutomationCollections* out) override {
        return fakes.CreateAutomationDoc(share, out);
    }
    HRESULT CreateTimeStretch(IUnknown** o) override { return fakes.CreateTimeStretch(o); }
    HRESULT CreateVideo(CAudDocument* d, IUnknown** v) override { return fakes.CreateVideo(d, v); }
    HRESULT CreateFileSys(IUnknown* outer, CAudConfig* settings, IUnknown** fs) override {
        return fakes.CreateFileSys(outer, settings, fs);
    }
    void DestroyFileSys(IUnknown* fs) override { fakes.DestroyFileSys(fs); }
    HRESULT GetDataFolder(IUnknown* fs, LPWSTR buffer, LONG length) override {
        return fakes.GetDataFolder(fs, buffer, length);
    }
    HRESULT CreateRecorder(IEngineRecorder** r) override { return fakes.CreateRecorder(r); }

    FakeNeighbours fakes;
    int allocators = 0;
};

}  // namespace enginefakes
