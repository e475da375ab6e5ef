// The native windows of our own windows, for the window system's calls,
// which run on a connection of their own.
#pragma once

class QWindow;

namespace korvel::capture {

// Everything the toolkit has asked of the window server so far is done (on X
// a round trip on the toolkit's connection), so requests made afterwards on
// another connection come after it. Nothing to do elsewhere.
void syncWithWindowServer();

// Creates the window's native window if it has none yet (unmapped) and
// returns its handle once the window server knows it.
void* readyNativeWindow(QWindow* window);

} // namespace korvel::capture
