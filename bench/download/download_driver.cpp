// Downloads one URL with the progress client, moving a bar that only counts, and prints
// "seconds bytes peak_rss_kib bar_moves" on one line.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "transfer/TIdHTTPProgress.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s URL DESTINATION CA_FILE\n", argv[0]);
    return 2;
  }
  int maximum = 0;
  int moves = 0;
  TIdHTTPProgress client;
  client.IOHndl.SSLOptions.RootCertFile = argv[3];
  client.ProgressBar = {[&](int m) { maximum = m; }, [&](int) { ++moves; }, [&] { return maximum; },
                        [] {}};
  auto start = std::chrono::steady_clock::now();
  try {
    client.DownloadFile(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.3f %llu %ld %d\n", seconds.count(),
              static_cast<unsigned long long>(std::filesystem::file_size(argv[2])), usage.ru_maxrss,
              moves);
  return 0;
}
