/*
 * Compares processorMultipliesWithoutCarries with the PCLMUL bit that CPUID leaf 1 reports on
 * x86-64, and expects false when built for another architecture.
 */
#include <gtest/gtest.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "platform/process.h"

namespace {

TEST(Processor, CarrylessMultiplicationAsTheProcessorItselfTells) {
#if defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    ASSERT_NE(__get_cpuid(1, &eax, &ebx, &ecx, &edx), 0);
    EXPECT_EQ(platform::processorMultipliesWithoutCarries(), (ecx & bit_PCLMUL) != 0);
#else
    EXPECT_FALSE(platform::processorMultipliesWithoutCarries());
#endif
}

}  // namespace
