#pragma once

#include <gtest/gtest.h>

#include <string>

// Checks that `cave_out` is the full answer for n >= 1: a line with the step count
// floor(2^(n+1)/3), then one line of signed bit numbers separated by single blanks,
// each line ended by a lone LF.
//
// The steps are then applied to an all-zero word of n bits: +r must set a clear bit
// r-1, -r must clear a set one, and bit r-1 (r > 1) may change only while bit r-2 is
// set and all bits below it are clear. The word must end with all n bits set. Those
// moves link the 2^n words in a single chain, so a walk of exactly that many legal
// moves to the full word is the one shortest walk: passing is being right.
testing::AssertionResult is_walk_answer(int n, const std::string& cave_out);
