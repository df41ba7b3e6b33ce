// "#import" expansion: library lookups, nesting, repeated imports, the missing-library message and cycles.
#include <gtest/gtest.h>

#include "engine/shaders/ShaderLibrary.h"
#include "engine/shaders/ShaderPreprocessor.h"
#include "tests/support/LogCapture.h"

namespace vorn {
namespace {

// The library text replaces only the directive's own line, so the newline that ended the directive
// stays after it. The "colors" case shows that an import nested inside a library is expanded too.
TEST(ShaderPreprocessorTest, ExpandsImportsInPlaceIncludingNestedOnes) {
  ShaderLibrary library;
  library.Add("colors", "const vec4 red = vec4(1, 0, 0, 1);\n#import \"math\"");
  library.Add("math", "float twice(float x) { return 2.0 * x; }");
  library.Add("blank", "\n");
  struct Case {
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      {"#version 450\nvoid main() {}\n", "#version 450\nvoid main() {}\n"},
      {"#version 450\n#import math\nvoid main() {}",
       "#version 450\nfloat twice(float x) { return 2.0 * x; }\nvoid main() {}"},
      // Quotes go, spaces, tabs and a carriage return around the name are trimmed.
      {"#import \t\"math\" \r\nx", "float twice(float x) { return 2.0 * x; }\nx"},
      {"#import colors\nmain", "const vec4 red = vec4(1, 0, 0, 1);\nfloat twice(float x) { return 2.0 * x; }\nmain"},
      // Every directive is replaced, the same library as often as it is imported.
      {"#import math\n#import math",
       "float twice(float x) { return 2.0 * x; }\nfloat twice(float x) { return 2.0 * x; }"},
      {"#import blank", "\n"},
  };
  // Preprocess works in place on the string and returns true on success; a source with no
  // directives comes back unchanged.
  for (const Case& c : cases) {
    std::string source = c.source;
    EXPECT_TRUE(ShaderPreprocessor::Preprocess(source, library)) << c.source;
    EXPECT_EQ(source, c.expected) << c.source;
  }
}

// Names are matched whole, so "#import a" must not pick up "ab", and each directive line gets its
// own library.
TEST(ShaderPreprocessorTest, DirectiveIsItsOwnLineNotAPrefixOfAnother) {
  ShaderLibrary library;
  library.Add("a", "A");
  library.Add("ab", "AB");
  std::string source = "#import a\n#import ab\n";
  ASSERT_TRUE(ShaderPreprocessor::Preprocess(source, library));
  EXPECT_EQ(source, "A\nAB\n");
}

// Each failing case leaves the source untouched and logs exactly one error naming the library. An
// empty library text counts as not found, a bare "#import" reports an empty name, and a missing
// library inside another is reported by its inner name "inner".
TEST(ShaderPreprocessorTest, UnknownOrEmptyLibraryFailsAndLeavesTheSource) {
  ShaderLibrary library;
  library.Add("empty", "");
  library.Add("outer", "#import \"inner\"\n");
  const std::pair<const char*, const char*> cases[] = {
      {"#import \"missing\"\nvoid main() {}", "missing"},
      {"#import empty", "empty"},
      {"#import", ""},
      {"#import outer", "inner"},
  };
  // A fresh LogCapture for each case keeps that case's messages apart from the others.
  for (const auto& [text, name] : cases) {
    LogCapture log;
    std::string source = text;
    EXPECT_FALSE(ShaderPreprocessor::Preprocess(source, library)) << text;
    EXPECT_EQ(source, text);
    EXPECT_EQ(log.LevelledLines(), std::vector<std::string>{std::string("ERRR: Shader preprocessing error: Library '") +
                                                            name + "' could not be found."})
        << text;
  }
}

// Direct cycles (self) and two-step cycles (ping to pong to ping) both fail with the name of the
// library first imported from the source, and the source is left as given.
TEST(ShaderPreprocessorTest, LibraryImportingItselfFailsInsteadOfGrowingForever) {
  ShaderLibrary library;
  library.Add("self", "x\n#import self\n");
  library.Add("ping", "#import pong\n");
  library.Add("pong", "#import ping\n");
  const std::pair<const char*, const char*> cases[] = {{"#import self", "self"}, {"#import ping\n", "ping"}};
  for (const auto& [text, name] : cases) {
    LogCapture log;
    std::string source = text;
    EXPECT_FALSE(ShaderPreprocessor::Preprocess(source, library)) << text;
    EXPECT_EQ(source, text);
    EXPECT_EQ(log.LevelledLines(), std::vector<std::string>{std::string("ERRR: Shader preprocessing error: Library '") +
                                                            name + "' imports itself."});
  }
  // A diamond is no cycle: the shared library is simply expanded twice.
  library.Add("left", "#import base\n");
  library.Add("right", "#import base\n");
  library.Add("base", "B");
  // Trace: left expands to "B\n", which with the directive's own newline gives "B\n\n"; right
  // gives the same, hence the doubled blocks.
  std::string diamond = "#import left\n#import right\n";
  ASSERT_TRUE(ShaderPreprocessor::Preprocess(diamond, library));
  EXPECT_EQ(diamond, "B\n\nB\n\n");
}

}  // namespace
}  // namespace vorn
