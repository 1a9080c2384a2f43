// The audio engine's side of the model's audio event services without the clips: the class of
// the engine's one last error word. Audio events and the documents' files are the clips' (the
// clip composition serves them over the open engine's file references); without it those
// requests fail with E_NOTIMPL left in the word.
#pragma once

struct IAudEventServices;

IAudEventServices* GetEngineAudEventServices();
