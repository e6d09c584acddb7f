#include "recording/VCaptureStream.h"

#include <string.h>

#include "bridge/VLogger.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// The word write of the Windows runtime's contract: it returns the word it
// was given, or EOF when the stream is in error after the write. Written
// with fwrite on both builds: glibc's putw returns 0 instead, and Wine's
// _putw writes straight to the descriptor, past the stream's buffer, which
// would put the words ahead of the bytes buffered before them.
int PutWord(int word, FILE* file) {
  if (fwrite(&word, sizeof word, 1, file) != 1) return EOF;
  return ferror(file) ? EOF : word;
}

// The position of the stream, buffered bytes included; -1 when unknown.
// 64 bits on both runtimes: a long recording passes 2 GiB.
int64_t StreamOffset(FILE* file) {
#ifdef _WIN32
  return _ftelli64(file);
#else
  return ftello(file);
#endif
}

// Moves the stream to `size` and makes that the end of its file. The
// stream's buffer must be empty.
bool CutFile(FILE* file, int64_t size) {
#ifdef _WIN32
  return _fseeki64(file, size, SEEK_SET) == 0 && _chsize_s(_fileno(file), size) == 0;
#else
  return fseeko(file, static_cast<off_t>(size), SEEK_SET) == 0 &&
         ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
#endif
}

}  // namespace

void PutInt32(uint8_t* out, int32_t value) {
  uint32_t u = static_cast<uint32_t>(value);
  out[0] = static_cast<uint8_t>(u >> 24);
  out[1] = static_cast<uint8_t>(u >> 16);
  out[2] = static_cast<uint8_t>(u >> 8);
  out[3] = static_cast<uint8_t>(u);
}

bool WriteInt32(FILE* file, int32_t value) {
  // The word holds the big-endian bytes in memory order, so the word write
  // puts them on the stream as they are, whatever the machine's byte order.
  uint8_t bytes[4];
  PutInt32(bytes, value);
  int word;
  memcpy(&word, bytes, sizeof word);
  if (ferror(file)) return false;
  if (PutWord(word, file) != word) return false;
  // -1 is a word like any other and also EOF: only the stream's error state
  // tells a written -1 from a failed write.
  return word != EOF || !ferror(file);
}

bool WriteByte(FILE* file, uint8_t value) { return !ferror(file) && fputc(value, file) == value; }

bool WriteBlock(FILE* file, const void* data, size_t size) {
  return !ferror(file) && fwrite(data, 1, size, file) == size;
}

bool VTag::Write(FILE* file) const { return WriteInt32(file, type) && WriteInt32(file, length); }

bool WriteCaptureHeader(FILE* file, const VRect& bounds) {
  //  offset  size  field
  //     0     3    magic "VCS"
  //     3     1    version
  //     4     4    x        (all four int32 big-endian)
  //     8     4    y
  //    12     4    width
  //    16     4    height
  uint8_t header[CAPTURE_HEADER_SIZE] = {'V', 'C', 'S', CAPTURE_FILE_VERSION};
  PutInt32(header + 4, bounds.x);
  PutInt32(header + 8, bounds.y);
  PutInt32(header + 12, bounds.width);
  PutInt32(header + 16, bounds.height);
  return WriteBlock(file, header, sizeof header);
}

VCaptureRecord::VCaptureRecord(FILE* file)
    : file(file), start(ferror(file) ? -1 : StreamOffset(file)), finished(false) {}

VCaptureRecord::~VCaptureRecord() {
  if (finished || start < 0) return;
  // Left without Commit: a record that wrote nothing needs no cut.
  if (ferror(file) || StreamOffset(file) != start) CutBack();
}

bool VCaptureRecord::Commit() {
  finished = true;
  if (!ferror(file) && fflush(file) == 0) {
    // Writing works again: the failures counted meanwhile are told now.
    VLogger::AllRepeats();
    return true;
  }
  if (start >= 0) CutBack();
  return false;
}

void VCaptureRecord::CutBack() {
  // A flush empties the buffer whether or not its bytes get out; what did
  // get out is cut off with the rest.
  fflush(file);
  if (CutFile(file, start)) clearerr(file);
}
