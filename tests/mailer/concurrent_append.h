#pragma once
// A second writer that appends fixed blocks to a file for as long as the
// test's own writer runs, as a mailer on another line would.

#include <cstdint>
#include <memory>
#include <string>

namespace mailer_test {

// Bounded, so that a test that never stops the writer cannot fill the disk.
inline constexpr std::uint64_t kMostBlocks = 200000;

class ConcurrentAppender {
  public:
    // Starts appending `block` to `nativePath` and returns once the writer runs.
    ConcurrentAppender(const std::string& nativePath, std::string block);
    ~ConcurrentAppender();

    // Stops the writer and gives the number of blocks it appended (UINT64_MAX
    // if it failed).
    std::uint64_t finish();

    ConcurrentAppender(const ConcurrentAppender&) = delete;
    ConcurrentAppender& operator=(const ConcurrentAppender&) = delete;

  private:
    struct Writer;
    std::unique_ptr<Writer> writer_;
};

}  // namespace mailer_test
