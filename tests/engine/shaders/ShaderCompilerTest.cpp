// GLSL to SPIR-V: the words produced, glslang's logs on failure and the error blocks of module creation.
#include <gtest/gtest.h>

#include <thread>

#include "engine/shaders/ShaderCompiler.h"
#include "engine/shaders/ShaderLibrary.h"
#include "engine/shaders/ShaderModuleTable.h"
#include "engine/shaders/ShaderStage.h"
#include "tests/support/LogCapture.h"
#include "tests/support/VulkanFixture.h"

namespace vorn {
namespace {

// A minimal valid fragment shader, reused as the expected success case.
constexpr const char* kFragment = R"(#version 450
layout(location = 0) out vec4 colour;
void main() { colour = vec4(1.0); }
)";

// Each stage compiles to SPIR-V. Words 0 and 1 of the five-word header must hold the magic and
// version 1.0, and both logs stay empty on success.
TEST(ShaderCompilerTest, EveryStageCompilesToSpirv10) {
  ShaderLibrary library;
  const std::pair<uint32_t, const char*> cases[] = {
      {ShaderStage::kVertex, "#version 450\nvoid main() { gl_Position = vec4(0.0); }\n"},
      {ShaderStage::kTessellationControl,
       "#version 450\nlayout(vertices = 3) out;\nvoid main() { gl_TessLevelOuter[0] = 1.0; }\n"},
      {ShaderStage::kTessellationEvaluation,
       "#version 450\nlayout(triangles) in;\nvoid main() { gl_Position = vec4(0.0); }\n"},
      {ShaderStage::kGeometry,
       "#version 450\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\nvoid main() { EmitVertex(); }\n"},
      {ShaderStage::kFragment, kFragment},
      {ShaderStage::kCompute, "#version 450\nlayout(local_size_x = 8) in;\nvoid main() {}\n"},
  };
  for (const auto& [stage, source] : cases) {
    const ShaderCompileResult result = ShaderCompiler::Compile(stage, source, library);
    ASSERT_GT(result.code.size(), 5u) << stage;
    EXPECT_EQ(result.code[0], 0x07230203u) << stage;  // SPIR-V magic
    EXPECT_EQ(result.code[1], 0x00010000u) << stage;  // version 1.0
    EXPECT_TRUE(result.compileInfoLog.empty() && result.linkInfoLog.empty()) << stage;
  }
}

// Each failure fills only the logs of the step that failed. Parse errors go to the compile logs,
// entry-point errors to the link logs.
TEST(ShaderCompilerTest, FailuresFillTheLogsOfTheirStep) {
  ShaderLibrary library;
  const ShaderCompileResult parse =
      ShaderCompiler::Compile(ShaderStage::kFragment, "#version 450\nvoid main() { undeclared = 1; }\n", library);
  EXPECT_TRUE(parse.code.empty());
  EXPECT_NE(parse.compileInfoLog.find("'undeclared' : undeclared identifier"), std::string::npos)
      << parse.compileInfoLog;
  EXPECT_TRUE(parse.linkInfoLog.empty() && parse.linkDebugLog.empty());

  // Parsing accepts a shader without an entry point; linking does not.
  const ShaderCompileResult link =
      ShaderCompiler::Compile(ShaderStage::kVertex, "#version 450\nvoid other() {}\n", library);
  EXPECT_TRUE(link.code.empty());
  EXPECT_TRUE(link.compileInfoLog.empty() && link.compileDebugLog.empty());
  EXPECT_NE(link.linkInfoLog.find("Missing entry point"), std::string::npos) << link.linkInfoLog;

  // A source without a version is ES 100, which Vulkan does not take.
  EXPECT_TRUE(ShaderCompiler::Compile(ShaderStage::kFragment, "void main() {}\n", library).code.empty());

  // An unknown #import fails during preprocessing, before glslang runs: both logs stay empty and
  // one error line is logged instead.
  LogCapture log;
  const ShaderCompileResult imported =
      ShaderCompiler::Compile(ShaderStage::kFragment, "#version 450\n#import \"common\"\nvoid main() {}\n", library);
  EXPECT_TRUE(imported.code.empty());
  EXPECT_TRUE(imported.compileInfoLog.empty() && imported.linkInfoLog.empty());
  EXPECT_EQ(log.LevelledLines(),
            std::vector<std::string>{"ERRR: Shader preprocessing error: Library 'common' could not be found."});
}

TEST(ShaderCompilerTest, ImportedTextIsCompiled) {
  ShaderLibrary library;
  // The library text stands in for the #import line, so kColour is declared when main uses it.
  library.Add("common", "const vec4 kColour = vec4(0.5);");
  const ShaderCompileResult result = ShaderCompiler::Compile(
      ShaderStage::kFragment,
      "#version 450\n#import \"common\"\nlayout(location = 0) out vec4 c;\nvoid main() { c = kColour; }\n", library);
  EXPECT_FALSE(result.code.empty());
}

// Four threads compile five times each with one shared library, and every result must equal the
// single-threaded words.
TEST(ShaderCompilerTest, ThreadsCompileAtOnceWithTheSameResult) {
  ShaderLibrary library;
  const std::vector<uint32_t> expected = ShaderCompiler::Compile(ShaderStage::kFragment, kFragment, library).code;
  ASSERT_FALSE(expected.empty());
  std::vector<std::vector<uint32_t>> results(4);
  std::vector<std::thread> threads;
  for (std::vector<uint32_t>& result : results) {
    threads.emplace_back([&library, &result] {
      for (int i = 0; i < 5; ++i) result = ShaderCompiler::Compile(ShaderStage::kFragment, kFragment, library).code;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::vector<uint32_t>& result : results) EXPECT_EQ(result, expected);
}

// A stage made of two bits is refused with an abort, not compiled.
TEST(ShaderCompilerDeathTest, StageThatIsNotOneCompilableBitIsAProgrammingError) {
  ShaderLibrary library;
  EXPECT_DEATH(ShaderCompiler::Compile(ShaderStage::kVertex | ShaderStage::kFragment, kFragment, library),
               "not a single compilable stage");
}

// Fixture giving each test its own library and module table on top of a Vulkan device.
class ShaderModuleCreationTest : public VulkanFixture {
 protected:
  // Modules go before the fixture's device does.
  void TearDown() override {
    // Local handles are gone by teardown, so every module is unreferenced here and is destroyed
    // while the device still exists.
    modules_.EraseUnreferenced();
    VulkanFixture::TearDown();
  }
  ShaderLibrary library_;
  ShaderModuleTable modules_;
};

TEST_F(ShaderModuleCreationTest, CompiledModuleIsInsertedWithItsWords) {
  const ModuleHandle handle =
      ShaderCompiler::CreateModule(Device(), ShaderStage::kFragment, kFragment, library_, modules_);
  ASSERT_TRUE(handle.IsValid());
  const VulkanShaderModule* module = modules_.Find(handle);
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(module->Handle());
  EXPECT_EQ(module->Words(), ShaderCompiler::Compile(ShaderStage::kFragment, kFragment, library_).code);
  EXPECT_EQ(modules_.Size(), 1u);
}

// Each failure logs six error lines: a header, an info-log heading, the indented glslang text, a
// debug-log heading, an indented debug line and a closing line. Nothing is inserted.
TEST_F(ShaderModuleCreationTest, CompileAndLinkFailuresLogTheirBlocksAndInsertNothing) {
  struct Case {
    const char* source;
    const char* first;
    const char* glslangText;
    const char* last;
  };
  const Case cases[] = {
      {"#version 450\nvoid main() { undeclared = 1; }\n", "Glsl shader compilation failed due to a parsing error.",
       "'undeclared' : undeclared identifier", "End compilation error logs."},
      {"#version 450\nvoid other() {}\n", "Glsl shader linking failed.", "Missing entry point", "End link error logs."},
  };
  for (const Case& c : cases) {
    LogCapture log;
    const ModuleHandle handle =
        ShaderCompiler::CreateModule(Device(), ShaderStage::kVertex, c.source, library_, modules_);
    EXPECT_FALSE(handle.IsValid());
    const std::vector<std::string> lines = log.LevelledLines();
    ASSERT_EQ(lines.size(), 6u) << c.source;
    EXPECT_EQ(lines[0], std::string("ERRR: ") + c.first);
    EXPECT_EQ(lines[1], "ERRR:   Info Log:");
    // After the "ERRR: " prefix, log text is indented four spaces under its heading.
    EXPECT_EQ(lines[2].rfind("ERRR:     ", 0), 0u);
    EXPECT_NE(lines[2].find(c.glslangText), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3], "ERRR:   Debug Log:");
    EXPECT_EQ(lines[4].rfind("ERRR:     ", 0), 0u);
    EXPECT_EQ(lines[5], std::string("ERRR: ") + c.last);
  }
  EXPECT_EQ(modules_.Size(), 0u);
}

// Handles count as references. The second creation's handle is discarded at once, so the first
// erase removes only that module. Resetting kept then lets the second erase remove the last one.
TEST_F(ShaderModuleCreationTest, UnreferencedModulesAreErasedAndHeldOnesKept) {
  ModuleHandle kept = ShaderCompiler::CreateModule(Device(), ShaderStage::kFragment, kFragment, library_, modules_);
  ShaderCompiler::CreateModule(Device(), ShaderStage::kFragment, kFragment, library_, modules_);
  ASSERT_EQ(modules_.Size(), 2u);
  EXPECT_EQ(modules_.EraseUnreferenced(), 1u);
  EXPECT_NE(modules_.Find(kept), nullptr);
  // Assigning an empty handle releases the reference the module was held by.
  kept = ModuleHandle();
  EXPECT_EQ(modules_.EraseUnreferenced(), 1u);
  EXPECT_EQ(modules_.Size(), 0u);
}

}  // namespace
}  // namespace vorn
