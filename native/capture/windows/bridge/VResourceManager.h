// Localized texts of the Java application, fetched once per key and kept for
// the life of the process, so callers can hold plain C string pointers.
#pragma once

#include <map>
#include <string>

class VResourceManager {
public:
  VResourceManager();
  virtual ~VResourceManager();

  // The process-wide cache (static storage).
  static VResourceManager& Instance();

  // The text for `key` in the ANSI code page, owned by the cache and valid
  // until the process ends; null when the Java side has none.
  const char* GetString(const char* key);
  // For tests that run many sessions in one process: empties the cache, so
  // that every text is fetched again as in a fresh process. Every pointer
  // handed out before is gone: never while a session runs.
  void Forget();

private:
  VResourceManager(const VResourceManager&) = delete;
  VResourceManager& operator=(const VResourceManager&) = delete;

  // std::map never moves a stored value, so the pointers handed out stay put.
  std::map<std::string, std::string> cache;
};
