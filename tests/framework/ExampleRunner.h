// The real vorn_example as a child process; the window helpers it is driven with are in tests/support.
#pragma once

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/XProbe.h"

namespace vorn {

class ExampleRunner : public ChildProcess {
 public:
  // Starts the program with the arguments; its standard output and error go to files of their own.
  explicit ExampleRunner(const std::vector<std::string>& arguments) : ChildProcess(VORN_EXAMPLE_PATH, arguments) {}
};

}  // namespace vorn
