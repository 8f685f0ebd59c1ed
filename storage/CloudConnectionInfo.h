#pragma once
// Where and as whom the storage client connects: account, protocol, proxy, endpoints.
#include <string>

#include "http/Http.h"

// Settings of any cloud service.
class TCloudConnectionInfo {
 public:
  virtual ~TCloudConnectionInfo() = default;

  std::string Protocol = "http";
  std::string RequestProxyHost;  // empty: no proxy
  int RequestProxyPort = 0;
  // Transport settings of this client: trusted authorities, time-outs, stall rule. Its
  // proxy fields are ignored: RequestProxyHost and RequestProxyPort name the proxy.
  http::TOptions RequestOptions;

  virtual std::string AccountName() const { return FAccountName; }
  virtual std::string AccountKey() const { return FAccountKey; }
  void SetAccountName(const std::string& value) { FAccountName = value; }
  void SetAccountKey(const std::string& value) { FAccountKey = value; }

  virtual bool UseDefaultEndpoints() const { return FUseDefaultEndpoints; }
  virtual void SetUseDefaultEndpoints(bool value) { FUseDefaultEndpoints = value; }

  // The protocol goes to the stored settings only when it is not the default.
  bool IsProtocolStored() const;

 private:
  std::string FAccountName;
  std::string FAccountKey;
  bool FUseDefaultEndpoints = true;
};

// Host names of the provider, built from the service domain D (".amazonaws.com" for the
// real service; it may carry a port, as ".localhost:7480").
struct TAmazonEndpoints {
  std::string ServiceDomain;

  std::string Global() const { return "s3" + ServiceDomain; }
  std::string ExternalUSEast1() const { return "s3-external-1" + ServiceDomain; }
  std::string DashRegional(const std::string& region) const {
    return "s3-" + region + ServiceDomain;
  }
  std::string DotRegional(const std::string& region) const {
    return "s3." + region + ServiceDomain;
  }
  std::string DefaultTable() const { return "sdb" + ServiceDomain; }
  std::string DefaultQueue() const { return "queue" + ServiceDomain; }
};

class TAmazonConnectionInfo : public TCloudConnectionInfo {
 public:
  explicit TAmazonConnectionInfo(const std::string& serviceDomain = ".amazonaws.com");

  const std::string& ServiceDomain() const { return FEndpoints.ServiceDomain; }
  const TAmazonEndpoints& Endpoints() const { return FEndpoints; }

  // Reading answers the default while UseDefaultEndpoints holds. Writing StorageEndpoint
  // also sets UseDefaultEndpoints: true exactly when the value is the global endpoint.
  std::string StorageEndpoint() const;
  void SetStorageEndpoint(const std::string& value);
  // The stored value, whatever UseDefaultEndpoints says.
  const std::string& StoredStorageEndpoint() const { return FStorageEndpoint; }
  std::string TableEndpoint() const;
  void SetTableEndpoint(const std::string& value) { FTableEndpoint = value; }
  std::string QueueEndpoint() const;
  void SetQueueEndpoint(const std::string& value) { FQueueEndpoint = value; }

  bool ConsistentRead = true;
  std::string MFASerialNumber;
  std::string MFAAuthCode;

  std::string QueueURL() const { return Protocol + "://" + QueueEndpoint(); }
  std::string TableURL() const { return Protocol + "://" + TableEndpoint(); }

  // Protocol, "://", [bucket, "."], StorageEndpoint; no trailing "/".
  std::string StorageURL(const std::string& bucketName = "") const;
  // [bucket, "."], StorageEndpoint.
  std::string VirtualHost(const std::string& bucketName = "") const;
  std::string HostURL(const std::string& host) const { return Protocol + "://" + host; }

 private:
  TAmazonEndpoints FEndpoints;
  std::string FStorageEndpoint;
  std::string FTableEndpoint;
  std::string FQueueEndpoint;
};
