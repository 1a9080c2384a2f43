/*
 * Loads and stores the track template import switches as DWORD registry values, both directions
 * walking one table of value names and member pointers so that a switch is read and written under
 * the same name.
 */
#include "app/documents/TrackTemplateOptions.h"

#include "app/AppRegKey.h"

namespace {
constexpr const WCHAR* kKey = u"TrackTemplate Import Settings";
}  // namespace

// A thirteenth row needs the size raised here and in the header's declaration.
const TrackTemplateOptionField kTrackTemplateOptionFields[12] = {
    {u"UseTracks", &TrackTemplateOptions::useTracks},
    {u"UseTrackColors", &TrackTemplateOptions::useTrackColors},
    {u"UseTrackFolders", &TrackTemplateOptions::useTrackFolders},
    {u"UseExistingFolderName", &TrackTemplateOptions::useExistingFolderName},
    {u"UseBuses", &TrackTemplateOptions::useBuses},
    {u"UseExistingBus", &TrackTemplateOptions::useExistingBus},
    {u"MatchBusOnName", &TrackTemplateOptions::matchBusOnName},
    {u"MatchBusOnEffectsName", &TrackTemplateOptions::matchBusOnEffectsName},
    {u"UseMSR", &TrackTemplateOptions::useMSR},
    {u"UseEffects", &TrackTemplateOptions::useEffects},
    {u"UseSends", &TrackTemplateOptions::useSends},
    {u"UseSynths", &TrackTemplateOptions::useSynths},
};

TrackTemplateOptions LoadTrackTemplateImportSettings() {
    TrackTemplateOptions options;
    CAppRegKey key(kKey, FALSE);
    // The struct's own default is the fallback, and any nonzero value reads as TRUE: a stored 5
    // gives TRUE, and a missing UseTrackColors stays FALSE.
    for (const TrackTemplateOptionField& f : kTrackTemplateOptionFields)
        options.*f.member = key.ReadDWord(f.name, options.*f.member ? 1 : 0) != 0 ? TRUE : FALSE;
    return options;
}

void StoreTrackTemplateImportSettings(const TrackTemplateOptions& options) {
    CAppRegKey key(kKey, TRUE);
    for (const TrackTemplateOptionField& f : kTrackTemplateOptionFields) key.WriteDWord(f.name, options.*f.member ? 1 : 0);
}
