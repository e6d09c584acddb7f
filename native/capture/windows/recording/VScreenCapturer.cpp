#include "recording/VScreenCapturer.h"

#include <stdint.h>

#include <new>

#include "bridge/VException.h"
#include "bridge/VLogger.h"
#include "recording/VCaptureInterrupt.h"
#include "recording/VCaptureStream.h"
#include "recording/VPixels.h"
#include "recording/VPngEncoder.h"
#include "recording/VScreenCopier.h"
#include "recording/VScreenshot.h"
#include "win32/VGdiGuards.h"
#include "win32/VProcessHandles.h"

namespace {

const int SCREENSHOT_SOUND_ID = 106;
const int FRAME_SOUND_ID = 108;

const char* const FRAME_KIND_LINES[] = {
    "Capture Ani Frame: Other",     "Capture Ani Frame: MouseUp",   "Capture Ani Frame: MouseDown",
    "Capture Ani Frame: MouseOver", "Capture Ani Frame: MouseMove", "Capture Ani Frame: KeyClick",
};

// A 32-bit process cannot hold a block past 2 GB: such a size is refused
// before anything is multiplied in a narrower type.
bool FitsInt32(int64_t size) { return size >= 0 && size <= INT32_MAX; }

// Below this many pixels a copy is short enough that handing it to the copy
// thread would cost more than it saves.
const int64_t COPY_THREAD_PIXELS = 1000000;

// A pause, stop or cancel became pending before or while the screen was
// copied, or before or while the image was encoded: the record is given up
// whole, as a failed one is, but it is no failure and counts nothing.
struct ImageGivenUp {};

}  // namespace

VScreenCapturer::VScreenCapturer(FILE* captureFile, const VRect& captureRect, bool compress)
    : captureFile(captureFile),
      captureRect(captureRect),
      lastDeltaRect(),
      compress(compress),
      screenshotCount(0),
      framesSinceScreenshot(0),
      nextImageId(1),
      lastImageId(0),
      backgroundWritten(true),
      pngEncoder(new (std::nothrow) VPngEncoder()),
      background(new (std::nothrow) VScreenshot(captureRect.width, captureRect.height)),
      frame(new (std::nothrow) VScreenshot(captureRect.width, captureRect.height)),
      screenBitmap(nullptr),
      copier(nullptr),
      rgbBuffer(nullptr),
      screenshotSound(moduleInstance, SCREENSHOT_SOUND_ID),
      frameSound(moduleInstance, FRAME_SOUND_ID),
      playScreenshotSound(false),
      playFrameSound(false) {
  {
    ScopedDesktopDC desktop;
    if (desktop.dc)
      screenBitmap = CreateCompatibleBitmap(desktop.dc, captureRect.width, captureRect.height);
  }
  const int64_t rgbSize = static_cast<int64_t>(captureRect.width) * captureRect.height * 3;
  if (captureRect.width > 0 && captureRect.height > 0 && FitsInt32(rgbSize)) {
    rgbBuffer = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(rgbSize)));
  }
  if (!rgbBuffer) VLogger::Error("VScreenCapturer Unable to allocate RGB buffer");
  if (static_cast<int64_t>(captureRect.width) * captureRect.height >= COPY_THREAD_PIXELS)
    copier = new (std::nothrow) VScreenCopier(captureRect.width, captureRect.height);
}

VScreenCapturer::~VScreenCapturer() {
  // First: a copy still running fills an image of its own until it ends.
  delete copier;
  if (pngEncoder != nullptr) pngEncoder->Release();
  delete pngEncoder;
  delete background;
  delete frame;
  if (screenBitmap) DeleteObject(screenBitmap);
  if (rgbBuffer) HeapFree(GetProcessHeap(), 0, rgbBuffer);
}

bool VScreenCapturer::IsReady() const {
  return pngEncoder != nullptr && background != nullptr && background->HasDib() &&
         frame != nullptr && frame->HasDib() && rgbBuffer != nullptr;
}

HBITMAP VScreenCapturer::GrabScreen(const VRect& rect) {
  bool copied = false;
  {
    ScopedDesktopBitmapDC target(screenBitmap);
    // One copy, however large the screen: an application that repaints
    // between two partial copies would leave the top of one of its frames
    // over the bottom of the next. Requests are looked at around the copy.
    copied = target.Selected() && BitBlt(target.memory.dc, 0, 0, rect.width, rect.height,
                                         target.desktop.dc, rect.x, rect.y, SRCCOPY);
  }
  if (!copied) throw VException("GrabScreen Failed");
  return screenBitmap;
}

// The screen into *into; *changing (when given) is cleared once *into may
// no longer hold what it held.
void VScreenCapturer::TakeImage(VScreenshot*& into, bool* changing) {
  if (copier) {
    switch (copier->Copy(captureRect, into)) {
      case VScreenCopier::COPIED:
        if (changing) *changing = false;
        return;
      case VScreenCopier::GIVEN_UP: throw ImageGivenUp();
      case VScreenCopier::FAILED: throw VException("%s", copier->Failure());
      case VScreenCopier::NO_THREAD: break;
    }
  }
  HBITMAP bitmap = GrabScreen(captureRect);
  if (VCaptureInterrupt::Pending()) throw ImageGivenUp();
  if (changing) *changing = false;
  if (!into->BitmapToDib(bitmap)) throw VException("BitmapToDib Failed");
}

bool VScreenCapturer::CaptureScreenshot() {
  try {
    if (VCaptureInterrupt::Pending()) throw ImageGivenUp();
    // From the change until the record is in the file, the background
    // compared against is not the one a player has.
    TakeImage(background, &backgroundWritten);
    if (playScreenshotSound) screenshotSound.Play(nullptr);

    const int32_t id = nextImageId++;
    VCaptureRecord record(captureFile);
    if (compress) {
      WritePngImage(id, *background, nullptr);
    } else {
      WriteRgbImage(id, *background, nullptr);
    }
    WriteScreenshot(id, *background);
    // Counted, and told to Java, only once it is in the file.
    if (!record.Commit()) throw VException("Flushing Screenshot Failed");

    ++screenshotCount;
    backgroundWritten = true;
    lastImageId = id;
    framesSinceScreenshot = 0;
    lastDeltaRect = VRect{0, 0, captureRect.width, captureRect.height};
  } catch (const ImageGivenUp&) {
    VLogger::Debug("VScreenCapturer::CaptureScreenshot given up for a pending request");
    return false;
  } catch (VException& e) {
    VLogger::Error("VScreenCapturer::CaptureScreenshot Failed: %s", e.GetMessage());
  }
  return true;
}

bool VScreenCapturer::CaptureAnimationFrame(int kind) {
  if (kind >= FRAME_OTHER && kind <= FRAME_KEY_CLICK) VLogger::Debug("%s", FRAME_KIND_LINES[kind]);
  try {
    if (VCaptureInterrupt::Pending()) throw ImageGivenUp();
    TakeImage(frame, nullptr);
    if (playFrameSound) frameSound.Play(nullptr);

    // Always against the last screenshot, never the previous frame: a player
    // draws every frame over the background alone.
    VRect delta{0, 0, 0, 0};
    bool differs = background->GetDeltaRect(*frame, delta);
    if (!backgroundWritten) {
      // After a screenshot that did not reach the file only a whole image
      // shows the frame as it is, whatever background the player holds.
      delta = VRect{0, 0, captureRect.width, captureRect.height};
      differs = true;
    }
    VCaptureRecord record(captureFile);
    if (differs) {
      const int32_t id = nextImageId++;
      if (compress) {
        WritePngImage(id, *frame, &delta);
      } else {
        WriteRgbImage(id, *frame, &delta);
      }
      WriteAniFrame(id, delta, kind);
      if (!record.Commit()) throw VException("Flushing Animation Frame Failed");
      // Only an image that is in the file may be named again.
      lastImageId = id;
      lastDeltaRect = delta;
    } else {
      WriteAniFrame(lastImageId, lastDeltaRect, kind);
      if (!record.Commit()) throw VException("Flushing Animation Frame Failed");
    }
    ++framesSinceScreenshot;
  } catch (const ImageGivenUp&) {
    VLogger::Debug("VScreenCapturer::CaptureAnimationFrame given up for a pending request");
    return false;
  } catch (VException& e) {
    VLogger::Error("VScreenCapturer::CaptureAnimationFrame Failed: %s", e.GetMessage());
  }
  return true;
}

void VScreenCapturer::WriteRgbImage(int32_t id, const VScreenshot& screenshot, const VRect* rect) {
  if (rect) {
    VLogger::Debug("Write RGB Image: x:%d y:%d w:%d h:%d", rect->x, rect->y, rect->width,
                   rect->height);
  } else {
    VLogger::Debug("Write RGB Image");
  }
  const DWORD start = GetTickCount();
  const VRect area = rect ? *rect : VRect{0, 0, captureRect.width, captureRect.height};
  const int32_t pixelBytes = area.width * area.height * 3;  // within rgbBuffer's checked size

  if (!VTag{TAG_RGB_IMAGE, 12 + pixelBytes}.Write(captureFile))
    throw VException("Writing RgbImage Tag Failed");
  if (!WriteInt32(captureFile, id)) throw VException("Writing RgbImage Id Failed");
  if (!WriteInt32(captureFile, area.width)) throw VException("Writing RgbImage Width Failed");
  if (!WriteInt32(captureFile, area.height)) throw VException("Writing RgbImage Height Failed");
  ConvertDibRectToRgb(screenshot.dib, area, rgbBuffer, static_cast<size_t>(area.width) * 3);
  if (!WriteBlock(captureFile, rgbBuffer, static_cast<size_t>(pixelBytes))) {
    throw VException("Writing RgbImage Bytes Failed");
  }
  VLogger::Error("Time to write: %d", static_cast<int>(GetTickCount() - start));
}

void VScreenCapturer::WritePngImage(int32_t id, const VScreenshot& screenshot, const VRect* rect) {
  if (rect) {
    VLogger::Debug("Write PNG Image: x:%d y:%d w:%d h:%d", rect->x, rect->y, rect->width,
                   rect->height);
  } else {
    VLogger::Debug("Write PNG Image");
  }
  const DWORD start = GetTickCount();
  if (VCaptureInterrupt::Pending()) throw ImageGivenUp();
  // The encoder asks again between its strips.
  const VPngResult result = pngEncoder->Encode(screenshot.dib, rect, VCaptureInterrupt::Pending);
  if (result == VPngResult::GIVEN_UP) throw ImageGivenUp();
  if (result != VPngResult::WRITTEN) throw VException("Png Encoder Failed");
  const VByteBuffer* png = pngEncoder->Stream();
  if (!VTag{TAG_PNG_IMAGE, static_cast<int32_t>(png->length + 4)}.Write(captureFile)) {
    throw VException("Writing PngImage Tag Failed");
  }
  if (!WriteInt32(captureFile, id)) throw VException("Writing PngImage Id Failed");
  if (!WriteBlock(captureFile, png->data, png->length))
    throw VException("Writing PngImage Bytes Failed");
  VLogger::Error("Time to write: %d", static_cast<int>(GetTickCount() - start));
}

void VScreenCapturer::WriteScreenshot(int32_t id, const VScreenshot&) {
  VLogger::Debug("WriteScreenshot");
  if (!VTag{TAG_SCREENSHOT, 4}.Write(captureFile))
    throw VException("Writing Screenshot Tag Failed");
  if (!WriteInt32(captureFile, id)) throw VException("Writing Screenshot backgroundId Failed");
}

void VScreenCapturer::WriteAniFrame(int32_t id, const VRect& rect, int kind) {
  VLogger::Debug("WriteAniFrame");
  if (!VTag{TAG_ANI_FRAME, 13}.Write(captureFile))
    throw VException("Writing Animation Frame Tag Failed");
  if (!WriteInt32(captureFile, rect.x) || !WriteInt32(captureFile, rect.y) ||
      !WriteInt32(captureFile, id) || !WriteByte(captureFile, static_cast<uint8_t>(kind))) {
    throw VException("Writing Animation Frame Attributes Failed");
  }
}
