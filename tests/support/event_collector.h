// The capture events that reached the Java VCaptureManager's listeners.
#pragma once

#include <ostream>
#include <vector>

#include "jni_helpers.h"

namespace capture::test {

struct CaptureEventRecord {
  int state;  // ordinal of the VCaptureState, -1 for null
  int screenCount;
  int captureTime;
  int elapsedTime;
  bool sourceIsManager;  // the source is the VCaptureManager instance
  bool operator==(const CaptureEventRecord& o) const {
    return state == o.state && screenCount == o.screenCount && captureTime == o.captureTime &&
           elapsedTime == o.elapsedTime && sourceIsManager == o.sourceIsManager;
  }
};

void PrintTo(const CaptureEventRecord& event, std::ostream* out);

// Registers a recording listener on VCaptureManager for its lifetime.
class EventCollector {
public:
  EventCollector();
  ~EventCollector();
  EventCollector(const EventCollector&) = delete;
  EventCollector& operator=(const EventCollector&) = delete;

  std::vector<CaptureEventRecord> Events() const;
  std::vector<int> States() const;
  void Clear();

private:
  GlobalRef listener;
};

}  // namespace capture::test
