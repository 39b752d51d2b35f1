// Game after game in one host process, as a show goes: every load's private core copy, the core's
// runtime and all the plugin set up for the game are given back, so the host never runs out.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host_session.h"
#include "tests/fixtures/test_roms.h"
#include "tests/integration/plugin/loaded_module_suite.h"
#include "tests/support/process_resources.h"
#include "tests/support/test_files.h"

using namespace ffglhost;

namespace {

// Well past the first load, which sets up what stays for the process (the extracted cores, the
// input libraries and their threads).
constexpr int kLoads = 60;
constexpr int kFramesPerLoad = 3;
// A mutex of winpthreads (std::mutex on Windows) makes an event the first time it is contended and
// keeps it: a few handles may appear at any load, while one kept per load would make kLoads - 1.
constexpr int kLazyHandlesOfAKind = 2;

enum class NextGame { RomChange, NewInstance };

struct LoadCase {
    const char* label;
    const char* rom;
    NextGame next;
    const char* core = "";  // "Core": empty for the embedded cores
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.label; }

class RepeatedLoadsTest : public LoadedModuleSuite<::testing::TestWithParam<LoadCase>> {
  protected:
    void SetUp() override {
        std::string error;
        context = GlContext::Create(64, 64, error);
        ASSERT_NE(context, nullptr) << error;
        session = std::make_unique<HostSession>(*module);
        ASSERT_TRUE(session->Initialise());
        module->EnableLogging(true);
        TakeLogLines();
    }
    void TearDown() override {
        session.reset();
        context.reset();
        module->EnableLogging(false);
    }

    void Load(InstanceId instance, const std::filesystem::path& rom) {
        std::string error;
        ASSERT_TRUE(session->SetByName(instance, "ROM", rom.string(), error)) << error;
        for (int frame = 0; frame < kFramesPerLoad; ++frame)
            ASSERT_EQ(session->ProcessFrame(instance, *context), 0u);
    }
    bool ShowsAGame() {
        const std::vector<std::uint8_t> pixels = context->ReadPixels();
        const std::size_t centre = (std::size_t{32} * 64 + 32) * 4;
        return pixels[centre] != 0 || pixels[centre + 1] != 0 || pixels[centre + 2] != 0;
    }

    std::unique_ptr<GlContext> context;
    std::unique_ptr<HostSession> session;
};

TEST_P(RepeatedLoadsTest, LeaveTheProcessHoldingWhatItHeldAfterTheFirst) {
    const LoadCase& c = GetParam();
    const TempFolder games;
    const std::filesystem::path source = std::filesystem::path(TEST_ROM_DIR) / c.rom;
    const std::string extension = source.extension().string();
    // Two files of the same game, as a VJ switches between two games of one console.
    const std::filesystem::path roms[2] = {games / ("first" + extension),
                                           games / ("second" + extension)};
    for (const auto& rom : roms) std::filesystem::copy_file(source, rom);

    InstanceId instance = session->Instantiate(64, 64);
    ASSERT_NE(instance, nullptr);
    std::string error;
    ASSERT_TRUE(session->SetByName(instance, "Core", c.core, error)) << error;
    Load(instance, roms[0]);
    ASSERT_TRUE(ShowsAGame());
    const ProcessResources afterFirstLoad = TakeProcessResources();

    for (int load = 1; load < kLoads; ++load) {
        if (c.next == NextGame::NewInstance) {
            ASSERT_TRUE(session->Deinstantiate(instance));
            instance = session->Instantiate(64, 64);
            ASSERT_NE(instance, nullptr);
            ASSERT_TRUE(session->SetByName(instance, "Core", c.core, error)) << error;
        }
        Load(instance, roms[load % 2]);
    }

    const ProcessResources afterAllLoads = TakeProcessResources();
    // No SCOPED_TRACE: on Windows GoogleTest starts a thread of its own for it.
    std::ostringstream held;
    held << "after the first load " << afterFirstLoad << ", after " << kLoads << " loads "
         << afterAllLoads;
    EXPECT_EQ(afterAllLoads.tlsIndexes, afterFirstLoad.tlsIndexes) << held.str();
    EXPECT_EQ(ThreadCountOnceAt(afterFirstLoad.threads), afterFirstLoad.threads) << held.str();
    for (const auto& [kind, count] : afterAllLoads.handles) {
        const auto before = afterFirstLoad.handles.find(kind);
        const int countBefore = before == afterFirstLoad.handles.end() ? 0 : before->second;
        EXPECT_LE(count, countBefore + kLazyHandlesOfAKind) << kind << ", " << held.str();
    }
    EXPECT_TRUE(ShowsAGame());
    EXPECT_EQ(TakeLogLines(), std::vector<std::string>());
}

// The core a user names is loaded from a private copy too; the real cores' files stand for one.
INSTANTIATE_TEST_SUITE_P(
    Cores, RepeatedLoadsTest,
    ::testing::Values(LoadCase{"NesRomChanges", kColorNesFile, NextGame::RomChange},
                      LoadCase{"NesNewInstances", kColorNesFile, NextGame::NewInstance},
                      LoadCase{"SnesRomChanges", kColorSfcFile, NextGame::RomChange},
                      LoadCase{"SnesNewInstances", kColorSfcFile, NextGame::NewInstance},
                      LoadCase{"NamedNesCore", kColorNesFile, NextGame::RomChange, kNesCorePath},
                      LoadCase{"NamedSnesCore", kColorSfcFile, NextGame::NewInstance,
                               kSnesCorePath}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.label; });

}  // namespace
