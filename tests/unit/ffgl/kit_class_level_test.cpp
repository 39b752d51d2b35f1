// Class-level answers of the kit, asked before any instance and without a GL context.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "probe_session.h"
#include "tests/support/test_files.h"

namespace {

using namespace ffglhost;

int CountLines(const std::vector<std::string>& lines, const std::string& text) {
    int count = 0;
    for (const std::string& line : lines) count += line == text ? 1 : 0;
    return count;
}

// Describe and GetThumbnail are both answered at class level, before Initialise is called.
TEST(KitClassLevel, InformationQueriesMakeNoObject) {
    auto module = LoadProbe();
    ASSERT_TRUE(module);
    HostSession session(*module);

    const auto info = session.Describe();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->uniqueId, "PRB1");
    EXPECT_EQ(info->name, "Probe Plugin Wit");
    EXPECT_EQ(info->type, 1u);
    EXPECT_EQ(info->apiMajor, 2u);
    EXPECT_EQ(info->apiMinor, 1u);
    EXPECT_EQ(info->pluginMajor, 3u);
    EXPECT_EQ(info->pluginMinor, 7u);
    EXPECT_EQ(info->description, "A probe for the kit");
    EXPECT_EQ(info->about, "kit tests");

    // The thumbnail is a 2x2 image whose pixels come back as four 32-bit values in row order.
    const auto thumbnail = session.GetThumbnail();
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width, 2u);
    EXPECT_EQ(thumbnail->height, 2u);
    const std::vector<std::uint32_t> expected{0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFFFFFFu};
    EXPECT_EQ(thumbnail->pixels, expected);
    unsigned char bytes[4];
    // Copying the first pixel's bytes checks their order in memory, not just the 32-bit value, so
    // the check holds whatever the value's byte order.
    std::memcpy(bytes, thumbnail->pixels.data(), 4);
    EXPECT_EQ(bytes[0], 0xFF);  // alpha first in memory
    EXPECT_EQ(bytes[3], 0xFF);  // red last

    // Neither query wrote a log line, so neither ran the library callback nor constructed
    // anything, unlike the parameter queries in the next test.
    EXPECT_TRUE(TakeLogLines().empty());
}

// The parameter queries are answered from one helper object that the kit creates on first use, and
// the log shows when it is created and destroyed.
TEST(KitClassLevel, ParameterRecordsAnswerFromTheLazyHelper) {
    auto module = LoadProbe();
    ASSERT_TRUE(module);
    HostSession session(*module);

    const std::vector<ParamDescription> params = session.Parameters();
    ASSERT_EQ(params.size(), kProbeParamCount);
    struct Expected {
        const char* name;
        std::uint32_t type;
        float defaultValue;
        const char* defaultText;
        bool visible;
        std::size_t elements;
    };
    // Rows follow ProbeParam index order, so table[i] pairs with params[i]; boolean, event and
    // file parameters report zero elements.
    const Expected table[] = {
        {"Brightness", ffabi::kTypeStandard, 0.8f, "", true, 1},
        {"Enabled", ffabi::kTypeBoolean, 1.0f, "", true, 0},
        {"Trigger", ffabi::kTypeEvent, 0.0f, "", true, 0},
        {"Mode", ffabi::kTypeOption, 1.0f, "", true, 3},
        {"Label", ffabi::kTypeText, 0.0f, "hello", true, 1},
        {"Image File With A Long Name", ffabi::kTypeFile, 0.0f, "none.png", true, 0},
        {"Secret", ffabi::kTypeStandard, 1.0f, "", false, 1},  // 1.5 clamped: standard
        {"Spectrum", ffabi::kTypeBuffer, 0.0f, "", true, 4},
    };
    // SCOPED_TRACE puts the parameter's name on any failure in this loop, so a mismatch points at
    // its row.
    for (unsigned i = 0; i < kProbeParamCount; ++i) {
        SCOPED_TRACE(table[i].name);
        EXPECT_EQ(params[i].name, table[i].name);
        EXPECT_EQ(params[i].type, table[i].type);
        EXPECT_EQ(params[i].defaultValue, table[i].defaultValue);
        EXPECT_EQ(params[i].defaultText, table[i].defaultText);
        EXPECT_EQ(params[i].visible, table[i].visible);
        EXPECT_EQ(params[i].elements.size(), table[i].elements);
    }
    // Mode's three elements carry both a name and a float value, and its separator list holds one
    // entry, 2.
    EXPECT_EQ(params[kMode].elements[2].name, "Quad UV");
    EXPECT_EQ(params[kMode].elements[2].value, 2.0f);
    EXPECT_EQ(params[kMode].separators, std::vector<unsigned>{2});
    // Only the file parameter lists extensions; the text parameter has none.
    EXPECT_EQ(params[kImage].extensions, (std::vector<std::string>{"png", "jpg"}));
    EXPECT_TRUE(params[kLabel].extensions.empty());
    // Secret declares its own range of -2 to 2, while Brightness keeps a maximum of 1.
    EXPECT_EQ(params[kSecret].min, -2.0f);
    EXPECT_EQ(params[kSecret].max, 2.0f);
    EXPECT_EQ(params[kBrightness].max, 1.0f);
    EXPECT_EQ(params[kSecret].group, "Advanced");
    EXPECT_EQ(params[kSpectrum].usage, 1u);
    EXPECT_EQ(params[kEnabled].usage, 0u);

    // A code outside the listed capabilities answers 0, the same as a capability that is not
    // supported.
    EXPECT_EQ(session.Caps(ffabi::kCapMinimumInputFrames), 0u);
    EXPECT_EQ(session.Caps(ffabi::kCapMaximumInputFrames), 2u);
    EXPECT_EQ(session.Caps(ffabi::kCapSetTime), 0u);
    EXPECT_EQ(session.Caps(ffabi::kCapTopLeftTextureOrientation), 1u);
    EXPECT_EQ(session.Caps(3), 0u);
    // The short name comes back through the PointerValue member of the returned Mixed, as a C
    // string.
    const auto* shortName =
        static_cast<const char*>(session.Call(ffabi::kGetPluginShortName, Value(0)).PointerValue);
    ASSERT_NE(shortName, nullptr);
    EXPECT_STREQ(shortName, "Probe");

    // One helper for all of that, made with the library callback; gone at de-initialisation.
    std::vector<std::string> lines = TakeLogLines();
    EXPECT_EQ(CountLines(lines, "library init"), 1);
    EXPECT_EQ(CountLines(lines, "construct"), 1);
    // Deinitialise destroys the helper first and only then runs the library's de-initialisation
    // callback.
    EXPECT_TRUE(session.Deinitialise());
    lines = TakeLogLines();
    EXPECT_EQ(lines, (std::vector<std::string>{"destroy", "library deinit"}));
}

// Initialise runs the library callback on every call, but the second call reuses the helper, so
// "construct" appears once.
TEST(KitClassLevel, InitialiseRunsTheCallbackEveryTimeAndMakesOneHelper) {
    auto module = LoadProbe();
    ASSERT_TRUE(module);
    HostSession session(*module);
    ASSERT_TRUE(session.Initialise());
    ASSERT_TRUE(session.Initialise());
    EXPECT_EQ(TakeLogLines(),
              (std::vector<std::string>{"library init", "construct", "library init"}));
}

TEST(KitClassLevel, BadCallsFailWithoutCrashing) {
    auto module = LoadProbe();
    ASSERT_TRUE(module);
    HostSession session(*module);
    ASSERT_TRUE(session.Initialise());
    // With kProbeParamCount equal to 8, index 99 lies beyond every parameter.
    const std::uint32_t kOut = 99;

    // Codes answered by a plain value.
    struct ValueCase {
        std::uint32_t code;
        std::uint32_t input;
        std::uint32_t expected;
    };
    // Unlisted codes fail, but the extension and separator count queries answer 0 for a bad index
    // or a parameter that has none, such as the text parameter kLabel.
    const ValueCase values[] = {
        {1, 0, ffabi::kFail},
        {3, 0, ffabi::kFail},
        {11, 0, ffabi::kFail},
        {12, 0, ffabi::kFail},
        {14, 0, ffabi::kFail},
        {52, 0, ffabi::kFail},
        {0xFFFF, 0, ffabi::kFail},
        {ffabi::kGetParameterDefault, kOut, ffabi::kFail},
        {ffabi::kGetParameterType, kOut, ffabi::kFail},
        {ffabi::kGetParameterUsage, kOut, ffabi::kFail},
        {ffabi::kGetNumParameterElements, kOut, ffabi::kFail},
        {ffabi::kGetParameterVisibility, kOut, ffabi::kFail},
        {ffabi::kGetNumFileParameterExtensions, kOut, 0},
        {ffabi::kGetNumFileParameterExtensions, kLabel, 0},
        {ffabi::kGetNumElementSeparators, kOut, 0},
    };
    // The streamed code number tells which row failed.
    for (const ValueCase& c : values)
        EXPECT_EQ(session.CallValue(c.code, c.input), c.expected) << "code " << c.code;

    // The name query reports a bad index with a null pointer rather than kFail.
    EXPECT_EQ(session.Call(ffabi::kGetParameterName, Value(kOut)).PointerValue, nullptr);

    // Null structs and bad indices in structs.
    const std::uint32_t nullFails[] = {
        ffabi::kGetParameterElementValue, ffabi::kGetRange,      ffabi::kGetThumbnail,
        ffabi::kGetSeparatorElementIndex, ffabi::kGetParamGroup, ffabi::kInstantiateGL};
    // Each of these codes fails when its struct pointer is null, including instantiation; the name
    // and extension lookups below return a null pointer instead.
    for (std::uint32_t code : nullFails)
        EXPECT_EQ(session.CallPointer(code, nullptr).UIntValue, ffabi::kFail) << "code " << code;
    EXPECT_EQ(session.CallPointer(ffabi::kGetParameterElementName, nullptr).PointerValue, nullptr);
    EXPECT_EQ(session.CallPointer(ffabi::kGetFileParameterExtension, nullptr).PointerValue,
              nullptr);

    // Mode has elements 0 to 2, so index 3 is one past the end.
    ffabi::ElementQuery badElement{kMode, 3};
    EXPECT_EQ(session.CallPointer(ffabi::kGetParameterElementName, &badElement).PointerValue,
              nullptr);
    EXPECT_EQ(session.CallPointer(ffabi::kGetParameterElementValue, &badElement).UIntValue,
              ffabi::kFail);
    // The image parameter has two extensions, so index 2 is out of range.
    ffabi::ElementQuery badExtension{kImage, 2};
    EXPECT_EQ(session.CallPointer(ffabi::kGetFileParameterExtension, &badExtension).PointerValue,
              nullptr);
    // Mode has one separator, at index 0, so index 1 is out of range.
    ffabi::ElementQuery badSeparator{kMode, 1};
    EXPECT_EQ(session.CallPointer(ffabi::kGetSeparatorElementIndex, &badSeparator).UIntValue,
              ffabi::kFail);
    // An unknown index still succeeds and writes a default range of 0 to 1; the 5.0 starting
    // values prove both fields were overwritten.
    ffabi::RangeQuery unknownRange{kOut, 5.0f, 5.0f};
    EXPECT_EQ(session.CallPointer(ffabi::kGetRange, &unknownRange).UIntValue, ffabi::kSuccess);
    EXPECT_EQ(unknownRange.min, 0.0f);
    EXPECT_EQ(unknownRange.max, 1.0f);

    // Every instance-level code with no instance.
    ffabi::SetParameter change{kBrightness, Value(0)};
    ffabi::ProcessOpenGL frame{0, nullptr, 0};
    double time = 1.0;
    ffabi::Viewport viewport{0, 0, 8, 8};
    ffabi::SetParameterElementValue element{kSpectrum, 0, Value(0)};
    ffabi::Beat beat{120.0f, 0.0f};
    ffabi::HostInfo host{"h", "1"};
    ffabi::ParamEventsQuery events{0, nullptr};
    char text[8] = {};
    ffabi::StringQuery name{kBrightness, text, 8};
    struct InstanceCase {
        std::uint32_t code;
        ffabi::Mixed input;
    };
    // Wraps a struct address in a Mixed for codes that take a pointer.
    auto pointer = [](void* p) {
        ffabi::Mixed mixed;
        mixed.PointerValue = p;
        return mixed;
    };
    const InstanceCase instanceCodes[] = {
        {ffabi::kGetParameterDisplay, Value(0)},
        {ffabi::kSetParameter, pointer(&change)},
        {ffabi::kGetParameter, Value(0)},
        {ffabi::kGetInputStatus, Value(0)},
        {ffabi::kProcessOpenGL, pointer(&frame)},
        {ffabi::kDeinstantiateGL, Value(0)},
        {ffabi::kSetTime, pointer(&time)},
        {ffabi::kConnect, Value(0)},
        {ffabi::kDisconnect, Value(0)},
        {ffabi::kResize, pointer(&viewport)},
        {ffabi::kSetParameterElementValue, pointer(&element)},
        {ffabi::kSetBeatInfo, pointer(&beat)},
        {ffabi::kSetHostInfo, pointer(&host)},
        {ffabi::kSetSampleRate, Value(44100)},
        {ffabi::kGetParameterEvents, pointer(&events)},
        {ffabi::kEnablePluginCap, Value(ffabi::kCapTopLeftTextureOrientation)},
        {ffabi::kGetParamDisplayName, pointer(&name)},
    };
    // Failure from an instance-level code arrives as the kFail value held in the pointer member,
    // so the pointer is compared as an integer.
    for (const InstanceCase& c : instanceCodes) {
        const ffabi::Mixed result = session.Call(c.code, c.input, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(result.PointerValue), ffabi::kFail)
            << "code " << c.code;
    }
}

TEST(KitClassLevel, StringQueriesCopyAtMostMaxToWriteWithoutTerminator) {
    auto module = LoadProbe();
    ASSERT_TRUE(module);
    HostSession session(*module);
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // A maxToWrite of 3 copies "Adv" with no terminator and leaves the rest of the 'x' fill
    // untouched.
    ffabi::StringQuery query{kSecret, buffer, 3};
    ASSERT_EQ(session.CallPointer(ffabi::kGetParamGroup, &query).UIntValue, ffabi::kSuccess);
    EXPECT_EQ(std::string(buffer, 8), "Advxxxxx");

    // A zero length, index 99 and a null buffer each fail.
    query.maxToWrite = 0;
    EXPECT_EQ(session.CallPointer(ffabi::kGetParamGroup, &query).UIntValue, ffabi::kFail);
    query = {99, buffer, 8};
    EXPECT_EQ(session.CallPointer(ffabi::kGetParamGroup, &query).UIntValue, ffabi::kFail);
    query = {kSecret, nullptr, 8};
    EXPECT_EQ(session.CallPointer(ffabi::kGetParamGroup, &query).UIntValue, ffabi::kFail);
}

TEST(KitClassLevel, AFailingFactoryFailsInitialiseAndQueries) {
    auto module = LoadProbe();
    ASSERT_TRUE(module);
    // PROBE_FAIL makes the probe's factory fail until the variable is cleared.
    SetEnvironment("PROBE_FAIL", "factory");
    HostSession session(*module);
    EXPECT_FALSE(session.Initialise());
    // The parameter count needs the helper, so it fails while Describe still answers.
    EXPECT_EQ(session.CallValue(ffabi::kGetNumParameters, 0), ffabi::kFail);
    EXPECT_TRUE(session.Describe().has_value());
    // Once the variable is cleared, the next query succeeds, so the failure was not kept and the
    // helper is created on this retry.
    SetEnvironment("PROBE_FAIL", nullptr);
    EXPECT_EQ(session.CallValue(ffabi::kGetNumParameters, 0), kProbeParamCount);
}

TEST(KitModule, LoadReportsBadPathsAndMissingExports) {
    std::string error;
    // The error message names the path that failed to load.
    EXPECT_FALSE(PluginModule::Load("/nonexistent/plugin.so", error));
    EXPECT_NE(error.find("/nonexistent/plugin.so"), std::string::npos) << error;
    error.clear();
    // A library of the system that every process can load, with no FFGL entry point.
#ifdef _WIN32
    EXPECT_FALSE(PluginModule::Load("C:\\windows\\system32\\version.dll", error));
#else
    EXPECT_FALSE(PluginModule::Load("libm.so.6", error));
#endif
    // For a library that loads but lacks the entry point, the message names plugMain.
    EXPECT_NE(error.find("plugMain"), std::string::npos) << error;
}

}  // namespace
