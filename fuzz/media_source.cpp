// Feeds arbitrary bytes, as a media file, to the decoding media-file source: the source is
// opened, each stream connected through the decoders the graph inserts to a sink that takes float
// audio, and the graph run to its end, from a start and to a stop the last byte picks (a seek
// into the file); first the file is described as the import dialog describes it. Any outcome but a crash, a sanitizer report or a hang is fine; what the sink
// receives must be whole float frames.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/win/Text.h"
#include "fuzz/FuzzTemp.h"

namespace {

// Takes float audio; each buffer must hold whole frames.
class CSink final : public CBaseRenderer {
public:
    CSink() : CBaseRenderer(GUID_NULL, "sink", nullptr, &m_hr) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
        const WAVEFORMATEX* w = WaveFormatOf(type);
        return w && w->wBitsPerSample == 32 && w->nChannels > 0 ? S_OK : S_FALSE;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        const WAVEFORMATEX* w = WaveFormatOf(&InputPin()->CurrentMediaType());
        if (sample->GetActualDataLength() % w->nBlockAlign != 0) std::abort();
        return S_OK;
    }

private:
    HRESULT m_hr = S_OK;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string name = fuzztemp::Folder() + "/media_source_XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) return 0;
    const bool written = write(fd, data, size) == ssize_t(size);
    close(fd);
    if (written) {
        const std::u16string path = Utf8ToUtf16(name.c_str());
        // What the import dialog shows of a file that is not a wave file.
        MediaAudioDescription description;
        if (SUCCEEDED(DescribeMediaAudio(path.c_str(), &description)) &&
            (description.sampleRate == 0 || description.channels == 0 || !(description.seconds >= 0.0)))
            std::abort();
        IGraphBuilder* graph = nullptr;
        if (SUCCEEDED(CreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(&graph)))) {
            IBaseFilter* source = nullptr;
            if (SUCCEEDED(graph->AddSourceFilter(path.c_str(), u"Source", &source))) {
                IEnumPins* pins = nullptr;
                source->EnumPins(&pins);
                IPin* pin = nullptr;
                while (pins && pins->Next(1, &pin, nullptr) == S_OK) {
                    auto* sink = new CSink();
                    sink->NonDelegatingAddRef();
                    if (SUCCEEDED(graph->AddFilter(sink, u"Sink")) && FAILED(graph->Connect(pin, sink->InputPin())))
                        graph->RemoveFilter(sink);
                    sink->Release();
                    pin->Release();
                }
                if (pins) pins->Release();
                IMediaControl* control = nullptr;
                IMediaEvent* events = nullptr;
                graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
                graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
                IMediaSeeking* seeking = nullptr;
                graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
                if (seeking && size > 0) {
                    const uint8_t b = data[size - 1];
                    LONGLONG start = LONGLONG(b & 7) * 1000000, stop = start + LONGLONG((b >> 3) & 7) * 2000000;
                    seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                          (b >> 3) & 7 ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning);
                }
                if (seeking) seeking->Release();
                LONG code = 0;
                if (SUCCEEDED(control->Run())) events->WaitForCompletion(5000, &code);
                control->Stop();
                control->Release();
                events->Release();
                source->Release();
            }
            DismantleGraph(graph);
            graph->Release();
        }
    }
    unlink(name.c_str());
    return 0;
}
