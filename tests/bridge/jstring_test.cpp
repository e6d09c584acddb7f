// Java strings to ANSI strings (the host's ANSI code page is UTF-8) and to
// UTF-16 copies.
#include <stdlib.h>

#include <memory>
#include <optional>

#include "bridge/JStringToAnsi.h"
#include "capture_test.h"
#include "platform/vdesk.h"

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

struct WideFree {
  void operator()(WCHAR* text) const { FreeWide(text); }
};
using Wide = std::unique_ptr<WCHAR, WideFree>;

// The copy with its terminator, as units; nullopt for no copy. `length` must
// leave the terminator out.
std::optional<std::u16string> CopyWide(jstring text) {
  size_t length = 99;
  Wide copy(CallNative([&] { return JStringToWide(text, &length); }));
  if (!copy) {
    EXPECT_EQ(length, 0u);
    return std::nullopt;
  }
  std::u16string units;
  for (size_t i = 0; i <= length; ++i) units += static_cast<char16_t>(copy.get()[i]);
  return units;
}

class JStringToWideTest : public ::testing::TestWithParam<std::u16string> {};

// Unit for unit, whatever the units are, and NUL-terminated after `length`.
TEST_P(JStringToWideTest, CopiesEveryUnit) {
  const std::u16string& input = GetParam();
  EXPECT_EQ(CopyWide(NewJavaString(input)), input + char16_t(0));
}

INSTANTIATE_TEST_SUITE_P(Cases, JStringToWideTest,
                         ::testing::Values(u"", u"C:\\Captures\\\u00c5sa.vcs", u"\U0001F600",
                                           std::u16string(u"a\0b", 3),
                                           std::u16string(u"x") + char16_t(0xD800)));

TEST(JStringToWide, NullStringOrNoMemoryGivesNull) {
  EXPECT_EQ(CopyWide(nullptr), std::nullopt);
  vdesk::FailNext(vdesk::Fault::HeapAlloc);
  EXPECT_EQ(CopyWide(NewJavaString(std::u16string(u"abc"))), std::nullopt);
  EXPECT_EQ(vdesk::FailedCount(vdesk::Fault::HeapAlloc), 1);
  vdesk::ClearFaults();
}

}  // namespace
}  // namespace capture::test
