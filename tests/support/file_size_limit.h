// The file system refuses bytes past a limit, as a full disk does: a
// process-wide file size limit, lifted again when the guard goes.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace capture::test {

class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    // The JVM already ignores SIGXFSZ in its own handler and checks that
    // nobody replaces it; only a process without one needs it ignored here.
    struct sigaction current = {};
    sigaction(SIGXFSZ, nullptr, &current);
    if (current.sa_handler == SIG_DFL) signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limit = saved;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  struct rlimit saved;
};

}  // namespace capture::test
