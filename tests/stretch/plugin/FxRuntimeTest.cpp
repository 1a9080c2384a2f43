// The plug-in runtime: registration into the registry store and the filter mapper's rows,
// RegisterAX, the class table's limits, and the three adapter styles run over real samples.
#include <gtest/gtest.h>

#include "fxruntime/PlugIn.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/win/FloatControl.h"
#include "tests/plugins/FxRuntimeTestIds.h"
#include "tests/stretch/plugin/StretchTestSupport.h"

using namespace stretchtest;

namespace {

// Key names are matched as text, so this keeps the braced form; the same string names the class
// key, the plug-in key and the mapper instance.
const std::u16string kStretchId = u"{3D8ED061-85E2-4D8F-82C0-0155386DFE0B}";
// Built from kStretchId during static initialisation, so it has to stay below it in this file.
const std::u16string kMapperRow = u"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\" + kStretchId;
const std::u16string kPageIds[3] = {u"{3B4B4782-B6A0-4D69-BDC4-E7E2EB0E5865}", u"{7A4ED271-5827-44B9-ADA6-4438E5511D90}",
                                    u"{1F14828F-B19D-4871-9211-7CC5C00DBBFB}"};

// Loads the module, calls one parameterless export by name and unloads it. A module that does not
// load gives E_FAIL and a missing export E_NOINTERFACE, so neither passes for S_OK. The result is
// stored before FreeLibrary because the entry's code must stay mapped while it runs.
HRESULT CallExport(const char* path, const char* name) {
    HMODULE module = LoadLibraryW(TalvoWidePath(path).c_str());
    if (!module) return E_FAIL;
    auto* entry = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, name));
    const HRESULT hr = entry ? entry() : E_NOINTERFACE;
    FreeLibrary(module);
    return hr;
}

}  // namespace

// Everything is read back from the registry store rather than from the filter object, so
// MakeStretch has to come first. The second half unregisters through the library's own export and
// looks for the same keys again.
TEST(FxRuntimeRegistration, StretchWritesItsClassesPlugInKeyAndMapperRowAndUnregisterRemovesThem) {
    Made m;
    MakeStretch(&m);
    std::u16string text;
    DWORD word = 0, type = 0;
    ASSERT_TRUE(ReadValue(u"CLSID\\" + kStretchId, nullptr, &text));
    EXPECT_EQ(text, u"Fenwirth Time/Pitch Stretch 2");
    ASSERT_TRUE(ReadValue(u"CLSID\\" + kStretchId + u"\\InprocServer32", nullptr, &text));
    // Only the last path component is compared, so the build directory does not matter; with no
    // slash at all, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole string.
    const std::string server = TalvoNativePath(text);
    EXPECT_EQ(server.substr(server.rfind('/') + 1), "libStretch.so");
    ASSERT_TRUE(ReadValue(u"CLSID\\" + kStretchId + u"\\InprocServer32", u"ThreadingModel", &text));
    EXPECT_EQ(text, u"Both");
    const std::u16string plugIn = u"FenwirthPlugIns\\" + kStretchId;
    ASSERT_TRUE(ReadValue(plugIn, u"Description", &text));
    EXPECT_EQ(text, u"Change the duration or pitch of the selected audio.");
    ASSERT_TRUE(ReadValue(plugIn, u"HelpFilePath", &text));
    EXPECT_EQ(text, u"STRETCH.HLP");
    // The type is read along with the number, so a topic stored as text would fail here even if it
    // read as 1.
    ASSERT_TRUE(ReadValue(plugIn, u"HelpFileTopic", nullptr, &word, &type));
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(word, 1u);
    ASSERT_TRUE(ReadValue(kMapperRow, u"FriendlyName", &text));
    EXPECT_EQ(text, u"Fenwirth Time/Pitch Stretch 2");
    ASSERT_TRUE(ReadValue(kMapperRow, u"Merit", nullptr, &word));
    // At this merit the filter graph's automatic connection passes the filter over; it is used
    // only where it is asked for by class.
    EXPECT_EQ(word, DWORD(MERIT_DO_NOT_USE));
    // Direction 1 is PINDIR_OUTPUT; an input pin would have 0.
    ASSERT_TRUE(ReadValue(kMapperRow + u"\\Pins\\Output", u"Direction", nullptr, &word));
    EXPECT_EQ(word, 1u);
    // Media types are stored as nested keys, major type and then subtype. The major type is audio,
    // and GUID_NULL as subtype stands for any.
    EXPECT_TRUE(KeyExists(kMapperRow + u"\\Pins\\Input\\Types\\{73647561-0000-0010-8000-00AA00389B71}\\" + Braced(GUID_NULL)));
    for (const auto& page : kPageIds) EXPECT_TRUE(KeyExists(u"CLSID\\" + page + u"\\InprocServer32")) << TalvoNativePath(page);
    // Pages are classes, not plug-ins: no plug-in key of their own.
    EXPECT_FALSE(KeyExists(u"FenwirthPlugIns\\" + kPageIds[0]));

    EXPECT_EQ(CallExport(TALVO_STRETCH_LIBRARY, "DllUnregisterServer"), S_OK);
    EXPECT_FALSE(KeyExists(u"CLSID\\" + kStretchId));
    EXPECT_FALSE(KeyExists(plugIn));
    EXPECT_FALSE(KeyExists(kMapperRow));
    // Only classes with a plug-in face are walked: the page classes stay.
    for (const auto& page : kPageIds) EXPECT_TRUE(KeyExists(u"CLSID\\" + page));
}

TEST(FxRuntimeRegistration, RegisterAxOfAnotherModuleRegistersItsClassesOnlyAndKeepsThisProcesssFactories) {
    Made m;
    MakeStretch(&m);
    // A module that cannot be loaded is reported by the return value.
    EXPECT_FALSE(RegisterAX("/nonexistent/module.so"));
    ASSERT_TRUE(RegisterAX(TALVO_FX_TEST_PLUGIN));
    std::u16string text;
    ASSERT_TRUE(ReadValue(u"CLSID\\" + Braced(CLSID_FxTestInPlace) + u"\\InprocServer32", nullptr, &text));
    EXPECT_NE(TalvoNativePath(text).find("talvo_test_fx_runtime"), std::string::npos);
    // Not under the other module's path: Stretch's classes were not written again by it.
    ASSERT_TRUE(ReadValue(u"CLSID\\" + kStretchId + u"\\InprocServer32", nullptr, &text));
    EXPECT_NE(TalvoNativePath(text).find("Stretch"), std::string::npos);
    // The topic is written without a description or a help file.
    DWORD word = 0;
    // The plug-in key is written even for a class with little to say about itself: the topic 7 is
    // there while the description value is absent, not empty.
    const std::u16string testKey = u"FenwirthPlugIns\\" + Braced(CLSID_FxTestInPlace);
    ASSERT_TRUE(ReadValue(testKey, u"HelpFileTopic", nullptr, &word));
    EXPECT_EQ(word, 7u);
    EXPECT_FALSE(ReadValue(testKey, u"Description", &text));
    // This process's plug-in is still served after the other module's registration.
    IClassFactory* factory = nullptr;
    // This asks the process's own class table, not the registry, so it shows that the other
    // module's registration did not displace the factories already here.
    ASSERT_EQ(CActiveMovieManager::GetClassObject(CLSID_Stretch, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IBaseFilter* again = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&again)), S_OK);
    if (again) again->Release();
    factory->Release();
    // The reverse direction: the other module's class was registered, yet its factory did not
    // enter this process's table.
    EXPECT_EQ(CActiveMovieManager::GetClassObject(CLSID_FxTestNull, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              CLASS_E_CLASSNOTAVAILABLE);
}

namespace {

// Values run from -10000 to 9999, so negating one never overflows 16 bits. The index counts
// samples, not frames, so left and right differ: the first frame is -10000, -9963. Odd values also
// show the rounding of a halving, -9963 / 2 giving -4981.
std::vector<int16_t> StereoRamp(int frames) {
    std::vector<int16_t> v(size_t(frames) * 2);
    for (int i = 0; i < frames * 2; ++i) v[size_t(i)] = int16_t((i * 37) % 20000 - 10000);
    return v;
}

// The in-place filter's pins carry these names; the buffer-to-buffer run below uses the default
// options instead.
stretchgraph::RunOptions InPlacePins() {
    stretchgraph::RunOptions o;
    o.inName = u"Input";
    o.outName = u"Output";
    return o;
}

std::vector<uint8_t> BytesOf(const std::vector<int16_t>& v) {
    std::vector<uint8_t> b(v.size() * 2);
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

}  // namespace

// RegisterAX puts the classes in the registry first, and CoCreateInstance then finds them by class
// id. One PCM type and one ramp serve both runs, so the type is freed only at the end.
TEST(FxRuntimeAdapters, InPlaceAndBufferToBufferPlugInsProcessDrainAndPersistThroughTheirFilters) {
    CoInitialize(nullptr);
    ASSERT_TRUE(RegisterAX(TALVO_FX_TEST_PLUGIN));
    AM_MEDIA_TYPE type{};
    SetWaveMediaTypeFormat(&type, 1, 2, 44100, 16, nullptr);
    const std::vector<int16_t> in = StereoRamp(3000);

    IBaseFilter* negate = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FxTestInPlace, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&negate)),
              S_OK);
    std::vector<uint8_t> out;
    ASSERT_EQ(stretchgraph::Run(negate, type, BytesOf(in), 4096, &out, InPlacePins()), S_OK);
    ASSERT_EQ(out.size(), in.size() * 2);
    const auto* o = reinterpret_cast<const int16_t*>(out.data());
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(o[i], int16_t(-in[i])) << i;

    // The saved stream: a 24-byte version, then the 4 state bytes.
    IPersistStream* persist = nullptr;
    ASSERT_EQ(negate->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist)), S_OK);
    IStream* stream = nullptr;
    // With a null handle and TRUE the stream allocates its own memory and frees it on the last
    // Release.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(persist->Save(stream, TRUE), S_OK);
    ULARGE_INTEGER size{};
    // The promised maximum must equal what Save really wrote, 24 + 4 = 28 bytes, so a caller can
    // size its storage from it.
    ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 28u);
    STATSTG stat{};
    // Flag 1 is STATFLAG_NONAME: no name string is returned that would have to be freed.
    ASSERT_EQ(stream->Stat(&stat, 1), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 28u);
    stream->Release();
    persist->Release();
    negate->Release();

    IBaseFilter* halve = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FxTestBufToBuf, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&halve)),
              S_OK);
    // Stereo 44100 Hz 16-bit only: one output type, then no more.
    IPin* outPin = stretchgraph::PinOf(halve, u"Out");
    ASSERT_NE(outPin, nullptr);
    IEnumMediaTypes* types = nullptr;
    ASSERT_EQ(outPin->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE* offered[3] = {};
    ULONG got = 0;
    // Three are asked for so that a second type would show up in the count. Each one returned
    // belongs to the caller, hence the DeleteMediaType loop.
    types->Next(3, offered, &got);
    EXPECT_EQ(got, 1u);
    for (ULONG i = 0; i < got; ++i) DeleteMediaType(offered[i]);
    types->Release();
    outPin->Release();
    std::vector<LONG> lengths;
    stretchgraph::RunOptions withLengths;
    withLengths.lengths = &lengths;
    ASSERT_EQ(stretchgraph::Run(halve, type, BytesOf(in), 4096, &out, withLengths), S_OK);
    // 6000 samples make 12000 bytes, and the tail adds 100 frames x 2 channels x 2 bytes = 400.
    ASSERT_EQ(out.size(), in.size() * 2 + 400);  // the drained tail of 100 frames
    // Taken again because the second run refilled the vector, and the old pointer may no longer
    // point into it.
    o = reinterpret_cast<const int16_t*>(out.data());
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(o[i], int16_t(in[i] / 2)) << i;
    EXPECT_EQ(o[in.size()], 7);
    // The tail arrives as a delivery of its own, not joined to the last block of input.
    EXPECT_EQ(lengths.back(), 400);
    halve->Release();

    // A factory that makes no object: the class cannot be made.
    IBaseFilter* none = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_FxTestNull, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&none)),
              E_OUTOFMEMORY);
    FreeMediaType(type);
}

namespace {

// A factory with just enough behind it to be registered. CreatePlugIn returns null because the
// table test never makes an object; the id is a member so that each instance can be a different
// class.
struct CountedFactory final : IInPlaceFactory, IPlugInInfo {
    CLSID id{};
    const CLSID* GetClassId() override { return &id; }
    LPCWSTR GetName() override { return u"Counted"; }
    IUnknown* CreatePlugIn() override { return nullptr; }
    const char* GetDescription() override { return nullptr; }
    const char* GetHelpFilePath() override { return nullptr; }
    DWORD GetHelpTopic() override { return 0; }
};

}  // namespace

// Fills the process's in-place table: it runs in a process of its own.
TEST(FxRuntimeTableFull, TheThirtyThirdInPlaceFactoryIsRefusedThoughTheListHasRoom) {
    // Static, so the factories outlive the test body and any pointer the table keeps stays valid.
    static CountedFactory factories[33];
    for (int i = 0; i < 33; ++i) {
        // Each id differs, 0x51000000 up to 0x51000020, so the last refusal comes from the limit
        // and not from a duplicate class.
        factories[i].id.Data1 = 0x51000000u + unsigned(i);
        const HRESULT hr = AddFilterFactory(&factories[i]);
        EXPECT_EQ(hr, i < 32 ? S_OK : E_UNEXPECTED) << i;
    }
    // The cast picks the overload for this factory style, since a bare nullptr does not say which
    // one is meant.
    EXPECT_EQ(CActiveMovieManager::AddFactory(static_cast<IAsyncFactory*>(nullptr), nullptr), E_POINTER);
    IClassFactory* factory = nullptr;
    // The refused factory must not be left half registered: its class is not found afterwards.
    EXPECT_EQ(CActiveMovieManager::GetClassObject(factories[32].id, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              CLASS_E_CLASSNOTAVAILABLE);
}

// The plug-in's calls run with every floating-point exception masked, and the caller's own
// masks are put back after them (here zero-divide left unmasked by the caller).
TEST(FxRuntimeAdapters, ThePlugInsFloatMasksDoNotLeakIntoTheCallersThread) {
    Made m;
    MakeStretch(&m);
    AM_MEDIA_TYPE type = FloatType(1);
    unsigned int during = 0;
    stretchgraph::RunOptions options;
    options.aroundPause = [&](bool before) {
        if (before) {
            // A set bit masks an exception, so writing 0 under this mask lets zero-divide trap on
            // the calling thread before the pause.
            _control87(0, _EM_ZERODIVIDE);
        } else {
            // A mask of 0 changes nothing and only reads the control word. All exceptions are
            // masked again right after, so the rest of the test cannot trap.
            during = _control87(0, 0);
            _control87(_MCW_EM, _MCW_EM);
        }
    };
    std::vector<uint8_t> out;
    ASSERT_EQ(stretchgraph::Run(m.filter, type, Bytes(Sine(440, 0.2, 44100, 1)), 4096 * 4, &out, options), S_OK);
    // Every mask bit is expected except zero-divide: had the plug-in's fully masked state stayed
    // behind, that bit would be set as well.
    EXPECT_EQ(during & _MCW_EM, _MCW_EM & ~_EM_ZERODIVIDE);
    FreeMediaType(type);
}
