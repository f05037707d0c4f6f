#pragma once
// What the catalogue run needs to know of the platform it runs on.

namespace lichuan {

// Whether standard error / standard output is a terminal (a console window
// on Windows), where a progress line can be redrawn in place.
bool StandardErrorIsTerminal();
bool StandardOutputIsTerminal();

// Whether pages may be fetched on several threads at once. The Windows page
// fetch is synchronous and needs OLE on its thread, so there a catalogue is
// resolved one address at a time on the main thread.
bool ParallelFetchesSupported();

}  // namespace lichuan
