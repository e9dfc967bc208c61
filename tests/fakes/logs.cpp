/*
 * Reads a log with one JSON value per line into a list in file order; a file that cannot be opened
 * gives an empty list.
 */
#include "tests/fakes/logs.h"

#include <fstream>
#include <string>

namespace yarvo::fakes {

std::vector<Json> read_json_lines(const std::filesystem::path& path) {
  std::vector<Json> records;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    auto record = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!record.is_discarded()) records.push_back(std::move(record));
  }
  return records;
}

}  // namespace yarvo::fakes
