#pragma once

#include <cstdint>

#include "input_file.h"
#include "output_file.h"

// The two files of a run, opened by open_cave_files before anything else is done.
struct CaveFiles {
  InputFile input;       // "cave.in" in the working directory
  OutputFile output;     // "cave.out", created or emptied
  int create_error = 0;  // errno when cave.out could not be created
};

// Creates or empties "cave.out" first, so that after any later failure it holds no
// older answer, then opens "cave.in". Failures are kept for solve_cave to report.
void open_cave_files(CaveFiles& files);

// Reads n from files.input and writes the walk to files.output. Returns the exit code:
// 0 when the answer was written, 1 after a message on standard error otherwise (input
// missing, unreadable or not beginning with a 64-bit integer, cave.out not created,
// n too large to write, or a failed write).
//
// `flips` is the step table of kFlipCapacity entries (flip_table.h), which serves n up
// to kTableLevels. Without it (null) every step is computed from its index while it is
// written: the same walk, no table.
int solve_cave(CaveFiles& files, std::int64_t* flips);
