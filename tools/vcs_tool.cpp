// vcs-inspect: look into a capture file. Usage below; exit status 0 whole
// and sound, 1 damaged or a rule broken, 2 usage or I/O, 3 (verify) cut
// short with everything before the cut sound.
#include "vcs_reader.h"
#include "vcs_render.h"

#include <stdio.h>

#include <cstring>
#include <string>

namespace {

constexpr int EXIT_SOUND = 0;
constexpr int EXIT_DAMAGED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_CUT_SHORT = 3;

const char USAGE[] =
    "usage: vcs-inspect dump FILE            header and one line per tag\n"
    "       vcs-inspect verify FILE          every rule of the format, checked\n"
    "       vcs-inspect extract FILE DIR     every image and cursor as a PNG\n"
    "       vcs-inspect render FILE DIR      a PNG per step and contact-sheet.png\n"
    "       vcs-inspect html FILE -o OUT     a player page, one self-contained file\n"
    "       vcs-inspect repair FILE OUT      the whole tags of a damaged file, closed\n"
    "exit status: 0 whole and sound, 1 damaged or a rule broken, 2 usage or I/O,\n"
    "             3 (verify) cut short, everything before the cut sound\n";

int Usage() {
  fputs(USAGE, stderr);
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
    printf("%10llu  %s\n", static_cast<unsigned long long>(tag.offset), vcs::Describe(tag).c_str());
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
  size_t broken = report.errors.size() - (file.error.empty() ? 0 : 1);
  if (!file.ok && vcs::IsCutShort(file.problem) && broken == 0) {
    printf(
        "cut short at offset %llu: the %zu whole tags before it are sound; "
        "vcs-inspect repair keeps them\n",
        static_cast<unsigned long long>(file.errorOffset), file.tags.size());
    return EXIT_CUT_SHORT;
  }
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
  std::string error;
  if (!vcs::MakeDirectory(dir, &error)) {
    fprintf(stderr, "vcs-inspect: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  std::vector<std::string> written;
  bool extracted = vcs::ExtractImages(file, dir, &written, &error);
  for (const std::string& name : written) printf("%s\n", name.c_str());
  if (!extracted) {
    fprintf(stderr, "vcs-inspect: %s\n", error.c_str());
    return EXIT_DAMAGED;
  }
  if (!file.ok) {
    printf("error: %s\n", file.error.c_str());
    return EXIT_DAMAGED;
  }
  return EXIT_SOUND;
}

int Render(const char* path, const char* dir) {
  vcs::CaptureFile file;
  if (!Load(path, true, &file)) return EXIT_USAGE;
  std::vector<std::string> written;
  std::string error;
  bool rendered = vcs::RenderSteps(file, dir, &written, &error);
  for (const std::string& name : written) printf("%s\n", name.c_str());
  if (!rendered) {
    fprintf(stderr, "vcs-inspect: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  if (!file.ok) {
    printf("error: %s\n", file.error.c_str());
    return EXIT_DAMAGED;
  }
  return EXIT_SOUND;
}

int Html(const char* path, const char* out) {
  vcs::CaptureFile file;
  if (!Load(path, true, &file)) return EXIT_USAGE;
  std::string title = path;
  size_t slash = title.find_last_of("/\\");
  if (slash != std::string::npos) title = title.substr(slash + 1);
  std::string html, error;
  if (!vcs::PlayerPage(file, title, &html, &error)) {
    fprintf(stderr, "vcs-inspect: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  if (!vcs::WriteBytes(out, std::vector<uint8_t>(html.begin(), html.end()), &error)) {
    fprintf(stderr, "vcs-inspect: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  printf("%s\n", out);
  if (!file.ok) {
    printf("error: %s\n", file.error.c_str());
    return EXIT_DAMAGED;
  }
  return EXIT_SOUND;
}

int Repair(const char* path, const char* out) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!vcs::ReadBytes(path, &bytes, &error)) {
    fprintf(stderr, "vcs-inspect: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  vcs::Repaired repaired;
  if (!vcs::Repair(bytes, &repaired, &error)) {
    printf("error: %s\n", error.c_str());
    return EXIT_DAMAGED;
  }
  if (!vcs::WriteBytes(out, repaired.bytes, &error)) {
    fprintf(stderr, "vcs-inspect: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  if (repaired.whole) {
    printf("%s is whole: %zu tags copied to %s\n", path, repaired.kept, out);
    return EXIT_SOUND;
  }
  printf("the original stops at offset %llu: %s\n",
         static_cast<unsigned long long>(repaired.stoppedAt), repaired.stopped.c_str());
  for (const std::string& line : repaired.dropped)
    printf("left out %s: the tag that names it is lost\n", line.c_str());
  printf("%s: %zu whole tags and TAG_END, %zu bytes\n", out, repaired.kept, repaired.bytes.size());
  return EXIT_SOUND;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 ||
                    strcmp(argv[1], "help") == 0)) {
    fputs(USAGE, stdout);
    return EXIT_SOUND;
  }
  if (argc == 3 && strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && strcmp(argv[1], "verify") == 0) return Verify(argv[2]);
  if (argc == 4 && strcmp(argv[1], "extract") == 0) return Extract(argv[2], argv[3]);
  if (argc == 4 && strcmp(argv[1], "render") == 0) return Render(argv[2], argv[3]);
  if (argc == 5 && strcmp(argv[1], "html") == 0 && strcmp(argv[3], "-o") == 0)
    return Html(argv[2], argv[4]);
  if (argc == 4 && strcmp(argv[1], "repair") == 0) return Repair(argv[2], argv[3]);
  return Usage();
}
