// The ELF checks behind FindPluginFileDamage: header, program header table, loadable segments, section headers.
#include "app/PluginFileCheck.h"

#include "app/PluginModule.h"

#include <elf.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace kavrin {

namespace {

#if defined(__x86_64__)
// The e_machine value a library must carry to load into this process; a target not listed fails to
// build.
constexpr uint16_t kThisMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kThisMachine = EM_AARCH64;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr uint16_t kThisMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr uint16_t kThisMachine = EM_PPC64;
#else
#error "Add this machine's ELF e_machine value."
#endif

// The EI_DATA value matching this process's byte order.
constexpr unsigned char kThisByteOrder = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

// Gives messages such as "the file is truncated: the ELF header ends at byte 64 but the file has
// 20 bytes".
std::string Truncated(const std::string& what, uint64_t end, uint64_t size) {
  std::ostringstream text;
  text << "the file is truncated: " << what << " ends at byte " << end << " but the file has " << size << " bytes";
  return text.str();
}

// True when [offset, offset + length) lies inside a file of size bytes; sums that overflow do not.
bool Inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

// The end byte for the message, saturated so an overflowing table still reads as "past the end".
uint64_t End(uint64_t offset, uint64_t length) { return length > UINT64_MAX - offset ? UINT64_MAX : offset + length; }

// A failed seek or a short read leaves the stream not good, so the caller reports the file as
// unreadable.
bool ReadAt(std::ifstream& in, uint64_t offset, void* into, size_t count) {
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(static_cast<char*>(into), static_cast<std::streamsize>(count));
  return in.good();
}

}  // namespace

// Returns the first reason the file cannot be a shared library for this machine. Returns nullopt
// when it passes, or when it cannot be opened or its size measured.
std::optional<std::string> FindPluginFileDamage(const std::string& path) {
  // Before anything opens it: opening a FIFO waits for a writer, and a device may never end.
  if (std::optional<std::string> reason = NotRegularFileReason(path)) return reason;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  if (end < 0) return std::nullopt;
  const uint64_t size = static_cast<uint64_t>(end);
  if (size == 0) return "the file is empty";

  Elf64_Ehdr header{};
  // A file shorter than the header is read only as far as it goes, so a 3-byte file reports "not
  // ELF" rather than truncation.
  const size_t headerBytes = size < sizeof(header) ? static_cast<size_t>(size) : sizeof(header);
  if (!ReadAt(in, 0, &header, headerBytes)) return "the file could not be read";
  if (headerBytes < SELFMAG || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return "not an ELF shared library (the file does not start with an ELF header)";
  // Class and byte order are judged only on a complete header; a short file with the magic reports
  // truncation first.
  if (headerBytes < EI_NIDENT || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != kThisByteOrder) {
    if (headerBytes < sizeof(header)) return Truncated("the ELF header", sizeof(header), size);
    if (header.e_ident[EI_CLASS] != ELFCLASS64) return "not a 64-bit ELF library";
    return "the ELF library has the wrong byte order for this machine";
  }
  if (headerBytes < sizeof(header)) return Truncated("the ELF header", sizeof(header), size);
  if (header.e_type != ET_DYN) {
    std::ostringstream text;
    text << "not an ELF shared library (ELF type " << header.e_type << ")";
    return text.str();
  }
  if (header.e_machine != kThisMachine) {
    std::ostringstream text;
    text << "the library is built for another machine (ELF machine " << header.e_machine << ", this machine is "
         << kThisMachine << ")";
    return text.str();
  }
  // The entry sizes must equal this machine's structures, because the program header table is read
  // straight into them. A count of zero or PN_XNUM is rejected.
  if (header.e_ehsize != sizeof(Elf64_Ehdr) || header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 ||
      header.e_phnum == PN_XNUM || (header.e_shoff != 0 && header.e_shentsize != sizeof(Elf64_Shdr))) {
    std::ostringstream text;
    text << "the ELF header is damaged (header size " << header.e_ehsize << ", " << header.e_phnum
         << " program headers of " << header.e_phentsize << " bytes, section headers of " << header.e_shentsize
         << " bytes)";
    return text.str();
  }

  // At most 65535 entries times sizeof(Elf64_Phdr), so the product cannot overflow; Inside rejects
  // an offset too near the end.
  const uint64_t tableBytes = uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
  if (!Inside(header.e_phoff, tableBytes, size))
    return Truncated("the program header table", End(header.e_phoff, tableBytes), size);
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  if (!ReadAt(in, header.e_phoff, segments.data(), tableBytes)) return "the file could not be read";
  for (size_t i = 0; i < segments.size(); ++i) {
    const Elf64_Phdr& segment = segments[i];
    // Only loadable segments need their file bytes present. A segment at offset 4096 with 8192
    // file bytes in a 10000-byte file is reported as ending at byte 12288.
    if (segment.p_type != PT_LOAD || Inside(segment.p_offset, segment.p_filesz, size)) continue;
    return Truncated("segment " + std::to_string(i), End(segment.p_offset, segment.p_filesz), size);
  }

  // A zero e_shoff means no section table. Otherwise the table's bounds are checked, but its
  // entries are not read.
  if (header.e_shoff != 0) {
    const uint64_t sectionBytes = uint64_t{header.e_shnum} * header.e_shentsize;
    if (!Inside(header.e_shoff, sectionBytes, size))
      return Truncated("the section header table", End(header.e_shoff, sectionBytes), size);
  }
  return std::nullopt;
}

}  // namespace kavrin
