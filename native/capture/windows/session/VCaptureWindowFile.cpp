// Opening and closing the capture file.
#include "session/VCaptureWindow.h"

#include <stdlib.h>

#include "bridge/VLogger.h"
#include "recording/VCaptureStream.h"

#ifdef _WIN32
#include <share.h>
#endif

namespace {

// Tags are small and many; a large buffer keeps them from costing a system
// call each.
const size_t CAPTURE_STREAM_BUFFER = 64 * 1024;

// Opens `path` for binary writing, truncating, with no sharing.
FILE* OpenForWriting(const WCHAR* path) {
#ifdef _WIN32
  // By the UTF-16 name itself: a narrow name would refuse or remap every
  // character outside the ANSI code page.
  return _wfsopen(path, L"wb", _SH_DENYRW);
#else
  // Names are UTF-8 bytes here. An unpaired surrogate has no UTF-8 form;
  // replacing it would create a file of another name, so it is refused.
  int size =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return nullptr;
  char* name = static_cast<char*>(malloc(size));
  if (!name) return nullptr;
  FILE* file = nullptr;
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, -1, name, size, nullptr, nullptr) ==
      size)
    file = fopen(name, "wb");
  free(name);
  return file;
#endif
}

}  // namespace

FILE* VCaptureWindow::CreateCaptureFile(const WCHAR* path, const VRect& bounds) {
  FILE* file = path ? OpenForWriting(path) : nullptr;
  if (!file) {
    VLogger::Error("VCaptureWindow::CreateCaptureFile Unable to create capture file");
    return nullptr;
  }
  setvbuf(file, nullptr, _IOFBF, CAPTURE_STREAM_BUFFER);
  // On the disk at once: a session that dies early still leaves a file
  // that reads back.
  VCaptureRecord header(file);
  if (!WriteCaptureHeader(file, bounds) || !header.Commit()) {
    VLogger::Error("VCaptureWindow::CreateCaptureFile Unable to write tag file header to file");
    fclose(file);
    return nullptr;
  }
  return file;
}

bool VCaptureWindow::CloseCaptureFile(FILE* file) {
  if (!file) return false;
  // Written after the last whole tag, also when earlier records failed and
  // the disk has room again.
  bool ended;
  {
    VCaptureRecord end(file);
    ended = VTag(TAG_END, 0).Write(file) && end.Commit();
  }
  if (!ended) VLogger::Error("VCaptureWindow::CloseCaptureFile Unable to write end tag to file");
  if (fclose(file) != 0) {
    if (ended) VLogger::Error("VCaptureWindow::CloseCaptureFile Unable to close capture file");
    return false;
  }
  return ended;
}
