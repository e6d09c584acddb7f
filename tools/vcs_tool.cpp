// vcs-inspect: look into a capture file.
//   vcs-inspect dump FILE          header and one line per tag
//   vcs-inspect verify FILE        ordering and consistency rules
//   vcs-inspect extract FILE DIR   every image and cursor as a .png
// Exit status: 0 whole and sound, 1 damaged or rule broken, 2 usage or I/O.
#include "vcs_reader.h"

#include <stdio.h>

#include <cstring>
#include <string>

namespace {

constexpr int EXIT_SOUND = 0;
constexpr int EXIT_DAMAGED = 1;
constexpr int EXIT_USAGE = 2;

int Usage() {
  fprintf(stderr,
          "usage: vcs-inspect dump FILE\n"
          "       vcs-inspect verify FILE\n"
          "       vcs-inspect extract FILE DIR\n");
  return EXIT_USAGE;
}

bool Load(const char* path, bool pixels, vcs::CaptureFile* file) {
  vcs::ReadOptions options;
  options.pixels = pixels;
  *file = vcs::ReadFile(path, options);
  if (file->problem == vcs::Problem::Io) {
    fprintf(stderr, "vcs-inspect: %s\n", file->error.c_str());
    return false;
  }
  return true;
}

int Dump(const char* path) {
  vcs::CaptureFile file;
  if (!Load(path, false, &file)) return EXIT_USAGE;
  if (file.hasHeader) printf("header: %s\n", vcs::DescribeHeader(file.header).c_str());
  for (const vcs::Tag& tag : file.tags)
    printf("%10llu  %s\n", static_cast<unsigned long long>(tag.offset),
           vcs::Describe(tag).c_str());
  if (!file.ok) {
    printf("error: %s\n", file.error.c_str());
    return EXIT_DAMAGED;
  }
  printf("%zu tags, %llu bytes\n", file.tags.size(),
         static_cast<unsigned long long>(file.fileSize));
  return EXIT_SOUND;
}

int Verify(const char* path) {
  vcs::CaptureFile file;
  if (!Load(path, false, &file)) return EXIT_USAGE;
  vcs::Report report = vcs::Verify(file);
  for (const vcs::Finding& f : report.errors) printf("error: %s\n", f.text.c_str());
  for (const vcs::Finding& f : report.notes) printf("note: %s\n", f.text.c_str());
  if (!report.ok()) {
    printf("%zu errors, %zu notes in %zu tags\n", report.errors.size(), report.notes.size(),
           file.tags.size());
    return EXIT_DAMAGED;
  }
  printf("OK: %zu tags, %zu notes\n", file.tags.size(), report.notes.size());
  return EXIT_SOUND;
}

int Extract(const char* path, const char* dir) {
  vcs::CaptureFile file;
  if (!Load(path, true, &file)) return EXIT_USAGE;
  std::vector<std::string> written;
  std::string error;
  bool extracted = vcs::ExtractImages(file, dir, &written, &error);
  for (const std::string& name : written) printf("%s\n", name.c_str());
  if (!extracted) {
    fprintf(stderr, "vcs-inspect: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  if (!file.ok) {
    printf("error: %s\n", file.error.c_str());
    return EXIT_DAMAGED;
  }
  return EXIT_SOUND;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && strcmp(argv[1], "verify") == 0) return Verify(argv[2]);
  if (argc == 4 && strcmp(argv[1], "extract") == 0) return Extract(argv[2], argv[3]);
  return Usage();
}
