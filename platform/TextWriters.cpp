// Console and HTML log sinks, and their installation.
#include "platform/TextWriters.h"

#include <unistd.h>

#include <iostream>

#include "platform/File.h"

namespace vorn {

namespace {

const char* AnsiColour(int index) {
  switch (index) {
    case 0: return "\x1b[1;31m";
    case 1: return "\x1b[1;32m";
    case 2: return "\x1b[1;34m";
    case 3: return "\x1b[1;33m";
    default: return "\x1b[0m";
  }
}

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

void TextWriterCommandLine::WriteLine(std::string_view text) { std::cout << text << std::endl; }

TextWriterHTML::TextWriterHTML(std::unique_ptr<OutputStream> stream, std::string_view title,
                               std::string_view styleSheet)
    : stream_(std::move(stream)) {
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
  stream_->WriteText(head);
  stream_->Flush();
}

TextWriterHTML::~TextWriterHTML() {
  stream_->WriteText(std::string("</pre>\n</body>\n</html>\n"));
  stream_->Flush();
}

void TextWriterHTML::SetColour(int index) {
  static const char* const kValues[] = {"#FF0000", "#00FF00", "#0000FF", "#FFFF00"};
  if (index >= 0 && index < 4)
    style_["color"] = kValues[index];
  else
    style_.erase("color");
}

void TextWriterHTML::WriteSpan(std::string_view text, bool endLine) {
  buffer_.assign("<span ");
  if (!style_.empty()) {
    buffer_ += " style=\"";
    for (const auto& [name, value] : style_) {
      buffer_ += name;
      buffer_ += ':';
      buffer_ += value;
      buffer_ += ';';
    }
    buffer_ += "\" ";
  }
  buffer_ += '>';
  AppendEscaped(buffer_, text);
  buffer_ += endLine ? "</span>\n" : "</span>";
  stream_->WriteText(buffer_);
  stream_->Flush();  // the page is complete up to the last line even if the process dies
}

void TextWriterHTML::Write(std::string_view text) { WriteSpan(text, false); }

void TextWriterHTML::WriteLine(std::string_view text) { WriteSpan(text, true); }

std::string LogSinks::DataFolder(std::string_view applicationName) {
  std::string base = File::GetSpecialLocation(File::SpecialLocation::LocalUserApplicationData);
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
  if (html_) Logger::Get().RemoveSink(html_.get());
  Logger::Get().RemoveSink(console_.get());
}

}  // namespace vorn
