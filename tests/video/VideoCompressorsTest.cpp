// The compressor lists the export dialog offers: the system device enumerator's video and audio
// compressor categories hold the codecs of an AVI file that the media libraries can encode with,
// by name and codec.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/PtrToPtrDict.h"
#include "platform/com/ClassRegistry.h"
#include "platform/dshow/AudioCompressor.h"
#include "platform/dshow/AviFileWriter.h"
#include "platform/dshow/DvFilters.h"
#include "platform/dshow/VideoCompressor.h"
#include "tests/support/RunTool.h"
#include "tests/video/VideoPlayerRig.h"
#include "video/media/DeviceEnum.h"

namespace {

// (friendly name -> codec) of the listing; frees what it was given.
std::map<std::u16string, LONG> Drain(CPtrToPtrDict& names, bool audio = false) {
    std::map<std::u16string, LONG> listed;
    for (int i = 0; i < names.GetCount(); ++i) {
        auto* device = reinterpret_cast<IMoniker*>(names.GetKeyAt(i));
        auto* name = reinterpret_cast<char16_t*>(names.GetValueAt(i));
        LONG codec = -1;
        EXPECT_EQ(S_OK, ReadCompressorCodec(device, &codec));
        // Each device is a compressor filter of its codec: its output type is the codec's.
        IBaseFilter* filter = nullptr;
        EXPECT_EQ(S_OK, device->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)));
        void* none = reinterpret_cast<void*>(1);
        EXPECT_EQ(E_NOINTERFACE, device->BindToObject(nullptr, nullptr, IID_IMoniker, &none));
        EXPECT_EQ(none, nullptr);
        if (filter && audio) {
            CLSID id{};
            EXPECT_EQ(S_OK, filter->GetClassID(&id));
            EXPECT_TRUE(id == CLSID_MediaAudioCompressor);
            filter->Release();
        } else if (filter) {
            IAMVideoCompression* compression = nullptr;
            EXPECT_EQ(S_OK, filter->QueryInterface(IID_IAMVideoCompression, reinterpret_cast<void**>(&compression)));
            WCHAR description[32] = {};
            int bytes = sizeof description;
            if (compression) {
                EXPECT_EQ(S_OK, compression->GetInfo(nullptr, nullptr, description, &bytes, nullptr, nullptr, nullptr, nullptr));
                compression->Release();
            }
            EXPECT_EQ(std::u16string(description), std::u16string(name));
            filter->Release();
        }
        listed.emplace(name, codec);
        delete[] name;
        device->Release();
    }
    names.RemoveAll();
    return listed;
}

}  // namespace

TEST(VideoCompressors, ThePlayerListsTheEncodersTheMediaToolsHave) {
    TALVO_REQUIRE_COMMAND("ffmpeg");
    // What the media libraries can encode with, told by ffmpeg over the same libraries.
    const std::string encoders = talvotest::ToolOutput("ffmpeg -hide_banner -encoders 2>/dev/null");
    const auto has = [&encoders](const char* encoder) {
        return encoders.find(std::string(" ") + encoder + " ") != std::string::npos ||
               encoders.find(std::string("(codec ") + encoder + ")") != std::string::npos;
    };
    const struct {
        const char* encoder;
        const char16_t* name;
        LONG codec;
    } kVideo[] = {{"ffv1", u"FFV1", kAviFfv1}, {"mjpeg", u"Motion JPEG", kAviMotionJpeg}, {"mpeg4", u"MPEG-4", kAviMpeg4}},
      kAudio[] = {{"mp2", u"MPEG Layer-2", kAviAudioMp2}, {"mp3", u"MPEG Layer-3", kAviAudioMp3},
                  {"adpcm_ima_wav", u"IMA ADPCM", kAviAudioImaAdpcm}};
    std::map<std::u16string, LONG> wantVideo, wantAudio;
    for (const auto& e : kVideo)
        if (has(e.encoder)) wantVideo.emplace(e.name, e.codec);
    for (const auto& e : kAudio)
        if (has(e.encoder)) wantAudio.emplace(e.name, e.codec);
    ASSERT_FALSE(wantVideo.empty()) << encoders;
    ASSERT_FALSE(wantAudio.empty()) << encoders;

    talvotest::TempDir dir;
    videotest::Environment env{dir.file("AUD.INI")};
    CVideoPlayer player{env};
    CPtrToPtrDict video(4), audio(4);
    // The listing's last result: S_FALSE after the last device.
    EXPECT_EQ(S_FALSE, player.EnumerateCompressors(&video, &audio));
    EXPECT_EQ(Drain(video), wantVideo);
    EXPECT_EQ(Drain(audio, true), wantAudio);
    // Listed again, the same devices.
    EXPECT_EQ(S_FALSE, player.EnumerateCompressors(&video, &audio));
    EXPECT_EQ(Drain(video), wantVideo);
    EXPECT_EQ(Drain(audio, true), wantAudio);
    EXPECT_EQ(E_INVALIDARG, player.EnumerateCompressors(nullptr, &audio)) << "no dictionary: the first listing fails";
    EXPECT_EQ(audio.GetCount(), 0);
}

TEST(VideoCompressors, TheDeviceListStepsSkipsAndClonesOverItsDevices) {
    ICreateDevEnum* devices = nullptr;
    ASSERT_EQ(S_OK, CreateSystemDeviceEnum(&devices));
    IEnumMoniker* list = nullptr;
    // No DV device is attached: the transmit category is empty.
    EXPECT_EQ(S_FALSE, devices->CreateClassEnumerator(CLSID_TransmitCategory, &list, 0));
    EXPECT_EQ(list, nullptr);
    ASSERT_EQ(S_OK, devices->CreateClassEnumerator(CLSID_VideoCompressorCategory, &list, 0));
    devices->Release();
    LONG count = 0;
    for (LONG c = kAviFfv1; c <= kAviMpeg4; ++c) count += AviVideoCodecAvailable(c) ? 1 : 0;
    ASSERT_GE(count, 1);
    IMoniker* got[4] = {};
    ULONG fetched = 9;
    // Asking for more than there are hands out the rest with S_FALSE.
    EXPECT_EQ(S_FALSE, list->Next(4, got, &fetched));
    EXPECT_EQ(LONG(fetched), count);
    LONG codecs[4] = {-1, -1, -1, -1};
    for (ULONG i = 0; i < fetched; ++i) {
        EXPECT_EQ(S_OK, ReadCompressorCodec(got[i], &codecs[i]));
        got[i]->Release();
    }
    EXPECT_EQ(S_FALSE, list->Next(1, got, &fetched));
    EXPECT_EQ(fetched, 0u);
    ASSERT_EQ(S_OK, list->Reset());
    EXPECT_EQ(S_OK, list->Skip(1));
    IEnumMoniker* copy = nullptr;
    ASSERT_EQ(S_OK, list->Clone(&copy));
    list->Release();
    if (count > 1) {
        ASSERT_EQ(S_OK, copy->Next(1, got, &fetched));
        LONG codec = -1;
        EXPECT_EQ(S_OK, ReadCompressorCodec(got[0], &codec));
        EXPECT_EQ(codec, codecs[1]) << "the copy stands where the list stood";
        got[0]->Release();
    }
    EXPECT_EQ(S_FALSE, copy->Skip(10));
    copy->Release();
}
