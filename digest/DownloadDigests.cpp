#include "digest/DownloadDigests.h"

#include <openssl/evp.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Platform.h"

namespace {

struct TContextDeleter {
  void operator()(EVP_MD_CTX* aContext) const { EVP_MD_CTX_free(aContext); }
};
using TContext = std::unique_ptr<EVP_MD_CTX, TContextDeleter>;

TContext NewContext(const EVP_MD* aDigest) {
  TContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), aDigest, nullptr) != 1)
    throw std::runtime_error("Cannot start a digest");
  return context;
}

// The digest of what the context has seen, leaving the context able to go on.
std::string HexOf(const EVP_MD_CTX* aContext) {
  TContext copy(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), aContext) != 1 ||
      EVP_DigestFinal_ex(copy.get(), digest, &size) != 1)
    throw std::runtime_error("Cannot finish a digest");
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

using TBlock = std::shared_ptr<const std::string>;

// Bytes handed to a digest in blocks of this size; memory waiting for the digests stays
// under kMaxQueued.
constexpr size_t kBlockSize = 1 << 20;
constexpr size_t kMaxQueued = 16 << 20;

// Blocks the digests are done with, filled again: fresh memory for every megabyte would
// cost the receiving thread a page fault every 4 KiB.
class TBlockPool : public std::enable_shared_from_this<TBlockPool> {
 public:
  std::unique_ptr<std::string> Take() {
    std::lock_guard lock(FMutex);
    if (FFree.empty()) {
      auto block = std::make_unique<std::string>();
      block->reserve(kBlockSize);
      return block;
    }
    auto block = std::move(FFree.back());
    FFree.pop_back();
    block->clear();
    return block;
  }

  // Shares the block with the digests; it comes back here once the last of them is done.
  TBlock Share(std::unique_ptr<std::string> aBlock) {
    return TBlock(aBlock.release(), [pool = shared_from_this()](const std::string* aDone) {
      pool->Give(std::unique_ptr<std::string>(const_cast<std::string*>(aDone)));
    });
  }

 private:
  void Give(std::unique_ptr<std::string> aBlock) {
    std::lock_guard lock(FMutex);
    FFree.push_back(std::move(aBlock));
  }

  std::mutex FMutex;
  std::vector<std::unique_ptr<std::string>> FFree;
};

// One digest on a thread of its own, so that a download's two digests take other cores
// than the one receiving and writing the body.
class TDigestWorker {
 public:
  explicit TDigestWorker(const EVP_MD* aDigest)
      : FDigest(aDigest), FContext(NewContext(aDigest)), FThread([this] { Run(); }) {}

  ~TDigestWorker() {
    {
      std::lock_guard lock(FMutex);
      FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
  }

  // Waits while too much is queued.
  void Push(const TBlock& aBlock) {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return FQueued < kMaxQueued; });
    FQueue.push_back(aBlock);
    FQueued += aBlock->size();
    FChanged.notify_all();
  }

  std::string Hex() {
    std::unique_lock lock(WhenIdle());
    if (FFailed) throw std::runtime_error("Cannot update a digest");
    return HexOf(FContext.get());
  }

  void Reset() {
    std::unique_lock lock(WhenIdle());
    FContext = NewContext(FDigest);
    FFailed = false;
  }

 private:
  std::unique_lock<std::mutex> WhenIdle() {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return FQueue.empty() && !FBusy; });
    return lock;
  }

  void Run() {
    // On two busy cores the receiving thread, not the digest, decides the download's speed;
    // the queue's bound makes the receiver wait whenever the digest falls behind.
    platform::LowerCurrentThreadPriority();
    std::unique_lock lock(FMutex);
    for (;;) {
      FChanged.wait(lock, [this] { return FStop || !FQueue.empty(); });
      if (FQueue.empty()) return;
      const TBlock block = std::move(FQueue.front());
      FQueue.pop_front();
      FBusy = true;
      lock.unlock();
      const bool updated = EVP_DigestUpdate(FContext.get(), block->data(), block->size()) == 1;
      lock.lock();
      FFailed = FFailed || !updated;
      FQueued -= block->size();
      FBusy = false;
      FChanged.notify_all();
    }
  }

  const EVP_MD* FDigest;
  TContext FContext;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<TBlock> FQueue;
  size_t FQueued = 0;
  bool FBusy = false;
  bool FStop = false;
  bool FFailed = false;
  std::thread FThread;  // last: it starts once everything it reads is ready
};

}  // namespace

struct TStreamDigests::TState {
  std::unique_ptr<TDigestWorker> md5, sha256;
  std::shared_ptr<TBlockPool> pool = std::make_shared<TBlockPool>();
  std::unique_ptr<std::string> pending;  // bytes not yet handed to the digests
  int64_t bytes = 0;

  std::string& Pending() {
    if (!pending) pending = pool->Take();
    return *pending;
  }

  void HandOver() {
    if (!pending || pending->empty()) return;
    const TBlock block = pool->Share(std::move(pending));
    if (md5) md5->Push(block);
    if (sha256) sha256->Push(block);
  }
};

TStreamDigests::TStreamDigests(TDigestKinds aKinds) : FState(std::make_unique<TState>()) {
  if (aKinds == TDigestKinds::Md5 || aKinds == TDigestKinds::Md5AndSha256)
    FState->md5 = std::make_unique<TDigestWorker>(EVP_md5());
  if (aKinds == TDigestKinds::Sha256 || aKinds == TDigestKinds::Md5AndSha256)
    FState->sha256 = std::make_unique<TDigestWorker>(EVP_sha256());
}

TStreamDigests::~TStreamDigests() = default;

void TStreamDigests::Update(const char* aData, size_t aSize) {
  TState& s = *FState;
  if (!s.md5 && !s.sha256) {
    s.bytes += static_cast<int64_t>(aSize);
    return;
  }
  while (aSize > 0) {
    std::string& pending = s.Pending();
    const size_t part = std::min(aSize, kBlockSize - pending.size());
    pending.append(aData, part);
    aData += part;
    aSize -= part;
    s.bytes += static_cast<int64_t>(part);
    if (pending.size() == kBlockSize) s.HandOver();
  }
}

void TStreamDigests::Reset() {
  TState& s = *FState;
  if (s.pending) s.pending->clear();
  if (s.md5) s.md5->Reset();
  if (s.sha256) s.sha256->Reset();
  s.bytes = 0;
}

TDownloadDigests TStreamDigests::Current() const {
  TState& s = *FState;
  s.HandOver();
  return {s.md5 ? s.md5->Hex() : std::string(), s.sha256 ? s.sha256->Hex() : std::string(),
          s.bytes};
}
