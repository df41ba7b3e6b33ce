// A small JSON reader for the check run's tests: enough of the grammar to read the reports back field by
// field (objects, arrays, strings with escapes, numbers, true, false, null). A malformed text reads as null.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kavrin::test {

// One parsed value. Only the fields its kind uses are filled, so a string keeps number at 0 and an
// object leaves items empty.
struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  double number = 0.0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;

  // A missing member or index reads as null.
  const Json& operator[](const std::string& name) const {
    // One shared read-only null for every miss, so a chain such as report["a"]["b"][0] never
    // throws and ends in a null.
    static const Json none;
    auto it = members.find(name);
    return it == members.end() ? none : it->second;
  }
  const Json& operator[](size_t index) const {
    static const Json none;
    return index < items.size() ? items[index] : none;
  }
  bool IsNull() const { return kind == Null; }
  // Anything that is not an array counts its members, so a string or a number gives 0.
  size_t Size() const { return kind == Array ? items.size() : members.size(); }
  // Truncates toward zero: 2.9 reads as 2 and -2.9 as -2.
  int64_t Int() const { return static_cast<int64_t>(number); }

  static Json Parse(const std::string& source) {
    size_t at = 0;
    bool ok = true;
    Json value = ParseValue(source, at, ok);
    SkipSpace(source, at);
    // Text left after the one value makes the whole result null. For example, "1 2" parses 1,
    // stops at '2' with at short of the size, and returns Null.
    return ok && at == source.size() ? value : Json{};
  }

 private:
  static void SkipSpace(const std::string& s, size_t& at) {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\r' || s[at] == '\t')) ++at;
  }
  static bool Literal(const std::string& s, size_t& at, const char* word) {
    const std::string w(word);
    if (s.compare(at, w.size(), w) != 0) return false;
    at += w.size();
    return true;
  }
  // Expects at on the opening quote and leaves it just past the closing one.
  static std::string ParseString(const std::string& s, size_t& at, bool& ok) {
    std::string out;
    ++at;  // opening quote
    while (at < s.size() && s[at] != '"') {
      char c = s[at++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at >= s.size()) break;
      const char e = s[at++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          // strtoul stops at the first non-hex character, but at always moves on by 4. The code is
          // cut to one byte below.
          const unsigned code = static_cast<unsigned>(std::strtoul(s.substr(at, 4).c_str(), nullptr, 16));
          at += 4;
          // The reports escape only control characters this way.
          out += static_cast<char>(code);
          break;
        }
        default: out += e;
      }
    }
    // The end came before a closing quote, as in "\"ab".
    if (at >= s.size()) ok = false;
    ++at;  // closing quote
    return out;
  }
  static Json ParseValue(const std::string& s, size_t& at, bool& ok) {
    SkipSpace(s, at);
    Json v;
    if (at >= s.size()) {
      ok = false;
      return v;
    }
    const char c = s[at];
    if (c == '{') {
      v.kind = Object;
      ++at;
      SkipSpace(s, at);
      // The empty object {} returns here.
      if (at < s.size() && s[at] == '}') return ++at, v;
      while (ok && at < s.size()) {
        SkipSpace(s, at);
        if (s[at] != '"') return ok = false, v;
        const std::string name = ParseString(s, at, ok);
        SkipSpace(s, at);
        if (at >= s.size() || s[at++] != ':') return ok = false, v;
        // A repeated name keeps the last value given.
        v.members[name] = ParseValue(s, at, ok);
        SkipSpace(s, at);
        // After a comma the loop looks for the next name, so a trailing comma as in {"a":1,} fails
        // at the quote check.
        if (at < s.size() && s[at] == ',') {
          ++at;
          continue;
        }
        if (at < s.size() && s[at] == '}') return ++at, v;
        ok = false;
      }
      return v;
    }
    if (c == '[') {
      v.kind = Array;
      ++at;
      SkipSpace(s, at);
      // The empty array [] returns here. Otherwise items are read until ']' or a failure.
      if (at < s.size() && s[at] == ']') return ++at, v;
      while (ok && at < s.size()) {
        v.items.push_back(ParseValue(s, at, ok));
        SkipSpace(s, at);
        if (at < s.size() && s[at] == ',') {
          ++at;
          continue;
        }
        if (at < s.size() && s[at] == ']') return ++at, v;
        ok = false;
      }
      return v;
    }
    if (c == '"') {
      v.kind = String;
      v.text = ParseString(s, at, ok);
      return v;
    }
    // Literals are matched as prefixes, so "trueish" takes "true" and then fails at the next
    // separator or end check.
    if (Literal(s, at, "true")) return v.kind = Bool, v.boolean = true, v;
    if (Literal(s, at, "false")) return v.kind = Bool, v;
    if (Literal(s, at, "null")) return v;
    char* end = nullptr;
    // strtod also takes forms outside JSON, such as a leading '+' or "inf". An end equal to the
    // start means no number was read.
    v.number = std::strtod(s.c_str() + at, &end);
    if (end == s.c_str() + at) return ok = false, v;
    at = static_cast<size_t>(end - s.c_str());
    v.kind = Number;
    return v;
  }
};

}  // namespace kavrin::test
