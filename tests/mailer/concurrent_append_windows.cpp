/*
 * Appends blocks from a thread until an atomic flag is set or kMostBlocks is reached. The
 * constructor opens the handle itself, so a failure to open is thrown to the caller, and then
 * hands it to the thread, which closes it. The count comes back through a future that finish()
 * reads after joining.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>

#include "concurrent_append.h"

namespace mailer_test {

// A thread with a handle of its own: Windows holds locks and the end of an
// appending handle per handle, so it stands for another process here.
struct ConcurrentAppender::Writer {
    std::atomic<bool> stop{false};
    std::future<std::uint64_t> count;
    std::thread thread;
};

namespace {

std::uint64_t appendUntilStopped(HANDLE file, const std::string& block,
                                 const std::atomic<bool>& stop) {
    std::uint64_t count = 0;
    for (; count < kMostBlocks && !stop.load(); ++count) {
        DWORD written = 0;
        if (!WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr) ||
            written != block.size()) {
            // Leaving by break also skips the loop's ++count, which would wrap UINT64_MAX round to
            // 0.
            count = UINT64_MAX;
            break;
        }
    }
    CloseHandle(file);
    return count;
}

}  // namespace

ConcurrentAppender::ConcurrentAppender(const std::string& nativePath, std::string block)
    : writer_(std::make_unique<Writer>()) {
    // Append access without general write access puts each block at the current end of the file.
    // Full sharing lets others read, write, rename or delete the file meanwhile, and OPEN_EXISTING
    // means the file must already be there.
    const HANDLE file = CreateFileW(std::filesystem::path(nativePath).c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("appender did not start");
    // The reference to stop remains valid because the Writer lives on the heap and is destroyed
    // only after the thread is joined.
    std::packaged_task<std::uint64_t()> task(
        [file, block = std::move(block), &stop = writer_->stop] {
            return appendUntilStopped(file, block, stop);
        });
    // The future has to be taken before the task is moved into the thread.
    writer_->count = task.get_future();
    writer_->thread = std::thread(std::move(task));
}

// After finish() the thread is no longer joinable, so an explicit call is not repeated; destroying
// a thread that is still joinable would terminate the program.
ConcurrentAppender::~ConcurrentAppender() {
    if (writer_->thread.joinable()) finish();
}

std::uint64_t ConcurrentAppender::finish() {
    writer_->stop.store(true);
    writer_->thread.join();
    return writer_->count.get();
}

}  // namespace mailer_test
