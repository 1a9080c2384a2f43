// The audio engine's side of the model's audio event services: the class of the engine's one
// last error word. Audio events and the document's files are not built yet, so those requests
// fail with E_NOTIMPL left in the word. The program hands this object to the model at start.
#pragma once

struct IAudEventServices;

IAudEventServices* GetEngineAudEventServices();
