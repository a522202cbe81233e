#include "built_programs.h"

namespace support {

std::string fixture(std::string_view name_and_arguments) {
  return std::string(KIT_FIXTURE_DIR) + "/" + std::string(name_and_arguments);
}

std::string built_program(std::string_view name) {
  return std::string(KIT_BIN_DIR) + "/" + std::string(name);
}

}  // namespace support
