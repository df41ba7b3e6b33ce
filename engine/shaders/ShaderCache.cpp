// The SPIR-V cache file: "KVSC", a format version, the entry count, then per entry its stage, text and code.
#include "engine/shaders/ShaderCache.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/File.h"
#include "platform/Log.h"

namespace vorn {

namespace {

// Loading compares both the magic and the version. A file with any other version counts as
// damaged, so it is warned about and rewritten at the next Save.
constexpr char kMagic[4] = {'K', 'V', 'S', 'C'};
constexpr uint32_t kVersion = 1;

// Reads what the file holds, front to back; any read past the end fails every later one.
class Reader {
 public:
  // The reader keeps a reference, so the byte vector must outlive it.
  explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool Read(void* out, size_t count) {
    // The count is compared with the bytes left rather than adding at_ + count, so a huge damaged
    // length cannot wrap. With 10 bytes, at_ 8 and count 4, the check 4 > 2 fails the read.
    if (failed_ || count > bytes_.size() - at_) {
      failed_ = true;
      return false;
    }
    std::memcpy(out, bytes_.data() + at_, count);
    at_ += count;
    return true;
  }
  // Values are read in native byte order, as AppendU32 writes them.
  bool U32(uint32_t& value) { return Read(&value, sizeof(value)); }
  size_t Left() const { return bytes_.size() - at_; }
  // False after any failed read as well as with bytes left over, so either case marks the file as
  // damaged.
  bool AtEnd() const { return !failed_ && at_ == bytes_.size(); }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
  bool failed_ = false;
};

// Raw bytes are appended in memory order. AppendU32 relies on this to mirror Reader::U32.
void Append(std::vector<uint8_t>& out, const void* data, size_t count) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + count);
}

void AppendU32(std::vector<uint8_t>& out, uint32_t value) { Append(out, &value, sizeof(value)); }

}  // namespace

ShaderCache::ShaderCache(std::string file) : file_(std::move(file)) {}

// The caller holds mutex_. loaded_ is set first, so a missing or unreadable file is looked at only
// once. A missing file leaves the cache empty and not dirty.
void ShaderCache::LoadLocked() {
  loaded_ = true;
  if (!File::Exists(file_)) return;
  const std::optional<std::vector<uint8_t>> bytes = File::ReadAll(file_);
  if (!bytes) return;
  Reader reader(*bytes);
  char magic[4] = {};
  uint32_t version = 0, count = 0;
  std::vector<Entry> entries;
  bool good = reader.Read(magic, sizeof(magic)) && std::memcmp(magic, kMagic, sizeof(magic)) == 0 &&
              reader.U32(version) && version == kVersion && reader.U32(count) && count <= kMaxEntries;
  for (uint32_t i = 0; good && i < count; ++i) {
    Entry entry;
    uint32_t textBytes = 0, codeWords = 0;
    // The text length is checked against the bytes left before resize, so a damaged length cannot
    // trigger a huge allocation.
    good = reader.U32(entry.stage) && reader.U32(textBytes) && textBytes <= reader.Left();
    if (!good) break;
    entry.text.resize(textBytes);
    // Zero-word code is rejected, matching Store, which never keeps empty code. The word count is
    // bounded by the remaining bytes divided by 4.
    good = reader.Read(entry.text.data(), textBytes) && reader.U32(codeWords) && codeWords > 0 &&
           codeWords <= reader.Left() / sizeof(uint32_t);
    if (!good) break;
    entry.code.resize(codeWords);
    good = reader.Read(entry.code.data(), size_t{codeWords} * sizeof(uint32_t));
    if (good) entries.push_back(std::move(entry));
  }
  // Any error discards the whole file, including entries read before the error. Setting dirty_
  // makes Save rewrite the file even if nothing is stored.
  if (!good || !reader.AtEnd()) {
    VORN_WARN("The shader cache " << file_ << " is damaged; its shaders are compiled anew.");
    dirty_ = true;
    return;
  }
  entries_ = std::move(entries);
}

// Returns a copy of the code. The used flag decides what Save keeps when over the limit.
std::optional<std::vector<uint32_t>> ShaderCache::Find(uint32_t stage, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!loaded_) LoadLocked();
  for (Entry& entry : entries_) {
    if (entry.stage != stage || entry.text != text) continue;
    entry.used = true;
    ++hits_;
    return entry.code;
  }
  ++misses_;
  return std::nullopt;
}

// Input is rejected before locking. A matching stage and text replaces the old code, so there is
// at most one entry per stage and text.
void ShaderCache::Store(uint32_t stage, const std::string& text, const std::vector<uint32_t>& code) {
  if (code.empty() || text.size() > UINT32_MAX || code.size() > UINT32_MAX) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!loaded_) LoadLocked();
  for (Entry& entry : entries_) {
    if (entry.stage != stage || entry.text != text) continue;
    entry.code = code;
    entry.used = true;
    dirty_ = true;
    return;
  }
  // New entries go to the back. Save keeps the back when trimming, so these are the last to be
  // dropped.
  entries_.push_back(Entry{stage, text, code, true});
  dirty_ = true;
}

// A clean cache returns true without touching the file.
bool ShaderCache::Save() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!dirty_) return true;
  // Over the limit (shaders edited over many runs), what this run did not use goes first.
  if (entries_.size() > kMaxEntries) std::erase_if(entries_, [](const Entry& entry) { return !entry.used; });
  // If used entries alone still exceed the limit, the loop starts at size minus count and keeps
  // the newest. For example, with 300 used entries, entries 44 to 299 are written.
  const size_t count = std::min(entries_.size(), kMaxEntries);
  std::vector<uint8_t> bytes;
  Append(bytes, kMagic, sizeof(kMagic));
  AppendU32(bytes, kVersion);
  AppendU32(bytes, static_cast<uint32_t>(count));
  for (size_t i = entries_.size() - count; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    AppendU32(bytes, entry.stage);
    AppendU32(bytes, static_cast<uint32_t>(entry.text.size()));
    Append(bytes, entry.text.data(), entry.text.size());
    AppendU32(bytes, static_cast<uint32_t>(entry.code.size()));
    Append(bytes, entry.code.data(), entry.code.size() * sizeof(uint32_t));
  }
  // The folder is created first, so a fresh cache path in a new directory can be written.
  const std::string folder = File::DirectoryOf(file_);
  if (!folder.empty() && !File::Exists(folder)) File::Create(folder);
  if (!File::WriteAll(file_, bytes.data(), bytes.size())) {
    VORN_WARN("Failed writing the shader cache " << file_ << ".");
    return false;
  }
  // dirty_ is cleared only after a successful write, so a failed write is tried again at the next
  // Save.
  dirty_ = false;
  return true;
}

size_t ShaderCache::Hits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return hits_;
}

size_t ShaderCache::Misses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return misses_;
}

}  // namespace vorn
