// VException: the formatted text the capturers throw and their callers log.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "bridge/VException.h"

namespace {

// Checks that VException formats its text like printf, cuts it at a fixed length and gives each
// copy its own storage.
TEST(VException, CarriesItsFormattedMessage) {
  try {
    throw VException("Writing %s Tag Failed", "MouseMove");
  } catch (const VException& failure) {
    EXPECT_STREQ(failure.GetMessage(), "Writing MouseMove Tag Failed");
    return;
  }
  FAIL() << "not caught";
}

TEST(VException, MessageIsCutTo1023Characters) {
  // Longer than the limit, so the constructor has to shorten the text: 977 of the 2000 characters
  // are lost.
  std::string text(2000, 'x');
  VException failure("%s", text.c_str());
  EXPECT_EQ(std::string(failure.GetMessage()), text.substr(0, 1023));
}

TEST(VException, CopyOwnsItsOwnText) {
  VException* original = new VException("Writing Screenshot Tag Failed");
  VException copy(*original);
  EXPECT_NE(copy.GetMessage(), original->GetMessage());
  // Deleted before the copy is read, so a copy that shared the original's buffer would be left
  // with a dangling pointer.
  delete original;
  EXPECT_STREQ(copy.GetMessage(), "Writing Screenshot Tag Failed");
}

}  // namespace
