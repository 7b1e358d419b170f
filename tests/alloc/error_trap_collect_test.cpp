// The fatal-signal handler records the fault before anything else, where the
// heap may be broken: that part must not allocate. A program of its own, as it
// replaces operator new.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "run/error_trap.h"
#include "run/error_trap_os.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
}  // namespace

// Counted while `counting` is set; otherwise plain malloc and free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

volatile int collectorSink = 0;

[[gnu::noinline]] void COLLECTOR(RoutineChain& chain) {
    collectActiveRoutines(chain);
    // Work after the call keeps this frame on the stack.
    collectorSink = collectorSink + 1;
}

namespace {

constexpr std::string_view kCollector[] = {"COLLECTOR"};

TEST(ErrorTrapCollect, TheChainIsCollectedWithoutAllocating) {
    addChainRoutines(kCollector);
    RoutineChain warmUp;
    COLLECTOR(warmUp);  // the line tables are read once, before any fault
    RoutineChain chain;
    allocations = 0;
    counting = true;
    COLLECTOR(chain);
    const bool listed = isChainRoutine("MAIN") && !isChainRoutine("COLLECTORX");
    const std::string_view spelled = routineSpelling("_Z10CONC2MAILER3Run");
    counting = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(listed);
    EXPECT_EQ(spelled, "CONC2MAILE");
#ifdef RELAYDEX_HAVE_BACKTRACE
    ASSERT_EQ(chain.count, 1u);
    EXPECT_EQ(chain.entries[0].name, "COLLECTOR");
    EXPECT_GT(chain.entries[0].line, 0);
#endif
}

TEST(ErrorTrapCollect, AddingToAFullChainKeepsRoomForMain) {
    RoutineChain chain;
    allocations = 0;
    counting = true;
    bool complete = false;
    for (std::size_t i = 0; i < kMaxInnerRoutines + 10; ++i) {
        complete = addToChain(chain, "STACKFAULT", static_cast<int>(i)) || complete;
    }
    const bool mainEnds = addToChain(chain, "MAIN", 62);
    counting = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_FALSE(complete);
    EXPECT_TRUE(mainEnds);
    ASSERT_EQ(chain.count, kMaxInnerRoutines + 1);
    EXPECT_EQ(chain.entries[kMaxInnerRoutines - 1].line, static_cast<int>(kMaxInnerRoutines - 1));
    EXPECT_EQ(chain.entries[kMaxInnerRoutines].name, "MAIN");
    const std::vector<std::string> lines = chainEndingInMain(chain);
    EXPECT_EQ(lines.front(), "STACKFAULT(0)");
    EXPECT_EQ(lines.back(), "MAIN(62)");
}

TEST(ErrorTrapCollect, AChainWithoutMainEndsInMainAtLineZero) {
    RoutineChain chain;
    addToChain(chain, "USERLOOKUP", -1);
    EXPECT_EQ(chainEndingInMain(chain), (std::vector<std::string>{"USERLOOKUP(0)", "MAIN(0)"}));
    EXPECT_EQ(chainEndingInMain(RoutineChain{}), (std::vector<std::string>{"MAIN(0)"}));
}

}  // namespace
