// The box options' way into the engine's record, which solo and tandem share.
#include "verdict/box_request.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The engine's record gets a flag for each option and the paths in order,
// pointing into the request.
TEST(BoxRequest, SetsTheFlagsAndThePathsOfTheRecord) {
  const verdict::box_request none;
  invoke_params untouched{};
  verdict::apply_box_request(none, verdict::engine_paths(none), untouched);
  EXPECT_EQ(untouched.flags, 0U);
  EXPECT_EQ(untouched.paths, nullptr);

  const verdict::box_request asked{{{"/in", false}, {"out", true}}, false, true};
  const std::vector<invoke_path> records = verdict::engine_paths(asked);
  invoke_params params{};
  params.flags = INVOKE_REDIRECT;
  verdict::apply_box_request(asked, records, params);
  EXPECT_EQ(params.flags, INVOKE_REDIRECT | INVOKE_REQUIRE_BOX | INVOKE_PATHS);
  ASSERT_EQ(params.path_count, 2U);
  EXPECT_EQ(params.paths, records.data());
  EXPECT_EQ(params.paths[0].path, asked.paths[0].path.c_str());
  EXPECT_EQ(params.paths[0].flags, 0U);
  EXPECT_STREQ(params.paths[1].path, "out");
  EXPECT_EQ(params.paths[1].flags, INVOKE_PATH_WRITABLE);

  const verdict::box_request everything{{}, true, false};
  invoke_params shared{};
  verdict::apply_box_request(everything, verdict::engine_paths(everything), shared);
  EXPECT_EQ(shared.flags, INVOKE_SHARE_FILES);
}

}  // namespace
