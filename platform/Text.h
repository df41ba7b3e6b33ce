// Small text helpers shared by settings, logging and file code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn::Text {

std::string Trim(std::string_view text);  // trims " \t\r\n"
std::vector<std::string> Split(std::string_view text, char separator);
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
bool EndsWith(std::string_view text, std::string_view suffix);
// Exactly true, True, TRUE, yes, Yes, YES and "1".
bool IsTrue(std::string_view text);
// Fixed-point with the given decimals, independent of the process locale.
std::string FormatFloat(double value, int decimals);
// Locale-independent parse; words and empty text give 0.
double ParseFloat(std::string_view text);
// The system's message for an errno value.
std::string SystemErrorText(int error);

}  // namespace vorn::Text
