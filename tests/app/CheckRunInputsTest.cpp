// The input images of a check run as a user gives them: the first one's size is the run's when no size is
// asked for (read from its header, whatever follows), and a file that is no image, is cut short before its
// size, is empty, a FIFO or a folder is refused before anything starts, by name, with exit 13.
#include <gtest/gtest.h>
#include <sys/stat.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/app/CheckRunFolder.h"

namespace kavrin::test {
namespace {

const std::string kTestSource = std::string(KAVRIN_TEST_PLUGIN_DIR) + "/libTestSource.so";

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Png(int width, int height) {
  const std::vector<uint8_t> pixels(size_t(width) * height * 4, 200);
  std::vector<uint8_t> png;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &png, width, height, 4, pixels.data(), width * 4);
  return png;
}

class CheckRunInputsTest : public CheckRunFolderTest {};

TEST_F(CheckRunInputsTest, TheFirstInputsSizeIsTheRunsAndUnreadableInputsAreRefusedByName) {
  const std::vector<uint8_t> png = Png(37, 21);
  WriteBytes(Path("good.png"), png);
  // Everything up to and with the header's size: the pixels after it are the upload's business.
  WriteBytes(Path("header-only.png"), std::vector<uint8_t>(png.begin(), png.begin() + 33));
  WriteBytes(Path("cut.png"), std::vector<uint8_t>(png.begin(), png.begin() + 12));
  WriteBytes(Path("empty.png"), {});
  WriteBytes(Path("text.png"), {'n', 'o', ' ', 'i', 'm', 'a', 'g', 'e', '\n'});
  ASSERT_EQ(mkfifo(Path("fifo.png").c_str(), 0600), 0);
  std::filesystem::create_directory(Path("folder.png"));

  struct Case {
    const char* input;
    int code;
  };
  const Case cases[] = {
      {"good.png", 0},  {"header-only.png", 13}, {"cut.png", 13},    {"empty.png", 13},
      {"text.png", 13}, {"fifo.png", 13},        {"folder.png", 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string input = Path(c.input);
    const int code = RunHeadless({"-SelectPlugin", kTestSource, "-SelectInput1", input, "-SelectInput2",
                                  Path("good.png"), "-CheckFrames", "1", "-Report", Path("report.json")});
    ASSERT_EQ(code, c.code) << output_ << errors_;
    const Json report = Report();
    if (c.code == 0) {
      EXPECT_EQ(report["size"]["width"].Int(), 37);
      EXPECT_EQ(report["size"]["height"].Int(), 21);
    } else {
      ASSERT_GE(report["problems"].Size(), 1u);
      // A header without its pixels passes the first look and fails at its upload, with the same words.
      EXPECT_EQ(report["problems"][0].text, "The input image " + input + " cannot be read.");
    }
  }
}

}  // namespace
}  // namespace kavrin::test
