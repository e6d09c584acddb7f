// vcs-inspect as a user runs it: one exit status for every subcommand from
// what verify makes of the file (0 sound, 1 damaged, 2 usage or I/O, 3 cut
// short), the damage named in one line on standard error, usage errors that
// name the argument, -o - for standard output, and a render folder that
// holds one render only.
#include "file_bytes.h"
#include "vcs_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using capture::test::Bytes;
using capture::test::Slurp;
using capture::test::Spit;

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What one run gave. A status of -1 stands for a run that did not exit normally and equals no
// status the tests expect.
struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// The inputs of the table, made from an engine recording in a folder of
// their own, where the inspector also runs.
class InspectorCommand : public testing::Test {
protected:
  // Builds the inputs around one recording. If an assertion here fails, GoogleTest skips the test
  // body but still runs TearDown. Only offsets are kept from the parsed file, as the Tag pointers
  // die with it.
  void SetUp() override {
    char pattern[] = "/tmp/vcs-inspector-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    dir = pattern;
    original = Slurp(std::string(VCS_RECORDINGS_DIR) + "/click-drag.vcs");
    vcs::CaptureFile file = vcs::Parse(original, {false});
    ASSERT_TRUE(file.ok) << file.error;
    const vcs::Tag* image = nullptr;
    const vcs::Tag* down = nullptr;
    for (const vcs::Tag& t : file.tags) {
      if (t.type == vcs::TAG_PNG_IMAGE && t.id == 2) image = &t;
      if (t.type == vcs::TAG_MOUSE_DOWN && !down) down = &t;
    }
    ASSERT_TRUE(image && down);
    imageOffset = image->offset;
    cutOffset = down->offset;
    Spit(dir + "/sound.vcs", original);
    // Ten bytes into the first press: its 8-byte tag header and 2 of its 15 payload bytes, which
    // is what the expected message counts.
    Spit(dir + "/cut.vcs", Bytes(original.begin(), original.begin() + cutOffset + 10));
    Bytes flipped = original;
    // Past 8 bytes of tag header and 4 bytes before the PNG stream, this is byte 50 of the PNG.
    // The 8-byte signature and 25-byte IHDR chunk put IDAT at byte 33 and, after its length and
    // type, its data at 41. The tag framing stays intact, so the CRC is what gives the damage
    // away.
    flipped[imageOffset + 8 + 4 + 50] ^= 0xFF;  // inside the IDAT data of image 2
    Spit(dir + "/flip.vcs", flipped);
    Spit(dir + "/empty.vcs", {});
    fs::create_directory(dir + "/folder.vcs");
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the inspector in the folder; standard output and error apart.
  Ran Run(const std::string& args) {
    // Absolute paths, since the command changes folder first. Both files are removed before
    // returning, so they do not turn up among a test's outputs.
    std::string out = dir + "/.stdout", err = dir + "/.stderr";
    // args is left unquoted for the shell to split, so a test can pass several arguments in one
    // string; a file name with a space would not survive. Running inside the folder keeps names
    // relative, and the messages then quote them as the tests wrote them.
    std::string command =
        "cd '" + dir + "' && '" + VCS_INSPECT + "' " + args + " >'" + out + "' 2>'" + err + "'";
    Ran ran;
    int status = system(command.c_str());
    // system returns a wait status, not the exit code: the code must be unpacked before it can be
    // compared with 0 to 3.
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ran.out = Text(Slurp(out));
    ran.err = Text(Slurp(err));
    fs::remove(out);
    fs::remove(err);
    return ran;
  }

  std::string dir;
  Bytes original;
  uint64_t imageOffset = 0;
  // Start of the first TAG_MOUSE_DOWN, which the repair test needs to lie before image 2.
  uint64_t cutOffset = 0;
};

struct Input {
  const char* file;
  int status;
  const char* line;  // the start of the one line on standard error; "" for none
  bool writes;       // the subcommands that write still write what they can
};

struct Subcommand {
  const char* name;
  const char* args;   // IN is the input
  const char* wrote;  // what it writes, in the folder; null for none
};

// Replaces the first occurrence only, and there must be one: with npos as the position, replace
// throws out_of_range. "IN steps" with cut.vcs becomes "cut.vcs steps".
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  s.replace(s.find(from), from.size(), to);
  return s;
}

// Every input reads the same status in every column.
TEST_F(InspectorCommand, EverySubcommandGivesTheInputsStatusAndNamesItsDamageOnce) {
  // The expected lines stop before text that is awkward to predict, such as the CRC values,
  // because the test compares only how a line starts. These strings must outlive the inputs table,
  // which keeps their c_str pointers.
  const std::string cut = std::to_string(cutOffset), image = std::to_string(imageOffset);
  const std::string cutLine = "vcs-inspect: cut.vcs is cut short: offset " + cut +
                              ": tag TAG_MOUSE_DOWN declares 15 payload bytes, 2 present; the "
                              "header and the ";
  const std::string flipLine = "vcs-inspect: flip.vcs is damaged: offset " + image +
                               ": PNG image 2: byte 33: chunk IDAT has CRC ";
  const Input inputs[] = {
      {"sound.vcs", 0, "", true},
      {"cut.vcs", 3, cutLine.c_str(), true},
      {"flip.vcs", 1, flipLine.c_str(), true},
      {"empty.vcs", 3,
       "vcs-inspect: empty.vcs is cut short: file ends at offset 0 inside the 20-byte header; "
       "nothing to keep",
       false},
      {"folder.vcs", 2, "vcs-inspect: cannot read folder.vcs: Is a directory", false},
      {"missing.vcs", 2, "vcs-inspect: cannot open missing.vcs: No such file or directory", false},
  };
  const Subcommand subcommands[] = {
      {"dump", "IN", nullptr},
      {"verify", "IN", nullptr},
      {"extract", "IN images", "images"},
      {"render", "IN steps", "steps/contact-sheet.png"},
      {"html", "IN -o player.html", "player.html"},
      {"repair", "IN repaired.vcs", "repaired.vcs"},
  };
  for (const Input& in : inputs) {
    for (const Subcommand& sub : subcommands) {
      SCOPED_TRACE(std::string(sub.name) + " " + in.file);
      Ran ran = Run(std::string(sub.name) + " " + Replace(sub.args, "IN", in.file));
      EXPECT_EQ(ran.status, in.status) << ran.err;
      std::vector<std::string> err = Lines(ran.err);
      if (*in.line == 0) {
        EXPECT_EQ(ran.err, "");
      } else {
        // Exactly one line tells the verdict; extract may add the images
        // it left out.
        size_t told = 0;
        for (const std::string& line : err) {
          // rfind from position 0 can match only at the start, so this adds 1 for a line that
          // begins with the verdict.
          told += line.rfind(in.line, 0) == 0;
          EXPECT_EQ(line.rfind("vcs-inspect: ", 0), 0u) << line;
        }
        EXPECT_EQ(told, 1u) << ran.err;
      }
      // Damage is not told on standard output, except in verify's list.
      if (std::string(sub.name) != "verify") {
        EXPECT_EQ(ran.out.find("error"), std::string::npos) << ran.out;
        EXPECT_EQ(ran.out.find("is cut short"), std::string::npos) << ran.out;
      }
      if (sub.wrote) {
        // Checked both ways: cut.vcs still gives a player.html, while empty.vcs must leave no file
        // behind.
        EXPECT_EQ(fs::exists(dir + "/" + sub.wrote), in.writes);
      }
      if (std::string(sub.name) == "repair" && in.writes) {
        // Repair exits with the status of its input even when it succeeds in writing, so the
        // result is read back and must itself verify as sound.
        vcs::CaptureFile repaired = vcs::ReadFile(dir + "/repaired.vcs");
        EXPECT_TRUE(repaired.ok) << repaired.error;
        EXPECT_TRUE(vcs::Verify(repaired).ok());
      }
      // Cleared before the next pair, or an output left by this one would pass for the next one's.
      fs::remove_all(dir + "/images");
      fs::remove_all(dir + "/steps");
      fs::remove(dir + "/player.html");
      fs::remove(dir + "/repaired.vcs");
    }
  }
}

// A capture rectangle of no pixels is damage to verify, and so to every
// subcommand: status 1 and one line; nothing is painted or repaired.
TEST_F(InspectorCommand, AHeaderWithoutAPictureIsDamageToEverySubcommand) {
  for (int32_t width : {-5, 0}) {
    Bytes bytes = original;
    for (int i = 0; i < 4; i++) bytes[12 + i] = uint8_t(uint32_t(width) >> (24 - 8 * i));
    Spit(dir + "/nopicture.vcs", bytes);
    const std::string line =
        "vcs-inspect: nopicture.vcs is damaged: offset 12: the capture "
        "rectangle is " +
        std::to_string(width) +
        "x120 pixels; it needs a positive width and "
        "height";
    const char* const runs[] = {"dump nopicture.vcs",
                                "verify nopicture.vcs",
                                "extract nopicture.vcs images",
                                "render nopicture.vcs steps",
                                "html nopicture.vcs -o page.html",
                                "repair nopicture.vcs out.vcs"};
    for (const char* run : runs) {
      SCOPED_TRACE(std::string(run) + " at width " + std::to_string(width));
      Ran ran = Run(run);
      EXPECT_EQ(ran.status, 1);
      std::vector<std::string> err = Lines(ran.err);
      ASSERT_FALSE(err.empty());
      EXPECT_EQ(err[0].rfind(line, 0), 0u) << ran.err;
      EXPECT_EQ(err.size(), 1u) << ran.err;
    }
    EXPECT_FALSE(fs::exists(dir + "/steps"));
    EXPECT_FALSE(fs::exists(dir + "/page.html"));
    EXPECT_FALSE(fs::exists(dir + "/out.vcs"));
    fs::remove_all(dir + "/images");
  }
}

TEST_F(InspectorCommand, RepairKeepsTheStepsTheDamageDoesNotReach) {
  vcs::CaptureFile file = vcs::Parse(original, {false});
  const vcs::Tag* frame = nullptr;  // the one that names image 2
  uint64_t cursorOffset = 0;
  for (const vcs::Tag& t : file.tags) {
    if (t.offset > imageOffset && !frame) frame = &t;
    if (t.type == vcs::TAG_CURSOR && !cursorOffset) cursorOffset = t.offset;
  }
  ASSERT_TRUE(frame && frame->type == vcs::TAG_ANI_FRAME && frame->imageId == 2);

  // One flipped bit in image 2: it and its frame go, everything else stays.
  Ran ran = Run("repair flip.vcs repaired.vcs");
  EXPECT_EQ(ran.status, 1) << ran.err;
  Bytes expected(original.begin(), original.begin() + imageOffset);
  expected.insert(expected.end(), original.begin() + frame->offset + frame->size, original.end());
  Bytes bytes = Slurp(dir + "/repaired.vcs");
  EXPECT_TRUE(bytes == expected) << bytes.size() << " bytes, expected " << expected.size();
  vcs::CaptureFile repaired = vcs::ReadFile(dir + "/repaired.vcs");
  ASSERT_TRUE(repaired.ok) << repaired.error;
  EXPECT_TRUE(vcs::Verify(repaired).ok());
  std::vector<std::string> said = Lines(ran.out);
  ASSERT_EQ(said.size(), 2u) << ran.out;
  EXPECT_EQ(
      said[0].rfind("left out step 4 (frame-mouse-down at offset " + std::to_string(frame->offset) +
                        ") with TAG_PNG_IMAGE 2 at offset " + std::to_string(imageOffset) +
                        ": PNG image 2: byte 33: chunk IDAT has CRC ",
                    0),
      0u)
      << said[0];
  EXPECT_EQ(said[1], "repaired.vcs: the header, " + std::to_string(file.tags.size() - 3) +
                         " tags and TAG_END, " + std::to_string(bytes.size()) + " bytes");

  // Cut short after a press that names a cursor never defined: the press
  // goes with the cursor before it, and the read stops at the cut.
  Bytes broken(original.begin(), original.begin() + imageOffset + 5);
  broken[cutOffset + 11] = 9;
  Spit(dir + "/broken.vcs", broken);
  ran = Run("repair broken.vcs repaired.vcs");
  EXPECT_EQ(ran.status, 1) << ran.err;
  said = Lines(ran.out);
  ASSERT_EQ(said.size(), 3u) << ran.out;
  const std::string image = std::to_string(imageOffset);
  EXPECT_EQ(said[0],
            "the original stops at offset " + image + ": tag header needs 8 bytes, 5 present");
  EXPECT_EQ(said[1], "left out step 3 (mouse-down at offset " + std::to_string(cutOffset) +
                         ") with TAG_CURSOR 1 at offset " + std::to_string(cursorOffset) +
                         ": TAG_CURSOR 1 is not followed by a mouse tag naming it");
  repaired = vcs::ReadFile(dir + "/repaired.vcs");
  ASSERT_TRUE(repaired.ok) << repaired.error;
  EXPECT_TRUE(vcs::Verify(repaired).ok());
  EXPECT_EQ(repaired.tags.size(), 4u);  // image, screenshot, frame, TAG_END

  // A sound file is copied whole.
  ran = Run("repair sound.vcs copy.vcs");
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "sound.vcs is whole: " + std::to_string(file.tags.size() - 1) +
                         " tags copied to copy.vcs\n");
  EXPECT_EQ(Slurp(dir + "/copy.vcs"), original);
}

// An output that is the input, by name, through a link or inside the
// folder a subcommand writes into, is refused before anything is written.
TEST_F(InspectorCommand, NeverWritesOverItsInput) {
  fs::create_symlink("sound.vcs", dir + "/symlink.vcs");
  fs::create_hard_link(dir + "/sound.vcs", dir + "/hardlink.vcs");
  fs::create_directories(dir + "/images");
  fs::create_hard_link(dir + "/sound.vcs", dir + "/images/image-2.png");
  fs::create_directories(dir + "/steps");
  fs::create_symlink("../sound.vcs", dir + "/steps/step-0002-at-472-screenshot.png");
  fs::create_directories(dir + "/sheet");
  Spit(dir + "/sheet/contact-sheet.png", original);
  struct Case {
    const char* args;
    const char* output;  // as the line names it
    const char* input;
  };
  const Case cases[] = {
      {"repair sound.vcs sound.vcs", "sound.vcs", "sound.vcs"},
      {"repair sound.vcs -o ./sound.vcs", "./sound.vcs", "sound.vcs"},
      {"repair sound.vcs symlink.vcs", "symlink.vcs", "sound.vcs"},
      {"repair symlink.vcs hardlink.vcs", "hardlink.vcs", "symlink.vcs"},
      {"html sound.vcs -o sound.vcs", "sound.vcs", "sound.vcs"},
      {"html hardlink.vcs -o symlink.vcs", "symlink.vcs", "hardlink.vcs"},
      {"extract sound.vcs images", "images/image-2.png", "sound.vcs"},
      {"render sound.vcs steps", "steps/step-0002-at-472-screenshot.png", "sound.vcs"},
      {"render sheet/contact-sheet.png sheet", "sheet/contact-sheet.png",
       "sheet/contact-sheet.png"},
  };
  // Standard output appended to the input: Run sends it to a file of its
  // own, so the shell does it here.
  for (const char* run : {"repair sound.vcs -o - >>sound.vcs", "html sound.vcs -o - >>sound.vcs"}) {
    SCOPED_TRACE(run);
    std::string command = "cd '" + dir + "' && '" + VCS_INSPECT + "' " + run + " 2>.said";
    EXPECT_EQ(WEXITSTATUS(system(command.c_str())), 2);
    EXPECT_EQ(Text(Slurp(dir + "/.said")),
              "vcs-inspect: standard output is the input sound.vcs; it is not written over\n");
    EXPECT_EQ(Slurp(dir + "/sound.vcs"), original);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Ran ran = Run(c.args);
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.err, std::string("vcs-inspect: ") + c.output + " is the input " + c.input +
                           "; it is not written over\n");
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(Slurp(dir + "/sound.vcs"), original);
    EXPECT_EQ(Slurp(dir + "/sheet/contact-sheet.png"), original);
  }
  // Nothing else was written either.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/images"), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/steps"), fs::directory_iterator()), 1);
  // Beside the input, in the same folder, is not the input.
  Ran ran = Run("render sound.vcs .");
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Slurp(dir + "/sound.vcs"), original);
}

// Outputs are made under a temporary name and renamed: a run that fails
// leaves the earlier output as it was, and no temporary file.
TEST_F(InspectorCommand, AFailedRunLeavesTheEarlierOutput) {
  ASSERT_EQ(Run("render sound.vcs steps").status, 0);
  ASSERT_EQ(Run("html sound.vcs -o page.html").status, 0);
  std::vector<std::string> before;
  for (const auto& entry : fs::directory_iterator(dir + "/steps"))
    before.push_back(entry.path().filename().string());
  std::sort(before.begin(), before.end());
  const Bytes sheet = Slurp(dir + "/steps/contact-sheet.png");
  const Bytes page = Slurp(dir + "/page.html");
  // The next render cannot put its third step in place: a folder holds
  // its name.
  const std::string third = dir + "/steps/" + before[2];
  fs::remove(third);
  fs::create_directory(third);
  Ran ran = Run("render flip.vcs steps");
  EXPECT_EQ(ran.status, 2) << ran.err;
  EXPECT_NE(ran.err.find("vcs-inspect: cannot write " + std::string("steps/") + before[2]),
            std::string::npos)
      << ran.err;
  EXPECT_EQ(Slurp(dir + "/steps/contact-sheet.png"), sheet);
  std::vector<std::string> after;
  for (const auto& entry : fs::directory_iterator(dir + "/steps"))
    after.push_back(entry.path().filename().string());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
  // A page that cannot replace its target leaves none of itself behind.
  fs::remove(third);
  fs::create_directories(dir + "/page.html.d/page.html");
  ran = Run("html sound.vcs -o page.html.d");
  EXPECT_EQ(ran.status, 2) << ran.err;
  EXPECT_EQ(Slurp(dir + "/page.html"), page);
  size_t others = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    others += entry.path().filename().string().find(".tmp-") != std::string::npos;
  EXPECT_EQ(others, 0u);
}

TEST_F(InspectorCommand, UsageErrorsNameTheBadArgument) {
  struct Case {
    const char* args;
    const char* said;  // the first line on standard error
  };
  const Case cases[] = {
      {"html sound.vcs out.html",
       "vcs-inspect html: unexpected argument 'out.html'; the output is named with -o OUT"},
      {"html sound.vcs", "vcs-inspect html: missing -o OUT"},
      {"html sound.vcs -o", "vcs-inspect html: -o needs a file name (- for standard output)"},
      {"html sound.vcs -o a.html -o b.html", "vcs-inspect html: -o is given twice"},
      {"extract sound.vcs", "vcs-inspect extract: missing DIR"},
      {"verify a b", "vcs-inspect verify: unexpected argument 'b'"},
      {"verify", "vcs-inspect verify: missing FILE"},
      {"dump --frob sound.vcs", "vcs-inspect dump: unknown option '--frob'"},
      {"render sound.vcs -o steps", "vcs-inspect render: unknown option '-o'"},
      {"repair sound.vcs a.vcs -o b.vcs", "vcs-inspect repair: unexpected argument 'a.vcs'"},
      {"frobnicate sound.vcs", "vcs-inspect: unknown subcommand 'frobnicate'"},
      {"", "vcs-inspect: no subcommand given"},
  };
  // In "verify a b" neither file exists, yet the complaint is about the argument: the command line
  // is checked before a file is opened.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Ran ran = Run(c.args);
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.out, "");
    std::vector<std::string> err = Lines(ran.err);
    ASSERT_GE(err.size(), 2u) << ran.err;
    EXPECT_EQ(err[0], c.said);
    EXPECT_EQ(err[1].rfind("usage: vcs-inspect ", 0), 0u) << err[1];
  }
  // Nothing was written by the calls that were refused.
  EXPECT_FALSE(fs::exists(dir + "/out.html"));
  EXPECT_FALSE(fs::exists(dir + "/a.html"));
  EXPECT_FALSE(fs::exists(dir + "/b.vcs"));
}

TEST_F(InspectorCommand, EverySubcommandHasItsHelp) {
  for (const char* sub : {"dump", "verify", "extract", "render", "html", "repair"}) {
    SCOPED_TRACE(sub);
    // Help is given with or without a FILE, so the check that reports an absent FILE must not come
    // first.
    for (const char* where : {" --help", " sound.vcs --help", " -h"}) {
      Ran ran = Run(std::string(sub) + where);
      EXPECT_EQ(ran.status, 0);
      EXPECT_EQ(ran.err, "");
      EXPECT_EQ(ran.out.rfind(std::string("usage: vcs-inspect ") + sub + " FILE", 0), 0u)
          << ran.out;
      EXPECT_NE(ran.out.find("exit status, the same for every subcommand:\n"
                             "  0  the file is sound\n"
                             "  1  the file is damaged: anything verify calls an error, a bad "
                             "PNG stream included\n"
                             "  2  usage or I/O problem\n"
                             "  3  the file is cut short, everything before the cut sound\n"),
                std::string::npos)
          << ran.out;
    }
  }
  Ran ran = Run("--help");
  EXPECT_EQ(ran.status, 0);
  for (const char* sub : {"dump FILE", "verify FILE", "extract FILE DIR", "render FILE DIR",
                          "html FILE -o OUT", "repair FILE OUT", "SUBCOMMAND --help"})
    EXPECT_NE(ran.out.find(std::string("vcs-inspect ") + sub), std::string::npos) << sub;
}

TEST_F(InspectorCommand, DashOWritesToStandardOutput) {
  Ran page = Run("html sound.vcs -o -");
  EXPECT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(page.err, "");
  // The same page written to a file is the reference, so the two ways of writing must agree byte
  // for byte.
  ASSERT_EQ(Run("html sound.vcs -o page.html").status, 0);
  EXPECT_EQ(page.out, Text(Slurp(dir + "/page.html")));
  EXPECT_EQ(page.out.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_FALSE(fs::exists(dir + "/-"));

  // The repaired bytes on standard output; what was kept, and the verdict,
  // on standard error.
  Ran repaired = Run("repair cut.vcs -o -");
  EXPECT_EQ(repaired.status, 3) << repaired.err;
  ASSERT_EQ(Run("repair cut.vcs -o repaired.vcs").status, 3);
  EXPECT_EQ(repaired.out, Text(Slurp(dir + "/repaired.vcs")));
  EXPECT_NE(repaired.err.find("the original stops at offset " + std::to_string(cutOffset)),
            std::string::npos)
      << repaired.err;
  EXPECT_NE(repaired.err.find("standard output: the header, "), std::string::npos) << repaired.err;
  EXPECT_NE(repaired.err.find("vcs-inspect: cut.vcs is cut short"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir + "/-"));
}

TEST_F(InspectorCommand, OutputThatCannotBeWrittenIsAnIoProblem) {
  struct Case {
    const char* args;
    const char* said;
  };
  // The first two name a folder that does not exist; the last two ask for a folder where
  // sound.vcs, a file, already stands. For cut.vcs and flip.vcs the status would otherwise be 3
  // and 1.
  const Case cases[] = {
      {"html sound.vcs -o none/page.html", "vcs-inspect: cannot write none/page.html: "},
      {"repair cut.vcs none/repaired.vcs", "vcs-inspect: cannot write none/repaired.vcs: "},
      {"render sound.vcs sound.vcs", "vcs-inspect: cannot create sound.vcs: "},
      {"extract flip.vcs sound.vcs", "vcs-inspect: cannot create sound.vcs: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Ran ran = Run(c.args);
    // Not written outranks what the file is.
    EXPECT_EQ(ran.status, 2);
    // The added newline lets the first line match like the others: the message may stand on
    // whichever line, but must start it.
    EXPECT_NE(("\n" + ran.err).find(std::string("\n") + c.said), std::string::npos) << ran.err;
  }
  EXPECT_EQ(Slurp(dir + "/sound.vcs"), original);
}

// Step files of an earlier render would read as steps of this recording.
TEST_F(InspectorCommand, RenderRemovesTheStepFilesOfAnEarlierRenderAndNothingElse) {
  const std::string steps = dir + "/steps";
  fs::create_directories(steps + "/step-0098-at-7-text.png");  // a folder, kept
  // Names a render could have made: the step number has four digits or more, so 12345 counts too.
  const char* earlier[] = {"step-0099-at-1234-mouse-down.png", "step-12345-at-1-frame.png",
                           "contact-sheet.png"};
  // Near misses of the step name: a one-digit step number, a suffix, a prefix, a time that is not
  // a number, a capital in the last word. A looser pattern would delete files that render did not
  // make.
  const char* others[] = {"notes.txt",
                          "step-1-at-2-text.png",
                          "step-0001-at-20-screenshot.png.bak",
                          "my-step-0001-at-20-screenshot.png",
                          "step-0001-at-x-text.png",
                          "step-0001-at-20-Text.png"};
  for (const char* name : earlier) Spit(steps + "/" + name, {1, 2, 3});
  for (const char* name : others) Spit(steps + "/" + name, {1, 2, 3});
  Ran ran = Run("render sound.vcs steps");
  ASSERT_EQ(ran.status, 0) << ran.err;
  std::vector<std::string> listed = Lines(ran.out);
  std::vector<std::string> present;
  for (const auto& entry : fs::directory_iterator(steps))
    present.push_back(entry.path().filename().string());
  std::sort(present.begin(), present.end());
  std::vector<std::string> expected;
  for (const std::string& path : listed) expected.push_back(fs::path(path).filename().string());
  for (const char* name : others) expected.push_back(name);
  expected.push_back("step-0098-at-7-text.png");
  std::sort(expected.begin(), expected.end());
  // Equality catches both a stale step left behind and a foreign file deleted.
  EXPECT_EQ(present, expected);
  // contact-sheet.png is among the old names and the new ones, so its presence alone proves
  // nothing; the planted bytes must be gone.
  EXPECT_NE(Slurp(steps + "/contact-sheet.png"), (Bytes{1, 2, 3}));
  for (const char* name : others) EXPECT_EQ(Slurp(steps + "/" + name), (Bytes{1, 2, 3})) << name;
}

}  // namespace
