// Instances of the probe plugin on an off-screen GL context, through the binary interface.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "gl_context.h"
#include "probe_session.h"
#include "tests/support/test_files.h"

namespace {

using namespace ffglhost;

// Each test gets a 32x16 off-screen context, the loaded probe and an initialised session; the
// context is created first because instantiation needs a current context to load GL.
class KitInstance : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        context = GlContext::Create(32, 16, error);
        ASSERT_TRUE(context) << error;
        module = LoadProbe();
        ASSERT_TRUE(module);
        session = std::make_unique<HostSession>(*module);
        ASSERT_TRUE(session->Initialise());
        // Discards the log lines from initialisation so that each test starts with an empty log.
        TakeLogLines();
    }

    void TearDown() override {
        // Teardown runs in the reverse order of creation, so the session goes before the module it
        // uses and the context goes last.
        session.reset();
        module.reset();
        context.reset();
        // Clears any failure mode a test set, so it cannot affect the next test.
        SetEnvironment("PROBE_FAIL", nullptr);
    }

    std::unique_ptr<GlContext> context;
    std::unique_ptr<PluginModule> module;
    std::unique_ptr<HostSession> session;
};

// Log of one successful instantiation: construct, then each default pushed in index order, with
// "text" lines carrying the default string for text parameters, then InitGL with the viewport
// size.
const std::vector<std::string> kCreation{"construct", "set 0",        "set 1",           "set 2",
                                         "set 3",     "text 4 hello", "text 5 none.png", "set 6",
                                         "set 7",     "InitGL 32x16"};

TEST_F(KitInstance, CreationPushesDefaultsInOrderAndTeardownDisconnectsFirst) {
    const InstanceId first = session->Instantiate(32, 16);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(TakeLogLines(), kCreation);
    const InstanceId second = session->Instantiate(32, 16);
    ASSERT_NE(second, nullptr);
    // Each instantiation returns its own handle.
    EXPECT_NE(first, second);
    // Discards the second instance's creation log, which repeats kCreation.
    TakeLogLines();

    EXPECT_EQ(session->GetFloat(first, kBrightness), 0.8f);
    EXPECT_EQ(session->GetFloat(first, kSecret), 1.0f);
    EXPECT_EQ(session->GetText(first, kLabel), "hello");
    EXPECT_EQ(session->GetText(first, kImage), "none.png");

    // The first render connects; the second instance never renders.
    EXPECT_EQ(session->ProcessFrame(first, *context), ffabi::kSuccess);
    // Two renders produce a single "connect" line, so connecting happens only on the first render.
    EXPECT_EQ(session->ProcessFrame(first, *context), ffabi::kSuccess);
    EXPECT_EQ(TakeLogLines(), std::vector<std::string>{"connect"});
    const std::vector<std::uint8_t> pixels = context->ReadPixels();
    // The first pixel reads red 0 and green 255.
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[1], 255);  // "Mode" defaults to Green

    EXPECT_TRUE(session->Deinstantiate(first));
    // Teardown disconnects before DeInitGL and destroys the object last.
    EXPECT_EQ(TakeLogLines(), (std::vector<std::string>{"disconnect", "DeInitGL", "destroy"}));
    // The other instance still answers.
    std::string error;
    // Setting Mode by the element name "Red" logs "set 3", since Mode is index 3, and the next
    // render turns the red byte to 255.
    ASSERT_TRUE(session->SetByName(second, "Mode", "Red", error)) << error;
    EXPECT_EQ(session->ProcessFrame(second, *context), ffabi::kSuccess);
    EXPECT_EQ(context->ReadPixels()[0], 255);
    EXPECT_TRUE(session->Deinstantiate(second));
    EXPECT_EQ(TakeLogLines(),
              (std::vector<std::string>{"set 3", "connect", "disconnect", "DeInitGL", "destroy"}));
}

TEST_F(KitInstance, FailedSetUpTearsDownCleanly) {
    struct Case {
        const char* step;
        std::vector<std::string> log;
    };
    // After a failed InitGL the object is torn down with DeInitGL and destroy but never
    // disconnected.
    std::vector<std::string> failedInit = kCreation;
    failedInit.insert(failedInit.end(), {"DeInitGL", "destroy"});
    // A failing setter stops the log after "set 6" with no InitGL or DeInitGL, and a failing
    // factory logs nothing at all.
    const Case cases[] = {
        {"initgl", failedInit},
        {"throw-initgl", failedInit},
        {"setter",
         {"construct", "set 0", "set 1", "set 2", "set 3", "text 4 hello", "text 5 none.png",
          "set 6", "destroy"}},
        {"factory", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        SetEnvironment("PROBE_FAIL", c.step);
        ffabi::Viewport viewport{0, 0, 32, 16};
        const ffabi::Mixed result = session->CallPointer(ffabi::kInstantiateGL, &viewport);
        // Instantiation failure arrives as kFail held in the pointer member.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(result.PointerValue), ffabi::kFail);
        EXPECT_EQ(TakeLogLines(), c.log);
    }
    // With the failure mode cleared, instantiation works again, so no failed attempt left the
    // session unusable.
    SetEnvironment("PROBE_FAIL", nullptr);
    const InstanceId instance = session->Instantiate(32, 16);
    EXPECT_NE(instance, nullptr);
}

TEST_F(KitInstance, AThrowingDisconnectStillTearsDownAndDeletes) {
    // The probe throws from disconnect, but Deinstantiate still succeeds and logs the full
    // teardown.
    SetEnvironment("PROBE_FAIL", "throw-disconnect");
    const InstanceId instance = session->Instantiate(32, 16);
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(session->Connect(instance));
    TakeLogLines();
    EXPECT_TRUE(session->Deinstantiate(instance));
    EXPECT_EQ(TakeLogLines(), (std::vector<std::string>{"disconnect", "DeInitGL", "destroy"}));
}

TEST_F(KitInstance, RecompilingAShaderFreesTheObjectsOfTheLastCompile) {
    // In this mode the probe compiles more than once during instantiation and logs when it frees
    // each earlier set of objects.
    SetEnvironment("PROBE_FAIL", "recompile");
    const InstanceId instance = session->Instantiate(32, 16);
    ASSERT_NE(instance, nullptr);
    const std::vector<std::string> log = TakeLogLines();
    // PrintToString prints the whole log when a freed line is missing.
    EXPECT_NE(std::find(log.begin(), log.end(), "recompiled freed"), log.end())
        << testing::PrintToString(log);
    EXPECT_NE(std::find(log.begin(), log.end(), "broken freed"), log.end())
        << testing::PrintToString(log);
}

// The GL entry points load at the first instantiation; one made with no context current fails,
// and the next, with a context, loads them after all.
TEST_F(KitInstance, AFailedGlLoadIsTriedAgainAtTheNextInstantiation) {
    // With no context current, loading the GL entry points fails, so instantiation fails.
    context->ReleaseCurrent();
    ffabi::Viewport viewport{0, 0, 32, 16};
    const ffabi::Mixed result = session->CallPointer(ffabi::kInstantiateGL, &viewport);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(result.PointerValue), ffabi::kFail);
    // Restoring the context lets the next instantiation load the entry points and then render.
    ASSERT_TRUE(context->MakeCurrent());
    const InstanceId instance = session->Instantiate(32, 16);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(session->ProcessFrame(instance, *context), ffabi::kSuccess);
}

TEST_F(KitInstance, EventsAreCountedThenCollectedAndCleared) {
    const InstanceId instance = session->Instantiate(32, 16);
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(session->CollectEvents(instance).empty());

    // Setting the event parameter Trigger makes the probe queue three events.
    ASSERT_TRUE(session->SetFloat(instance, kTrigger, 1.0f));
    // A null array with zero capacity asks only for the count.
    ffabi::ParamEventsQuery query{0, nullptr};
    ASSERT_EQ(session->CallPointer(ffabi::kGetParameterEvents, &query, instance).UIntValue,
              ffabi::kSuccess);
    EXPECT_EQ(query.numEvents, 3u);
    ASSERT_EQ(session->CallPointer(ffabi::kGetParameterEvents, &query, instance).UIntValue,
              ffabi::kSuccess);
    EXPECT_EQ(query.numEvents, 3u) << "counting clears nothing";

    // A two-slot buffer receives the first two events in queue order, and the third stays for
    // CollectEvents.
    ffabi::ParamEvent events[2] = {};
    query = {2, events};
    ASSERT_EQ(session->CallPointer(ffabi::kGetParameterEvents, &query, instance).UIntValue,
              ffabi::kSuccess);
    ASSERT_EQ(query.numEvents, 2u);
    EXPECT_EQ(events[0].index, kBrightness);
    EXPECT_EQ(events[0].flags, ffabi::kEventValue | ffabi::kEventDisplayName);
    EXPECT_EQ(events[1].index, kMode);
    EXPECT_EQ(events[1].flags, ffabi::kEventElements);
    const std::vector<ffabi::ParamEvent> rest = session->CollectEvents(instance);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].index, kSecret);
    EXPECT_EQ(rest[0].flags, ffabi::kEventVisibility);
    EXPECT_TRUE(session->CollectEvents(instance).empty());

    // What the events name, per instance; the declared state stays.
    EXPECT_EQ(session->DisplayName(instance, kBrightness), "Glow");
    EXPECT_EQ(session->DisplayName(instance, kEnabled), "");
    EXPECT_EQ(session->Visible(instance, kSecret), true);
    EXPECT_EQ(session->Visible(nullptr, kSecret), false);
    const std::vector<ParamElement> elements = session->Elements(instance, kMode);
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[3].name, "Blue");
    EXPECT_EQ(elements[3].value, 3.0f);
    EXPECT_EQ(session->Elements(nullptr, kMode).size(), 3u);

    // A second trigger changes no visibility or display name, but replaces the elements again.
    ASSERT_TRUE(session->SetFloat(instance, kTrigger, 1.0f));
    const std::vector<ffabi::ParamEvent> again = session->CollectEvents(instance);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].flags, ffabi::kEventValue);
    EXPECT_EQ(again[1].flags, ffabi::kEventElements);
}

TEST_F(KitInstance, DisplayTextsAreSixDecimalsCutToSixteenBytes) {
    const InstanceId instance = session->Instantiate(32, 16);
    ASSERT_NE(instance, nullptr);
    struct Case {
        float value;
        const char* shown;
    };
    // 123456789 is stored as the float 123456792, and 1e30f printed with six decimals is cut to
    // its first sixteen characters.
    const Case cases[] = {
        {0.8f, "0.800000"},
        {-0.25f, "-0.250000"},
        {123456789.0f, "123456792.000000"},
        {1e30f, "1000000015047466"},
        {-std::numeric_limits<float>::max(), "-340282346638528"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(session->SetFloat(instance, kBrightness, c.value));
        const auto* text = static_cast<const char*>(
            session->Call(ffabi::kGetParameterDisplay, Value(kBrightness), instance).PointerValue);
        ASSERT_FALSE(HostSession::IsFailPointer(text));
        // strnlen bounds the read at 16 bytes, so the check still works if no terminator lies
        // within them.
        EXPECT_EQ(std::string(text, strnlen(text, 16)), c.shown);
        EXPECT_LE(std::strlen(text), 16u) << "the shared buffer stays terminated";
    }
    // Display returns a text parameter's whole string, with no cut at sixteen bytes.
    EXPECT_EQ(session->Display(instance, kLabel), "hello");
    ASSERT_TRUE(session->SetText(instance, kLabel, "a label longer than sixteen bytes"));
    EXPECT_EQ(session->Display(instance, kLabel), "a label longer than sixteen bytes");
    // An out-of-range index returns a null pointer.
    EXPECT_EQ(session->Call(ffabi::kGetParameterDisplay, Value(99), instance).PointerValue,
              nullptr);
}

TEST_F(KitInstance, BadInstanceCallsFail) {
    const InstanceId instance = session->Instantiate(32, 16);
    ASSERT_NE(instance, nullptr);
    TakeLogLines();
    const std::uint32_t nullStructs[] = {ffabi::kSetParameter,
                                         ffabi::kProcessOpenGL,
                                         ffabi::kSetTime,
                                         ffabi::kResize,
                                         ffabi::kSetParameterElementValue,
                                         ffabi::kSetBeatInfo,
                                         ffabi::kSetHostInfo,
                                         ffabi::kGetParameterEvents,
                                         ffabi::kGetParamDisplayName};
    // Null struct pointers are rejected before any of the probe's methods run, which the empty log
    // below confirms.
    for (std::uint32_t code : nullStructs)
        EXPECT_EQ(session->CallPointer(code, nullptr, instance).UIntValue, ffabi::kFail)
            << "code " << code;
    EXPECT_EQ(TakeLogLines(), std::vector<std::string>{}) << "no virtual ran";
    ffabi::StringQuery noAddress{kBrightness, nullptr, 8};
    EXPECT_EQ(session->CallPointer(ffabi::kGetParamDisplayName, &noAddress, instance).UIntValue,
              ffabi::kFail);

    EXPECT_FALSE(session->SetFloat(instance, 99, 1.0f));
    // Spectrum has four elements, so index 4 is past the end.
    ffabi::SetParameterElementValue element{kSpectrum, 4, Value(0)};
    EXPECT_EQ(session->CallPointer(ffabi::kSetParameterElementValue, &element, instance).UIntValue,
              ffabi::kFail);
    // The element value travels as the bits of 0.5f in an unsigned integer.
    element = {kSpectrum, 3, Value(std::bit_cast<std::uint32_t>(0.5f))};
    EXPECT_EQ(session->CallPointer(ffabi::kSetParameterElementValue, &element, instance).UIntValue,
              ffabi::kSuccess);
    // Setting the value changes this instance only; the declared element keeps 0.
    EXPECT_EQ(session->Elements(instance, kSpectrum)[3].value, 0.5f);
    EXPECT_EQ(session->Elements(nullptr, kSpectrum)[3].value, 0.0f);

    // Input status answers 1 for input 1 and fails for input 2.
    EXPECT_EQ(session->CallValue(ffabi::kGetInputStatus, 1, instance), 1u);
    EXPECT_EQ(session->CallValue(ffabi::kGetInputStatus, 2, instance), ffabi::kFail);
    // Enabling a capability that Caps reports as 0 fails; the one reported as 1 succeeds.
    EXPECT_EQ(session->CallValue(ffabi::kEnablePluginCap, ffabi::kCapSetTime, instance),
              ffabi::kFail);
    EXPECT_EQ(
        session->CallValue(ffabi::kEnablePluginCap, ffabi::kCapTopLeftTextureOrientation, instance),
        ffabi::kSuccess);

    EXPECT_TRUE(session->Resize(instance, 8, 4));
    EXPECT_TRUE(session->SetTime(instance, 2.5));
    ffabi::Beat beat{128.0f, 0.5f};
    EXPECT_EQ(session->CallPointer(ffabi::kSetBeatInfo, &beat, instance).UIntValue,
              ffabi::kSuccess);
    // A null host name is still accepted.
    ffabi::HostInfo host{nullptr, "1.0"};
    EXPECT_EQ(session->CallPointer(ffabi::kSetHostInfo, &host, instance).UIntValue,
              ffabi::kSuccess);
    EXPECT_EQ(session->CallValue(ffabi::kSetSampleRate, 48000, instance), ffabi::kSuccess);
}

TEST_F(KitInstance, LogLinesStopWhenTheCallbackIsCleared) {
    // With logging disabled, a whole instantiation adds nothing to the log, and re-enabling it
    // restores log lines from the next call onward.
    module->EnableLogging(false);
    const InstanceId instance = session->Instantiate(32, 16);
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(TakeLogLines().empty());
    module->EnableLogging(true);
    EXPECT_TRUE(session->Connect(instance));
    EXPECT_EQ(TakeLogLines(), std::vector<std::string>{"connect"});
    EXPECT_TRUE(session->Disconnect(instance));
    EXPECT_TRUE(session->Deinstantiate(instance));
    EXPECT_EQ(TakeLogLines(), (std::vector<std::string>{"disconnect", "DeInitGL", "destroy"}));
}

}  // namespace
