/*
 * Tests SharedLibrary and loaded_library through two API structs: one binds strlen from the C
 * library and must be built once and then shared, and one names a library that does not exist. The
 * failing load must name the library, carry a two-entry chain and be retried rather than cached,
 * and a lookup of an absent symbol must name both symbol and library.
 */
#include "vorb-base/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>

#include "vorb-base/error.h"

namespace vorb::base {
namespace {

struct LibcApi {
  static constexpr const char* kSoname = "libc.so.6";
  decltype(&std::strlen) strlen_fn;
  explicit LibcApi(const SharedLibrary& lib) { lib.bind(strlen_fn, "strlen"); }
};

TEST(SharedLibrary, BindsFunctionsOnceAndCallsThem) {
  const LibcApi& api = loaded_library<LibcApi>();
  EXPECT_EQ(api.strlen_fn("vorb"), 4u);
  // Comparing addresses checks that the second call returns the instance built by the first
  // instead of loading and binding again.
  EXPECT_EQ(&loaded_library<LibcApi>(), &api);
}

struct MissingApi {
  static constexpr const char* kSoname = "libvorb-missing.so.0";
  explicit MissingApi(const SharedLibrary&) {}
};

TEST(SharedLibrary, ErrorsNameTheLibraryAndTheSymbol) {
  try {
    loaded_library<MissingApi>();
    FAIL() << "a missing library loaded";
  } catch (const ChainedError& e) {
    EXPECT_EQ(e.message(), "cannot load libvorb-missing.so.0");
    ASSERT_EQ(e.chain().size(), 2u);
  }
  // A failed load is tried again on the next call rather than remembered as loaded.
  EXPECT_THROW(loaded_library<MissingApi>(), ChainedError);

  SharedLibrary libc("libc.so.6");
  try {
    libc.find("vorb_no_such_function");
    FAIL() << "a missing symbol was found";
  } catch (const ChainedError& e) {
    EXPECT_EQ(e.message(), "cannot find `vorb_no_such_function` in libc.so.6");
  }
}

}  // namespace
}  // namespace vorb::base
