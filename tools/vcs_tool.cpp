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
#include "vcs_text.h"

#include <stdio.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <cstring>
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

bool WriteOutput(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  if (!IsStandardOutput(path)) return vcs::WriteBytes(path, bytes, error);
#ifdef _WIN32
  // In text mode Windows writes each 0x0A byte as 0x0D 0x0A, which would corrupt a repaired
  // capture file.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  bool ok = fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  // A full disk or a closed pipe may show up only when the buffer is flushed, so a complete fwrite
  // proves nothing yet. The flush stands first in the condition so that it also runs after a short
  // write.
  ok = fflush(stdout) == 0 && ok;
  if (!ok) *error = "cannot write to standard output";
  return ok;
}

// Returns the status so that a caller can say the line and leave in one statement; Load wants just
// the line and drops the value.
int IoError(const std::string& error) {
  fprintf(stderr, "vcs-inspect: %s\n", error.c_str());
  return EXIT_USAGE;
}

// A file read and judged by verify's rules.
struct Input {
  std::string path;
  std::vector<uint8_t> bytes;  // kept when asked for
  vcs::CaptureFile file;
  vcs::Report report;
  vcs::Verdict verdict = vcs::Verdict::Sound;
};

// False, with the line said, when the file cannot be read.
bool Load(const std::string& path, bool pixels, Input* in, bool keepBytes = false) {
  std::string error;
  in->path = path;
  if (!vcs::ReadBytes(path, &in->bytes, &error)) {
    IoError(error);
    return false;
  }
  vcs::ReadOptions options;
  options.pixels = pixels;
  in->file = vcs::Parse(in->bytes, options);
  // Swapping with an empty vector frees the memory, where clear() would keep the capacity. Only
  // Repair asks to keep the bytes, because it cuts its result out of them.
  if (!keepBytes) std::vector<uint8_t>().swap(in->bytes);
  in->report = vcs::Verify(in->file);
  in->verdict = vcs::Judge(in->file, in->report);
  return true;
}

// The one line that names a damaged or cut file, and its exit status.
int TellVerdict(const Input& in) {
  const vcs::CaptureFile& file = in.file;
  const std::vector<vcs::Finding>& errors = in.report.errors;
  std::string line;
  // A sound file gets no line at all, so standard error stays empty unless something is wrong.
  if (in.verdict == vcs::Verdict::Sound) return EXIT_SOUND;
  if (in.verdict == vcs::Verdict::CutShort) {
    line = Format("%s is cut short: %s", in.path.c_str(), file.error.c_str());
    if (file.hasHeader && file.tags.empty())
      line += "; the header before it is sound";
    else if (file.hasHeader)
      line +=
          Format("; the header and the %llu whole tags before it are sound", ULL(file.tags.size()));
  } else {
    // Verify puts the read error first and then goes by tag, so the front is the read error when
    // there is one. With three errors the line ends in "(and 2 more errors)".
    line = Format("%s is damaged: %s", in.path.c_str(), errors.front().text.c_str());
    if (errors.size() > 1) line += Format(" (and %llu more errors)", ULL(errors.size() - 1));
  }
  if (!file.hasHeader) line += "; nothing to keep";
  fprintf(stderr, "vcs-inspect: %s\n", line.c_str());
  return in.verdict == vcs::Verdict::CutShort ? EXIT_CUT_SHORT : EXIT_DAMAGED;
}

int Dump(const Arguments& args) {
  Input in;
  if (!Load(args.values[0], false, &in)) return EXIT_USAGE;
  const vcs::CaptureFile& file = in.file;
  if (file.hasHeader) printf("header: %s\n", vcs::DescribeHeader(file.header).c_str());
  for (const vcs::Tag& tag : file.tags)
    printf("%10llu  %s\n", ULL(tag.offset), vcs::Describe(tag).c_str());
  // The total stands only under a complete read; after a failed one the list just ends, and
  // TellVerdict gives the reason.
  if (file.ok) printf("%zu tags, %llu bytes\n", file.tags.size(), ULL(file.fileSize));
  // Standard output is buffered when it goes to a file or pipe. Flushing here puts the list ahead
  // of the verdict line when both streams end up in the same place.
  fflush(stdout);
  return TellVerdict(in);
}

int Verify(const Arguments& args) {
  Input in;
  if (!Load(args.values[0], false, &in)) return EXIT_USAGE;
  // Errors come before notes, each group in its own order, so offsets can jump back where the
  // notes begin.
  for (const vcs::Finding& f : in.report.errors) printf("error: %s\n", f.text.c_str());
  for (const vcs::Finding& f : in.report.notes) printf("note: %s\n", f.text.c_str());
  if (in.verdict == vcs::Verdict::Sound)
    printf("OK: %zu tags, %zu notes\n", in.file.tags.size(), in.report.notes.size());
  else
    printf("%zu errors, %zu notes in %zu tags\n", in.report.errors.size(), in.report.notes.size(),
           in.file.tags.size());
  fflush(stdout);
  return TellVerdict(in);
}

// A PNG image verify already calls damaged is not written; any other image
// that is not is a failed write.
size_t DamagedImages(const vcs::CaptureFile& file) {
  return size_t(std::count_if(file.tags.begin(), file.tags.end(), [](const vcs::Tag& t) {
    return t.type == vcs::TAG_PNG_IMAGE && !t.pngError.empty();
  }));
}

int Extract(const Arguments& args) {
  Input in;
  if (!Load(args.values[0], true, &in)) return EXIT_USAGE;
  // Without a header there is nothing to write, not even the folder.
  if (!in.file.hasHeader) return TellVerdict(in);
  const std::string& dir = args.values[1];
  std::vector<std::string> written;
  std::string error;
  // Even when the folder cannot be made the verdict line is said, but the exit status is that of
  // the I/O failure.
  if (!vcs::MakeDirectory(dir, &error)) {
    TellVerdict(in);
    return IoError(error);
  }
  bool extracted = vcs::ExtractImages(in.file, dir, &written, &error);
  // The names are printed before success is looked at: images written ahead of or between failures
  // are listed too.
  for (const std::string& name : written) printf("%s\n", name.c_str());
  fflush(stdout);
  size_t failed = 0;
  if (!extracted) {
    std::string lines = error;
    // Splits the error text into one prefixed line per failure and counts them. For "a\nb" the
    // first pass prints "a" and moves start to 2; the second finds no newline, min turns npos into
    // 3, prints "b", and start 4 ends the loop. An empty text still counts as one failure.
    for (size_t start = 0; start <= lines.size();) {
      size_t end = std::min(lines.find('\n', start), lines.size());
      fprintf(stderr, "vcs-inspect: %s\n", lines.substr(start, end - start).c_str());
      failed++;
      start = end + 1;
    }
  }
  int status = TellVerdict(in);
  // Damaged PNG streams are expected to fail and are covered by the verdict. With two such images,
  // two failures leave the status at 1, while a third must be a failed write and gives 2.
  return failed > DamagedImages(in.file) ? EXIT_USAGE : status;
}

int Render(const Arguments& args) {
  Input in;
  if (!Load(args.values[0], true, &in)) return EXIT_USAGE;
  // Leaves before RenderSteps, which creates the folder and removes an earlier render there; a
  // file without a header must not cost the user those pictures.
  if (!in.file.hasHeader) return TellVerdict(in);
  std::vector<std::string> written;
  std::string error;
  bool rendered = vcs::RenderSteps(in.file, args.values[1], &written, &error);
  for (const std::string& name : written) printf("%s\n", name.c_str());
  fflush(stdout);
  int status = TellVerdict(in);
  // TellVerdict has run by now in both cases, so a damaged file is named even when the I/O failure
  // decides the status.
  return rendered ? status : IoError(error);
}

int Html(const Arguments& args) {
  Input in;
  if (!Load(args.values[0], true, &in)) return EXIT_USAGE;
  if (!in.file.hasHeader) return TellVerdict(in);
  const std::string& out = args.values[1];
  std::string title = in.path;
  // Both separators are looked for on every platform, so "a/b.vcs" and "a\b.vcs" both give the
  // title "b.vcs".
  size_t slash = title.find_last_of("/\\");
  if (slash != std::string::npos) title = title.substr(slash + 1);
  std::string html, error;
  if (!vcs::PlayerPage(in.file, title, &html, &error)) {
    TellVerdict(in);
    return IoError(error);
  }
  bool wrote = WriteOutput(out, std::vector<uint8_t>(html.begin(), html.end()), &error);
  // With "-" standard output carries the page itself, and a file name printed after it would
  // become part of the HTML.
  if (wrote && !IsStandardOutput(out)) printf("%s\n", out.c_str());
  fflush(stdout);
  int status = TellVerdict(in);
  return wrote ? status : IoError(error);
}

// The repaired bytes, judged as verify would judge them once written.
bool RepairVerifies(const vcs::Repaired& repaired, std::string* why) {
  // Parses the bytes in memory instead of going through Load, so the check is done before anything
  // reaches the disk.
  vcs::CaptureFile again = vcs::Parse(repaired.bytes);
  vcs::Report report = vcs::Verify(again);
  if (report.ok()) return true;
  *why = report.errors.front().text;
  return false;
}

// Loads with the raw bytes kept, cuts out the sound part, checks the result and then writes it.
// The status still speaks of the input: a damaged file that was repaired without trouble ends in
// 1, a cut one in 3.
int Repair(const Arguments& args) {
  const std::string& out = args.values[1];
  Input in;
  if (!Load(args.values[0], false, &in, true)) return EXIT_USAGE;
  const char* path = in.path.c_str();
  vcs::Repaired repaired;
  std::string error;
  // With no whole header the verdict's line says there is nothing to keep.
  if (!vcs::Repair(in.bytes, &repaired, &error)) return TellVerdict(in);
  std::string why;
  // Has to come before WriteOutput, so that a result that fails the check leaves whatever is at
  // OUT untouched.
  if (!RepairVerifies(repaired, &why)) {
    TellVerdict(in);
    fprintf(stderr, "vcs-inspect: %s is not written: the repaired file does not verify: %s\n",
            out.c_str(), why.c_str());
    return EXIT_DAMAGED;
  }
  if (!WriteOutput(out, repaired.bytes, &error)) {
    TellVerdict(in);
    return IoError(error);
  }
  // The report goes where the repaired bytes do not.
  FILE* report = IsStandardOutput(out) ? stderr : stdout;
  const char* name = IsStandardOutput(out) ? "standard output" : out.c_str();
  if (repaired.whole) {
    fprintf(report, "%s is whole: %zu tags copied to %s\n", path, repaired.kept, name);
  } else {
    // The reason names its offset too.
    std::string reason = repaired.stopped;
    // Verify's texts begin with the same "offset N: " that the line below prints. For a stop at
    // 1234 the reason "offset 1234: button 5 is none of 0, 1, 2" loses its first part, so the
    // offset is said once. rfind from position 0 matches at the very start and nowhere else.
    std::string at = Format("offset %llu: ", ULL(repaired.stoppedAt));
    if (reason.rfind(at, 0) == 0) reason.erase(0, at.size());
    fprintf(report, "the original stops at offset %llu: %s\n", ULL(repaired.stoppedAt),
            reason.c_str());
    for (const std::string& line : repaired.dropped)
      fprintf(report, "left out %s: the tag that names it is not kept\n", line.c_str());
    if (repaired.after > 0)
      fprintf(report, "left out the %zu whole tags from offset %llu on\n", repaired.after,
              ULL(repaired.stoppedAt));
    fprintf(report, "%s: the header, %zu whole tags and TAG_END, %zu bytes\n", name, repaired.kept,
            repaired.bytes.size());
  }
  // `report` may be standard output; flushed here, it stays ahead of the verdict line.
  fflush(report);
  return TellVerdict(in);
}

// main looks subcommands up here and PrintUsage lists them in this order, so a new row is all it
// takes to be called and shown. The two flags are `output` and `outputRequired`: repair's "true,
// false" accepts OUT bare or after -o, html's "true, true" only after -o.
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
     "Writes the player page to OUT, or to standard output with -o -.\n", Html},
    {"repair", "FILE OUT", "repair FILE OUT", "the sound part of a damaged file, closed", true,
     false,
     "Writes the header and every whole tag before the first error, then TAG_END,\n"
     "to OUT (also -o OUT; -o - is standard output), and says what it kept and\n"
     "what it left out. The result is verified before it is written.\n",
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
