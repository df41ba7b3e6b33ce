// Damaged plugin files are refused with their reason before the loader maps them: truncated copies of a real
// plugin (which would end the process with SIGBUS inside dlopen), headers that name another kind of file, and
// files that are no regular files at all (a FIFO would block the loader for ever), which are never opened.
#include <elf.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/HotReload.h"
#include "app/PluginFileCheck.h"
#include "app/PluginLibrary.h"
#include "tests/app/PluginTestSupport.h"

namespace kavrin {
namespace {

class PluginFileCheckTest : public test::PluginHostTest {
 protected:
  // Fixture that reads the example plugin's bytes once and parses its ELF header and program
  // headers, so each case can cut or patch its own copy and work out the byte counts the refusal
  // should name.
  void SetUp() override {
    PluginHostTest::SetUp();
    // The folder name carries the process id, so test processes running at the same time never
    // share files.
    folder_ = std::filesystem::temp_directory_path() / ("kavrin-filecheck-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    std::ifstream in(test::ExamplePlugin("KavrinGradient"), std::ios::binary);
    plugin_.assign(std::istreambuf_iterator<char>(in), {});
    // Without this check, the header copy on the next line could read past a short buffer.
    ASSERT_GT(plugin_.size(), sizeof(Elf64_Ehdr));
    std::memcpy(&header_, plugin_.data(), sizeof(header_));
    segments_.resize(header_.e_phnum);
    // The program header table is copied as raw Elf64_Phdr records. This relies on the example
    // plugin being well formed, with entries of exactly sizeof(Elf64_Phdr) bytes.
    std::memcpy(segments_.data(), plugin_.data() + header_.e_phoff, header_.e_phnum * sizeof(Elf64_Phdr));
  }
  void TearDown() override {
    // This also removes the FIFO, the socket file and the symlink left by the non-regular-file
    // test.
    std::filesystem::remove_all(folder_);
    PluginHostTest::TearDown();
  }

  std::string Write(const std::string& name, const std::vector<char>& bytes) {
    const std::string path = (folder_ / name).string();
    // The stream is a temporary, so it is flushed and closed before the path is returned and
    // loaded.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::vector<char> Prefix(uint64_t length) const {
    // The length must not exceed the plugin's size, or the iterator runs past the end.
    return std::vector<char>(plugin_.begin(), plugin_.begin() + static_cast<std::ptrdiff_t>(length));
  }
  // Index of the first or last loadable segment.
  size_t Load(bool last) const {
    // The value size() serves as a "none found" marker, which callers check with ASSERT_LT.
    size_t found = segments_.size();
    for (size_t i = 0; i < segments_.size(); ++i)
      if (segments_[i].p_type == PT_LOAD && (last || found == segments_.size())) found = i;
    return found;
  }
  // This builds the exact truncation text that the loader is expected to log.
  static std::string Truncated(const std::string& what, uint64_t end, uint64_t size) {
    return "the file is truncated: " + what + " ends at byte " + std::to_string(end) + " but the file has " +
           std::to_string(size) + " bytes";
  }

  std::filesystem::path folder_;
  std::vector<char> plugin_;
  Elf64_Ehdr header_{};
  std::vector<Elf64_Phdr> segments_;
};

TEST_F(PluginFileCheckTest, TruncatedCopiesAreRefusedWithTheirReasonAndTheWholeCopyLoads) {
  const uint64_t size = plugin_.size();
  // The table ends at e_phoff plus 56 bytes per entry. For example, a table at 64 with 9 entries
  // ends at 568.
  const uint64_t tableEnd = header_.e_phoff + header_.e_phnum * sizeof(Elf64_Phdr);
  const size_t first = Load(false), last = Load(true);
  ASSERT_LT(last, segments_.size());
  const Elf64_Phdr& lastSegment = segments_[last];
  const uint64_t lastEnd = lastSegment.p_offset + lastSegment.p_filesz;
  // This gives a cut point inside the last segment's file bytes, halfway through them.
  const uint64_t middle = lastSegment.p_offset + lastSegment.p_filesz / 2;
  const uint64_t sectionsEnd = header_.e_shoff + uint64_t{header_.e_shnum} * header_.e_shentsize;
  // The cases below assume the usual linker layout: headers first, section headers last.
  ASSERT_GT(segments_[first].p_filesz, tableEnd);
  // Because the section headers end the file, cutting its final byte must be blamed on the section
  // header table.
  ASSERT_EQ(sectionsEnd, size);
  // The last segment ends at least two bytes early, so the "one byte short" cut passes every
  // segment check and reaches the section table.
  ASSERT_LT(lastEnd, size - 1);

  // The reasons follow the order of the checks: an empty file, the 64-byte ELF header, the program
  // header table, each segment, and then the section header table.
  const struct {
    const char* name;
    uint64_t length;
    std::string reason;
  } cases[] = {
      {"empty", 0, "the file is empty"},
      {"ten bytes", 10, Truncated("the ELF header", 64, 10)},
      {"one byte short of the ELF header", 63, Truncated("the ELF header", 64, 63)},
      {"the ELF header alone", 64, Truncated("the program header table", tableEnd, 64)},
      {"just after the program headers", tableEnd,
       Truncated("segment " + std::to_string(first), segments_[first].p_filesz, tableEnd)},
      {"in the middle of the last segment", middle, Truncated("segment " + std::to_string(last), lastEnd, middle)},
      {"one byte short", size - 1, Truncated("the section header table", size, size - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The length is part of the file name, so each case gets a separate file.
    const std::string path = Write("libTruncated" + std::to_string(c.length) + ".so", Prefix(c.length));
    // Clearing the log first means only this load's error is compared.
    log_.Clear();
    EXPECT_EQ(LoadPluginLibrary(path), nullptr);
    EXPECT_EQ(log_.Messages(vorn::LogError),
              std::vector<std::string>{"Failed loading ffgl plugin from '" + path + "', error: " + c.reason});
  }

  // The whole copy must pass the check and load. This shows that Write itself does not damage the
  // bytes.
  log_.Clear();
  const std::string whole = Write("libWhole.so", plugin_);
  EXPECT_EQ(FindPluginFileDamage(whole), std::nullopt);
  std::unique_ptr<PluginLibrary> library = LoadPluginLibrary(whole);
  ASSERT_NE(library, nullptr);
  EXPECT_TRUE(library->GetInfo().has_value());
  EXPECT_TRUE(log_.Messages(vorn::LogError).empty());
}

TEST_F(PluginFileCheckTest, HeadersOfOtherFilesAreRefused) {
  // One field changed in a whole copy, so only that field can be the reason.
  auto patch = [this](size_t offset, std::vector<uint8_t> bytes) {
    std::vector<char> copy = plugin_;
    std::memcpy(copy.data() + offset, bytes.data(), bytes.size());
    return copy;
  };
  // The value is written in host byte order. This matches the file, because the plugin loads on
  // this machine.
  auto patch64 = [&patch](size_t offset, uint64_t value) {
    std::vector<uint8_t> bytes(sizeof(value));
    std::memcpy(bytes.data(), &value, sizeof(value));
    return patch(offset, bytes);
  };
  const size_t first = Load(false);
  ASSERT_LT(first, segments_.size());
  // This is the file position of the first loadable segment's p_offset field. For example, with
  // e_phoff 64 and first 0, it is 64 + 0 + 8 = 72.
  const size_t firstOffset = header_.e_phoff + first * sizeof(Elf64_Phdr) + offsetof(Elf64_Phdr, p_offset);
  const uint64_t firstSize = segments_[first].p_filesz;
  // At least two bytes are needed so that UINT64_MAX - 1 plus the size really wraps past zero in
  // the overflow case.
  ASSERT_GE(firstSize, 2u);
  const std::string thisMachine = std::to_string(header_.e_machine);
  const std::vector<char> text = {'n', 'o', 't', ' ', 'a', ' ', 'l', 'i', 'b', 'r', 'a', 'r', 'y', '\n'};
  // In the overflow case, the expected end is UINT64_MAX rather than the wrapped sum. For example,
  // with a size of 4096, the wrapped sum would be 4094.
  const struct {
    const char* name;
    std::vector<char> bytes;
    std::string reason;
  } cases[] = {
      {"a text file named .so", text, "not an ELF shared library (the file does not start with an ELF header)"},
      {"32-bit", patch(EI_CLASS, {ELFCLASS32}), "not a 64-bit ELF library"},
      {"other byte order", patch(EI_DATA, {ELFDATA2MSB}), "the ELF library has the wrong byte order for this machine"},
      {"relocatable object", patch(offsetof(Elf64_Ehdr, e_type), {ET_REL, 0}),
       "not an ELF shared library (ELF type 1)"},
      {"executable", patch(offsetof(Elf64_Ehdr, e_type), {ET_EXEC, 0}), "not an ELF shared library (ELF type 2)"},
      {"another machine", patch(offsetof(Elf64_Ehdr, e_machine), {EM_386, 0}),
       "the library is built for another machine (ELF machine 3, this machine is " + thisMachine + ")"},
      {"odd program header size", patch(offsetof(Elf64_Ehdr, e_phentsize), {32, 0}),
       "the ELF header is damaged (header size 64, " + std::to_string(header_.e_phnum) +
           " program headers of 32 bytes, section headers of 64 bytes)"},
      {"a segment starting at the end", patch64(firstOffset, plugin_.size()),
       Truncated("segment " + std::to_string(first), plugin_.size() + firstSize, plugin_.size())},
      // offset + size overflows: it must not wrap round to a small number inside the file.
      {"a segment offset that overflows", patch64(firstOffset, UINT64_MAX - 1),
       Truncated("segment " + std::to_string(first), UINT64_MAX, plugin_.size())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& reason = c.reason;
    // The file is named after the case, so a failing case can be found by its path in the log.
    const std::string path = Write(std::string("lib") + c.name + ".so", c.bytes);
    log_.Clear();
    EXPECT_EQ(LoadPluginLibrary(path), nullptr);
    EXPECT_EQ(log_.Messages(vorn::LogError),
              std::vector<std::string>{"Failed loading ffgl plugin from '" + path + "', error: " + reason});
  }
}

// Opening a FIFO with no writer blocks: had any step opened it, these calls would never return.
TEST_F(PluginFileCheckTest, FilesThatAreNoRegularFilesAreRefusedUnopened) {
  const std::string fifo = (folder_ / "libPipe.so").string();
  // The FIFO is given no writer, so opening it would block.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = (folder_ / "libSocket.so").string();
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path plus its terminating zero must fit in sun_path, or the memcpy below would overrun it.
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // Binding creates the socket's entry in the file system, which is what the check then sees.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  const std::string link = (folder_ / "libLinkToPipe.so").string();
  // The symlink checks that the file's kind is taken from its target, not from the link itself.
  std::filesystem::create_symlink(fifo, link);
  const struct {
    std::string path;
    std::string kind;
  } cases[] = {
      {fifo, "a FIFO"},
      {link, "a FIFO"},  // a link counts as what it points at
      {socketPath, "a socket"},
      {folder_.string(), "a directory"},
      {"/dev/null", "a character device"},
      {"/dev/zero", "a character device"},
  };
  // One PrivatePluginCopies object serves every case. Each refusal must leave it with no copy.
  PrivatePluginCopies copies;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string reason = "it is not a regular file (" + c.kind + ")";
    // The check alone must already name the kind, before any load is tried.
    EXPECT_EQ(FindPluginFileDamage(c.path), reason);
    log_.Clear();
    EXPECT_EQ(LoadPluginLibrary(c.path), nullptr);
    EXPECT_EQ(log_.Messages(vorn::LogError),
              std::vector<std::string>{"Failed loading ffgl plugin from '" + c.path + "', error: " + reason});
    // The window run loads through a private copy: copying must refuse before it opens anything either.
    std::string error;
    // A refusal returns an empty path and puts the same reason in the error.
    EXPECT_EQ(copies.Copy(c.path, error), "");
    EXPECT_EQ(error, reason);
  }
  // The socket file stays in the folder until TearDown removes it.
  close(listener);
  // A missing file is left to the loader's own words.
  EXPECT_EQ(FindPluginFileDamage((folder_ / "libMissing.so").string()), std::nullopt);
}

}  // namespace
}  // namespace kavrin
