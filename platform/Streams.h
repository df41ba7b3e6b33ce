// Byte streams over files: whole-file input and truncating output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace vorn {

class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual size_t Read(void* buffer, size_t count) = 0;
  virtual bool Seek(uint64_t position) = 0;
  virtual uint64_t Tell() = 0;
  virtual uint64_t GetSize() = 0;
};

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Writes a zero-terminated text without its terminator.
  bool WriteText(const char* text);
  bool WriteText(const std::string& text) { return Write(text.data(), text.size()) == text.size(); }
  template <typename T>
  bool WriteValue(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    return Write(&value, sizeof(T)) == sizeof(T);
  }
  // Returns fewer bytes than asked when the underlying file reports an error.
  virtual size_t Write(const void* data, size_t count) = 0;
  virtual bool Flush() = 0;
  virtual bool Seek(uint64_t position) = 0;
  virtual uint64_t Tell() = 0;
};

// Opens an existing regular file for reading; null when it cannot be opened.
std::unique_ptr<InputStream> OpenInputStreamFile(const std::string& path);
// Creates the file's directory, then opens the file truncated; null on failure and for a path that is no
// regular file (a FIFO or a device).
std::unique_ptr<OutputStream> OpenOutputStreamFile(const std::string& path);

}  // namespace vorn
