// Compiled SPIR-V kept on disk between runs, by stage and the exact text compiled (imports expanded), so a
// start whose shaders are all in the cache never starts the compiler. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorn {

class ShaderCache {
 public:
  // At most this many entries are written; past it, those this run did not use are left out.
  static constexpr size_t kMaxEntries = 256;

  // Nothing is read until the first Find.
  explicit ShaderCache(std::string file);

  // The code stored for this stage and text. The first call reads the file; a damaged file counts as empty,
  // after one warning, and is replaced at the next Save.
  std::optional<std::vector<uint32_t>> Find(uint32_t stage, const std::string& text);
  void Store(uint32_t stage, const std::string& text, const std::vector<uint32_t>& code);
  // Writes the file when something was stored since it was read. False when writing failed.
  bool Save();

  size_t Hits() const;
  size_t Misses() const;

 private:
  struct Entry {
    uint32_t stage = 0;
    std::string text;
    std::vector<uint32_t> code;
    bool used = false;
  };
  void LoadLocked();

  const std::string file_;
  mutable std::mutex mutex_;
  bool loaded_ = false;
  bool dirty_ = false;
  std::vector<Entry> entries_;
  size_t hits_ = 0;
  size_t misses_ = 0;
};

}  // namespace vorn
