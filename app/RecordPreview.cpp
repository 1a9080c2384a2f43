#include "app/RecordPreview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "audio/engine/record/RecordPeakSource.h"
#include "foundation/DrawUtil.h"
#include "platform/user/Window.h"
#include "platform/win/Errors.h"

namespace {

std::vector<float>& PeakBuffer() {
    static std::vector<float> buffer;
    return buffer;
}

}  // namespace

BOOL AllocRecordPreviewBuffers() {
    std::vector<float>& buffer = PeakBuffer();
    if (!buffer.empty()) return TRUE;
    const int width = std::max(0, GetSystemMetrics(SM_CXVIRTUALSCREEN));
    try {
        buffer.assign((size_t(width) + 1) * 32, 0.0f);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

void FreeRecordPreviewBuffers() { std::vector<float>().swap(PeakBuffer()); }

size_t RecordPreviewBufferSize() { return PeakBuffer().size(); }

// ---- CPreviewEvent ----

CPreviewEvent::CPreviewEvent(IRecordPeakSource* source, LONG channels, LONGLONG start, LONGLONG length,
                             LONGLONG inputOffset, COLORREF colour, COLORREF clipColour, LONG group)
    : m_start(start), m_length(length), m_source(source), m_channels(channels), m_inputOffset(inputOffset), m_group(group) {
    if (m_source) m_source->AddRef();
    SetColours(colour, clipColour);
}

CPreviewEvent::~CPreviewEvent() {
    if (m_source) m_source->Release();
    for (HGDIOBJ o : {HGDIOBJ(m_pen), HGDIOBJ(m_brush), HGDIOBJ(m_clipPen), HGDIOBJ(m_clipBrush)})
        if (o) DeleteObject(o);
}

HRESULT CPreviewEvent::SetStart(LONGLONG start) {
    if (m_source) return E_UNEXPECTED;
    m_start = start;
    return S_OK;
}

HRESULT CPreviewEvent::StartPeaks() {
    if (!m_source || m_started) return S_FALSE;
    if (m_channels == 0) {
        const HRESULT hr = m_source->GetChannelCount(&m_channels);
        if (FAILED(hr)) return hr;
    }
    const HRESULT hr = m_source->Start(-1, -1, &m_firstPeak);
    if (FAILED(hr)) return hr;
    m_started = TRUE;
    return S_OK;
}

HRESULT CPreviewEvent::StopPeaks() {
    if (!m_source || !m_started) return S_FALSE;
    LONGLONG at = 0;
    m_source->Stop(&at);
    m_started = FALSE;
    return S_OK;
}

void CPreviewEvent::SetColours(COLORREF normal, COLORREF clip) {
    auto remake = [](HPEN& pen, HBRUSH& brush, COLORREF& kept, COLORREF colour) {
        if (colour == kept && pen && brush) return;
        if (pen) DeleteObject(pen);
        if (brush) DeleteObject(brush);
        kept = colour;
        pen = CreatePen(PS_SOLID, 1, colour);
        brush = CreateSolidBrush(colour);
    };
    remake(m_pen, m_brush, m_colour, normal);
    remake(m_clipPen, m_clipBrush, m_clipColour, clip);
}

void CPreviewEvent::DrawRun(HDC dc, Run& run, bool* clipSelected) {
    if (run.upper.size() >= 2) {
        if (run.clip != *clipSelected) {
            SelectObject(dc, run.clip ? m_clipPen : m_pen);
            SelectObject(dc, run.clip ? m_clipBrush : m_brush);
            *clipSelected = run.clip;
        }
        // The upper edge left to right, then the lower one back.
        m_outline.assign(run.upper.begin(), run.upper.end());
        m_outline.insert(m_outline.end(), run.lower.rbegin(), run.lower.rend());
        if (m_polygonsOnly || GetROP2(dc) != R2_COPYPEN || !FillColumns(dc, run.clip ? m_clipBrush : m_brush))
            Polygon(dc, m_outline.data(), int(m_outline.size()));
    }
    // The next run starts where this one ended.
    const POINT upper = run.upper.back(), lower = run.lower.back();
    run.upper.clear();
    run.lower.clear();
    run.upper.push_back(upper);
    run.lower.push_back(lower);
}

bool CPreviewEvent::FillColumns(HDC dc, HBRUSH brush) {
    const size_t n = m_outline.size();
    LONG left = m_outline[0].x, right = left;
    for (size_t i = 1; i < n; ++i) {
        if (std::abs(m_outline[i].x - m_outline[i - 1].x) > 1) return false;
        left = std::min(left, m_outline[i].x), right = std::max(right, m_outline[i].x);
    }
    m_top.assign(size_t(right - left + 1), std::numeric_limits<LONG>::max());
    m_bottom.assign(size_t(right - left + 1), std::numeric_limits<LONG>::min());
    auto cover = [&](LONG x, LONG y0, LONG y1) {  // rows y0..y1 either way round
        const size_t c = size_t(x - left);
        m_top[c] = std::min({m_top[c], y0, y1});
        m_bottom[c] = std::max({m_bottom[c], y0, y1});
    };
    // The pen's one-pixel lines, pixel for pixel: a step of at most one column is drawn along y
    // when it falls more than one row, its first half (rounded up) in the start column, and
    // otherwise is its start pixel alone. The inside between them is whole in each column.
    for (size_t i = 0; i < n; ++i) {
        const POINT a = m_outline[i], b = m_outline[i + 1 < n ? i + 1 : 0];
        const LONG dy = std::abs(b.y - a.y), sy = b.y >= a.y ? 1 : -1;
        if (a.x == b.x && dy == 0) continue;
        if (dy <= 1 && a.x != b.x) {
            cover(a.x, a.y, a.y);
        } else if (a.x == b.x) {
            cover(a.x, a.y, b.y - sy);
        } else {
            const LONG half = (dy + 1) / 2;
            cover(a.x, a.y, a.y + sy * (half - 1));
            if (half < dy) cover(b.x, a.y + sy * half, b.y - sy);
        }
    }
    FillExtents(dc, left, brush, m_top.data(), m_bottom.data(), m_top.size(), 1);
    return true;
}

void CPreviewEvent::FillExtents(HDC dc, LONG x, HBRUSH brush, const LONG* top, const LONG* bottom, size_t n,
                                size_t stride) {
    for (size_t c = 0; c < n;) {
        size_t end = c + 1;
        while (end < n && top[end * stride] == top[c * stride] && bottom[end * stride] == bottom[c * stride]) ++end;
        if (top[c * stride] <= bottom[c * stride]) {
            const RECT span{x + LONG(c), top[c * stride], x + LONG(end), bottom[c * stride] + 1};
            FillRect(dc, &span, brush);
        }
        c = end;
    }
}

void CPreviewEvent::FillChannelColumns(HDC dc, LONG centre, size_t channel, size_t kept, size_t from) {
    const size_t n = m_columnX.size();
    LONG* top = m_directTop.data() + channel;
    LONG* bottom = m_directBottom.data() + channel;
    const LONG* first = m_firstExtent.data() + channel;
    const LONG* largest = m_largestExtent.data() + channel;
    // The rows the outline's pen and inside cover in each column, as FillColumns finds them, from
    // the extents alone: column k rises from its first frame's extent to its largest p, then steps
    // to the next column's first q. The upper edge runs left to right and the lower one back, a
    // step of d > 1 rows putting its first half h (rounded up) in its start column. Every column
    // covers its centre row; what the edges add to it:
    // - column k: up to p above the centre, and h - 1 more where the step rises; down to p below
    //   it, and to q - h where it rises (the lower edge's second half);
    // - column k + 1: above, from p - h where the step falls; below, to q, and h - 1 more where
    //   it falls (the lower edge's first half);
    // - the last column: up to its first extent (the edge down to the lower outline).
    // Columns before from keep the rows a draw before gave them; from's carry is its left
    // neighbour's step into it.
    const LONG c = centre;
    LONG carriedTop = c, carriedBottom = c;
    if (from > 0) {
        const LONG p = largest[(from - 1) * kept], q = first[from * kept];
        const LONG d = std::abs(p - q), h = (d + 1) / 2;
        const bool falls = d > 1 && q < p;
        carriedTop = falls ? c - p + h : c;
        carriedBottom = c + q + (falls ? h - 1 : 0);
    }
    for (size_t k = from; k + 1 < n; ++k) {
        const LONG p = largest[k * kept];
        const LONG q = first[(k + 1) * kept];
        const LONG d = std::abs(p - q), h = (d + 1) / 2;
        const bool rises = d > 1 && q > p, falls = d > 1 && q < p;
        top[k * kept] = std::min({carriedTop, c - p - (rises ? h - 1 : 0)});
        bottom[k * kept] = std::max({carriedBottom, c + p, rises ? c + q - h : c});
        carriedTop = falls ? c - p + h : c;
        carriedBottom = c + q + (falls ? h - 1 : 0);
    }
    top[(n - 1) * kept] = std::min(carriedTop, c - first[(n - 1) * kept]);
    bottom[(n - 1) * kept] = carriedBottom;
    FillExtents(dc, m_columnX[0], m_brush, top, bottom, n, kept);
}

HRESULT CPreviewEvent::Draw(HDC dc, const RECT& rect, LONGLONG visibleStart, LONGLONG visibleEnd,
                            const PreviewDrawContext& context, LONGLONG* drawnTo) {
    if (drawnTo) *drawnTo = visibleStart;
    IPreviewTime* time = context.time;
    const LONG width = rect.right - rect.left;
    // A rectangle without width has no units per pixel: nothing to divide by.
    if (!dc || !time || width <= 0) return S_FALSE;
    const double unitsPerPixel = double(time->TicksToRef(visibleEnd) - time->TicksToRef(visibleStart)) / double(width);
    if (!(unitsPerPixel > 0.0)) return S_FALSE;

    std::vector<float>& buffer = PeakBuffer();
    if (!m_source || buffer.empty() || m_source->IsIdle()) {
        CPatternFill fill(dc, 32, 32, 0, 0, 2, context.recording ? 0x80 : 0x30, context.shade);
        fill.Fill(dc, &rect);
        if (drawnTo) *drawnTo = visibleEnd;
        return S_OK;
    }

    const LONGLONG passEnd = m_start + m_length;
    if (visibleEnd < m_start) return E_INVALIDARG;
    LONGLONG from = std::max(visibleStart, m_start);
    if (passEnd <= from) from = passEnd - 1;
    const LONGLONG to = std::min(visibleEnd, passEnd);

    LONGLONG frameDuration = 0;
    LONG sourceChannels = 0;
    HRESULT hr = m_source->GetFrameDuration(&frameDuration);
    if (FAILED(hr)) return hr;
    hr = m_source->GetChannelCount(&sourceChannels);
    if (FAILED(hr)) return hr;
    if (frameDuration <= 0 || sourceChannels <= 0 || m_channels <= 0 || m_firstPeak < 0) return S_FALSE;

    const LONGLONG passRef = time->TicksToRef(m_start);
    LONGLONG first = std::max<LONGLONG>(0, (time->TicksToRef(from) - passRef + m_inputOffset) / frameDuration);
    LONGLONG last = std::max<LONGLONG>(0, (time->TicksToRef(to) - passRef + m_inputOffset) / frameDuration);
    first = std::min(first, last);

    const LONGLONG frames = last - first + 2;
    const double step = double(frameDuration) / unitsPerPixel;
    // Many frames a pixel: the source's reduced level, one block a unit, where it keeps one.
    LONG blockFrames = 0;
    const bool reduced = SUCCEEDED(m_source->GetBlockFrames(&blockFrames)) && blockFrames > 1 &&
                         step * double(blockFrames) <= 1.0;
    // The frame of the first unit after the lead (a zero unit where the pass starts in view).
    const LONGLONG firstFrame = m_firstPeak + (first == 0 ? 0 : first - 1);
    const LONGLONG firstBlock = reduced ? firstFrame / blockFrames : 0;
    const LONGLONG blocks = reduced ? (m_firstPeak + last) / blockFrames - firstBlock + 1 : 0;
    const LONG lead = reduced && first == 0 ? 1 : 0;
    const size_t need = reduced ? size_t(lead + blocks + blockFrames) * size_t(sourceChannels)
                                : size_t(frames) * size_t(sourceChannels);
    if (buffer.size() < need) {
        try {
            buffer.resize(need, 0.0f);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    LONG read = 0;
    // Units are placed from x0, ustep apart; the lead unit at the rectangle's left.
    double x0 = rect.left, ustep = step;
    LONGLONG lastFrame = 0;  // of the units read, from firstFrame on
    if (reduced) {
        std::fill(buffer.begin(), buffer.begin() + lead * sourceChannels, 0.0f);
        float* units = buffer.data() + size_t(lead) * size_t(sourceChannels);
        hr = m_source->GetBlockPeaks(firstBlock, LONG(blocks), units, &read);
        if (FAILED(hr)) return hr;
        // A first block begun before this pass holds the frames of the one before: its own
        // frames from the pass's first on take its place.
        if (read > 0 && firstBlock * blockFrames < m_firstPeak) {
            float* scratch = units + size_t(blocks) * size_t(sourceChannels);
            LONG got = 0;
            hr = m_source->GetPeaks(m_firstPeak, LONG((firstBlock + 1) * blockFrames - m_firstPeak), scratch, &got);
            if (FAILED(hr)) return hr;
            for (LONG c = 0; c < sourceChannels; ++c) {
                float largest = 0.0f;
                for (LONG f = 0; f < got; ++f) largest = std::max(largest, std::fabs(scratch[size_t(f) * size_t(sourceChannels) + size_t(c)]));
                units[c] = largest;
            }
        }
        x0 = rect.left + double(firstBlock * blockFrames - firstFrame + lead) * step;
        ustep = step * double(blockFrames);
        lastFrame = std::min(m_firstPeak + last, (firstBlock + read) * blockFrames - 1) - firstFrame + lead;
        read += lead;
    } else if (first == 0) {
        std::fill(buffer.begin(), buffer.begin() + sourceChannels, 0.0f);
        hr = m_source->GetPeaks(m_firstPeak, LONG(last + 1), buffer.data() + sourceChannels, &read);
        ++read;
        lastFrame = read - 1;
    } else {
        hr = m_source->GetPeaks(m_firstPeak + first - 1, LONG(frames), buffer.data(), &read);
        lastFrame = read - 1;
    }
    if (FAILED(hr)) return hr;
    if (read < 2) {
        if (++m_missCount > 10) {
            // A source that keeps delivering nothing has finished.
            if (drawnTo) *drawnTo = visibleEnd;
            m_missCount = 0;
        }
        return S_FALSE;
    }
    m_missCount = 0;

    const HGDIOBJ oldPen = SelectObject(dc, m_pen);
    const HGDIOBJ oldBrush = SelectObject(dc, m_brush);
    bool clipSelected = false;
    const LONG height = rect.bottom - rect.top;
    const LONG half = (height / 2) / m_channels;
    const LONG band = height / m_channels;
    const LONG channels = std::min(m_channels, sourceChannels);
    // Each channel's columns of one colour are one polygon; the vectors keep their room from one
    // draw to the next.
    if (m_runs.size() < size_t(channels)) m_runs.resize(size_t(channels));
    // A peak's distance from its band's centre.
    auto extent = [&](float peak) {
        return LONG(std::min(std::trunc(double(peak) * context.scale * half), double(half)));
    };
    // The frames gathered per pixel column first, every channel at once. Without a full-scale
    // frame no run changes colour, so each channel's outline is built from its columns alone.
    // Sized for a column a frame, then cut to the columns there are (their room is kept).
    const Placement placed{rect.left, first, firstFrame, m_firstPeak, lead, reduced ? blockFrames : 0,
                           sourceChannels, channels, x0, ustep};
    // The columns the last draw finished, where the units lie as they lay and it read past them.
    const size_t reused = placed == m_placed && m_finalColumns < m_columnFrame.size() &&
                            m_columnFrame[m_finalColumns] < read ? m_finalColumns : 0;
    // Cut to the columns after each draw, so their room grows by halves again, not unit by unit
    // as a pass grows.
    if (m_columnFrame.capacity() < size_t(read) + 1) m_columnFrame.reserve(2 * (size_t(read) + 1));
    if (m_columnX.capacity() < size_t(read)) m_columnX.reserve(2 * size_t(read));
    m_columnFrame.resize(size_t(read) + 1);
    m_columnX.resize(size_t(read));
    size_t columns = reused;
    for (LONG f = reused ? m_columnFrame[reused] : 0; f < read; ++f) {
        const LONG column = LONG(f < lead ? double(rect.left) : x0 + double(f - lead) * ustep);
        if (f == 0 || column != m_columnX[columns - 1]) {
            m_columnFrame[columns] = f;
            m_columnX[columns++] = column;
        }
    }
    m_columnFrame[columns] = read;
    m_columnFrame.resize(columns + 1);
    m_columnX.resize(columns);
    const size_t stride = size_t(sourceChannels), kept = size_t(channels);
    // Room for a column per pixel of the lane at once, so that a pass growing across it draws
    // without growing them.
    const size_t room = (size_t(width) + 2) * kept;
    for (std::vector<float>* v : {&m_columnFirst, &m_columnLargest}) v->reserve(room);
    for (std::vector<LONG>* v : {&m_firstExtent, &m_largestExtent, &m_directTop, &m_directBottom}) v->reserve(room);
    m_columnFirst.resize(columns * kept);
    m_columnLargest.resize(columns * kept);
    for (size_t k = reused; k < columns; ++k) {
        float* first = m_columnFirst.data() + k * kept;
        float* largest = m_columnLargest.data() + k * kept;
        const float* frame = buffer.data() + size_t(m_columnFrame[k]) * stride;
        for (size_t c = 0; c < kept; ++c) first[c] = largest[c] = std::fabs(frame[c]);
        for (LONG f = m_columnFrame[k] + 1; f < m_columnFrame[k + 1]; ++f) {
            frame = buffer.data() + size_t(f) * stride;
            for (size_t c = 0; c < kept; ++c) largest[c] = std::max(largest[c], std::fabs(frame[c]));
        }
    }
    m_placed = placed;
    m_finalColumns = columns - 1;
    unsigned loud = 0;  // a frame at full scale (or not a number)
    for (const float peak : m_columnLargest) loud |= unsigned(!(peak < 1.0f));
    const bool plain = loud == 0;
    // Columns side by side, drawn as the spans their outlines cover: worked out directly.
    bool direct = plain && columns >= 2 && !m_polygonsOnly && GetROP2(dc) == R2_COPYPEN;
    for (size_t k = 1; direct && k < columns; ++k) direct = m_columnX[k] - m_columnX[k - 1] == 1;
    // The rows the columns cover, kept from the last draw where it drew directly into bands of
    // the same place and height at the same scale: from the column before the first gathered
    // again, whose step into it may have changed.
    const Bands bands{context.scale, half, band, rect.top};
    size_t fromColumn = 0;
    if (direct) {
        const size_t again = m_directDrawn && bands == m_bands ? reused : 0;
        fromColumn = again > 0 ? again - 1 : 0;
        // Every column's extents at once; below half the conversion truncates as trunc would.
        const double scale = context.scale, most = half;
        m_firstExtent.resize(columns * kept);
        m_largestExtent.resize(columns * kept);
        m_directTop.resize(columns * kept);
        m_directBottom.resize(columns * kept);
        auto extents = [scale, most](const float* peaks, LONG* out, size_t n) {
            for (size_t i = 0; i < n; ++i) out[i] = LONG(std::min(double(peaks[i]) * scale * most, most));
        };
        extents(m_columnFirst.data() + again * kept, m_firstExtent.data() + again * kept, (columns - again) * kept);
        extents(m_columnLargest.data() + again * kept, m_largestExtent.data() + again * kept, (columns - again) * kept);
    }
    m_directDrawn = direct;
    m_bands = bands;
    for (LONG c = 0; direct && c < channels; ++c)
        FillChannelColumns(dc, band * c + half + rect.top, size_t(c), kept, fromColumn);
    for (LONG c = 0; plain && !direct && c < channels; ++c) {
        Run& run = m_runs[size_t(c)];
        const LONG centre = band * c + half + rect.top;
        LONG a = extent(m_columnFirst[size_t(c)]);
        run.upper.assign(1, POINT{m_columnX[0], centre - a});
        run.lower.assign(1, POINT{m_columnX[0], centre + a});
        run.clip = false;
        run.mark = false;
        for (size_t k = 0; k + 1 < columns; ++k) {
            const LONG widest = extent(m_columnLargest[k * kept + size_t(c)]);
            if (centre - widest != run.upper.back().y || centre + widest != run.lower.back().y) {
                run.upper.push_back(POINT{m_columnX[k], centre - widest});
                run.lower.push_back(POINT{m_columnX[k], centre + widest});
            }
            a = extent(m_columnFirst[(k + 1) * kept + size_t(c)]);
            run.upper.push_back(POINT{m_columnX[k + 1], centre - a});
            run.lower.push_back(POINT{m_columnX[k + 1], centre + a});
        }
        run.largest = m_columnLargest[(columns - 1) * kept + size_t(c)];
    }
    LONG gathered = 0;
    for (LONG f = 0; f < read && !plain; ++f) {
        const LONG column = LONG(f < lead ? double(rect.left) : x0 + double(f - lead) * ustep);
        const bool next = f > 0 && column != gathered;
        for (LONG c = 0; c < channels; ++c) {
            const float peak = std::fabs(buffer[size_t(f) * size_t(sourceChannels) + size_t(c)]);
            Run& run = m_runs[size_t(c)];
            if (f == 0) {
                const LONG centre = band * c + half + rect.top, a = extent(peak);
                run.upper.assign(1, POINT{column, centre - a});
                run.lower.assign(1, POINT{column, centre + a});
                run.largest = peak;
                run.clip = false;
                run.mark = false;
                continue;
            }
            // A full-scale frame marks the next stretch between two columns.
            run.mark = run.mark || peak >= 1.0f;
            if (!next) {
                // Frames narrower than a pixel: the column takes their largest peak.
                run.largest = std::max(run.largest, peak);
                continue;
            }
            const LONG centre = band * c + half + rect.top;
            // The column's own extent, where its first frame left it short.
            const LONG widest = extent(run.largest);
            if (centre - widest != run.upper.back().y || centre + widest != run.lower.back().y) {
                run.upper.push_back(POINT{gathered, centre - widest});
                run.lower.push_back(POINT{gathered, centre + widest});
            }
            if (run.mark != run.clip) {
                DrawRun(dc, run, &clipSelected);
                run.clip = run.mark;
            }
            const LONG a = extent(peak);
            run.upper.push_back(POINT{column, centre - a});
            run.lower.push_back(POINT{column, centre + a});
            run.largest = peak;
            run.mark = false;
        }
        if (f == 0 || next) gathered = column;
    }
    for (LONG c = 0; !direct && c < channels; ++c) DrawRun(dc, m_runs[size_t(c)], &clipSelected);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    if (drawnTo) *drawnTo = std::min(visibleEnd, time->RefToTicks(time->TicksToRef(from) + lastFrame * frameDuration));
    return S_OK;
}

// ---- CRecordPreview ----

void CRecordPreview::SetMode(LONG mode) {
    if (mode == 0 && m_mode != 0) RemoveAll();
    m_mode = mode;
}

void CRecordPreview::SetTake(CPreviewEvent* pass) {
    if (m_current) m_current->StopPeaks();
    m_current = pass;
}

void CRecordPreview::RemoveAll() {
    SetTake(nullptr);
    m_passes.clear();
}

CPreviewEvent* CRecordPreview::AddPreview(LONGLONG key, std::unique_ptr<CPreviewEvent> pass) {
    if (!pass) return nullptr;
    pass->SetGroup(m_group);
    CPreviewEvent* added = m_passes.emplace(key, std::move(pass))->second.get();
    SetTake(nullptr);
    added->StartPeaks();
    m_current = added;
    return added;
}

void CRecordPreview::RemovePreviewsInGroup(LONG group) {
    SetTake(nullptr);
    for (auto it = m_passes.begin(); it != m_passes.end();) it = it->second->GetGroup() == group ? m_passes.erase(it) : ++it;
}

BOOL CRecordPreview::RemoveAudioPreviews() {
    if (m_passes.empty()) return TRUE;
    if (m_current && m_current->GetSource()) SetTake(nullptr);
    for (auto it = m_passes.begin(); it != m_passes.end();) it = it->second->GetSource() ? m_passes.erase(it) : ++it;
    return FALSE;
}

void CRecordPreview::SetColour(COLORREF colour, COLORREF clipColour) {
    for (auto& [key, pass] : m_passes) pass->SetColours(colour, clipColour);
}

HRESULT CRecordPreview::Update(LONG mode, BOOL refresh, LONGLONG start, LONG kind, COLORREF colour, COLORREF clipColour,
                               ISourceLookup* lookup) {
    if (mode == 0 || mode == 1) {
        RemoveAll();
        m_group = 0;
    }
    SetMode(mode);
    if (refresh && lookup) {
        IRecordPeakSource* source = nullptr;
        if (mode != 0 && lookup->GetRecordPeakSource(m_trackId, kind, &source) == S_OK && source) {
            if (source->IsIdle()) RemoveAll();
            source->Release();
            source = nullptr;
        }
        if (mode != 0 && start >= 0 && lookup->GetRecordPeakSource(m_trackId, kind, &source) == S_OK && source) {
            const LONG channels = lookup->GetRecordPreviewChannels(m_trackId, kind);
            AddPreview(start, std::make_unique<CPreviewEvent>(source, channels > 0 ? channels : 2, start, 0, 0, colour,
                                                              clipColour, m_group));
            source->Release();
        }
    }
    m_drawnTo = -1;
    return S_OK;
}
