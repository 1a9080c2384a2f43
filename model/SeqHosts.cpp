#include "model/SeqHosts.h"

#include <atomic>
#include <cstdint>

#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "model/TimeInterfaces.h"

namespace {

std::atomic<ISeqTransportServices*> g_transportServices{nullptr};

LONG ClampToLong(LONGLONG v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<LONG>(v);
}

// The SMPTE reader splits its text in place and accepts anything; typed text is checked first so
// that a word is refused rather than read as zero, and copied so the caller's text stays intact.
constexpr int kMaxTimeText = 64;

BOOL CopyTimeText(LPCWSTR text, WCHAR (&buffer)[kMaxTimeText]) {
    if (!text) return FALSE;
    int n = 0;
    BOOL digit = FALSE;
    for (; text[n]; ++n) {
        WCHAR c = text[n];
        if (n + 1 >= kMaxTimeText) return FALSE;
        if (c >= u'0' && c <= u'9') digit = TRUE;
        else if (c != u':' && c != u' ' && c != u'|' && c != u'.') return FALSE;
        buffer[n] = c;
    }
    buffer[n] = 0;
    return digit;
}

}  // namespace

void SetSeqTransportServices(ISeqTransportServices* services) { g_transportServices.store(services); }
ISeqTransportServices* GetSeqTransportServices() { return g_transportServices.load(); }

LONG CSeqTimePropertyHost::GetTimebase() {
    ITimeServer* ts = m_project->GetTimeServerObject();
    return ts ? ts->GetTimebase() : 0;
}

LONG* CSeqTimePropertyHost::MbtToTicks(LONG* ticks, LONG measure, LONG beat, LONG tick) {
    CMeterMap* meter = m_project->GetMeterMap();
    if (meter) meter->MbtToTicks(ticks, measure, beat, tick);
    else if (ticks) *ticks = 0;
    return ticks;
}

void CSeqTimePropertyHost::TicksToMbt(const LONG* ticks, LONG* measure, LONG* beat, LONG* tick) {
    CMeterMap* meter = m_project->GetMeterMap();
    if (meter && ticks) {
        meter->TicksToMbt(*ticks, measure, beat, tick);
        return;
    }
    if (measure) *measure = 0;
    if (beat) *beat = 0;
    if (tick) *tick = 0;
}

void CSeqTimePropertyHost::FormatMbt(const LONG* ticks, CString& text, BOOL flag) {
    CMeterMap* meter = m_project->GetMeterMap();
    if (meter && ticks) meter->FormatMbt(*ticks, &text, flag);
    else text.Empty();
}

void CSeqTimePropertyHost::GetPreviousBeat(LONG* result, const LONG* ticks) {
    CMeterMap* meter = m_project->GetMeterMap();
    if (meter && ticks) meter->GetPreviousBeatTicks(result, *ticks);
    else if (result) *result = 0;
}

void CSeqTimePropertyHost::GetNextBeat(LONG* result, const LONG* ticks) {
    CMeterMap* meter = m_project->GetMeterMap();
    if (meter && ticks) meter->GetNextBeatTicks(result, *ticks);
    else if (result) *result = 0;
}

LONG CSeqTimePropertyHost::TicksToFrames(const LONG* ticks) {
    CTempoMap* tempo = m_project->GetTempoMap();
    return tempo && ticks ? tempo->TicksToSmpteFrames(*ticks, 1) : 0;
}

void CSeqTimePropertyHost::FramesToTicks(LONG* ticks, LONG frames) {
    if (!ticks) return;
    CTempoMap* tempo = m_project->GetTempoMap();
    *ticks = tempo ? tempo->SmpteFramesToTicks(frames, 1) : 0;
}

LONG CSeqTimePropertyHost::GetFrameOffset() {
    CTempoMap* tempo = m_project->GetTempoMap();
    return tempo ? tempo->GetSmpteOffset() : 0;
}

void CSeqTimePropertyHost::FramesToHmsf(LONG frames, LONG* hours, LONG* minutes, LONG* seconds, LONG* frame) {
    CTempoMap* tempo = m_project->GetTempoMap();
    if (tempo) {
        tempo->FramesToSmpte(frames, hours, minutes, seconds, frame);
        return;
    }
    if (hours) *hours = 0;
    if (minutes) *minutes = 0;
    if (seconds) *seconds = 0;
    if (frame) *frame = 0;
}

LONG CSeqTimePropertyHost::HmsfToFrames(LONG hours, LONG minutes, LONG seconds, LONG frame, BOOL clampToOffset) {
    CTempoMap* tempo = m_project->GetTempoMap();
    return tempo ? tempo->SmpteToFrames(hours, minutes, seconds, frame, clampToOffset) : 0;
}

LONG CSeqTimePropertyHost::SamplesToFrames(LONGLONG samples) {
    CTempoMap* tempo = m_project->GetTempoMap();
    return tempo ? ClampToLong(tempo->SamplesToFrames(samples)) : 0;
}

LONG CSeqTimePropertyHost::GetSampleRate() {
    ISeqTransportServices* s = GetSeqTransportServices();
    return s && m_project->GetAudioDocument() ? s->GetSampleRate(m_project) : 0;
}

double CSeqTimePropertyHost::GetFrameRate() {
    CTempoMap* tempo = m_project->GetTempoMap();
    return tempo ? tempo->GetSmpteFrameRate() : 0.0;
}

LONGLONG CSeqTimePropertyHost::TicksToSamples(const LONG* ticks, LONG sampleRate) {
    CTempoMap* tempo = m_project->GetTempoMap();
    return tempo && ticks ? tempo->TicksToSamples(*ticks, sampleRate) : 0;
}

void CSeqTimePropertyHost::SamplesToTicks(LONG* ticks, LONGLONG samples, LONG sampleRate) {
    if (!ticks) return;
    CTempoMap* tempo = m_project->GetTempoMap();
    if (tempo) tempo->SamplesToTicks(ticks, samples, sampleRate);
    else *ticks = 0;
}

LONG CSeqTimePropertyHost::GetFramesPerFoot() {
    ISeqTransportServices* s = GetSeqTransportServices();
    return s && m_project->GetAudioDocument() ? s->GetFramesPerFoot(m_project) : 0;
}

BOOL CSeqTimePropertyHost::ParseHmsf(LPCWSTR text, LONG* hours, LONG* minutes, LONG* seconds, LONG* frame) {
    WCHAR buffer[kMaxTimeText];
    if (!CopyTimeText(text, buffer)) return FALSE;
    LONG h = 0, m = 0, s = 0, f = 0;
    ParseSmpteText(buffer, &h, &m, &s, &f);
    if (hours) *hours = h;
    if (minutes) *minutes = m;
    if (seconds) *seconds = s;
    if (frame) *frame = f;
    return TRUE;
}

BOOL CSeqTimePropertyHost::ParseHmsfAsMbt(LPCWSTR text, LONG* measure, LONG* beat, LONG* tick) {
    CTempoMap* tempo = m_project->GetTempoMap();
    WCHAR buffer[kMaxTimeText];
    if (!tempo || !CopyTimeText(text, buffer)) return FALSE;
    LONG m = 1, b = 1, t = 0;
    tempo->SmpteTextToMbt(buffer, &m, &b, &t);
    if (measure) *measure = m;
    if (beat) *beat = b;
    if (tick) *tick = t;
    return TRUE;
}

BOOL CSeqTimePropertyHost::ParseMbt(LPCWSTR text, LONG* measure, LONG* beat, LONG* tick) {
    CMeterMap* meter = m_project->GetMeterMap();
    return meter && text ? meter->ParseMbt(text, measure, beat, tick) : FALSE;
}

ITimeConvert* CSeqTimePropertyHost::GetTimeServer() { return m_project->GetTimeServerObject(); }
