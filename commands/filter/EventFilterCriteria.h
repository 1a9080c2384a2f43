// The values the event filter page shows: 69 properties in the order of the page's controls,
// copied from a filter slot when the page opens and back into it when the page is accepted. One
// object serves the whole program (Select by Filter, Search, Interpolate), so a dialog opens with
// what the last one left. Interface thread only.
#pragma once

#include "platform/win/Types.h"

class CProperty;
struct EventFilterSlot;
struct IMidiNoteSource;
struct ITimePropertyHostProvider;

class CEventFilterCriteria {
public:
    static constexpr int kCount = 69;
    // What a value edits in a slot's record.
    enum Field : int { kInclude, kOutside, kLow, kHigh };
    struct Binding {
        UINT control;
        Field field;
        int index;  // the kind (kInclude) or the range
    };

    CEventFilterCriteria();
    ~CEventFilterCriteria();
    CEventFilterCriteria(const CEventFilterCriteria&) = delete;
    CEventFilterCriteria& operator=(const CEventFilterCriteria&) = delete;

    // Null outside 0..kCount-1.
    CProperty* GetAt(int i) const;
    static const Binding& BindingAt(int i);
    // The value bound to a control of the page; -1 when none is.
    static int IndexOfControl(UINT control);

    // The slot's record into the values. The beat and tick ranges are re-limited as the page
    // opens them: the record's beat range becomes 1..numerator and its tick range 0..3839; the
    // beat values keep the record's old low bound and show the numerator as high; the tick
    // values are in display ticks (timebase per quarter note).
    void LoadFrom(EventFilterSlot* slot, LONG numerator, LONG timebase);
    // The values back into the record (ticks back to 960 per quarter note, the high bound
    // reaching to the last tick of its display tick).
    void StoreTo(EventFilterSlot* slot, LONG timebase) const;

private:
    CProperty* m_values[kCount] = {};
};

// The program's criteria, made before main runs and gone at exit.
CEventFilterCriteria& GetEventFilterCriteria();
// Gives the durations the document's time host and the pitches and velocities its MIDI
// context, so that they show in the project's terms; nulls take them away.
void SetCriteriaDocument(CEventFilterCriteria* criteria, ITimePropertyHostProvider* time, IMidiNoteSource* midi);
