// A WAVE resource of the module, found, loaded and locked at construction
// and played from memory: the sound effects of the capturers.
#pragma once

#include "platform/win32.h"

class VSound {
public:
  // Resource `id` of type "WAVE" in `module`; a sound that is not there
  // stays silent.
  VSound(HMODULE module, int id);
  ~VSound();

  // Starts the sound and returns at once; nothing when it was not found.
  // `module` is passed to PlaySoundA as it is: a sound in memory does not
  // use it.
  void Play(HMODULE module) const;

  HRSRC resource;
  HGLOBAL handle;
  // A complete RIFF WAVE file image.
  const void* data;

private:
  VSound(const VSound&) = delete;
  VSound& operator=(const VSound&) = delete;
};
