// The media file reader and writer filters: names, the QuickTime fall-back to the graph's own
// source, the ASF reader over a file ffmpeg wrote, writers through a test double of the
// QuickTime writer, and the sound of ffmpeg-made files readied for the engine.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/EngineError.h"
#include "platform/com/ClassRegistry.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/DefaultRenderers.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/video/media/MediaFiles.h"
#include "tests/video/media/MediaGraphRig.h"
#include "video/media/GraphUtils.h"
#include "video/media/MediaFilters.h"

namespace {

using videotest::Graph;
using videotest::Resources;

// Runs the readers, writers and sound set-up against a real filter graph and compares the graph's
// contents with what each call returned. Reader and sound tests take media from MediaFiles() or
// make it in a TempDir, while the writer test registers CWriterFactory, whose CWriterDouble
// objects take their answers from one WriterScript and record in it. Out pointers are often preset
// to 1, so a null found afterwards proves that the call cleared them. Filters and pins handed out
// carry a reference that the test releases itself.
std::u16string W(const std::string& s) { return Utf8ToUtf16(s); }

}  // namespace

TEST(MediaFilters, FileNamesAreToldByTheExtensionsAnywhereInThem) {
    Resources texts;
    const struct {
        const char16_t* name;
        BOOL quickTime, windowsMedia;
    } cases[] = {
        {u"clip.mov", TRUE, FALSE},          {u"/films/CLIP.MP4", TRUE, FALSE},  {u"take.m4a", TRUE, FALSE},
        {u"old.qt", TRUE, FALSE},            {u"show.wmv", FALSE, TRUE},         {u"Tune.WMA", FALSE, TRUE},
        {u"stream.asf", FALSE, TRUE},        {u"song.wav", FALSE, FALSE},        {u"mp4", FALSE, FALSE},
        // A folder's name is enough: the test looks anywhere in the name.
        {u"/work/trailer.mov/take.wav", TRUE, FALSE}, {u"/x.wmv.d/a.aif", FALSE, TRUE},
        {u"", FALSE, FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.name));
        EXPECT_EQ(IsQuickTimeFileName(c.name), c.quickTime);
        EXPECT_EQ(IsWindowsMediaFileName(c.name), c.windowsMedia);
    }
    // A null name is answered like a name without an extension, without a crash.
    EXPECT_FALSE(IsQuickTimeFileName(nullptr));
    // Only the first 260 characters are looked at.
    const std::u16string longName = std::u16string(260, u'a') + u".mov";
    EXPECT_FALSE(IsQuickTimeFileName(longName.c_str()));
    // 255 + 4 gives 259 characters, so the whole extension lies inside the limit. In the name
    // before, the dot is the 261st character, just past it.
    EXPECT_TRUE(IsQuickTimeFileName((std::u16string(255, u'a') + u".mov").c_str()));
}

TEST(MediaFilters, WithoutTheQuickTimeReaderTheGraphsOwnSourceReadsTheFile) {
    Resources texts;
    TALVO_REQUIRE_COMMAND("ffmpeg");
    ASSERT_FALSE(videotest::MediaFiles().empty());
    // The index relies on the order in which MediaFiles() fills its list: for each kind the silent
    // file comes first, so 0 is the silent mp4 and 1 the one with sound.
    const std::u16string mp4 = W(videotest::MediaFiles()[1].path);  // mp4 with sound
    // Cleared first, so that the code read back below can only come from the calls in between.
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(REGDB_E_CLASSNOTREG, EnsureQtReader());
    IBaseFilter* reader = reinterpret_cast<IBaseFilter*>(1);
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CreateQuickTimeSourceFilter(mp4.c_str(), &reader));
    EXPECT_EQ(PeekLastEngineErrorWord(), REGDB_E_CLASSNOTREG);
    // The class is still not registered here, so getting E_INVALIDARG instead of
    // REGDB_E_CLASSNOTREG shows that the name is checked before creation is tried.
    EXPECT_EQ(E_INVALIDARG, CreateQuickTimeSourceFilter(u"/x/song.wav", &reader));
    Graph graph;
    IBaseFilter* source = nullptr;
    ASSERT_EQ(S_OK, AddQuickTimeSourceFilter(mp4.c_str(), graph.g, &source));
    ASSERT_NE(source, nullptr);
    // The name in the graph tells which reader was used: the fall-back source goes under the
    // file's path, and kQuickTimeSourceName stays absent.
    EXPECT_TRUE(graph.Has(mp4.c_str()));
    EXPECT_FALSE(graph.Has(kQuickTimeSourceName));
    IPin* audio = nullptr;
    EXPECT_EQ(S_OK, FindPinByMajorType(source, PINDIR_OUTPUT, MEDIATYPE_Audio, 1, &audio));
    // A failed EXPECT does not end the test, so the pin is released only if one was found.
    if (audio) audio->Release();
    source->Release();
    EXPECT_EQ(E_INVALIDARG, AddQuickTimeSourceFilter(mp4.c_str(), nullptr, &source));
}

TEST(MediaFilters, TheAsfReaderLoadsAWindowsMediaFileAndOneThatFailsLeavesTheGraph) {
    Resources texts;
    TALVO_REQUIRE_COMMAND("ffmpeg");
    talvotest::TempDir dir;
    const std::string wmv = dir.file("clip.wmv");
    ASSERT_TRUE(talvotest::RunTool("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=1 -f lavfi "
                                   "-i sine=duration=1 -c:v wmv2 -c:a wmav2 " + wmv).Ok());
    // A name that passes the extension check with contents that do not, so the failure comes from
    // loading and not from the name.
    const std::string broken = dir.file("broken.wmv");
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the reader opens the file.
    std::ofstream(broken) << "not a media file at all";
    Graph graph;
    IBaseFilter* reader = reinterpret_cast<IBaseFilter*>(1);
    // A QuickTime name is refused before anything is made.
    EXPECT_EQ(E_INVALIDARG, AddWindowsMediaSourceFilter(u"clip.mov", graph.g, &reader));
    EXPECT_EQ(graph.Count(), 0);
    // Puts the runtime in a known state whatever earlier tests did. Until it is loaded, even the
    // good file fails and the two creation calls answer E_ACCESSDENIED.
    UnloadWindowsMediaRuntime();
    EXPECT_TRUE(FAILED(AddWindowsMediaSourceFilter(W(wmv).c_str(), graph.g, &reader)));
    EXPECT_EQ(graph.Count(), 0);
    IWMWriter* writer = nullptr;
    EXPECT_EQ(E_ACCESSDENIED, CreateWMWriter(&writer));
    IWMProfileManager* manager = nullptr;
    EXPECT_EQ(E_ACCESSDENIED, CreateWMProfileManager(&manager));

    ASSERT_EQ(S_OK, LoadWindowsMediaRuntime());
    // Preset again, since the null check below would prove nothing if an earlier failure had
    // already cleared the pointer.
    reader = reinterpret_cast<IBaseFilter*>(1);
    EXPECT_TRUE(FAILED(AddWindowsMediaSourceFilter(W(broken).c_str(), graph.g, &reader)));
    EXPECT_EQ(reader, nullptr);
    EXPECT_EQ(graph.Count(), 0) << "a reader that did not load stays in the graph";
    // Uses the same graph as the failed load, so this also shows that the failure did not spoil
    // the graph for the next reader.
    ASSERT_EQ(S_OK, AddWindowsMediaSourceFilter(W(wmv).c_str(), graph.g, &reader));
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(graph.Has(kAsfReaderName));
    // The name alone is only a label given on adding; the class id confirms which filter stands
    // behind it.
    CLSID classId{};
    reader->GetClassID(&classId);
    EXPECT_EQ(classId, CLSID_WMAsfReader);
    IPin* video = nullptr;
    EXPECT_EQ(S_OK, FindPinByMajorType(reader, PINDIR_OUTPUT, MEDIATYPE_Video, 1, &video));
    if (video) video->Release();
    // One file per reader.
    IFileSourceFilter* file = nullptr;
    ASSERT_EQ(S_OK, reader->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file)));
    // Even the same path is refused a second time, and the check that follows shows that the
    // reader still reports its first file.
    EXPECT_EQ(E_UNEXPECTED, file->Load(W(wmv).c_str(), nullptr));
    LPWSTR name = nullptr;
    EXPECT_EQ(S_OK, file->GetCurFile(&name, nullptr));
    EXPECT_EQ(std::u16string(name), W(wmv));
    // GetCurFile allocates the string with the COM task allocator, so the caller has to free it
    // with the matching call.
    CoTaskMemFree(name);
    file->Release();
    reader->Release();
    // The same call gave E_ACCESSDENIED before the runtime was loaded, so the load is what makes
    // the difference.
    EXPECT_EQ(S_OK, CreateWMWriter(&writer));
    writer->Release();
}

// ---- Writers ------------------------------------------------------------------------------------

namespace {

// The QuickTime writer as an outside component would be: a filter with a sink face and the
// settings face, made through the class registry.
struct WriterScript {
    // What SetFileName answers. On a failure the double leaves file as it was.
    HRESULT setFileName = S_OK;
    // What JoinFilterGraph answers. A failure stands for a graph that the writer cannot be added
    // to.
    HRESULT join = S_OK;
    std::u16string file;
    std::u16string settings;
    // Doubles made and not yet destroyed. It is 0 only when the last reference to each has been
    // dropped, which is how the test sees a leaked writer.
    std::atomic<int> live{0};
};

// A filter with no pins that does nothing but answer from the script and record what it is told;
// no file is written. Its three interfaces share one reference count, so a reference taken through
// one face keeps the whole object alive. The script is held by reference and written to by the
// destructor, so it must outlive every double.
class CWriterDouble final : public IBaseFilter, public IFileSinkFilter, public IQuickTimeWriterSettings {
public:
    explicit CWriterDouble(WriterScript& s) : m_s(s) { ++m_s.live; }
    ~CWriterDouble() { --m_s.live; }
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        // Each base has its own address within the object, so every face needs its own cast.
        // IUnknown goes through IBaseFilter, as COM wants the same IUnknown pointer on each
        // request.
        if (riid == IID_IUnknown || riid == IID_IBaseFilter) *object = static_cast<IBaseFilter*>(this);
        else if (riid == IID_IFileSinkFilter) *object = static_cast<IFileSinkFilter*>(this);
        else if (riid == IID_IQuickTimeWriterSettings) *object = static_cast<IQuickTimeWriterSettings*>(this);
        else return *object = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is copied because m_refs no longer exists once the object has deleted itself.
        const ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    STDMETHODIMP EnumPins(IEnumPins**) override { return E_NOTIMPL; }
    STDMETHODIMP GetClassID(CLSID* id) override { return *id = CLSID_QuickTimeWriter, S_OK; }
    STDMETHODIMP Stop() override { return S_OK; }
    STDMETHODIMP Pause() override { return S_OK; }
    STDMETHODIMP Run(REFERENCE_TIME) override { return S_OK; }
    STDMETHODIMP GetState(DWORD, FILTER_STATE* state) override { return *state = State_Stopped, S_OK; }
    STDMETHODIMP SetSyncSource(IReferenceClock*) override { return S_OK; }
    STDMETHODIMP GetSyncSource(IReferenceClock** clock) override { return *clock = nullptr, S_OK; }
    // Neither the graph nor the name is kept, so the double holds no reference that could keep the
    // graph alive.
    STDMETHODIMP JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return m_s.join; }
    STDMETHODIMP SetFileName(LPCWSTR path, const AM_MEDIA_TYPE*) override {
        if (FAILED(m_s.setFileName)) return m_s.setFileName;
        m_s.file = path;
        return S_OK;
    }
    STDMETHODIMP GetCurFile(LPWSTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP SetEncoderSettings(LPCWSTR settings) override {
        m_s.settings = settings;
        return S_OK;
    }

private:
    WriterScript& m_s;
    // Starts at 1 for the creator, which is the reference CreateInstance drops.
    std::atomic<ULONG> m_refs{1};
};

// Lives on the test's stack, so its reference counts are fixed numbers and Release never deletes
// it. It must stay alive until its registration is revoked.
class CWriterFactory final : public IClassFactory {
public:
    explicit CWriterFactory(WriterScript& s) : m_s(s) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (riid != IID_IUnknown && riid != IID_IClassFactory) return *object = nullptr, E_NOINTERFACE;
        *object = this;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown*, REFIID riid, void** object) override {
        auto* w = new CWriterDouble(m_s);
        // On success the count goes from 1 to 2 and the Release below brings it back to 1, owned
        // by the caller. For an unknown interface it goes from 1 to 0, so the double is destroyed
        // and the caller gets null with E_NOINTERFACE.
        const HRESULT hr = w->QueryInterface(riid, object);
        w->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    WriterScript& m_s;
};

}  // namespace

TEST(MediaFilters, WritersAreToldTheirFileAndAWriterThatCannotJoinTheGraphIsReleased) {
    WriterScript script;
    // Held by pointer so that the test can destroy the graph itself and count the doubles
    // afterwards.
    auto graph = std::make_unique<Graph>();
    IBaseFilter* writer = reinterpret_cast<IBaseFilter*>(1);
    // Neither writer is installed: their creation fails, recorded for the add forms.
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CreateQuickTimeWriterFilter(u"/tmp/out.mov", &writer));
    EXPECT_EQ(REGDB_E_CLASSNOTREG, AddAsfWriterFilter(u"/tmp/out.wmv", graph->g, &writer));
    EXPECT_EQ(PeekLastEngineErrorWord(), REGDB_E_CLASSNOTREG);
    // Null arguments give E_INVALIDARG although the class is missing too, so they are checked
    // before creation is tried.
    EXPECT_EQ(E_INVALIDARG, CreateAsfWriterFilter(u"/tmp/out.wmv", nullptr));
    EXPECT_EQ(E_INVALIDARG, AddQuickTimeWriterFilter(u"/tmp/out.mov", nullptr, &writer));

    CWriterFactory factory(script);
    DWORD cookie = 0;
    // From here on, creating CLSID_QuickTimeWriter in this process reaches the factory, so the
    // same add call that needs an installed writer now gets a double.
    ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_QuickTimeWriter, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));
    const struct {
        const char* name;
        HRESULT setFileName, join, result;
    } cases[] = {
        {"a file it refuses", E_ACCESSDENIED, S_OK, E_ACCESSDENIED},
        {"a graph it cannot join", S_OK, E_OUTOFMEMORY, E_OUTOFMEMORY},
        {"both fine", S_OK, S_OK, S_OK},
    };
    // The success case has to stay last: the failing cases expect an empty graph, and the checks
    // after the loop use the writer that the last case leaves behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script.setFileName = c.setFileName;
        script.join = c.join;
        writer = reinterpret_cast<IBaseFilter*>(1);
        EXPECT_EQ(c.result, AddQuickTimeWriterFilter(u"/films/out.mov", graph->g, &writer));
        if (FAILED(c.result)) {
            EXPECT_EQ(writer, nullptr);
            // The second case is the telling one: the writer has already accepted its file when
            // joining fails, so the add call must drop a fully made filter.
            EXPECT_EQ(script.live.load(), 0) << "the writer is released";
            EXPECT_EQ(graph->Count(), 0);
        }
    }
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(script.file, u"/films/out.mov");
    EXPECT_TRUE(graph->Has(kQuickTimeWriterName));
    IQuickTimeWriterSettings* settings = nullptr;
    // Asks the filter for its settings face, the way a caller reaches encoder settings without
    // knowing the class.
    ASSERT_EQ(S_OK, writer->QueryInterface(IID_IQuickTimeWriterSettings, reinterpret_cast<void**>(&settings)));
    EXPECT_EQ(S_OK, settings->SetEncoderSettings(u"codec=jpeg;quality=0.75"));
    EXPECT_EQ(script.settings, u"codec=jpeg;quality=0.75");
    settings->Release();
    writer->Release();
    // The test has given up its own two references, so the graph holds the last one. Destroying it
    // must bring live to 0.
    graph.reset();
    EXPECT_EQ(script.live.load(), 0);
    // The registration points at the factory on this stack, so it has to end before the function
    // returns.
    CoRevokeClassObject(cookie);
}

// ---- The sound of a media file for the engine ----------------------------------------------------

TEST(MediaFilters, PrepareAudioSourcePinLeavesOneUnconnectedSoundOutputOrSaysThereIsNone) {
    TALVO_REQUIRE_COMMAND("ffmpeg");
    TALVO_REQUIRE_COMMAND("ffprobe");
    ASSERT_FALSE(videotest::MediaFiles().empty());
    for (const auto& file : videotest::MediaFiles()) {
        SCOPED_TRACE(file.name);
        Graph graph;
        IPin* pin = reinterpret_cast<IPin*>(1);
        const HRESULT hr = PrepareAudioSourcePin(W(file.path).c_str(), graph.g, &pin);
        if (!file.audio) {
            // The literal is too large for a signed 32-bit int and is therefore unsigned; the cast
            // makes it comparable with the signed HRESULT.
            EXPECT_EQ(hr, HRESULT(0x8CA00020));
            EXPECT_EQ(pin, nullptr);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        ASSERT_NE(pin, nullptr);
        IPin* peer = nullptr;
        // The pin must come back free, because ConnectToAudioDecoder below makes its own
        // connection from it.
        EXPECT_EQ(VFW_E_NOT_CONNECTED, pin->ConnectedTo(&peer));
        EXPECT_EQ(S_OK, PinSupportsMediaType(pin, MEDIATYPE_Audio, MEDIASUBTYPE_CodedPackets));
        // Only the demultiplexing source is left, and no sound renderer.
        EXPECT_EQ(graph.Count(), 1);
        EXPECT_FALSE(graph.Has(kDefaultAudioRendererName));
        // The engine's decoder takes it: ffprobe's rate and channels.
        IPin* end = nullptr;
        // Here end is the pin at the far end of the new connection, and its first offered type
        // describes the sound that the engine would get.
        ASSERT_EQ(S_OK, ConnectToAudioDecoder(graph.g, pin, &end));
        AM_MEDIA_TYPE* offered = nullptr;
        IEnumMediaTypes* types = nullptr;
        end->EnumMediaTypes(&types);
        ASSERT_EQ(S_OK, types->Next(1, &offered, nullptr));
        const WAVEFORMATEX* w = WaveFormatOf(offered);
        ASSERT_NE(w, nullptr);
        // ffprobe prints the two values as one line, rate first. The sine tone is mono at 44100
        // Hz, so the expected text is "44100,1".
        const std::string probed = talvotest::ToolFirstLine("ffprobe -v error -select_streams a:0 -show_entries "
                                                            "stream=sample_rate,channels -of csv=p=0 " + file.path);
        EXPECT_EQ(probed, std::to_string(w->nSamplesPerSec) + "," + std::to_string(w->nChannels));
        // The media type, the enumerator and both pins are the test's own references, given back
        // before the Graph at the top of the loop body is torn down.
        DeleteMediaType(offered);
        types->Release();
        end->Release();
        pin->Release();
    }
    Graph graph;
    IPin* pin = nullptr;
    // A missing file has its own code, distinct from that of a file without sound and from that of
    // a null argument.
    EXPECT_EQ(VFW_E_NOT_FOUND, PrepareAudioSourcePin(u"/no/such/file.mp4", graph.g, &pin));
    EXPECT_EQ(E_INVALIDARG, PrepareAudioSourcePin(nullptr, graph.g, &pin));
    EXPECT_EQ(E_INVALIDARG, PrepareAudioSourcePin(u"x.mp4", graph.g, nullptr));
}
