// The inspector's peak memory does not grow with the recording: every
// subcommand, run as a child on a recording of a few hundred megabytes of
// busy full-HD pictures, peaks well under 300 MB. Its peak is the child's
// own, as the kernel counts it (wait4's ru_maxrss).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr long LIMIT_KB = 300 * 1024;

struct Child {
  int status = -1;
  long peakKb = 0;
};

// Runs `args` with its output to `log`; its exit status and peak RSS.
Child RunChild(const std::vector<std::string>& args, const std::string& log) {
  Child child;
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    // A sanitizer build keeps up to 256 MB of freed blocks in quarantine on
    // purpose; a small one leaves the peak the inspector's own.
    const char* asan = getenv("ASAN_OPTIONS");
    std::string options =
        std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "quarantine_size_mb=16";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    child.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    child.peakKb = usage.ru_maxrss;  // kilobytes on Linux
  }
  return child;
}

class InspectorMemory : public testing::Test {
protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/vcs-memory-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    dir = pattern;
    recording = dir + "/busy.vcs";
    Child made = RunChild({VCS_GENERATE, recording, "1920", "1080", "200", "mixed", "few-steps"},
                          dir + "/generate.log");
    ASSERT_EQ(made.status, 0);
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }

  static std::string dir;
  static std::string recording;
};

std::string InspectorMemory::dir;
std::string InspectorMemory::recording;

TEST_F(InspectorMemory, EverySubcommandStaysUnderItsBound) {
  ASSERT_GT(fs::file_size(recording), uint64_t(150) << 20);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* wrote;  // a file the run makes, in the folder
  };
  const Case cases[] = {
      {"dump", {"dump", recording}, nullptr},
      {"verify", {"verify", recording}, nullptr},
      {"extract", {"extract", recording, dir + "/images"}, "images/image-1.png"},
      {"render", {"render", recording, dir + "/steps"}, "steps/contact-sheet.png"},
      {"html", {"html", recording, "-o", dir + "/page.html"}, "page.html"},
      {"repair", {"repair", recording, dir + "/copy.vcs"}, "copy.vcs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {VCS_INSPECT};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Child ran = RunChild(args, dir + "/" + c.name + ".log");
    EXPECT_EQ(ran.status, 0);
    EXPECT_GT(ran.peakKb, 0);
    EXPECT_LE(ran.peakKb, LIMIT_KB) << c.name << " peaked at " << ran.peakKb / 1024 << " MB";
    if (c.wrote) {
      EXPECT_TRUE(fs::exists(dir + "/" + c.wrote));
    }
    fs::remove_all(dir + "/images");
    fs::remove_all(dir + "/steps");
    fs::remove(dir + "/page.html");
  }
  // A streamed repair still copies every byte of a sound file.
  EXPECT_EQ(fs::file_size(dir + "/copy.vcs"), fs::file_size(recording));
}

}  // namespace
