// Extension filters of the file browser dialog, parsed from texts such as "Image (*.png;*.jpg){.png,.jpg}".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// The filter texts the control panel hands to BeginRequest.
inline constexpr const char* kPluginFileFilter = "FFGL Plugin (*.so){.so}";
// Exactly the extensions the image loader (stb_image) is asked to read.
inline constexpr const char* kImageFileFilter =
    "Image (*.png;*.tga;*.bmp;*.jpg;*.jpeg;*.psd){.png,.tga,.bmp,.jpg,.jpeg,.psd}";

// Extensions with their leading dot, compared exactly (case included); an empty list accepts every file.
struct FileDialogFilter {
  std::vector<std::string> extensions;
};

struct FileDialogFilters {
  // What the combo box shows, in order. names[i] belongs to filters[i]; names past the end of filters
  // (a trailing comma's empty name, for one) have no filter behind them and accept every file.
  std::vector<std::string> names;
  std::vector<FileDialogFilter> filters;

  // The names, each ended by a NUL, as ImGui's combo box wants them.
  std::string ComboItems() const;
  // Whether the file passes the filter at `selected`: by the extension from its name's last ".".
  bool Accepts(int selected, std::string_view fileName) const;
};

// Entries are separated by commas; an entry is a name and a brace list of extensions, Name{.a,.b}. The name
// ".*" reads as "All Files (*.*)". Text before a comma that had no braces is dropped. After a final comma,
// ".*" adds "All Files (*.*)" without extensions and any other text (even none) adds only a name.
FileDialogFilters ParseFileDialogFilter(std::string_view text);

}  // namespace vorn
