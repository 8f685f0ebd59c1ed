#pragma once
// An ordered list of name=value entries. Name lookup ignores letter case; setting a value
// replaces the entry of that name or appends one, and setting an empty value removes it.
// Holds request headers, query parameters, response headers and upload metadata.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

class TNameValueList {
 public:
  using TEntry = std::pair<std::string, std::string>;

  TNameValueList() = default;
  TNameValueList(std::initializer_list<TEntry> entries);

  std::size_t Count() const { return FEntries.size(); }
  bool Empty() const { return FEntries.empty(); }
  const std::string& Names(std::size_t index) const { return FEntries[index].first; }
  const std::string& ValueFromIndex(std::size_t index) const { return FEntries[index].second; }
  const std::vector<TEntry>& Entries() const { return FEntries; }

  // Index of the first entry of that name (letter case ignored), or -1.
  int IndexOfName(const std::string& name) const;
  bool Contains(const std::string& name) const { return IndexOfName(name) >= 0; }
  // Value of the first entry of that name; empty when there is none.
  std::string Values(const std::string& name) const;
  void SetValue(const std::string& name, const std::string& value);
  // Appends an entry even when the name is already there (query parameters may repeat).
  void Add(const std::string& name, const std::string& value);
  // Adds a "name=value" text, split at the first "=".
  void AddText(const std::string& text);
  void Delete(std::size_t index);
  void Clear() { FEntries.clear(); }
  // Sorts in place: by name, then by value, ignoring letter case.
  void SortIgnoringCase();

 private:
  std::vector<TEntry> FEntries;
};

// Letter-case-insensitive helpers over ASCII.
bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix);
std::string LowerCase(std::string text);
