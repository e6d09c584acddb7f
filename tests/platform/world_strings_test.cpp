// Code page conversions, bounded copies and the process heap, as the
// library's string and buffer code uses them.
#include "platform/vdesk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reset runs before each test, and before each row of the parameterized suites derived from this
// fixture, so no test may count on state that an earlier one set up.
class CoreStrings : public ::testing::Test {
protected:
  void SetUp() override { vdesk::Reset(); }
};

// Takes the size explicitly because converted text may hold a null or lack one. The
// ascii_terminated row, for example, compares four bytes, "abc" and its terminator, which a plain
// C string comparison would cut to three.
std::string Bytes(const char* data, int size) { return std::string(data, data + size); }

// ---- WideCharToMultiByte ----

struct ToMultiByteCase {
  const char* name;
  std::u16string input;
  bool nullTerminated;  // pass -1 and let the call find the end
  int outSize;          // 0: ask for the needed size
  int result;
  DWORD error;        // checked when result is 0
  std::string bytes;  // checked when result > 0 and outSize > 0
};

class ToMultiByte : public CoreStrings, public ::testing::WithParamInterface<ToMultiByteCase> {};

TEST_P(ToMultiByte, ConvertsAsWindowsUtf8) {
  const ToMultiByteCase& c = GetParam();
  // Each row runs under both code pages with the same expected bytes, so CP_ACP has to behave
  // exactly as UTF-8 here.
  for (UINT codePage : {static_cast<UINT>(CP_ACP), static_cast<UINT>(CP_UTF8)}) {
    SCOPED_TRACE(codePage);
    // Four guard bytes follow the size given to the call. No expected output contains 0x7F, so a
    // changed guard can only mean a write past the limit.
    std::vector<char> out(c.outSize + 4, '\x7F');
    // Cleared on each pass, so an error left by the previous code page cannot satisfy the check
    // below.
    SetLastError(0);
    // With -1 the terminator is converted and counted too, so "abc" gives 4. With an explicit
    // count it gives 3 and no terminator is written.
    int count = c.nullTerminated ? -1 : static_cast<int>(c.input.size());
    int result =
        WideCharToMultiByte(codePage, 0, c.input.c_str(), count,
                            c.outSize > 0 ? out.data() : nullptr, c.outSize, nullptr, nullptr);
    EXPECT_EQ(c.result, result);
    if (result == 0) {
      EXPECT_EQ(c.error, GetLastError());
    }
    // A size query returns a positive count but writes nothing, so the bytes are compared only
    // when a buffer was passed.
    if (result > 0 && c.outSize > 0) {
      EXPECT_EQ(c.bytes, Bytes(out.data(), result));
    }
    // Nothing is written past the buffer the caller gave.
    for (size_t i = c.outSize; i < out.size(); ++i) EXPECT_EQ('\x7F', out[i]) << i;
  }
}

// One character above U+FFFF, stored as the two units 0xD83D 0xDE00. It becomes four UTF-8 bytes,
// not two times three.
const std::u16string PAIR = u"\U0001F600";
const std::u16string UNPAIRED_HIGH = {0xD800, u'a'};
const std::u16string UNPAIRED_LOW = {0xDC00};
const std::u16string HIGH_AT_END = {u'a', 0xD83D};
// The halves of PAIR in reverse order. Neither completes the other, so each becomes its own
// three-byte replacement, six bytes in all.
const std::u16string SWAPPED_PAIR = {0xDE00, 0xD83D};

// A count of zero is an error, while an empty string passed with -1 still converts its terminator
// and returns 1. size_query_pair needs 4 bytes for the pair plus 1 for the terminator. The
// replacement bytes and the "a" after them are separate literals because a hex escape takes in
// every hex digit that follows, and "a" is one.
INSTANTIATE_TEST_SUITE_P(
    Table, ToMultiByte,
    ::testing::Values(
        ToMultiByteCase{"empty_count_zero", u"", false, 16, 0, ERROR_INVALID_PARAMETER, ""},
        ToMultiByteCase{"empty_terminated", u"", true, 16, 1, 0, std::string(1, '\0')},
        ToMultiByteCase{"ascii", u"abc", false, 16, 3, 0, "abc"},
        ToMultiByteCase{"ascii_terminated", u"abc", true, 16, 4, 0, std::string("abc\0", 4)},
        ToMultiByteCase{"latin", u"d\u00e9j\u00e0", false, 16, 6, 0, "d\xC3\xA9j\xC3\xA0"},
        ToMultiByteCase{"euro", u"\u20ac", false, 16, 3, 0, "\xE2\x82\xAC"},
        ToMultiByteCase{"surrogate_pair", PAIR, false, 16, 4, 0, "\xF0\x9F\x98\x80"},
        ToMultiByteCase{"unpaired_high", UNPAIRED_HIGH, false, 16, 4, 0,
                        "\xEF\xBF\xBD"
                        "a"},
        ToMultiByteCase{"unpaired_low", UNPAIRED_LOW, false, 16, 3, 0, "\xEF\xBF\xBD"},
        ToMultiByteCase{"high_at_end", HIGH_AT_END, false, 16, 4, 0, "a\xEF\xBF\xBD"},
        ToMultiByteCase{"swapped_pair", SWAPPED_PAIR, false, 16, 6, 0, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        ToMultiByteCase{"size_query", u"a\u20ac", false, 0, 4, 0, ""},
        ToMultiByteCase{"size_query_pair", PAIR, true, 0, 5, 0, ""},
        ToMultiByteCase{"too_small", u"abc", false, 2, 0, ERROR_INSUFFICIENT_BUFFER, ""},
        ToMultiByteCase{"no_room_for_terminator", u"abc", true, 3, 0, ERROR_INSUFFICIENT_BUFFER,
                        ""},
        // A character is never split across the end of the buffer.
        ToMultiByteCase{"multibyte_does_not_fit", u"a\u20ac", false, 3, 0,
                        ERROR_INSUFFICIENT_BUFFER, ""},
        ToMultiByteCase{"exact_fit", u"a\u20ac", false, 4, 4, 0, "a\xE2\x82\xAC"}),
    [](const ::testing::TestParamInfo<ToMultiByteCase>& info) {
      // The row name becomes part of the test's name, so it must be unique within the table and
      // use only letters, digits and underscores.
      return std::string(info.param.name);
    });

// The library converts n units into 2n bytes: what does not fit fails
// instead of being cut.
TEST_F(CoreStrings, TwoBytesPerUnitIsTooSmallForThreeByteCharacters) {
  const std::u16string text = u"\u20ac\u20ac";
  std::vector<char> out(2 * text.size() + 1);
  // Two units allow 2 * 2 = 4 bytes, but two euro signs need 3 + 3 = 6. The result is 0, not 3 for
  // the one character that would have fitted.
  EXPECT_EQ(0, WideCharToMultiByte(CP_ACP, 0, text.c_str(), 2, out.data(), 4, nullptr, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
}

TEST_F(CoreStrings, WideToMultiByteRejectsWhatUtf8Forbids) {
  const WCHAR text[] = u"ab";
  char out[8];
  BOOL used = FALSE;
  // Each row departs from a valid call in one argument, so the error can be traced to that
  // argument. An unknown flag has its own error code, and the other three report an invalid
  // parameter.
  struct Bad {
    const char* name;
    UINT codePage;
    DWORD flags;
    LPCCH defaultChar;
    LPBOOL usedDefault;
    DWORD error;
  } cases[] = {
      {"default_char", CP_UTF8, 0, "?", nullptr, ERROR_INVALID_PARAMETER},
      {"used_default", CP_ACP, 0, nullptr, &used, ERROR_INVALID_PARAMETER},
      {"unknown_flag", CP_UTF8, 0x400, nullptr, nullptr, ERROR_INVALID_FLAGS},
      {"other_code_page", 1252, 0, nullptr, nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(
        0, WideCharToMultiByte(c.codePage, c.flags, text, 2, out, 8, c.defaultChar, c.usedDefault));
    EXPECT_EQ(c.error, GetLastError());
  }
  const WCHAR unpaired[] = {0xD800, 0};
  // Without this flag an unpaired surrogate is replaced and the call succeeds, as the
  // unpaired_high row shows. With it the whole call fails.
  EXPECT_EQ(
      0, WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, unpaired, 1, out, 8, nullptr, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION), GetLastError());
}

// ---- MultiByteToWideChar ----

struct ToWideCase {
  const char* name;
  std::string input;
  // Counted in WCHARs, not bytes, as is the result. Zero asks for the needed size.
  int outSize;
  int result;
  DWORD error;
  std::u16string units;
};

class ToWide : public CoreStrings, public ::testing::WithParamInterface<ToWideCase> {};

TEST_P(ToWide, ConvertsAsWindowsUtf8) {
  const ToWideCase& c = GetParam();
  // Two guard units follow the usable part, and 0x7777 appears in no expected output.
  std::vector<WCHAR> out(c.outSize + 2, 0x7777);
  SetLastError(0);
  // The length is always explicit, so no terminator is converted, and the empty row passes a
  // length of 0, which is an error.
  int result = MultiByteToWideChar(CP_UTF8, 0, c.input.data(), static_cast<int>(c.input.size()),
                                   c.outSize > 0 ? out.data() : nullptr, c.outSize);
  EXPECT_EQ(c.result, result);
  if (result == 0) {
    EXPECT_EQ(c.error, GetLastError());
  }
  if (result > 0 && c.outSize > 0) {
    EXPECT_EQ(c.units, std::u16string(out.data(), out.data() + result));
  }
  for (size_t i = c.outSize; i < out.size(); ++i) EXPECT_EQ(0x7777, out[i]);
}

const char16_t FFFD = 0xFFFD;

// The number of replacements depends on how far a sequence was valid. E2 82 is a correct start cut
// short and gives one. In ED A0 80 and F4 90 80 80 the second byte already rules the sequence out,
// so each byte gives its own. In pair_does_not_fit, 1 + 2 units are needed and 2 are offered, and
// the call fails rather than store half a pair.
INSTANTIATE_TEST_SUITE_P(
    Table, ToWide,
    ::testing::Values(
        ToWideCase{"empty", "", 8, 0, ERROR_INVALID_PARAMETER, u""},
        ToWideCase{"ascii", "abc", 8, 3, 0, u"abc"},
        ToWideCase{"latin", "\xC3\xA9", 8, 1, 0, u"\u00e9"},
        ToWideCase{"four_bytes_to_pair", "\xF0\x9F\x98\x80", 8, 2, 0, u"\U0001F600"},
        ToWideCase{"lone_continuation",
                   "a\x80"
                   "b",
                   8, 3, 0, std::u16string{u'a', FFFD, u'b'}},
        ToWideCase{"overlong_nul", "\xC0\x80", 8, 2, 0, std::u16string{FFFD, FFFD}},
        ToWideCase{"truncated_is_one_replacement",
                   "\xE2\x82"
                   "a",
                   8, 2, 0, std::u16string{FFFD, u'a'}},
        ToWideCase{"encoded_surrogate", "\xED\xA0\x80", 8, 3, 0, std::u16string{FFFD, FFFD, FFFD}},
        ToWideCase{"above_unicode", "\xF4\x90\x80\x80", 8, 4, 0,
                   std::u16string{FFFD, FFFD, FFFD, FFFD}},
        ToWideCase{"size_query", "a\xF0\x9F\x98\x80", 0, 3, 0, u""},
        ToWideCase{"pair_does_not_fit", "a\xF0\x9F\x98\x80", 2, 0, ERROR_INSUFFICIENT_BUFFER, u""}),
    [](const ::testing::TestParamInfo<ToWideCase>& info) { return std::string(info.param.name); });

TEST_F(CoreStrings, StrictMultiByteFailsOnInvalidInput) {
  WCHAR out[8];
  // Without the flag a stray 0x80 turns into U+FFFD, as in the lone_continuation row. Here it
  // makes the whole call return 0.
  EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\x80", 2, out, 8));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION), GetLastError());
  EXPECT_EQ(2, MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "ab", 2, out, 8));
}

TEST_F(CoreStrings, RoundTripKeepsEveryPlane) {
  // The characters sit around the points where the UTF-8 length changes: U+07FF is the last with
  // two bytes, U+0800 the first with three, U+10000 the first with four. The last two take two
  // units each, so the text has 10 units and 21 bytes.
  const std::u16string text = u"A\u00ff\u0100\u07ff\u0800\uffee\U00010000\U0010FFFF";
  int bytes = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr,
                                  0, nullptr, nullptr);
  ASSERT_EQ(1 + 2 + 2 + 2 + 3 + 3 + 4 + 4, bytes);
  std::vector<char> utf8(bytes);
  // The buffer has exactly the size the query returned, so the query and the conversion must agree
  // to the byte.
  ASSERT_EQ(bytes, WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()),
                                       utf8.data(), bytes, nullptr, nullptr));
  std::vector<WCHAR> back(text.size());
  ASSERT_EQ(static_cast<int>(text.size()),
            MultiByteToWideChar(CP_ACP, 0, utf8.data(), bytes, back.data(),
                                static_cast<int>(back.size())));
  EXPECT_EQ(text, std::u16string(back.begin(), back.end()));
}

// ---- lstrcpynA ----

TEST_F(CoreStrings, LstrcpynCopiesAtMostMaxMinusOneAndTerminates) {
  // max includes the terminator: 6 holds all of "hello", 5 leaves "hell", and 1 leaves room for
  // the terminator alone.
  struct Case {
    const char* source;
    int max;
    const char* expected;
  } cases[] = {{"hello", 10, "hello"},
               {"hello", 6, "hello"},
               {"hello", 5, "hell"},
               {"hello", 1, ""},
               {"", 4, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max);
    // Must stay larger than the greatest max in the table, since out[c.max] is read below.
    char out[16];
    memset(out, 'x', sizeof out);
    EXPECT_EQ(out, lstrcpynA(out, c.source, c.max));
    EXPECT_STREQ(c.expected, out);
    EXPECT_EQ('x', out[c.max]);  // nothing beyond the limit
  }
}

// ---- Heap ----

TEST_F(CoreStrings, HeapZeroesOnRequestAndRefusesBadFrees) {
  // Later counts are compared with this value rather than with zero, so blocks that already exist
  // do not matter.
  size_t before = vdesk::HeapBlockCount();
  unsigned char* block =
      static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 4096));
  ASSERT_NE(nullptr, block);
  // ASSERT stops at the first wrong byte instead of reporting up to 4096 of them.
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(0, block[i]) << i;
  EXPECT_EQ(before + 1, vdesk::HeapBlockCount());
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, block));
  EXPECT_EQ(before, vdesk::HeapBlockCount());
  // A second free of the same block is refused instead of corrupting memory.
  EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, block));
  // The address of a local variable never came from HeapAlloc, so freeing it must be refused as
  // well.
  int local = 0;
  EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, &local));
}

TEST_F(CoreStrings, HeapSinceMarkCountsTheBlocksGivenOutAndTheLargest) {
  HANDLE heap = GetProcessHeap();
  void* before = HeapAlloc(heap, 0, 5000);
  vdesk::MarkHeap();
  EXPECT_EQ(vdesk::HeapSinceMark().blocks, 0u);
  EXPECT_EQ(vdesk::HeapSinceMark().largest, 0u);
  void* a = HeapAlloc(heap, 0, 300);
  void* b = HeapAlloc(heap, HEAP_ZERO_MEMORY, 1200);
  HeapFree(heap, 0, b);
  void* c = HeapAlloc(heap, 0, 40);
  // A refused allocation gave nothing out.
  vdesk::FailNext(vdesk::Fault::HeapAlloc, 1);
  EXPECT_EQ(HeapAlloc(heap, 0, 9000), nullptr);
  // Freed blocks still count: the use is what was given out, not what is held.
  EXPECT_EQ(vdesk::HeapSinceMark().blocks, 3u);
  EXPECT_EQ(vdesk::HeapSinceMark().largest, 1200u);
  vdesk::MarkHeap();
  EXPECT_EQ(vdesk::HeapSinceMark().blocks, 0u);
  for (void* block : {before, a, c}) HeapFree(heap, 0, block);
}

TEST_F(CoreStrings, HeapAllocFaultReturnsNullOnlyForThePlannedCalls) {
  // The plan lets one call through, fails one and is then used up, so the third allocation
  // succeeds again.
  vdesk::FailNext(vdesk::Fault::HeapAlloc, 1, 1);
  void* first = HeapAlloc(GetProcessHeap(), 0, 16);
  void* second = HeapAlloc(GetProcessHeap(), 0, 16);
  void* third = HeapAlloc(GetProcessHeap(), 0, 16);
  EXPECT_NE(nullptr, first);
  EXPECT_EQ(nullptr, second);
  EXPECT_NE(nullptr, third);
  HeapFree(GetProcessHeap(), 0, first);
  HeapFree(GetProcessHeap(), 0, third);
}

}  // namespace
