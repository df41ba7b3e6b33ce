// The file browser dialog's thumbnail worker.
#include "dialog/ThumbnailLoader.h"

#include <stb_image.h>

#include <cstdio>
#include <cstring>

#include "dialog/DialogPaths.h"
#include "threading/SetThreadName.h"

namespace vorn {

ThumbnailLoader::ThumbnailLoader() : ThumbnailLoader(&ThumbnailLoader::DecodeWithStbImage) {}

ThumbnailLoader::ThumbnailLoader(Decoder decoder) : decoder_(std::move(decoder)) {}

ThumbnailLoader::~ThumbnailLoader() { Stop(); }

bool ThumbnailLoader::Start(std::vector<std::string> paths) {
  if (thread_.joinable()) return false;
  running_.store(true);
  thread_ = std::thread([this, paths = std::move(paths)]() mutable { Work(std::move(paths)); });
  return true;
}

std::vector<ThumbnailLoader::Result> ThumbnailLoader::TakeResults() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Result> out;
  out.swap(results_);
  return out;
}

void ThumbnailLoader::Stop() {
  running_.store(false);
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  results_.clear();
}

void ThumbnailLoader::Work(std::vector<std::string> paths) {
  SetCurrentThreadName("Thumbnails");
  for (const std::string& path : paths) {
    if (!running_.load()) return;
    Result result;
    if (!decoder_(path, result) || result.width <= 0 || result.height <= 0) continue;
    result.path = path;
    std::lock_guard<std::mutex> lock(mutex_);
    results_.push_back(std::move(result));
  }
}

bool ThumbnailLoader::IsThumbnailFile(const std::string& name) {
  const std::string extension = DialogPath::ToLowerAscii(DialogPath::Extension(name));
  return extension == ".png" || extension == ".tga" || extension == ".jpg" || extension == ".jpeg" ||
         extension == ".bmp";
}

bool ThumbnailLoader::DecodeWithStbImage(const std::string& path, Result& result) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_file(file, &width, &height, &channels, 4);
  std::fclose(file);
  if (!pixels) return false;
  if (width > 0 && height > 0) {
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    result.pixels.assign(pixels, pixels + bytes);
    result.width = width;
    result.height = height;
  }
  stbi_image_free(pixels);
  return width > 0 && height > 0;
}

}  // namespace vorn
