// A pause, stop or cancel that has been decided but not yet handled.
//
// The decision is made off the session thread (a Java control call, or a
// hot-key press on the hook thread), while the session thread may be in the
// middle of a long capture step. Long steps look at the mark between their
// stages and give up the step whole, so the request is handled at once and
// nothing is recorded after it was made.
//
// Raised from any thread; cleared only by the session thread, when it
// handles the request or when a session begins.
#pragma once

namespace VCaptureInterrupt {

void Raise();
void Clear();
bool Pending();

}  // namespace VCaptureInterrupt
