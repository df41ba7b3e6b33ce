// The thumbnail worker: pixels arrive for images only (never opening a FIFO) and find their own entries however
// the list is re-sorted meanwhile; stopping waits for the worker; textures go back through the destroyer. Large
// images are kept at the size shown, and the thumbnails held stay within their bound, the shown ones kept.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "DialogTestSupport.h"
#include "dialog/FileBrowserDialog.h"
#include "dialog/ThumbnailLoader.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

class DialogThumbnailTest : public ::testing::Test {
 protected:
  DialogThumbnailTest() {
    dialog = std::make_unique<FileBrowserDialog>(
        std::make_unique<test::FakePlatform>(std::vector<std::string>{}, std::vector<std::string>{"/"}, &beeps));
    dialog->thumbnailTextureCreator = textures.Creator();
    dialog->thumbnailTextureDestroyer = textures.Destroyer();
  }
  FileBrowser& Browser() { return dialog->Browser(); }

  // Collects until `count` entries have pixels, with a generous limit so a lost result fails instead of hanging.
  size_t CollectUntil(size_t count, const std::function<void(int)>& eachRound = {}) {
    size_t withPixels = 0;
    for (int round = 0; round < 20000 && withPixels < count; ++round) {
      if (eachRound) eachRound(round);
      Browser().CollectThumbnails();
      withPixels = 0;
      for (const FileDialogEntry& entry : Browser().Entries()) withPixels += entry.hasThumbnail ? 1 : 0;
      if (withPixels < count) std::this_thread::sleep_for(1ms);
    }
    return withPixels;
  }

  test::TempTree tree;
  int beeps = 0;
  test::FakeTextures textures;
  std::unique_ptr<FileBrowserDialog> dialog;
};

TEST_F(DialogThumbnailTest, PixelsArriveForImagesOnlyAndTexturesGoBack) {
  tree.Png("wide.png", 6, 2);
  tree.Png("tall.PNG", 2, 5);
  tree.Png("square.bmp.png", 3, 3);
  tree.File("broken.png", "not an image");
  tree.File("notes.txt", "text");
  tree.Png("picture.psd", 4, 4);  // a PNG in disguise: .psd files get no thumbnail
  tree.Directory("folder.png");
  // Opening a FIFO waits for a writer: a worker that tried would never stop.
  ASSERT_EQ(mkfifo(tree.Path("pipe.png").c_str(), 0600), 0);
  ASSERT_TRUE(dialog->BeginRequest("key", "Title", "", tree.Root()));
  EXPECT_FALSE(Browser().ThumbnailsStarted());  // the list view needs none
  Browser().SetZoom(4.0f);
  EXPECT_FALSE(Browser().ThumbnailsStarted());
  Browser().SetZoom(5.0f);
  ASSERT_TRUE(Browser().ThumbnailsStarted());
  ASSERT_EQ(CollectUntil(3), 3u);

  struct Expected {
    const char* name;
    int width;
    int height;
  };
  for (const Expected& e : {Expected{"wide.png", 6, 2}, Expected{"tall.PNG", 2, 5}, Expected{"square.bmp.png", 3, 3}}) {
    const auto& entries = Browser().Entries();
    auto it = std::find_if(entries.begin(), entries.end(), [&](const FileDialogEntry& x) { return x.name == e.name; });
    ASSERT_NE(it, entries.end()) << e.name;
    EXPECT_TRUE(it->hasThumbnail) << e.name;
    EXPECT_EQ(it->pendingWidth, e.width) << e.name;
    EXPECT_EQ(it->pendingHeight, e.height) << e.name;
    ASSERT_EQ(it->pendingPixels.size(), static_cast<size_t>(e.width * e.height * 4)) << e.name;
    EXPECT_EQ(it->pendingPixels[0], e.width);
    EXPECT_EQ(it->pendingPixels[1], e.height);
    EXPECT_EQ(it->pendingPixels[2], 7);
    EXPECT_EQ(it->pendingPixels[3], 255);
  }
  for (const FileDialogEntry& entry : Browser().Entries()) {
    const bool image = entry.name == "wide.png" || entry.name == "tall.PNG" || entry.name == "square.bmp.png";
    EXPECT_EQ(entry.hasThumbnail, image) << entry.name;
  }

  Browser().CreatePendingTextures();
  ASSERT_EQ(textures.made.size(), 3u);
  std::vector<uintptr_t> made;
  for (const test::FakeTextures::Made& m : textures.made) {
    EXPECT_TRUE(m.rgba);
    EXPECT_EQ(m.firstPixel,
              (std::vector<uint8_t>{static_cast<uint8_t>(m.width), static_cast<uint8_t>(m.height), 7, 255}));
    made.push_back(m.id);
  }
  for (const FileDialogEntry& entry : Browser().Entries()) {
    EXPECT_TRUE(entry.pendingPixels.empty()) << entry.name;
    EXPECT_EQ(entry.thumbnail != nullptr, entry.hasThumbnail) << entry.name;
  }
  // Listing again stops the worker and gives every thumbnail texture back, once.
  Browser().SetZoom(1.0f);
  Browser().Refresh();
  std::sort(textures.destroyed.begin(), textures.destroyed.end());
  EXPECT_EQ(textures.destroyed, made);
  EXPECT_FALSE(Browser().ThumbnailsStarted());
  for (const FileDialogEntry& entry : Browser().Entries()) EXPECT_FALSE(entry.hasThumbnail) << entry.name;
}

TEST_F(DialogThumbnailTest, EndRequestGivesBackThumbnailsAndIcons) {
  tree.Png("a.png", 2, 2);
  ASSERT_TRUE(dialog->BeginRequest("key", "Title", "", tree.Root()));
  Browser().SetZoom(9.0f);
  ASSERT_EQ(CollectUntil(1), 1u);
  Browser().CreatePendingTextures();
  const ImTextureID folder = dialog->IconTexture(FileIconKind::Folder);
  EXPECT_EQ(dialog->IconTexture(FileIconKind::Folder), folder);  // one texture per kind
  dialog->IconTexture(FileIconKind::Image);
  ASSERT_EQ(textures.made.size(), 3u);
  EXPECT_EQ(textures.made[1].width, kFileIconSize);
  dialog->EndRequest();
  std::sort(textures.destroyed.begin(), textures.destroyed.end());
  EXPECT_EQ(textures.destroyed, (std::vector<uintptr_t>{1, 2, 3}));
}

// The entries are re-sorted over and over while the worker decodes: every thumbnail must land on its own
// file. Under ThreadSanitizer this also shows that the worker never touches the list being sorted.
TEST_F(DialogThumbnailTest, ResortingWhileLoadingKeepsEachThumbnailOnItsFile) {
  constexpr int kImages = 40;
  for (int i = 0; i < kImages; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "img_%02d.png", i);
    tree.Png(name, i + 1, (i % 3) + 1);
  }
  ASSERT_TRUE(dialog->BeginRequest("key", "Title", "", tree.Root()));
  Browser().SetZoom(25.0f);
  const int orders[][2] = {{0, 2}, {2, 1}, {1, 2}, {2, 2}, {0, 1}};
  const size_t done = CollectUntil(kImages, [&](int round) {
    Browser().SetSort(orders[round % 5][0], orders[round % 5][1]);
    if (round % 7 == 0) Browser().CreatePendingTextures();
  });
  ASSERT_EQ(done, static_cast<size_t>(kImages));
  Browser().CreatePendingTextures();
  ASSERT_EQ(textures.made.size(), static_cast<size_t>(kImages));
  for (const FileDialogEntry& entry : Browser().Entries()) {
    const int i = std::stoi(entry.name.substr(4, 2));
    EXPECT_EQ(entry.pendingWidth, i + 1) << entry.name;
    EXPECT_EQ(entry.pendingHeight, (i % 3) + 1) << entry.name;
  }
  // The texture made for each entry came from that entry's file.
  for (const test::FakeTextures::Made& m : textures.made) {
    const auto& entries = Browser().Entries();
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const FileDialogEntry& e) { return reinterpret_cast<uintptr_t>(e.thumbnail) == m.id; });
    ASSERT_NE(it, entries.end());
    EXPECT_EQ(m.width, std::stoi(it->name.substr(4, 2)) + 1) << it->name;
  }
}

// A folder of photos far larger than their tiles: each thumbnail is made at the tile's picture size, and what
// is held never passes the bound. Scrolling to other photos evicts those no longer shown (their textures given
// back) and asks for the new ones, which arrive although the worker had dropped them while out of view.
TEST_F(DialogThumbnailTest, LargeImagesAreKeptAtTheShownSizeWithinTheBound) {
  constexpr int kImages = 8;
  for (int i = 0; i < kImages; ++i) tree.Png("photo_" + std::to_string(i) + ".png", 1200, 900);
  std::atomic<int> decoded{0};
  Browser().SetThumbnailDecoder([&](const std::string& path, ThumbnailLoader::Result& result) {
    ++decoded;
    return ThumbnailLoader::DecodeWithStbImage(path, result);
  });
  ASSERT_TRUE(dialog->BeginRequest("key", "Title", "", tree.Root()));
  Browser().SetZoom(25.0f);
  const int side = Browser().ThumbnailSide();
  ASSERT_LT(side, 900);
  // 4:3, the height rounded to the nearest pixel.
  const int height = (side * 3 + 2) / 4;
  const size_t oneThumbnail = static_cast<size_t>(side) * static_cast<size_t>(height) * 4;
  // Room for three of them.
  const size_t limit = 3 * oneThumbnail + oneThumbnail / 2;
  Browser().SetThumbnailBytesLimit(limit);

  // One frame as the grid draws it: the tiles in view marked shown, textures made. The bound holds after each.
  const auto frame = [&](int first, int last) {
    Browser().CollectThumbnails();
    Browser().CreatePendingTextures();
    for (int i = first; i <= last; ++i) Browser().ThumbnailShown(static_cast<size_t>(i));
    EXPECT_LE(Browser().ThumbnailBytes(), limit);
  };
  const auto held = [&] {
    std::vector<std::string> names;
    for (const FileDialogEntry& entry : Browser().Entries())
      if (entry.hasThumbnail) names.push_back(entry.name);
    return names;
  };
  const auto settle = [&](int first, int last) {
    for (int round = 0; round < 20000; ++round) {
      frame(first, last);
      const auto& entries = Browser().Entries();
      const bool waiting = std::any_of(entries.begin(), entries.end(),
                                       [](const FileDialogEntry& e) { return e.thumbnailRequested; });
      if (!waiting && decoded.load() >= kImages) return;
      std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "thumbnails still requested";
  };

  // The first three photos in view.
  settle(0, 2);
  EXPECT_EQ(held(), (std::vector<std::string>{"photo_0.png", "photo_1.png", "photo_2.png"}));
  ASSERT_FALSE(textures.made.empty());
  for (const test::FakeTextures::Made& m : textures.made) {
    EXPECT_EQ(m.width, side);
    EXPECT_EQ(m.height, height);
    EXPECT_EQ(m.firstPixel, (std::vector<uint8_t>{1200 & 0xFF, 900 & 0xFF, 7, 255}));  // averaged, unchanged
  }
  const size_t madeBefore = textures.made.size();

  // Scrolled down to the last three: they are decoded again, the first three evicted and their textures gone.
  settle(5, 7);
  EXPECT_EQ(held(), (std::vector<std::string>{"photo_5.png", "photo_6.png", "photo_7.png"}));
  EXPECT_EQ(textures.made.size(), madeBefore + 3);
  std::vector<uintptr_t> destroyed = textures.destroyed;
  std::sort(destroyed.begin(), destroyed.end());
  EXPECT_EQ(destroyed, (std::vector<uintptr_t>{1, 2, 3}));
  for (const FileDialogEntry& entry : Browser().Entries()) {
    if (!entry.hasThumbnail) continue;
    EXPECT_EQ(entry.pendingWidth, side) << entry.name;
    EXPECT_EQ(entry.pendingHeight, height) << entry.name;
  }

  // Another zoom: the thumbnails are made again at the new picture size, still within the bound.
  Browser().SetZoom(10.0f);
  const int smaller = Browser().ThumbnailSide();
  ASSERT_LT(smaller, side);
  settle(5, 7);
  for (const FileDialogEntry& entry : Browser().Entries()) {
    if (!entry.hasThumbnail) continue;
    EXPECT_EQ(entry.pendingWidth, smaller) << entry.name;
  }
  EXPECT_EQ(textures.made.back().width, smaller);
}

TEST(DialogThumbnailLoaderTest, ScaleToFitKeepsTheAspectAndAveragesTheCoveredPixels) {
  struct Case {
    int width, height, side;
    int toWidth, toHeight;
  };
  for (const Case& c : {Case{6, 2, 0, 6, 2}, Case{6, 2, 8, 6, 2}, Case{8, 8, 8, 8, 8}, Case{1200, 900, 415, 415, 311},
                        Case{900, 1200, 415, 311, 415}, Case{3000, 2, 100, 100, 1}, Case{2, 3000, 100, 1, 100},
                        Case{9, 8, 8, 8, 7}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " into " + std::to_string(c.side));
    ThumbnailLoader::Result result;
    result.width = c.width;
    result.height = c.height;
    result.pixels.assign(static_cast<size_t>(c.width) * c.height * 4, 200);
    ThumbnailLoader::ScaleToFit(result, c.side);
    EXPECT_EQ(result.width, c.toWidth);
    EXPECT_EQ(result.height, c.toHeight);
    ASSERT_EQ(result.pixels.size(), static_cast<size_t>(c.toWidth) * c.toHeight * 4);
    EXPECT_TRUE(std::all_of(result.pixels.begin(), result.pixels.end(), [](uint8_t v) { return v == 200; }));
  }
  // Four 2x2 blocks of a 4x4 image, each of values 0, 10, 20, 30 in some channel: one pixel per block.
  ThumbnailLoader::Result result;
  result.width = result.height = 4;
  result.pixels.assign(64, 0);
  const int values[4][4] = {{0, 10, 100, 110}, {20, 30, 120, 130}, {200, 210, 50, 50}, {220, 230, 50, 51}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) result.pixels[static_cast<size_t>((y * 4 + x) * 4 + 1)] = static_cast<uint8_t>(values[y][x]);
  ThumbnailLoader::ScaleToFit(result, 2);
  ASSERT_EQ(result.pixels.size(), 16u);
  EXPECT_EQ(result.pixels[1], 15);
  EXPECT_EQ(result.pixels[5], 115);
  EXPECT_EQ(result.pixels[9], 215);
  EXPECT_EQ(result.pixels[13], 50);  // 50.25 rounds down
}

TEST(DialogThumbnailLoaderTest, RequestsAfterTheFirstListAreDecodedScaledToTheSide) {
  ThumbnailLoader loader([](const std::string& path, ThumbnailLoader::Result& result) {
    result.width = path == "wide" ? 40 : 10;
    result.height = 10;
    result.pixels.assign(static_cast<size_t>(result.width) * 10 * 4, 9);
    return true;
  });
  ASSERT_TRUE(loader.Start({"first"}, 20));
  loader.Request("wide");
  std::vector<ThumbnailLoader::Result> delivered;
  for (int i = 0; i < 5000 && delivered.size() < 2; ++i) {
    for (ThumbnailLoader::Result& r : loader.TakeResults()) delivered.push_back(std::move(r));
    std::this_thread::sleep_for(1ms);
  }
  loader.Stop();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].path, "first");
  EXPECT_EQ(delivered[0].width, 10);  // smaller than the side: as decoded
  EXPECT_EQ(delivered[1].path, "wide");
  EXPECT_EQ(delivered[1].width, 20);
  EXPECT_EQ(delivered[1].height, 5);
}

TEST(DialogThumbnailLoaderTest, StopWaitsForTheWorkerAndDropsWhatItHadNotHandedOver) {
  std::atomic<int> calls{0};
  std::atomic<int> inside{0};
  std::atomic<bool> release{false};
  ThumbnailLoader loader([&](const std::string&, ThumbnailLoader::Result& result) {
    ++inside;
    ++calls;
    while (!release.load()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);  // still decoding when Stop is called
    result.pixels.assign(4, 1);
    result.width = result.height = 1;
    --inside;
    return true;
  });
  ASSERT_TRUE(loader.Start(std::vector<std::string>(50, "x.png")));
  EXPECT_FALSE(loader.Start({"y.png"}));  // one worker at a time
  while (calls.load() == 0) std::this_thread::sleep_for(1ms);
  release = true;
  loader.Stop();
  EXPECT_EQ(inside.load(), 0);
  EXPECT_FALSE(loader.IsStarted());
  EXPECT_LT(calls.load(), 50);
  EXPECT_TRUE(loader.TakeResults().empty());
  const int stoppedAt = calls.load();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(calls.load(), stoppedAt);
  // Once stopped it may start again.
  EXPECT_TRUE(loader.Start({"z.png"}));
  loader.Stop();
}

TEST(DialogThumbnailLoaderTest, DeliversInOrderAndSkipsEmptyImages) {
  ThumbnailLoader loader([](const std::string& path, ThumbnailLoader::Result& result) {
    if (path == "fails") return false;
    result.width = path == "empty" ? 0 : 1;
    result.height = 1;
    result.pixels.assign(4, 9);
    return true;
  });
  ASSERT_TRUE(loader.Start({"a", "fails", "empty", "b"}));
  std::vector<std::string> delivered;
  for (int i = 0; i < 5000 && delivered.size() < 2; ++i) {
    for (ThumbnailLoader::Result& r : loader.TakeResults()) delivered.push_back(r.path);
    std::this_thread::sleep_for(1ms);
  }
  loader.Stop();
  EXPECT_EQ(delivered, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace vorn
