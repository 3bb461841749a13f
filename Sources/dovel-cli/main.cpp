// dovel: develop and publish Dovel widgets from the command line.
#include <string>
#include <vector>

#include "dovel-cli/Console.hpp"
#include "dovel-cli/Dispatch.hpp"

int main(int argc, char** argv) {
  dovel::holdStandardStreams();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return dovel::finishOutput(dovel::runDovel(arguments));
}
