// Decodes image thumbnails on a worker thread for the file browser dialog, each scaled down to the size the
// dialog shows it at, so a folder of large photos costs what its tiles show rather than what its files hold.
//
// The worker owns a copy of the paths it decodes and hands each result back by path through a locked
// queue: it never touches the dialog's entries, so the render thread may re-sort or rebuild them at will.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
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

  // Starts a worker that decodes the files once, in order, then waits for requests. Each result is scaled
  // down to fit a square of `side` pixels (0: kept as decoded). Does nothing (false) while a worker exists,
  // finished or not, until Stop.
  bool Start(std::vector<std::string> paths, int side = 0);
  // Queues one more file for the worker (starting one at the last side when none runs).
  void Request(const std::string& path);
  // Stops the worker first.
  void SetDecoder(Decoder decoder) {
    Stop();
    decoder_ = std::move(decoder);
  }
  bool IsStarted() const { return thread_.joinable(); }
  int Side() const { return side_; }
  // The results decoded since the last call, in decoding order. Images of zero width or height are never
  // delivered.
  std::vector<Result> TakeResults();
  // Asks the worker to end after the file it is decoding, waits for it and drops undelivered results and
  // queued requests.
  void Stop();

  // Whether the image loader reads thumbnails from files with this name (".png", ".tga", ".jpg", ".jpeg",
  // ".bmp", in any case).
  static bool IsThumbnailFile(const std::string& name);
  static bool DecodeWithStbImage(const std::string& path, Result& result);
  // Shrinks the image to fit a square of `side` pixels, keeping its aspect (each side at least 1 pixel),
  // every pixel the average of the ones it covers. An image that fits already, or a side of 0, stays.
  static void ScaleToFit(Result& result, int side);

 private:
  void Work();

  Decoder decoder_;
  std::thread thread_;
  int side_ = 0;
  std::atomic<bool> running_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;  // guarded by mutex_
  std::vector<Result> results_;    // guarded by mutex_
};

}  // namespace vorn
