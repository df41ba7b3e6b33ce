// Text helpers; number formatting and parsing ignore the process locale.
#include "platform/Text.h"

#include <charconv>
#include <cstring>

namespace vorn::Text {

// An all-blank or empty text gives an empty string; otherwise the slice runs from the first to the
// last non-blank character inclusive, so "  a b\n" gives "a b".
std::string Trim(std::string_view text) {
  const char* blanks = " \t\r\n";
  size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(blanks);
  return std::string(text.substr(begin, end - begin + 1));
}

// Empty pieces are kept and the result is never empty: "a;;b" gives "a", "" and "b", and an empty
// text gives one empty piece.
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    parts.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern would match at every position without moving on, so the text is returned
  // unchanged.
  if (from.empty()) return std::string(text);
  std::string out;
  size_t start = 0;
  // Matches are found left to right without overlap, because the search resumes after each match:
  // replacing "aa" by "b" in "aaa" gives "ba".
  for (size_t at; (at = text.find(from, start)) != std::string_view::npos; start = at + from.size()) {
    out.append(text.substr(start, at - start));
    out.append(to);
  }
  out.append(text.substr(start));
  return out;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool IsTrue(std::string_view text) {
  return text == "true" || text == "True" || text == "TRUE" || text == "yes" || text == "Yes" || text == "YES" ||
         text == "1";
}

std::string FormatFloat(double value, int decimals) {
  char buffer[128];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
  // std::to_chars fails when the digits do not fit the buffer, as a very large value with many
  // decimals can; the caller then gets "0". For 1.5 with 2 decimals the result is "1.50".
  if (result.ec != std::errc()) return "0";
  return std::string(buffer, result.ptr);
}

double ParseFloat(std::string_view text) {
  std::string t = Trim(text);
  const char* begin = t.data();
  // std::from_chars takes a leading minus but no plus, so one plus is skipped here: "+2.5" gives
  // 2.5.
  if (!t.empty() && t.front() == '+') {
    ++begin;
    // One sign only: from_chars would otherwise read "+-1" as -1.
    if (begin != t.data() + t.size() && (*begin == '-' || *begin == '+')) return 0.0;
  }
  double value = 0.0;
  auto result = std::from_chars(begin, t.data() + t.size(), value);
  // Characters after the number are not checked, so "2.5x" gives 2.5, while "x" gives 0.
  return result.ec == std::errc() ? value : 0.0;
}

std::string SystemErrorText(int error) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(error, buffer, sizeof(buffer));
  return text ? std::string(text) : std::string("error ") + std::to_string(error);
}

}  // namespace vorn::Text
