// The ffgl-host program: rendering to PNG, and clear failures for bad input.

#include <gtest/gtest.h>
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

struct HostRun {
    int status;
    std::string output;
};

// The program's exit status and everything it printed. Each run logs to a file of its own: under
// Wine the log of the run before can still be held for a moment after its program has ended.
HostRun RunHost(const std::string& arguments, const fs::path& folder) {
    static int runs = 0;
    const fs::path log = folder / ("output_" + std::to_string(++runs) + ".txt");
#ifdef _WIN32
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return {-1, "cannot create " + log.string()};
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = out;
    std::string command =
        "\"" + fs::path(FFGL_HOST_PATH).make_preferred().string() + "\" " + arguments;
    PROCESS_INFORMATION process{};
    int status = -1;
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(process.hProcess, &code)) status = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(out);
#else
    const std::string command =
        std::string(FFGL_HOST_PATH) + " " + arguments + " > " + log.string() + " 2>&1";
    const int raw = std::system(command.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return {status, text.str()};
}

class FfglHostCli : public testing::Test {
  protected:
    TempFolder scratch;
    const fs::path folder = scratch.Path();
};

TEST_F(FfglHostCli, RendersTheChosenFrameToPng) {
    constexpr int kWidth = 16;
    constexpr int kHeight = 8;
    const fs::path png = folder / "frame.png";
    const HostRun run = RunHost(std::string("--plugin ") + PROBE_PLUGIN_PATH +
                                    " --width 16 --height 8 --fps 200 --frames 3 --png-frame 2"
                                    " --set \"Mode=Quad UV\" --set Label=some_text --out " +
                                    png.string(),
                                folder);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("text 4 some_text"), std::string::npos) << "log lines printed";

    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load(png.string().c_str(), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
    const std::vector<stbi_uc> rgba(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
    stbi_image_free(pixels);
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    ASSERT_EQ(channels, 4) << "the file's own components";
    // The probe's quad: red follows u from the left, green v from the bottom, blue the default
    // Brightness. Every pixel tells a flipped or misaligned row apart.
    const auto expected = [](double fraction) { return std::lround(fraction * 255.0); };
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            const stbi_uc* pixel = &rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4];
            ASSERT_NEAR(pixel[0], expected((x + 0.5) / kWidth), 2);
            ASSERT_NEAR(pixel[1], expected(1.0 - (y + 0.5) / kHeight), 2);
            ASSERT_NEAR(pixel[2], expected(0.8), 2);
            ASSERT_EQ(pixel[3], 255);
        }
    }
}

TEST_F(FfglHostCli, WritesEveryKthFrameIntoAFolder) {
    const HostRun run = RunHost(
        std::string("--plugin ") + PROBE_PLUGIN_PATH +
            " --width 4 --height 4 --fps 500 --frames 5 --png-every 2 --out " + folder.string(),
        folder);
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* name : {"frame_000000.png", "frame_000002.png", "frame_000004.png"})
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_FALSE(fs::exists(folder / "frame_000001.png"));
}

struct LoggedCall {
    long long began;
    long long ended;
};

std::vector<LoggedCall> LoggedCalls(const std::string& output) {
    std::vector<LoggedCall> calls;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        LoggedCall call{};
        if (std::sscanf(line.c_str(), "call %lld %lld", &call.began, &call.ended) == 2)
            calls.push_back(call);
    }
    return calls;
}

// The host's timeline starts at the end of its first call (where a plugin loads its content): call
// i is due i periods after it. A call due before the one ahead of it has ended comes right after
// it, so a later stall is caught up, while the slow first call is not.
TEST_F(FfglHostCli, RenderCallsKeepTheTimelineThatStartsAfterTheFirstCall) {
    constexpr long long kPeriodNs = 100'000'000;  // --fps 10
    // Windows' sleeps may end a little before their deadline. A call already due needs no sleep
    // and starts at once, well within half a period also on a busy machine.
    constexpr long long kEarlyWakeNs = kPeriodNs / 4;
    constexpr long long kAtOnceNs = kPeriodNs / 2;
    const struct {
        const char* slowCall;  // PROBE_SLOW_CALL
        std::size_t calls;
        std::vector<std::size_t> behind;  // calls due before the call ahead of them ended
    } cases[] = {
        // Longer than the three periods after it, which a host catching up would run back to back.
        {"0:400", 4, {}},
        // Three periods long: the two calls due meanwhile follow it back to back.
        {"2:300", 8, {3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slowCall);
        SetEnvironment("PROBE_SLOW_CALL", c.slowCall);
        const HostRun run =
            RunHost(std::string("--plugin ") + PROBE_PLUGIN_PATH +
                        " --width 4 --height 4 --fps 10 --frames " + std::to_string(c.calls) +
                        " --out " + (folder / "last.png").string(),
                    folder);
        SetEnvironment("PROBE_SLOW_CALL", nullptr);
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<LoggedCall> calls = LoggedCalls(run.output);
        ASSERT_EQ(calls.size(), c.calls) << run.output;
        const long long start = calls[0].ended;
        for (std::size_t i = 1; i < calls.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "call " << i);
            const long long due = start + static_cast<long long>(i) * kPeriodNs;
            const bool behind = calls[i - 1].ended > due;
            if (std::find(c.behind.begin(), c.behind.end(), i) != c.behind.end()) {
                ASSERT_TRUE(behind) << "the call ahead ended before this one was due";
            }
            EXPECT_GE(calls[i].began, due - kEarlyWakeNs);
            if (behind) {
                EXPECT_LT(calls[i].began - calls[i - 1].ended, kAtOnceNs);
            }
        }
    }
}

TEST_F(FfglHostCli, BadInputExitsNonZeroWithAMessage) {
    struct Case {
        std::string arguments;
        std::string message;
    };
    const Case cases[] = {
        {"--plugin /nonexistent/module.so", "cannot load plugin module"},
        {std::string("--plugin ") + PROBE_PLUGIN_PATH + " --set Nope=1",
         "unknown parameter \"Nope\""},
        {std::string("--plugin ") + PROBE_PLUGIN_PATH + " --set Mode=Purple",
         "takes no value \"Purple\""},
        {"--frames 2", "--plugin PATH is required"},
        {std::string("--plugin ") + PROBE_PLUGIN_PATH + " --input /nonexistent/script.txt",
         "cannot read the input script /nonexistent/script.txt"},
        {std::string("--plugin ") + PROBE_PLUGIN_PATH + " --frames 2 --png-frame 2 --out " +
             (folder / "past.png").string(),
         "--png-frame 2 is not among the 2 frames rendered"},
        {std::string("--plugin ") + PROBE_PLUGIN_PATH + " --png-frame 1 --out " +
             (folder / "past.png").string(),
         "--png-frame 1 is not among the 1 frames rendered"},
    };
    for (const Case& c : cases) {
        const HostRun run = RunHost(c.arguments, folder);
        EXPECT_NE(run.status, 0) << c.arguments;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    EXPECT_FALSE(fs::exists(folder / "past.png"));

    SetEnvironment("PROBE_FAIL", "process");
    const HostRun failed = RunHost(std::string("--plugin ") + PROBE_PLUGIN_PATH +
                                       " --frames 3 --out " + (folder / "failed.png").string(),
                                   folder);
    SetEnvironment("PROBE_FAIL", nullptr);
    EXPECT_NE(failed.status, 0);
    EXPECT_NE(failed.output.find("frame 0: the plugin reported a failure"), std::string::npos)
        << failed.output;
    EXPECT_FALSE(fs::exists(folder / "failed.png"));
}

TEST_F(FfglHostCli, RunsAnInputScriptAndRejectsABadOne) {
    const fs::path good = folder / "good.txt";
    std::ofstream(good) << "0 xbox 1 plug\n1 xbox 1 press A\n2 joy 0 plug Stick\n";
    HostRun run = RunHost(std::string("--plugin ") + PROBE_PLUGIN_PATH +
                              " --width 4 --height 4 --fps 500 --frames 3 --input " +
                              good.string() + " --out " + (folder / "out.png").string(),
                          folder);
    EXPECT_EQ(run.status, 0) << run.output;

    const fs::path bad = folder / "bad.txt";
    std::ofstream(bad) << "0 xbox 1 plug\n1 xbox 1 press Q\n";
    run =
        RunHost(std::string("--plugin ") + PROBE_PLUGIN_PATH + " --input " + bad.string(), folder);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find(bad.string() + ": line 2: unknown xbox button \"Q\""),
              std::string::npos)
        << run.output;

    run = RunHost("--help", folder);
    EXPECT_NE(run.output.find("--input FILE"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("CALL xbox N press|release"), std::string::npos) << run.output;
}

}  // namespace
