// One session at a time, on the real Capture.dll: createSession called from
// other threads while a session captures (into another file and into the
// same one) fails at once and leaves the running session and its file
// alone; a session started as soon as the previous one has fired its last
// event runs whole after it, on another thread, with the window class the
// first thread registered.
//
// Output as the main harness: "PASS name", "FAIL name: why", a last line
// "N passed, M failed"; non-zero exit code when a check failed.
//
// Usage: capture_wine_overlap.exe [path\to\Capture.dll] [output folder]

#include "scenario.h"

using namespace scenario;

namespace {

const char GROUP[] = "overlap";
const char ANOTHER_RUNNING[] = "createSession Another capture session is running";

void Expect(const std::string& name, bool ok, const std::string& why = "failed") { Check(GROUP, name, ok, why); }

// Header and end tag, nothing broken.
bool WholeAndEmpty(const std::string& path, int x, std::string& why) {
  CaptureFile file;
  return ReadBack(path, file, why) && file.x == x && file.tags.size() == 1 && file.tags[0].type == 0;
}

bool IdleFired(JniHost& host) {
  for (const HostCaptureEvent& e : host.Events()) {
    if (e.state == STATE_IDLE) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const std::string dllPath = argc > 1 ? argv[1] : ExeFolder() + "\\Capture.dll";
  const std::string outDir = argc > 2 ? argv[2] : ExeFolder() + "\\wine-output";
  CreateDirectoryA(outDir.c_str(), nullptr);

  JniHost host;
  host.onFatal = [](const std::string& message) { Expect("jni", false, message); };
  JNIEnv* env = host.AttachCurrentThread();
  Dll dll;
  Expect("load", dll.Load(dllPath), "Capture.dll or its exports are missing");
  if (!dll.onLoad) return Summary();
  dll.onLoad(host.Vm(), nullptr);

  const std::string first = outDir + "\\overlap-first.vcs";
  const std::string other = outDir + "\\overlap-other.vcs";
  DeleteFileA(first.c_str());
  DeleteFileA(other.c_str());

  // A second and a third call while the first session captures.
  {
    SessionThread running(host, dll.createSession, Settings(200), first);
    Expect("first session shows its border", WaitFor([] { return BorderWindow() != nullptr; }, 10.0),
           "no border window within 10 s");
    const long long sizeBefore = FileSize(first);
    for (const std::string* path : {&other, &first}) {
      const std::string what = path == &first ? "call into the running session's file" : "second call";
      SessionThread refused(host, dll.createSession, Settings(500), *path);
      Expect(what + " returns at once", refused.Wait(5.0), "still running after 5 s");
      Expect(what + " fails", refused.status == STATUS_FAILED, "status " + std::to_string(refused.status));
    }
    Expect("refusal is logged", Logged(host, ANOTHER_RUNNING),
           std::string("no error line \"") + ANOTHER_RUNNING + "\"");
    Expect("no file for the refused call", !Exists(other), other + " exists");
    Expect("running session's file untouched", sizeBefore == 20 && FileSize(first) == sizeBefore,
           "size " + std::to_string(sizeBefore) + " then " + std::to_string(FileSize(first)));
    Expect("first session still shows its border", BorderWindow() != nullptr, "the border window is gone");
    dll.stop(env, nullptr);
    const bool ended = running.Wait(10.0);
    Expect("first session ends", ended && running.status == STATUS_STOPPED,
           ended ? "status " + std::to_string(running.status) : "not ended 10 s after stopCapture");
    std::string why;
    Expect("first session's file is whole", WholeAndEmpty(first, 200, why), why);
  }

  // The next session starts as soon as the first one has fired its last
  // event, on a thread of its own: it runs after the first one has closed
  // its file.
  {
    const std::string next = outDir + "\\overlap-next.vcs";
    DeleteFileA(first.c_str());
    DeleteFileA(next.c_str());
    host.ClearRecords();
    SessionThread running(host, dll.createSession, Settings(200), first);
    WaitFor([] { return BorderWindow() != nullptr; }, 10.0);
    dll.stop(env, nullptr);
    Expect("first session fires its last event", WaitFor([&] { return IdleFired(host); }, 10.0),
           "no IDLE event within 10 s");
    SessionThread following(host, dll.createSession, Settings(500), next);
    const bool firstEnded = running.Wait(10.0);
    Expect("first session ends normally", firstEnded && running.status == STATUS_STOPPED,
           "status " + std::to_string(running.status));
    Expect("next session runs", WaitFor([] { return BorderWindow() != nullptr; }, 10.0),
           "no border window of the next session within 10 s");
    dll.stop(env, nullptr);
    const bool nextEnded = following.Wait(10.0);
    Expect("next session ends normally", nextEnded && following.status == STATUS_STOPPED,
           "status " + std::to_string(following.status));
    std::string why;
    Expect("first file is whole", WholeAndEmpty(first, 200, why), why);
    Expect("next file is whole", WholeAndEmpty(next, 500, why), why);
    Expect("nothing refused", !Logged(host, ANOTHER_RUNNING), "a call was refused");
  }
  for (const std::string& problem : host.Problems()) Expect("jni", false, problem);
  return Summary();
}
