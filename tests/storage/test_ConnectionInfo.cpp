// Connection settings, endpoints and regions.
#include <gtest/gtest.h>

#include "storage/AmazonStorageService.h"

using R = TAmazonRegion;

TEST(ConnectionInfo, DefaultsAndStorageEndpointInterplay) {
  TAmazonConnectionInfo info(".amazonaws.com");
  EXPECT_EQ(info.Protocol, "http");
  EXPECT_FALSE(info.IsProtocolStored());
  EXPECT_TRUE(info.UseDefaultEndpoints());
  EXPECT_EQ(info.StorageEndpoint(), "s3.amazonaws.com");
  EXPECT_EQ(info.TableURL(), "http://sdb.amazonaws.com");
  EXPECT_EQ(info.QueueURL(), "http://queue.amazonaws.com");

  info.SetStorageEndpoint("s3-sa-east-1.amazonaws.com");
  EXPECT_FALSE(info.UseDefaultEndpoints());
  EXPECT_EQ(info.StorageEndpoint(), "s3-sa-east-1.amazonaws.com");
  info.SetStorageEndpoint("s3.amazonaws.com");
  EXPECT_TRUE(info.UseDefaultEndpoints());
  info.SetStorageEndpoint("S3.amazonaws.com");  // letter case counts
  EXPECT_FALSE(info.UseDefaultEndpoints());

  // A later explicit assignment wins; while it holds, the default is answered.
  info.SetStorageEndpoint("s3-sa-east-1.amazonaws.com");
  info.SetUseDefaultEndpoints(true);
  EXPECT_EQ(info.StorageEndpoint(), "s3.amazonaws.com");
  info.SetUseDefaultEndpoints(false);
  EXPECT_EQ(info.StorageEndpoint(), "s3-sa-east-1.amazonaws.com");

  EXPECT_EQ(info.StorageURL(), "http://s3-sa-east-1.amazonaws.com");
  EXPECT_EQ(info.StorageURL("B"), "http://B.s3-sa-east-1.amazonaws.com");
  EXPECT_EQ(info.VirtualHost(), "s3-sa-east-1.amazonaws.com");
  EXPECT_EQ(info.VirtualHost("B"), "B.s3-sa-east-1.amazonaws.com");
  EXPECT_EQ(info.HostURL("h:1"), "http://h:1");
  info.Protocol = "HTTPS";
  EXPECT_TRUE(info.IsProtocolStored());
}

TEST(Regions, Table) {
  TAmazonConnectionInfo info(".amazonaws.com");
  TAmazonStorageService service(info);
  struct {
    R region;
    std::string name, endpoint;
  } cases[] = {
      {R::amzrNotSpecified, "us-east-1", "s3.amazonaws.com"},
      {R::amzrEUWest1, "eu-west-1", "s3-eu-west-1.amazonaws.com"},
      {R::amzrEUCentral1, "eu-central-1", "s3-eu-central-1.amazonaws.com"},
      {R::amzrUSEast1, "us-east-1", "s3.amazonaws.com"},
      {R::amzrUSWest1, "us-west-1", "s3-us-west-1.amazonaws.com"},
      {R::amzrUSWest2, "us-west-2", "s3-us-west-2.amazonaws.com"},
      {R::amzrAPSoutheast1, "ap-southeast-1", "s3-ap-southeast-1.amazonaws.com"},
      {R::amzrAPSoutheast2, "ap-southeast-2", "s3-ap-southeast-2.amazonaws.com"},
      {R::amzrAPNortheast1, "ap-northeast-1", "s3-ap-northeast-1.amazonaws.com"},
      {R::amzrSAEast1, "sa-east-1", "s3-sa-east-1.amazonaws.com"},
      {R::amzrUSClassic, "us-east-1", "s3.amazonaws.com"},
      {R::amzrEU, "eu-west-1", "s3-eu-west-1.amazonaws.com"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TAmazonStorageService::GetRegionString(c.region), c.name);
    EXPECT_EQ(service.GetEndpointFromRegion(c.region), c.endpoint) << c.name;
    EXPECT_EQ(service.GetVirtualHostFromRegion("B", c.region), "B." + c.endpoint);
  }
  struct {
    std::string name;
    R region;
  } names[] = {{"EU", R::amzrEUWest1},
               {"eu-west-1", R::amzrEUWest1},
               {"eu-central-1", R::amzrEUCentral1},
               {"us-east-1", R::amzrUSEast1},
               {"us-west-1", R::amzrUSWest1},
               {"us-west-2", R::amzrUSWest2},
               {"ap-southeast-1", R::amzrAPSoutheast1},
               {"ap-southeast-2", R::amzrAPSoutheast2},
               {"ap-northeast-1", R::amzrAPNortheast1},
               {"sa-east-1", R::amzrSAEast1},
               {"SA-EAST-1", R::amzrUSEast1},
               {"", R::amzrUSEast1},
               {"eu", R::amzrUSEast1}};
  for (const auto& c : names)
    EXPECT_EQ(TAmazonStorageService::GetRegionFromString(c.name), c.region) << c.name;
}

TEST(Regions, FromEndpoint) {
  TAmazonConnectionInfo info(".amazonaws.com");
  TAmazonStorageService service(info);
  struct {
    std::string host, region;
  } cases[] = {
      {"B.s3-sa-east-1.amazonaws.com", "sa-east-1"},
      {"B.s3.eu-west-2.amazonaws.com", "eu-west-2"},
      {"s3-eu-west-3.amazonaws.com", "eu-west-3"},
      {"s3.amazonaws.com", "us-east-1"},
      {"B.s3-external-1.amazonaws.com", "us-east-1"},
      {"B.s3.eu-central-1.amazonaws.com", "eu-central-1"},
      {"B.s3-us-west-2.amazonaws.com", "us-west-2"},
      {"s3.amazonaws.com.s3-sa-east-1.amazonaws.com", "us-east-1"},  // the first test wins
      {"B.example.com", "us-east-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(service.GetRegionFromEndpoint(c.host), c.region) << c.host;

  TAmazonConnectionInfo local(".localhost:7480");
  TAmazonStorageService localService(local);
  EXPECT_EQ(localService.GetRegionFromEndpoint("b.s3-sa-east-1.localhost:7480"), "sa-east-1");
  EXPECT_EQ(localService.GetRegionFromEndpoint("b.s3.eu-west-2.localhost:7480"), "eu-west-2");
}
