// Runs a test's body again inside a private network namespace of its own, with loopback up and a
// multicast route on it: tests of discovery, or of port 3671, neither need nor touch the machine's
// network. Where the machine allows no such namespace, the test is skipped and says why.
#pragma once

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

inline constexpr const char* kInPrivateNetwork = "VELTRONA_PRIVATE_NETWORK";

inline bool InPrivateNetwork()
{
    return std::getenv(kInPrivateNetwork) != nullptr;
}

// Runs this test program again in a new namespace for the test the filter names; its exit status,
// or -1 with why when the machine cannot give it one.
inline int RunInPrivateNetwork(const std::string& filter, std::string* why)
{
    const char* network = "ip link set lo up && ip route add 224.0.0.0/4 dev lo src 127.0.0.1";
    if (std::system("command -v unshare >/dev/null && command -v ip >/dev/null") != 0) {
        *why = "unshare or ip is not installed";
        return -1;
    }
    if (std::system("unshare -rn true >/dev/null 2>&1") != 0) {
        *why = "no private network namespaces here (unshare -rn failed)";
        return -1;
    }
    if (std::system(("unshare -rn sh -c '" + std::string(network) + "' >/dev/null 2>&1").c_str()) != 0) {
        *why = "no multicast route on loopback in a private namespace here";
        return -1;
    }
    char self[4096]{};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        *why = "this program cannot find itself";
        return -1;
    }
    ::setenv(kInPrivateNetwork, "1", 1);
    const int status = std::system(("unshare -rn sh -c '" + std::string(network) +
                                    " && exec \"$0\" --gtest_filter=" + filter + "' " + self)
                                       .c_str());
    ::unsetenv(kInPrivateNetwork);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

} // namespace testsupport

// At the top of a test: outside the namespace, runs the test again inside one (or skips it) and
// returns; inside, the test goes on.
#define VELTRONA_IN_PRIVATE_NETWORK()                                                                        \
    if (!testsupport::InPrivateNetwork()) {                                                                  \
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();                          \
        std::string why;                                                                                     \
        const int status = testsupport::RunInPrivateNetwork(                                                 \
            std::string(test->test_suite_name()) + "." + test->name(), &why);                                \
        if (status < 0)                                                                                      \
            GTEST_SKIP() << why;                                                                             \
        EXPECT_EQ(status, 0) << "the run inside the private network namespace failed";                       \
        return;                                                                                              \
    }
