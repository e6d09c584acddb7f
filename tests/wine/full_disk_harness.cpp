// A disk that fills during a session, on the real Capture.dll and its C
// runtime: scripts/wine-tests runs this program under a file size limit of
// 100 KiB. Screenshots are taken with the hot key until one no longer fits;
// the file must then hold whole tags only, the screenshots it holds must be
// the count Java was told, and the end tag must follow the last whole tag.
//
// Output as the main harness; non-zero exit code when a check failed.
//
// Usage: capture_wine_full_disk.exe [path\to\Capture.dll] [output folder]

#include "scenario.h"

using namespace scenario;

namespace {

const char GROUP[] = "full-disk";

void Expect(const std::string& name, bool ok, const std::string& why = "failed") { Check(GROUP, name, ok, why); }

void SendKey(WORD vk) {
  INPUT input[2] = {};
  input[0].type = INPUT_KEYBOARD;
  input[0].ki.wVk = vk;
  input[1] = input[0];
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, input, sizeof(INPUT));
}

bool LoggedStarting(JniHost& host, const std::string& start) {
  for (const HostLogLine& line : host.LogLines()) {
    if (line.level == "ERROR" && line.text.rfind(start, 0) == 0) return true;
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

  const std::string path = outDir + "\\full-disk.vcs";
  DeleteFileA(path.c_str());
  SessionThread running(host, dll.createSession, Settings(200), path);
  Expect("session shows its border", WaitFor([] { return BorderWindow() != nullptr; }, 10.0),
         "no border window within 10 s");
  // Each uncompressed screenshot is about 57 KiB: the second no longer fits.
  bool failedOne = false;
  for (int i = 0; i < 4 && !failedOne; i++) {
    const size_t before = host.EventCount();
    SendKey(VK_F12);
    WaitFor([&] { return host.EventCount() > before; }, 5.0);
    failedOne = LoggedStarting(host, "VScreenCapturer::CaptureScreenshot Failed: ");
  }
  Expect("a screenshot meets the full disk", failedOne, "every screenshot fitted");
  dll.stop(env, nullptr);
  const bool ended = running.Wait(10.0);
  Expect("session ends stopped", ended && running.status == STATUS_STOPPED,
         ended ? "status " + std::to_string(running.status) : "not ended 10 s after stopCapture");
  Expect("end tag written", !LoggedStarting(host, "VCaptureWindow::CloseCaptureFile"),
         "the end tag or the close failed");

  CaptureFile file;
  std::string why;
  const bool whole = ReadBack(path, file, why);
  Expect("file is whole tags", whole, why);
  int screenshots = 0;
  for (const CaptureTag& tag : file.tags) screenshots += tag.type == 3;
  const std::vector<HostCaptureEvent> events = host.Events();
  const int told = events.empty() ? -1 : events.back().screenCount;
  Expect("count told to Java is the screenshots in the file", screenshots >= 1 && told == screenshots,
         "told " + std::to_string(told) + ", file holds " + std::to_string(screenshots));
  Expect("file ends with the end tag", !file.tags.empty() && file.tags.back().type == 0, why);
  for (const std::string& problem : host.Problems()) Expect("jni", false, problem);
  return Summary();
}
