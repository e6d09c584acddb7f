// The pauses, stops and cancels decided but not yet handled.
//
// The decision is made off the session thread (a Java control call, or a
// hot-key press on the hook thread), while the session thread may be in the
// middle of a long capture step. Long steps look at the count between their
// stages and give up the step whole, so the request is handled at once and
// nothing is recorded after it was made.
//
// A count, not a flag: each request is added just before it is posted and
// taken back when its post fails or when the session thread takes it from
// its queue, so a request that never arrives cannot leave the session
// interrupted, and one handled cannot hide another still on its way.
#pragma once

#include <functional>

namespace VCaptureInterrupt {

// A request is about to be posted (any thread).
void Raise();
// Its post failed, or the session thread has taken it (any thread).
void TakeBack();
// A session begins: requests posted to an earlier session's window never
// reach this one.
void Clear();
// Some request is on its way.
bool Pending();

// Waits until ready() holds (true) or a request is on its way (false).
// ready() is called under the wait's own lock, so it takes no lock that is
// held around Wake; whoever makes it true calls Wake afterwards. A Raise
// wakes the wait too, without ever blocking.
bool WaitUntil(const std::function<bool()>& ready);
void Wake();

}  // namespace VCaptureInterrupt
