// The ways a test program can end under Wine, for the tests of how the Windows stage judges a test
// run (cmake/wine-run). PROBE_END_KILLED makes the program end as Wine's server ends a process
// that it kills once its tests have run: with the status a SIGKILL gives.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

namespace {

constexpr UINT kKilledStatus = 128 + 9;

TEST(Probe, Passes) { SUCCEED(); }

TEST(Probe, Fails) { ADD_FAILURE() << "made to fail"; }

TEST(Probe, Crashes) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

TEST(Probe, IsKilledBeforeItsResult) { TerminateProcess(GetCurrentProcess(), kKilledStatus); }

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (std::getenv("PROBE_END_KILLED") != nullptr)
        TerminateProcess(GetCurrentProcess(), kKilledStatus);
    return result;
}
