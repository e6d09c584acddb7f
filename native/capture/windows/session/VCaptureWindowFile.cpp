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
#include <limits.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <vector>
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

bool IsSeparator(WCHAR c) { return c == L'\\' || c == L'/'; }

// ASCII letters compared without case; `upper` is upper case.
bool StartsWithNoCase(const WCHAR* text, const char* upper) {
  for (; *upper != '\0'; ++text, ++upper) {
    WCHAR c = *text;
    if (c >= L'a' && c <= L'z') c = static_cast<WCHAR>(c - L'a' + L'A');
    if (c == L'/') c = L'\\';
    if (c != static_cast<WCHAR>(*upper)) return false;
  }
  return true;
}

// The names that Windows takes for a device in any folder and with any
// extension ("C:\\logs\\nul.vcs" is the null device): CON, PRN, AUX, NUL,
// COM0-9 and LPT0-9 (also with the superscript digits), CONIN$ and CONOUT$.
// Spaces before the extension count for nothing.
bool IsDeviceName(const WCHAR* name, size_t length) {
  size_t stem = 0;
  while (stem < length && name[stem] != L'.' && name[stem] != L':') stem++;
  while (stem > 0 && name[stem - 1] == L' ') stem--;
  static const char* const PLAIN[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : PLAIN) {
    if (stem == strlen(device) && StartsWithNoCase(name, device)) return true;
  }
  if (stem != 4 || !(StartsWithNoCase(name, "COM") || StartsWithNoCase(name, "LPT"))) return false;
  const WCHAR digit = name[3];
  return (digit >= L'0' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
}

// After "\\?\" or "\??\": a volume itself, "C:" or "Volume{...}" with
// nothing after it, which opens as a disk.
bool IsVolume(const WCHAR* rest) {
  const WCHAR letter = static_cast<WCHAR>(rest[0] & ~0x20);
  if (letter >= L'A' && letter <= L'Z' && rest[1] == L':' && rest[2] == 0) return true;
  if (!StartsWithNoCase(rest, "VOLUME{")) return false;
  const WCHAR* end = rest;
  while (*end != 0 && *end != L'}') end++;
  return *end == L'}' && end[1] == 0;
}

// A path that names a device or a volume rather than a file, with what it
// is; null for an ordinary path. The file's type after the open catches the
// rest (a pipe, a console).
const char* DeviceInName(const WCHAR* path) {
  const char* const DEVICE_PATH = "Not an ordinary file (a device or volume path)";
  if (StartsWithNoCase(path, "\\\\.\\")) return DEVICE_PATH;
  // The namespaces of the object manager, as Win32 paths spell them.
  for (const char* prefix : {"\\\\?\\", "\\??\\"}) {
    if (!StartsWithNoCase(path, prefix)) continue;
    const WCHAR* rest = path + strlen(prefix);
    if (StartsWithNoCase(rest, "GLOBALROOT") || IsVolume(rest)) return DEVICE_PATH;
  }
  size_t start = 0;
  size_t length = 0;
  while (path[length] != 0) {
    if (IsSeparator(path[length]) || path[length] == L':') start = length + 1;
    length++;
  }
  // "C:NUL" and "NUL:" name the device as well.
  if (start == length && length > 0 && path[length - 1] == L':') {
    size_t before = length - 1;
    start = before;
    while (start > 0 && !IsSeparator(path[start - 1]) && path[start - 1] != L':') start--;
    length = before;
  }
  if (IsDeviceName(path + start, length - start)) return "Not an ordinary file (a device name)";
  return nullptr;
}

// By the UTF-16 name itself: a narrow name would refuse or remap every
// character outside the ANSI code page. Devices (NUL, CON), pipes and
// consoles open without blocking and are refused by their type.
FILE* OpenExisting(const WCHAR* path, bool* created, SystemReason* reason) {
  if (const char* device = DeviceInName(path)) {
    reason->Take(device);
    return nullptr;
  }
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

// The trees of the system's own objects: what a path into them opens is a
// device, a process or the kernel, never a file of the application's. Their
// file systems are refused wherever else they are mounted too.
struct SystemTree {
  const char* path;
  const char* named;    // the path leads into it
  const char* mounted;  // the opened file is on its file system
};
const SystemTree SYSTEM_TREES[] = {
    {"/dev", "Not an ordinary file (a path into /dev)",
     "Not an ordinary file (on the file system of /dev)"},
    {"/proc", "Not an ordinary file (a path into /proc)",
     "Not an ordinary file (on the file system of /proc)"},
    {"/sys", "Not an ordinary file (a path into /sys)",
     "Not an ordinary file (on the file system of /sys)"},
};

// `path` with "." and ".." and repeated slashes taken out, as the kernel
// reads a path without links; `path` is absolute.
std::string Lexical(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string joined;
  for (const std::string& part : parts) joined += "/" + part;
  return joined.empty() ? "/" : joined;
}

const SystemTree* SystemTreeOf(const std::string& absolute) {
  const std::string path = Lexical(absolute);
  for (const SystemTree& tree : SYSTEM_TREES) {
    const size_t length = strlen(tree.path);
    if (path.compare(0, length, tree.path) == 0 && (path.size() == length || path[length] == '/'))
      return &tree;
  }
  return nullptr;
}

// Follows `name` one part at a time as the kernel does, and looks at every
// path it passes through, the name as given and the whole path after each
// link: "/dev/stdout" leads through /proc/self/fd/1 to whatever the standard
// output is, as likely as not an ordinary file, a log. The system tree it
// meets first; null for none.
const SystemTree* SystemTreeOnTheWay(const std::string& name) {
  std::string path = name;
  if (path.empty() || path[0] != '/') {
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) == nullptr) return nullptr;
    path = std::string(here) + "/" + path;
  }
  if (const SystemTree* tree = SystemTreeOf(path)) return tree;
  // What is left to walk, its next part last; and what has been walked.
  std::vector<std::string> rest;
  auto push = [&rest](const std::string& text) {
    size_t end = text.size();
    while (end > 0) {
      const size_t slash = text.rfind('/', end - 1);
      const size_t begin = slash == std::string::npos ? 0 : slash + 1;
      if (end > begin) rest.push_back(text.substr(begin, end - begin));
      if (slash == std::string::npos) break;
      end = slash;
    }
  };
  push(path);
  std::string walked;
  int links = 0;
  while (!rest.empty()) {
    const std::string part = rest.back();
    rest.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      walked = walked.substr(0, walked.rfind('/') == std::string::npos ? 0 : walked.rfind('/'));
      continue;
    }
    const std::string next = walked + "/" + part;
    char target[PATH_MAX];
    const ssize_t length = readlink(next.c_str(), target, sizeof target - 1);
    if (length <= 0) {
      // No link, or nothing there yet: the open says what is wrong.
      walked = next;
      continue;
    }
    // The system's own limit on links in one path; the open fails there too.
    if (++links > 40) return nullptr;
    target[length] = '\0';
    if (target[0] == '/') walked.clear();
    push(target);
    std::string now = walked;
    for (auto it = rest.rbegin(); it != rest.rend(); ++it) now += "/" + *it;
    if (const SystemTree* tree = SystemTreeOf(now.empty() ? "/" : now)) return tree;
  }
  return SystemTreeOf(walked.empty() ? "/" : walked);
}

// Pseudo-file systems wherever they are mounted, by statfs's f_type: what
// is written there goes to the kernel or a process.
struct PseudoFileSystem {
  unsigned long magic;
  const char* reason;
};
const PseudoFileSystem PSEUDO_FILE_SYSTEMS[] = {
    {0x9FA0, "Not an ordinary file (on a procfs file system)"},
    {0x62656572, "Not an ordinary file (on a sysfs file system)"},
    {0x1CD1, "Not an ordinary file (on a devpts file system)"},
    {0x64626720, "Not an ordinary file (on a debugfs file system)"},
    {0x74726163, "Not an ordinary file (on a tracefs file system)"},
    {0x73636673, "Not an ordinary file (on a securityfs file system)"},
    {0x27E0EB, "Not an ordinary file (on a cgroup file system)"},
    {0x63677270, "Not an ordinary file (on a cgroup2 file system)"},
    {0x6165676C, "Not an ordinary file (on a pstore file system)"},
    {0xCAFE4A11, "Not an ordinary file (on a bpf file system)"},
    {0x62656570, "Not an ordinary file (on a configfs file system)"},
    {0xDE5E81E4, "Not an ordinary file (on an efivarfs file system)"},
    {0x65735543, "Not an ordinary file (on a fusectl file system)"},
    {0x42494E4D, "Not an ordinary file (on a binfmt_misc file system)"},
    {0x19800202, "Not an ordinary file (on an mqueue file system)"},
};

// Why the opened file is no ordinary file, null if it is one: its file
// system is a pseudo-file system, or the one mounted on a system tree
// (devtmpfs tells itself apart from tmpfs only by where it is), as a bind
// mount elsewhere would show it.
const char* PseudoFileSystemOf(int descriptor, const struct stat& file) {
  struct statfs system;
  if (fstatfs(descriptor, &system) == 0) {
    for (const PseudoFileSystem& pseudo : PSEUDO_FILE_SYSTEMS) {
      if (static_cast<unsigned long>(system.f_type) == pseudo.magic) return pseudo.reason;
    }
  }
  struct stat root;
  if (stat("/", &root) != 0) return nullptr;
  for (const SystemTree& tree : SYSTEM_TREES) {
    struct stat mount;
    if (stat(tree.path, &mount) == 0 && mount.st_dev != root.st_dev && mount.st_dev == file.st_dev)
      return tree.mounted;
  }
  return nullptr;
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
  if (const SystemTree* tree = SystemTreeOnTheWay(name)) {
    reason->Take(tree->named);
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
  if (const char* pseudo = PseudoFileSystemOf(descriptor, status)) {
    reason->Take(pseudo);
    // A file the open made there goes again; nothing else was written.
    if (*created) unlink(name.c_str());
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

bool VCaptureWindow::StartCaptureFile(FILE* file, const VRect& bounds, const WCHAR* path) {
  // Over the old bytes in place, and only then cut behind it: a header that
  // cannot be written (the disk is full, the size limit reached) leaves an
  // old recording as it was. On the disk at once: a session that dies early
  // still leaves a file that reads back.
  errno = 0;
  if (Rewind(file) && WriteCaptureHeader(file, bounds) && fflush(file) == 0 && !ferror(file) &&
      EndFileAt(file, static_cast<int64_t>(CAPTURE_HEADER_SIZE)))
    return true;
  SystemReason reason;
  reason.Take(errno != 0 ? strerror(errno) : "The system gave no reason");
  // As the open failures say it: the reason, then the path as an argument.
  const std::string shown = path != nullptr ? DisplayPath(path, PathLength(path)) : std::string();
  VLogger::Error(
      "VCaptureWindow::CreateCaptureFile Unable to write tag file header to file: %s: \"%s\"",
      reason.text, shown.c_str());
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
  if (!StartCaptureFile(file, bounds, path)) {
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
