// A scratch folder of the test's own, for tests with or without the library.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace capture::test {

// A new folder in the test's temporary directory, removed with everything
// left in it when the object goes. `path` is empty when it could not be made.
class ScratchFolder {
public:
  explicit ScratchFolder(const std::string& prefix) {
    std::string pattern = ::testing::TempDir() + prefix + "-XXXXXX";
    if (mkdtemp(&pattern[0]) != nullptr) path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string File(const std::string& name) const { return path + "/" + name; }

  std::string path;
};

}  // namespace capture::test
