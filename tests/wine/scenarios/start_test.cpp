// Starts that must not damage a file, and requests made while a session
// starts, on the real DLL and its C runtime.
#include "session_harness.h"

namespace {

using namespace vcs;

const char* const CREATE_FAILED = "VCaptureWindow::CreateCaptureFile Unable to create capture file";

// An old recording at the path, which a refused start must leave as it was.
const std::string VICTIM(5000, 'v');

bool WriteBytes(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool whole =
      WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
  CloseHandle(h);
  return whole;
}

std::string ReadBytes(const std::string& path) {
  HANDLE h =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "(no file)";
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(h);
  return bytes;
}

class StartTest : public SessionTest {
protected:
  // Runs a session that must fail before it shows a window.
  void RunRefused(SessionRun& run) {
    host.ClearRecords();
    ASSERT_TRUE(run.Start());
    Finish(run);
    EXPECT_TRUE(StatusIs(run, STATUS_FAILED));
    EXPECT_EQ(BorderWindow(), nullptr);
    EXPECT_TRUE(EventsAre({}));
    EXPECT_TRUE(JniUsedCleanly());
  }
};

// "victim.vcs\0.tmp": the system would see "victim.vcs" and overwrite it.
TEST_F(StartTest, PathWithANulInsideIsRefusedAndTouchesNoFile) {
  const std::string victim = FilePath("-victim");
  ASSERT_TRUE(WriteBytes(victim, VICTIM));
  std::string path = victim;
  path += '\0';
  path += ".tmp";
  SessionRun run(host, natives.createSession, BaseSettings(MODE_MANUAL), path, u"slides");
  RunRefused(run);
  EXPECT_TRUE(LogsAre({Error(CREATE_FAILED),
                       {"ERROR",
                        "VCaptureWindow::CreateCaptureFile The path contains a NUL character: \"" +
                            victim + "\\u0000.tmp\"",
                        false}}));
  EXPECT_TRUE(ReadBytes(victim) == VICTIM) << "the file before the NUL was changed";
}

// Names of devices and volumes are refused before anything is opened, in
// any folder and with any extension; what a name does not give away, a
// device or a pipe, is refused by its type once open, without waiting.
TEST_F(StartTest, DevicesVolumesAndPipesAreRefusedAtOnce) {
  const std::string pipeName = "\\\\.\\pipe\\capture-start-test";
  HANDLE pipe = CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 4096,
                                 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  const std::string folder = harness.outDir + "\\";
  const std::string DEVICE = "Not an ordinary file (a device name)";
  const std::string DEVICE_PATH = "Not an ordinary file (a device or volume path)";
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {"NUL", DEVICE},
      {"nul.txt", DEVICE},
      {folder + "NUL.vcs", DEVICE},
      {folder + "Con", DEVICE},
      {folder + "aux .log", DEVICE},
      {folder + "prn.tar.gz", DEVICE},
      {"COM1", DEVICE},
      {folder + "lpt9.vcs", DEVICE},
      {"CONOUT$", DEVICE},
      {"C:nul", DEVICE},
      {"NUL:", DEVICE},
      {pipeName, DEVICE_PATH},
      {"\\\\.\\C:", DEVICE_PATH},
      {"//./PhysicalDrive0", DEVICE_PATH},
      {"\\\\?\\GLOBALROOT\\Device\\Null", DEVICE_PATH},
      {"\\\\?\\globalroot\\Device\\HarddiskVolume1", DEVICE_PATH},
      {"\\??\\GLOBALROOT\\Device\\Null", DEVICE_PATH},
      {"\\\\?\\Z:", DEVICE_PATH},
      {"\\??\\c:", DEVICE_PATH},
      {"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}", DEVICE_PATH},
      // Wine's way to the Unix null device: a name like any other.
      {"Z:\\dev\\null", "Not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    SessionRun run(host, natives.createSession, BaseSettings(MODE_MANUAL), c.path, u"slides");
    RunRefused(run);
    EXPECT_TRUE(
        LogsAre({Error(CREATE_FAILED),
                 {"ERROR", "VCaptureWindow::CreateCaptureFile " + c.reason + ": \"" + c.path + "\"",
                  false}}));
  }
  CloseHandle(pipe);
}

// Names that only look like devices are files like any other.
TEST_F(StartTest, NamesThatOnlyLookLikeDevicesAreRecordedInto) {
  for (const std::string name : {"console.vcs", "COM10.vcs", "nully.vcs", "lpt.vcs", "con-1.vcs"}) {
    SCOPED_TRACE(name);
    const std::string path = harness.outDir + "\\" + name;
    SessionRun run(host, natives.createSession, BaseSettings(MODE_MANUAL), path, u"slides");
    ASSERT_NE(StartSession(run), nullptr);
    Request(natives.stop);
    Finish(run);
    EXPECT_TRUE(StatusIs(run, STATUS_STOPPED));
    CaptureFile file = ReadBack(run);
    EXPECT_TRUE(TypesAre(file, {TAG_END}));
    DeleteFileA(path.c_str());
  }
}

// Rectangles the session cannot take: refused before the file is opened, so
// an old recording at the path stays whole, and at once.
TEST_F(StartTest, FailedStartLeavesAnExistingFileUntouched) {
  const std::string path = FilePath();
  const jint sizes[][2] = {{60000, 60000}, {10000, 10000}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(Format("%ldx%ld", long(size[0]), long(size[1])));
    ASSERT_TRUE(WriteBytes(path, VICTIM));
    HostSettings settings = BaseSettings(MODE_MANUAL);
    settings.width = size[0];
    settings.height = size[1];
    SessionRun run(host, natives.createSession, settings, path, u"slides");
    RunRefused(run);
    EXPECT_TRUE(LogsAre({{"ERROR", "createSession Invalid capture rectangle: ", true}}));
    EXPECT_TRUE(ReadBytes(path) == VICTIM) << "the old recording was changed";
    Info(Format("refused %ldx%ld in %.3f s", long(size[0]), long(size[1]), run.duration));
  }
}

// Record, then at once Stop, Cancel or Pause: the request is made from
// another thread as soon as createSession has begun, while the session is
// still starting, is taken, and the session does what was asked once it
// captures.
TEST_F(StartTest, RecordThenAtOnceStopCancelOrPause) {
  struct Case {
    const Control* request;
    int status;
    std::vector<int> states;
  };
  const Case cases[] = {
      {&natives.stop, STATUS_STOPPED, {STATE_CAPTURING, STATE_IDLE}},
      {&natives.cancel, STATUS_CANCELLED, {STATE_CAPTURING, STATE_IDLE}},
      {&natives.pause, STATUS_STOPPED, {STATE_CAPTURING, STATE_PAUSED, STATE_IDLE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request->method);
    // Inside a JNI call of the host, which holds its lock: it can only tell.
    HANDLE starting = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    host.onSessionStarting = [&] { SetEvent(starting); };
    const std::string path = FilePath(std::string("-") + c.request->method);
    SessionRun run(host, natives.createSession, BaseSettings(MODE_MANUAL), path, u"slides");
    host.ClearRecords();
    ASSERT_TRUE(run.Start());
    EXPECT_EQ(WaitForSingleObject(starting, 10000), WAIT_OBJECT_0) << "createSession never began";
    const bool taken = Request(*c.request);
    if (taken && c.states.size() > 2) {
      EXPECT_TRUE(WaitForEvents(2, 5.0)) << "the session did not pause";
      Request(natives.stop);
    }
    Finish(run);
    host.onSessionStarting = nullptr;
    CloseHandle(starting);
    EXPECT_TRUE(StatusIs(run, c.status));
    EXPECT_TRUE(EventsAre(c.states));
    EXPECT_TRUE(JniUsedCleanly());
    CaptureFile file = ReadBack(run);
    EXPECT_TRUE(TypesAre(file, {TAG_END}));
  }
}

}  // namespace
