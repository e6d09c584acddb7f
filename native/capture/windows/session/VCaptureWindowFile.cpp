// Opening, starting and closing the capture file.
//
// A start can still fail after the file is open (the window, the tray icon,
// the screen buffers). An existing file at the path is therefore opened
// without being truncated, held, and cut and given its header only once the
// session has everything it needs (StartCaptureFile): a failed start leaves
// it exactly as it was. Writing a new file beside it and renaming it over
// the old one was the other way; it would give the recording a new identity
// (owner, permissions, links), leave temporary files behind a crash, and on
// Windows cannot replace a file that the new one must hold unshared.
#include "session/VCaptureWindow.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bridge/VLogger.h"
#include "recording/VCaptureStream.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Tags are small and many; a large buffer keeps them from costing a system
// call each.
const size_t CAPTURE_STREAM_BUFFER = 64 * 1024;

const char* const NOT_A_FILE = "Not a regular file";

// What the system said about the last failed call, as a short text.
struct SystemReason {
  char text[256];

  SystemReason() { text[0] = '\0'; }

  void Take(const char* reason) {
    strncpy(text, reason, sizeof text - 1);
    text[sizeof text - 1] = '\0';
  }

#ifdef _WIN32
  void TakeLastError() {
    const DWORD error = GetLastError();
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text, nullptr);
    // The system's texts end with a line break, which the log line must not.
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                          text[length - 1] == ' ' || text[length - 1] == '.'))
      text[--length] = '\0';
    if (length == 0) snprintf(text, sizeof text, "System error %lu", error);
  }
#else
  void TakeErrno(int error) { Take(strerror(error)); }
#endif
};

// The path for the log as the application gave it: characters below U+0020
// (a NUL above all) written as \uXXXX, so that the line shows the whole
// path and nothing of it can end or break the line.
std::string DisplayPath(const WCHAR* path, size_t length) {
  std::string shown;
  size_t run = 0;
  auto flush = [&](size_t end) {
    if (end == run) return;
    const int count = static_cast<int>(end - run);
    int size = WideCharToMultiByte(CP_ACP, 0, path + run, count, nullptr, 0, nullptr, nullptr);
    if (size > 0) {
      std::string part(static_cast<size_t>(size), '\0');
      WideCharToMultiByte(CP_ACP, 0, path + run, count, &part[0], size, nullptr, nullptr);
      shown += part;
    }
  };
  for (size_t i = 0; i < length; i++) {
    if (path[i] >= 0x20) continue;
    flush(i);
    char escaped[8];
    snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(path[i]));
    shown += escaped;
    run = i + 1;
  }
  flush(length);
  return shown;
}

size_t PathLength(const WCHAR* path) {
  size_t length = 0;
  while (path[length] != 0) length++;
  return length;
}

#ifdef _WIN32

// By the UTF-16 name itself: a narrow name would refuse or remap every
// character outside the ANSI code page. Devices (NUL, CON), pipes and
// consoles open without blocking and are refused by their type.
FILE* OpenExisting(const WCHAR* path, bool* created, SystemReason* reason) {
  HANDLE handle =
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    reason->TakeLastError();
    return nullptr;
  }
  *created = GetLastError() != ERROR_ALREADY_EXISTS;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    reason->Take(NOT_A_FILE);
    return nullptr;
  }
  int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) {
    reason->Take(strerror(errno));
    CloseHandle(handle);
    return nullptr;
  }
  // "w" of a descriptor does not truncate.
  FILE* file = _fdopen(descriptor, "wb");
  if (file == nullptr) {
    reason->Take(strerror(errno));
    _close(descriptor);
  }
  return file;
}

bool RemoveFile(const WCHAR* path) { return DeleteFileW(path) != FALSE; }

#else

// Names are UTF-8 bytes here. An unpaired surrogate has no UTF-8 form;
// replacing it would create a file of another name, so it is refused.
bool ToFileName(const WCHAR* path, std::string* name) {
  int size =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  name->assign(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, -1, &(*name)[0], size, nullptr,
                          nullptr) != size)
    return false;
  name->resize(static_cast<size_t>(size) - 1);
  return true;
}

// Never blocks: a FIFO or a device is refused by its type before it is
// opened (opening one may wait for a reader, or act on the device), and the
// open itself does not wait, should the name have changed meanwhile.
FILE* OpenExisting(const WCHAR* path, bool* created, SystemReason* reason) {
  std::string name;
  if (!ToFileName(path, &name)) {
    reason->Take("The path is not valid UTF-16");
    return nullptr;
  }
  struct stat status;
  if (stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    reason->Take(NOT_A_FILE);
    return nullptr;
  }
  const int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int descriptor = open(name.c_str(), flags | O_CREAT | O_EXCL, 0666);
  *created = descriptor >= 0;
  if (descriptor < 0 && errno == EEXIST) descriptor = open(name.c_str(), flags);
  if (descriptor < 0) {
    reason->TakeErrno(errno);
    return nullptr;
  }
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    reason->Take(NOT_A_FILE);
    close(descriptor);
    return nullptr;
  }
  // "w" of a descriptor does not truncate.
  FILE* file = fdopen(descriptor, "wb");
  if (file == nullptr) {
    reason->TakeErrno(errno);
    close(descriptor);
  }
  return file;
}

bool RemoveFile(const WCHAR* path) {
  std::string name;
  return ToFileName(path, &name) && unlink(name.c_str()) == 0;
}

#endif

// The stream at the start of its file.
bool Rewind(FILE* file) {
#ifdef _WIN32
  return _fseeki64(file, 0, SEEK_SET) == 0;
#else
  return fseeko(file, 0, SEEK_SET) == 0;
#endif
}

// Ends the stream's file at `size`; the stream's buffer must be empty.
bool EndFileAt(FILE* file, int64_t size) {
#ifdef _WIN32
  return _chsize_s(_fileno(file), size) == 0;
#else
  return ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
#endif
}

}  // namespace

void VCaptureWindow::LogCreateFailure(const WCHAR* path, size_t length, const char* reason) {
  VLogger::Error("VCaptureWindow::CreateCaptureFile Unable to create capture file");
  // The reason first: a long path is cut at the end of the line. The path is
  // an argument, never part of the format.
  if (path == nullptr) {
    VLogger::Error("VCaptureWindow::CreateCaptureFile %s", reason);
  } else {
    VLogger::Error("VCaptureWindow::CreateCaptureFile %s: \"%s\"", reason,
                   DisplayPath(path, length).c_str());
  }
}

FILE* VCaptureWindow::OpenCaptureFile(const WCHAR* path, bool* created) {
  bool made = false;
  if (created != nullptr) *created = false;
  if (path == nullptr) {
    LogCreateFailure(nullptr, 0, "No path was given");
    return nullptr;
  }
  SystemReason reason;
  FILE* file = OpenExisting(path, &made, &reason);
  if (file == nullptr) {
    LogCreateFailure(path, PathLength(path), reason.text);
    return nullptr;
  }
  if (created != nullptr) *created = made;
  setvbuf(file, nullptr, _IOFBF, CAPTURE_STREAM_BUFFER);
  return file;
}

bool VCaptureWindow::StartCaptureFile(FILE* file, const VRect& bounds) {
  // Over the old bytes in place, and only then cut behind it: a header that
  // cannot be written (the disk is full, the size limit reached) leaves an
  // old recording as it was. On the disk at once: a session that dies early
  // still leaves a file that reads back.
  if (Rewind(file) && WriteCaptureHeader(file, bounds) && fflush(file) == 0 && !ferror(file) &&
      EndFileAt(file, static_cast<int64_t>(CAPTURE_HEADER_SIZE)))
    return true;
  VLogger::Error("VCaptureWindow::CreateCaptureFile Unable to write tag file header to file");
  return false;
}

void VCaptureWindow::DiscardCaptureFile(FILE* file, const WCHAR* path, bool created) {
  fclose(file);
  if (created && path != nullptr) RemoveFile(path);
}

FILE* VCaptureWindow::CreateCaptureFile(const WCHAR* path, const VRect& bounds) {
  bool created = false;
  FILE* file = OpenCaptureFile(path, &created);
  if (file == nullptr) return nullptr;
  if (!StartCaptureFile(file, bounds)) {
    DiscardCaptureFile(file, path, created);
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
