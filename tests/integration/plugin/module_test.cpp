// The real module through the binary interface, as a host sees it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host_session.h"
#include "tests/integration/plugin/loaded_module_suite.h"
#include "tests/support/test_files.h"

using namespace ffglhost;

namespace {

using ModuleTest = LoadedModuleSuite<::testing::Test>;

// Only option parameters have their elementCount compared. For them, defaultValue is the index of
// the selected element.
struct ExpectedParam {
    const char* name;
    std::uint32_t type;
    float defaultValue;
    bool visible;
    std::size_t elementCount;
};

// Rows follow the order the parameters are declared in, so a row's index is the parameter's index.
// Pad P1 defaults to 1, which is "Auto", and Keyboard defaults to 1, which is "Game Keys". Audio
// Out has 0 for its count, because its element list depends on the devices present.
const ExpectedParam kExpected[36] = {
    {"ROM", ffabi::kTypeFile, 0, true, 0},
    {"Core", ffabi::kTypeFile, 0, true, 0},
    {"Up", ffabi::kTypeBoolean, 0, false, 0},
    {"Down", ffabi::kTypeBoolean, 0, false, 0},
    {"Left", ffabi::kTypeBoolean, 0, false, 0},
    {"Right", ffabi::kTypeBoolean, 0, false, 0},
    {"A", ffabi::kTypeBoolean, 0, false, 0},
    {"B", ffabi::kTypeBoolean, 0, false, 0},
    {"X", ffabi::kTypeBoolean, 0, false, 0},
    {"Y", ffabi::kTypeBoolean, 0, false, 0},
    {"L", ffabi::kTypeBoolean, 0, false, 0},
    {"R", ffabi::kTypeBoolean, 0, false, 0},
    {"Start", ffabi::kTypeBoolean, 0, false, 0},
    {"Select", ffabi::kTypeBoolean, 0, false, 0},
    {"Reset", ffabi::kTypeEvent, 0, true, 0},
    {"Pause", ffabi::kTypeBoolean, 0, true, 0},
    {"Speed", ffabi::kTypeStandard, 0.5f, true, 1},
    {"Keep Aspect", ffabi::kTypeBoolean, 1, true, 0},
    {"Smooth", ffabi::kTypeBoolean, 0, false, 0},
    {"Volume", ffabi::kTypeStandard, 0.8f, true, 1},
    {"Mute", ffabi::kTypeBoolean, 1, true, 0},
    {"Audio Out", ffabi::kTypeOption, 0, true, 0},  // "Default" plus the devices of the moment
    {"Pad P1", ffabi::kTypeOption, 1, true, 10},
    {"Pad P2", ffabi::kTypeOption, 0, true, 10},
    {"Joy Buttons", ffabi::kTypeText, 0, true, 1},
    {"Xbox Buttons", ffabi::kTypeText, 0, true, 1},
    {"Map Pad", ffabi::kTypeOption, 0, true, 10},
    {"Auto Mute", ffabi::kTypeBoolean, 1, true, 0},
    {"Save State", ffabi::kTypeEvent, 0, true, 0},
    {"Load State", ffabi::kTypeEvent, 0, true, 0},
    {"Keyboard", ffabi::kTypeOption, 1, true, 3},
    {"Key Buttons", ffabi::kTypeText, 0, true, 1},
    {"Map Keys", ffabi::kTypeOption, 0, true, 14},
    {"MIDI", ffabi::kTypeOption, 0, true, 2},
    {"MIDI Buttons", ffabi::kTypeText, 0, true, 1},
    {"Map MIDI", ffabi::kTypeOption, 0, true, 14},
};

// Names are kept in order, so a whole element list can be compared in one expectation.
std::vector<std::string> ElementNames(const ParamDescription& param) {
    std::vector<std::string> names;
    for (const auto& element : param.elements) names.push_back(element.name);
    return names;
}

// Element i must carry the value i, so an option's float value is its position in the list.
void ExpectElementValuesAreIndices(const ParamDescription& param) {
    for (std::size_t i = 0; i < param.elements.size(); ++i)
        EXPECT_EQ(param.elements[i].value, static_cast<float>(i)) << param.name << " " << i;
}

}  // namespace

// Describe, GetThumbnail and Caps work with no Initialise call and no instance. Every thumbnail
// pixel must have 0xFF in its low byte. A source takes no input frames, so the caps query answers
// 0.
TEST_F(ModuleTest, ReportsItsIdentityAndThumbnailWithoutAnInstance) {
    HostSession session(*module);
    const auto info = session.Describe();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->uniqueId, "KVLM");
    EXPECT_EQ(info->name, "Tessaramund");
    EXPECT_EQ(info->type, 1u);  // source
    EXPECT_EQ(info->apiMajor, 2u);
    EXPECT_EQ(info->apiMinor, 1u);
    EXPECT_EQ(info->pluginMajor, 1u);
    EXPECT_EQ(info->pluginMinor, 0u);
    EXPECT_EQ(info->description,
              "Plays 16-bit and 8-bit console ROMs (.sfc, .smc, .nes, also inside .zip)");
    EXPECT_EQ(info->about, "Tessaramund FFGL");

    const auto thumbnail = session.GetThumbnail();
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_EQ(thumbnail->width, 160u);
    EXPECT_EQ(thumbnail->height, 120u);
    ASSERT_EQ(thumbnail->pixels.size(), 160u * 120u);
    for (std::uint32_t pixel : thumbnail->pixels) ASSERT_EQ(pixel & 0xFFu, 0xFFu);
    EXPECT_EQ(session.Caps(ffabi::kCapMaximumInputFrames), 0u);
}

// Parameters must be readable right after Initialise, before any instance exists. Parameters that
// carry text skip the default-value comparison. Index 21 skips the count check because its list
// varies, and it is checked on its own below.
TEST_F(ModuleTest, DeclaresTheThirtySixParametersBeforeAnyInstanceExists) {
    HostSession session(*module);
    ASSERT_TRUE(session.Initialise());
    const auto params = session.Parameters();
    ASSERT_EQ(params.size(), 36u);
    for (unsigned i = 0; i < 36; ++i) {
        const auto& expected = kExpected[i];
        const auto& param = params[i];
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(param.name, expected.name);
        EXPECT_EQ(param.type, expected.type);
        EXPECT_EQ(param.visible, expected.visible);
        if (!param.CarriesText()) {
            EXPECT_EQ(param.defaultValue, expected.defaultValue);
        }
        if (expected.type == ffabi::kTypeOption && i != 21) {
            EXPECT_EQ(param.elements.size(), expected.elementCount);
            ExpectElementValuesAreIndices(param);
        }
    }
    // ROM accepts the cartridge extensions and zip. Core accepts the library extensions of all
    // three systems.
    EXPECT_EQ(params[0].extensions, (std::vector<std::string>{"sfc", "smc", "fig", "swc", "bs",
                                                              "nes", "fds", "unf", "unif", "zip"}));
    EXPECT_EQ(params[1].extensions, (std::vector<std::string>{"dll", "dylib", "so"}));
    EXPECT_EQ(params[0].defaultText, "");
    EXPECT_EQ(params[1].defaultText, "");

    // Audio Out lists from 1 to 31 elements, with "Default" always first.
    ASSERT_GE(params[21].elements.size(), 1u);
    EXPECT_LE(params[21].elements.size(), 31u);
    EXPECT_EQ(params[21].elements[0].name, "Default");
    ExpectElementValuesAreIndices(params[21]);

    const std::vector<std::string> devices{
        "Off",    "Auto",           "Xbox 1",         "Xbox 2",         "Xbox 3",
        "Xbox 4", "USB Joystick 1", "USB Joystick 2", "USB Joystick 3", "USB Joystick 4"};
    EXPECT_EQ(ElementNames(params[22]), devices);
    EXPECT_EQ(ElementNames(params[23]), devices);
    EXPECT_EQ(ElementNames(params[26]),
              (std::vector<std::string>{"Off", "Map All", "B", "A", "Y", "X", "L", "R", "Select",
                                        "Start"}));
    EXPECT_EQ(ElementNames(params[30]),
              (std::vector<std::string>{"Off", "Game Keys", "Block All"}));
    const std::vector<std::string> keys{"Off", "Map All", "Up", "Down", "Left", "Right",  "B",
                                        "A",   "Y",       "X",  "L",    "R",    "Select", "Start"};
    EXPECT_EQ(ElementNames(params[32]), keys);
    EXPECT_EQ(ElementNames(params[33]), (std::vector<std::string>{"Off", "On"}));
    EXPECT_EQ(ElementNames(params[35]), keys);

    EXPECT_EQ(params[24].defaultText, "B=3 A=2 Y=4 X=1 L=5 R=6 Select=9 Start=10");
    EXPECT_EQ(params[25].defaultText, "B=A A=B Y=X X=Y L=LB R=RB Select=Back Start=Start");
    EXPECT_EQ(params[31].defaultText,
              "Up=UP Down=DOWN Left=LEFT Right=RIGHT B=Z A=X Y=A X=S L=Q R=W Select=BACKSPACE "
              "Start=ENTER");
    // Every MIDI button starts unassigned, shown as "-".
    EXPECT_EQ(params[34].defaultText,
              "Up=- Down=- Left=- Right=- B=- A=- Y=- X=- L=- R=- Select=- Start=-");
    EXPECT_TRUE(session.Deinitialise());
}

// Each test gets a 320x240 GL context and an initialised session. TearDown releases the session
// first and the context after it.
class ModuleInstanceTest : public ModuleTest {
  protected:
    void SetUp() override {
        std::string error;
        context = GlContext::Create(320, 240, error);
        ASSERT_NE(context, nullptr) << error;
        session = std::make_unique<HostSession>(*module);
        ASSERT_TRUE(session->Initialise());
    }
    void TearDown() override {
        session.reset();
        context.reset();
    }

    // If the name is not found, value() throws instead of returning an index, and the test fails.
    unsigned Index(const char* name) const { return session->FindParameter(name).value(); }

    std::unique_ptr<GlContext> context;
    std::unique_ptr<HostSession> session;
};

// The target is first cleared to magenta with zero alpha, so any pixel that a render leaves
// untouched fails the check. The loop steps four bytes per pixel and checks red, green, blue and
// alpha in turn.
TEST_F(ModuleInstanceTest, EachRenderCallDrawsOpaqueBlackAndTwoInstancesLiveSideBySide) {
    InstanceId first = session->Instantiate(320, 240);
    InstanceId second = session->Instantiate(320, 240);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second);
    for (InstanceId instance : {first, second}) {
        context->Clear(1.0f, 0.0f, 1.0f, 0.0f);
        ASSERT_EQ(session->ProcessFrame(instance, *context), ffabi::kSuccess);
        const auto pixels = context->ReadPixels();
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            ASSERT_EQ(pixels[i], 0);
            ASSERT_EQ(pixels[i + 1], 0);
            ASSERT_EQ(pixels[i + 2], 0);
            ASSERT_EQ(pixels[i + 3], 255);
        }
    }
    EXPECT_TRUE(session->Deinstantiate(first));
    EXPECT_TRUE(session->Deinstantiate(second));
}

// A fresh instance's values match the declared defaults. Display formats Volume with six decimals.
TEST_F(ModuleInstanceTest, AFreshInstanceIsSilentAndHoldsTheDefaults) {
    InstanceId instance = session->Instantiate(320, 240);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(session->GetFloat(instance, Index("Mute")), 1.0f);
    EXPECT_EQ(session->GetFloat(instance, Index("Auto Mute")), 1.0f);
    EXPECT_EQ(session->GetFloat(instance, Index("Volume")), 0.8f);
    EXPECT_EQ(session->GetFloat(instance, Index("Speed")), 0.5f);
    EXPECT_EQ(session->GetFloat(instance, Index("Pad P1")), 1.0f);
    EXPECT_EQ(session->GetText(instance, Index("ROM")), "");
    EXPECT_EQ(session->GetText(instance, Index("Joy Buttons")),
              "B=3 A=2 Y=4 X=1 L=5 R=6 Select=9 Start=10");
    EXPECT_EQ(session->Display(instance, Index("Volume")), "0.800000");
}

// Values outside 0 to 1, negative values and text with tabs, newlines or odd punctuation must all
// read back exactly, with no clamping or parsing. A ROM path that does not exist is stored as it
// was given, and Display shows it.
TEST_F(ModuleInstanceTest, ValuesAndTextsReadBackUnchanged) {
    InstanceId instance = session->Instantiate(320, 240);
    ASSERT_NE(instance, nullptr);
    const float values[] = {1.7f, -3.25f, 0.0f, 12345.0f};
    for (unsigned index : {Index("Volume"), Index("Speed"), Index("Pad P2"), Index("Smooth")}) {
        for (float value : values) {
            ASSERT_TRUE(session->SetFloat(instance, index, value));
            EXPECT_EQ(session->GetFloat(instance, index), value);
        }
    }
    const char* texts[] = {"B=7", "", "nonsense ;; , =", "Up=W\tDown=S\nLeft=A"};
    for (unsigned index : {Index("Joy Buttons"), Index("Xbox Buttons"), Index("Key Buttons"),
                           Index("MIDI Buttons")}) {
        for (const char* text : texts) {
            ASSERT_TRUE(session->SetText(instance, index, text));
            EXPECT_EQ(session->GetText(instance, index), text);
        }
    }
    ASSERT_TRUE(session->SetText(instance, Index("ROM"), "/nowhere/Game.SFC"));
    EXPECT_EQ(session->GetText(instance, Index("ROM")), "/nowhere/Game.SFC");
    EXPECT_EQ(session->Display(instance, Index("ROM")), "/nowhere/Game.SFC");
}

// Each refused call must return a failure, not crash.
TEST_F(ModuleInstanceTest, BadCallsFailWithoutACrash) {
    InstanceId instance = session->Instantiate(320, 240);
    ASSERT_NE(instance, nullptr);

    // A float-only parameter takes no text; an unknown name is refused by name.
    std::string error;
    EXPECT_FALSE(session->SetByName(instance, "Pause", "on", error));
    EXPECT_FALSE(session->SetByName(instance, "No Such Parameter", "1", error));
    ffabi::Mixed raw{};
    // Each of these raw codes, sent with an empty argument, must answer kFail.
    for (std::uint32_t code : {1u, 3u, 11u, 12u, 14u, 52u, 999u})
        EXPECT_EQ(session->Call(code, raw, instance).UIntValue, ffabi::kFail) << code;
    // There are 36 parameters, numbered 0 to 35, so 36 is the first index out of range.
    EXPECT_FALSE(session->SetFloat(instance, 36, 1.0f));
    EXPECT_FALSE(session->SetFloat(instance, 1000, 1.0f));
    // A read out of range must return 0 and not nothing, or value_or would turn it into -1.
    EXPECT_EQ(session->GetFloat(instance, 36).value_or(-1.0f), 0.0f);
    // Instance-level codes without an instance, and null structures.
    EXPECT_EQ(session->Call(ffabi::kProcessOpenGL, raw, nullptr).UIntValue, ffabi::kFail);
    EXPECT_EQ(session->CallPointer(ffabi::kSetParameter, nullptr, instance).UIntValue,
              ffabi::kFail);
    EXPECT_EQ(session->CallPointer(ffabi::kProcessOpenGL, nullptr, instance).UIntValue,
              ffabi::kFail);
    // Instantiating with a null structure must return the fail pointer and not a usable instance.
    EXPECT_TRUE(HostSession::IsFailPointer(
        session->CallPointer(ffabi::kInstantiateGL, nullptr).PointerValue));
    EXPECT_TRUE(session->Deinstantiate(instance));
}
