// Capture events and statuses as the Java side receives them, and the
// localized-string cache.
#include <string.h>

#include "bridge/VCaptureEvents.h"
#include "bridge/VResourceManager.h"
#include "capture_test.h"

namespace capture::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Sends capture events and status values through the native bridge and checks what arrives in
// Java, then checks the text cache behind VResourceManager::GetString. Calls into the library run
// inside CallNative, while a collector or TestBundle made beforehand records events and log lines
// or supplies the texts. The cache tests count look-ups on the Java side: a text that was found is
// fetched once and keeps its pointer, while a missing one is asked for again.
TEST(CaptureEventTest, EachStateReachesJavaWithTheManagerAsSource) {
  EventCollector events;
  for (int32_t state = 0; state < 3; state++) {
    // Each argument starts from a different base, so swapped or mixed-up arguments would change
    // the record.
    CallNative([&] { FireCaptureEvent(state, 10 + state, 100 + state, 1000 + state); });
  }
  EXPECT_THAT(events.Events(), ElementsAre(CaptureEventRecord{0, 10, 100, 1000, true},
                                           CaptureEventRecord{1, 11, 101, 1001, true},
                                           CaptureEventRecord{2, 12, 102, 1002, true}));
}

TEST(CaptureEventTest, NegativeTimesArriveAsTheirBitPatterns) {
  EventCollector events;
  // The smallest int32_t, written as a subtraction because 2147483648 does not fit in an int.
  CallNative([] { FireCaptureEvent(STATE_IDLE, 0, 0, -2147483647 - 1); });
  // ASSERT rather than EXPECT: with no event the index in the next check would run past the end.
  ASSERT_EQ(events.Events().size(), 1u);
  EXPECT_EQ(events.Events()[0].elapsedTime, -2147483647 - 1);
}

TEST(CaptureEventTest, StatusConstantsByIndex) {
  // The order matters: the position in this table is both the native status and the ordinal
  // expected of the Java constant.
  const char* names[] = {"STOPPED", "CANCELLED", "FAILED"};
  for (int32_t status = 0; status < 3; status++) {
    jobject constant = CallNative([&] { return ToJavaStatus(status); });
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(CallInt(constant, "ordinal", "()I"), status);
    jstring name = static_cast<jstring>(CallObject(constant, "name", "()Ljava/lang/String;"));
    EXPECT_EQ(ToUtf8(name), names[status]);
  }
}

// A native frame holds 16 local references; thousands of events inside one
// must not run it over (the harness counts the references of the call).
TEST(CaptureEventTest, ManyEventsInOneNativeCallLeaveNoLocalReferences) {
  EventCollector events;
  LogCollector log;
  CallNative([] {
    // i % 3 keeps the state within 0 to 2, the states sent one by one in the first test.
    for (int i = 0; i < 3000; i++) FireCaptureEvent(i % 3, i, i, i);
  });
  // Without this check a harness that counted nothing would pass the upper limit below.
  EXPECT_GT(LocalRefPeak(), 0) << "none of the events' local references were counted";
  EXPECT_LE(LocalRefPeak(), kNativeFrameCapacity);
  EXPECT_EQ(events.Events().size(), 3000u);
  EXPECT_THAT(log.Lines(), IsEmpty());
}

class ResourceManagerTest : public ::testing::Test {
protected:
  // The returned pointer is used after the native call has ended, so the text must belong to the
  // manager and not to that call.
  const char* Get(const char* key) {
    return CallNative([&] { return VResourceManager::Instance().GetString(key); });
  }
};

TEST_F(ResourceManagerTest, SecondLookUpMakesNoJavaCallAndGivesTheSamePointer) {
  TestBundle bundle({{"capture.VCaptureManager.slideToolTip", "Capture: %d slide"}});
  const char* first = Get("capture.VCaptureManager.slideToolTip");
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "Capture: %d slide");
  EXPECT_EQ(JavaCalls::Count("ResourceBundle:capture.VCaptureManager.slideToolTip"), 1);

  CountingJavaVM counting(Vm());
  // Gives the library a VM that counts calls, so that a cached look-up can be shown to make none
  // at all.
  JNI_OnLoad(counting.vm(), nullptr);
  const char* second = Get("capture.VCaptureManager.slideToolTip");
  // Puts the real VM back before the checks, since counting lives only until the end of this test.
  JNI_OnLoad(Vm(), nullptr);
  EXPECT_EQ(second, first);
  EXPECT_EQ(counting.Total(), 0);
  EXPECT_EQ(JavaCalls::Count("ResourceBundle:capture.VCaptureManager.slideToolTip"), 1);
}

TEST_F(ResourceManagerTest, CachedTextOutlivesAChangeOnTheJavaSide) {
  TestBundle bundle({{"k", "before"}});
  const char* first = Get("k");
  bundle.Put("k", "after");
  EXPECT_STREQ(Get("k"), "before");
  // The same pointer as before the change shows that the entry was neither replaced nor moved.
  EXPECT_EQ(Get("k"), first);
}

TEST_F(ResourceManagerTest, MissingKeyIsNotCachedAndAskedAgain) {
  TestBundle bundle({});
  EXPECT_EQ(Get("missing.key"), nullptr);
  EXPECT_EQ(Get("missing.key"), nullptr);
  // Two look-ups make two Java calls, because a null result is not remembered; that is why the
  // text added next is found.
  EXPECT_EQ(JavaCalls::Count("ResourceBundle:missing.key"), 2);
  bundle.Put("missing.key", "now there");
  EXPECT_STREQ(Get("missing.key"), "now there");
}

TEST_F(ResourceManagerTest, KeysDifferingInCaseAreDifferentEntries) {
  TestBundle bundle({{"tip", "lower"}, {"TIP", "upper"}});
  EXPECT_STREQ(Get("tip"), "lower");
  EXPECT_STREQ(Get("TIP"), "upper");
  // One call for each spelling shows that neither key was answered from the other's entry.
  EXPECT_EQ(JavaCalls::Count("ResourceBundle:tip"), 1);
  EXPECT_EQ(JavaCalls::Count("ResourceBundle:TIP"), 1);
}

TEST_F(ResourceManagerTest, TextOutsideAsciiIsStoredInTheAnsiCodePage) {
  // The host's ANSI code page is UTF-8.
  TestBundle bundle({{"unicode", "Aufnahme: %d Folie \xe2\x82\xac"}});
  // The three escaped bytes are the euro sign in UTF-8, so here the stored text equals the source
  // byte for byte.
  EXPECT_STREQ(Get("unicode"), "Aufnahme: %d Folie \xe2\x82\xac");
}

TEST_F(ResourceManagerTest, EmptyTextCountsAsMissing) {
  TestBundle bundle({{"empty", ""}});
  EXPECT_EQ(Get("empty"), nullptr);
  EXPECT_EQ(Get("empty"), nullptr);
  EXPECT_EQ(JavaCalls::Count("ResourceBundle:empty"), 2);
}

TEST_F(ResourceManagerTest, NullKeyAsksNothing) {
  TestBundle bundle({});
  EXPECT_EQ(Get(nullptr), nullptr);
  // A null key is answered before anything is asked of Java, not after a failed look-up there.
  EXPECT_EQ(JavaCalls::Total(), 0);
}

}  // namespace
}  // namespace capture::test
