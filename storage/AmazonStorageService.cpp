/*
 * Builds, signs and sends the S3 requests that list, fetch, upload, probe and delete objects, and
 * parses the XML answers. An operation starts from InitHeaders, adds its own headers and query,
 * and hands URL and headers to a Send call. Signing turns them into a canonical request, then a
 * string to sign, then the Authorization header. These steps share FRequiredHeaderNames:
 * ComposeCanonicalHeaders fills it and SignRequest reads and clears it, so one request must be
 * composed and signed before the next begins. Refusals are described to the caller through
 * ResponseInfo.
 */
#include "storage/AmazonStorageService.h"

#include <charconv>
#include <ctime>
#include <pugixml.hpp>
#include <set>
#include <sstream>
#include <stdexcept>

#include "base/Text.h"
#include "platform/Clock.h"
#include "storage/StorageErrors.h"

namespace {

// InitHeaders puts this payload hash into each request; UploadObject replaces it when there is
// content to send.
const char* const kEmptyPayloadHash =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

bool NameIs(const pugi::xml_node& node, const char* name) {
  return base::SameText(node.name(), name);
}

// Accepts the whole text or nothing: "+42" gives 42, while "", "+", "12a" and a number beyond 64
// bits throw EConvertError. The plus sign is skipped by hand because std::from_chars rejects it.
std::int64_t ToInt64(const std::string& text) {
  std::int64_t value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || first == last) {
    throw EConvertError("'" + text + "' não é um número inteiro válido");
  }
  return value;
}

}  // namespace

TAmazonStorageService::TAmazonStorageService(const TAmazonConnectionInfo& ConnectionInfo)
    : TAmazonService(ConnectionInfo,
                     std::make_unique<TAmazonAWS4Authentication>(ConnectionInfo, true)) {
  // The base constructor has already set these two to other values, so they must be assigned here
  // in the body.
  FQueryStartChar = '?';
  FUseCanonicalizedHeaders = true;
}

std::unique_ptr<TCloudAuthentication> TAmazonStorageService::CreateAuthInstance(
    const TAmazonConnectionInfo& ConnectionInfo) const {
  return std::make_unique<TAmazonAWS4Authentication>(ConnectionInfo, true);
}

// Replaces the ISO form of the base class with the HTTP date form. The English names come from
// fixed tables, so the process locale cannot change them. In std::tm the month counts from 0 and
// the year from 1900, so tm_mon 0 is "Jan" and tm_year 100 prints 2000.
std::string TAmazonStorageService::CurrentTime() const {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm parts = platform::clock::UtcParts();
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[parts.tm_wday],
                parts.tm_mday, kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour,
                parts.tm_min, parts.tm_sec);
  return text;
}

std::string TAmazonStorageService::GetRegionString(TAmazonRegion Region) {
  return amazon_region::GetRegionString(Region);
}

TAmazonRegion TAmazonStorageService::GetRegionFromString(const std::string& Region) {
  return amazon_region::GetRegionFromString(Region);
}

// Binds the free function to the endpoints of this connection, as do the two methods below.
std::string TAmazonStorageService::GetEndpointFromRegion(TAmazonRegion Region) const {
  return amazon_region::GetEndpointFromRegion(GetConnectionInfo().Endpoints(), Region);
}

std::string TAmazonStorageService::GetVirtualHostFromRegion(const std::string& BucketName,
                                                            TAmazonRegion Region) const {
  return amazon_region::GetVirtualHostFromRegion(GetConnectionInfo().Endpoints(), BucketName,
                                                 Region);
}

std::string TAmazonStorageService::GetRegionFromEndpoint(const std::string& Endpoint) const {
  return amazon_region::GetRegionFromEndpoint(GetConnectionInfo().Endpoints(), Endpoint);
}

// ---- signing ----

std::unique_ptr<TNameValueList> TAmazonStorageService::InitHeaders(
    const std::string& BucketName) const {
  // Sets exactly the three headers that GetRequiredHeaderNames lists, so a request begun here has
  // what ComposeCanonicalHeaders insists on.
  auto headers = std::make_unique<TNameValueList>();
  headers->SetValue("host", GetConnectionInfo().VirtualHost(BucketName));
  headers->SetValue("x-amz-content-sha256", kEmptyPayloadHash);
  // The time is read once here. Signing takes both timestamp and day from this header, not from
  // the clock, so they cannot drift apart around midnight.
  headers->SetValue("x-amz-date", ISODateTime_noSeparators());
  return headers;
}

void TAmazonStorageService::EncodeQueryPair(bool UrlMode, std::string& Name,
                                            std::string& Value) const {
  if (!UrlMode) return;
  Name = URLEncodeValue(Name);
  Value = URLEncodeValue(Value);
}

std::string TAmazonStorageService::JoinQueryParameters(const std::string& Prefix,
                                                       TNameValueList* List, bool UrlMode,
                                                       bool Sort) {
  return JoinQuery(Prefix, List, UrlMode, Sort, true);
}

// Hands out the member list itself, which callers extend and clear. An empty list is refilled with
// the three defaults, so clearing it amounts to a reset.
std::vector<std::string>* TAmazonStorageService::GetRequiredHeaderNames() {
  if (FRequiredHeaderNames.empty()) {
    FRequiredHeaderNames = {"host", "x-amz-content-sha256", "x-amz-date"};
  }
  return &FRequiredHeaderNames;
}

void TAmazonStorageService::SortHeaders(std::vector<std::string>& Headers) const {
  std::sort(Headers.begin(), Headers.end());
}

// Returns one "name:value" line for each signed header, an empty line, and then the names joined,
// as in "host;x-amz-content-sha256;x-amz-date". As a side effect the same names stay in
// FRequiredHeaderNames, where SignRequest picks them up; both lists must match or the signature is
// refused.
std::string TAmazonStorageService::ComposeCanonicalHeaders(const TNameValueList& Headers) {
  std::vector<std::string>& signedNames = *GetRequiredHeaderNames();
  // These two are signed only when the request carries them. They are added by name, while the
  // loop below collects headers by prefix.
  if (Headers.Contains("content-type")) signedNames.push_back("content-type");
  if (Headers.Contains("content-md5")) signedNames.push_back("content-md5");
  // A name can be both required and matched by prefix; the set keeps it from being signed twice.
  std::set<std::string> unique(signedNames.begin(), signedNames.end());
  std::string prefix = LowerCase(GetCanonicalizedHeaderPrefix());
  for (const auto& [name, value] : Headers.Entries()) {
    std::string lower = LowerCase(name);
    if (lower.rfind(prefix, 0) == 0) unique.insert(lower);
  }
  signedNames.assign(unique.begin(), unique.end());
  SortHeaders(signedNames);

  std::string block;
  std::string joinedNames;
  for (const std::string& name : signedNames) {
    if (!Headers.Contains(name)) {
      signedNames.clear();
      throw std::runtime_error("Missing Required Header: " + name);
    }
    block += name + ":" + Headers.Values(name) + "\n";
    if (!joinedNames.empty()) joinedNames += ";";
    joinedNames += name;
  }
  return block + "\n" + joinedNames;
}

// Produces the query as it goes into the canonical request, without the leading question mark. A
// query with no "&" has nothing to reorder and is returned unchanged.
std::string TAmazonStorageService::CanonicalQuery(const std::string& query) {
  if (query.empty()) return std::string();
  if (query.find('&') == std::string::npos) return query;
  TNameValueList parameters;
  std::size_t start = 0;
  // The last piece ends at the end of the text. For "b=2&a=1" the pieces are 0 to 3 and 4 to 7;
  // start then becomes 8, past the size of 7, and the loop stops.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    parameters.AddText(query.substr(start, end - start));
    start = end + 1;
  }
  std::string joined = ComposeCanonicalQuery("", &parameters);
  // The separator belongs to the URL and not to the canonical query, so it is removed when the
  // joined text begins with it.
  if (!joined.empty() && joined.front() == FQueryStartChar) joined.erase(0, 1);
  return joined;
}

// Order and line breaks are fixed by the signing scheme: verb, path, query, headers with their
// names, payload hash. The hash appears twice, once among the signed headers and once as the last
// line.
std::string TAmazonStorageService::ComposeCanonicalRequest(const TNameValueList& Headers,
                                                           const std::string& Verb,
                                                           const std::string& Url) {
  TRequestTarget target = TCloudHTTP::PrepareUrl(Url);
  return ComposeVerbLine(Verb) + target.Path + "\n" + CanonicalQuery(target.Query) + "\n" +
         ComposeCanonicalHeaders(Headers) + "\n" + Headers.Values("x-amz-content-sha256");
}

std::string TAmazonStorageService::ComposeStringToSign(const std::string& Verb,
                                                       const TNameValueList& Headers,
                                                       const std::string& Url, const std::string&,
                                                       TNameValueList*) {
  // The last two parameters are unused, so the result depends on verb, headers and URL alone.
  // Composing the canonical request also leaves the signed names behind for SignRequest.
  std::string canonicalRequest = ComposeCanonicalRequest(Headers, Verb, Url);
  std::string timestamp = Headers.Values("x-amz-date");
  // The first eight characters of the yyyymmddThhmmssZ timestamp are the day. The region is read
  // from the host header, so changing the host also changes the scope. InitHeaders stores that
  // header as "host", so the lookup depends on names matching regardless of case.
  std::string scope = timestamp.substr(0, 8) + "/" + GetRegionFromEndpoint(Headers.Values("Host")) +
                      "/s3/aws4_request";
  return "AWS4-HMAC-SHA256\n" + timestamp + "\n" + scope + "\n" +
         TCloudSHA256Authentication::GetHashSHA256Hex(canonicalRequest);
}

// Must follow ComposeStringToSign for the same headers, because the list of signed names is the
// one left by that call.
void TAmazonStorageService::SignRequest(const std::string&, const TNameValueList& Headers,
                                        TCloudHTTP& Connection, const std::string& StringToSign) {
  if (!FAuthenticator) return;
  std::vector<std::string>& signedNames = *GetRequiredHeaderNames();
  std::string joinedNames;
  for (const std::string& name : signedNames) {
    if (!joinedNames.empty()) joinedNames += ";";
    joinedNames += name;
  }
  // Day and region are derived just as in ComposeStringToSign. Change both places together, since
  // the server rejects a signature whose scope differs from the one that was signed.
  std::string day = Headers.Values("x-amz-date").substr(0, 8);
  std::string region = GetRegionFromEndpoint(Headers.Values("Host"));
  // The cast is unchecked and holds because the constructor installs a TAmazonAWS4Authentication;
  // another authenticator type there would need a change here.
  auto& signer = static_cast<TAmazonAWS4Authentication&>(*FAuthenticator);
  Connection.SetCustomHeader(
      "Authorization", signer.BuildAuthorizationString(StringToSign, day, region, joinedNames));
  // Without this reset, an optional header signed now, such as content-type, would be demanded of
  // the next request too, and ComposeCanonicalHeaders would throw when it is absent.
  signedNames.clear();
}

// Runs the normal signing steps against a connection that is never sent and reads the header back
// from it.
std::string TAmazonStorageService::ComputeAuthorization(const std::string& Verb,
                                                        const TNameValueList& Headers,
                                                        const std::string& Url) {
  TCloudHTTP unsent;
  // The string to sign is an argument, so it is composed before the body of SignRequest runs,
  // which is the order the shared name list needs.
  SignRequest(Verb, Headers, unsent, ComposeStringToSign(Verb, Headers, Url, "", nullptr));
  return unsent.CustomHeader("Authorization");
}

// ---- listings ----

std::string TAmazonStorageService::GetBucketXMLInternal(const std::string& BucketName,
                                                        TNameValueList* OptionalParams,
                                                        bool VersionInfo,
                                                        TCloudResponseInfo* ResponseInfo,
                                                        TAmazonRegion BucketRegion) {
  // Host choice has three cases. With default endpoints and a configured region equal to
  // BucketRegion, the host from InitHeaders stays. With default endpoints and another region, the
  // bucket's regional host is used. With a custom endpoint, BucketRegion plays no part.
  std::unique_ptr<TNameValueList> headers = InitHeaders(BucketName);
  const TAmazonConnectionInfo& info = GetConnectionInfo();
  std::string url;
  if (info.UseDefaultEndpoints() &&
      GetRegionFromEndpoint(info.StorageEndpoint()) == GetRegionString(BucketRegion)) {
    url = info.StorageURL(BucketName) + "/";
  } else {
    std::string host = info.UseDefaultEndpoints()
                           ? GetVirtualHostFromRegion(BucketName, BucketRegion)
                           : BucketName + "." + info.StoredStorageEndpoint();
    url = info.HostURL(host) + "/";
    // The host header is signed and also determines the region in the scope, so it has to follow
    // the host placed in the URL.
    headers->SetValue("host", host);
  }

  TNameValueList parameters;
  // An empty value cannot be held; the query builder trims the blank away.
  if (VersionInfo) parameters.Add("versions", " ");
  if (OptionalParams) {
    for (const auto& [name, value] : OptionalParams->Entries()) parameters.Add(name, value);
  }
  // Pairs are encoded here but not sorted. The order sent does not matter for signing, because
  // CanonicalQuery takes several parameters apart again and rejoins them.
  if (!parameters.Empty()) url = JoinQueryParameters(url, &parameters, true, false);

  std::string resource = "/" + BucketName + "/" + (VersionInfo ? "?versions" : "");
  std::string body;
  SendGet(url, headers.get(), body, ResponseInfo, resource, &parameters);
  // The body is returned even when it is an error document. GetBucketInternal then turns it down
  // by its root element, while the reason stays in ResponseInfo.
  PopulateErrorMessage(ResponseInfo, body);
  return body;
}

std::string TAmazonStorageService::GetBucketObjectVersionsXML(const std::string& BucketName,
                                                              TNameValueList* OptionalParams,
                                                              TCloudResponseInfo* ResponseInfo) {
  // When the host is chosen, amzrNotSpecified counts as us-east-1, since GetRegionString maps it
  // there.
  return GetBucketXMLInternal(BucketName, OptionalParams, true, ResponseInfo,
                              TAmazonRegion::amzrNotSpecified);
}

std::unique_ptr<TAmazonBucketResult> TAmazonStorageService::GetBucketObjectVersions(
    const std::string& BucketName, TNameValueList* OptionalParams,
    TCloudResponseInfo* ResponseInfo) {
  return GetBucketInternal(GetBucketObjectVersionsXML(BucketName, OptionalParams, ResponseInfo),
                           ResponseInfo);
}

std::string TAmazonStorageService::GetBucketXML(const std::string& BucketName,
                                                TNameValueList* OptionalParams,
                                                TCloudResponseInfo* ResponseInfo,
                                                TAmazonRegion BucketRegion) {
  return GetBucketXMLInternal(BucketName, OptionalParams, false, ResponseInfo, BucketRegion);
}

// Fetches one page and parses it. The result is null when the answer is not a listing, so test it
// before use and look in ResponseInfo for the cause.
std::unique_ptr<TAmazonBucketResult> TAmazonStorageService::GetBucket(
    const std::string& BucketName, TNameValueList* OptionalParams, TCloudResponseInfo* ResponseInfo,
    TAmazonRegion BucketRegion) {
  return GetBucketInternal(GetBucketXML(BucketName, OptionalParams, ResponseInfo, BucketRegion),
                           ResponseInfo);
}

// Returns null for an empty body, XML that does not parse, a foreign root element or a missing
// bucket name. A malformed Size inside an entry is not turned into null: ToInt64 throws through
// this method.
std::unique_ptr<TAmazonBucketResult> TAmazonStorageService::GetBucketInternal(
    const std::string& Xml, TCloudResponseInfo* ResponseInfo) {
  if (Xml.empty()) return nullptr;
  pugi::xml_document document;
  if (!document.load_buffer(Xml.data(), Xml.size())) return nullptr;
  pugi::xml_node root = document.document_element();
  bool isVersionListing = NameIs(root, "ListVersionsResult");
  if (!isVersionListing && !NameIs(root, "ListBucketResult")) return nullptr;
  // The name is looked up in a pass of its own because TAmazonBucketResult takes it in the
  // constructor and has no setter for it.
  pugi::xml_node nameNode;
  for (pugi::xml_node child : root.children()) {
    if (NameIs(child, "Name")) {
      nameNode = child;
      break;
    }
  }
  std::string bucketName = nameNode.text().get();
  if (bucketName.empty()) return nullptr;

  auto result = std::make_unique<TAmazonBucketResult>(bucketName);
  for (pugi::xml_node child : root.children()) {
    std::string text = child.text().get();
    if (NameIs(child, "Prefix")) {
      result->RequestPrefix = text;
    } else if (NameIs(child, "Delimiter")) {
      result->RequestDelimiter = text;
    } else if (NameIs(child, "Marker") || NameIs(child, "KeyMarker")) {
      // Plain listings send Marker and version listings send KeyMarker; both land in the same
      // field.
      result->Marker = text;
    } else if (NameIs(child, "VersionIdMarker")) {
      if (isVersionListing) result->VersionIdMarker = text;
    } else if (NameIs(child, "MaxKeys")) {
      int value = 0;
      // An unreadable MaxKeys is ignored and leaves 0, unlike an unreadable Size, which ends the
      // parse.
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (error == std::errc() && end == text.data() + text.size() && !text.empty())
        result->RequestMaxKeys = value;
    } else if (NameIs(child, "IsTruncated")) {
      // Any text other than "false" counts as truncated, even an empty one; with the element
      // absent the flag stays false.
      result->IsTruncated = !base::SameText(text, "false");
    } else if (NameIs(child, "Contents") || NameIs(child, "Version")) {
      TAmazonObjectResult item;
      // Entries without a key are dropped. Elements with other names, DeleteMarker among them,
      // match no branch and add nothing to Objects.
      if (PopulateResultItem(child, item)) result->Objects.push_back(std::move(item));
    } else if (NameIs(child, "CommonPrefixes")) {
      for (pugi::xml_node prefix : child.children()) {
        std::string value = prefix.text().get();
        if (NameIs(prefix, "Prefix") && !value.empty()) result->Prefixes.push_back(value);
      }
    }
  }

  // Leaves the position of the last object in the response headers, under the names S3 uses for
  // its paging parameters, so a caller can pass them back to ask for the next page. A version
  // listing needs both key and version, because one key can have versions on both sides of a page
  // break.
  if (result->IsTruncated && ResponseInfo != nullptr && result->Objects.size() > 1) {
    // The answer may have come without a header list, and the markers need one to be stored in.
    if (ResponseInfo->Headers() == nullptr) {
      ResponseInfo->SetHeaders(std::make_unique<TNameValueList>());
    }
    const TAmazonObjectResult& last = result->Objects.back();
    if (isVersionListing) {
      ResponseInfo->Headers()->SetValue("key-marker", last.Name);
      ResponseInfo->Headers()->SetValue("version-id-marker", last.VersionId);
    } else {
      ResponseInfo->Headers()->SetValue("marker", last.Name);
    }
  }
  return result;
}

// Starts from a blank record, so nothing from an earlier entry survives. Returns false for a node
// without children or without a key, and the caller then discards the record.
bool TAmazonStorageService::PopulateResultItem(const pugi::xml_node& ObjectNode,
                                               TAmazonObjectResult& ResultItem) {
  ResultItem = TAmazonObjectResult();
  if (!ObjectNode || !ObjectNode.first_child()) return false;
  for (pugi::xml_node child : ObjectNode.children()) {
    std::string text = child.text().get();
    if (NameIs(child, "Key")) {
      ResultItem.Name = text;
    } else if (NameIs(child, "LastModified")) {
      ResultItem.LastModified = text;
    } else if (NameIs(child, "ETag")) {
      ResultItem.ETag = text;
    } else if (NameIs(child, "StorageClass")) {
      ResultItem.StorageClass = text;
    } else if (NameIs(child, "VersionId")) {
      ResultItem.VersionId = text;
    } else if (NameIs(child, "IsLatest")) {
      ResultItem.IsLatest = base::SameText(text, "true");
    } else if (NameIs(child, "Size")) {
      // The Size element must hold a valid number once it is present; an empty one throws
      // EConvertError. A missing element leaves 0.
      ResultItem.Size = ToInt64(text);
    } else if (NameIs(child, "Owner")) {
      // These lookups use pugixml's child(), which matches names exactly, and give empty text when
      // the element is absent.
      std::string id = child.child("ID").text().get();
      std::string displayName = child.child("DisplayName").text().get();
      if (!id.empty()) ResultItem.OwnerID = id;
      if (!displayName.empty()) ResultItem.OwnerDisplayName = displayName;
    }
  }
  return !ResultItem.Name.empty();
}

// Adds the service's own explanation to the HTTP status. With status "Not Found", code "NoSuchKey"
// and message "No such key", StatusMessage becomes "Not Found - No such key (NoSuchKey)". The text
// search for "<Error" spares ordinary answers a second XML parse.
void TAmazonStorageService::PopulateErrorMessage(TCloudResponseInfo* ResponseInfo,
                                                 const std::string& Body) {
  if (ResponseInfo == nullptr || Body.empty() || Body.find("<Error") == std::string::npos) return;
  pugi::xml_document document;
  if (!document.load_buffer(Body.data(), Body.size())) return;
  pugi::xml_node root = document.document_element();
  if (!root.first_child()) return;
  std::string code = root.child("Code").text().get();
  // Set before the message check, so callers can still branch on the code when the document has no
  // message.
  ResponseInfo->ServiceCode = code;
  std::string message = root.child("Message").text().get();
  if (message.empty()) return;
  ResponseInfo->StatusMessage = ResponseInfo->StatusMessage + " - " + message + " (" + code + ")";
}

// ---- objects ----

bool TAmazonStorageService::GetObjectInternal(const std::string& BucketName,
                                              const std::string& ObjectName,
                                              const std::string& VersionId,
                                              const TAmazonGetObjectOptionals& OptionalParams,
                                              TCloudResponseInfo* ResponseInfo,
                                              std::ostream& ObjectStream) {
  if (BucketName.empty()) return false;
  std::string url = GetConnectionInfo().StorageURL(BucketName) + "/" + ObjectName;
  std::unique_ptr<TNameValueList> headers = InitHeaders(BucketName);
  const TAmazonActionConditional& condition = OptionalParams.Condition;
  // The pointers borrow from OptionalParams and are used only in the loop below. Unset options are
  // passed along as empty strings, so the outcome relies on how TNameValueList treats an empty
  // value.
  const std::pair<const char*, const std::string*> optional[] = {
      {"If-Modified-Since", &condition.IfModifiedSince},
      {"If-Unmodified-Since", &condition.IfUnmodifiedSince},
      {"If-Match", &condition.IfMatch},
      {"If-None-Match", &condition.IfNoneMatch},
      {"response-content-type", &OptionalParams.ResponseContentType},
      {"response-content-language", &OptionalParams.ResponseContentLanguage},
      {"response-expires", &OptionalParams.ResponseExpires},
      {"response-cache-control", &OptionalParams.ResponseCacheControl},
      {"response-content-disposition", &OptionalParams.ResponseContentDisposition},
      {"response-content-encoding", &OptionalParams.ResponseContentEncoding},
  };
  for (const auto& [name, value] : optional) headers->SetValue(name, *value);
  // Both bounds are inclusive in HTTP, so 0 and 99 ask for 100 bytes. Equal bounds, such as the
  // default 0 and 0, send no Range header.
  if (OptionalParams.RangeStartByte < OptionalParams.RangeEndByte) {
    headers->SetValue("Range", "bytes=" + std::to_string(OptionalParams.RangeStartByte) + "-" +
                                   std::to_string(OptionalParams.RangeEndByte));
  }
  if (!VersionId.empty()) url += "?versionId=" + VersionId;
  // The body of a refusal (an error document) never reaches ObjectStream.
  std::unique_ptr<TCloudHTTP> connection =
      SendGet(url, headers.get(), ObjectStream, ResponseInfo, "/" + BucketName + "/" + ObjectName,
              nullptr, OptionalParams.MaxBytes);
  // A 304 answer to a condition also comes here; having no body, it leaves ResponseInfo as it was.
  if (connection && (connection->ResponseCode() < 200 || connection->ResponseCode() >= 300))
    PopulateErrorMessage(ResponseInfo, connection->ErrorBody());
  return connection && connection->ResponseCode() == 200;
}

// The empty version asks for the current object.
bool TAmazonStorageService::GetObject(const std::string& BucketName, const std::string& ObjectName,
                                      const TAmazonGetObjectOptionals& OptionalParams,
                                      std::ostream& ObjectStream,
                                      TCloudResponseInfo* ResponseInfo) {
  return GetObjectInternal(BucketName, ObjectName, "", OptionalParams, ResponseInfo, ObjectStream);
}

// Default options carry the in-memory limit in MaxBytes. To fetch a large object into a file, use
// the overload that takes options and set MaxBytes to 0.
bool TAmazonStorageService::GetObject(const std::string& BucketName, const std::string& ObjectName,
                                      std::ostream& ObjectStream,
                                      TCloudResponseInfo* ResponseInfo) {
  return GetObjectInternal(BucketName, ObjectName, "", TAmazonGetObjectOptionals(), ResponseInfo,
                           ObjectStream);
}

bool TAmazonStorageService::GetObjectVersion(const std::string& BucketName,
                                             const std::string& ObjectName,
                                             const std::string& VersionId,
                                             const TAmazonGetObjectOptionals& OptionalParams,
                                             std::ostream& ObjectStream,
                                             TCloudResponseInfo* ResponseInfo) {
  return GetObjectInternal(BucketName, ObjectName, VersionId, OptionalParams, ResponseInfo,
                           ObjectStream);
}

bool TAmazonStorageService::GetObjectVersion(const std::string& BucketName,
                                             const std::string& ObjectName,
                                             const std::string& VersionId,
                                             std::ostream& ObjectStream,
                                             TCloudResponseInfo* ResponseInfo) {
  return GetObjectInternal(BucketName, ObjectName, VersionId, TAmazonGetObjectOptionals(),
                           ResponseInfo, ObjectStream);
}

// Copies the caller's headers but silently skips those in the required list, so a caller cannot
// replace the host, payload hash or timestamp set by InitHeaders.
void TAmazonStorageService::AddAndValidateHeaders(TNameValueList& defaultHeaders,
                                                  const TNameValueList& customHeaders) {
  std::vector<std::string>& required = *GetRequiredHeaderNames();
  for (const auto& [name, value] : customHeaders.Entries()) {
    bool isRequired = false;
    for (const std::string& requiredName : required) {
      isRequired = isRequired || base::SameText(requiredName, name);
    }
    // A repeated name replaces the earlier value, so what is signed is what is sent.
    if (!isRequired) defaultHeaders.SetValue(name, value);
  }
  // Reading the list filled it; clearing it returns it to the state signing starts from.
  required.clear();
}

bool TAmazonStorageService::UploadObject(const std::string& BucketName,
                                         const std::string& ObjectName, const std::string& Content,
                                         bool ReducedRedundancy, TNameValueList* Metadata,
                                         TNameValueList* Headers, TAmazonACLType ACL,
                                         TCloudResponseInfo* ResponseInfo) {
  if (BucketName.empty() || ObjectName.empty()) return false;
  std::string url = GetConnectionInfo().StorageURL(BucketName) + "/" + ObjectName;
  std::unique_ptr<TNameValueList> headers = InitHeaders(BucketName);
  if (ReducedRedundancy) headers->SetValue("x-amz-storage-class", "REDUCED_REDUNDANCY");
  headers->SetValue("x-amz-acl", GetACLTypeString(ACL));
  // Order decides who wins: the caller's headers can replace the storage class and access list set
  // above, while the metadata and Content-Length set below replace the caller's.
  if (Headers) AddAndValidateHeaders(*headers, *Headers);
  if (Metadata) {
    for (const auto& [name, value] : Metadata->Entries()) {
      // The prefix is added only where it is missing: "cor" becomes "x-amz-meta-cor", and
      // "x-amz-meta-cor" stays as it is.
      std::string headerName =
          StartsWithIgnoringCase(name, "x-amz-meta-") ? name : "x-amz-meta-" + name;
      headers->SetValue(headerName, value);
    }
  }
  std::istringstream body(Content);
  if (!Content.empty()) {
    // Has to be in place before the request is signed, since the hash is part of the canonical
    // request. The same stream is read here and then sent, so it must be back at its start by the
    // time the body goes out.
    headers->SetValue("x-amz-content-sha256",
                      TCloudSHA256Authentication::GetStreamToHashSHA256Hex(body));
  }
  headers->SetValue("Content-Length", std::to_string(Content.size()));
  std::string responseText;
  std::unique_ptr<TCloudHTTP> connection = SendPut(
      url, headers.get(), responseText, &body, ResponseInfo, "/" + BucketName + "/" + ObjectName);
  PopulateErrorMessage(ResponseInfo, responseText);
  return connection && (connection->ResponseCode() == 200 || connection->ResponseCode() == 100);
}

bool TAmazonStorageService::HeadObject(const std::string& BucketName, const std::string& ObjectName,
                                       TCloudResponseInfo* ResponseInfo) {
  if (BucketName.empty() || ObjectName.empty()) return false;
  std::string url = GetConnectionInfo().StorageURL(BucketName) + "/" + ObjectName;
  std::unique_ptr<TNameValueList> headers = InitHeaders(BucketName);
  // A HEAD answer has no body, so there is no error document to parse and the status and headers
  // in ResponseInfo are all the caller gets.
  std::unique_ptr<TCloudHTTP> connection =
      SendHead(url, headers.get(), ResponseInfo, "/" + BucketName + "/" + ObjectName);
  return connection && connection->ResponseCode() == 200;
}

bool TAmazonStorageService::DeleteObjectInternal(const std::string& BucketName,
                                                 const std::string& ObjectName,
                                                 const std::string& VersionId,
                                                 TCloudResponseInfo* ResponseInfo) {
  std::string url = GetConnectionInfo().StorageURL(BucketName) + "/" + ObjectName;
  TNameValueList parameters;
  if (!VersionId.empty()) {
    parameters.SetValue("versionId", VersionId);
    url = JoinQueryParameters(url, &parameters, true, false);
  }
  std::unique_ptr<TNameValueList> headers = InitHeaders(BucketName);
  const TAmazonConnectionInfo& info = GetConnectionInfo();
  // The code accompanies only the deletion of a specific version, needs both serial number and
  // code, and is sent over https alone so that it does not travel in plain text. The two are
  // joined by a blank.
  if (!VersionId.empty() && !info.MFASerialNumber.empty() && !info.MFAAuthCode.empty() &&
      base::SameText(info.Protocol, "https")) {
    headers->SetValue("x-amz-mfa", info.MFASerialNumber + " " + info.MFAAuthCode);
  }
  std::string responseText;
  std::unique_ptr<TCloudHTTP> connection =
      SendDelete(url, headers.get(), responseText, ResponseInfo,
                 "/" + BucketName + "/" + ObjectName, &parameters);
  PopulateErrorMessage(ResponseInfo, responseText);
  // S3 also answers 204 when the key did not exist, so true does not prove that something was
  // removed.
  return connection && connection->ResponseCode() == 204;
}

// In a bucket with versioning, S3 answers this by adding a delete marker; the earlier versions
// remain.
bool TAmazonStorageService::DeleteObject(const std::string& BucketName,
                                         const std::string& ObjectName,
                                         TCloudResponseInfo* ResponseInfo) {
  return DeleteObjectInternal(BucketName, ObjectName, "", ResponseInfo);
}

// Removes the named version for good. An empty VersionId makes this the same as DeleteObject.
bool TAmazonStorageService::DeleteObjectVersion(const std::string& BucketName,
                                                const std::string& ObjectName,
                                                const std::string& VersionId,
                                                TCloudResponseInfo* ResponseInfo) {
  return DeleteObjectInternal(BucketName, ObjectName, VersionId, ResponseInfo);
}
