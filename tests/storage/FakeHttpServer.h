#pragma once
// A one-thread HTTP server on 127.0.0.1 (ephemeral port) that records each request and
// answers with a canned response. For tests of the exchange where the real store adds
// nothing (status lines, repeated headers, what goes on the wire).
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackListener.h"

class TFakeHttpServer {
 public:
  // With answerAtOnce the response goes out before anything is read (a server that does
  // not speak the client's protocol).
  explicit TFakeHttpServer(std::string response, bool answerAtOnce = false)
      : FResponse(std::move(response)), FAnswerAtOnce(answerAtOnce) {
    FThread = std::thread([this] { Serve(); });
  }
  ~TFakeHttpServer() {
    FStopping = true;
    FListener.Close();
    FThread.join();
  }

  int Port() const { return FListener.Port(); }
  // Every request received so far: head and body as sent.
  std::vector<std::string> Requests() {
    std::lock_guard lock(FMutex);
    return FRequests;
  }

 private:
  void Serve() {
    while (!FStopping) {
      int client = FListener.Accept();
      if (client < 0) return;
      if (FAnswerAtOnce) {
        send(client, FResponse.data(), FResponse.size(), MSG_NOSIGNAL);
        close(client);
        continue;
      }
      std::string request;
      char buffer[4096];
      std::size_t headEnd = std::string::npos;
      std::size_t expected = 0;
      while (true) {
        if (headEnd != std::string::npos && request.size() >= headEnd + 4 + expected) break;
        ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
        if (headEnd == std::string::npos &&
            (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
          std::string head = request.substr(0, headEnd);
          for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          std::size_t length = head.find("content-length:");
          if (length != std::string::npos) expected = std::stoul(head.substr(length + 15));
        }
      }
      {
        std::lock_guard lock(FMutex);
        FRequests.push_back(request);
      }
      send(client, FResponse.data(), FResponse.size(), MSG_NOSIGNAL);
      close(client);
    }
  }

  std::string FResponse;
  bool FAnswerAtOnce = false;
  TLoopbackListener FListener;
  std::atomic<bool> FStopping{false};
  std::mutex FMutex;
  std::vector<std::string> FRequests;
  std::thread FThread;
};
