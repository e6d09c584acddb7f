/*
 * Reports a failed local frame under the name its caller gives.
 */
#include "bridge/JniCall.h"

bool FramePushed(const VLocalFrame& frame, const char* caller) {
  if (!frame.Pushed()) VLogger::Error("%s out of local references", caller);
  return frame.Pushed();
}
