/*
 * Implements the ordered name and value list in one vector, with linear lookups that return the
 * first match. SetValue keeps a name unique by going through IndexOfName, while Add and AddText
 * append without looking, so repeated names and empty values enter only through them.
 */
#include "storage/NameValueList.h"

#include <algorithm>
#include <cctype>

#include "base/Text.h"

namespace {
int CompareIgnoringCase(const std::string& a, const std::string& b) {
  std::size_t size = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < size; ++i) {
    int left = std::tolower(static_cast<unsigned char>(a[i]));
    int right = std::tolower(static_cast<unsigned char>(b[i]));
    if (left != right) return left < right ? -1 : 1;
  }
  // With an equal common part the shorter text sorts first: "key" comes before "key-marker".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}
}  // namespace

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && base::SameText(text.substr(0, prefix.size()), prefix);
}

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TNameValueList::TNameValueList(std::initializer_list<TEntry> entries) {
  // Going through SetValue means a repeated name keeps its last value and an entry with an empty
  // value is not stored.
  for (const auto& [name, value] : entries) SetValue(name, value);
}

int TNameValueList::IndexOfName(const std::string& name) const {
  for (std::size_t i = 0; i < FEntries.size(); ++i) {
    if (base::SameText(FEntries[i].first, name)) return static_cast<int>(i);
  }
  return -1;
}

std::string TNameValueList::Values(const std::string& name) const {
  int index = IndexOfName(name);
  return index < 0 ? std::string() : FEntries[index].second;
}

void TNameValueList::SetValue(const std::string& name, const std::string& value) {
  int index = IndexOfName(name);
  if (value.empty()) {
    if (index >= 0) Delete(index);
  } else if (index >= 0) {
    // Only the first entry of the name changes; repeats appended by Add stay as they are.
    FEntries[index].second = value;
  } else {
    FEntries.emplace_back(name, value);
  }
}

void TNameValueList::Add(const std::string& name, const std::string& value) {
  FEntries.emplace_back(name, value);
}

void TNameValueList::AddText(const std::string& text) {
  std::size_t equals = text.find('=');
  if (equals == std::string::npos) {
    Add(text, "");
  } else {
    // Later equals signs belong to the value: "a=b=c" gives name "a" and value "b=c".
    Add(text.substr(0, equals), text.substr(equals + 1));
  }
}

void TNameValueList::Delete(std::size_t index) { FEntries.erase(FEntries.begin() + index); }

void TNameValueList::SortIgnoringCase() {
  // The sort is stable, so entries that differ only in letter case keep the order in which they
  // were added.
  std::stable_sort(FEntries.begin(), FEntries.end(), [](const TEntry& a, const TEntry& b) {
    int byName = CompareIgnoringCase(a.first, b.first);
    if (byName != 0) return byName < 0;
    return CompareIgnoringCase(a.second, b.second) < 0;
  });
}
