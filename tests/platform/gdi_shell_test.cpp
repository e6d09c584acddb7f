// Module resources, the notification area and sound of the host layer: the
// library's WAVE, icon and cursor resources as a resource compiler lays them
// out, Shell_NotifyIconA's state and tip cut, tray clicks, PlaySoundA.
#include "gdi_test_support.h"

#include <string>

namespace {

class ShellTest : public gdi_test::World {};

// Built byte by byte from little-endian data, so p needs no alignment: the bytes 16, 0 give 16.
WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
// The top byte is cast to DWORD before its shift because a value of 0x80 or more shifted by 24
// would not fit in a signed int. The lower three bytes fit without a cast.
DWORD Dword(const BYTE* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}

struct Resource {
  HRSRC info = nullptr;
  const BYTE* data = nullptr;
  DWORD size = 0;
};

// Goes through find, load, lock and size in that order. When the name is not found the result
// keeps its null pointers and zero size, so a caller has to check data before reading through it.
// The data is the module's own image; the caller frees nothing.
Resource Load(HMODULE module, LPCSTR name, LPCSTR type) {
  Resource r;
  r.info = FindResourceA(module, name, type);
  if (!r.info) return r;
  HGLOBAL handle = LoadResource(module, r.info);
  r.data = static_cast<const BYTE*>(LockResource(handle));
  r.size = SizeofResource(module, r.info);
  return r;
}

// ---- Sounds ----

struct WaveCase {
  WORD id;
  DWORD rate;
  double seconds;
};

class WaveTest : public ShellTest, public ::testing::WithParamInterface<WaveCase> {};

TEST_P(WaveTest, WaveResourceIsAMono16BitPcmSoundOfItsLength) {
  const WaveCase& c = GetParam();
  Resource r = Load(vdesk::LibraryModule(), MAKEINTRESOURCEA(c.id), "WAVE");
  ASSERT_NE(r.data, nullptr);
  vdesk::WaveFormat f;
  ASSERT_TRUE(vdesk::ParseWave(r.data, r.size, &f));
  EXPECT_EQ(f.formatTag, 1);
  EXPECT_EQ(f.channels, 1);
  EXPECT_EQ(f.bitsPerSample, 16);
  EXPECT_EQ(f.sampleRate, c.rate);
  // A mono 16-bit sample takes two bytes, so bytes / (2 * rate) gives seconds. For id 106, 0.29 s
  // at 22050 Hz is about 12789 bytes, and the tolerance of 0.005 s allows some 220 bytes either
  // way.
  EXPECT_NEAR(f.dataLength / (2.0 * c.rate), c.seconds, 0.005);
  // The RIFF size field at offset 4 leaves out the tag and itself, hence the 8 added. Equality
  // also means the resource carries no padding after the sound.
  EXPECT_EQ(r.size, Dword(r.data + 4) + 8);  // the whole RIFF image
  // The type name is not case-sensitive, and "#id" names the same resource.
  EXPECT_EQ(FindResourceA(vdesk::LibraryModule(), MAKEINTRESOURCEA(c.id), "wave"), r.info);
  EXPECT_EQ(FindResourceA(vdesk::LibraryModule(), ("#" + std::to_string(c.id)).c_str(), "WAVE"),
            r.info);

  // Played from memory the way the capturers play it.
  EXPECT_TRUE(PlaySoundA(reinterpret_cast<LPCSTR>(r.data), nullptr, SND_MEMORY | SND_ASYNC));
  std::vector<vdesk::SoundRecord> log = vdesk::SoundLog();
  // Exactly one entry: the log has to be empty when the test starts, and finding or parsing the
  // resource must not add to it.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].data, r.data);
  EXPECT_EQ(log[0].flags, static_cast<DWORD>(SND_MEMORY | SND_ASYNC));
  EXPECT_TRUE(log[0].parsed);
  EXPECT_EQ(log[0].sampleRate, c.rate);
  EXPECT_EQ(log[0].channels, 1);
  EXPECT_EQ(log[0].bitsPerSample, 16);
  EXPECT_EQ(log[0].dataLength, f.dataLength);
  // PlaySoundA was given only an address, so the id in the record has to come from matching that
  // address to a loaded resource.
  EXPECT_EQ(log[0].resourceId, c.id);
  EXPECT_TRUE(log[0].succeeded);
}

INSTANTIATE_TEST_SUITE_P(Library, WaveTest,
                         ::testing::Values(WaveCase{106, 22050, 0.29}, WaveCase{108, 8000, 0.2},
                                           WaveCase{109, 44100, 0.17}),
                         [](const ::testing::TestParamInfo<WaveCase>& info) {
                           return "Wave" + std::to_string(info.param.id);
                         });

TEST_F(ShellTest, PlaySoundStopsOnNullAndRefusesWhatIsNotAPcmWave) {
  // A complete RIFF header whose form type is not WAVE; its size field of 4 covers just that type.
  // The last \x00 ends at W because W is not a hex digit. A letter from A to F there would be
  // swallowed by the escape.
  const char notWave[] = "RIFF\x04\x00\x00\x00WAVX";
  // A well-formed mono 16-bit format chunk at 8000 Hz (0x1F40) that ends where the data chunk
  // would begin. The RIFF size is 4 for WAVE, 8 for the chunk header and 16 for its body, 28 in
  // all, in a 36-byte buffer.
  std::vector<BYTE> noData = {'R',  'I',  'F', 'F', 28,   0,    0, 0, 'W', 'A', 'V', 'E',
                              'f',  'm',  't', ' ', 16,   0,    0, 0, 1,   0,   1,   0,
                              0x40, 0x1F, 0,   0,   0x80, 0x3E, 0, 0, 2,   0,   16,  0};
  EXPECT_TRUE(PlaySoundA(nullptr, nullptr, 0));
  EXPECT_FALSE(PlaySoundA(notWave, nullptr, SND_MEMORY | SND_ASYNC));
  EXPECT_FALSE(
      PlaySoundA(reinterpret_cast<LPCSTR>(noData.data()), nullptr, SND_MEMORY | SND_ASYNC));
  EXPECT_FALSE(PlaySoundA("C:\\nothere.wav", nullptr, SND_FILENAME | SND_ASYNC));
  EXPECT_TRUE(PlaySoundA(MAKEINTRESOURCEA(109), vdesk::LibraryModule(), SND_RESOURCE | SND_ASYNC));
  std::vector<vdesk::SoundRecord> log = vdesk::SoundLog();
  // Refused and stopping calls are logged too, so the five calls above give five entries, and the
  // indexes below follow their order.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_TRUE(log[0].stop);
  EXPECT_FALSE(log[1].parsed);
  EXPECT_FALSE(log[2].parsed);
  EXPECT_FALSE(log[3].succeeded);
  EXPECT_EQ(log[4].resourceId, 109);
  EXPECT_EQ(log[4].sampleRate, 44100u);
  vdesk::ClearSoundLog();
  EXPECT_TRUE(vdesk::SoundLog().empty());
}

// ---- Icon and cursor resources as windres lays them out ----

TEST_F(ShellTest, IconGroupsListThreeSixteenPixelImagesAt4And8And32Bits) {
  const WORD ids[] = {110, 111, 112, 113, 114, 116, 117, 118, 119, 120, 121};
  for (WORD id : ids) {
    Resource group = Load(vdesk::LibraryModule(), MAKEINTRESOURCEA(id), RT_GROUP_ICON);
    ASSERT_NE(group.data, nullptr) << id;
    // A 6-byte header and three 14-byte entries, 48 bytes. Entries in an .ico file take 16 bytes,
    // because they end in a 4-byte file offset where a resource entry has a 2-byte image id.
    ASSERT_EQ(group.size, 6u + 3 * 14);
    // The type field is 1 for icons and 2 for cursors.
    EXPECT_EQ(Word(group.data + 2), 1);
    // Fatal on a mismatch, since the loop below reads three entries.
    ASSERT_EQ(Word(group.data + 4), 3);
    const WORD depths[] = {4, 8, 32};
    for (int i = 0; i < 3; ++i) {
      // Entries start at offsets 6, 20 and 34. Within one, width and height are single bytes at 0
      // and 1, the bit depth is at 6, the image size at 8 and the image id at 12.
      const BYTE* e = group.data + 6 + 14 * i;
      EXPECT_EQ(e[0], 16);
      EXPECT_EQ(e[1], 16);
      EXPECT_EQ(Word(e + 6), depths[i]);
      // The group holds no pixels; the id in each entry leads to a separate RT_ICON resource.
      Resource image = Load(vdesk::LibraryModule(), MAKEINTRESOURCEA(Word(e + 12)), RT_ICON);
      ASSERT_NE(image.data, nullptr);
      EXPECT_EQ(image.size, Dword(e + 8));
      EXPECT_EQ(Dword(image.data), 40u);            // biSize
      EXPECT_EQ(Dword(image.data + 8), 32u);        // biHeight: image and mask
      EXPECT_EQ(Word(image.data + 14), depths[i]);  // biBitCount
    }
  }
}

TEST_F(ShellTest, CursorGroupNamesA32By64MonochromeImageWithItsHotSpot) {
  Resource group = Load(vdesk::LibraryModule(), MAKEINTRESOURCEA(101), RT_GROUP_CURSOR);
  ASSERT_NE(group.data, nullptr);
  ASSERT_EQ(group.size, 6u + 14);
  EXPECT_EQ(Word(group.data + 2), 2);
  const BYTE* e = group.data + 6;
  // Cursor entries store width and height as 16-bit words, where icon entries use single bytes;
  // the fields from offset 4 on keep their places.
  EXPECT_EQ(Word(e), 32);      // width
  EXPECT_EQ(Word(e + 2), 64);  // height of AND and XOR together
  EXPECT_EQ(Word(e + 6), 1);   // bits
  Resource image = Load(vdesk::LibraryModule(), MAKEINTRESOURCEA(Word(e + 12)), RT_CURSOR);
  ASSERT_NE(image.data, nullptr);
  // The size in the entry includes the four hot spot bytes in front of the bitmap header, which is
  // why that header is read at offset 4 below.
  EXPECT_EQ(image.size, Dword(e + 8));
  EXPECT_EQ(Word(image.data), 1);      // hot spot x
  EXPECT_EQ(Word(image.data + 2), 1);  // hot spot y
  EXPECT_EQ(Dword(image.data + 4), 40u);
}

TEST_F(ShellTest, MissingResourcesAndTheFindResourceFault) {
  HMODULE m = vdesk::LibraryModule();
  EXPECT_EQ(FindResourceA(m, MAKEINTRESOURCEA(107), "WAVE"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  // The id exists, but under another type: the lookup needs both to match.
  EXPECT_EQ(FindResourceA(m, MAKEINTRESOURCEA(106), RT_RCDATA), nullptr);
  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(106), "WAVE"),
            nullptr);  // not the executable's
  // This value did not come from FindResourceA, so it has to be rejected as an unknown handle and
  // not followed as a pointer.
  EXPECT_EQ(LoadResource(m, reinterpret_cast<HRSRC>(0x1234)), nullptr);
  EXPECT_EQ(SizeofResource(m, nullptr), 0u);

  // The fault is spent by one call: the first lookup fails, and the same lookup inside Load then
  // succeeds.
  vdesk::FailNext(vdesk::Fault::FindResource);
  EXPECT_EQ(FindResourceA(m, MAKEINTRESOURCEA(106), "WAVE"), nullptr);
  Resource r = Load(m, MAKEINTRESOURCEA(106), "WAVE");
  ASSERT_NE(r.data, nullptr);
  // FreeResource is obsolete: it frees nothing and the data stays.
  EXPECT_FALSE(FreeResource(LoadResource(m, r.info)));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data), 4), "RIFF");
}

TEST_F(ShellTest, ResourcesRegisteredByATestGoWithTheirModule) {
  // A made-up handle that serves as a key; it must differ from the library's module, or
  // unregistering would take the library's resources too.
  const HMODULE module = reinterpret_cast<HMODULE>(0x5E570000);
  const char text[] = "hello";
  // sizeof(text) is 6 and includes the terminator, which EXPECT_STREQ needs below. The second
  // resource takes 3 bytes with no terminator, so only its size is compared.
  vdesk::RegisterResource(module, RT_RCDATA, 5, text, sizeof(text));
  vdesk::RegisterResource(module, "Custom", 6, text, 3);
  Resource a = Load(module, MAKEINTRESOURCEA(5), RT_RCDATA);
  // Registered as "Custom" and found as "CUSTOM": type names given at run time ignore case as
  // well.
  Resource b = Load(module, MAKEINTRESOURCEA(6), "CUSTOM");
  ASSERT_NE(a.data, nullptr);
  ASSERT_NE(b.data, nullptr);
  EXPECT_EQ(a.size, sizeof(text));
  EXPECT_EQ(b.size, 3u);
  EXPECT_STREQ(reinterpret_cast<const char*>(a.data), "hello");
  vdesk::UnregisterResources(module);
  EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(5), RT_RCDATA), nullptr);
  EXPECT_EQ(SizeofResource(module, a.info), 0u);  // the old handle is dead
  // Unregistering one module leaves the others' resources in place.
  EXPECT_NE(FindResourceA(vdesk::LibraryModule(), MAKEINTRESOURCEA(106), "WAVE"), nullptr);
}

// ---- Notification area ----

const UINT WM_TRAY = 0x8400;

// Zeroing gives an empty tip and no flags. cbSize comes from the caller because the tests pass
// record sizes that differ from this build's sizeof.
NOTIFYICONDATAA Record(DWORD cbSize, HWND hwnd, UINT id) {
  NOTIFYICONDATAA n;
  std::memset(&n, 0, sizeof(n));
  n.cbSize = cbSize;
  n.hWnd = hwnd;
  n.uID = id;
  return n;
}

TEST_F(ShellTest, AddModifyDeleteFollowWhetherTheIconIsShown) {
  // Not a real window: here the handle and the id together just identify the icon.
  HWND hwnd = reinterpret_cast<HWND>(0x42);
  HICON first = vdesk::SystemCursor(32512), second = vdesk::SystemCursor(32513);
  NOTIFYICONDATAA n = Record(488, hwnd, 1);
  n.uFlags = NIF_MESSAGE | NIF_ICON;
  n.uCallbackMessage = WM_TRAY;
  n.hIcon = first;
  // The rows run in order against one shared state, so each expectation depends on the rows before
  // it; inserting or moving one changes what the later ones should see.
  struct Step {
    DWORD message;
    UINT id;
    UINT flags;
    HICON icon;
    bool ok;
    bool shownAfter;
    HICON iconAfter;
  } steps[] = {
      {NIM_ADD, 1, NIF_MESSAGE | NIF_ICON, first, true, true, first},
      {NIM_ADD, 1, NIF_MESSAGE | NIF_ICON, first, false, true, first},  // already there
      {NIM_MODIFY, 1, NIF_ICON, second, true, true, second},
      {NIM_MODIFY, 1, NIF_TIP, first, true, true, second},    // the icon is not in the flags
      {NIM_MODIFY, 2, NIF_ICON, first, false, true, second},  // another id is not there
      {NIM_DELETE, 1, 0, nullptr, true, false, nullptr},
      {NIM_DELETE, 1, 0, nullptr, false, false, nullptr},
      {NIM_MODIFY, 1, NIF_ICON, first, false, false, nullptr},
  };
  for (const Step& s : steps) {
    n.uID = s.id;
    n.uFlags = s.flags;
    n.hIcon = s.icon;
    EXPECT_EQ(Shell_NotifyIconA(s.message, &n) != FALSE, s.ok) << "message " << s.message;
    vdesk::TrayIconState state;
    // Icon 1 is looked up even after the row that modifies id 2, which shows that the failed call
    // left it alone.
    EXPECT_EQ(vdesk::FindTrayIcon(hwnd, 1, &state), s.shownAfter);
    if (s.shownAfter) {
      EXPECT_EQ(state.icon, s.iconAfter);
      EXPECT_EQ(state.callbackMessage, WM_TRAY);
    }
  }
  std::vector<vdesk::TrayCall> log = vdesk::TrayLog();
  // Failed calls are logged as well, so entry i belongs to step i.
  ASSERT_EQ(log.size(), sizeof(steps) / sizeof(steps[0]));
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].message, steps[i].message);
    EXPECT_EQ(log[i].succeeded, steps[i].ok);
    EXPECT_EQ(log[i].cbSize, 488u);
  }
  EXPECT_EQ(log[2].icon, second);
  EXPECT_TRUE(vdesk::TrayIcons().empty());
}

struct TipCase {
  const char* name;
  DWORD cbSize;
  size_t length;  // 'a'..'z' repeated; 128 fills the field without a terminator
  bool ok;
  size_t shown;
};

class TipTest : public ShellTest, public ::testing::WithParamInterface<TipCase> {};

TEST_P(TipTest, TheShellShowsTheTipCutToTheRecordsTipField) {
  const TipCase& c = GetParam();
  HWND hwnd = reinterpret_cast<HWND>(0x43);
  NOTIFYICONDATAA n = Record(c.cbSize, hwnd, 1);
  n.uFlags = NIF_MESSAGE | NIF_ICON;
  n.uCallbackMessage = WM_TRAY;
  // With an unknown cbSize the add is already refused, so the modify below fails too and no icon
  // is ever shown.
  ASSERT_EQ(Shell_NotifyIconA(NIM_ADD, &n) != FALSE, c.ok);
  std::string text;
  for (size_t i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
  // Copied with memcpy because a 128-character tip fills szTip completely; length must not exceed
  // that.
  std::memcpy(n.szTip, text.data(), c.length);
  // A length of 127 puts the terminator in the last byte, while 128 leaves none, and the shell has
  // to stop by itself.
  if (c.length < sizeof(n.szTip)) n.szTip[c.length] = 0;
  n.uFlags = NIF_TIP;
  EXPECT_EQ(Shell_NotifyIconA(NIM_MODIFY, &n) != FALSE, c.ok);
  vdesk::TrayIconState state;
  if (!c.ok) {
    EXPECT_FALSE(vdesk::FindTrayIcon(hwnd, 1, &state));
    return;
  }
  ASSERT_TRUE(vdesk::FindTrayIcon(hwnd, 1, &state));
  // An 88-byte record has a 64-byte tip field with one byte kept for the terminator, so 127
  // characters are cut to 63. A 488-byte record has 128 bytes, so an unterminated 128 is cut to
  // 127.
  EXPECT_EQ(state.tip, text.substr(0, c.shown));
  EXPECT_EQ(vdesk::TrayLog().back().tip, text.substr(0, c.shown));
}

// The last two sizes before UnknownSize come from this build's headers and vary with pointer
// width; 88 and 488 are fixed and must be accepted on any host.
INSTANTIATE_TEST_SUITE_P(
    Sizes, TipTest,
    ::testing::Values(
        TipCase{"Full488Short", 488, 12, true, 12}, TipCase{"Full488Longest", 488, 127, true, 127},
        TipCase{"Full488Unterminated", 488, 128, true, 127},
        TipCase{"Old88Short", 88, 12, true, 12},
        TipCase{"Old88ReadsOnly64Bytes", 88, 127, true, 63},
        TipCase{"Old88Exactly63", 88, 63, true, 63},
        TipCase{"HostSize", static_cast<DWORD>(sizeof(NOTIFYICONDATAA)), 127, true, 127},
        TipCase{"HostOldSize", static_cast<DWORD>(NOTIFYICONDATAA_V1_SIZE), 127, true, 63},
        TipCase{"UnknownSize", 100, 12, false, 0}),
    [](const ::testing::TestParamInfo<TipCase>& info) { return std::string(info.param.name); });

// Needs no tray handling: the test takes the posted message from the queue itself and never
// dispatches it.
LRESULT CALLBACK TrayProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST_F(ShellTest, ClickingTheIconPostsItsCallbackMessage) {
  WNDCLASSA wc;
  std::memset(&wc, 0, sizeof(wc));
  wc.lpfnWndProc = TrayProc;
  wc.hInstance = vdesk::LibraryModule();
  wc.lpszClassName = "GdiTestTray";
  if (RegisterClassA(&wc) == 0) {
    // The class is not unregistered at the end, so a repeated run in the same process finds it
    // present, and that one error is accepted.
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  }
  HWND hwnd = CreateWindowExA(0, "GdiTestTray", "tray", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              vdesk::LibraryModule(), nullptr);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_FALSE(vdesk::ClickTrayIcon(hwnd, 1, WM_LBUTTONUP));  // not shown yet
  NOTIFYICONDATAA n = Record(488, hwnd, 1);
  n.uFlags = NIF_MESSAGE | NIF_ICON;
  n.uCallbackMessage = WM_TRAY;
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &n));
  const UINT clicks[] = {WM_LBUTTONUP, WM_RBUTTONUP};
  for (UINT click : clicks) {
    ASSERT_TRUE(vdesk::ClickTrayIcon(hwnd, 1, click));
    MSG msg;
    // Each click is removed before the next is made. The filter is by window only, so the callback
    // has to be the first message waiting for it.
    ASSERT_TRUE(PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(msg.message, WM_TRAY);
    // wParam carries the icon's id and lParam the mouse message, which lets one callback message
    // serve several icons and buttons.
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_EQ(static_cast<UINT>(msg.lParam), click);
  }
  // The window has an icon by now, but not with id 2, so nothing can be posted.
  EXPECT_FALSE(vdesk::ClickTrayIcon(hwnd, 2, WM_LBUTTONUP));
  DestroyWindow(hwnd);
}

}  // namespace
