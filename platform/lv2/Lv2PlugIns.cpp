/*
 * Finds the LV2 plug-ins installed on the machine and offers each usable one as a COM class, with
 * a row in the registry under a given category. DeferredRegistration waits until a class id that
 * could belong to a plug-in is asked for, then runs RegisterPlugIns, which has a World scan and
 * describe the plug-ins. A plug-in's position in the World's lists is its handle from then on: the
 * class factory keeps that index and passes it on when an effect is created. The factories and the
 * Registration share the World, and destroying the Registration takes back the class objects and
 * the rows.
 */
#include "platform/lv2/Lv2PlugIns.h"

#include <dlfcn.h>
#include <lv2/core/lv2.h>
#include <lv2/port-props/port-props.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "platform/com/ClassRegistry.h"
#include "platform/lv2/Lv2World.h"
#include "platform/win/Debug.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"

namespace talvo::lv2 {

// The id is a pure function of the URI, so a plug-in has the same CLSID on every run and on every
// machine. The name is hashed without a terminating zero. Changing the name space or the bytes
// hashed would change every id and break whatever has stored one.
CLSID ClassIdOfUri(const std::string& uri) {
    // The URL name space of RFC 4122.
    static const uuid_t kUrlSpace = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                                     0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
    uuid_t id{};
    uuid_generate_sha1(id, kUrlSpace, uri.data(), uri.size());
    // The UUID's bytes are big-endian; a GUID keeps its first three fields as numbers.
    CLSID c{};
    // Put together by shifts, so the result doesn't depend on the machine's byte order: bytes 6b
    // a7 b8 11 9d ad give Data1 0x6ba7b811 and Data2 0x9dad. Data4 is a byte array and is copied
    // as it stands.
    c.Data1 = (DWORD(id[0]) << 24) | (DWORD(id[1]) << 16) | (DWORD(id[2]) << 8) | DWORD(id[3]);
    c.Data2 = WORD((id[4] << 8) | id[5]);
    c.Data3 = WORD((id[6] << 8) | id[7]);
    std::copy(id + 8, id + 16, c.Data4);
    return c;
}

namespace {

// A null node, or one that is neither a string nor a literal, gives an empty string. Callers rely
// on that to fall back to a URI or a symbol.
std::u16string Text16(const LilvNode* node) {
    const char* s = node && (lilv_node_is_string(node) || lilv_node_is_literal(node)) ? lilv_node_as_string(node) : nullptr;
    return s ? Utf8ToUtf16(s) : std::u16string();
}

// Falls back for a missing node, for one that isn't a number, and for infinity or NaN, so ranges
// built from the result are finite as long as the fallback is.
float Number(const LilvNode* node, float otherwise) {
    if (!node || !(lilv_node_is_float(node) || lilv_node_is_int(node))) return otherwise;
    const float v = lilv_node_as_float(node);
    return std::isfinite(v) ? v : otherwise;
}

}  // namespace

// The features hold pointers to members of this object and the handles hold this, so a World must
// stay at one address while a plug-in instance can use them.
World::World() : m_world(lilv_world_new()) {
    m_map.handle = this;
    m_map.map = &World::Map;
    m_unmap.handle = this;
    m_unmap.unmap = &World::Unmap;
    m_mapFeature = {LV2_URID__map, &m_map};
    m_unmapFeature = {LV2_URID__unmap, &m_unmap};
    m_optionsFeature = {LV2_OPTIONS__options, m_options};
    m_featureList[0] = &m_mapFeature;
    m_featureList[1] = &m_unmapFeature;
    m_featureList[2] = &m_optionsFeature;
    // LV2 feature lists end with a null pointer; without it a plug-in would read past the array.
    m_featureList[3] = nullptr;
}

World::~World() {
    if (m_world) lilv_world_free(m_world);
}

LV2_URID World::Map(LV2_URID_Map_Handle handle, const char* uri) { return static_cast<World*>(handle)->MapUri(uri); }

const char* World::Unmap(LV2_URID_Unmap_Handle handle, LV2_URID id) { return static_cast<World*>(handle)->UnmapUri(id); }

// An id is the position in m_uris plus one, because LV2 reserves 0 for failure: the first URI gets
// 1, the second 2, and the first asked for again gets 1 once more. Entries must never be removed
// or reordered, since plug-ins keep the ids they were given.
LV2_URID World::MapUri(const char* uri) {
    if (!uri) return 0;
    std::lock_guard<std::mutex> hold(m_mapLock);
    for (size_t i = 0; i < m_uris.size(); ++i)
        if (m_uris[i] == uri) return LV2_URID(i + 1);
    m_uris.emplace_back(uri);
    return LV2_URID(m_uris.size());
}

const char* World::UnmapUri(LV2_URID id) {
    std::lock_guard<std::mutex> hold(m_mapLock);
    // Both 0 and ids never handed out give null.
    return id >= 1 && id <= m_uris.size() ? m_uris[id - 1].c_str() : nullptr;
}

LilvInstance* World::Instantiate(size_t index, double rate) {
    const LilvPlugin* plugin = Plugin(index);
    if (!plugin) return nullptr;
    // Instantiation is done one at a time. The lock is separate from m_mapLock because plug-ins
    // usually map URIs while they are being instantiated; with a single mutex that call back into
    // MapUri would deadlock.
    std::lock_guard<std::mutex> hold(m_makeLock);
    return lilv_plugin_instantiate(plugin, rate, m_featureList);
}

PlugInDesc World::Describe(const LilvPlugin* plugin) const {
    PlugInDesc d;
    d.uri = lilv_node_as_uri(lilv_plugin_get_uri(plugin));
    d.clsid = ClassIdOfUri(d.uri);
    if (!lilv_plugin_verify(plugin)) {
        d.name = Utf8ToUtf16(d.uri);
        d.reason = "its description is damaged or incomplete";
        return d;
    }
    LilvNode* name = lilv_plugin_get_name(plugin);
    d.name = Text16(name);
    // lilv hands over the name node, so it is freed here; the nodes for the plug-in's URI and a
    // port's symbol stay lilv's and must not be freed.
    lilv_node_free(name);
    if (d.name.empty()) d.name = Utf8ToUtf16(d.uri);

    // Features we do not give keep it out.
    if (LilvNodes* required = lilv_plugin_get_required_features(plugin)) {
        LILV_FOREACH (nodes, i, required) {
            const char* f = lilv_node_as_uri(lilv_nodes_get(required, i));
            const std::string given = f ? f : "";
            // Must agree with m_featureList: a feature added there has to be accepted here too, or
            // plug-ins that require it stay refused.
            if (given != LV2_URID__map && given != LV2_URID__unmap && given != LV2_OPTIONS__options && d.reason.empty())
                d.reason = "it needs the feature " + given;
        }
        lilv_nodes_free(required);
    }

    LilvNode* audio = lilv_new_uri(m_world, LV2_CORE__AudioPort);
    LilvNode* control = lilv_new_uri(m_world, LV2_CORE__ControlPort);
    LilvNode* input = lilv_new_uri(m_world, LV2_CORE__InputPort);
    LilvNode* output = lilv_new_uri(m_world, LV2_CORE__OutputPort);
    LilvNode* optional = lilv_new_uri(m_world, LV2_CORE__connectionOptional);
    LilvNode* toggled = lilv_new_uri(m_world, LV2_CORE__toggled);
    LilvNode* integer = lilv_new_uri(m_world, LV2_CORE__integer);
    LilvNode* enumeration = lilv_new_uri(m_world, LV2_CORE__enumeration);
    LilvNode* latency = lilv_new_uri(m_world, LV2_CORE__reportsLatency);
    LilvNode* perRate = lilv_new_uri(m_world, LV2_CORE__sampleRate);
    LilvNode* unitSymbol = lilv_new_uri(m_world, "http://lv2plug.in/ns/extensions/units#symbol");
    LilvNode* unit = lilv_new_uri(m_world, "http://lv2plug.in/ns/extensions/units#unit");
    d.portCount = lilv_plugin_get_num_ports(plugin);
    // The index i is LV2's own port number and is what the lists store, so ports can later be
    // connected by it.
    for (uint32_t i = 0; i < d.portCount && d.reason.empty(); ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool in = lilv_port_is_a(plugin, port, input), out = lilv_port_is_a(plugin, port, output);
        if (lilv_port_is_a(plugin, port, audio) && (in || out)) {
            (in ? d.audioIn : d.audioOut).push_back(i);
        } else if (lilv_port_is_a(plugin, port, control) && out) {
            d.controlOut.push_back(i);
            // A latency port is still listed among the control outputs; this only remembers which
            // one it is.
            if (lilv_port_has_property(plugin, port, latency)) d.latencyPort = int32_t(i);
        } else if (lilv_port_is_a(plugin, port, control) && in) {
            ControlPort c;
            c.index = i;
            c.symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
            LilvNode* portName = lilv_port_get_name(plugin, port);
            c.name = Text16(portName);
            lilv_node_free(portName);
            if (c.name.empty()) c.name = Utf8ToUtf16(c.symbol);
            LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
            lilv_port_get_range(plugin, port, &def, &min, &max);
            c.minimum = Number(min, 0.0f);
            c.maximum = Number(max, 1.0f);
            // The swap has to come before the clamp, as std::clamp needs its lower bound not above
            // its upper. A port given as 10 to 0 with default 12 becomes 0 to 10 with neutral 10;
            // with no default, neutral is the minimum.
            if (c.maximum < c.minimum) std::swap(c.minimum, c.maximum);
            c.neutral = std::clamp(Number(def, c.minimum), c.minimum, c.maximum);
            lilv_node_free(def);
            lilv_node_free(min);
            lilv_node_free(max);
            if (LilvNodes* units = lilv_port_get_value(plugin, port, unit)) {
                if (lilv_nodes_size(units) > 0) {
                    // Only the first unit is used. A unit without a symbol leaves c.unit empty.
                    const LilvNode* u = lilv_nodes_get_first(units);
                    LilvNode* symbol = lilv_world_get(m_world, u, unitSymbol, nullptr);
                    c.unit = Text16(symbol);
                    lilv_node_free(symbol);
                }
                lilv_nodes_free(units);
            }
            // The bounds are stored as the plug-in gives them; with this flag set, LV2 means them
            // as multiples of the sample rate.
            c.perRate = lilv_port_has_property(plugin, port, perRate);
            // Toggled takes precedence over integer, and an enumeration that can be listed, below,
            // replaces either.
            if (lilv_port_has_property(plugin, port, toggled)) {
                c.kind = ControlKind::Toggle;
                c.minimum = 0;
                c.maximum = 1;
            } else if (lilv_port_has_property(plugin, port, integer)) {
                c.kind = ControlKind::Integer;
            }
            // An enumeration whose points are 0, 1, ... is offered as a list; any other keeps
            // its plain range.
            if (lilv_port_has_property(plugin, port, enumeration)) {
                if (LilvScalePoints* points = lilv_port_get_scale_points(plugin, port)) {
                    std::vector<std::pair<float, std::u16string>> list;
                    LILV_FOREACH (scale_points, p, points) {
                        const LilvScalePoint* sp = lilv_scale_points_get(points, p);
                        // A point without a numeric value gets -1, which sorts to the front and
                        // makes the count below fail.
                        list.emplace_back(Number(lilv_scale_point_get_value(sp), -1.0f), Text16(lilv_scale_point_get_label(sp)));
                    }
                    lilv_scale_points_free(points);
                    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
                    bool counted = !list.empty();
                    // After sorting, point k must have the value k exactly, so that a control's
                    // value can serve as an index into items. Values 0, 1, 2 give three items and
                    // a maximum of 2; 1, 2 or 0, 2 or 0, 0, 1 are turned down.
                    for (size_t k = 0; k < list.size(); ++k) counted = counted && list[k].first == float(k);
                    if (counted) {
                        c.kind = ControlKind::Enumeration;
                        for (auto& item : list) c.items.push_back(item.second);
                        c.minimum = 0;
                        c.maximum = float(list.size() - 1);
                    }
                }
            }
            d.controls.push_back(std::move(c));
        } else if (!lilv_port_has_property(plugin, port, optional)) {
            // Reached by ports such as event inputs. One marked connectionOptional is passed over
            // instead: it counts in portCount but appears in no list.
            d.reason = "its port " + std::to_string(i) + " is of a kind we do not host";
        }
    }
    for (LilvNode* n : {audio, control, input, output, optional, toggled, integer, enumeration, latency, perRate, unitSymbol, unit})
        lilv_node_free(n);
    if (d.reason.empty()) {
        const size_t ins = d.audioIn.size(), outs = d.audioOut.size();
        // Accepted are 1 in and 1 out, 1 in and 2 out, and 2 in and 2 out. A generator with 0 in,
        // or 2 in and 1 out, is refused.
        if (ins == 0 || ins > 2 || (outs != ins && !(ins == 1 && outs == 2)))
            d.reason = "it has " + std::to_string(ins) + " audio inputs and " + std::to_string(outs) +
                       " outputs (one or two of each, as many out as in or one in and two out, are hosted)";
    }
    if (d.reason.empty()) {
        // A library that does not load is found now, not when a user inserts the plug-in.
        const LilvNode* library = lilv_plugin_get_library_uri(plugin);
        char* path = library ? lilv_file_uri_parse(lilv_node_as_uri(library), nullptr) : nullptr;
        // RTLD_NOW resolves every function symbol at once, so a missing dependency shows up here
        // as well. The handle is closed straight away, as this is only a trial load.
        if (!path) {
            d.reason = "its library is no local file";
        } else if (void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
            dlclose(handle);
        } else {
            // dlerror reports the latest failure and clears it, so it is read once, before any
            // other dl call.
            const char* why = dlerror();
            d.reason = std::string("its library does not load: ") + (why ? why : path);
        }
        lilv_free(path);
    }
    d.usable = d.reason.empty();
    return d;
}

// Fills m_descs and m_plugins in step, so that one index means the same plug-in in both. Unusable
// ones are kept too, with their reason. A second call would append everything again.
void World::Scan() {
    if (!m_world) return;
    lilv_world_load_all(m_world);
    const LilvPlugins* all = lilv_world_get_all_plugins(m_world);
    LILV_FOREACH (plugins, i, all) {
        const LilvPlugin* p = lilv_plugins_get(all, i);
        m_descs.push_back(Describe(p));
        m_plugins.push_back(p);
    }
}

namespace {

// Makes effects of one plug-in. It holds the World by shared pointer, so the World outlives the
// Registration for as long as a client keeps a factory.
class CFactory final : public IClassFactory {
public:
    CFactory(std::shared_ptr<World> world, size_t index) : m_world(std::move(world)), m_index(index) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = riid == IID_IUnknown || riid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override {
        // The count is copied to a local because m_refs is gone once the object has deleted
        // itself.
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return CreateEffect(m_world, m_index, riid, object);
    }
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }

private:
    // Starts at one, the creator's own reference, which RegisterPlugIns gives up after registering
    // the factory.
    std::atomic<ULONG> m_refs{1};
    std::shared_ptr<World> m_world;
    size_t m_index;
};

std::u16string Braced(REFGUID id) {
    // A GUID in braces takes 38 characters, and one more for the terminating zero.
    WCHAR text[39] = {};
    StringFromGUID2(id, text, 39);
    return std::u16string(text);
}

// The row under the category's Instance key, which is kept (as a category's key is); the row
// itself is volatile, so a plug-in gone at the next start is listed no more.
HRESULT EnterRow(const std::u16string& instances, const PlugInDesc& d, std::u16string* row) {
    HKEY parent = nullptr, key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, instances.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &parent, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    const std::u16string id = Braced(d.clsid);
    LONG r = RegCreateKeyExW(parent, id.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegCloseKey(parent);
    if (r != ERROR_SUCCESS) return E_FAIL;
    // Registry sizes are in bytes and include the terminator: a name of 4 characters is written as
    // (4 + 1) * 2 = 10 bytes.
    r = RegSetValueExW(key, u"FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE*>(d.name.c_str()),
                       DWORD((d.name.size() + 1) * sizeof(WCHAR)));
    if (r == ERROR_SUCCESS)
        r = RegSetValueExW(key, u"CLSID", 0, REG_SZ, reinterpret_cast<const BYTE*>(id.c_str()), DWORD((id.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    *row = instances + u"\\" + id;
    return r == ERROR_SUCCESS ? S_OK : E_FAIL;
}

}  // namespace

// Also runs when RegisterPlugIns gives up halfway, and then undoes just what was entered so far.
// Only the plug-ins' own rows are deleted; the Instance key above them stays.
Registration::~Registration() {
    for (DWORD cookie : m_cookies) CoRevokeClassObject(cookie);
    for (const std::u16string& row : m_rows) RegDeleteKeyW(HKEY_CLASSES_ROOT, row.c_str());
}

const std::vector<PlugInDesc>& Registration::PlugIns() const {
    // Gives callers a valid reference even when there is no World.
    static const std::vector<PlugInDesc> none;
    return m_world ? m_world->PlugIns() : none;
}

// The pointers lead into the World's own list, so they must not be used after the World is gone.
std::vector<const PlugInDesc*> Registration::Unavailable() const {
    std::vector<const PlugInDesc*> list;
    for (const PlugInDesc& d : PlugIns())
        if (!d.usable) list.push_back(&d);
    return list;
}

// One bad plug-in doesn't fail the whole: unusable ones, and ones that can't be registered or
// listed, are reported to the debug output and the loop goes on. Only a missing World or a lack of
// memory returns an error, and *out is then empty.
HRESULT RegisterPlugIns(REFGUID category, std::unique_ptr<Registration>* out) {
    if (!out) return E_POINTER;
    // The old registration goes first. Its rows have the same names as the new ones, so destroying
    // it afterwards would delete the rows just entered.
    out->reset();
    std::unique_ptr<Registration> reg(new (std::nothrow) Registration);
    if (!reg) return E_OUTOFMEMORY;
    try {
        reg->m_world = std::make_shared<World>();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (!reg->m_world->Ok()) return E_FAIL;
    reg->m_world->Scan();
    const std::u16string instances = u"CLSID\\" + Braced(category) + u"\\Instance";
    const std::vector<PlugInDesc>& all = reg->m_world->PlugIns();
    for (size_t i = 0; i < all.size(); ++i) {
        const PlugInDesc& d = all[i];
        if (!d.usable) {
            OutputDebugStringA(("LV2 plug-in " + d.uri + " is unavailable: " + d.reason + "\n").c_str());
            continue;
        }
        // The first of two plug-ins with one URI wins (lilv keeps one anyway).
        bool taken = false;
        // Only usable earlier entries count, so a refused one doesn't block a later one with the
        // same id.
        for (size_t k = 0; k < i; ++k) taken = taken || (all[k].usable && all[k].clsid == d.clsid);
        if (taken) continue;
        auto* factory = new (std::nothrow) CFactory(reg->m_world, i);
        if (!factory) return E_OUTOFMEMORY;
        DWORD cookie = 0;
        const HRESULT hr = CoRegisterClassObject(d.clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
        // The class table holds its own reference after a successful registration; after a failed
        // one this release destroys the factory.
        factory->Release();
        if (FAILED(hr)) {
            OutputDebugStringA(("LV2 plug-in " + d.uri + " could not be registered\n").c_str());
            continue;
        }
        // Stored before the row is entered, so the class is revoked later even if listing it
        // fails. Such a plug-in can still be created by its CLSID.
        reg->m_cookies.push_back(cookie);
        std::u16string row;
        if (SUCCEEDED(EnterRow(instances, d, &row))) reg->m_rows.push_back(row);
        else OutputDebugStringA(("LV2 plug-in " + d.uri + " could not be listed in the registry\n").c_str());
    }
    *out = std::move(reg);
    return S_OK;
}

DeferredRegistration::DeferredRegistration(REFGUID category) : m_category(category) {
    // Plug-in class ids are name-based (version 5, RFC 4122 variant); no other id starts the scan.
    auto mayHave = [](REFCLSID clsid, void*) { return (clsid.Data3 >> 12) == 5 && (clsid.Data4[0] & 0xC0) == 0x80; };
    // Passes this as the callback's context, so the object must stay where it is until the cookie
    // is revoked. The filter looks at the version digit, the top four bits of Data3 (0x5abc >> 12
    // is 5), and at the variant, a Data4[0] from 0x80 to 0xBF. It has to match the ids
    // ClassIdOfUri makes, or the scan would not start for them.
    if (FAILED(TalvoAddDeferredClasses(&DeferredRegistration::Enter, mayHave, this, &m_cookie))) {
        // Zero marks that there is nothing to revoke in the destructor.
        m_cookie = 0;
        Enter(this);  // no room to defer it: scan now, as before
    }
}

DeferredRegistration::~DeferredRegistration() {
    // The callback is withdrawn before the registration is dropped, since Enter writes to
    // m_registration.
    if (m_cookie) TalvoRevokeDeferredClasses(m_cookie);
    m_registration.reset();
}

// Has no way to return an error, so a failed scan is only reported to the debug output and leaves
// m_registration empty.
void DeferredRegistration::Enter(void* self) {
    auto* me = static_cast<DeferredRegistration*>(self);
    if (FAILED(RegisterPlugIns(me->m_category, &me->m_registration)))
        OutputDebugStringA("The LV2 plug-ins could not be scanned\n");
}

}  // namespace talvo::lv2
