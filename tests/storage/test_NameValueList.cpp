#include <gtest/gtest.h>

#include "storage/NameValueList.h"

TEST(NameValueList, LookupIgnoresCaseAndEmptyValueRemoves) {
  TNameValueList list;
  list.SetValue("Host", "a");
  list.SetValue("x-amz-date", "1");
  list.SetValue("HOST", "b");
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.Names(0), "Host");
  EXPECT_EQ(list.Values("host"), "b");
  list.SetValue("host", "");
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_FALSE(list.Contains("Host"));
  EXPECT_EQ(list.Values("missing"), "");
  list.AddText("a=b=c");
  EXPECT_EQ(list.Values("a"), "b=c");
}

TEST(NameValueList, SortsByNameThenValueIgnoringCase) {
  TNameValueList list;
  list.Add("b", "2");
  list.Add("A", "z");
  list.Add("a", "Y");
  list.SortIgnoringCase();
  EXPECT_EQ(list.ValueFromIndex(0), "Y");
  EXPECT_EQ(list.ValueFromIndex(1), "z");
  EXPECT_EQ(list.Names(2), "b");
}
