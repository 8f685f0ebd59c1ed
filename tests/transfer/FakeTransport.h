#pragma once
// An in-process http::ITransport that plays scripted answers, one per request, and keeps
// the requests it was given. For tests of what the layers above do with answers and
// failures; anything crossing the network is tested against the real servers.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "http/Http.h"

struct TScriptedAnswer {
  int status = 200;
  std::string statusText = "OK";
  http::THeaders headers;
  std::string body;
  int64_t contentLength = -2;  // -2: the body's size; -1: none announced
  // After this many body bytes the transport fails with `failure` (no failure: whole body).
  std::optional<size_t> failAfter;
  http::TFailure failure = http::TFailure::Reset;
  std::string failureText = "Connection reset by peer";
};

inline TScriptedAnswer Answer(int status, const std::string& statusText, const std::string& body,
                              http::THeaders headers = {}) {
  TScriptedAnswer answer;
  answer.status = status;
  answer.statusText = statusText;
  answer.body = body;
  answer.headers = std::move(headers);
  return answer;
}

inline TScriptedAnswer Failed(http::TFailure failure, const std::string& text) {
  TScriptedAnswer answer;
  answer.failAfter = 0;
  answer.failure = failure;
  answer.failureText = text;
  answer.status = 0;
  return answer;
}

class TFakeTransport : public http::ITransport {
 public:
  explicit TFakeTransport(std::vector<TScriptedAnswer> script) : FScript(std::move(script)) {}

  http::TResponse Perform(const http::TRequest& request, const http::TOptions&,
                          const http::THandlers& handlers, const http::TControl& control) override {
    FRequests.push_back(request);
    if (control.keepAlive) control.keepAlive();
    if (control.cancelled && control.cancelled()) throw http::ECancelled();
    if (FRequests.size() > FScript.size()) throw std::runtime_error("no answer scripted");
    const TScriptedAnswer& answer = FScript[FRequests.size() - 1];
    if (answer.status == 0) throw http::ETransportError(answer.failure, answer.failureText);
    http::TResponse response;
    response.status = answer.status;
    response.statusText = answer.statusText;
    response.headers = answer.headers;
    response.contentLength = answer.contentLength == -2 ? static_cast<int64_t>(answer.body.size())
                                                        : answer.contentLength;
    if (handlers.onResponse) handlers.onResponse(response);
    size_t sent =
        answer.failAfter ? std::min(*answer.failAfter, answer.body.size()) : answer.body.size();
    // In two pieces, so the progress in between can be seen.
    size_t half = sent / 2;
    if (handlers.onBody && half > 0) handlers.onBody(answer.body.data(), half);
    if (handlers.onProgress) handlers.onProgress(half, response.contentLength);
    if (handlers.onBody && sent > half) handlers.onBody(answer.body.data() + half, sent - half);
    if (answer.failAfter) throw http::ETransportError(answer.failure, answer.failureText);
    return response;
  }

  const std::vector<http::TRequest>& Requests() const { return FRequests; }
  // The value of a header of request i, or nothing.
  std::optional<std::string> HeaderOf(size_t i, const std::string& name) const {
    for (const auto& [headerName, value] : FRequests.at(i).headers)
      if (headerName == name) return value;
    return std::nullopt;
  }

 private:
  std::vector<TScriptedAnswer> FScript;
  std::vector<http::TRequest> FRequests;
};
