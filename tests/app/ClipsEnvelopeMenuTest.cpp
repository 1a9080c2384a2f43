// The parameters a track row offers for envelopes, read from the automation document's groups: the
// order of the list, the routed item range of the menu, and what is left out (other tracks, a
// parameter whose connection cannot say what it is, a MIDI controller on an audio row). A plug-in
// the program's plug-in list names is offered once per instance, its parameters in the picker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/ScreenColorTable.h"
#include "app/views/clips/ClipsEnvelopes.h"
#include "app/views/clips/EnvelopeColors.h"
#include "app/views/strips/PlugInMenus.h"
#include "model/AutomationIds.h"
#include "model/ParamConnectionTemplate.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/engine/ProjectServices.h"
#include "platform/com/Unknown.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Menu.h"
#include "platform/win/Module.h"
#include "platform/win/Registry.h"
#include "platform/win/Resource.h"
#include "tests/app_audio/AutomationEngine.h"
#include "tests/model/FakeEnum.h"
#include "tests/model/UnusedAutomation.h"

namespace {

// A plug-in's own parameter type, and its category as the automation server files it.
constexpr GUID kPlugInParam = {0x1d2e3f40, 0x5a6b, 0x4c7d, {0x8e, 0x9f, 0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5}};
constexpr GUID kPlugInClass = {0x0a1b2c3d, 0x4e5f, 0x4061, {0x72, 0x83, 0x94, 0xa5, 0xb6, 0xc7, 0xd8, 0xe9}};
constexpr GUID kExcluded = {0x86fb67ff, 0x6838, 0x415d, {0xaa, 0xde, 0xe4, 0x8e, 0x4e, 0x03, 0xe5, 0xf7}};

// A connection that says what it stands for; one that fails to say its category stands for a
// plug-in the server could not identify.
struct MenuConnection final : UnusedConnection {
    ULONG refs = 1;
    GUID type = CONN_TYPE_CATEGORIZED, container = CONTAINER_TRACK, containerGuid = GUID_NULL, category = CATEGORY_TRACK,
         clsid = GUID_NULL, parameter = GUID_NULL;
    int containerNumber = 0;
    DWORD number = 0;
    std::u16string name;
    bool categoryFails = false;
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IParamConnection)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IParamConnection*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(GetName)(LPWSTR* out) override {
        *out = nullptr;
        if (name.empty()) return E_FAIL;
        const size_t bytes = (name.size() + 1) * sizeof(char16_t);
        *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (!*out) return E_OUTOFMEMORY;
        std::memcpy(*out, name.c_str(), bytes);
        return S_OK;
    }
    STDMETHOD(GetConnectionType)(GUID* out) override {
        *out = type;
        return S_OK;
    }
    STDMETHOD(GetContainerAttributes)(GUID* id, int* n, GUID* object) override {
        *id = container;
        *n = containerNumber;
        *object = containerGuid;
        return S_OK;
    }
    STDMETHOD(GetCategoryAttributes)(GUID* cat, GUID* cls) override {
        if (categoryFails) return E_FAIL;
        *cat = category;
        *cls = clsid;
        return S_OK;
    }
    STDMETHOD(GetParameterAttributes)(GUID* t, DWORD* n) override {
        *t = parameter;
        *n = number;
        return S_OK;
    }
};

struct MenuGroup final : UnusedGroup {
    ULONG refs = 1;
    std::vector<MenuConnection*> members;
    STDMETHOD(QueryInterface)(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(EnumParamConnections)(IEnumParamConnections** out) override {
        auto* e = new FakeEnum<IParamConnection, IEnumParamConnections>;
        for (MenuConnection* c : members) e->items.push_back(c);
        *out = e;
        return S_OK;
    }
};

// The document's groups; a search by container answers the groups of that container.
struct MenuGroups final : UnusedGroups {
    std::vector<MenuGroup*> groups;
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IParamConnectionGroups)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IParamConnectionGroups*>(this);
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(FindByAttribute)(GUID*, GUID* container, int number, GUID*, GUID*, GUID*, GUID*, DWORD, LPWSTR,
                               IEnumParamConnectionGroups** out, ULONG* count) override {
        auto* e = new FakeEnum<IParamConnectionGroup, IEnumParamConnectionGroups>;
        for (MenuGroup* g : groups) {
            const MenuConnection* c = g->members.empty() ? nullptr : g->members.front();
            if (c && IsEqualGUID(c->container, *container) && c->containerNumber == number) e->items.push_back(g);
        }
        *count = ULONG(e->items.size());
        *out = e;
        return S_OK;
    }
};

class ClipsEnvelopeMenu : public ::testing::Test {
protected:
    void SetUp() override {
        savedResources = AfxGetResourceHandle();
        HMODULE library = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(library, nullptr);
        AfxSetResourceHandle(library);
        services.engineObjects = &engine;
        project = CSeq::CreateProject(services, nullptr, FALSE, 0);
        ASSERT_NE(project, nullptr);
        audio = CTrack::Create(project, 1, -1, 0);
        midi = CTrack::Create(project, 2, 0, 0);
        ASSERT_NE(audio, nullptr);
        ASSERT_NE(midi, nullptr);
        ASSERT_TRUE(audio->IsAudioTrack());
        ASSERT_FALSE(midi->IsAudioTrack());
        engine.automation = &groups;
    }
    void TearDown() override {
        engine.automation = nullptr;
        if (project) CSeq::Close(project);
        for (MenuGroup* g : owned) delete g;
        for (MenuConnection* c : connections) delete c;
        AfxSetResourceHandle(savedResources);
    }
    // A parameter group of a track holding its parameter's connection; the connection to adjust.
    MenuConnection* Add(LONG trackId, const GUID& parameter, DWORD number, const char16_t* name = u"") {
        auto* c = new MenuConnection;
        c->containerNumber = trackId;
        c->parameter = parameter;
        c->number = number;
        c->name = name;
        connections.push_back(c);
        auto* g = new MenuGroup;
        g->members.push_back(c);
        owned.push_back(g);
        groups.groups.push_back(g);
        return c;
    }
    std::vector<std::u16string> Names() {
        std::vector<std::u16string> out;
        for (const EnvelopeParam& p : manager.GetParameters()) out.emplace_back(p.name.GetString());
        return out;
    }

    AutomationEngine engine;
    ProjectServices services;
    HINSTANCE savedResources = nullptr;
    CSeq* project = nullptr;
    CTrack* audio = nullptr;
    CTrack* midi = nullptr;
    MenuGroups groups;
    std::vector<MenuGroup*> owned;
    std::vector<MenuConnection*> connections;
    CEnvelopeManager manager;
};

TEST_F(ClipsEnvelopeMenu, AnAudioRowListsItsOwnParametersByNameWithSendsByIndex) {
    // A plug-in whose connection cannot say what it is comes first: only it is left out.
    Add(1, kPlugInParam, 4, u"Unknown")->categoryFails = true;
    Add(1, PARAM_TYPE_VOLUME, 0);
    Add(1, PARAM_TYPE_OFFSETABLE_2, 10, u"Send 10 Level");
    Add(1, PARAM_TYPE_OFFSETABLE_2, 1, u"Send 1 Level");
    Add(1, PARAM_TYPE_PAN, 0);
    Add(1, PARAM_TYPE_OFFSETABLE_2, 2, u"Send 2 Level");
    MenuConnection* drive = Add(1, kPlugInParam, 3, u"Drive");
    drive->category = CATEGORY_NO_RETRY;
    drive->clsid = kPlugInClass;
    // A controller is no parameter of an audio row; nor is a parameter with no name, one of
    // another track, or a group that holds an excluded connection.
    Add(1, PARAM_TYPE_CONTROLLER, 7);
    Add(1, kPlugInParam, 5);
    Add(2, PARAM_TYPE_PAN, 0);
    MenuConnection* hidden = Add(1, kPlugInParam, 6, u"Hidden");
    auto* excluded = new MenuConnection(*hidden);
    excluded->refs = 1;
    excluded->type = kExcluded;
    connections.push_back(excluded);
    owned.back()->members.push_back(excluded);

    manager.CollectParameters(audio);
    const std::vector<std::u16string> want = {u"Drive", u"Pan", u"Send 1 Level", u"Send 2 Level", u"Send 10 Level",
                                              u"Volume"};
    EXPECT_EQ(Names(), want);
    for (const EnvelopeParam& p : manager.GetParameters()) {
        EXPECT_EQ(p.containerNumber, 1);
        EXPECT_EQ(p.stream, nullptr);
        EXPECT_FALSE(p.needsMidiOutput);
    }
    EXPECT_EQ(manager.GetParameters()[0].clsid, kPlugInClass);

    // The menu's items are numbered in that order from the first routed id.
    HMENU popup = ::CreatePopupMenu();
    ASSERT_TRUE(manager.BuildTrackMenu(audio, popup));
    HMENU create = ::GetSubMenu(popup, 1);
    ASSERT_NE(create, nullptr);
    ASSERT_EQ(::GetMenuItemCount(create), int(want.size()));
    for (int i = 0; i < int(want.size()); ++i) {
        const UINT id = ::GetMenuItemID(create, i);
        EXPECT_EQ(id, CEnvelopeManager::kFirstTrackItem + UINT(i));
        EnvelopeParam p;
        ASSERT_TRUE(manager.LookupParameterCommand(id, &p));
        EXPECT_EQ(std::u16string(p.name.GetString()), want[size_t(i)]);
    }
    ::DestroyMenu(popup);
}

TEST_F(ClipsEnvelopeMenu, MoreParametersThanTheRangeHoldsKeepTheMenuInsideIt) {
    constexpr DWORD kSends = 600;
    for (DWORD n = kSends; n-- > 0;) {
        const std::string digits = std::to_string(n);
        const std::u16string name = u"Send " + std::u16string(digits.begin(), digits.end());
        Add(1, PARAM_TYPE_OFFSETABLE_1, n, name.c_str());
    }
    HMENU popup = ::CreatePopupMenu();
    ASSERT_TRUE(manager.BuildTrackMenu(audio, popup));
    EXPECT_EQ(manager.GetParameters().size(), size_t(kSends));
    HMENU create = ::GetSubMenu(popup, 1);
    ASSERT_NE(create, nullptr);
    const UINT span = CEnvelopeManager::kLastTrackItem - CEnvelopeManager::kFirstTrackItem + 1;
    EXPECT_EQ(span, 512u);
    ASSERT_EQ(::GetMenuItemCount(create), int(span));
    for (int i = 0; i < int(span); ++i) {
        const UINT id = ::GetMenuItemID(create, i);
        ASSERT_EQ(id, CEnvelopeManager::kFirstTrackItem + UINT(i));
        EnvelopeParam p;
        ASSERT_TRUE(manager.LookupParameterCommand(id, &p));
        EXPECT_EQ(p.parameterNumber, DWORD(i));
    }
    // Past the range nothing answers, so no other command is taken for a parameter.
    EXPECT_FALSE(manager.LookupParameterCommand(CEnvelopeManager::kLastTrackItem + 1, nullptr));
    EXPECT_FALSE(manager.LookupParameterCommand(CEnvelopeManager::kFirstTrackItem - 1, nullptr));
    ::DestroyMenu(popup);
}

TEST_F(ClipsEnvelopeMenu, AMidiRowOffersTheStandardControllersOnce) {
    // The track sends controller 7 already: it stays one item.
    Add(2, PARAM_TYPE_CONTROLLER, 7);
    Add(2, PARAM_TYPE_VOLUME, 0);
    manager.CollectParameters(midi);
    std::vector<DWORD> controllers;
    for (const EnvelopeParam& p : manager.GetParameters())
        if (IsEqualGUID(p.parameterType, PARAM_TYPE_CONTROLLER)) controllers.push_back(p.parameterNumber);
    std::sort(controllers.begin(), controllers.end());
    EXPECT_EQ(controllers, (std::vector<DWORD>{7, 10, 91, 93}));
    for (const EnvelopeParam& p : manager.GetParameters()) {
        if (!IsEqualGUID(p.parameterType, PARAM_TYPE_CONTROLLER)) continue;
        // Only the controllers the track does not send yet need an output made.
        EXPECT_EQ(p.needsMidiOutput != FALSE, p.parameterNumber != 7) << p.parameterNumber;
        EXPECT_EQ(p.containerNumber, 2);
    }
    const std::vector<std::u16string> names = Names();
    EXPECT_EQ(std::count(names.begin(), names.end(), u"Volume"), 2);  // the track's fader and controller 7
    EXPECT_EQ(std::count(names.begin(), names.end(), u"Pan"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), u"Reverb"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), u"Chorus"), 1);
    EXPECT_EQ(names.size(), 5u);
}


// The registry entry of an audio plug-in as the plug-in list reads it; taken out again after.
class RegisteredPlugIn {
public:
    RegisteredPlugIn(const GUID& clsid, const char16_t* name) {
        WCHAR category[39] = {}, id[39] = {};
        StringFromGUID2(kAudioPlugInCategory, category, 39);
        StringFromGUID2(clsid, id, 39);
        m_key = std::u16string(u"CLSID\\") + category + u"\\Instance\\" + id;
        HKEY k = nullptr;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, m_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
            ERROR_SUCCESS)
            return;
        const std::u16string text(name);
        ok = RegSetValueExW(k, u"FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            DWORD((text.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS &&
             RegSetValueExW(k, u"CLSID", 0, REG_SZ, reinterpret_cast<const BYTE*>(id),
                            DWORD(39 * sizeof(char16_t))) == ERROR_SUCCESS;
        RegCloseKey(k);
        RescanPlugInManagers();
    }
    ~RegisteredPlugIn() {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, m_key.c_str());
        RescanPlugInManagers();
    }
    bool ok = false;

private:
    std::u16string m_key;
};

// The menu's item texts in order, separators as empty texts.
std::vector<std::u16string> MenuTexts(HMENU menu) {
    std::vector<std::u16string> texts;
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        char16_t text[128] = {};
        ::GetMenuStringW(menu, UINT(i), text, 127, MF_BYPOSITION);
        texts.emplace_back(text);
    }
    return texts;
}

TEST_F(ClipsEnvelopeMenu, ANamedPlugInIsOfferedOncePerInstanceAndItsParametersGoToThePicker) {
    constexpr GUID kCrusher = {0x5b6c7d8e, 0x9fa0, 0x4b1c, {0x2d, 0x3e, 0x4f, 0x50, 0x61, 0x72, 0x83, 0x94}};
    constexpr GUID kFirst = {0x11111111, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x77}};
    constexpr GUID kSecond = {0x11111111, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x78}};
    RegisteredPlugIn crusher(kCrusher, u"Crusher");
    ASSERT_TRUE(crusher.ok);
    auto plugInParameter = [&](const GUID& clsid, const GUID& instance, DWORD number, const char16_t* name) {
        MenuConnection* c = Add(1, kPlugInParam, number, name);
        c->category = CATEGORY_NO_RETRY;
        c->clsid = clsid;
        c->containerGuid = instance;
    };
    plugInParameter(kCrusher, kFirst, 3, u"Drive");
    plugInParameter(kCrusher, kFirst, 4, u"Bits");
    plugInParameter(kCrusher, kSecond, 3, u"Drive");
    // A plug-in no list names has no plug-in item.
    plugInParameter(kPlugInClass, kFirst, 9, u"Wet");
    Add(1, PARAM_TYPE_VOLUME, 0);

    HMENU popup = ::CreatePopupMenu();
    ASSERT_TRUE(manager.BuildTrackMenu(audio, popup));
    HMENU create = ::GetSubMenu(popup, 1);
    ASSERT_NE(create, nullptr);
    const std::vector<std::u16string> texts = MenuTexts(create);
    // Each parameter keeps its own item, the plug-ins' by number among themselves; the plug-ins
    // follow, the one no list names left out.
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"Drive", u"Drive", u"Bits", u"Volume", u"Wet", u"",
                                                  u"Crusher 1 ...", u"Crusher 2 ..."}));
    ASSERT_EQ(::GetMenuItemCount(create), 8);
    const UINT first = ::GetMenuItemID(create, 6), second = ::GetMenuItemID(create, 7);
    EXPECT_EQ(::GetMenuItemID(create, 4), CEnvelopeManager::kFirstTrackItem + 4);
    EXPECT_EQ(first, CEnvelopeManager::kFirstTrackItem + 5);
    EXPECT_EQ(second, CEnvelopeManager::kFirstTrackItem + 6);
    EXPECT_FALSE(manager.LookupParameterCommand(first, nullptr)) << "a plug-in item names no one parameter";
    EXPECT_FALSE(manager.LookupPlugInCommand(::GetMenuItemID(create, 0), nullptr));

    EnvelopePlugIn a, b;
    ASSERT_TRUE(manager.LookupPlugInCommand(first, &a));
    ASSERT_TRUE(manager.LookupPlugInCommand(second, &b));
    EXPECT_EQ(a.instance, kFirst);
    EXPECT_EQ(b.instance, kSecond);
    EXPECT_EQ(a.number, 1);
    EXPECT_EQ(b.number, 2);
    EXPECT_EQ(a.clsid, kCrusher);
    EXPECT_EQ(a.containerNumber, 1);
    // The first instance's two parameters, in the list's order (by number), none with an
    // envelope, each in the default colour of its place.
    const auto rows = manager.PlugInRows(a);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(std::u16string(rows[0]->name.GetString()), u"Drive");
    EXPECT_EQ(std::u16string(rows[1]->name.GetString()), u"Bits");
    EXPECT_EQ(rows[0]->parameterNumber, 3u);
    EXPECT_EQ(rows[1]->parameterNumber, 4u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_FALSE(rows[i]->shown);
        EXPECT_EQ(rows[i]->containerGuid, kFirst);
        EXPECT_EQ(rows[i]->colour, GetDefaultColor(ProgramScreenColors(), DWORD(i)));
    }
    EXPECT_EQ(manager.PlugInRows(b).size(), 1u);
    ::DestroyMenu(popup);
}

// A plug-in class no list names, met first in the walk, loses its own plug-in item only: the
// named plug-in after it is still offered.
TEST_F(ClipsEnvelopeMenu, APlugInNoListNamesLeavesTheNamedOnesAfterIt) {
    constexpr GUID kDelay = {0x6c7d8e9f, 0xa0b1, 0x4c2d, {0x3e, 0x4f, 0x50, 0x61, 0x72, 0x83, 0x94, 0xa5}};
    constexpr GUID kInstance = {0x22222222, 0x3333, 0x4444, {0x85, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x88}};
    RegisteredPlugIn delay(kDelay, u"Delay");
    ASSERT_TRUE(delay.ok);
    auto plugInParameter = [&](const GUID& clsid, DWORD number, const char16_t* name) {
        MenuConnection* c = Add(1, kPlugInParam, number, name);
        c->category = CATEGORY_NO_RETRY;
        c->clsid = clsid;
        c->containerGuid = kInstance;
    };
    // Plug-in parameters go by number: the unnamed class's comes first.
    plugInParameter(kPlugInClass, 1, u"Mix");
    plugInParameter(kDelay, 5, u"Feedback");

    HMENU popup = ::CreatePopupMenu();
    ASSERT_TRUE(manager.BuildTrackMenu(audio, popup));
    HMENU create = ::GetSubMenu(popup, 1);
    ASSERT_NE(create, nullptr);
    const std::vector<std::u16string> texts = MenuTexts(create);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"Mix", u"Feedback", u"", u"Delay 1 ..."}));
    EnvelopePlugIn named;
    ASSERT_EQ(::GetMenuItemCount(create), 4);
    ASSERT_TRUE(manager.LookupPlugInCommand(::GetMenuItemID(create, 3), &named));
    EXPECT_EQ(named.clsid, kDelay);
    EXPECT_EQ(manager.PlugInRows(named).size(), 1u);
    ::DestroyMenu(popup);
}

// The order of the parameters: sends by number among themselves, plug-in parameters likewise,
// the rest by name; each run whole in its own order, merged with the others by name, and
// parameters alike in name and number in the order they were gathered.
namespace order {

enum Kind { kNamed, kSend, kSendPan, kPlugIn };
struct Item {
    Kind kind;
    DWORD number;
    const char16_t* name;
    const char* tag;  // tells alike parameters apart
};

std::vector<EnvelopeParam> Params(const std::vector<Item>& items) {
    std::vector<EnvelopeParam> out;
    for (const Item& i : items) {
        EnvelopeParam p;
        p.category = i.kind == kPlugIn ? CATEGORY_NO_RETRY : CATEGORY_TRACK;
        p.parameterType = i.kind == kSend      ? PARAM_TYPE_OFFSETABLE_2
                          : i.kind == kSendPan ? PARAM_TYPE_OFFSETABLE_1
                          : i.kind == kPlugIn  ? kPlugInParam
                                               : PARAM_TYPE_VOLUME;
        p.parameterNumber = i.number;
        p.name = i.name;
        p.containerGuid.Data1 = ULONG(i.tag[0]);
        out.push_back(p);
    }
    return out;
}

std::vector<std::string> Tags(const std::vector<EnvelopeParam>& params) {
    std::vector<std::string> out;
    for (const EnvelopeParam& p : params) out.push_back(std::string(1, char(p.containerGuid.Data1)));
    return out;
}

}  // namespace order

TEST(EnvelopeParamOrder, RunsByNumberMergedByName) {
    using namespace order;
    const struct {
        const char* what;
        std::vector<Item> items;
        std::vector<std::string> want;
    } cases[] = {
        {"plug-in parameters by number, not name", {{kPlugIn, 4, u"Bits", "b"}, {kPlugIn, 3, u"Drive", "d"}}, {"d", "b"}},
        {"sends by number, not name",
         {{kSend, 10, u"Send Level 10", "t"}, {kSend, 2, u"Send Level 2", "s"}, {kSendPan, 1, u"Send Pan 1", "p"}},
         {"p", "s", "t"}},
        {"a send's level and pan by name", {{kSendPan, 3, u"Send Pan", "p"}, {kSend, 3, u"Send Level", "l"}}, {"l", "p"}},
        {"the rest by name, case ignored",
         {{kNamed, 0, u"volume", "v"}, {kNamed, 0, u"Pan", "p"}, {kNamed, 0, u"mute", "m"}},
         {"m", "p", "v"}},
        // By the pairs alone c < a (numbers), a < b and b < c (names): no order. The run stays
        // whole and b, first by name of the heads, goes before it.
        {"a run whose names disagree with its numbers stays whole",
         {{kPlugIn, 1, u"c", "c"}, {kPlugIn, 2, u"a", "a"}, {kNamed, 0, u"b", "b"}},
         {"b", "c", "a"}},
        {"sends, plug-ins and the rest",
         {{kSend, 2, u"Send B", "B"}, {kSend, 1, u"Send Z", "Z"}, {kPlugIn, 7, u"Alpha", "a"}, {kPlugIn, 5, u"Mix", "m"},
          {kNamed, 0, u"Pan", "p"}, {kNamed, 0, u"Volume", "v"}},
         {"m", "a", "p", "Z", "B", "v"}},
        {"alike in name and number: gathered order",
         {{kPlugIn, 3, u"Drive", "2"}, {kNamed, 0, u"Drive", "0"}, {kPlugIn, 3, u"Drive", "1"}},
         {"2", "0", "1"}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<EnvelopeParam> params = Params(c.items);
        SortEnvelopeParams(&params);
        EXPECT_EQ(Tags(params), c.want);
        // Parameters all named apart come out so however they were gathered.
        const auto byTag = [](const Item& a, const Item& b) { return std::string(a.tag) < b.tag; };
        std::vector<Item> items = c.items;
        std::sort(items.begin(), items.end(), byTag);
        bool distinct = true;
        for (size_t a = 0; a < items.size(); ++a)
            for (size_t b = a + 1; b < items.size(); ++b)
                distinct = distinct && std::u16string(items[a].name) != items[b].name;
        if (!distinct) continue;
        do {
            std::vector<EnvelopeParam> again = Params(items);
            SortEnvelopeParams(&again);
            EXPECT_EQ(Tags(again), c.want);
        } while (std::next_permutation(items.begin(), items.end(), byTag));
    }
    SortEnvelopeParams(nullptr);
}

}  // namespace
