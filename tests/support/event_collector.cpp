/*
 * Fetches what a Java listener recorded and turns it into C++ records. The constructor adds the
 * listener to the manager and keeps it in a global reference, which Events() asks for its rows on
 * each call, States() building on that. If setup fails, the reference stays empty: queries then
 * answer an empty list, and clearing or destruction does nothing.
 */
#include "event_collector.h"

namespace capture::test {

namespace {

// Ints per event in the flat array, in member order: state, screen count, capture time, elapsed
// time, source flag.
constexpr int kFields = 5;
constexpr const char* kListenerSignature = "(Lcom/velmor/tarnel/capture/VCaptureListener;)V";

jobject Manager() {
  return CallStaticObject("com/velmor/tarnel/capture/VCaptureManager", "getInstance",
                          "()Lcom/velmor/tarnel/capture/VCaptureManager;");
}

}  // namespace

void PrintTo(const CaptureEventRecord& e, std::ostream* out) {
  *out << "{state " << e.state << ", screens " << e.screenCount << ", capture " << e.captureTime
       << " ms, elapsed " << e.elapsedTime << " ms, source "
       << (e.sourceIsManager ? "manager" : "other") << "}";
}

EventCollector::EventCollector() {
  LocalFrame frame;
  jobject recorder = NewObject("com/velmor/tarnel/test/RecordingCaptureListener", "()V");
  jobject manager = Manager();
  if (!recorder || !manager) return;
  CallVoid(manager, "addCaptureListener", kListenerSignature, recorder);
  listener = GlobalRef(recorder);
}

EventCollector::~EventCollector() {
  if (!listener || !Env()) return;
  LocalFrame frame;
  if (jobject manager = Manager())
    CallVoid(manager, "removeCaptureListener", kListenerSignature, listener.get());
}

std::vector<CaptureEventRecord> EventCollector::Events() const {
  std::vector<CaptureEventRecord> events;
  if (!listener) return events;
  JNIEnv* env = Env();
  LocalFrame frame;
  auto rows = static_cast<jintArray>(CallObject(listener.get(), "rows", "()[I"));
  if (!rows) return events;
  jsize length = env->GetArrayLength(rows);
  std::vector<jint> flat(static_cast<size_t>(length));
  if (length > 0) env->GetIntArrayRegion(rows, 0, length, flat.data());
  // Ten ints make two records, read from 0 and 5; a last group of fewer than five is dropped, not
  // read past the end.
  for (size_t i = 0; i + kFields <= flat.size(); i += kFields) {
    events.push_back({flat[i], flat[i + 1], flat[i + 2], flat[i + 3], flat[i + 4] != 0});
  }
  return events;
}

std::vector<int> EventCollector::States() const {
  std::vector<int> states;
  for (const CaptureEventRecord& event : Events()) states.push_back(event.state);
  return states;
}

void EventCollector::Clear() {
  if (listener) CallVoid(listener.get(), "clear", "()V");
}

}  // namespace capture::test
