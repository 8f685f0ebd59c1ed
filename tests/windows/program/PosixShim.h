#pragma once
// What the unit tests written on POSIX use and mingw-w64 lacks. Their Windows builds
// include this first, so the same test sources run under Wine unchanged.
#include <stdlib.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>

inline char* mkdtemp(char* pattern) {
  const size_t size = std::strlen(pattern);
  if (size < 6 || std::strcmp(pattern + size - 6, "XXXXXX") != 0) return nullptr;
  static std::mt19937 random{std::random_device{}()};
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = size - 6; i < size; ++i) pattern[i] = letters[random() % 36];
    std::error_code error;
    if (std::filesystem::create_directory(pattern, error)) return pattern;
  }
  return nullptr;
}

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && std::getenv(name) != nullptr) return 0;
  return _putenv_s(name, value);
}

inline int unsetenv(const char* name) { return _putenv_s(name, ""); }

inline time_t timegm(struct tm* time) { return _mkgmtime(time); }
