// The web server's request log: into a file every line arrives whole, once
// and in order, also while the server keeps running; on a terminal each
// line shows at once.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "delivery/loopback/request_log.h"
#include "support/test_support.h"

using quillora::loopback::RequestLog;
using quillora::test::TempDir;
using namespace std::chrono_literals;

namespace {

std::string FileText(const std::string& path) {
    const auto bytes = quillora::test::readFile(path);
    return {bytes.begin(), bytes.end()};
}

// Far longer than any test: what reaches the file came from the stop or
// from a full block, not from the writer's wait.
constexpr auto kNever = std::chrono::milliseconds(std::chrono::hours(1));

TEST(RequestLog, LinesFromManyThreadsArriveWholeOnceAndInOrder) {
    TempDir dir;
    const auto path = dir.file("log");
    std::FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    // Enough lines that the held ones fill several blocks before the stop.
    constexpr int kThreads = 4, kLines = 5000;
    const std::string padding(60, 'x');
    {
        RequestLog log(out, kNever);
        EXPECT_TRUE(log.blocks());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kLines; ++i) log.Line(std::to_string(t) + " " + std::to_string(i) + " " + padding);
            });
        for (auto& thread : threads) thread.join();
    }
    std::fclose(out);
    std::istringstream text(FileText(path));
    std::map<int, int> next;
    int lines = 0;
    for (std::string line; std::getline(text, line); ++lines) {
        int t = -1, i = -1;
        char rest[80] = "";
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %79s", &t, &i, rest), 3) << line;
        ASSERT_EQ(rest, padding) << line;
        ASSERT_EQ(i, next[t]) << "thread " << t;
        next[t] = i + 1;
    }
    EXPECT_EQ(lines, kThreads * kLines);
}

TEST(RequestLog, HeldLinesAreWrittenWithoutAStop) {
    TempDir dir;
    const auto path = dir.file("log");
    std::FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    {
        RequestLog log(out, 20ms);
        for (const char* line : {"first", "second"}) {
            log.Line(line);
            // The writer sleeps when nothing is held: a later line must wake it.
            std::string text;
            for (int wait = 0; wait < 3000 && text.find(line) == std::string::npos; ++wait) {
                std::this_thread::sleep_for(10ms);
                text = FileText(path);
            }
            EXPECT_NE(text.find(std::string(line) + "\n"), std::string::npos) << line;
        }
    }
    std::fclose(out);
    EXPECT_EQ(FileText(path), "first\nsecond\n");
}

TEST(RequestLog, ATerminalSeesEachLineAtOnce) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::FILE* out = ::fdopen(slave, "w");
    ASSERT_NE(out, nullptr);
    {
        RequestLog log(out, kNever);
        EXPECT_FALSE(log.blocks());
        log.Line("GET /index.htm");
        pollfd ready{master, POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 30000), 1) << "the line is held back";
        char buffer[64] = "";
        const auto n = ::read(master, buffer, sizeof buffer - 1);
        ASSERT_GT(n, 0);
        // The terminal turns "\n" into "\r\n".
        EXPECT_EQ(std::string(buffer, n).substr(0, 14), "GET /index.htm");
    }
    std::fclose(out);
    ::close(master);
}

}  // namespace
