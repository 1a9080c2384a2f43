// The model's test stand-ins the project document tests build their projects with.
#include "tests/model/FakeAutomation.cpp"
#include "tests/model/FakeProjectHost.cpp"
#include "tests/model/FakeSeqProject.cpp"
#include "tests/model/FakeStripParts.cpp"
#include "tests/model/FakeTrackParts.cpp"
