// Helpers of the dialog tests: a temporary folder tree, a platform that counts beeps, and texture callables
// that hand out numbered textures and record what was made and given back.
#pragma once

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dialog/DialogPlatform.h"
#include "dialog/FileBrowser.h"

namespace vorn::test {

// The entries' names, folders marked with a trailing "/".
inline std::vector<std::string> Names(const std::vector<FileDialogEntry>& entries) {
  std::vector<std::string> out;
  for (const FileDialogEntry& entry : entries) out.push_back(entry.name + (entry.isDirectory ? "/" : ""));
  return out;
}

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dialog_test_XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    root_ = pattern + "/";
  }
  ~TempTree() {
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // The folder's path, ending in "/".
  const std::string& Root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + relative; }
  void Directory(const std::string& relative) const { std::filesystem::create_directories(root_ + relative); }
  // Makes the folders above it too.
  void File(const std::string& relative, const std::string& content = "x") const {
    std::filesystem::create_directories(std::filesystem::path(root_ + relative).parent_path());
    std::ofstream(root_ + relative, std::ios::binary) << content;
  }
  // A PNG of the given size whose every pixel is (width, height, 7, 255), so a thumbnail tells its source.
  void Png(const std::string& relative, int width, int height) const {
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4));
    for (size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = static_cast<uint8_t>(width);
      pixels[i + 1] = static_cast<uint8_t>(height);
      pixels[i + 2] = 7;
      pixels[i + 3] = 255;
    }
    stbi_write_png((root_ + relative).c_str(), width, height, 4, pixels.data(), width * 4);
  }
  std::string Read(const std::string& relative) const {
    std::ifstream file(root_ + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

 private:
  std::string root_;
};

class FakePlatform : public DialogPlatform {
 public:
  FakePlatform(std::vector<std::string> userFolders, std::vector<std::string> volumes, int* beeps)
      : userFolders_(std::move(userFolders)), volumes_(std::move(volumes)), beeps_(beeps) {}
  std::vector<std::string> UserFolders() override { return userFolders_; }
  std::vector<std::string> Volumes() override { return volumes_; }
  bool ErrorBeep() override {
    ++*beeps_;
    return true;
  }

 private:
  std::vector<std::string> userFolders_;
  std::vector<std::string> volumes_;
  int* beeps_;
};

// Textures are numbers from 1 on; every creation and destruction is recorded.
struct FakeTextures {
  struct Made {
    uintptr_t id;
    int width;
    int height;
    bool rgba;
    std::vector<uint8_t> firstPixel;
  };
  std::vector<Made> made;
  std::vector<uintptr_t> destroyed;

  DialogTextureCreator Creator() {
    return [this](const void* pixels, int width, int height, bool rgba) {
      const uint8_t* bytes = static_cast<const uint8_t*>(pixels);
      made.push_back({made.size() + 1, width, height, rgba, std::vector<uint8_t>(bytes, bytes + 4)});
      return reinterpret_cast<ImTextureID>(made.size());
    };
  }
  DialogTextureDestroyer Destroyer() {
    return [this](ImTextureID texture) { destroyed.push_back(reinterpret_cast<uintptr_t>(texture)); };
  }
};

}  // namespace vorn::test
