#include "cave_solver.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "flip_table.h"
#include "input_number.h"
#include "output_file.h"
#include "report.h"

namespace {

constexpr char kInputName[] = "cave.in";
constexpr char kOutputName[] = "cave.out";

// Beyond the table, or without one, the walk is computed step by step while it is
// written. It is written up to n = 32: 2,863,311,530 steps, about 7 GB of text. Each
// further bit doubles that, so larger inputs are refused rather than left to fill the
// disk.
constexpr std::int64_t kLargestWrittenN = 32;

// Step j of the walk on its own: bit t changes, t the number of trailing zero bits of
// j, and it goes on exactly when bit t+1 of j is clear.
std::int64_t step_at(std::int64_t j) {
  const int t = std::countr_zero(static_cast<std::uint64_t>(j));
  const std::int64_t bit_number = t + 1;
  return ((j >> (t + 1)) & 1) != 0 ? -bit_number : bit_number;
}

// Reads n, or reports why there is none.
bool read_n(const InputFile& input, std::int64_t& n) {
  if (input.fd() < 0) {
    report("cannot open %s: %s", kInputName, std::strerror(input.error()));
    return false;
  }
  const LeadingNumber number = read_leading_number(input.fd());
  switch (number.status) {
    case NumberStatus::ok:
      n = number.value;
      return true;
    case NumberStatus::read_failed:
      report("cannot read %s: %s", kInputName, std::strerror(number.error));
      return false;
    case NumberStatus::not_a_number:
      report("%s does not begin with an integer", kInputName);
      return false;
    case NumberStatus::out_of_range:
      report("the number in %s does not fit in a signed 64-bit integer", kInputName);
      return false;
  }
  return false;
}

}  // namespace

void open_cave_files(CaveFiles& files) {
  if (!files.output.create(kOutputName)) files.create_error = errno;
  files.input.open(kInputName);
}

int solve_cave(CaveFiles& files, std::int64_t* flips) {
  std::int64_t n = 0;
  if (!read_n(files.input, n)) return 1;
  if (files.create_error != 0) {
    report("cannot create %s: %s", kOutputName, std::strerror(files.create_error));
    return 1;
  }
  if (n > kLargestWrittenN) {
    report(
        "n = %lld is too large: the walk has floor(2^(n+1)/3) steps; at most n = %lld is "
        "written",
        static_cast<long long>(n), static_cast<long long>(kLargestWrittenN));
    return 1;
  }

  OutputFile& output = files.output;
  const std::int64_t m = step_count(n);
  bool written = output.write_line(1, [m](std::int64_t) { return m; });
  if (!written) {
    // Reported below.
  } else if (n <= 0) {
    // No steps. The second line still comes, holding 0.
    written = output.write_line(1, [](std::int64_t) { return std::int64_t{0}; });
  } else if (flips != nullptr && n <= kTableLevels) {
    fill_flips(flips, m, n);
    written = output.write_line(m, [flips](std::int64_t j) { return flips[j]; });
  } else {
    written = output.write_line(m, step_at);
  }

  if (!output.close()) {
    report("cannot write %s: %s", kOutputName, std::strerror(output.error()));
    return 1;
  }
  return 0;
}
