/*
 * Indexes an ASF file by copying its packets, without decoding, into a temporary file beside it
 * and renaming that over the original. StartIndexing runs the copy on a worker thread, which
 * reports a start status and then one closing status, either closed or error, to the callback. An
 * atomic flag carries a cancel request to the copy loop, and another keeps a second run from
 * starting while one is under way.
 */
#include "platform/wm/AsfIndexer.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "platform/win/NativePath.h"

#include "platform/dshow/AvCalls.h"

namespace {

// The file copied packet for packet into a new ASF file, which the muxer ends with its index;
// the copy replaces the file only when it is whole.
HRESULT Rewrite(const std::u16string& path, const std::atomic<bool>& cancel) {
    std::string native;
    if (!talvo::win::ResolveNativePath(path.c_str(), &native)) return E_INVALIDARG;
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, native.c_str(), nullptr, nullptr) < 0) return NS_E_INVALID_INPUT_FORMAT;
    HRESULT hr = S_OK;
    // In the same folder as the original, so the final rename stays within one file system and can
    // replace the file in one step.
    const std::string temporary = native + ".indexing";
    AVFormatContext* out = nullptr;
    AVPacket* packet = av_packet_alloc();
    bool opened = false;
    if (!packet) hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr) && (avformat_find_stream_info(in, nullptr) < 0 || !in->iformat || std::string(in->iformat->name) != "asf"))
        hr = NS_E_INVALID_INPUT_FORMAT;
    if (SUCCEEDED(hr) && avformat_alloc_output_context2(&out, nullptr, "asf", temporary.c_str()) < 0) hr = E_OUTOFMEMORY;
    for (unsigned i = 0; SUCCEEDED(hr) && i < in->nb_streams; ++i) {
        AVStream* s = avformat_new_stream(out, nullptr);
        if (!s || avcodec_parameters_copy(s->codecpar, in->streams[i]->codecpar) < 0) {
            hr = E_OUTOFMEMORY;
            break;
        }
        // Zero lets the muxer choose the tag for its own container instead of inheriting one it
        // may refuse.
        s->codecpar->codec_tag = 0;
        s->time_base = in->streams[i]->time_base;
    }
    if (SUCCEEDED(hr)) av_dict_copy(&out->metadata, in->metadata, 0);
    if (SUCCEEDED(hr)) {
        if (avio_open(&out->pb, temporary.c_str(), AVIO_FLAG_WRITE) < 0) hr = E_ACCESSDENIED;
        else opened = true;
    }
    if (SUCCEEDED(hr) && avformat_write_header(out, nullptr) < 0) hr = NS_E_INVALID_OUTPUT_FORMAT;
    while (SUCCEEDED(hr)) {
        // Looked at once per packet, so a cancel takes effect between packets and the original
        // stays untouched.
        if (cancel.load()) {
            hr = E_ABORT;
            break;
        }
        const int r = av_read_frame(in, packet);
        if (r == AVERROR_EOF) break;
        if (r < 0) {
            hr = NS_E_INVALID_INPUT_FORMAT;
            break;
        }
        const AVRational from = in->streams[packet->stream_index]->time_base;
        // The muxer may change a stream's time base when it writes the header, so stamps are
        // converted: 90000 in units of 1/90000 becomes 1000 in units of 1/1000.
        av_packet_rescale_ts(packet, from, out->streams[packet->stream_index]->time_base);
        // The byte position belonged to the old file; -1 marks it unknown.
        packet->pos = -1;
        if (av_interleaved_write_frame(out, packet) < 0) hr = NS_E_INVALID_OUTPUT_FORMAT;
        av_packet_unref(packet);
    }
    if (SUCCEEDED(hr) && av_write_trailer(out) < 0) hr = NS_E_INVALID_OUTPUT_FORMAT;
    // Closing flushes buffered data, so a full disk may show only here; an earlier error is kept.
    // The file is closed whether or not the copy succeeded.
    if (opened && avio_closep(&out->pb) < 0 && SUCCEEDED(hr)) hr = E_FAIL;
    if (out) avformat_free_context(out);
    av_packet_free(&packet);
    avformat_close_input(&in);
    if (SUCCEEDED(hr) && std::rename(temporary.c_str(), native.c_str()) != 0) hr = E_ACCESSDENIED;
    // Runs after a failed rename as well, so no partial copy is left behind. If the file was never
    // opened, nothing is removed.
    if (FAILED(hr) && opened) std::remove(temporary.c_str());
    return hr;
}

class CAsfIndexer final : public IWMIndexer2 {
public:
    ~CAsfIndexer() {
        // Set before the join, so the wait lasts until the copy next looks at the flag rather than
        // to the end of the file.
        m_cancel = true;
        if (!m_thread.joinable()) return;
        // Released from its own callback: the thread ends by itself.
        if (m_thread.get_id() == std::this_thread::get_id()) m_thread.detach();
        else m_thread.join();
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IWMIndexer || riid == IID_IWMIndexer2) {
            *object = static_cast<IWMIndexer2*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        // Kept in a local because the members are gone after the delete.
        const ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    // The callback is not referenced: its owner keeps it until the last status, after which the
    // indexer touches it no more.
    STDMETHODIMP StartIndexing(LPCWSTR path, IWMStatusCallback* callback, void* context) override {
        if (!path || !*path || !callback) return E_INVALIDARG;
        std::lock_guard<std::mutex> g(m_lock);
        if (m_running.load()) return NS_E_INVALID_REQUEST;
        // A finished thread stays joinable, and assigning over a joinable std::thread ends the
        // program.
        if (m_thread.joinable()) m_thread.join();
        // Clears a cancel left from an earlier run; it must come before the new thread starts
        // reading the flag.
        m_cancel = false;
        m_running = true;
        try {
            // The path is copied into the closure, since the caller's text need not outlive this
            // call. The callback and context are kept as bare pointers.
            m_thread = std::thread([this, file = std::u16string(path), callback, context] {
                callback->OnStatus(WMT_STARTED, S_OK, WMT_TYPE_DWORD, nullptr, context);
                const HRESULT hr = Rewrite(file, m_cancel);
                // Cleared before the closing status, so Cancel already answers S_FALSE when the
                // callback hears of the end. No member is used after that status, as the callback
                // may release the indexer.
                m_running = false;
                if (FAILED(hr)) callback->OnStatus(WMT_ERROR, hr, WMT_TYPE_DWORD, nullptr, context);
                else callback->OnStatus(WMT_CLOSED, S_OK, WMT_TYPE_DWORD, nullptr, context);
            });
        } catch (...) {
            // If the thread cannot be created the flag is taken back, or later starts would be
            // refused.
            m_running = false;
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    STDMETHODIMP Cancel() override {
        if (!m_running.load()) return S_FALSE;
        m_cancel = true;
        return S_OK;
    }
    // Only checks the kind of index; nothing is stored, and the copy runs the same way for each
    // accepted kind.
    STDMETHODIMP Configure(WORD, WMT_INDEXER_TYPE indexer, void*, void*) override {
        if (indexer != WMT_IT_PRESENTATION_TIME && indexer != WMT_IT_FRAME_NUMBERS && indexer != WMT_IT_TIMECODE)
            return E_INVALIDARG;
        return S_OK;
    }

private:
    std::atomic<ULONG> m_refs{1};
    std::mutex m_lock;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_cancel{false};
};

}  // namespace

HRESULT CreateAsfIndexer(IWMIndexer** indexer) {
    if (!indexer) return E_POINTER;
    *indexer = new (std::nothrow) CAsfIndexer();
    return *indexer ? S_OK : E_OUTOFMEMORY;
}
