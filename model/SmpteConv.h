// One real-time value and its SMPTE breakdown in one SMPTE format, with 29.97 drop-frame
// counting, and its text in one of four text modes.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

// SMPTE format codes.
enum {
    SMPTE_24 = 2,
    SMPTE_25 = 3,
    SMPTE_30DROP = 4,  // drop-frame counting, 29.97 frames per second by default
    SMPTE_30 = 5,
};

// Text modes.
enum {
    SMPTE_TEXT_FRAMES = 0,        // hh:mm:ss:ff
    SMPTE_TEXT_SUBFRAMES80 = 1,   // hh:mm:ss:ff:sf, 80 sub-frames per frame
    SMPTE_TEXT_SUBFRAMES100 = 2,  // hh:mm:ss:ff:sf, 100 sub-frames per frame
    SMPTE_TEXT_REALTIME = 3,      // hh:mm:ss.mmm
};

// Frame labels in 24 hours of a format.
LONG FramesPerDay(DWORD format);

class CSmpteConv {
public:
    CSmpteConv();
    explicit CSmpteConv(double seconds);
    virtual ~CSmpteConv();

    // Fields to seconds; non-zero when the fields were out of range and had to be carried or
    // wrapped.
    virtual int FromFields();
    // Seconds to fields; non-zero when the value lay outside one day and was wrapped.
    virtual int ToFields();

    // Codes 2..5 keep the rate given (0: the code's own); any other code becomes 5 at 30.
    void SetFormat(DWORD format, double fps);
    DWORD GetFormat() const { return m_nFormat; }
    double GetFps() const { return m_dFps; }
    int GetFpsInt() const;

    void SetTextMode(DWORD mode) { m_nTextMode = mode; }
    DWORD GetTextMode() const { return m_nTextMode; }

    void SetSeconds(double seconds);
    void AddSeconds(double seconds);
    double GetSeconds() const { return m_dSeconds; }

    // Each field setter wraps its value into range and recomputes the seconds.
    void SetHours(int v);
    void SetMinutes(int v);
    void SetSecs(int v);
    void SetFrames(int v);
    void SetSubframes400(int v);
    void SetSubframes80(int v);
    void SetSubframes100(int v);
    BYTE GetHours() const { return m_nHours; }
    BYTE GetMinutes() const { return m_nMinutes; }
    BYTE GetSecs() const { return m_nSecs; }
    BYTE GetFrames() const { return m_nFrames; }
    WORD GetSubframes400() const { return m_nSubframes; }

    void SetMilliseconds(int ms);
    int GetMilliseconds() const;

    void SetFrameCount(DWORD frames);
    LONGLONG GetSubframeCount() const;  // the whole time in 1/400 frames

    // Nothing changes for a rate that is not above 0.
    void SetSamples(float rate, LONGLONG samples);
    LONGLONG GetSamples(float rate) const;

    CString Format() const;
    // Reads text in the current text mode; non-zero when the text gave fewer numbers than the
    // mode needs or its fields had to be normalised.
    int Parse(LPCWSTR text);

    // Drops what the text cannot show, then adds samples / rate seconds.
    void SnapToTextAndAddSamples(float rate, LONGLONG samples);
    // Samples lost (at rate) by a trip through the text.
    LONGLONG TextRoundTripError(float rate) const;

protected:
    static double DefaultFps(DWORD format);
    LONGLONG WholeMilliseconds() const;
    bool SubframeCountOf(double seconds, LONGLONG* count) const;

    double m_dSeconds;
    DWORD m_nFormat;
    double m_dFps;
    BYTE m_nHours;
    BYTE m_nMinutes;
    BYTE m_nSecs;
    BYTE m_nFrames;
    WORD m_nSubframes;
    DWORD m_nTextMode;
};
