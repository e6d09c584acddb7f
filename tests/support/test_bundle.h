// Texts the Java VResourceManager serves while a TestBundle lives; every
// look-up counts as JavaCalls "ResourceBundle:<key>".
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "jni_helpers.h"

namespace capture::test {

class TestBundle {
public:
  // Keys not in `texts` have no text (getString answers null).
  explicit TestBundle(std::initializer_list<std::pair<std::string, std::string>> texts = {});
  ~TestBundle();
  TestBundle(const TestBundle&) = delete;
  TestBundle& operator=(const TestBundle&) = delete;

  void Put(const std::string& key, const std::string& text);

private:
  GlobalRef bundle;
  GlobalRef previous;
};

}  // namespace capture::test
