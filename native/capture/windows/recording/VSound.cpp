/*
 * Loads a WAVE resource and plays it from memory; each step runs only if the one before succeeded,
 * so any failure leaves Play silent.
 */
#include "recording/VSound.h"

VSound::VSound(HMODULE module, int id) : resource(nullptr), handle(nullptr), data(nullptr) {
  resource = FindResourceA(module, MAKEINTRESOURCEA(id), "WAVE");
  if (resource) handle = LoadResource(module, resource);
  if (handle) data = LockResource(handle);
}

VSound::~VSound() {
  if (handle) FreeResource(handle);
}

void VSound::Play(HMODULE module) const {
  if (data) PlaySoundA(static_cast<LPCSTR>(data), module, SND_MEMORY | SND_ASYNC);
}
