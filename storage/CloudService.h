#pragma once
// Base of the services: the query builder, the string to sign and the HTTP exchange.
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "storage/CloudAuthentication.h"
#include "storage/CloudConnectionInfo.h"
#include "storage/CloudHTTP.h"
#include "storage/CloudResponseInfo.h"
#include "storage/NameValueList.h"

class TCloudService {
 public:
  // The service owns its authenticator (absent for a service that does not sign); the
  // connection settings belong to the caller and must outlive the service.
  TCloudService(const TCloudConnectionInfo& ConnectionInfo,
                std::unique_ptr<TCloudAuthentication> Authenticator);
  virtual ~TCloudService();
  TCloudService(const TCloudService&) = delete;
  TCloudService& operator=(const TCloudService&) = delete;

  const TCloudConnectionInfo& ConnectionInfo() const { return FConnectionInfo; }

  // Where requests go (tests give a fake); the caller's keep-alive, cancel, retry and
  // record hooks; the retries of transient failures. Every request gets them.
  std::shared_ptr<http::ITransport> Transport = http::CurlTransport();
  http::THooks Hooks;
  http::TRetryPolicy Retry;

  // Query builder; URL mode builds the query of a request URL, canonical mode the query of
  // the string to sign. Sorting reorders the list in place.
  virtual std::string JoinQueryParameters(const std::string& Prefix, TNameValueList* List,
                                          bool UrlMode, bool Sort);
  virtual std::string URLEncodeValue(const std::string& Value) const;

  // Request issue operations. Each returns the connection that carried the request; a
  // transport failure raises, after the connection is freed. Resource and QueryParameters
  // are read only by the base string to sign.
  // A 2xx body goes into Stream, up to MaxBodyBytes (0: any size); another answer's body
  // stays in the connection's ErrorBody.
  std::unique_ptr<TCloudHTTP> SendGet(const std::string& Url, TNameValueList* Headers,
                                      std::ostream& Stream, TCloudResponseInfo* ResponseInfo,
                                      const std::string& Resource = "",
                                      TNameValueList* QueryParameters = nullptr,
                                      std::int64_t MaxBodyBytes = kMaxAnswerInMemory);
  // A listing page, at most kMaxListingPage bytes.
  std::unique_ptr<TCloudHTTP> SendGet(const std::string& Url, TNameValueList* Headers,
                                      std::string& Body, TCloudResponseInfo* ResponseInfo,
                                      const std::string& Resource = "",
                                      TNameValueList* QueryParameters = nullptr);
  std::unique_ptr<TCloudHTTP> SendGet(const std::string& Url, TNameValueList* Headers,
                                      TCloudResponseInfo* ResponseInfo,
                                      const std::string& Resource = "",
                                      TNameValueList* QueryParameters = nullptr);
  std::unique_ptr<TCloudHTTP> SendPut(const std::string& Url, TNameValueList* Headers,
                                      std::string& Body, std::istream* Content,
                                      TCloudResponseInfo* ResponseInfo,
                                      const std::string& Resource = "",
                                      TNameValueList* QueryParameters = nullptr);
  std::unique_ptr<TCloudHTTP> SendPut(const std::string& Url, TNameValueList* Headers,
                                      std::istream* Content, TCloudResponseInfo* ResponseInfo,
                                      const std::string& Resource = "",
                                      TNameValueList* QueryParameters = nullptr);
  std::unique_ptr<TCloudHTTP> SendDelete(const std::string& Url, TNameValueList* Headers,
                                         std::string& Body, TCloudResponseInfo* ResponseInfo,
                                         const std::string& Resource = "",
                                         TNameValueList* QueryParameters = nullptr);
  std::unique_ptr<TCloudHTTP> SendDelete(const std::string& Url, TNameValueList* Headers,
                                         TCloudResponseInfo* ResponseInfo,
                                         const std::string& Resource = "",
                                         TNameValueList* QueryParameters = nullptr);
  std::unique_ptr<TCloudHTTP> SendHead(const std::string& Url, TNameValueList* Headers,
                                       TCloudResponseInfo* ResponseInfo,
                                       const std::string& Resource = "",
                                       TNameValueList* QueryParameters = nullptr);
  std::unique_ptr<TCloudHTTP> SendMerge(const std::string& Url, TNameValueList* Headers,
                                        std::istream& Content, TCloudResponseInfo* ResponseInfo,
                                        const std::string& Resource = "",
                                        TNameValueList* QueryParameters = nullptr);
  std::unique_ptr<TCloudHTTP> SendPost(const std::string& Url, TNameValueList* Headers,
                                       std::string& Body, std::istream& Content,
                                       TCloudResponseInfo* ResponseInfo,
                                       const std::string& Resource = "",
                                       TNameValueList* QueryParameters = nullptr);
  std::unique_ptr<TCloudHTTP> SendPost(const std::string& Url, TNameValueList* Headers,
                                       std::istream& Content, TCloudResponseInfo* ResponseInfo,
                                       const std::string& Resource = "",
                                       TNameValueList* QueryParameters = nullptr);
  std::unique_ptr<TCloudHTTP> SendOptions(const std::string& Url, TNameValueList* Headers,
                                          std::string& Body, TCloudResponseInfo* ResponseInfo,
                                          const std::string& Resource = "",
                                          TNameValueList* QueryParameters = nullptr);
  std::unique_ptr<TCloudHTTP> SendOptions(const std::string& Url, TNameValueList* Headers,
                                          TCloudResponseInfo* ResponseInfo,
                                          const std::string& Resource = "",
                                          TNameValueList* QueryParameters = nullptr);

  // Status, status text and headers of the connection's last response into the info.
  virtual void FillResponseInfo(const TCloudHTTP* Connection,
                                TCloudResponseInfo* ResponseInfo) const;

  // The text that is signed (exposed so the signature can be checked without sending).
  virtual std::string ComposeStringToSign(const std::string& Verb, const TNameValueList& Headers,
                                          const std::string& Url, const std::string& Resource,
                                          TNameValueList* QueryParameters);
  // Sets the "Authorization" header on the connection's client.
  virtual void SignRequest(const std::string& Verb, const TNameValueList& Headers,
                           TCloudHTTP& Connection, const std::string& StringToSign);

 protected:
  virtual void EncodeQueryPair(bool UrlMode, std::string& Name, std::string& Value) const;
  // The signed-header list the service keeps, or null. Never freed by the caller.
  virtual std::vector<std::string>* GetRequiredHeaderNames() = 0;
  virtual std::string GetCanonicalizedHeaderPrefix() const = 0;
  virtual void SortQueryParameters(TNameValueList& List, bool UrlMode) const;
  virtual void SortHeaders(std::vector<std::string>& Headers) const;
  virtual std::string ComposeResourcePathLine(const std::string& Url) const;
  virtual std::string ComposeCanonicalQuery(const std::string& Prefix, TNameValueList* List);
  virtual std::string ExtractResourcePath(const std::string& Url) const;
  virtual std::string ComposeVerbLine(const std::string& Verb) const;
  virtual std::string ComposeCanonicalHeaders(const TNameValueList& Headers);
  virtual void RequestHook(TCloudHTTP& Connection);
  virtual void ApplyRequestHeaders(TCloudHTTP& Client, const TNameValueList* Headers) const;
  virtual std::unique_ptr<TCloudHTTP> PrepareConnection(const std::string& Verb,
                                                        TNameValueList* Headers,
                                                        const std::string& Url,
                                                        const std::string& Resource,
                                                        TNameValueList* QueryParameters);

  // The query builder; the base writes a pair with an empty value as the name alone.
  std::string JoinQuery(const std::string& Prefix, TNameValueList* List, bool UrlMode, bool Sort,
                        bool AlwaysWriteEquals);

  const TCloudConnectionInfo& FConnectionInfo;
  std::unique_ptr<TCloudAuthentication> FAuthenticator;
  char FQueryStartChar = '?';
  char FQueryParamKeyValueSeparator = '=';
  char FQueryParamSeparator = '&';
  bool FUseCanonicalizedHeaders = true;
  bool FUseCanonicalizedResource = true;
  bool FUseResourcePath = false;

 private:
  // Sends through a prepared connection and fills the response info.
  template <typename TExchange>
  std::unique_ptr<TCloudHTTP> Issue(const std::string& Verb, const std::string& Url,
                                    TNameValueList* Headers, TCloudResponseInfo* ResponseInfo,
                                    const std::string& Resource, TNameValueList* QueryParameters,
                                    TExchange exchange);
};
