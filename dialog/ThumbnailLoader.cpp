// The file browser dialog's thumbnail worker and its scaling to the shown size.
#include "dialog/ThumbnailLoader.h"

#include <stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dialog/DialogPaths.h"
#include "threading/SetThreadName.h"

namespace vorn {

// Delegates to the decoder constructor, using the stb_image decoder.
ThumbnailLoader::ThumbnailLoader() : ThumbnailLoader(&ThumbnailLoader::DecodeWithStbImage) {}

ThumbnailLoader::ThumbnailLoader(Decoder decoder) : decoder_(std::move(decoder)) {}

// The worker's lambda captures this, so the thread must be joined before the members are
// destroyed.
ThumbnailLoader::~ThumbnailLoader() { Stop(); }

bool ThumbnailLoader::Start(std::vector<std::string> paths, int side) {
  // thread_ stays joinable after Work returns, until Stop joins it, so a second Start is refused.
  if (thread_.joinable()) return false;
  // A negative side is stored as 0, which turns scaling off.
  side_ = side > 0 ? side : 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.assign(std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
  }
  // running_ is set before the thread starts, so the worker's first wait does not return at once.
  running_.store(true);
  thread_ = std::thread([this] { Work(); });
  return true;
}

void ThumbnailLoader::Request(const std::string& path) {
  if (!thread_.joinable()) {
    // With no worker, one is started for this single path at the stored side, which is 0 if Start
    // was never called.
    Start({path}, side_);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(path);
  }
  wake_.notify_one();
}

std::vector<ThumbnailLoader::Result> ThumbnailLoader::TakeResults() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Result> out;
  // The swap happens under the lock, which leaves results_ empty for the worker's next push.
  out.swap(results_);
  return out;
}

void ThumbnailLoader::Stop() {
  {
    // Under the lock, so a worker about to wait cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    running_.store(false);
  }
  wake_.notify_all();
  // The join waits for the decode in progress to finish; after it, thread_ is no longer joinable
  // and Start works again.
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  // The lists are cleared only after the join, so the worker can add nothing afterwards.
  results_.clear();
  queue_.clear();
}

void ThumbnailLoader::Work() {
  SetCurrentThreadName("Thumbnails");
  for (;;) {
    std::string path;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // When stopped, the worker returns even if paths remain queued; Stop then drops them.
      wake_.wait(lock, [&] { return !running_.load() || !queue_.empty(); });
      if (!running_.load()) return;
      path = std::move(queue_.front());
      queue_.pop_front();
    }
    Result result;
    // A failed or empty decode is dropped without any report, so that path never gets a result.
    if (!decoder_(path, result) || result.width <= 0 || result.height <= 0) continue;
    // Only the shown size is kept: the decoded image goes as soon as it is scaled.
    ScaleToFit(result, side_);
    // The path is set after decoding, replacing anything the decoder wrote there.
    result.path = std::move(path);
    std::lock_guard<std::mutex> lock(mutex_);
    results_.push_back(std::move(result));
  }
}

void ThumbnailLoader::ScaleToFit(Result& result, int side) {
  const int width = result.width, height = result.height;
  if (side <= 0 || (width <= side && height <= side)) return;
  // A buffer shorter than width × height × 4 is left as it is rather than read past its end.
  if (result.pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4) return;
  int toWidth = side, toHeight = side;
  // Worked example: 400 × 100 at side 64 gives toHeight = (100·64 + 200) / 400 = 16, so 64 × 16; a
  // 1000 × 1 image rounds to 0 and is raised to 1.
  if (width >= height)
    toHeight = std::max(1, static_cast<int>((static_cast<int64_t>(height) * side + width / 2) / width));
  else
    toWidth = std::max(1, static_cast<int>((static_cast<int64_t>(width) * side + height / 2) / height));
  std::vector<uint8_t> scaled(static_cast<size_t>(toWidth) * static_cast<size_t>(toHeight) * 4);
  // Each target pixel averages the source block it covers (a box filter): no aliasing of fine detail.
  std::vector<int> columns(static_cast<size_t>(toWidth) + 1);
  // columns[x] and columns[x+1] bound the source block of target column x; for width 400 and
  // toWidth 64 the bounds run 0, 6, 12, 18, … giving blocks of 6 or 7 pixels.
  for (int x = 0; x <= toWidth; ++x) columns[x] = static_cast<int>(static_cast<int64_t>(x) * width / toWidth);
  std::vector<uint64_t> sums(static_cast<size_t>(toWidth) * 4);
  for (int y = 0; y < toHeight; ++y) {
    const int top = static_cast<int>(static_cast<int64_t>(y) * height / toHeight);
    // The max with top+1 gives every target row at least one source row, so the count below is
    // never 0.
    const int bottom = std::max(top + 1, static_cast<int>(static_cast<int64_t>(y + 1) * height / toHeight));
    std::fill(sums.begin(), sums.end(), uint64_t{0});
    for (int row = top; row < bottom; ++row) {
      const uint8_t* source = result.pixels.data() + static_cast<size_t>(row) * width * 4;
      for (int x = 0; x < toWidth; ++x) {
        const int right = std::max(columns[x] + 1, columns[x + 1]);
        uint64_t* sum = &sums[static_cast<size_t>(x) * 4];
        for (int column = columns[x]; column < right; ++column)
          for (int c = 0; c < 4; ++c) sum[c] += source[column * 4 + c];
      }
    }
    uint8_t* target = scaled.data() + static_cast<size_t>(y) * toWidth * 4;
    for (int x = 0; x < toWidth; ++x) {
      // The count uses the same row and column bounds as the summing loops, so each average
      // divides by exactly the pixels it added.
      const uint64_t count = static_cast<uint64_t>(bottom - top) *
                             static_cast<uint64_t>(std::max(columns[x] + 1, columns[x + 1]) - columns[x]);
      // Adding count/2 before the division rounds to the nearest value instead of truncating.
      for (int c = 0; c < 4; ++c) target[x * 4 + c] = static_cast<uint8_t>((sums[x * 4 + c] + count / 2) / count);
    }
  }
  result.pixels = std::move(scaled);
  result.width = toWidth;
  result.height = toHeight;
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
  // Asking for 4 channels makes stb_image return RGBA whatever the file holds, so the copy below
  // is width × height × 4 bytes.
  stbi_uc* pixels = stbi_load_from_file(file, &width, &height, &channels, 4);
  std::fclose(file);
  if (!pixels) return false;
  if (width > 0 && height > 0) {
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    result.pixels.assign(pixels, pixels + bytes);
    result.width = width;
    result.height = height;
  }
  // The stb buffer is freed on both the success and the empty-image path once its pixels are
  // copied.
  stbi_image_free(pixels);
  return width > 0 && height > 0;
}

}  // namespace vorn
