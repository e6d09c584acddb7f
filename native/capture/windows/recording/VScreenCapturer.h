// Turns the screen inside the capture rectangle into image tags: full
// screenshots that become the new background, and animation frames that
// write only the rectangle in which the screen differs from that background.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "bridge/VRect.h"
#include "platform/win32.h"
#include "recording/VSound.h"

class VPngEncoder;
class VScreenCopier;
class VScreenshot;

// Animation frame kinds, stored as the kind byte of TAG_ANI_FRAME.
enum {
  FRAME_OTHER = 0,
  FRAME_MOUSE_UP = 1,
  FRAME_MOUSE_DOWN = 2,
  FRAME_MOUSE_OVER = 3,
  FRAME_MOUSE_MOVE = 4,
  FRAME_KEY_CLICK = 5,
  FRAME_MOUSE_WHEEL = 6
};

class VScreenCapturer {
public:
  VScreenCapturer(FILE* captureFile, const VRect& captureRect, bool compress);
  ~VScreenCapturer();

  // False when a screen-sized buffer could not be had; such a capturer must
  // not be used, and the reason has been logged.
  bool IsReady() const;

  // Neither lets an error escape: a failed capture is logged and skipped.
  // False when the image was given up for a pending request
  // (VCaptureInterrupt): the caller records nothing more for it.
  bool CaptureScreenshot();
  bool CaptureAnimationFrame(int kind);

  FILE* captureFile;
  VRect captureRect;
  VRect lastDeltaRect;
  bool compress;
  int32_t screenshotCount;
  int32_t framesSinceScreenshot;
  int32_t nextImageId;
  // The image that the last screenshot or differing frame put in the file.
  int32_t lastImageId;
  // False after a screenshot whose record failed: the background held here
  // is then newer than the one in the file.
  bool backgroundWritten;
  VPngEncoder* pngEncoder;
  VScreenshot* background;
  VScreenshot* frame;
  HBITMAP screenBitmap;
  // Large screens are copied off the session thread; null for small ones.
  VScreenCopier* copier;
  uint8_t* rgbBuffer;
  VSound screenshotSound;
  VSound frameSound;
  bool playScreenshotSound;
  bool playFrameSound;

private:
  HBITMAP GrabScreen(const VRect& rect);
  void TakeImage(VScreenshot*& into, bool* changing);
  void WriteRgbImage(int32_t id, const VScreenshot& screenshot, const VRect* rect);
  void WritePngImage(int32_t id, const VScreenshot& screenshot, const VRect* rect);
  void WriteScreenshot(int32_t id, const VScreenshot& screenshot);
  void WriteAniFrame(int32_t id, const VRect& rect, int kind);

  VScreenCapturer(const VScreenCapturer&) = delete;
  VScreenCapturer& operator=(const VScreenCapturer&) = delete;
};
