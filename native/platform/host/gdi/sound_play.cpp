// Sound without an audio device: PlaySoundA reads the WAVE image it is
// given, records the call and "plays" it at once.
#include "platform/host/gdi/gdi_state.h"
#include "platform/host/control/vd_fault.h"
#include "platform/host/control/vd_world.h"

#include <cstring>

namespace vdesk {

namespace {

WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
DWORD Dword(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
         (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

const WORD WAVE_FORMAT_PCM = 1;
// A memory image gives no size of its own: the RIFF header bounds it.
const DWORD MAX_RIFF_SIZE = 64u << 20;

}  // namespace

// RIFF WAVE: "RIFF", DWORD size, "WAVE", then chunks (4-byte id, DWORD
// size, data padded to an even length); "fmt " starts WORD formatTag,
// WORD channels, DWORD sampleRate, DWORD byteRate, WORD blockAlign,
// WORD bitsPerSample; "data" holds the samples.
bool ParseWave(const void* data, size_t size, WaveFormat* out) {
  const BYTE* p = static_cast<const BYTE*>(data);
  if (!p || size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
    return false;
  size_t end = static_cast<size_t>(Dword(p + 4)) + 8;
  if (end > size) end = size;
  WaveFormat f;
  bool haveFormat = false, haveData = false;
  for (size_t pos = 12; pos + 8 <= end;) {
    DWORD chunk = Dword(p + pos + 4);
    const BYTE* body = p + pos + 8;
    if (chunk > end - pos - 8) return false;
    if (std::memcmp(p + pos, "fmt ", 4) == 0 && chunk >= 16) {
      f.formatTag = Word(body);
      f.channels = Word(body + 2);
      f.sampleRate = Dword(body + 4);
      f.bitsPerSample = Word(body + 14);
      haveFormat = true;
    } else if (std::memcmp(p + pos, "data", 4) == 0) {
      f.dataLength = chunk;
      haveData = true;
    }
    pos += 8 + chunk + (chunk & 1);
  }
  if (!haveFormat || !haveData) return false;
  if (out) *out = f;
  return true;
}

std::vector<SoundRecord> SoundLog() {
  auto lock = gdi::Lock();
  return gdi::St().soundLog;
}

void ClearSoundLog() {
  auto lock = gdi::Lock();
  gdi::St().soundLog.clear();
}

}  // namespace vdesk

using namespace vdesk;

BOOL WINAPI PlaySoundA(LPCSTR pszSound, HMODULE hmod, DWORD fdwSound) {
  if (pszSound != nullptr && ShouldFail(Fault::PlaySound)) return FALSE;
  SoundRecord r;
  r.time = Now();
  r.data = pszSound;
  r.module = hmod;
  r.flags = fdwSound;
  const BYTE* image = nullptr;
  size_t size = 0;
  if (!pszSound) {
    r.stop = true;
    r.succeeded = true;
  } else if ((fdwSound & SND_RESOURCE) == SND_RESOURCE) {
    if (const gdi::ResourceEntry* e = gdi::FindEntry(hmod, pszSound, "WAVE")) {
      image = e->data.data();
      size = e->data.size();
      r.resourceId = gdi::WaveResourceAt(image);
    }
  } else if (fdwSound & SND_MEMORY) {
    image = reinterpret_cast<const BYTE*>(pszSound);
    r.resourceId = gdi::WaveResourceAt(image);
    if (std::memcmp(image, "RIFF", 4) == 0) {
      DWORD riff =
          image[4] | (image[5] << 8) | (image[6] << 16) | (static_cast<DWORD>(image[7]) << 24);
      size = riff <= MAX_RIFF_SIZE ? riff + 8 : 0;
    }
  }
  // File names and aliases have nothing to play without a sound device.
  WaveFormat f;
  if (image && size && ParseWave(image, size, &f) && f.formatTag == WAVE_FORMAT_PCM) {
    r.parsed = true;
    r.formatTag = f.formatTag;
    r.channels = f.channels;
    r.sampleRate = f.sampleRate;
    r.bitsPerSample = f.bitsPerSample;
    r.dataLength = f.dataLength;
    r.succeeded = true;
  }
  auto lock = gdi::Lock();
  gdi::St().soundLog.push_back(r);
  return r.succeeded ? TRUE : FALSE;
}

BOOL WINAPI sndPlaySoundA(LPCSTR pszSound, UINT fuSound) {
  return PlaySoundA(pszSound, nullptr, fuSound);
}
