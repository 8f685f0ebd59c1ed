// Extracts one package with the update run's extraction and prints
// "seconds peak_rss_kib" on one line.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "update/Pacote.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ARCHIVE.zip FOLDER\n", argv[0]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  try {
    ExtrairPacote(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.3f %ld\n", seconds.count(), usage.ru_maxrss);
  return 0;
}
