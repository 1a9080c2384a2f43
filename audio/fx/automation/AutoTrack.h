// Automation tracks: the envelope of one engine parameter as points in sample time, moved with the
// engine position and evaluated on the audio thread; a track list keeps one track per parameter
// of a collection, the sorted set of every time at which some envelope changes, and the capture
// window in which recorded values replace the envelope.
//
// The tracks of one list share one lock. The audio thread never waits for it: its reads try the
// lock and, while an envelope is being changed, go on along the segment they last read under it
// (kept apart for them), so a move in progress keeps moving; the next read under the lock finds
// its point again.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "audio/fx/automation/CopiedWords.h"
#include "audio/fx/automation/ParamRecords.h"

enum : LONG { AUTOSHAPE_SQUARE = -2, AUTOSHAPE_JUMP = 0, AUTOSHAPE_LINEAR = 1, AUTOSHAPE_INVSQUARE = 2 };
enum : LONG { PARAMKIND_LINEAR = 0, PARAMKIND_FADER = 1, PARAMKIND_SWITCH = 2 };

struct AutoTrackPoint {
    LONG time;
    float value;
    LONG shape;
};

// The points from the current one on that a track keeps for the audio thread's reads while
// another thread holds the lock: a sending thread may be pre-empted there on a loaded machine,
// and the reads must still find every change of a few mixer blocks of dense jumps.
inline constexpr int kAutoTrackPointsKept = 8;

LONG CurveToShape(int32_t curve);
int32_t ShapeToCurve(LONG shape);
// 64-bit arithmetic, truncated toward zero; 24 hours or more and results past 0x7FFFFFFF saturate.
LONG RefTimeToSampleCount(int64_t time, DWORD rate, BOOL round);
int64_t SamplesToRefTime(LONG samples, DWORD rate);

class CAutoTrackHost {
public:
    virtual LONG GetHostTime() = 0;
    virtual DWORD GetSampleRate() = 0;
    LONG RefTimeToSamples(int64_t time) { return RefTimeToSampleCount(time, GetSampleRate(), FALSE); }
    int64_t SamplesToRefTime(LONG samples) { return ::SamplesToRefTime(samples, GetSampleRate()); }

protected:
    ~CAutoTrackHost() = default;
};

class CAutoTrackList;

class CAutoTrack {
public:
    explicit CAutoTrack(float defaultValue);
    CAutoTrack(const CAutoTrack& other);
    CAutoTrack& operator=(const CAutoTrack&) = delete;

    void SetParent(CAutoTrackList* list);
    HRESULT SetRange(float minimum, float maximum, LONG kind);
    void SetDefault(double value);
    float MapValue(double v) const;
    HRESULT SetValue(double v);
    // The held value while one is held, else the current value. Any thread.
    float GetValue() const;
    BOOL IsHeld() const { return m_held.load(std::memory_order_acquire); }
    void ReleaseHeld();
    LONG FindPoint(LONG t) const;
    double Evaluate(LONG t, LONG i) const;
    double ValueAt(LONG t, LONG* index = nullptr);
    void GetSegmentSteps(LONG t, LONG i, double* value, double* d1, double* d2) const;
    LONG NextPointTime();
    HRESULT AddEnvelope(DWORD count, const AutoEnvelopeSegment* segments);
    HRESULT FlushEnvelope(int64_t start, int64_t end);
    HRESULT GetEnvelope(DWORD* count, AutoEnvelopeSegment* segments);
    void Seek(LONG samples, BOOL relative);
    // After the points changed (on a thread other than the audio thread, under the lock): the
    // current point found again at the position, which is left as it is.
    void RefindLocked();
    HRESULT BeginCapture(int64_t time, DWORD punch);
    HRESULT EndCapture(int64_t time, DWORD punch);

    // The audio thread's reads: they never wait; while the lock is taken elsewhere they answer
    // from the points of the last read under it (the last of them holds once the position is
    // past them).
    void TrySeek(LONG samples, BOOL relative);
    void TryGetSteps(double* value, double* d1, double* d2);
    double TryValueAt(LONG t);
    // Whether the current point is the last one or the next has the same value.
    BOOL IsConstant();

    LONG GetPosition() const { return m_position.load(std::memory_order_relaxed); }
    LONG GetCurrentIndex() const { return m_current; }
    size_t PointCount() const { return m_points.size(); }
    const std::vector<AutoTrackPoint>& Points() const { return m_points; }
    LONG GetKind() const { return m_kind; }
    float GetDefault() const { return m_default; }
    BOOL FollowsEnvelope() const { return m_follow; }

private:
    friend class CAutoTrackList;
    std::recursive_mutex& Lock() const;
    void SeekLocked(LONG samples, BOOL relative);
    void FindCurrentPoint(LONG position);
    // The held state, value, capture window and kept segment at the current point.
    void SettleAtCurrentPoint();
    void Rewind();
    LONG InsertPoint(LONG t, BOOL* inserted);
    void PutPoint(LONG t, float value, LONG shape);
    void ErasePoints(LONG first, LONG n);
    void EraseRange(LONG s, LONG e);
    void EnterOrLeaveWindow(bool leaveNeedsCurrentPoint);
    void Hold(float v);
    void CopyCurrent();
    // The current point and the ones after it kept for reads without the lock (under the lock).
    void PublishSegment();
    // Value and steps at t from the kept segment, without the lock.
    void StepsFromCopy(LONG t, double* value, double* d1, double* d2) const;
    LONG ToSamples(int64_t time) const;

    int16_t m_insideCapture = 0;
    int16_t m_captureNow = 0;
    mutable std::recursive_mutex m_ownLock;  // until the track joins a list
    std::vector<AutoTrackPoint> m_points;
    CAutoTrackList* m_parent = nullptr;
    LONG m_current = -1;
    std::atomic<LONG> m_position{0};
    std::atomic<float> m_currentValue{0.0f};
    std::atomic<BOOL> m_held{FALSE};
    std::atomic<float> m_heldValue{0.0f};
    BOOL m_follow = TRUE;
    float m_min = 0.0f;
    float m_max = 1.0f;
    LONG m_kind = PARAMKIND_LINEAR;
    float m_default;
    LONG m_windowStart = 0;
    LONG m_windowEnd = 0;
    AutoTrackPoint m_currentCopy{-1, 0.0f, 0};
    LONG m_lastEnvelopeStart = 0;
    BOOL m_outOfOrder = FALSE;
    BOOL m_backwardSeek = FALSE;
    std::atomic<BOOL> m_stale{FALSE};  // a move the audio thread could not make under the lock
    // The points of the last read under the lock: the current one and those after it (so a read
    // without the lock can go on into the next segments), as many as there are. Word 0 is their
    // count, then time, value bits and shape of each.
    static constexpr int kCopied = kAutoTrackPointsKept;
    static constexpr int kCopyWords = 1 + 3 * kCopied;
    // The kept points as one publication; FALSE when none could be read whole.
    bool ReadCopy(AutoTrackPoint (&points)[kCopied], int* count) const;
    CCopiedWords<kCopyWords> m_copy;
};

class CAutoTrackList {
public:
    CAutoTrackList(CAutoTrackHost* host, LONG tracks);
    virtual ~CAutoTrackList();
    CAutoTrackList(const CAutoTrackList&) = delete;
    CAutoTrackList& operator=(const CAutoTrackList&) = delete;

    virtual void OnPointAdded(CAutoTrack* track, LONG time);
    // A track let go of the points it has passed: change times that no track holds a point at
    // any more, before every track's first point, go too (so the set does not grow while playing).
    void OnPointsPassed();
    virtual void Rebuild(CAutoTrack* track = nullptr);
    virtual CAutoTrackHost* GetHost() { return m_host; }

    HRESULT AddTrack(float defaultValue);
    HRESULT RemoveTrack(LONG index);
    // The audio thread's move: never waits for the lock.
    BOOL SetPosition(LONG samples, BOOL relative);
    void SeekCursor(LONG position);
    // After an envelope arrived or went: the cursor and every track's current point found again
    // at the position without moving it (the audio thread may be moving it meanwhile).
    void Refind();
    HRESULT BeginCapture(LONG index, int64_t time, DWORD punch);
    HRESULT EndCapture(LONG index, int64_t time, DWORD punch);
    BOOL IsInCaptureWindow(LONG position) const;
    // The change time at the cursor (0 before the first, 0x7FFFFFFF for none) and after it.
    LONG GetChangeTime();
    LONG GetNextChangeTime();

    LONG GetPosition() const { return m_position.load(std::memory_order_relaxed); }
    LONG TrackCount() const { return LONG(m_tracks.size()); }
    CAutoTrack* Track(LONG index) { return index >= 0 && index < TrackCount() ? m_tracks[size_t(index)] : nullptr; }
    std::vector<LONG> ChangeTimes();
    std::recursive_mutex& LockObject() { return m_lock; }

private:
    void AddChangeTime(LONG time);
    void SeekCursorLocked(LONG position);
    void SetWindowBound(LONG* bound, int64_t time);

    std::vector<LONG> m_changeTimes;
    std::atomic<LONG> m_position{0};
    LONG m_cursor = -1;
    std::atomic<BOOL> m_cursorStale{FALSE};
    // The change times of the last read under the lock, for reads while it is taken: the one at
    // the cursor, and the next ones after it (count first), as many as a track keeps points
    // ahead, so that a mixer block going on past the next change still splits at the later ones.
    std::atomic<LONG> m_changeCopy{autoparam::kNoTime};
    static constexpr int kNextCopied = kAutoTrackPointsKept - 1;
    CCopiedWords<1 + kNextCopied> m_nextChangeCopy;
    void PublishNextChanges();
    std::vector<CAutoTrack*> m_tracks;
    CAutoTrackHost* m_host;
    LONG m_windowStart = -1;
    LONG m_windowEnd = -1;
    std::recursive_mutex m_lock;
};
