// Downloads one URL with the progress client, moving a bar that only counts, and prints
// "seconds bytes peak_rss_kib bar_moves" on one line. DIGESTS: "sha256" (as a signed release
// is checked; the default), "md5" (the store's record, as an unsigned release is checked)
// or "none".
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "transfer/TIdHTTPProgress.h"

int main(int argc, char** argv) {
  const std::string digests = argc == 5 ? argv[4] : "sha256";
  if ((argc != 4 && argc != 5) || (digests != "sha256" && digests != "md5" && digests != "none")) {
    std::fprintf(stderr, "usage: %s URL DESTINATION CA_FILE [sha256|md5|none]\n", argv[0]);
    return 2;
  }
  int maximum = 0;
  int moves = 0;
  TIdHTTPProgress client;
  client.IOHndl.SSLOptions.RootCertFile = argv[3];
  client.Digests = digests == "none"  ? TDigestKinds::None
                   : digests == "md5" ? TDigestKinds::Md5
                                      : TDigestKinds::Sha256;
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
