// Whether this test binary was built under a sanitizer. Its code and the
// program's then run several times slower, and a busy machine's scheduler
// spreads the looks a test takes at a screen further apart than a timing
// judgement can use; the normal build makes such judgements.
#pragma once

namespace testing_support {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OSTRELS_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OSTRELS_TEST_SANITIZED 1
#endif

#ifdef OSTRELS_TEST_SANITIZED
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif
#undef OSTRELS_TEST_SANITIZED

} // namespace testing_support
