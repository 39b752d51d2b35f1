// The ffgl-host program: rendering to PNG, and clear failures for bad input.

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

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

HostRun RunHost(const std::string& arguments, const fs::path& folder) {
    const fs::path log = folder / "output.txt";
    const std::string command =
        std::string(FFGL_HOST_PATH) + " " + arguments + " > " + log.string() + " 2>&1";
    const int raw = std::system(command.c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text.str()};
}

class FfglHostCli : public testing::Test {
  protected:
    TempFolder scratch;
    const fs::path folder = scratch.Path();
};

TEST_F(FfglHostCli, RendersTheChosenFrameToPng) {
    const fs::path png = folder / "frame.png";
    const HostRun run = RunHost(std::string("--plugin ") + PROBE_PLUGIN_PATH +
                                    " --width 16 --height 8 --fps 200 --frames 3 --png-frame 2"
                                    " --set Mode=Red --set Label=some_text --out " +
                                    png.string(),
                                folder);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("text 4 some_text"), std::string::npos) << "log lines printed";

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str())) << image.message;
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    EXPECT_EQ(image.width, 16u);
    EXPECT_EQ(image.height, 8u);
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[1], 0);
    EXPECT_EQ(pixels[3], 255);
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

// A slow first call (a game loading) is where the host's timeline starts: the calls after it keep
// their pace instead of racing to make up the time it took.
TEST_F(FfglHostCli, TheFirstCallsDurationIsNotCaughtUp) {
    setenv("PROBE_FIRST_CALL_MS", "300", 1);
    const HostRun run = RunHost(std::string("--plugin ") + PROBE_PLUGIN_PATH +
                                    " --width 4 --height 4 --fps 100 --frames 4 --out " +
                                    (folder / "last.png").string(),
                                folder);
    unsetenv("PROBE_FIRST_CALL_MS");
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<std::pair<long long, long long>> calls;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        long long began = 0;
        long long ended = 0;
        if (std::sscanf(line.c_str(), "call %lld %lld", &began, &ended) == 2)
            calls.emplace_back(began, ended);
    }
    ASSERT_EQ(calls.size(), 4u) << run.output;
    ASSERT_GE(calls[0].second - calls[0].first, 300'000'000);
    constexpr long long kPeriodNs = 10'000'000;
    for (std::size_t i = 1; i < calls.size(); ++i)
        EXPECT_GE(calls[i].first - calls[0].second, static_cast<long long>(i) * kPeriodNs) << i;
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

    setenv("PROBE_FAIL", "process", 1);
    const HostRun failed = RunHost(std::string("--plugin ") + PROBE_PLUGIN_PATH +
                                       " --frames 3 --out " + (folder / "failed.png").string(),
                                   folder);
    unsetenv("PROBE_FAIL");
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
