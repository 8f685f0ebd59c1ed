#pragma once
// What the storage module needs to reach the release bucket. Filled by the program from
// its settings file; nothing here has a built-in secret.
#include <string>

struct TStorageSettings {
  std::string serviceDomain = ".amazonaws.com";  // D: endpoints are "s3" + D, "s3-" + region + D
  std::string bucket = "nortavia-release";
  std::string accessKeyId;
  std::string secretAccessKey;
  std::string protocol = "https";  // "http" only for a store on loopback
  std::string caFile;              // PEM file of extra trusted authorities
  std::string proxyHost;
  int proxyPort = 0;
  long timeoutMs = 0;  // total time of a request; 0: none (a 30 s stall still ends it)
};
