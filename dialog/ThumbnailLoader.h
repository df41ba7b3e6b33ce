// Decodes image thumbnails on a worker thread for the file browser dialog.
//
// The worker owns a copy of the paths it decodes and hands each result back by path through a locked
// queue: it never touches the dialog's entries, so the render thread may re-sort or rebuild them at will.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorn {

class ThumbnailLoader {
 public:
  struct Result {
    std::string path;
    std::vector<uint8_t> pixels;  // RGBA
    int width = 0;
    int height = 0;
  };
  // Fills the result's pixels and size; false when the file cannot be opened or decoded. Called on the worker.
  using Decoder = std::function<bool(const std::string& path, Result& result)>;

  // The default decoder reads the file with stb_image, converted to RGBA.
  ThumbnailLoader();
  explicit ThumbnailLoader(Decoder decoder);
  ~ThumbnailLoader();
  ThumbnailLoader(const ThumbnailLoader&) = delete;
  ThumbnailLoader& operator=(const ThumbnailLoader&) = delete;

  // Starts a worker that decodes the files once, in order. Does nothing (false) while a worker exists,
  // finished or not, until Stop.
  bool Start(std::vector<std::string> paths);
  // Stops the worker first.
  void SetDecoder(Decoder decoder) {
    Stop();
    decoder_ = std::move(decoder);
  }
  bool IsStarted() const { return thread_.joinable(); }
  // The results decoded since the last call, in decoding order. Images of zero width or height are never
  // delivered.
  std::vector<Result> TakeResults();
  // Asks the worker to end after the file it is decoding, waits for it and drops undelivered results.
  void Stop();

  // Whether the image loader reads thumbnails from files with this name (".png", ".tga", ".jpg", ".jpeg",
  // ".bmp", in any case).
  static bool IsThumbnailFile(const std::string& name);
  static bool DecodeWithStbImage(const std::string& path, Result& result);

 private:
  void Work(std::vector<std::string> paths);

  Decoder decoder_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::mutex mutex_;
  std::vector<Result> results_;  // guarded by mutex_
};

}  // namespace vorn
