// Java strings to ANSI strings; the host's ANSI code page is UTF-8.
#include <stdlib.h>

#include <memory>
#include <optional>

#include "bridge/JStringToAnsi.h"
#include "capture_test.h"

namespace capture::test {
namespace {

// Converts Java strings through JStringToAnsi and compares the bytes with the expected UTF-8.
// Convert makes the call inside CallNative, hands the returned buffer to an Ansi pointer, whose
// deleter gives it back through FreeAnsi, and copies the text out before that happens. A null
// result becomes nullopt, which keeps it apart from an empty string.
struct AnsiFree {
  void operator()(char* text) const { FreeAnsi(text); }
};
using Ansi = std::unique_ptr<char, AnsiFree>;

std::optional<std::string> Convert(jstring text) {
  Ansi converted(CallNative([&] { return JStringToAnsi(text); }));
  if (!converted) return std::nullopt;
  return std::string(converted.get());
}

struct ConversionCase {
  const char* name;
  std::u16string input;
  std::optional<std::string> expected;
};

void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

std::string Repeat(const std::string& unit, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += unit;
  return text;
}

class JStringToAnsiTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(JStringToAnsiTest, Converts) {
  const ConversionCase& c = GetParam();
  EXPECT_EQ(Convert(NewJavaString(c.input)), c.expected);
}

// An empty input is expected to give null, not an empty buffer. U+20AC takes three bytes, so 1000
// of them make 3000; a surrogate pair joins into one four-byte sequence, while a lone half becomes
// EF BF BD. That literal is split before b because the hex escape would swallow the b as another
// digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, JStringToAnsiTest,
    ::testing::Values(
        ConversionCase{"Empty", u"", std::nullopt}, ConversionCase{"Ascii", u"abc", "abc"},
        ConversionCase{"TwoByteCharacters", u"caf\u00e9 \u00fc", "caf\xc3\xa9 \xc3\xbc"},
        // Every unit takes three bytes: a buffer of two bytes a unit would cut it.
        ConversionCase{"ManyThreeByteCharacters", std::u16string(1000, u'\u20ac'),
                       Repeat("\xe2\x82\xac", 1000)},
        ConversionCase{"SingleThreeByteCharacter", u"\u4e2d", "\xe4\xb8\xad"},
        ConversionCase{"SurrogatePair", u"\U0001F600", "\xf0\x9f\x98\x80"},
        ConversionCase{"UnpairedHighSurrogateReplaced",
                       std::u16string(u"a") + char16_t(0xD800) + u"b",
                       "a\xef\xbf\xbd"
                       "b"},
        ConversionCase{"UnpairedLowSurrogateAtEndReplaced", std::u16string(u"x") + char16_t(0xDC00),
                       "x\xef\xbf\xbd"},
        ConversionCase{"LongWindowsPath", u"C:\\Users\\\u00c5sa\\Captures\\capture-0001.vcs",
                       "C:\\Users\\\xc3\x85sa\\Captures\\capture-0001.vcs"}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

TEST(JStringToAnsi, NullStringGivesNull) { EXPECT_EQ(Convert(nullptr), std::nullopt); }

TEST(JStringToAnsi, ResultIsTerminatedRightAfterTheBytes) {
  Ansi converted(CallNative([] { return JStringToAnsi(NewJavaString(std::u16string(u"abc"))); }));
  ASSERT_NE(converted, nullptr);
  // Reads four bytes, one past the text, so the comparison includes the terminator; the null check
  // has to come first.
  EXPECT_EQ(std::string(converted.get(), 4), std::string("abc\0", 4));
}

}  // namespace
}  // namespace capture::test
