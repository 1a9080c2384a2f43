// The lilv world a scan made, shared by the class factories and the objects they make, with the
// features an instance is given (the URID map and unmap and an empty options list, nothing else).
#pragma once

#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/lv2/Lv2PlugIns.h"

namespace talvo::lv2 {

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    bool Ok() const { return m_world != nullptr; }
    // Loads every bundle and describes each plug-in found.
    void Scan();
    const std::vector<PlugInDesc>& PlugIns() const { return m_descs; }
    const LilvPlugin* Plugin(size_t index) const { return index < m_plugins.size() ? m_plugins[index] : nullptr; }
    // A new instance of plug-in index, with the features we give; null when it refuses. Threads
    // that make instances take turns: lilv's world is not to be read by two at once.
    LilvInstance* Instantiate(size_t index, double rate);

    // Also for the host's own state calls; never on the audio thread.
    LV2_URID MapUri(const char* uri);
    const char* UnmapUri(LV2_URID id);
    const LV2_Feature* const* Features() const { return m_featureList; }

private:
    static LV2_URID Map(LV2_URID_Map_Handle handle, const char* uri);
    static const char* Unmap(LV2_URID_Unmap_Handle handle, LV2_URID id);
    PlugInDesc Describe(const LilvPlugin* plugin) const;

    LilvWorld* m_world = nullptr;
    std::vector<PlugInDesc> m_descs;
    std::vector<const LilvPlugin*> m_plugins;
    std::mutex m_makeLock;
    std::mutex m_mapLock;  // plug-ins map URIs while they are made, never while they run
    std::deque<std::string> m_uris;  // a deque: the texts stay where unmap showed them
    LV2_URID_Map m_map{};
    LV2_URID_Unmap m_unmap{};
    LV2_Options_Option m_options[1]{};
    LV2_Feature m_mapFeature{};
    LV2_Feature m_unmapFeature{};
    LV2_Feature m_optionsFeature{};
    const LV2_Feature* m_featureList[4]{};
};

// A new effect object of plug-in index of world, class id clsid, reached through riid.
HRESULT CreateEffect(const std::shared_ptr<World>& world, size_t index, REFIID riid, void** object);

}  // namespace talvo::lv2
