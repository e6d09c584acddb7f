// Without a JVM the library's log lines go to stderr; they are not what a
// benchmark measures.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

class QuietStderr {
public:
  QuietStderr() : saved(dup(STDERR_FILENO)) {
    fflush(stderr);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    close(null);
  }
  ~QuietStderr() {
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
  }

private:
  int saved;
};
