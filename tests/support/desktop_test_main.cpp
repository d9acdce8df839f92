// The main of the desktop tests that run the program in this process. Like the program itself,
// the process ends with _Exit once the tests have reported: WebKit's and the shell's threads do
// not stop for static destructors, and tearing those down under them can crash after a pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(result);
}
