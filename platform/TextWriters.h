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
  bool FoldsRepeats() const override { return true; }

 private:
  bool colours_;
};

// The log file holds at most this many bytes of lines; later lines are counted, not written, and the
// count is the file's last line. The crash handler still appends its entry after that.
constexpr uint64_t kLogFileSizeLimit = 16 * 1024 * 1024;

class TextWriterHTML : public TextWriter {
 public:
  TextWriterHTML(std::unique_ptr<OutputStream> stream, std::string_view title, std::string_view styleSheet,
                 uint64_t sizeLimit = kLogFileSizeLimit);
  ~TextWriterHTML() override;
  void SetColour(int index) override;
  // Outside text (plugin messages, paths) is escaped so it cannot add markup to the page. A line's pieces
  // are gathered and written at its end in one piece, or not at all once the size limit is reached.
  void Write(std::string_view text) override;
  void WriteLine(std::string_view text) override;
  bool FoldsRepeats() const override { return true; }
  uint64_t LinesNotWritten() const { return notWritten_; }

 private:
  void AppendSpan(std::string_view text, bool endLine);
  void Put(const std::string& text);
  std::string LimitText() const;
  std::unique_ptr<OutputStream> stream_;
  std::map<std::string, std::string> style_;
  std::string line_;
  const uint64_t sizeLimit_;
  uint64_t written_ = 0;
  uint64_t notWritten_ = 0;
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
