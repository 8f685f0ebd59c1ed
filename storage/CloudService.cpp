/*
 * Builds, signs and sends storage requests. The Send methods end in Issue, which has
 * PrepareConnection make a new connection, runs the verb's exchange on it and copies the answer's
 * status and headers into the caller's response info. With an authenticator, PrepareConnection
 * first composes a text from the verb, URL path, headers and query, and sets the Authorization
 * header computed from it. Resource and the query parameter list feed only that text, so the URL
 * must already carry its query. Signing also sorts the caller's parameter list in place.
 */
#include "storage/CloudService.h"

#include <algorithm>
#include <sstream>

#include "base/PercentEncode.h"
#include "base/Text.h"

namespace {

// Blanks and control characters off both ends.
std::string TrimControl(const std::string& text) {
  // The set holds the 33 characters from 0 to 0x20 and is built once, on first use. Appending them
  // one by one gets the NUL in, where a plain string literal would end.
  static const std::string kControl = [] {
    std::string characters;
    for (char c = 0; c <= 0x20; ++c) characters += c;
    return characters;
  }();
  return base::Trim(text, kControl);
}

}  // namespace

// Takes ownership of the authenticator. It may be null: PrepareConnection then composes no text to
// sign and adds no Authorization header of its own.
TCloudService::TCloudService(const TCloudConnectionInfo& ConnectionInfo,
                             std::unique_ptr<TCloudAuthentication> Authenticator)
    : FConnectionInfo(ConnectionInfo), FAuthenticator(std::move(Authenticator)) {}

TCloudService::~TCloudService() = default;

std::string TCloudService::URLEncodeValue(const std::string& Value) const {
  return base::PercentEncode(Value, "=");
}

// Encodes both parts in place. The mode flag is ignored, so a pair has the same encoding in a URL
// and in the string to sign.
void TCloudService::EncodeQueryPair(bool, std::string& Name, std::string& Value) const {
  Name = URLEncodeValue(Name);
  Value = URLEncodeValue(Value);
}

void TCloudService::SortQueryParameters(TNameValueList& List, bool) const {
  List.SortIgnoringCase();
}

// The sort is stable, so names that differ only in letter case keep their given order.
void TCloudService::SortHeaders(std::vector<std::string>& Headers) const {
  std::stable_sort(Headers.begin(), Headers.end(), [](const std::string& a, const std::string& b) {
    return LowerCase(a) < LowerCase(b);
  });
}

// Passes false for AlwaysWriteEquals, so a parameter with an empty value is written as its bare
// name: "acl" becomes "?acl" in URL mode, not "?acl=".
std::string TCloudService::JoinQueryParameters(const std::string& Prefix, TNameValueList* List,
                                               bool UrlMode, bool Sort) {
  return JoinQuery(Prefix, List, UrlMode, Sort, false);
}

// Writes the list behind Prefix, merging neighbours of the same name into one pair. In URL mode
// prefix=a, prefix=b, marker=c gives "?prefix=a%2cb&marker=c". Only adjacent entries merge:
// unsorted a=1, b=2, a=3 stays three pairs. Outside URL mode the punctuation comes from the FQuery
// fields and the joiner is a plain comma.
std::string TCloudService::JoinQuery(const std::string& Prefix, TNameValueList* List, bool UrlMode,
                                     bool Sort, bool AlwaysWriteEquals) {
  // Returning here keeps a start character from being written with no query after it, and protects
  // the read of entry 0 below.
  if (List == nullptr || List->Empty()) return Prefix;
  char start = UrlMode ? '?' : FQueryStartChar;
  char separator = UrlMode ? '&' : FQueryParamSeparator;
  char equals = UrlMode ? '=' : FQueryParamKeyValueSeparator;
  // The joiner goes in after the values are encoded, so the URL form has to carry its comma
  // already escaped.
  const char* joiner = UrlMode ? "%2c" : ",";
  // Reorders the caller's own list, not a copy, and brings equal names together so that the loop
  // can merge them.
  if (Sort) SortQueryParameters(*List, UrlMode);

  auto pair = [&](const std::string& name, const std::string& value) {
    std::string text = name;
    if (AlwaysWriteEquals || !value.empty()) {
      text += equals;
      text += value;
    }
    return text;
  };

  std::string name = List->Names(0);
  std::string value = TrimControl(List->ValueFromIndex(0));
  EncodeQueryPair(UrlMode, name, value);
  std::string result = Prefix;
  // A NUL start character means that the first pair follows Prefix directly.
  if (start != '\0') result += start;
  result += pair(name, value);
  std::string previousName = name;
  for (std::size_t i = 1; i < List->Count(); ++i) {
    name = base::Trim(List->Names(i), " ");
    value = List->ValueFromIndex(i);
    EncodeQueryPair(UrlMode, name, value);
    // Names are compared in encoded form. The test for an empty previousName keeps two nameless
    // entries from being merged.
    if (!previousName.empty() && base::SameText(previousName, name)) {
      result += joiner;
      result += value;
    } else if (UrlMode && name.empty()) {
      // A URL drops a nameless entry, but the entry still ends a run of equal names: a=1, a
      // nameless one, a=2 gives "?a=1&a=2", not "?a=1%2c2".
      previousName.clear();
    } else {
      result += separator;
      result += pair(name, value);
      previousName = name;
    }
  }
  return result;
}

std::string TCloudService::ComposeVerbLine(const std::string& Verb) const { return Verb + "\n"; }

std::string TCloudService::ExtractResourcePath(const std::string& Url) const {
  std::size_t schemeEnd = Url.find("://");
  if (schemeEnd == std::string::npos) return "\n";
  std::string scheme = LowerCase(Url.substr(0, schemeEnd));
  if (scheme != "http" && scheme != "https") return "\n";
  // Skipping the three characters of "://" keeps its slashes from being taken for the start of the
  // path.
  std::size_t pathStart = Url.find('/', schemeEnd + 3);
  if (pathStart == std::string::npos) return "/\n";
  std::string path = Url.substr(pathStart);
  // Without a "?", find returns npos and substr keeps the whole path.
  return path.substr(0, path.find('?')) + "\n";
}

// With the flag off the line is left out altogether, newline included, unlike the empty line that
// an unrecognized URL gives.
std::string TCloudService::ComposeResourcePathLine(const std::string& Url) const {
  return FUseResourcePath ? ExtractResourcePath(Url) : std::string();
}

// Uses the signing punctuation and sorts, so the signed text doesn't depend on the order in which
// the caller added the parameters. With the flag off, Prefix is dropped too.
std::string TCloudService::ComposeCanonicalQuery(const std::string& Prefix, TNameValueList* List) {
  if (!FUseCanonicalizedResource) return std::string();
  return JoinQueryParameters(Prefix, List, false, true);
}

// Writes the values of the required headers first, one per line without names and in the order of
// the required list, then the prefixed headers as sorted "name:value" lines. With the prefix "x-",
// the entries X-B: 1, x-a: 2 and X-b: 3 give the lines "x-a:2" and "x-b:1,3".
std::string TCloudService::ComposeCanonicalHeaders(const TNameValueList& Headers) {
  std::string block;
  if (std::vector<std::string>* required = GetRequiredHeaderNames()) {
    for (const std::string& name : *required) block += Headers.Values(name) + "\n";
  }
  std::string prefix = LowerCase(GetCanonicalizedHeaderPrefix());
  // An empty prefix would match every header in the test below, so it has to end the work here.
  if (prefix.empty()) return block;
  std::vector<std::string> names;
  for (const auto& [name, value] : Headers.Entries()) {
    std::string lower = LowerCase(name);
    // Searching backwards from position 0 can match only at the start, which makes this a
    // starts-with test. The second condition keeps one entry per lower-case name, as the loop
    // below gathers the values of its spellings.
    if (lower.rfind(prefix, 0) == 0 && std::find(names.begin(), names.end(), lower) == names.end())
      names.push_back(lower);
  }
  SortHeaders(names);
  for (const std::string& lower : names) {
    std::string joined;
    for (const auto& [name, value] : Headers.Entries()) {
      if (LowerCase(name) != lower) continue;
      if (!joined.empty()) joined += ",";
      joined += value;
    }
    block += lower + ":" + joined + "\n";
  }
  return block;
}

// The authenticator computes its result from exactly this text, so the order of the parts and
// their newlines matter: verb line, path line, headers, then resource with its query. The three
// FUse flags decide which of the parts after the verb are present.
std::string TCloudService::ComposeStringToSign(const std::string& Verb,
                                               const TNameValueList& Headers,
                                               const std::string& Url, const std::string& Resource,
                                               TNameValueList* QueryParameters) {
  std::string text = ComposeVerbLine(Verb) + ComposeResourcePathLine(Url);
  if (FUseCanonicalizedHeaders) text += ComposeCanonicalHeaders(Headers);
  if (FUseCanonicalizedResource) text += Resource + ComposeCanonicalQuery("", QueryParameters);
  return text;
}

// The verb and headers are ignored here; they count only through what ComposeStringToSign put into
// the text.
void TCloudService::SignRequest(const std::string&, const TNameValueList&, TCloudHTTP& Connection,
                                const std::string& StringToSign) {
  if (!FAuthenticator) return;
  Connection.SetCustomHeader("Authorization",
                             FAuthenticator->BuildAuthorizationString(StringToSign));
}

// Does nothing here. PrepareConnection calls it last, so a header set at this point would not be
// part of the signed text.
void TCloudService::RequestHook(TCloudHTTP&) {}

void TCloudService::ApplyRequestHeaders(TCloudHTTP& Client, const TNameValueList* Headers) const {
  if (Headers == nullptr) return;
  for (const auto& [name, value] : Headers->Entries()) Client.SetCustomHeader(name, value);
}

// Sets up a connection in a fixed order: transport settings, proxy, hooks, signature, the caller's
// headers, and finally RequestHook. Nothing is sent yet.
std::unique_ptr<TCloudHTTP> TCloudService::PrepareConnection(const std::string& Verb,
                                                             TNameValueList* Headers,
                                                             const std::string& Url,
                                                             const std::string& Resource,
                                                             TNameValueList* QueryParameters) {
  auto connection = std::make_unique<TCloudHTTP>(Transport);
  // This replaces the whole set of options, so the proxy changes have to come after it.
  connection->Options() = FConnectionInfo.RequestOptions;
  // The proxy comes from RequestProxyHost alone.
  connection->Options().proxyHost.clear();
  connection->Options().proxyPort = 0;
  connection->Hooks = Hooks;
  connection->Retry = Retry;
  // Only host and port are passed on. The user name stays empty, so no proxy credential is set
  // from here.
  if (!FConnectionInfo.RequestProxyHost.empty()) {
    TProxyParams proxy;
    proxy.ProxyServer = FConnectionInfo.RequestProxyHost;
    proxy.ProxyPort = FConnectionInfo.RequestProxyPort;
    connection->SetProxyParams(proxy);
  }
  if (FAuthenticator) {
    TNameValueList noHeaders;
    // An empty list stands in for null because the signing methods take a reference; the verb,
    // path and resource are signed all the same.
    const TNameValueList& headers = Headers ? *Headers : noHeaders;
    std::string stringToSign = ComposeStringToSign(Verb, headers, Url, Resource, QueryParameters);
    SignRequest(Verb, headers, *connection, stringToSign);
  }
  // Applied after signing, so an Authorization entry among the caller's headers replaces the
  // computed one.
  ApplyRequestHeaders(*connection, Headers);
  RequestHook(*connection);
  return connection;
}

// Changes nothing when there is no connection, no target or no response yet, so a reused
// ResponseInfo then keeps its earlier contents. ServiceCode is not touched in any case.
void TCloudService::FillResponseInfo(const TCloudHTTP* Connection,
                                     TCloudResponseInfo* ResponseInfo) const {
  if (Connection == nullptr || ResponseInfo == nullptr || Connection->Response() == nullptr) return;
  const TCloudHTTPResponse& response = *Connection->Response();
  ResponseInfo->StatusCode = response.StatusCode;
  ResponseInfo->StatusMessage = response.StatusText;
  auto headers = std::make_unique<TNameValueList>();
  for (const auto& [name, value] : response.Headers) {
    headers->SetValue(TrimControl(name), TrimControl(value));
  }
  // The old list is destroyed here, so a pointer taken earlier from Headers() must not be used
  // after this call.
  ResponseInfo->SetHeaders(std::move(headers));
}

// Common path of the Send methods. Verb is used only for signing, while the exchange picks the
// method really sent, so the two must agree. The exchange runs before Issue returns, which lets
// the lambdas capture their arguments by reference. The returned connection gives the caller
// access to ErrorBody.
template <typename TExchange>
std::unique_ptr<TCloudHTTP> TCloudService::Issue(const std::string& Verb, const std::string& Url,
                                                 TNameValueList* Headers,
                                                 TCloudResponseInfo* ResponseInfo,
                                                 const std::string& Resource,
                                                 TNameValueList* QueryParameters,
                                                 TExchange exchange) {
  std::unique_ptr<TCloudHTTP> connection =
      PrepareConnection(Verb, Headers, Url, Resource, QueryParameters);
  exchange(*connection);
  // Not reached when the exchange throws, so a transport failure leaves ResponseInfo as it was. An
  // error status such as 404 doesn't throw by itself and is recorded here.
  FillResponseInfo(connection.get(), ResponseInfo);
  return connection;
}

// The body goes straight to the caller's stream, so the caller chooses the limit, with 0 for none.
// Stream gets nothing from an answer other than 2xx.
std::unique_ptr<TCloudHTTP> TCloudService::SendGet(const std::string& Url, TNameValueList* Headers,
                                                   std::ostream& Stream,
                                                   TCloudResponseInfo* ResponseInfo,
                                                   const std::string& Resource,
                                                   TNameValueList* QueryParameters,
                                                   std::int64_t MaxBodyBytes) {
  return Issue("GET", Url, Headers, ResponseInfo, Resource, QueryParameters, [&](TCloudHTTP& http) {
    http.MaxBodyBytes = MaxBodyBytes;
    http.Get(Url, Stream);
  });
}

// For an answer other than 2xx, Body holds the error text, so check the status before reading it
// as a listing. The bytes are fetched whole and then decoded, so no character is split between two
// pieces.
std::unique_ptr<TCloudHTTP> TCloudService::SendGet(const std::string& Url, TNameValueList* Headers,
                                                   std::string& Body,
                                                   TCloudResponseInfo* ResponseInfo,
                                                   const std::string& Resource,
                                                   TNameValueList* QueryParameters) {
  return Issue("GET", Url, Headers, ResponseInfo, Resource, QueryParameters, [&](TCloudHTTP& http) {
    http.MaxBodyBytes = kMaxListingPage;
    // Listings are UTF-8 unless a byte-order mark says otherwise.
    Body = TCloudHTTP::DecodeText(http.GetBytes(Url), "utf-8");
  });
}

// The body is read and dropped, still under the connection's default size limit.
std::unique_ptr<TCloudHTTP> TCloudService::SendGet(const std::string& Url, TNameValueList* Headers,
                                                   TCloudResponseInfo* ResponseInfo,
                                                   const std::string& Resource,
                                                   TNameValueList* QueryParameters) {
  return Issue("GET", Url, Headers, ResponseInfo, Resource, QueryParameters,
               [&](TCloudHTTP& http) { http.Get(Url); });
}

// A null Content selects the Put without a source stream. Body receives the answer's text, which
// is the error body when the status is not 2xx.
std::unique_ptr<TCloudHTTP> TCloudService::SendPut(const std::string& Url, TNameValueList* Headers,
                                                   std::string& Body, std::istream* Content,
                                                   TCloudResponseInfo* ResponseInfo,
                                                   const std::string& Resource,
                                                   TNameValueList* QueryParameters) {
  return Issue("PUT", Url, Headers, ResponseInfo, Resource, QueryParameters,
               [&](TCloudHTTP& http) { Body = Content ? http.Put(Url, *Content) : http.Put(Url); });
}

// Drops the answer's text; after an error status it can still be read from ErrorBody of the
// returned connection.
std::unique_ptr<TCloudHTTP> TCloudService::SendPut(const std::string& Url, TNameValueList* Headers,
                                                   std::istream* Content,
                                                   TCloudResponseInfo* ResponseInfo,
                                                   const std::string& Resource,
                                                   TNameValueList* QueryParameters) {
  std::string ignored;
  return SendPut(Url, Headers, ignored, Content, ResponseInfo, Resource, QueryParameters);
}

std::unique_ptr<TCloudHTTP> TCloudService::SendDelete(const std::string& Url,
                                                      TNameValueList* Headers, std::string& Body,
                                                      TCloudResponseInfo* ResponseInfo,
                                                      const std::string& Resource,
                                                      TNameValueList* QueryParameters) {
  return Issue("DELETE", Url, Headers, ResponseInfo, Resource, QueryParameters,
               [&](TCloudHTTP& http) { Body = http.Delete(Url); });
}

std::unique_ptr<TCloudHTTP> TCloudService::SendDelete(const std::string& Url,
                                                      TNameValueList* Headers,
                                                      TCloudResponseInfo* ResponseInfo,
                                                      const std::string& Resource,
                                                      TNameValueList* QueryParameters) {
  std::string ignored;
  return SendDelete(Url, Headers, ignored, ResponseInfo, Resource, QueryParameters);
}

// An answer to HEAD carries no body, so the status and headers in ResponseInfo are the whole
// result.
std::unique_ptr<TCloudHTTP> TCloudService::SendHead(const std::string& Url, TNameValueList* Headers,
                                                    TCloudResponseInfo* ResponseInfo,
                                                    const std::string& Resource,
                                                    TNameValueList* QueryParameters) {
  return Issue("HEAD", Url, Headers, ResponseInfo, Resource, QueryParameters,
               [&](TCloudHTTP& http) { http.Head(Url); });
}

// Merge returns no text, so what the store says about a failure is found only in ErrorBody of the
// returned connection.
std::unique_ptr<TCloudHTTP> TCloudService::SendMerge(const std::string& Url,
                                                     TNameValueList* Headers, std::istream& Content,
                                                     TCloudResponseInfo* ResponseInfo,
                                                     const std::string& Resource,
                                                     TNameValueList* QueryParameters) {
  return Issue("MERGE", Url, Headers, ResponseInfo, Resource, QueryParameters,
               [&](TCloudHTTP& http) { http.Merge(Url, Content); });
}

// Content is a reference, so unlike SendPut this needs a stream even when there is nothing to
// send.
std::unique_ptr<TCloudHTTP> TCloudService::SendPost(const std::string& Url, TNameValueList* Headers,
                                                    std::string& Body, std::istream& Content,
                                                    TCloudResponseInfo* ResponseInfo,
                                                    const std::string& Resource,
                                                    TNameValueList* QueryParameters) {
  return Issue("POST", Url, Headers, ResponseInfo, Resource, QueryParameters,
               [&](TCloudHTTP& http) { Body = http.Post(Url, Content); });
}

std::unique_ptr<TCloudHTTP> TCloudService::SendPost(const std::string& Url, TNameValueList* Headers,
                                                    std::istream& Content,
                                                    TCloudResponseInfo* ResponseInfo,
                                                    const std::string& Resource,
                                                    TNameValueList* QueryParameters) {
  std::string ignored;
  return SendPost(Url, Headers, ignored, Content, ResponseInfo, Resource, QueryParameters);
}

// Options with a URL sends the request; the overload without arguments, used in PrepareConnection,
// gives the transport settings.
std::unique_ptr<TCloudHTTP> TCloudService::SendOptions(const std::string& Url,
                                                       TNameValueList* Headers, std::string& Body,
                                                       TCloudResponseInfo* ResponseInfo,
                                                       const std::string& Resource,
                                                       TNameValueList* QueryParameters) {
  return Issue("OPTIONS", Url, Headers, ResponseInfo, Resource, QueryParameters,
               [&](TCloudHTTP& http) { Body = http.Options(Url); });
}

std::unique_ptr<TCloudHTTP> TCloudService::SendOptions(const std::string& Url,
                                                       TNameValueList* Headers,
                                                       TCloudResponseInfo* ResponseInfo,
                                                       const std::string& Resource,
                                                       TNameValueList* QueryParameters) {
  std::string ignored;
  return SendOptions(Url, Headers, ignored, ResponseInfo, Resource, QueryParameters);
}
