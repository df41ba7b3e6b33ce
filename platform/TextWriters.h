// The two log sinks: the console (ANSI colours on a terminal) and a coloured HTML page.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/Log.h"
#include "platform/Streams.h"

namespace vorn {

class TextWriterCommandLine : public TextWriter {
 public:
  // Colours are written only when standard output is a terminal, so redirected output stays plain.
  TextWriterCommandLine();
  explicit TextWriterCommandLine(bool useColours) : colours_(useColours) {}
  void SetColour(int index) override;
  void Write(std::string_view text) override;
  void WriteLine(std::string_view text) override;

 private:
  bool colours_;
};

class TextWriterHTML : public TextWriter {
 public:
  TextWriterHTML(std::unique_ptr<OutputStream> stream, std::string_view title, std::string_view styleSheet);
  ~TextWriterHTML() override;
  void SetColour(int index) override;
  // Outside text (plugin messages, paths) is escaped so it cannot add markup to the page.
  void Write(std::string_view text) override;
  void WriteLine(std::string_view text) override;

 private:
  void WriteSpan(std::string_view text, bool endLine);
  std::unique_ptr<OutputStream> stream_;
  std::map<std::string, std::string> style_;
  std::string buffer_;
};

// Installs the console sink and "log.html" in the per-user data folder for the life of the object.
class LogSinks {
 public:
  explicit LogSinks(std::string_view applicationName);
  ~LogSinks();
  LogSinks(const LogSinks&) = delete;
  LogSinks& operator=(const LogSinks&) = delete;
  bool HasFile() const { return html_ != nullptr; }
  // "<local data>/vavaro/<application name>/"
  static std::string DataFolder(std::string_view applicationName);

 private:
  std::unique_ptr<TextWriterCommandLine> console_;
  std::unique_ptr<TextWriterHTML> html_;
};

}  // namespace vorn
