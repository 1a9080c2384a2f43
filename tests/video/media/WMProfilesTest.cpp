// Windows Media profiles: their text saved and read back (and refused when broken), streams of
// one kind removed, the picture size read and set; header attributes through a writer double;
// the indexer rewriting an ffmpeg-made file with an index from a thread of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/EngineError.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/dshow/VideoInfo.h"
#include "platform/win/Sync.h"
#include "platform/win/Text.h"
#include "platform/wm/ProfileText.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "video/media/WMProfiles.h"

namespace {

// Loads the runtime at the top of a test. There is no unload in a destructor, so it stays loaded
// when the test ends; a test that unloads it on purpose loads it again before it finishes.
struct Runtime {
    Runtime() { EXPECT_EQ(S_OK, LoadWindowsMediaRuntime()); }
};

// The caller owns the returned reference and releases it. The helper returns a value, so it can
// only use EXPECT: the ASSERT macros need a void function.
IWMProfileManager* Manager() {
    IWMProfileManager* m = nullptr;
    EXPECT_EQ(S_OK, CreateWMProfileManager(&m));
    return m;
}

// A picture stream of the given size, or a sound stream of 44.1 kHz stereo.
void AddStream(IWMProfile* profile, bool video, LONG width = 0, LONG height = 0) {
    // A failed ASSERT leaves only this helper, not the test that called it, so a test goes on with
    // a profile that lacks the stream.
    IWMStreamConfig* c = nullptr;
    ASSERT_EQ(S_OK, profile->CreateNewStream(video ? MEDIATYPE_Video : MEDIATYPE_Audio, &c));
    IWMMediaProps* props = nullptr;
    ASSERT_EQ(S_OK, c->QueryInterface(IID_IWMMediaProps, reinterpret_cast<void**>(&props)));
    // 88 bytes are a VIDEOINFOHEADER: 48 bytes of rectangles, rates and frame time, then the 40 of
    // its BITMAPINFOHEADER. 18 bytes are a WAVEFORMATEX with nothing after it. What is not written
    // below stays zero.
    std::vector<BYTE> format(video ? 88 : 18, 0);
    AM_MEDIA_TYPE t{};
    if (video) {
        t.majortype = MEDIATYPE_Video;
        t.formattype = FORMAT_VideoInfo;
        t.bTemporalCompression = TRUE;
        // biSize, biWidth and biHeight, the first three fields of the BITMAPINFOHEADER, which
        // begins at byte 48 of the block. The width therefore lies at byte 52 and the height at
        // byte 56.
        const LONG header[] = {40, width, height};
        std::memcpy(format.data() + 48, header, sizeof header);
    } else {
        t.majortype = MEDIATYPE_Audio;
        t.formattype = FORMAT_WaveFormatEx;
        // The first fields of the WAVEFORMATEX: the tag at byte 0, the channel count at byte 2 and
        // the sample rate at byte 4.
        const WORD tag = 0x161, channels = 2;
        const DWORD rate = 44100;
        std::memcpy(format.data(), &tag, 2);
        std::memcpy(format.data() + 2, &channels, 2);
        std::memcpy(format.data() + 4, &rate, 4);
    }
    t.cbFormat = ULONG(format.size());
    // The pointer goes into the vector's own storage, so the vector must not be resized between
    // here and the SetMediaType call.
    t.pbFormat = format.data();
    ASSERT_EQ(S_OK, props->SetMediaType(&t));
    // The quotes and the ampersand have to be escaped in the saved text, so each round trip of a
    // picture stream tests the escaping as well.
    c->SetStreamName(video ? u"Video \"main\" & more" : u"Audio");
    ASSERT_EQ(S_OK, profile->AddStream(c));
    props->Release();
    c->Release();
}

// A 'v' adds a picture stream and any other letter a sound stream. The tests rely on streams being
// numbered from 1 in this order: {'a', 'v', 'a'} puts the picture at number 2. The size reaches
// the sound streams too but is not used there. The caller releases the profile.
IWMProfile* MakeProfile(IWMProfileManager* m, std::initializer_list<int> kinds, LONG width = 640, LONG height = 480) {
    IWMProfile* p = nullptr;
    EXPECT_EQ(S_OK, m->CreateEmptyProfile(WMT_VER_9_0, &p));
    for (int k : kinds) AddStream(p, k == 'v', width, height);
    return p;
}

// Saves twice: the first call, without a buffer, gives the length, and the second fills a string
// of that length.
std::u16string Text(IWMProfileManager* m, IWMProfile* p) {
    DWORD length = 0;
    EXPECT_EQ(S_OK, m->SaveProfile(p, nullptr, &length));
    std::u16string t(length, u'\0');
    EXPECT_EQ(S_OK, m->SaveProfile(p, t.data(), &length));
    // The length counts the closing null. It is cut off so that two texts, or a text and a
    // literal, compare by their characters alone.
    t.resize(length - 1);
    return t;
}

// Lists the stream kinds by index, which runs from 0, while FrameSize asks by stream number. The
// order is kept, so a comparison also notices streams that changed places.
std::vector<GUID> Types(IWMProfile* p) {
    std::vector<GUID> types;
    DWORD n = 0;
    p->GetStreamCount(&n);
    for (DWORD i = 0; i < n; ++i) {
        IWMStreamConfig* c = nullptr;
        p->GetStream(i, &c);
        GUID g{};
        c->GetStreamType(&g);
        types.push_back(g);
        c->Release();
    }
    return types;
}

// The frame size in a picture stream's format block.
std::pair<LONG, LONG> FrameSize(IWMProfile* p, WORD number) {
    IWMStreamConfig* c = nullptr;
    EXPECT_EQ(S_OK, p->GetStreamByNumber(number, &c));
    IWMMediaProps* props = nullptr;
    c->QueryInterface(IID_IWMMediaProps, reinterpret_cast<void**>(&props));
    // The first call gives the size of the media type together with its format block, and the
    // second fills a buffer of that size. The pointer inside is used only while the buffer lives.
    DWORD size = 0;
    props->GetMediaType(nullptr, &size);
    std::vector<BYTE> buffer(size);
    auto* t = reinterpret_cast<WM_MEDIA_TYPE*>(buffer.data());
    props->GetMediaType(t, &size);
    LONG wh[2] = {};
    // Width and height are two LONGs side by side. They are copied out as bytes, so the format
    // block need not be aligned for a LONG.
    std::memcpy(wh, t->pbFormat + kVideoInfoSizeOffset, sizeof wh);
    props->Release();
    c->Release();
    return {wh[0], wh[1]};
}

}  // namespace

// Goes from the good text to the broken ones: a saved profile must load and save to the very same
// text, names must survive both text and copy, and each damaged text must be refused with the same
// error and a null result.
TEST(WMProfiles, AProfileTextReadsBackIntoTheSameProfileAndBrokenTextIsRefused) {
    Runtime runtime;
    IWMProfileManager* m = Manager();
    IWMProfile* p = MakeProfile(m, {'a', 'v', 'a'});
    const std::u16string text = Text(m, p);
    EXPECT_NE(text.find(u"biwidth=\"640\""), std::u16string::npos);
    // Room for three characters is far too little for the text, so the call must report the short
    // buffer.
    DWORD length = 3;
    WCHAR small[3];
    EXPECT_EQ(ASF_E_BUFFERTOOSMALL, m->SaveProfile(p, small, &length));
    IWMProfile* read = nullptr;
    ASSERT_EQ(S_OK, m->LoadProfileByData(text.c_str(), &read));
    // Comparing the second text with the first covers every attribute the text carries at once;
    // the kinds are then checked on the loaded object itself.
    EXPECT_EQ(Text(m, read), text);
    EXPECT_EQ(Types(read), (std::vector<GUID>{MEDIATYPE_Audio, MEDIATYPE_Video, MEDIATYPE_Audio}));
    read->Release();
    // A name, with the text's special characters, goes through the text and through a copy.
    ASSERT_EQ(S_OK, p->SetName(u"Film & \"sound\" <web>"));
    ASSERT_EQ(S_OK, m->LoadProfileByData(Text(m, p).c_str(), &read));
    IWMProfile* copy = nullptr;
    ASSERT_EQ(S_OK, CopyProfile(read, &copy));
    // The name is checked on the profile read from text and on its copy, and each of the two is
    // released at the end of its round.
    for (IWMProfile* q : {read, copy}) {
        DWORD need = 0;
        ASSERT_EQ(S_OK, q->GetName(nullptr, &need));
        // The name has 20 characters, and the length asked for includes the closing null, hence
        // 21. A buffer of 20 would hold the letters but not the null, so it must be refused.
        ASSERT_EQ(need, 21u);
        WCHAR name[21] = {};
        DWORD shortBy1 = 20;
        EXPECT_EQ(ASF_E_BUFFERTOOSMALL, q->GetName(name, &shortBy1));
        ASSERT_EQ(S_OK, q->GetName(name, &need));
        EXPECT_EQ(std::u16string(name), u"Film & \"sound\" <web>");
        q->Release();
    }
    ASSERT_EQ(S_OK, p->SetName(u""));
    // The size written on its own wins over the format block's: a text says 0 for the source's.
    std::u16string sourceSized = text;
    // The 14 characters replaced are biheight="480" with its quotes. The format block in the same
    // text still holds 480, so a height of 0 read back shows which of the two was taken.
    sourceSized.replace(sourceSized.find(u"biheight=\"480\""), 14, u"biheight=\"0\"");
    ASSERT_EQ(S_OK, m->LoadProfileByData(sourceSized.c_str(), &read));
    EXPECT_EQ(FrameSize(read, 2), std::make_pair(LONG(640), LONG(0)));
    read->Release();

    // 589824 is 0x90000, the value of WMT_VER_9_0.
    const std::u16string a = u"<profile version=\"589824\">";
    // Stops just after the opening quote of the stream number, so each case adds its own number
    // and closes the tag.
    const std::u16string stream = u"<streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" streamnumber=\"";
    // Ends in a format block of one byte, two hex digits. The odd digits case cuts the last five
    // characters, 00"/>, and puts 0"/> in their place, which leaves half a byte.
    const std::u16string type = u"<wmmediatype subtype=\"{00000161-0000-0010-8000-00AA00389B71}\" formattype=\"{05589F81-C356-11CE-BF01-00AA0055595A}\" bfixedsizesamples=\"1\" btemporalcompression=\"0\" lsamplesize=\"0\" format=\"00\"/>";
    // Each case is put together from the pieces above with one thing wrong, so that a text
    // accepted by mistake points to a single missing check. The name appears in the trace when a
    // case fails.
    const struct {
        const char* name;
        std::u16string text;
    } broken[] = {
        {"empty", u""},
        {"unended", a},
        {"no quotes", u"<profile version=589824></profile>"},
        {"unknown element", a + u"<stream/></profile>"},
        {"stream number 0", a + stream + u"0\">" + type + u"</streamconfig></profile>"},
        {"stream number 64", a + stream + u"64\">" + type + u"</streamconfig></profile>"},
        {"a number twice", a + stream + u"1\">" + type + u"</streamconfig>" + stream + u"1\">" + type + u"</streamconfig></profile>"},
        {"no media type", a + stream + u"1\"></streamconfig></profile>"},
        {"two media types", a + stream + u"1\">" + type + type + u"</streamconfig></profile>"},
        {"odd digits", a + stream + u"1\">" + type.substr(0, type.size() - 5) + u"0\"/></streamconfig></profile>"},
        {"a size on sound", a + stream + u"1\">" + type + u"<bitmapinfoheader biwidth=\"1\" biheight=\"1\"/></streamconfig></profile>"},
        {"bad guid", u"<profile><streamconfig majortype=\"{7364}\" streamnumber=\"1\">" + type + u"</streamconfig></profile>"},
        {"text after the end", a + u"</profile><profile/>"},
        {"unknown entity", a + stream + u"1\" streamname=\"&bogus;\">" + type + u"</streamconfig></profile>"},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.name);
        // Starts as a pointer that is not null and is never followed, so the null found afterwards
        // must have been written by the failing call.
        read = reinterpret_cast<IWMProfile*>(1);
        EXPECT_EQ(NS_E_INVALID_DATA, m->LoadProfileByData(b.text.c_str(), &read));
        EXPECT_EQ(read, nullptr);
    }
    // The highest number that is accepted, next to the refused 64. It uses the same pieces as the
    // broken texts, which shows that those were refused for their faults and not for something
    // they share.
    ASSERT_EQ(S_OK, m->LoadProfileByData((a + stream + u"63\">" + type + u"</streamconfig></profile>").c_str(), &read));
    read->Release();
    p->Release();
    m->Release();
}

// The offered profiles: each names the picture size and sound rate its streams hold.
TEST(WMProfiles, TheOfferedProfilesHoldWhatTheirNamesSay) {
    Runtime runtime;
    std::vector<std::u16string> names;
    ASSERT_EQ(S_OK, ListSystemProfiles(&names));
    // The rows stand in the order of the profile indexes, since the loop uses one index for the
    // name, the row and the profile it loads.
    const struct {
        const char16_t* says;  // in the name
        LONG width, height;
        DWORD soundBitrate;
    } offered[] = {{u"own size", 0, 0, 128000},
                   {u"640 x 480", 640, 480, 96000},
                   {u"320 x 240", 320, 240, 64000},
                   {u"160 x 120", 160, 120, 48000}};
    // Stops the test if the counts differ, because the loop below reads a row for every name.
    ASSERT_EQ(names.size(), std::size(offered));
    for (DWORD i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& o = offered[i];
        EXPECT_NE(names[i].find(o.says), std::u16string::npos);
        // The bit rate is held in bits per second and named in thousands: 128000 must appear as
        // "128 Kbps".
        EXPECT_NE(names[i].find(std::u16string(AnsiToUtf16(std::to_string(o.soundBitrate / 1000) + " Kbps", CP_UTF8))),
                  std::u16string::npos);
        IWMProfile* p = nullptr;
        ASSERT_EQ(S_OK, LoadSystemProfile(i, &p));
        // The picture comes first and the sound second, so the picture is stream 1 and the sound
        // stream 2 in the checks that follow.
        EXPECT_EQ(Types(p), (std::vector<GUID>{MEDIATYPE_Video, MEDIATYPE_Audio}));
        EXPECT_EQ(FrameSize(p, 1), std::make_pair(o.width, o.height));
        // Only the first row has no size of its own, and only that profile may answer S_OK.
        EXPECT_EQ(IsSourceSizedVideoProfile(p), o.width == 0 ? S_OK : S_FALSE);
        IWMStreamConfig* sound = nullptr;
        ASSERT_EQ(S_OK, p->GetStreamByNumber(2, &sound));
        DWORD bitrate = 0;
        EXPECT_EQ(S_OK, sound->GetBitrate(&bitrate));
        EXPECT_EQ(bitrate, o.soundBitrate);
        sound->Release();
        p->Release();
    }
    IWMProfile* none = reinterpret_cast<IWMProfile*>(1);
    // The index just past the last profile. The pointer was set to a value that is not null, so
    // the call must clear it as well as fail.
    EXPECT_EQ(E_INVALIDARG, LoadSystemProfile(DWORD(names.size()), &none));
    EXPECT_EQ(none, nullptr);
}

// A profile file as written by hand (also the fuzz target's seed): a sound and a picture stream.
TEST(WMProfiles, AProfileFileReadsIntoItsStreams) {
    Runtime runtime;
    std::ifstream f(std::string(TALVO_TEST_DATA) + "/../../fuzz/seeds/wm_profile_text/two_streams.prx", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), {});
    // A file that cannot be opened reads as no bytes, so a wrong path stops the test here and not
    // in the parser.
    ASSERT_FALSE(bytes.empty());
    // The file holds 16-bit characters, so the string gets half as many characters as there are
    // bytes, and the bytes are copied in unchanged. The string adds the closing null that
    // LoadProfileByData reads up to.
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    IWMProfileManager* m = Manager();
    IWMProfile* p = nullptr;
    ASSERT_EQ(S_OK, m->LoadProfileByData(text.c_str(), &p));
    EXPECT_EQ(Types(p), (std::vector<GUID>{MEDIATYPE_Audio, MEDIATYPE_Video}));
    EXPECT_EQ(FrameSize(p, 2), std::make_pair(LONG(640), LONG(480)));
    IWMStreamConfig* audio = nullptr;
    ASSERT_EQ(S_OK, p->GetStreamByNumber(1, &audio));
    WCHAR name[64] = {};
    // The length goes in as the room in characters, the 64 of the array above.
    WORD length = 64;
    EXPECT_EQ(S_OK, audio->GetConnectionName(name, &length));
    EXPECT_EQ(std::u16string(name), u"Audio1");
    audio->Release();
    IWMStreamConfig* none = nullptr;
    // The file has streams 1 and 2, so 3 is the first number that must not be found.
    EXPECT_EQ(NS_E_NO_STREAM, p->GetStreamByNumber(3, &none));
    EXPECT_EQ(S_FALSE, IsSourceSizedVideoProfile(p));
    p->Release();
    m->Release();
}

// Covers the functions that change or query a whole profile, with null profiles and with the
// runtime unloaded as well.
TEST(WMProfiles, StreamsOfOneKindGoAndPictureSizesAreReadAndSet) {
    Runtime runtime;
    IWMProfileManager* m = Manager();
    // Sound stands on both sides of the picture, so the removal has to find a second match after
    // the first has gone and the later indexes have moved down.
    IWMProfile* p = MakeProfile(m, {'a', 'v', 'a'});
    EXPECT_EQ(S_OK, RemoveProfileStreams(p, MEDIATYPE_Audio));
    EXPECT_EQ(Types(p), (std::vector<GUID>{MEDIATYPE_Video}));
    // Removing from no profile counts as success, unlike the size functions below, which answer a
    // null profile with E_INVALIDARG.
    EXPECT_EQ(S_OK, RemoveProfileStreams(nullptr, MEDIATYPE_Audio));
    p->Release();

    // One side of 0 is enough to make a profile take the source's size, so 0 by 480 and 640 by 0
    // count the same as 0 by 0.
    const struct {
        LONG width, height;
        HRESULT sourceSized;
    } sizes[] = {{640, 480, S_FALSE}, {0, 480, S_OK}, {640, 0, S_OK}, {0, 0, S_OK}};
    for (const auto& s : sizes) {
        // Packs both sides into one number for the trace: 640 by 480 shows as 6400480.
        SCOPED_TRACE(s.width * 10000 + s.height);
        p = MakeProfile(m, {'v'}, s.width, s.height);
        EXPECT_EQ(IsSourceSizedVideoProfile(p), s.sourceSized);
        p->Release();
    }
    EXPECT_EQ(E_INVALIDARG, IsSourceSizedVideoProfile(nullptr));

    // Both picture streams take the size; the sound stream's text stays as it was.
    p = MakeProfile(m, {'v', 'a', 'v'}, 0, 0);
    // Taken before the size is set, so that the sound stream's part can be compared afterwards.
    const std::u16string before = Text(m, p);
    ASSERT_EQ(S_OK, SetProfileVideoSize(p, 720, 576));
    EXPECT_EQ(FrameSize(p, 1), std::make_pair(LONG(720), LONG(576)));
    EXPECT_EQ(FrameSize(p, 3), std::make_pair(LONG(720), LONG(576)));
    EXPECT_EQ(IsSourceSizedVideoProfile(p), S_FALSE);
    // Cuts from the number of stream 2 to the end of that stream. If the stream is missing, substr
    // starts past the end and throws, so two texts without it can't pass as equal.
    auto audioPart = [](const std::u16string& t) {
        const size_t at = t.find(u"streamnumber=\"2\"");
        return t.substr(at, t.find(u"</streamconfig>", at) - at);
    };
    EXPECT_EQ(audioPart(Text(m, p)), audioPart(before));
    EXPECT_EQ(E_INVALIDARG, SetProfileVideoSize(nullptr, 1, 1));
    // Without the runtime the text cannot be had: not source-sized.
    UnloadWindowsMediaRuntime();
    EXPECT_EQ(IsSourceSizedVideoProfile(p), S_FALSE);
    // Loaded again before the profile and its manager are released.
    LoadWindowsMediaRuntime();
    p->Release();
    m->Release();
}

// ---- Header attributes through the writer's service --------------------------------------------

namespace {

// One AddAttribute call as the double received it. The bytes are copied, so they can be checked
// after the caller's buffer is gone.
struct Attribute {
    std::u16string name;
    WMT_ATTR_DATATYPE type;
    std::vector<BYTE> value;
};

// Plays every object on the way to the header: the filter is asked for IServiceProvider, the
// service for IWMWriterAdvanced2, and one of these for IWMHeaderInfo3. Built with false it refuses
// the first step, like a filter that offers no services.
class CHeaderDouble final : public IBaseFilter, public IServiceProvider, public IWMWriterAdvanced2, public IWMHeaderInfo3 {
public:
    explicit CHeaderDouble(bool services) : m_services(services) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        // Several bases each bring an IUnknown of their own, so each answer is cast to the base
        // asked for. IUnknown itself goes through IBaseFilter, which gives the object one
        // identity.
        if (riid == IID_IUnknown || riid == IID_IBaseFilter) *object = static_cast<IBaseFilter*>(this);
        else if (riid == IID_IServiceProvider && m_services) *object = static_cast<IServiceProvider*>(this);
        else if (riid == IID_IWMHeaderInfo3) *object = static_cast<IWMHeaderInfo3*>(this);
        else return *object = nullptr, E_NOINTERFACE;
        return S_OK;
    }
    // The counts are fixed and nothing is ever deleted: the double lives on the test's stack, and
    // the test decides when it goes.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP EnumPins(IEnumPins**) override { return E_NOTIMPL; }
    STDMETHODIMP GetClassID(CLSID* id) override { return *id = CLSID_WMAsfWriter, S_OK; }
    STDMETHODIMP Stop() override { return S_OK; }
    STDMETHODIMP Pause() override { return S_OK; }
    STDMETHODIMP Run(REFERENCE_TIME) override { return S_OK; }
    STDMETHODIMP GetState(DWORD, FILTER_STATE* s) override { return *s = State_Stopped, S_OK; }
    STDMETHODIMP SetSyncSource(IReferenceClock*) override { return S_OK; }
    STDMETHODIMP GetSyncSource(IReferenceClock** c) override { return *c = nullptr, S_OK; }
    STDMETHODIMP JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }
    STDMETHODIMP QueryService(REFGUID service, REFIID riid, void** object) override {
        // Both the service and the interface must be IWMWriterAdvanced2. A caller that mixes up
        // the two arguments gets no object.
        if (service != IID_IWMWriterAdvanced2 || riid != IID_IWMWriterAdvanced2) return *object = nullptr, E_NOINTERFACE;
        *object = static_cast<IWMWriterAdvanced2*>(this);
        return S_OK;
    }
    STDMETHODIMP SetInputSetting(DWORD, LPCWSTR, WMT_ATTR_DATATYPE, const BYTE*, WORD) override { return E_NOTIMPL; }
    STDMETHODIMP AddAttribute(WORD stream, LPCWSTR name, WORD* index, WMT_ATTR_DATATYPE type, WORD language,
                              const BYTE* value, DWORD length) override {
        // Accepts only stream 0 and language 0, so an attribute sent anywhere else comes back to
        // the test as an error.
        if (stream != 0 || language != 0) return E_INVALIDARG;
        *index = WORD(added.size());
        // The index given out is the size before this line, so the first attribute gets 0.
        added.push_back({name, type, std::vector<BYTE>(value, value + length)});
        return S_OK;
    }
    std::vector<Attribute> added;

private:
    bool m_services;
};

}  // namespace

// Follows attributes to the double's list and checks the stored bytes, then the null writer and
// the writer without services.
TEST(WMProfiles, AttributesReachTheWritersHeaderAsNumbersOrCutText) {
    CHeaderDouble writer(true);
    // An empty text is no error but adds nothing: S_FALSE, and the list stays empty.
    EXPECT_EQ(S_FALSE, AddAsfWriterAttribute(&writer, u"Title", u"", WMT_TYPE_STRING));
    EXPECT_TRUE(writer.added.empty());
    // Longer than the limit: of 5000 characters 4095 are kept, and with the closing null they fill
    // 4096 characters, or 8192 bytes.
    const std::u16string longText(5000, u'x');
    ASSERT_EQ(S_OK, AddAsfWriterAttribute(&writer, u"Description", longText.c_str(), WMT_TYPE_STRING));
    ASSERT_EQ(S_OK, AddAsfWriterAttribute(&writer, u"Rating", u"1234", WMT_TYPE_DWORD));
    ASSERT_EQ(writer.added.size(), 2u);
    EXPECT_EQ(writer.added[0].name, u"Description");
    EXPECT_EQ(writer.added[0].type, WMT_TYPE_STRING);
    ASSERT_EQ(writer.added[0].value.size(), 4096u * 2);
    const auto* stored = reinterpret_cast<const char16_t*>(writer.added[0].value.data());
    // Building the string from a bare pointer stops at the null, so this also shows that the cut
    // text was closed at the right place.
    EXPECT_EQ(std::u16string(stored), std::u16string(4095, u'x'));
    EXPECT_EQ(writer.added[1].type, WMT_TYPE_DWORD);
    // The text "1234" must arrive as a number of four bytes, not as characters.
    ASSERT_EQ(writer.added[1].value.size(), 4u);
    DWORD number = 0;
    std::memcpy(&number, writer.added[1].value.data(), 4);
    EXPECT_EQ(number, 1234u);
    EXPECT_EQ(E_INVALIDARG, AddAsfWriterAttribute(nullptr, u"Title", u"x", WMT_TYPE_STRING));
    CHeaderDouble plain(false);
    // Cleared first, so the error word found below can only come from the call in between.
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(E_NOINTERFACE, AddAsfWriterAttribute(&plain, u"Title", u"x", WMT_TYPE_STRING));
    EXPECT_EQ(PeekLastEngineErrorWord(), E_NOINTERFACE);
}

// ---- The indexer ---------------------------------------------------------------------------------

namespace {

// The length is given because the bytes include zeros: without it the string would end before the
// third byte.
const std::string kSimpleIndex = std::string("\x90\x08\x00\x33\xB1\xE5\xCF\x11\x89\xF4\x00\xA0\xC9\x03\x49\xCB", 16);

// Reads the file in binary, so that nothing is translated and offsets match the file. A file that
// cannot be opened gives an empty string.
std::string Bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Waits as the export does: on an event the last status sets, the result beside it.
class CWaiter final : public IWMStatusCallback {
public:
    // The event starts unset and resets itself once a wait has seen it, so each wait needs a
    // status of its own.
    CWaiter() : event(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~CWaiter() { CloseHandle(event); }
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (riid != IID_IUnknown && riid != IID_IWMStatusCallback) return *object = nullptr, E_NOINTERFACE;
        *object = this;
        return S_OK;
    }
    // Fixed counts again: the waiter is a local of the test and must live until the last status
    // has arrived.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnStatus(WMT_STATUS status, HRESULT hr, WMT_ATTR_DATATYPE, BYTE*, void* context) override {
        // Compared with the thread that built the waiter, so a status sent from inside
        // StartIndexing would not be counted.
        if (std::this_thread::get_id() != caller) ++otherThread;
        // The test passes the waiter itself as the context, so any other value means that the
        // indexer did not hand the context through.
        if (context != this) return E_INVALIDARG;
        if (status == WMT_STARTED) ++started;
        // Error and closed are the two ends of a run. The status and the result are written before
        // the event is set, since the test reads them as soon as its wait returns and they are
        // plain fields.
        if (status == WMT_ERROR || status == WMT_CLOSED) {
            last = status;
            result = hr;
            SetEvent(event);
        }
        return S_OK;
    }
    // Gives up after 60 seconds and returns false, so an indexer that never finishes fails the
    // test and does not hang it.
    bool Wait() { return WaitForSingleObject(event, 60000) == WAIT_OBJECT_0; }
    HANDLE event;
    std::thread::id caller = std::this_thread::get_id();
    // Atomic because they are raised on the indexer's thread and read on the test's.
    std::atomic<int> otherThread{0}, started{0};
    // Neither this nor the pending result below is what a finished run leaves, so a status that
    // never came can't look like success.
    WMT_STATUS last = WMT_OPENED;
    HRESULT result = E_PENDING;
};

}  // namespace

// Makes a small clip, cuts its index off, lets the indexer put one back, and checks that the
// packets are the same as before. A file that is not ASF then has to fail without being changed.
TEST(WMProfiles, TheIndexerRewritesTheFileWithAnIndexOnAThreadOfItsOwn) {
    TALVO_REQUIRE_COMMAND("ffmpeg");
    TALVO_REQUIRE_COMMAND("ffprobe");
    Runtime runtime;
    talvotest::TempDir dir;
    const std::string indexed = dir.file("indexed.wmv");
    ASSERT_TRUE(talvotest::RunTool("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f lavfi "
                                   "-i sine=duration=2 -c:v wmv2 -c:a wmav2 " + indexed).Ok());
    // The same file without its index object, which ends it.
    const std::string whole = Bytes(indexed);
    // Everything from the index object's first byte to the end is dropped, which leaves the media
    // before it as ffmpeg wrote it.
    const size_t at = whole.find(kSimpleIndex);
    ASSERT_NE(at, std::string::npos);
    const std::string file = dir.file("clip.wmv");
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before ffprobe opens it.
    std::ofstream(file, std::ios::binary) << whole.substr(0, at);
    const std::string packets = "ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 ";
    // The packet count of each stream, kept for comparison with the indexed file.
    const std::string before = talvotest::ToolOutput(packets + file);
    // Makes sure that no index is left, or finding one later would prove nothing.
    ASSERT_EQ(Bytes(file).find(kSimpleIndex), std::string::npos);

    IWMIndexer* indexer = nullptr;
    ASSERT_EQ(S_OK, CreateWMIndexer(&indexer));
    IWMIndexer2* configure = nullptr;
    ASSERT_EQ(S_OK, indexer->QueryInterface(IID_IWMIndexer2, reinterpret_cast<void**>(&configure)));
    WMT_INDEX_TYPE nearest = WMT_IT_NEAREST_CLEAN_POINT;
    EXPECT_EQ(S_OK, configure->Configure(0, WMT_IT_FRAME_NUMBERS, nullptr, &nearest));
    configure->Release();
    CWaiter waiter;
    // Without a callback nobody could learn the result, and the call is refused at once. The same
    // indexer must still accept the next call.
    EXPECT_EQ(E_INVALIDARG, indexer->StartIndexing(Utf8ToUtf16(file).c_str(), nullptr, &waiter));
    ASSERT_EQ(S_OK, indexer->StartIndexing(Utf8ToUtf16(file).c_str(), &waiter, &waiter));
    ASSERT_TRUE(waiter.Wait());
    EXPECT_EQ(waiter.last, WMT_CLOSED);
    EXPECT_EQ(waiter.result, S_OK);
    EXPECT_EQ(waiter.started.load(), 1);
    // Two statuses are expected, WMT_STARTED and WMT_CLOSED, and both must come from a thread
    // other than the test's.
    EXPECT_EQ(waiter.otherThread.load(), 2) << "every status comes from the indexer's thread";
    EXPECT_NE(Bytes(file).find(kSimpleIndex), std::string::npos);
    // Equal counts for every stream show that the rewrite lost and added no packets.
    EXPECT_EQ(talvotest::ToolOutput(packets + file), before);

    // A file that is no ASF file: the error, and the file as it was.
    const std::string broken = dir.file("broken.wmv");
    std::ofstream(broken, std::ios::binary) << "no media here";
    // A fresh waiter, because the first still holds its status and counts. The indexer is the same
    // one, so it also has to take a second file.
    CWaiter failing;
    // Starting succeeds even though the file is no media; the failure arrives later through the
    // callback.
    ASSERT_EQ(S_OK, indexer->StartIndexing(Utf8ToUtf16(broken).c_str(), &failing, &failing));
    ASSERT_TRUE(failing.Wait());
    EXPECT_EQ(failing.last, WMT_ERROR);
    EXPECT_TRUE(FAILED(failing.result));
    EXPECT_EQ(Bytes(broken), "no media here");
    indexer->Release();
    UnloadWindowsMediaRuntime();
    // With the runtime unloaded no indexer can be made. The runtime is loaded again straight
    // after, for the tests that follow.
    EXPECT_EQ(E_ACCESSDENIED, CreateWMIndexer(&indexer));
    LoadWindowsMediaRuntime();
}
