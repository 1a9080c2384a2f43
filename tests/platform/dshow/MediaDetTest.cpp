// The media detector and the video decoder over files ffmpeg made at test time: the probe
// program's streams against ffprobe's, the frame and sample time formats of a graph, pictures
// grabbed at a frame against ffmpeg's own frame (PSNR), and damaged files refused with a code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/MediaDet.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/win/Text.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

using Fields = std::map<std::string, std::string>;

// The [STREAM] blocks of ffprobe -show_streams or of the probe, key by key.
std::vector<Fields> Streams(const std::string& text) {
    // Text ahead of the first [STREAM] line is dropped because there is no block yet to hold it.
    // Only the first '=' splits a line, so a value may itself contain one, and a key that repeats
    // keeps its last value.
    std::vector<Fields> out;
    for (const std::string& line : talvotest::SplitLines(text)) {
        if (line == "[STREAM]") out.emplace_back();
        else if (!out.empty() && line.find('=') != std::string::npos)
            out.back()[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    }
    return out;
}

// Turns "25/1" into 25.0 and takes text without a slash as a plain number. A zero denominator, as
// in "0/0", gives 0.0 instead of a division by zero. Text that isn't numeric makes std::stod
// throw.
double Fraction(const std::string& f) {
    const size_t slash = f.find('/');
    if (slash == std::string::npos) return std::stod(f);
    const double den = std::stod(f.substr(slash + 1));
    return den ? std::stod(f.substr(0, slash)) / den : 0.0;
}

// Bits per pixel of a pixel format, as ffmpeg -pix_fmts lists them.
int BitsOf(const std::string& pixFmt) {
    // A row counts only when all four conversions succeed, which skips the legend and the column
    // titles because they have no numbers in the third and fourth places. For yuv420p the row
    // reads 3 components and 12 bits, so 12 is returned. The widths 7 and 63 leave room for the
    // terminating null in each buffer.
    for (const std::string& line : talvotest::ToolLines("ffmpeg -v error -pix_fmts")) {
        char flags[8] = {}, name[64] = {};
        int components = 0, bits = 0;
        if (std::sscanf(line.c_str(), "%7s %63s %d %d", flags, name, &components, &bits) == 4 && pixFmt == name)
            return bits;
    }
    // No pixel format has a negative depth, so an unknown name shows up as a mismatch in the
    // caller's comparison.
    return -1;
}

// Each file holds 4 seconds at 25 frames a second, so 100 frames numbered 0 to 99, and with sine
// also 4 × 44100 = 176400 samples as a second stream. The tests' expected numbers rest on these
// values. The extension of the name picks the container.
std::string Make(const talvotest::TempDir& dir, const std::string& name, const std::string& video,
                 bool sine) {
    const std::string file = dir.file(name);
    std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=4";
    if (sine) cmd += " -f lavfi -i sine=frequency=440:duration=4:sample_rate=44100";
    // The codec options must follow the inputs and precede the output name, since ffmpeg applies
    // options to the next file on its command line. Sending stderr to stdout puts ffmpeg's own
    // message into the failure text below.
    cmd += " " + video + " " + file + " 2>&1";
    const auto run = talvotest::RunTool(cmd);
    EXPECT_TRUE(run.Ok()) << run.out;
    return file;
}

// One file to make: name with its container extension, ffmpeg's output options, and whether a
// sound stream goes in beside the picture.
struct Case {
    const char* name;
    const char* video;
    bool sine;
};
// The picture test picks entries 1 and 4 by index, so a reordering here changes which files it
// covers.
const Case kCases[] = {
    {"plain.mp4", "-c:v libx264 -pix_fmt yuv420p", false},
    {"sound.mp4", "-c:v libx264 -pix_fmt yuv420p -c:a aac", true},
    {"plain.mkv", "-c:v libx264 -pix_fmt yuv420p", false},
    {"sound.mkv", "-c:v mpeg4 -c:a flac", true},
    {"raw.avi", "-c:v rawvideo -pix_fmt bgr24", false},
    {"rawsound.avi", "-c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le", true},
};

TEST(MediaDetector, TheProbePrintsWhatFfprobeSaysOfEachStream) {
    TALVO_REQUIRE_COMMAND("ffmpeg");
    TALVO_REQUIRE_COMMAND("ffprobe");
    talvotest::TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string file = Make(dir, c.name, c.video, c.sine);
        // Both outputs go through the same parser, so the probe has to print [STREAM] blocks and
        // key=value lines in ffprobe's form.
        const auto ours = Streams(talvotest::ToolOutput(std::string(TALVO_MEDIA_PROBE) + " " + file));
        const auto theirs = Streams(talvotest::ToolOutput("ffprobe -v error -show_streams -show_format " + file));
        const std::string formatDuration =
            talvotest::TrimEnd(talvotest::ToolOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 " + file));
        // These must stop the test case, because the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(ours.size(), theirs.size());
        ASSERT_EQ(ours.size(), c.sine ? 2u : 1u);
        for (size_t i = 0; i < ours.size(); ++i) {
            // Copies, because operator[] on a map inserts a missing key and so cannot be used on
            // the const originals. A field that was not printed reads as an empty string.
            Fields o = ours[i], t = theirs[i];
            ASSERT_EQ(o["codec_type"], t["codec_type"]);
            // Not every container records a duration per stream. Where ffprobe gives N/A or
            // nothing, the duration of the whole file is the reference.
            const std::string d = t["duration"] == "N/A" || t["duration"].empty() ? formatDuration : t["duration"];
            EXPECT_NEAR(std::stod(o["duration"]), std::stod(d), 0.0005);
            if (t["codec_type"] == "video") {
                EXPECT_EQ(o["width"], "320");
                EXPECT_EQ(o["width"], t["width"]);
                EXPECT_EQ(o["height"], t["height"]);
                // ffprobe states the rate as a fraction such as 25/1 while the probe prints a
                // decimal number, hence the conversion and the small tolerance.
                EXPECT_NEAR(std::stod(o["frame_rate"]), Fraction(t["avg_frame_rate"]), 1e-6);
                EXPECT_DOUBLE_EQ(std::stod(o["frame_rate"]), 25.0);
                // The expected depth is that of the decoded pixel format, such as 12 for yuv420p
                // and 24 for bgr24, and not a property of the compressed data.
                EXPECT_EQ(std::stoi(o["bits_per_pixel"]), BitsOf(t["pix_fmt"])) << t["pix_fmt"];
            } else {
                EXPECT_EQ(o["sample_rate"], t["sample_rate"]);
                EXPECT_EQ(o["channels"], t["channels"]);
            }
        }
    }
}

// The picture ffmpeg itself gives of frame n scaled to cx × cy, as bottom-up BGR rows padded to four
// bytes.
std::vector<unsigned char> FfmpegFrame(const std::string& file, int n, int cx, int cy) {
    // The backslash before the comma keeps it inside eq(n,…); bare, it would end the select filter
    // and start another. Selection comes before scaling, and n counts decoded frames from 0.
    const std::string out = talvotest::ToolOutput("ffmpeg -v error -i " + file + " -vf \"select=eq(n\\," +
                                                  std::to_string(n) + "),scale=" + std::to_string(cx) + ":" +
                                                  std::to_string(cy) + "\" -frames:v 1 -pix_fmt bgr24 -f rawvideo -");
    // Rounds the row up to a multiple of four: 50 pixels take 150 bytes and a stride of 152, while
    // 320 pixels take 960 and need no padding.
    const size_t row = size_t(cx) * 3, stride = (row + 3) & ~size_t(3);
    std::vector<unsigned char> dib(stride * size_t(cy));
    // A frame past the end or a failed run yields the wrong number of bytes. The empty result then
    // fails the caller's size check before any pixels are compared.
    if (out.size() != row * size_t(cy)) return {};
    // Row 0 from ffmpeg is the top one and lands in the last row of the result. The padding bytes
    // are never written and keep the zero the vector gave them.
    for (int y = 0; y < cy; ++y) std::memcpy(&dib[size_t(cy - 1 - y) * stride], &out[size_t(y) * row], row);
    return dib;
}

// Peak signal to noise ratio in decibels over n bytes; higher means closer. A mean squared error
// of 65.025 gives 10·log10(65025 / 65.025) = 30. Equal buffers would divide by zero, so they get
// 99, and so does n = 0. Row padding counts like any other byte.
double Psnr(const unsigned char* a, const unsigned char* b, size_t n) {
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return sum == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

// The returned detector carries a reference that the caller must release. The path goes in as
// UTF-16, converted from the UTF-8 string the test helpers use.
IMediaDet* Open(const std::string& file) {
    IMediaDet* det = nullptr;
    EXPECT_EQ(CreateMediaDet(&det), S_OK);
    EXPECT_EQ(det->put_Filename(AnsiToUtf16(file, CP_UTF8).c_str()), S_OK);
    return det;
}

TEST(MediaDetector, APictureAtAFrameMatchesFfmpegsFrameAndTheSizeComesFirst) {
    TALVO_REQUIRE_COMMAND("ffmpeg");
    talvotest::TempDir dir;
    // Frames of a time as a player shows them: the one that began at or before it.
    const struct {
        // The frame is the time times 25, rounded down: 1.25 s gives 31.25 and so frame 31, and
        // 1.24 s sits on the start of 31 and must not slip back to 30. A time past the end, 9.0 s,
        // gives the last frame, 99.
        double seconds;
        int frame;
        int cx, cy;
    } grabs[] = {{1.24, 31, 50, 37}, {1.25, 31, 50, 37}, {1.52, 38, 50, 37}, {1.76, 44, 50, 37},
                 {0.0, 0, 160, 120}, {3.96, 99, 320, 240}, {9.0, 99, 50, 37}};
    // One compressed file with sound and one uncompressed file without, so both the single-stream
    // and the two-stream paths are taken.
    for (const Case& c : {kCases[1], kCases[4]}) {
        SCOPED_TRACE(c.name);
        const std::string file = Make(dir, c.name, c.video, c.sine);
        IMediaDet* det = Open(file);
        ASSERT_TRUE(det);
        LONG size = 0;
        // A null buffer asks only for the size needed, which the caller then allocates for the
        // second call.
        ASSERT_EQ(det->GetBitmapBits(1.0, &size, nullptr, 50, 37), S_OK);
        // A 40-byte header plus 37 rows of 152 bytes, 5664 in all.
        EXPECT_EQ(size, 40 + 152 * 37);
        for (const auto& g : grabs) {
            SCOPED_TRACE(g.seconds);
            ASSERT_EQ(det->GetBitmapBits(g.seconds, &size, nullptr, g.cx, g.cy), S_OK);
            // Sixteen marker bytes follow the requested size, so a write past the end shows as a
            // changed marker.
            std::vector<char> buffer(size_t(size) + 16, '\x5A');
            ASSERT_EQ(det->GetBitmapBits(g.seconds, &size, buffer.data(), g.cx, g.cy), S_OK);
            // Nothing past the size it asked for.
            for (size_t i = size_t(size); i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '\x5A');
            BITMAPINFOHEADER h{};
            std::memcpy(&h, buffer.data(), sizeof h);
            EXPECT_EQ(h.biSize, 40u);
            EXPECT_EQ(h.biWidth, g.cx);
            EXPECT_EQ(h.biHeight, g.cy);
            EXPECT_EQ(h.biBitCount, 24);
            const auto theirs = FfmpegFrame(file, g.frame, g.cx, g.cy);
            // Also ends the case when ffmpeg gave no picture, since Psnr reads both buffers for
            // the full length.
            ASSERT_EQ(theirs.size(), size_t(size) - 40);
            const auto* ours = reinterpret_cast<const unsigned char*>(buffer.data()) + 40;
            EXPECT_GE(Psnr(ours, theirs.data(), theirs.size()), 30.0);
            // The neighbouring frame is told apart (the clock digits and the moving bar change).
            const auto next = FfmpegFrame(file, g.frame == 99 ? 98 : g.frame + 1, g.cx, g.cy);
            EXPECT_GT(Psnr(ours, theirs.data(), theirs.size()), Psnr(ours, next.data(), next.size()));
        }
        // Arguments and streams that cannot give a picture.
        EXPECT_EQ(det->GetBitmapBits(-0.1, &size, nullptr, 50, 37), E_INVALIDARG);
        EXPECT_EQ(det->GetBitmapBits(1.0, &size, nullptr, 0, 37), E_INVALIDARG);
        EXPECT_EQ(det->GetBitmapBits(1.0, &size, nullptr, 50, 70000), E_INVALIDARG);
        // Stream 1 exists only in the file with sound. Once it is selected, picture and frame rate
        // requests are refused for the kind of stream, not for their arguments.
        if (c.sine) {
            ASSERT_EQ(det->put_CurrentStream(1), S_OK);
            EXPECT_EQ(det->GetBitmapBits(1.0, &size, nullptr, 50, 37), VFW_E_INVALIDMEDIATYPE);
            double rate = 0;
            EXPECT_EQ(det->get_FrameRate(&rate), VFW_E_INVALIDMEDIATYPE);
        }
        // The files have one or two streams, numbered from 0, so 2 is out of range for both.
        EXPECT_EQ(det->put_CurrentStream(2), E_INVALIDARG);
        det->Release();
    }
}

TEST(MediaDetector, AGraphCountsInFramesOrSamplesWhenItsSourceHasThem) {
    TALVO_REQUIRE_COMMAND("ffmpeg");
    talvotest::TempDir dir;
    const std::string sound = Make(dir, "s.mkv", "-c:v mpeg4 -c:a flac", true);
    const std::string silent = Make(dir, "p.avi", "-c:v rawvideo -pix_fmt bgr24", false);
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(CreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(&graph)), S_OK);
    IMediaSeeking* seeking = nullptr;
    graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    IBaseFilter* source = nullptr;
    ASSERT_EQ(graph->AddSourceFilter(AnsiToUtf16(sound, CP_UTF8).c_str(), nullptr, &source), S_OK);
    LONGLONG v = 0;
    EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_FRAME), S_OK);
    // S_FALSE is a success code, so the exact value is compared; a SUCCEEDED test would not tell
    // "unsupported" from "supported".
    EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_BYTE), S_FALSE);
    EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_BYTE), E_NOTIMPL);
    ASSERT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    GUID format{};
    seeking->GetTimeFormat(&format);
    EXPECT_EQ(format, TIME_FORMAT_FRAME);
    ASSERT_EQ(seeking->GetDuration(&v), S_OK);
    EXPECT_EQ(v, 100);
    // With no positioning flagged for the stop value, only the start moves, and it is read in the
    // current format, here frames.
    LONGLONG at = 31, none = 0;
    ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, &none, AM_SEEKING_NoPositioning), S_OK);
    ASSERT_EQ(seeking->GetCurrentPosition(&v), S_OK);
    EXPECT_EQ(v, 31);
    // 31 frames of 400000 units of 100 ns each make 12400000.
    EXPECT_EQ(seeking->ConvertTimeFormat(&v, &TIME_FORMAT_MEDIA_TIME, 31, &TIME_FORMAT_FRAME), S_OK);
    EXPECT_EQ(v, 12400000);
    // A null source format stands for the current one, still frames: 31 / 25 × 44100 = 54684
    // samples.
    EXPECT_EQ(seeking->ConvertTimeFormat(&v, &TIME_FORMAT_SAMPLE, 31, nullptr), S_OK);
    EXPECT_EQ(v, 54684);
    ASSERT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_SAMPLE), S_OK);
    ASSERT_EQ(seeking->GetDuration(&v), S_OK);
    EXPECT_EQ(v, 176400);
    ASSERT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    ASSERT_EQ(seeking->GetDuration(&v), S_OK);
    EXPECT_EQ(v, 40000000);
    // Leaves the frame format in force on purpose: the check after the next source is added shows
    // that the graph has gone back to media time.
    ASSERT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    graph->RemoveFilter(source);
    source->Release();
    // A source added later counts in time; without sound it refuses the sample format.
    ASSERT_EQ(graph->AddSourceFilter(AnsiToUtf16(silent, CP_UTF8).c_str(), nullptr, &source), S_OK);
    EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_SAMPLE), S_FALSE);
    EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_SAMPLE), E_NOTIMPL);
    seeking->GetTimeFormat(&format);
    EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
    source->Release();
    seeking->Release();
    DismantleGraph(graph);
    graph->Release();
}

// A source filter whose one picture stream states what a test sets: its size and frame rate.
class CStatedSource final : public CBaseFilter {
public:
    // Offers a single media type and declines connections, so a detector can learn about the
    // stream only from the type it enumerates.
    class Pin final : public CBaseOutputPin {
    public:
        Pin(CStatedSource* f, HRESULT* hr) : CBaseOutputPin("stated", f, &f->m_cs, hr, u"Video 0"), m_f(f) {}
        HRESULT CheckMediaType(const AM_MEDIA_TYPE*) override { return S_FALSE; }
        // The format block is copied at the moment of the call, so a test has to fill in the
        // source's format before handing the filter over. The block comes from CoTaskMemAlloc
        // because whoever receives a media type frees it with CoTaskMemFree.
        HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override {
            if (position > 0) return VFW_S_NO_MORE_ITEMS;
            *type = AM_MEDIA_TYPE{};
            type->majortype = MEDIATYPE_Video;
            type->subtype = MEDIASUBTYPE_CodedPackets;
            type->formattype = FORMAT_CodedPackets;
            type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(MediaCodedFormat)));
            std::memcpy(type->pbFormat, &m_f->format, sizeof(MediaCodedFormat));
            type->cbFormat = sizeof(MediaCodedFormat);
            return S_OK;
        }
        HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return E_FAIL; }

    private:
        CStatedSource* m_f;
    };
    CStatedSource() : CBaseFilter("stated", nullptr, &m_cs, GUID_NULL), m_pin(this, &m_hr) {}
    ~CStatedSource() override { DeleteCriticalSection(&m_cs); }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

    MediaCodedFormat format{};
    CRITICAL_SECTION m_cs{};

private:
    // Initializes the critical section as a member, which by declaration order happens before
    // m_pin is built with a pointer to it.
    struct CsInit {
        explicit CsInit(CRITICAL_SECTION* cs) { InitializeCriticalSection(cs); }
    } m_csInit{&m_cs};
    // Must stay declared ahead of m_pin, whose constructor gets its address; declared later, its
    // initializer would overwrite a result stored there.
    HRESULT m_hr = S_OK;
    Pin m_pin;
};

TEST(MediaDetector, AStreamWithoutARateOrWithASideOutOfRangeIsRefused) {
    // The last two columns are the codes expected of put_Filter and get_FrameRate. When opening is
    // refused the rate is not asked for, so its S_OK in those rows is not checked. A missing rate
    // still lets the stream open, while a side of 0 or 70000 does not.
    const struct {
        LONG width, height, num, den;
        HRESULT open, rate;
    } cases[] = {{320, 240, 25, 1, S_OK, S_OK},
                 {320, 240, 0, 0, S_OK, VFW_E_INVALID_FILE_FORMAT},
                 {320, 240, 0, 1, S_OK, VFW_E_INVALID_FILE_FORMAT},
                 {0, 240, 25, 1, VFW_E_INVALID_FILE_FORMAT, S_OK},
                 {320, 70000, 25, 1, VFW_E_INVALID_FILE_FORMAT, S_OK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.num << "/" << c.den);
        auto* source = new CStatedSource();
        // The test's own reference keeps the source alive past the detector's release, until the
        // matching call at the end of the loop.
        source->NonDelegatingAddRef();
        source->format.width = c.width;
        source->format.height = c.height;
        source->format.frameRateNum = c.num;
        source->format.frameRateDen = c.den;
        IMediaDet* det = nullptr;
        ASSERT_EQ(CreateMediaDet(&det), S_OK);
        EXPECT_EQ(det->put_Filter(static_cast<IBaseFilter*>(source)), c.open);
        LONG streams = -1;
        if (c.open == S_OK) {
            ASSERT_EQ(det->get_OutputStreams(&streams), S_OK);
            EXPECT_EQ(streams, 1);
            double rate = -1;
            EXPECT_EQ(det->get_FrameRate(&rate), c.rate);
            if (c.rate == S_OK) {
                EXPECT_DOUBLE_EQ(rate, 25.0);
            }
        } else {
            // A refused filter leaves the detector with no source, so even the stream count is
            // unavailable.
            EXPECT_EQ(det->get_OutputStreams(&streams), E_INVALIDARG);
        }
        det->Release();
        source->NonDelegatingRelease();
    }
}

// Takes RGB32 pictures only, keeping the first and each sample's time.
class CRgb32Renderer final : public CBaseRenderer {
public:
    CRgb32Renderer() : CBaseRenderer(GUID_NULL, "rgb32", nullptr, &m_hr) {}
    // Refusing everything but RGB32 forces the graph to put a decoder between the coded stream and
    // this renderer. The null check covers types that carry no video info block.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
        const VIDEOINFOHEADER* v = VideoInfoOf(type);
        return v && type->subtype == MEDIASUBTYPE_RGB32 ? S_OK : S_FALSE;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        REFERENCE_TIME start = -1, end = -1;
        sample->GetTime(&start, &end);
        times.push_back(start);
        // The bytes are copied because the sample's buffer goes back to its allocator for reuse.
        // Later pictures leave only their times.
        if (first.empty()) {
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            first.assign(data, data + sample->GetActualDataLength());
        }
        return S_OK;
    }
    std::vector<REFERENCE_TIME> times;
    std::vector<unsigned char> first;

private:
    HRESULT m_hr = S_OK;
};

TEST(VideoDecoder, TheGraphDecodesPicturesForARendererOfRgb32FromAFrameOn) {
    TALVO_REQUIRE_COMMAND("ffmpeg");
    talvotest::TempDir dir;
    const std::string file = Make(dir, "take.mkv", "-c:v mpeg4 -q:v 2 -c:a flac", true);
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(CreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(&graph)), S_OK);
    IBaseFilter* source = nullptr;
    ASSERT_EQ(graph->AddSourceFilter(AnsiToUtf16(file, CP_UTF8).c_str(), nullptr, &source), S_OK);
    auto* renderer = new CRgb32Renderer();
    renderer->NonDelegatingAddRef();
    ASSERT_EQ(graph->AddFilter(renderer, u"Pictures"), S_OK);
    IEnumPins* pins = nullptr;
    source->EnumPins(&pins);
    IPin* video = nullptr;
    ASSERT_EQ(pins->Next(1, &video, nullptr), S_OK);  // the picture stream comes first
    pins->Release();
    // The audio pin cannot feed it; the picture pin gets a decoder between.
    ASSERT_EQ(graph->Connect(video, renderer->InputPin()), S_OK);
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(renderer->InputPin()->ConnectionMediaType(&mt), S_OK);
    // Points into mt's format block, so it may not be used after FreeMediaType.
    const VIDEOINFOHEADER* v = VideoInfoOf(&mt);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->bmiHeader.biWidth, 320);
    EXPECT_EQ(v->bmiHeader.biHeight, 240);
    EXPECT_EQ(v->bmiHeader.biBitCount, 32);
    // 10000000 units of 100 ns per second divided by 25 frames.
    EXPECT_EQ(v->AvgTimePerFrame, 400000);
    FreeMediaType(mt);

    IMediaSeeking* seeking = nullptr;
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    ASSERT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
    LONGLONG from = 31, to = 0;
    ASSERT_EQ(seeking->SetPositions(&from, AM_SEEKING_AbsolutePositioning, &to, AM_SEEKING_NoPositioning), S_OK);
    // The seek comes before Run so that the first picture to reach the renderer is already frame
    // 31.
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    // Waits at most 30 seconds, so a graph that never finishes fails the test instead of hanging
    // it.
    ASSERT_EQ(events->WaitForCompletion(30000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // Stopped before the renderer's vectors are read, so no sample can still be added to them.
    control->Stop();
    // Frames 31 to 99, each at its own time.
    ASSERT_EQ(renderer->times.size(), 69u);
    // Times count from the start of the file and not from the seek point: the first is 31 × 400000
    // = 12400000, not 0.
    for (size_t i = 0; i < renderer->times.size(); ++i) EXPECT_EQ(renderer->times[i], LONGLONG(31 + i) * 400000);
    const std::string theirs = talvotest::ToolOutput("ffmpeg -v error -i " + file +
                                                     " -vf \"select=eq(n\\,31)\" -frames:v 1 -pix_fmt bgra -f rawvideo -");
    // 320 pixels of 4 bytes make rows of 1280 with no padding on either side, so both buffers hold
    // 1280 × 240 = 307200 bytes.
    ASSERT_EQ(theirs.size(), renderer->first.size());
    // Bottom-up rows against ffmpeg's top-down ones.
    double sum = 0.0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320 * 4; ++x) {
            // The fourth byte is alpha in bgra but carries no colour in RGB32, so it is left out
            // of the sum, and the divisor below counts three bytes per pixel.
            if (x % 4 == 3) continue;
            const double d = double(renderer->first[size_t(239 - y) * 1280 + size_t(x)]) -
                             double((unsigned char)theirs[size_t(y) * 1280 + size_t(x)]);
            sum += d * d;
        }
    // A tighter bound than for the grabbed pictures, as nothing is scaled here: 40 dB allows a
    // mean squared error of about 6.5.
    EXPECT_GE(10.0 * std::log10(255.0 * 255.0 / (sum / (320 * 240 * 3))), 40.0);
    events->Release();
    control->Release();
    seeking->Release();
    video->Release();
    source->Release();
    renderer->Release();
    DismantleGraph(graph);
    graph->Release();
}

}  // namespace
