// Opening views by key over test frames, the per-type defaults in "View Data" and the hosts kept
// in "Views".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/mfc/MemFile.h"
#include "platform/win/Errors.h"
#include "platform/win/Registry.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/BaseAppFrame.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewDefaults.h"
#include "ui/framework/views/ViewOpening.h"

class CBaseDocument;

namespace {

// The docked flag is not read by the frame itself: a test sets it and the host's
// IsDockedFloatingFrame reports it to the opening code.
class OpeningTestFrame : public CBaseAppMDIFrame {
public:
    BOOL IsLockable() override { return TRUE; }
    void GetWindowPlacement(WINDOWPLACEMENT* out) override { *out = m_placement; }
    void CloseFrame() override {}
    void ActivateFrame() override {}
    BOOL docked = FALSE;
};

class OpeningTestFactory : public CAppViewFactory {
public:
    // The id becomes Data1 and the rest of the GUID is fixed, so the type can be turned back into
    // its key and its registry name is known beforehand: 32826 is 0x803A, giving
    // {0000803A-0010-0020-ABCD-010203040506}.
    OpeningTestFactory(DWORD id, bool single) : m_type{id, 0x10, 0x20, {0xAB, 0xCD, 1, 2, 3, 4, 5, 6}}, m_single(single) {}
    void GetViewType(GUID* out) override { *out = m_type; }
    CRuntimeClass* GetFrameClass(const GUID*) override { return nullptr; }
    CRuntimeClass* GetViewClass() override { return nullptr; }
    void GetDefaultHost(GUID* out) override { *out = layout::kMdiHost; }
    BOOL IsSingleInstance() override { return m_single; }
    BOOL InitializeFactory() override {
        // Counted before the result is decided, so a failing initialisation counts as well.
        ++initialised;
        return !failInit;
    }
    int initialised = 0;
    bool failInit = false;

private:
    GUID m_type;
    bool m_single;
};

class OpeningTestView : public CAppView {
public:
    OpeningTestView(int key, CBaseAppViewFactory* f, CBaseDocument* doc) : CAppView(key), factory(f), doc(doc) {}
    CBaseAppViewFactory* GetFactory() override { return factory; }
    int GetViewCommandId() override { return GetViewKey(); }
    void GetViewTitle(CString& t) override { t = u"view"; }
    // Records the mode first, then writes the raw characters with no header or terminator. Empty
    // settings count as success without touching the file.
    BOOL SaveState(CFile* file, int mode) override {
        saveModes.push_back(mode);
        return settings.empty() || file->Write(settings.data(), UINT(settings.size()));
    }
    // Takes exactly size bytes as the new settings and succeeds only when the file delivers them
    // all. The recorded mode tells a test which kind of state was asked for.
    BOOL LoadState(CFile* file, const GUID*, DWORD size, int mode) override {
        loadModes.push_back(mode);
        settings.assign(size, 0);
        return file->Read(&settings[0], size) == size;
    }
    CBaseAppViewFactory* factory;
    CBaseDocument* doc;
    std::string settings;
    std::vector<int> saveModes, loadModes;
};

// Owns the views and frames as parallel lists: frames[i] is the frame of views[i]. Views handed
// out are raw pointers, valid only while the host lives.
struct OpeningTestHost : IViewOpeningHost {
    std::vector<std::unique_ptr<OpeningTestView>> views;
    std::vector<std::unique_ptr<OpeningTestFrame>> frames;
    std::vector<std::pair<OpeningTestView*, int>> shows;
    std::vector<int> posted;
    BOOL maximized = FALSE;
    bool failCreate = false;
    // A balance, not a count: each freeze adds one and each thaw takes one away, so zero after an
    // opening means they were paired.
    int freezes = 0;

    // With failCreate set it returns before anything is stored or registered, leaving the caller
    // to cope with null. Otherwise the frame is attached before the view is handed out, because
    // FindUnlockedView asks the frame for its lock state without checking for null.
    CBaseAppView* CreateView(CBaseAppViewFactory* factory, CBaseDocument* doc) override {
        if (failCreate) return nullptr;
        GUID type;
        factory->GetViewType(&type);
        views.push_back(std::make_unique<OpeningTestView>(int(type.Data1), factory, doc));
        frames.push_back(std::make_unique<OpeningTestFrame>());
        views.back()->SetHostFrame(frames.back().get());
        RegisterViewInstance(views.back().get(), doc);
        return views.back().get();
    }
    // Document, key and lock state must all match; a locked view is passed over even when it shows
    // the right document.
    CBaseAppView* FindUnlockedView(CBaseDocument* doc, int key) override {
        for (auto& v : views)
            if (v->doc == doc && v->GetViewKey() == key && v->GetHostFrame()->GetLockState() == 0) return v.get();
        return nullptr;
    }
    // Searches from the newest view to the oldest and matches by factory alone, so a view of
    // another document can be returned.
    CBaseAppView* FindOtherViewOfType(CBaseAppViewFactory* factory, CBaseAppView* except) override {
        for (auto it = views.rbegin(); it != views.rend(); ++it)
            if (it->get() != except && (*it)->factory == factory) return it->get();
        return nullptr;
    }
    BOOL IsActiveChildMaximized() override { return maximized; }
    void ShowView(CBaseAppView* view, int how) override {
        shows.emplace_back(static_cast<OpeningTestView*>(view), how);
    }
    BOOL IsDockedFloatingFrame(CBaseAppFrame* frame) override {
        return static_cast<OpeningTestFrame*>(frame)->docked;
    }
    void PostViewsChanged(int key) override { posted.push_back(key); }
    void FreezeDrawing(BOOL freeze) override { freezes += freeze ? 1 : -1; }
};

// Made-up addresses that serve only as identities. The class is merely declared here, so nothing
// in these tests can look inside a document.
CBaseDocument* const kProjectA = reinterpret_cast<CBaseDocument*>(0x1000);
CBaseDocument* const kProjectB = reinterpret_cast<CBaseDocument*>(0x2000);

// Built anew for each test, so the factories start without instances. markers stands for the
// single-instance kind and pianoRoll for the several-instance kind.
struct Opening : ::testing::Test {
    OpeningTestFactory markers{32826, true};
    OpeningTestFactory pianoRoll{32803, false};
    CViewRegistry registry;
    HKEY appKey = nullptr;
    Opening() {
        registry.Register(32826, &markers);
        registry.Register(32803, &pianoRoll);
        RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Talvo Test\\Views Opening", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &appKey, nullptr);
    }
    ~Opening() override {
        // Empties the scratch key so no saved state reaches the next test; this needs the handle,
        // so it comes before the close.
        RegDeleteTreeW(appKey, nullptr);
        RegCloseKey(appKey);
    }
    // The downcast holds because the host creates no other view class, and a null result stays
    // null through it.
    OpeningTestView* Open(OpeningTestHost& host, CBaseDocument* doc, int key, BOOL reuse) {
        return static_cast<OpeningTestView*>(static_cast<CBaseAppView*>(OpenView(doc, key, reuse, registry, &host, appKey)));
    }
};

TEST_F(Opening, TheCasesOfOpeningAView) {
    struct Case {
        const char* name;
        int key;
        bool secondReuse;
        bool sameView;       // the second open gives the first view back
        int secondLock;      // the second view's lock
        int secondShow;      // how the second view was shown
    } cases[] = {
        {"single-instance twice: the first is restored and activated", 32826, true, true, 0, 1},
        {"single-instance with Ctrl: still the one view", 32826, false, true, 0, 1},
        {"several-instance plain: the unlocked one is re-targeted", 32803, true, true, 0, 1},
        {"several-instance with Ctrl: a new, locked one", 32803, false, false, 1, 1},
    };
    // The host is new in each pass, while the factories and the registry key carry over from one
    // case to the next.
    for (const Case& k : cases) {
        OpeningTestHost host;
        OpeningTestView* first = Open(host, kProjectA, k.key, TRUE);
        ASSERT_NE(first, nullptr) << k.name;
        // Set after the first opening, so a second instance can hold this text only if the opening
        // code passed it on.
        first->settings = "zoom=4";
        OpeningTestView* second = Open(host, kProjectA, k.key, k.secondReuse);
        ASSERT_NE(second, nullptr) << k.name;
        EXPECT_EQ(second == first, k.sameView) << k.name;
        EXPECT_EQ(host.views.size(), k.sameView ? 1u : 2u) << k.name;
        EXPECT_EQ(second->GetHostFrame()->GetLockState(), k.secondLock) << k.name;
        ASSERT_EQ(host.shows.size(), 2u) << k.name;
        EXPECT_EQ(host.shows[1].first, second) << k.name;
        EXPECT_EQ(host.shows[1].second, k.secondShow) << k.name;
        // A new instance starts with the first one's settings, read as the saved default (mode 2).
        EXPECT_EQ(second->settings, "zoom=4") << k.name;
        if (!k.sameView) {
            EXPECT_EQ(second->loadModes, (std::vector<int>{2})) << k.name;
        }
        EXPECT_EQ(host.freezes, 0) << k.name;
        // The host and its views die at the end of this pass but markers does not. Without this,
        // the next pass could be given a view that no longer exists.
        markers.UnregisterInstance(kProjectA);
    }
}

TEST_F(Opening, ASecondProjectGetsItsOwnInstanceAndUnknownKeysOpenNothing) {
    OpeningTestHost host;
    OpeningTestView* a = Open(host, kProjectA, 32826, TRUE);
    OpeningTestView* b = Open(host, kProjectB, 32826, TRUE);
    EXPECT_NE(a, b);
    // Three ways to get null follow: a key that was never registered, no document, and a host that
    // cannot create the view. The last uses 32803 because kProjectA already has a 32826 view,
    // which would be reused without calling CreateView.
    EXPECT_EQ(Open(host, kProjectA, 32802, TRUE), nullptr);
    EXPECT_EQ(Open(host, nullptr, 32826, TRUE), nullptr);
    host.failCreate = true;
    EXPECT_EQ(Open(host, kProjectA, 32803, TRUE), nullptr);
    // The failed creation must also have undone its freeze.
    EXPECT_EQ(host.freezes, 0);
}

TEST_F(Opening, AMaximisedChildMaximisesTheViewAndADockedFrameIsAnnouncedNotShown) {
    OpeningTestHost host;
    host.maximized = TRUE;
    OpeningTestView* v = Open(host, kProjectA, 32826, TRUE);
    // Shown with 3 here, where the cases above, with no maximised child, expect 1.
    EXPECT_EQ(host.shows.back().second, 3);
    static_cast<OpeningTestFrame*>(v->GetHostFrame())->docked = TRUE;
    // Drops the record of the first opening, so that emptiness afterwards speaks for the second
    // alone. The posted list is not cleared: its single entry also proves that the first, undocked
    // opening announced nothing.
    host.shows.clear();
    EXPECT_EQ(Open(host, kProjectA, 32826, TRUE), v);
    EXPECT_TRUE(host.shows.empty());
    EXPECT_EQ(host.posted, (std::vector<int>{32826}));
}

TEST_F(Opening, AClosedTypeStartsAgainFromTheStateSavedAtItsClose) {
    {
        // The inner block destroys this host and its views, so the settings can reach the later
        // host only through the registry.
        OpeningTestHost host;
        OpeningTestView* v = Open(host, kProjectA, 32826, TRUE);
        v->settings = "sort=time";
        UnregisterViewInstance(v, kProjectA, appKey);
        EXPECT_EQ(v->saveModes.back(), 1);
    }
    // Never opened or registered; it only tells HasDefaultState which type to look for.
    OpeningTestView probe(32826, &markers, kProjectA);
    EXPECT_TRUE(HasDefaultState(&probe, appKey));
    // The value is named by the braced upper-case GUID and holds exactly the mode-1 state.
    HKEY data = nullptr;
    ASSERT_EQ(RegOpenKeyExW(appKey, u"View Data", 0, KEY_READ, &data), ERROR_SUCCESS);
    BYTE bytes[64];
    // size goes in as the buffer's capacity, 64, and comes back as the stored length, 9 for
    // "sort=time". The string below is built with that length because the bytes carry no
    // terminator.
    DWORD type = 0, size = sizeof bytes;
    EXPECT_EQ(RegQueryValueExW(data, u"{0000803A-0010-0020-ABCD-010203040506}", nullptr, &type, bytes, &size),
              ERROR_SUCCESS);
    RegCloseKey(data);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), "sort=time");

    OpeningTestHost later;
    OpeningTestView* again = Open(later, kProjectA, 32826, TRUE);
    EXPECT_EQ(again->settings, "sort=time");
    markers.UnregisterInstance(kProjectA);
}

TEST_F(Opening, ViewsKeepsAFloatingHostAcrossRunsAndIgnoresAValueThatIsNotAGuid) {
    markers.SetPreferredHost(layout::kFloatingHost);
    SaveFactorySettings(&markers, appKey);
    // Has the same id and so the same GUID, which is how it finds the value saved by markers.
    OpeningTestFactory nextRun(32826, true);
    LoadFactorySettings(&nextRun, appKey);
    EXPECT_EQ(nextRun.GetPreferredHost(), layout::kFloatingHost);

    HKEY views = nullptr;
    ASSERT_EQ(RegOpenKeyExW(appKey, u"Views", 0, KEY_ALL_ACCESS, &views), ERROR_SUCCESS);
    const WCHAR junk[] = u"floating please";
    // Overwrites the value saved above. sizeof counts bytes and includes the terminator that
    // REG_SZ data should carry: 16 characters of two bytes, 32 in all.
    RegSetValueExW(views, u"{0000803A-0010-0020-ABCD-010203040506}", 0, REG_SZ, reinterpret_cast<const BYTE*>(junk),
                   sizeof junk);
    RegCloseKey(views);
    OpeningTestFactory third(32826, true);
    // Set beforehand to something other than the floating host saved earlier, so the check below
    // shows that loading left the host alone.
    third.SetPreferredHost(layout::kMdiHost);
    LoadFactorySettings(&third, appKey);
    EXPECT_EQ(third.GetPreferredHost(), layout::kMdiHost);
}

// The registry takes only the view types the program has, in the fixed order of the keys, and its
// passes carry each type's host through "Views" from one run to the next.
TEST(ViewRegistryPasses, RegistrationOrderAndHostsAcrossRuns) {
    HKEY appKey = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Talvo Test\\Views Passes", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &appKey, nullptr),
              ERROR_SUCCESS);
    const GUID kNone{};
    // The position matters: kinds[i] describes factories[i] in both runs, and the checks at the
    // end use these indexes directly.
    const struct {
        int key;
        GUID host;
    } kinds[] = {{32886, layout::kFloatingHost}, {32809, layout::kMdiHost}, {32803, kNone},
                 {0x7FFFFFFF, layout::kFloatingHost}, {33428, layout::kMdiHost}};
    // The registry is given raw pointers to the factories; declared last, it is destroyed first,
    // while they still exist.
    struct Run {
        std::vector<std::unique_ptr<OpeningTestFactory>> factories;
        CViewRegistry registry;
    };
    const auto start = [&](Run& run) {
        for (const auto& k : kinds) run.factories.push_back(std::make_unique<OpeningTestFactory>(DWORD(k.key), true));
        // Captures nothing and reaches the run through context. It answers null for a key the run
        // does not offer, and such a key is then missing from the registry.
        const auto lookup = [](int key, void* context) -> CBaseAppViewFactory* {
            for (auto& f : static_cast<Run*>(context)->factories) {
                GUID type;
                f->GetViewType(&type);
                if (int(type.Data1) == key) return f.get();
            }
            return nullptr;
        };
        return RegisterViewFactories(run.registry, lookup, &run, appKey);
    };

    Run first;
    ASSERT_TRUE(start(first));
    // The keys' own order, not the order the program offered them in; absent kinds are left out.
    std::vector<int> keys;
    for (const auto& [key, factory] : first.registry.Entries()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<int>{32803, 32809, 0x7FFFFFFF, 33428, 32886}));
    CBaseAppViewFactory* found = nullptr;
    EXPECT_FALSE(first.registry.Find(32826, &found));
    EXPECT_TRUE(InitializeAllViewFactories(first.registry));
    for (size_t i = 0; i < std::size(kinds); ++i) {
        EXPECT_EQ(first.factories[i]->initialised, 1);
        // Changed only after registration, so the saving pass below is what puts these hosts into
        // "Views".
        first.factories[i]->SetPreferredHost(kinds[i].host);
    }
    EXPECT_TRUE(SaveAllViewFactories(first.registry, appKey));

    // Fresh factories on the same key: their hosts can come only from what registration loads.
    Run second;
    ASSERT_TRUE(start(second));
    for (size_t i = 0; i < std::size(kinds); ++i)
        EXPECT_EQ(second.factories[i]->GetPreferredHost(), kinds[i].host) << kinds[i].key;
    // A factory that fails its initialisation stops the walk there.
    second.factories[1]->failInit = true;  // 32809, second in the registry
    EXPECT_FALSE(InitializeAllViewFactories(second.registry));
    // The walk goes 32803, 32809 and stops. The zero below also shows that registering a factory
    // does not initialise it.
    EXPECT_EQ(second.factories[2]->initialised, 1);  // 32803 came first
    EXPECT_EQ(second.factories[0]->initialised, 0);  // 32886 never reached

    RegDeleteTreeW(appKey, nullptr);
    RegCloseKey(appKey);
}

// Of the four combinations only the second gives FALSE, the reuse value with which a
// several-instance type opens another, locked view.
TEST(OpeningKeys, CtrlWithoutShiftAsksForAFreshInstance) {
    EXPECT_TRUE(ReuseFlagFromKeys(FALSE, FALSE));
    EXPECT_FALSE(ReuseFlagFromKeys(TRUE, FALSE));
    EXPECT_TRUE(ReuseFlagFromKeys(TRUE, TRUE));
    EXPECT_TRUE(ReuseFlagFromKeys(FALSE, TRUE));
}

}  // namespace
