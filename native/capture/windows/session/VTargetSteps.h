// The session thread's side of the step descriptions: which record each
// lookup (VTargetLookup) describes, and when its TAG_TARGET goes into the
// file (VTargetTag). The controller calls it at the points where those
// records are written; with the setting off every call does nothing.
//
// - A press: its description follows its TAG_MOUSE_DOWN as soon as the
//   lookup has answered, and at the latest before the next press's records,
//   for which the session waits until PRESS_ANSWER_LIMIT after the press;
//   "no answer" then.
// - The field typed into: right after the TAG_TEXT_ENTERED of its typing,
//   from the lookup started at the run's first key.
// - A command chord: right after the key-click frame (for Enter, Tab and
//   Esc the screenshot) of its release, or of the next release when that
//   one stood in for it, waiting until PRESS_ANSWER_LIMIT after its press.
//   Only a chord whose focus answered and is not a protected field is a
//   step.
// - A decision (pause, stop, cancel): what has answered, and "no answer" for
//   the rest, at once and before the decision is handled.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <chrono>

#include "bridge/VRect.h"
#include "platform/win32.h"

const std::chrono::milliseconds PRESS_ANSWER_LIMIT(200);

namespace VTargetSteps {

void BeginSession(FILE* file, const VRect& bounds, HWND window, bool on, bool keys);
void EndSession();

// Before a recorded press's records: the earlier press's description.
void BeforePress();
// After them: `written` when its TAG_MOUSE_DOWN is in the file.
void AfterPress(int32_t x, int32_t y, bool written);
// A lookup has its result (WM_CAPTURE_TARGET).
void Answered();
// A recorded key press, and whether typing was going on before and after it.
void KeyDown(DWORD key, bool typingBefore, bool typingAfter);
// A recorded key release; `stepTaken` when its key-click frame or
// screenshot went into the file just now, `standIn` when a newer release
// waiting takes the frame in its place.
void KeyUp(DWORD key, bool stepTaken, bool standIn);
// The TAG_TEXT_ENTERED of the typing run is in the file, at (x, y).
void TextEntered(int32_t x, int32_t y);
// A pause, stop or cancel is about to be handled.
void Decided();

}  // namespace VTargetSteps
