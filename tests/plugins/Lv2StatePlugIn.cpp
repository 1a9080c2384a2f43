// An LV2 effect for the tests, with the state extension: one mono audio path, a "mode" list
// (0 pass, 1 NaN, 2 denormals, 3 the count), and a count of the runs it has made that it keeps as
// its own state (a 32-bit integer property) and, in mode 3, plays as its output. Its description
// is written by the test into a bundle of its own. Links nothing of ours.
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr char kUri[] = "urn:talvo-test:state";
constexpr char kCountKey[] = "urn:talvo-test:state#count";
constexpr char kIntType[] = "http://lv2plug.in/ns/ext/atom#Int";

struct Effect {
    const float* mode = nullptr;
    const float* in = nullptr;
    float* out = nullptr;
    int32_t count = 0;
    LV2_URID countKey = 0, intType = 0;
};

LV2_Handle Instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const* features) {
    const LV2_URID_Map* map = nullptr;
    for (int i = 0; features && features[i]; ++i)
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) map = static_cast<const LV2_URID_Map*>(features[i]->data);
    if (!map) return nullptr;
    Effect* e = new (std::nothrow) Effect;
    if (!e) return nullptr;
    e->countKey = map->map(map->handle, kCountKey);
    e->intType = map->map(map->handle, kIntType);
    return e;
}

void Connect(LV2_Handle h, uint32_t port, void* data) {
    Effect* e = static_cast<Effect*>(h);
    if (port == 0) e->mode = static_cast<const float*>(data);
    if (port == 1) e->in = static_cast<const float*>(data);
    if (port == 2) e->out = static_cast<float*>(data);
}

void Run(LV2_Handle h, uint32_t frames) {
    Effect* e = static_cast<Effect*>(h);
    const int mode = e->mode ? int(*e->mode) : 0;
    for (uint32_t i = 0; i < frames; ++i) {
        float v = e->in[i];
        if (mode == 1) v = std::numeric_limits<float>::quiet_NaN();
        if (mode == 2) v = 1e-40f;
        if (mode == 3) v = float(e->count);
        e->out[i] = v;
    }
    ++e->count;
}

void Cleanup(LV2_Handle h) { delete static_cast<Effect*>(h); }

LV2_State_Status Save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*) {
    Effect* e = static_cast<Effect*>(h);
    return store(handle, e->countKey, &e->count, sizeof(e->count), e->intType, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                         const LV2_Feature* const*) {
    Effect* e = static_cast<Effect*>(h);
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void* value = retrieve(handle, e->countKey, &size, &type, &flags);
    if (!value || size != sizeof(int32_t) || type != e->intType) return LV2_STATE_ERR_NO_PROPERTY;
    std::memcpy(&e->count, value, sizeof(int32_t));
    return LV2_STATE_SUCCESS;
}

const void* Extension(const char* uri) {
    static const LV2_State_Interface state = {Save, Restore};
    return std::strcmp(uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

const LV2_Descriptor kDescriptor = {kUri, Instantiate, Connect, nullptr, Run, nullptr, Cleanup, Extension};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
