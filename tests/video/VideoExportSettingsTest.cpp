// The export settings records: their defaults, and the references they hold on the compressors,
// profile and device they name through copies and destruction.
#include <gtest/gtest.h>

#include "platform/dshow/VideoRenderer.h"
#include "platform/wm/WMFormat.h"
#include "video/VideoExportSettings.h"
#include "video/media/GraphUtils.h"

namespace {

// The count an object has now (an AddRef and Release pair around the question).
template <class T>
ULONG Refs(T* p) {
    // The caller must still hold a reference: Release returns the count left once the pair's own
    // reference is gone, and with no other holder it would end the object.
    p->AddRef();
    return p->Release();
}

// Lives on the stack, so Release only counts down and never deletes; the count stays readable
// after the last record lets go. It starts at 1 for the test itself.
struct CountedMoniker final : IMoniker {
    ULONG refs = 1;
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP BindToStorage(void*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP BindToObject(void*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
};

TEST(VideoExportSettings, DefaultsAndTheReferencesEachRecordHolds) {
    const AviExportSettings avi;
    EXPECT_TRUE(avi.audioFileName.empty() && avi.outputFileName.empty() && avi.videoCompressorName.empty());
    EXPECT_EQ(avi.videoCompressor, nullptr);
    EXPECT_EQ(avi.audioCompressor, nullptr);
    EXPECT_EQ(avi.videoCompressorIndex, -1);
    EXPECT_EQ(avi.audioCompressorIndex, -1);
    EXPECT_EQ(avi.keyFrameRate, -1);
    EXPECT_EQ(avi.dataRate, -1);
    EXPECT_EQ(avi.quality, -1.0);
    EXPECT_EQ(avi.showMultiplexerPages, 0);
    const WindowsMediaExportSettings wm;
    EXPECT_EQ(wm.profile, nullptr);
    EXPECT_EQ(wm.profileIndex, -1);
    EXPECT_TRUE(wm.title.empty() && wm.description.empty());
    EXPECT_EQ(wm.multipass, 0);
    EXPECT_EQ(wm.index, 0);

    IWMProfileManager* manager = nullptr;
    IWMProfile* profile = nullptr;
    ASSERT_EQ(S_OK, LoadWindowsMediaRuntime());
    ASSERT_EQ(S_OK, CreateWMProfileManager(&manager));
    ASSERT_EQ(S_OK, manager->CreateEmptyProfile(WMT_VER_9_0, &profile));
    manager->Release();
    IBaseFilter* video = nullptr;
    IBaseFilter* audio = nullptr;
    // Plain renderers do for both compressor fields, since only their reference counts matter here
    // and nothing is encoded.
    ASSERT_EQ(S_OK, CreateVideoRenderer(&video));
    ASSERT_EQ(S_OK, CreateVideoRenderer(&audio));
    // Declared outside the block below because the records in it release the device as they are
    // destroyed.
    CountedMoniker device;
    {
        AviExportSettings a;
        a.videoCompressor = video;
        // Setting the field directly takes no reference, yet the record releases one when it goes,
        // so the test adds it by hand.
        video->AddRef();
        a.keyFrameRate = 12;
        a.outputFileName = u"out.avi";
        {
            AviExportSettings b(a);
            EXPECT_EQ(b.videoCompressor, video);
            EXPECT_EQ(b.keyFrameRate, 12);
            EXPECT_EQ(b.outputFileName, u"out.avi");
            // One each for the test, a and b.
            EXPECT_EQ(Refs(video), 3u);
            b.audioCompressor = audio;
            audio->AddRef();
            b = a;  // the audio compressor a lacks is let go
            EXPECT_EQ(b.audioCompressor, nullptr);
            EXPECT_EQ(Refs(audio), 1u);
            // Self-assignment must leave the count at 3; releasing the old pointer without a
            // matching AddRef would lose a reference.
            AviExportSettings& same = b;
            b = same;
            EXPECT_EQ(Refs(video), 3u);
        }
        EXPECT_EQ(Refs(video), 2u);

        WindowsMediaExportSettings w;
        w.profile = profile;
        profile->AddRef();
        w.title = u"Title";
        // Despite the equals sign this is the copy constructor; line by line the count goes 1, 2
        // for w, 3 for copy.
        WindowsMediaExportSettings copy = w;
        EXPECT_EQ(copy.profile, profile);
        EXPECT_EQ(copy.title, u"Title");
        EXPECT_EQ(Refs(profile), 3u);

        DVOutputSettings dv;
        dv.moniker = &device;
        device.AddRef();
        DVOutputSettings other;
        // Assignment into an empty record: the count goes from 2 to 3, with no earlier moniker to
        // let go.
        other = dv;
        EXPECT_EQ(device.refs, 3u);
    }
    // With the records gone, only the test's own references remain, and those are released below.
    EXPECT_EQ(Refs(video), 1u);
    EXPECT_EQ(Refs(profile), 1u);
    EXPECT_EQ(device.refs, 1u);
    video->Release();
    audio->Release();
    profile->Release();
}

}  // namespace
