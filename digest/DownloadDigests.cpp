#include "digest/DownloadDigests.h"

#include <openssl/evp.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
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
    throw std::runtime_error("Não foi possível iniciar um resumo criptográfico");
  return context;
}

// The digest of what the context has seen, leaving the context able to go on.
std::string HexOf(const EVP_MD_CTX* aContext) {
  TContext copy(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), aContext) != 1 ||
      EVP_DigestFinal_ex(copy.get(), digest, &size) != 1)
    throw std::runtime_error("Não foi possível concluir um resumo criptográfico");
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

using TBlock = std::shared_ptr<const std::string>;

// Bytes handed to the workers in blocks of this size; memory waiting for each worker stays
// under kMaxQueued.
constexpr size_t kBlockSize = 1 << 20;
constexpr size_t kMaxQueued = 16 << 20;

// Blocks the workers are done with, filled again: fresh memory for every megabyte would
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

  // Shares the block with the workers; it comes back here once the last of them is done.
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

// Blocks consumed in order on a thread of its own, so that a download's digests and its file
// take other cores than the one receiving the body. A consumer's failure drops what is queued
// and is thrown to the feeding thread.
class TBlockWorker {
 public:
  using TConsume = std::function<void(const std::string&)>;

  explicit TBlockWorker(TConsume aConsume)
      : FConsume(std::move(aConsume)), FThread([this] { Run(); }) {}

  ~TBlockWorker() {
    {
      std::lock_guard lock(FMutex);
      FStop = true;
      FQueue.clear();
    }
    FChanged.notify_all();
    FThread.join();
  }

  // Waits while too much is queued.
  void Push(const TBlock& aBlock) {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return FQueued < kMaxQueued || FFailure; });
    if (FFailure) std::rethrow_exception(FFailure);
    FQueue.push_back(aBlock);
    FQueued += aBlock->size();
    FChanged.notify_all();
  }

  // Waits until every block pushed is consumed; what the consumer touches is then the
  // caller's until the next Push.
  void WaitIdle() {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return (FQueue.empty() && !FBusy) || FFailure; });
    if (FFailure) std::rethrow_exception(FFailure);
  }

 private:
  void Run() {
    // On two busy cores the receiving thread, not this one, decides the download's speed;
    // the queue's bound makes the receiver wait whenever this one falls behind.
    platform::LowerCurrentThreadPriority();
    std::unique_lock lock(FMutex);
    for (;;) {
      FChanged.wait(lock, [this] { return FStop || !FQueue.empty(); });
      if (FStop) return;
      const TBlock block = std::move(FQueue.front());
      FQueue.pop_front();
      FBusy = true;
      lock.unlock();
      std::exception_ptr failure;
      try {
        FConsume(*block);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      FQueued -= block->size();
      FBusy = false;
      if (failure) {
        FFailure = failure;
        FQueue.clear();
        FQueued = 0;
      }
      FChanged.notify_all();
    }
  }

  TConsume FConsume;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<TBlock> FQueue;
  size_t FQueued = 0;
  bool FBusy = false;
  bool FStop = false;
  std::exception_ptr FFailure;
  std::thread FThread;  // last: it starts once everything it reads is ready
};

// One digest on a worker of its own.
class TDigestWorker {
 public:
  explicit TDigestWorker(const EVP_MD* aDigest)
      : FDigest(aDigest), FContext(NewContext(aDigest)), FWorker([this](const std::string& aBlock) {
          if (EVP_DigestUpdate(FContext.get(), aBlock.data(), aBlock.size()) != 1)
            throw std::runtime_error("Não foi possível atualizar um resumo criptográfico");
        }) {}

  void Push(const TBlock& aBlock) { FWorker.Push(aBlock); }

  std::string Hex() {
    FWorker.WaitIdle();
    return HexOf(FContext.get());
  }

  void Reset() {
    FWorker.WaitIdle();
    FContext = NewContext(FDigest);
  }

 private:
  const EVP_MD* FDigest;
  TContext FContext;
  TBlockWorker FWorker;  // last: its thread uses the context
};

}  // namespace

struct TStreamDigests::TState {
  std::shared_ptr<TBlockPool> pool = std::make_shared<TBlockPool>();
  std::unique_ptr<TDigestWorker> md5, sha256;
  std::unique_ptr<TBlockWorker> writer;
  std::unique_ptr<std::string> pending;  // bytes not yet handed to the workers
  int64_t bytes = 0;

  bool Copies() const { return md5 || sha256 || writer; }

  std::string& Pending() {
    if (!pending) pending = pool->Take();
    return *pending;
  }

  void HandOver() {
    if (!pending || pending->empty()) return;
    const TBlock block = pool->Share(std::move(pending));
    if (writer) writer->Push(block);
    if (md5) md5->Push(block);
    if (sha256) sha256->Push(block);
  }
};

TStreamDigests::TStreamDigests(TDigestKinds aKinds, TWriter aWriter)
    : FState(std::make_unique<TState>()) {
  if (aKinds == TDigestKinds::Md5 || aKinds == TDigestKinds::Md5AndSha256)
    FState->md5 = std::make_unique<TDigestWorker>(EVP_md5());
  if (aKinds == TDigestKinds::Sha256 || aKinds == TDigestKinds::Md5AndSha256)
    FState->sha256 = std::make_unique<TDigestWorker>(EVP_sha256());
  if (aWriter)
    FState->writer =
        std::make_unique<TBlockWorker>([write = std::move(aWriter)](const std::string& aBlock) {
          write(aBlock.data(), aBlock.size());
        });
}

TStreamDigests::~TStreamDigests() = default;

void TStreamDigests::Update(const char* aData, size_t aSize) {
  TState& s = *FState;
  if (!s.Copies()) {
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

void TStreamDigests::Flush() {
  TState& s = *FState;
  s.HandOver();
  if (s.writer) s.writer->WaitIdle();
}

void TStreamDigests::Reset() {
  TState& s = *FState;
  if (s.pending) s.pending->clear();
  if (s.writer) s.writer->WaitIdle();
  if (s.md5) s.md5->Reset();
  if (s.sha256) s.sha256->Reset();
  s.bytes = 0;
}

TDownloadDigests TStreamDigests::Current() const {
  TState& s = *FState;
  s.HandOver();
  if (s.writer) s.writer->WaitIdle();
  return {s.md5 ? s.md5->Hex() : std::string(), s.sha256 ? s.sha256->Hex() : std::string(),
          s.bytes};
}
