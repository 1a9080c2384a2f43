// The model's test stand-ins these tests share, compiled into this program as well.
#include "tests/model/FakeAutomation.cpp"
#include "tests/model/FakeProjectHost.cpp"
#include "tests/model/FakeSeqProject.cpp"
#include "tests/model/FakeStripParts.cpp"
#include "tests/model/FakeTrackParts.cpp"
#include "tests/model/FakeNeighbours.cpp"
