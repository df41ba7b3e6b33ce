// Console and HTML log sinks, and their installation.
#include "platform/TextWriters.h"

#include <unistd.h>

#include <iostream>

#include "platform/File.h"

namespace vorn {

namespace {

// The indices follow the HTML sink's colour table, 0 red, 1 green, 2 blue and 3 yellow, all bold;
// any other index resets the terminal's attributes.
const char* AnsiColour(int index) {
  switch (index) {
    case 0: return "\x1b[1;31m";
    case 1: return "\x1b[1;32m";
    case 2: return "\x1b[1;34m";
    case 3: return "\x1b[1;33m";
    default: return "\x1b[0m";
  }
}

// Only the three characters that can open markup or an entity are replaced; the escaped text
// always ends up inside span content.
void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
}

}  // namespace

TextWriterCommandLine::TextWriterCommandLine() : colours_(isatty(STDOUT_FILENO) == 1) {}

void TextWriterCommandLine::SetColour(int index) {
  if (colours_) std::cout << AnsiColour(index);
}

void TextWriterCommandLine::Write(std::string_view text) { std::cout << text; }

// std::endl flushes, so each console line shows at once even when standard output is buffered.
void TextWriterCommandLine::WriteLine(std::string_view text) { std::cout << text << std::endl; }

TextWriterHTML::TextWriterHTML(std::unique_ptr<OutputStream> stream, std::string_view title,
                               std::string_view styleSheet, uint64_t sizeLimit)
    : stream_(std::move(stream)), sizeLimit_(sizeLimit) {
  std::string head =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
      "\"http://www.w3.org/TR/html4/loose.dtd\"> \n"
      "<html>\n<head>\n<title>";
  head += title;
  head += "</title>\n</head>\n";
  if (!styleSheet.empty()) {
    head += "<style>\n";
    head += styleSheet;
    head += "\n</style>\n";
  }
  head += "<body bgcolor=\"#aaaaaa\">\n<pre>\n";
  // The head goes through Put, so its bytes count toward the size limit like any line.
  Put(head);
}

TextWriterHTML::~TextWriterHTML() {
  // A line begun with Write but never ended by WriteLine is written here if it still fits; the
  // notice and the closing tags are written whatever the limit.
  if (!line_.empty() && written_ + line_.size() <= sizeLimit_) Put(line_);
  if (notWritten_ != 0)
    Put("<span >" + std::to_string(notWritten_) + (notWritten_ == 1 ? " line was" : " lines were") +
        " not written: the log reached its size limit of " + LimitText() + ".</span>\n");
  Put("</pre>\n</body>\n</html>\n");
}

void TextWriterHTML::Put(const std::string& text) {
  stream_->WriteText(text);
  stream_->Flush();  // the page is complete up to the last line even if the process dies
  written_ += text.size();
}

std::string TextWriterHTML::LimitText() const {
  // The default limit of 16 MiB reads "16 MiB"; a limit such as 1000 reads "1000 bytes".
  return sizeLimit_ % (1024 * 1024) == 0 ? std::to_string(sizeLimit_ / (1024 * 1024)) + " MiB"
                                         : std::to_string(sizeLimit_) + " bytes";
}

void TextWriterHTML::SetColour(int index) {
  static const char* const kValues[] = {"#FF0000", "#00FF00", "#0000FF", "#FFFF00"};
  // An index outside the table removes the colour, matching the console sink's reset.
  if (index >= 0 && index < 4)
    style_["color"] = kValues[index];
  else
    style_.erase("color");
}

void TextWriterHTML::AppendSpan(std::string_view text, bool endLine) {
  line_ += "<span ";
  // The style map stays in force across spans until SetColour changes it, so after SetColour(0)
  // every piece carries style="color:#FF0000;".
  if (!style_.empty()) {
    line_ += " style=\"";
    for (const auto& [name, value] : style_) {
      line_ += name;
      line_ += ':';
      line_ += value;
      line_ += ';';
    }
    line_ += "\" ";
  }
  line_ += '>';
  AppendEscaped(line_, text);
  line_ += endLine ? "</span>\n" : "</span>";
}

void TextWriterHTML::Write(std::string_view text) { AppendSpan(text, false); }

void TextWriterHTML::WriteLine(std::string_view text) {
  AppendSpan(text, true);
  // Each line is tested on its own against the bytes written so far, the notice included: with a
  // limit of 100 and 90 bytes written, a 20-byte line is only counted, while a 10-byte one is
  // still written.
  if (written_ + line_.size() <= sizeLimit_) {
    Put(line_);
  } else {
    // Said once when it happens, so a log cut short by a crash still tells why it stops.
    if (notWritten_ == 0)
      Put("<span >The log reached its size limit of " + LimitText() + "; later lines are counted, not written.</span>\n");
    ++notWritten_;
  }
  // Cleared in both branches, so the pieces of a dropped line never join the next line.
  line_.clear();
}

std::string LogSinks::DataFolder(std::string_view applicationName) {
  std::string base = File::GetSpecialLocation(File::SpecialLocation::LocalUserApplicationData);
  // Without a data folder the constructor gets an empty path and installs no HTML sink.
  if (base.empty()) return {};
  return File::Join(File::Join(base, "vavaro/"), std::string(applicationName) + "/");
}

LogSinks::LogSinks(std::string_view applicationName) : console_(std::make_unique<TextWriterCommandLine>()) {
  std::string folder = DataFolder(applicationName);
  if (!folder.empty()) {
    // A folder or file that cannot be created only means no HTML sink; nothing is logged about it.
    if (auto stream = OpenOutputStreamFile(folder + "log.html"))
      html_ = std::make_unique<TextWriterHTML>(std::move(stream), "Vorn Engine Log", "");
  }
  Logger::Get().AddSink(console_.get());
  if (html_) Logger::Get().AddSink(html_.get());
  Logger::Get().SetEnabled(LogInfo | LogWarning | LogError);
}

LogSinks::~LogSinks() {
  // Flushed first so pending output still reaches both sinks; both are removed before the members
  // are destroyed, so the logger never calls a destroyed sink, and the HTML writer then adds its
  // closing tags in its own destructor.
  Logger::Get().Flush();
  if (html_) Logger::Get().RemoveSink(html_.get());
  Logger::Get().RemoveSink(console_.get());
}

}  // namespace vorn
