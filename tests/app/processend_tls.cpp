// The address-sanitizer build's end: the leak check runs while the program's
// other threads still run, some of them with dynamic TLS blocks (of modules
// loaded at run time) that start 16 bytes into a page, which the sanitizer
// runtime of GCC 13 and before mistook for an old glibc's block with a header
// in front: the check's tracer faulted and the process ended with 1.
#include "app/processend.h"

#include "child_process.h"
#include "tree_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <sched.h>

TEST(ProcessEnd, LeakCheckWithDynamicTlsSixteenBytesIntoAPage)
{
    int status = -1;
    std::string const out = korveltest::runInChild(
        [] {
            void* module = dlopen(korveltest::treePath(KORVEL_TLS_MODULE).c_str(), RTLD_NOW);
            if (!module) {
                std::fputs(dlerror(), stdout);
                std::_Exit(2);
            }
            auto touch = reinterpret_cast<void* (*)()>(dlsym(module, "korvel_tls_touch"));
            if (!touch)
                std::_Exit(2);
            std::atomic<int> atOffset {0};
            std::atomic<int> started {0};
            std::vector<std::thread> threads;
            for (int i = 0; i < 4; ++i) {
                threads.emplace_back([&] {
                    if (reinterpret_cast<std::uintptr_t>(touch()) % 4096 == 16)
                        atOffset.fetch_add(1);
                    started.fetch_add(1);
                    for (;;)
                        sched_yield();
                });
            }
            while (started.load() < 4)
                sched_yield();
            std::printf("%d of 4 at the offset", atOffset.load());
            korvel::startup::endProcess(0);
        },
        &status);
    // The case itself: every thread's block where the runtime misreads it.
    EXPECT_EQ(out, "4 of 4 at the offset");
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the leak check did not finish";
}
