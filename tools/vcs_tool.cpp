// vcs-inspect: look into a capture file. One exit status for every
// subcommand, from what verify makes of the file:
//   status  the file
//   0       sound
//   1       damaged: anything verify calls an error, a bad PNG stream included
//   2       not read or not written (usage or I/O)
//   3       cut short, everything before the cut sound
// A damaged or cut file is named in one line on standard error, also by the
// subcommands that still write what they can.
#include "vcs_reader.h"
#include "vcs_render.h"
#include "vcs_steps.h"
#include "vcs_text.h"

#include <stdio.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// A run ends in one of these. main finds the Command by name, ParseArguments checks its arguments,
// and the command's run function loads the file, does its work and hands back what TellVerdict
// made of the file. A failed read or write outranks that verdict and gives EXIT_USAGE. --help ends
// in 0 without a file being opened.
constexpr int EXIT_SOUND = 0;
constexpr int EXIT_DAMAGED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_CUT_SHORT = 3;

using vcs::Format;

// printf's %llu needs exactly unsigned long long, while uint64_t is plain unsigned long on some
// platforms; through a variable argument list nothing converts it.
unsigned long long ULL(uint64_t v) { return static_cast<unsigned long long>(v); }

// The arguments of a subcommand, the output last.
struct Arguments {
  // ParseArguments succeeds only with as many values as the command has names, so the run
  // functions index values[0] and values[1] without a check of their own.
  std::vector<std::string> values;  // in the order of Command::arguments
};

// How a subcommand is called. Arguments are its positional names in order;
// with `output`, the last of them may also be given as -o OUT, and OUT "-"
// is standard output.
struct Command {
  const char* name;
  // Split by Words. The number of names is the number of values required, and with `output` the
  // last name has to be the output, since the value of -o is appended at the end.
  const char* arguments;  // "FILE DIR"
  const char* synopsis;   // as the usage shows it
  const char* summary;
  bool output;
  // Takes the output's place out of the positional count from the start, so a second bare argument
  // is refused instead of being taken as OUT.
  bool outputRequired;  // only -o OUT names the output
  const char* help;     // what --help adds
  int (*run)(const Arguments& args);
};

bool IsStandardOutput(const std::string& path) { return path == "-"; }

// Returns the status so that a caller can say the line and leave in one statement; Load wants just
// the line and drops the value.
int IoError(const std::string& error) {
  fprintf(stderr, "vcs-inspect: %s\n", error.c_str());
  return EXIT_USAGE;
}

// Where an output goes: standard output as it is made, or a file under a
// temporary name that becomes the output once whole.
class Output : public vcs::PageOut {
public:
  bool Open(const std::string& path, std::string* error) {
    toStandardOutput = IsStandardOutput(path);
    if (!toStandardOutput) return file.Open(path, error);
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    return true;
  }
  bool Write(const std::string& text, std::string* error) override {
    return Write(text.data(), text.size(), error);
  }
  bool Write(const void* data, size_t size, std::string* error) {
    if (!toStandardOutput) return file.Write(data, size, error);
    if (fwrite(data, 1, size, stdout) == size) return true;
    *error = "cannot write to standard output";
    return false;
  }
  // The bytes so far in the temporary file, for reading it back.
  bool Flush(std::string* error) { return toStandardOutput || file.Flush(error); }
  const std::string& TemporaryPath() const { return file.TemporaryPath(); }
  bool Commit(std::string* error) {
    if (!toStandardOutput) return file.Commit(error);
    if (fflush(stdout) == 0) return true;
    *error = "cannot write to standard output";
    return false;
  }

private:
  bool toStandardOutput = false;
  vcs::OutputFile file;
};

// A file read as a stream and judged by verify's rules as it goes.
struct Input {
  std::string path;
  vcs::FileSource source;
  std::unique_ptr<vcs::StreamFeed> feed;
  vcs::CaptureFile file;  // its status once read; no tags
  size_t tags = 0;
  vcs::Report report;
  vcs::Verdict verdict = vcs::Verdict::Sound;
};

// False, with the line said, when the file cannot be opened.
bool Open(const std::string& path, bool pixels, Input* in) {
  std::string error;
  in->path = path;
  if (!in->source.Open(path, &error)) {
    IoError(error);
    return false;
  }
  vcs::ReadOptions options;
  options.pixels = pixels;
  in->feed.reset(new vcs::StreamFeed(in->source, options));
  return true;
}

// Reads what is left of the file, then judges it.
void Finish(Input* in) {
  while (in->feed->Next()) {
  }
  in->file = in->feed->Status();
  in->tags = in->feed->Count();
  in->report = in->feed->Findings();
  in->verdict = vcs::Judge(in->file, in->report);
}

// An output that is the input would destroy it: refused, naming both.
bool OutputIsInput(const std::string& out, const Input& in) {
  if (IsStandardOutput(out)) {
#ifndef _WIN32
    // Standard output appended to the input itself.
    struct stat o, i;
    if (fstat(fileno(stdout), &o) != 0 || stat(in.path.c_str(), &i) != 0 || o.st_dev != i.st_dev ||
        o.st_ino != i.st_ino)
      return false;
    fprintf(stderr, "vcs-inspect: standard output is the input %s; it is not written over\n",
            in.path.c_str());
    return true;
#else
    return false;
#endif
  }
  if (!vcs::SameFile(out, in.path)) return false;
  fprintf(stderr, "vcs-inspect: %s is the input %s; it is not written over\n", out.c_str(),
          in.path.c_str());
  return true;
}

// The same for the files a subcommand writes into a folder, by their names.
bool FolderHoldsInput(const std::string& dir, const Input& in, bool (*writes)(const std::string&)) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (writes(name) && OutputIsInput(it->path().string(), in)) return true;
  }
  return false;
}

bool HasPicture(const vcs::Header& h) { return h.width > 0 && h.height > 0; }

// The words of every step, from the file's tags read without their
// pictures (no more than their fields are held), and whether the file
// describes its steps.
bool StepWordsOf(const std::string& path, std::vector<vcs::StepWords>* words, bool* described,
                 std::string* error) {
  vcs::CaptureFile fields = vcs::ReadFile(path, {false, false});
  if (fields.problem == vcs::Problem::Io) {
    *error = fields.error;
    return false;
  }
  *words = vcs::DescribeSteps(fields, vcs::Compose(fields), false);
  if (described) *described = vcs::HasTargets(fields);
  return true;
}

// The one line that names a damaged or cut file, and its exit status.
int TellVerdict(const Input& in) {
  const vcs::CaptureFile& file = in.file;
  const std::vector<vcs::Finding>& errors = in.report.errors;
  std::string line;
  // The file went away or failed while it was read: not read, not judged.
  if (file.problem == vcs::Problem::Io) return IoError(file.error);
  if (in.verdict == vcs::Verdict::Sound) return EXIT_SOUND;
  if (in.verdict == vcs::Verdict::CutShort) {
    line = Format("%s is cut short: %s", in.path.c_str(), file.error.c_str());
    if (file.hasHeader && in.tags == 0)
      line += "; the header before it is sound";
    else if (file.hasHeader)
      line += Format("; the header and the %llu whole tags before it are sound", ULL(in.tags));
  } else {
    line = Format("%s is damaged: %s", in.path.c_str(), errors.front().text.c_str());
    if (errors.size() > 1) line += Format(" (and %llu more errors)", ULL(errors.size() - 1));
  }
  if (!file.hasHeader) line += "; nothing to keep";
  fprintf(stderr, "vcs-inspect: %s\n", line.c_str());
  return in.verdict == vcs::Verdict::CutShort ? EXIT_CUT_SHORT : EXIT_DAMAGED;
}

int Dump(const Arguments& args) {
  Input in;
  if (!Open(args.values[0], false, &in)) return EXIT_USAGE;
  if (in.feed->Status().hasHeader)
    printf("header: %s\n", vcs::DescribeHeader(in.feed->FileHeader()).c_str());
  for (const vcs::Tag* tag = in.feed->Next(); tag; tag = in.feed->Next())
    printf("%10llu  %s\n", ULL(tag->offset), vcs::Describe(*tag).c_str());
  Finish(&in);
  if (in.file.ok) printf("%zu tags, %llu bytes\n", in.tags, ULL(in.file.fileSize));
  fflush(stdout);
  return TellVerdict(in);
}

int Verify(const Arguments& args) {
  Input in;
  if (!Open(args.values[0], false, &in)) return EXIT_USAGE;
  Finish(&in);
  for (const vcs::Finding& f : in.report.errors) printf("error: %s\n", f.text.c_str());
  for (const vcs::Finding& f : in.report.notes) printf("note: %s\n", f.text.c_str());
  if (in.verdict == vcs::Verdict::Sound)
    printf("OK: %zu tags, %zu notes\n", in.tags, in.report.notes.size());
  else
    printf("%zu errors, %zu notes in %zu tags\n", in.report.errors.size(), in.report.notes.size(),
           in.tags);
  fflush(stdout);
  return TellVerdict(in);
}

int Extract(const Arguments& args) {
  Input in;
  if (!Open(args.values[0], true, &in)) return EXIT_USAGE;
  // Without a header there is nothing to write, not even the folder.
  if (!in.feed->Status().hasHeader) {
    Finish(&in);
    return TellVerdict(in);
  }
  const std::string& dir = args.values[1];
  if (FolderHoldsInput(dir, in, vcs::IsExtractFileName)) return EXIT_USAGE;
  std::vector<std::string> written;
  std::string error;
  if (!vcs::MakeDirectory(dir, &error)) {
    Finish(&in);
    TellVerdict(in);
    return IoError(error);
  }
  bool extracted = vcs::ExtractImages(*in.feed, dir, &written, &error);
  Finish(&in);
  for (const std::string& name : written) printf("%s\n", name.c_str());
  fflush(stdout);
  size_t failed = 0;
  if (!extracted) {
    std::string lines = error;
    for (size_t start = 0; start <= lines.size();) {
      size_t end = std::min(lines.find('\n', start), lines.size());
      fprintf(stderr, "vcs-inspect: %s\n", lines.substr(start, end - start).c_str());
      failed++;
      start = end + 1;
    }
  }
  int status = TellVerdict(in);
  // A PNG image verify already calls damaged is not written; any other image
  // that is not is a failed write.
  return failed > in.feed->DamagedStreams() ? EXIT_USAGE : status;
}

int Render(const Arguments& args) {
  Input in;
  if (!Open(args.values[0], true, &in)) return EXIT_USAGE;
  // Nothing to paint on: verify calls such a header an error.
  if (!HasPicture(in.feed->FileHeader())) {
    Finish(&in);
    return TellVerdict(in);
  }
  const std::string& dir = args.values[1];
  if (FolderHoldsInput(dir, in, vcs::IsRenderFileName)) return EXIT_USAGE;
  std::vector<std::string> written;
  std::string error;
  // With descriptions in the file, the contact sheet captions its presses.
  std::vector<vcs::StepWords> words;
  bool described = false;
  if (!StepWordsOf(in.path, &words, &described, &error)) return IoError(error);
  bool rendered =
      vcs::RenderSteps(*in.feed, described ? &words : nullptr, args.values[1], &written, &error);
  Finish(&in);
  for (const std::string& name : written) printf("%s\n", name.c_str());
  fflush(stdout);
  int status = TellVerdict(in);
  return rendered ? status : IoError(error);
}

int Html(const Arguments& args) {
  Input in;
  if (!Open(args.values[0], true, &in)) return EXIT_USAGE;
  if (!HasPicture(in.feed->FileHeader())) {
    Finish(&in);
    return TellVerdict(in);
  }
  const std::string& out = args.values[1];
  if (OutputIsInput(out, in)) return EXIT_USAGE;
  std::string title = in.path;
  size_t slash = title.find_last_of("/\\");
  if (slash != std::string::npos) title = title.substr(slash + 1);
  std::string error;
  // The page names its steps, and how many there are, before its pictures:
  // a first pass over the tags alone finds their words.
  std::vector<vcs::StepWords> words;
  if (!StepWordsOf(in.path, &words, nullptr, &error)) return IoError(error);
  Output page;
  bool wrote = page.Open(out, &error) &&
               vcs::WritePlayerPage(*in.feed, std::move(words), true, title, &page, &error) &&
               page.Commit(&error);
  Finish(&in);
  if (wrote && !IsStandardOutput(out)) printf("%s\n", out.c_str());
  fflush(stdout);
  int status = TellVerdict(in);
  return wrote ? status : IoError(error);
}

// A written file read back and judged as verify would judge it.
bool Verifies(const std::string& path, std::string* why) {
  vcs::FileSource source;
  if (!source.Open(path, why)) return false;
  vcs::StreamFeed feed(source, {false, true});
  while (feed.Next()) {
  }
  vcs::Report report = feed.Findings();
  if (report.ok()) return true;
  *why = report.errors.front().text;
  return false;
}

class RepairOut : public vcs::ByteOut {
public:
  explicit RepairOut(Output* out) : out(out) {}
  bool Write(const void* data, size_t size, std::string* error) override {
    return out->Write(data, size, error);
  }

private:
  Output* out;
};

int Repair(const Arguments& args) {
  const std::string& out = args.values[1];
  Input in;
  if (!Open(args.values[0], false, &in)) return EXIT_USAGE;
  if (OutputIsInput(out, in)) return EXIT_USAGE;
  const char* path = in.path.c_str();
  vcs::Repaired repaired;
  std::string error;
  Output output;
  if (!output.Open(out, &error)) {
    Finish(&in);
    TellVerdict(in);
    return IoError(error);
  }
  RepairOut sink(&output);
  // The tags come from the input's feed, which judges the original as they
  // go; their bytes are copied from the file.
  vcs::FileSource original;
  bool made =
      original.Open(in.path, &error) && vcs::Repair(*in.feed, original, &sink, &repaired, &error);
  Finish(&in);
  // With no whole header the verdict's line says there is nothing to keep.
  if (!made && error.rfind("nothing to keep", 0) == 0) return TellVerdict(in);
  if (!made) {
    TellVerdict(in);
    return IoError(error);
  }
  std::string why;
  if (!IsStandardOutput(out) && !(output.Flush(&error) && Verifies(output.TemporaryPath(), &why))) {
    TellVerdict(in);
    if (!error.empty()) return IoError(error);
    fprintf(stderr, "vcs-inspect: %s is not written: the repaired file does not verify: %s\n",
            out.c_str(), why.c_str());
    return EXIT_DAMAGED;
  }
  if (!output.Commit(&error)) {
    TellVerdict(in);
    return IoError(error);
  }
  // The report goes where the repaired bytes do not.
  FILE* report = IsStandardOutput(out) ? stderr : stdout;
  const char* name = IsStandardOutput(out) ? "standard output" : out.c_str();
  if (repaired.whole) {
    fprintf(report, "%s is whole: %zu tags copied to %s\n", path, repaired.kept, name);
  } else {
    if (!repaired.stopped.empty()) {
      // The reason names its offset too.
      std::string reason = repaired.stopped;
      std::string at = Format("offset %llu: ", ULL(repaired.stoppedAt));
      if (reason.rfind(at, 0) == 0) reason.erase(0, at.size());
      fprintf(report, "the original stops at offset %llu: %s\n", ULL(repaired.stoppedAt),
              reason.c_str());
    }
    for (const std::string& line : repaired.dropped) fprintf(report, "left out %s\n", line.c_str());
    fprintf(report, "%s: the header, %zu tags and TAG_END, %llu bytes\n", name, repaired.kept,
            ULL(repaired.size));
  }
  fflush(report);
  return TellVerdict(in);
}

const Command COMMANDS[] = {
    {"dump", "FILE", "dump FILE", "header and one line per tag", false, false,
     "Lists the header and every tag read, with its offset.\n", Dump},
    {"verify", "FILE", "verify FILE", "every rule of the format, checked", false, false,
     "Lists every error and note, one line each, then \"OK\" for a sound file.\n", Verify},
    {"extract", "FILE DIR", "extract FILE DIR", "every image and cursor as a PNG", false, false,
     "Writes image-ID.png and cursor-ID.png into DIR (created when missing);\n"
     "an image whose PNG stream is damaged is not written.\n",
     Extract},
    {"render", "FILE DIR", "render FILE DIR", "a PNG per step and contact-sheet.png", false, false,
     "Writes step-NNNN-at-OFFSET-KIND.png for every step and contact-sheet.png into\n"
     "DIR (created when missing), after removing those of an earlier render there.\n",
     Render},
    {"html", "FILE OUT", "html FILE -o OUT", "a player page, one self-contained file", true, true,
     "Writes the player page to OUT, or to standard output with -o -. A page that\n"
     "would pass 500 MB is not written (status 2): render shows such a recording.\n",
     Html},
    {"repair", "FILE OUT", "repair FILE OUT", "the sound steps of a damaged file, closed", true,
     false,
     "Writes the header and every sound tag, then TAG_END, to OUT (also -o OUT;\n"
     "-o - is standard output), and says what it kept and which steps it left out.\n"
     "A damaged image goes with the tag that names it, and so do the frames drawn\n"
     "over a screenshot left out; later screenshots, frames over them, mouse and\n"
     "text records are kept. Where a tag's own type or length is damaged, or the\n"
     "file is cut, it stops there: nothing after it is searched for. The result is\n"
     "verified before it replaces OUT; OUT is never the input.\n",
     Repair},
};

// Says in words what the EXIT_ constants say in numbers; a change to one needs the other.
const char EXIT_RULE[] =
    "exit status, the same for every subcommand:\n"
    "  0  the file is sound\n"
    "  1  the file is damaged: anything verify calls an error, a bad PNG stream included\n"
    "  2  usage or I/O problem\n"
    "  3  the file is cut short, everything before the cut sound\n"
    "A damaged or cut file is named in one line on standard error, also when the\n"
    "subcommand still writes what it can.\n";

std::string UsageLine(const Command& c, bool first) {
  // The six spaces are as wide as "usage:", so later lines align under the first. Format cuts at
  // 511 characters, so the usage is put together line by line and not in one call.
  return Format("%s vcs-inspect %-18s %s\n", first ? "usage:" : "      ", c.synopsis, c.summary);
}

void PrintUsage(FILE* to) {
  std::string text;
  // The comparison of addresses finds the first row; it works because the loop variable is a
  // reference into the array, not a copy.
  for (const Command& c : COMMANDS) text += UsageLine(c, &c == COMMANDS);
  text += "       vcs-inspect SUBCOMMAND --help\n";
  fputs(text.c_str(), to);
  fputs(EXIT_RULE, to);
}

// With a command, only its own usage line follows the problem; with null, the whole usage does.
int UsageError(const Command* c, const std::string& problem) {
  fprintf(stderr, "vcs-inspect%s%s: %s\n", c ? " " : "", c ? c->name : "", problem.c_str());
  if (c)
    fputs(UsageLine(*c, true).c_str(), stderr);
  else
    PrintUsage(stderr);
  return EXIT_USAGE;
}

std::vector<std::string> Words(const char* text) {
  std::vector<std::string> words;
  std::string word;
  for (const char* p = text;; p++) {
    // The closing zero counts as a separator, so the last word is stored before the return. "FILE
    // DIR" gives two words, and doubled spaces give no empty ones.
    if (*p == ' ' || *p == 0) {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*p == 0) return words;
    } else {
      word += *p;
    }
  }
}

// 0 with `out` filled, or the exit status of a usage error or of --help.
int ParseArguments(const Command& c, int argc, char** argv, Arguments* out, bool* help) {
  const std::vector<std::string> names = Words(c.arguments);
  std::vector<std::string> positional;
  std::string output;
  bool hasOutput = false;
  for (int i = 0; i < argc; i++) {
    std::string arg = argv[i];
    // Arguments are taken left to right: --help ends parsing where it stands, but a mistake in
    // front of it is reported first.
    if (arg == "--help" || arg == "-h") {
      *help = true;
      return EXIT_SOUND;
    }
    // For a command without an output, -o falls through to the unknown option below.
    if (arg == "-o" && c.output) {
      if (hasOutput) return UsageError(&c, "-o is given twice");
      if (i + 1 == argc) return UsageError(&c, "-o needs a file name (- for standard output)");
      // Takes the next argument as it is, so a name that begins with a dash can be given this way.
      output = argv[++i];
      hasOutput = true;
      continue;
    }
    // A lone "-" is let through as a positional, which makes "repair FILE -" write to standard
    // output.
    if (arg.size() > 1 && arg[0] == '-') return UsageError(&c, "unknown option '" + arg + "'");
    // Worked out anew for each argument, because an -o seen on the way takes one place. For repair
    // it is 2, and 1 after -o; for html it is 1 throughout.
    size_t room = names.size() - (hasOutput || c.outputRequired ? 1 : 0);
    if (positional.size() == room) {
      if (c.outputRequired && positional.size() == 1)
        return UsageError(
            &c, "unexpected argument '" + arg + "'; the output is named with -o " + names.back());
      return UsageError(&c, "unexpected argument '" + arg + "'");
    }
    positional.push_back(arg);
  }
  // Catches an -o that comes after all places were filled: in "repair A B -o C" both A and B
  // passed while room was 2.
  if (hasOutput && positional.size() >= names.size())
    return UsageError(&c, "unexpected argument '" + positional.back() + "'");
  // Appended last wherever -o stood, so "repair -o B A" yields A, B and values[1] is the output.
  if (hasOutput) positional.push_back(output);
  if (positional.size() < names.size()) {
    if (c.outputRequired && positional.size() == names.size() - 1)
      return UsageError(&c, "missing -o " + names.back());
    return UsageError(&c, "missing " + names[positional.size()]);
  }
  out->values = positional;
  return EXIT_SOUND;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return UsageError(nullptr, "no subcommand given");
  const std::string first = argv[1];
  if (first == "--help" || first == "-h" || first == "help") {
    PrintUsage(stdout);
    return EXIT_SOUND;
  }
  const Command* command = nullptr;
  for (const Command& c : COMMANDS)
    if (first == c.name) command = &c;
  if (!command) return UsageError(nullptr, "unknown subcommand '" + first + "'");
  Arguments args;
  bool help = false;
  int status = ParseArguments(*command, argc - 2, argv + 2, &args, &help);
  // Looked at before the status, because ParseArguments returns 0 both for --help and for complete
  // arguments; in the first case `args` is empty and run must not be called.
  if (help) {
    fputs(UsageLine(*command, true).c_str(), stdout);
    fputs(command->help, stdout);
    fputs(EXIT_RULE, stdout);
    return EXIT_SOUND;
  }
  return status != EXIT_SOUND ? status : command->run(args);
}
