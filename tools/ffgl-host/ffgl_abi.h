/*
 * Declares the plugin binary interface for the host tool. The core is one entry point that takes a
 * call code, a Mixed argument and an instance pointer and returns a Mixed. Around it sit the
 * logging callback types, the call codes, the capability, parameter-type and event-flag numbers,
 * and the structs passed by pointer through Mixed. On 64-bit builds static_asserts pin the struct
 * sizes and one offset, so a field change that alters the layout fails to compile instead of
 * misreading the plugin's memory.
 */
#pragma once

// The host side's own copy of the plugin binary interface (facts only).

#include <cstddef>
#include <cstdint>

namespace ffglhost::ffabi {

#if defined(_WIN32)
// Calls use __stdcall on Windows and the default convention elsewhere.
#define FFGLHOST_CALL __stdcall
#else
#define FFGLHOST_CALL
#endif

// One slot holding either a 32-bit integer or a pointer. It is 8 bytes on 64-bit builds.
union Mixed {
    std::uint32_t UIntValue;
    void* PointerValue;
};

using PlugMainFn = Mixed(FFGLHOST_CALL*)(std::uint32_t code, Mixed input, void* instance);
using LogFn = void(FFGLHOST_CALL*)(const char* text);
using SetLogCallbackFn = void(FFGLHOST_CALL*)(LogFn callback);

inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kFail = 0xFFFFFFFFu;

// The codes are not contiguous; only the values listed here are declared.
enum Code : std::uint32_t {
    kGetInfo = 0,
    kDeinitialise = 2,
    kGetNumParameters = 4,
    kGetParameterName = 5,
    kGetParameterDefault = 6,
    kGetParameterDisplay = 7,
    kSetParameter = 8,
    kGetParameter = 9,
    kGetPluginCaps = 10,
    kGetExtendedInfo = 13,
    kGetParameterType = 15,
    kGetInputStatus = 16,
    kProcessOpenGL = 17,
    kInstantiateGL = 18,
    kDeinstantiateGL = 19,
    kSetTime = 20,
    kConnect = 21,
    kDisconnect = 22,
    kResize = 23,
    kGetNumParameterElements = 31,
    kGetParameterUsage = 32,
    kGetPluginShortName = 33,
    kInitialiseV2 = 34,
    kGetParameterElementName = 35,
    kGetParameterElementValue = 36,
    kSetParameterElementValue = 37,
    kSetBeatInfo = 38,
    kSetHostInfo = 39,
    kSetSampleRate = 40,
    kGetRange = 41,
    kGetThumbnail = 42,
    kGetNumFileParameterExtensions = 43,
    kGetFileParameterExtension = 44,
    kGetParameterVisibility = 45,
    kGetParameterEvents = 46,
    kGetNumElementSeparators = 47,
    kGetSeparatorElementIndex = 48,
    kEnablePluginCap = 49,
    kGetParamGroup = 50,
    kGetParamDisplayName = 51,
};

inline constexpr std::uint32_t kCapSetTime = 5;
inline constexpr std::uint32_t kCapMinimumInputFrames = 10;
inline constexpr std::uint32_t kCapMaximumInputFrames = 11;
inline constexpr std::uint32_t kCapTopLeftTextureOrientation = 16;

inline constexpr std::uint32_t kTypeBoolean = 0;
inline constexpr std::uint32_t kTypeEvent = 1;
inline constexpr std::uint32_t kTypeStandard = 10;
inline constexpr std::uint32_t kTypeOption = 11;
inline constexpr std::uint32_t kTypeBuffer = 12;
inline constexpr std::uint32_t kTypeInteger = 13;
inline constexpr std::uint32_t kTypeFile = 14;
inline constexpr std::uint32_t kTypeText = 100;

// Distinct bits (1, 2, 4, 8), so several can be combined in one ParamEvent flags value.
inline constexpr std::uint64_t kEventVisibility = 0x01;
inline constexpr std::uint64_t kEventDisplayName = 0x02;
inline constexpr std::uint64_t kEventValue = 0x04;
inline constexpr std::uint64_t kEventElements = 0x08;

// 4 + 4 + 4 + 16 + 4 = 32 bytes, with no padding.
struct PluginInfo {
    std::uint32_t apiMajor;
    std::uint32_t apiMinor;
    char uniqueId[4];
    char name[16];
    std::uint32_t type;
};

// 4 + 4 + 8 + 8 + 4, plus 4 padding before the pointer, + 8 = 40 bytes on 64-bit.
struct PluginExtendedInfo {
    std::uint32_t pluginMajor;
    std::uint32_t pluginMinor;
    const char* description;
    const char* about;
    std::uint32_t extendedDataSize;
    void* extendedDataBlock;
};

// The 4-byte index is padded to 8 so Mixed stays 8-aligned, giving 16 bytes.
struct SetParameter {
    std::uint32_t index;
    Mixed value;
};

struct SetParameterElementValue {
    std::uint32_t index;
    std::uint32_t element;
    Mixed value;
};

struct ElementQuery {
    std::uint32_t index;
    std::uint32_t element;
};

struct Beat {
    float bpm;
    float barPhase;
};

struct HostInfo {
    const char* name;
    const char* version;
};

// Three 4-byte fields: 12 bytes.
struct RangeQuery {
    std::uint32_t index;
    float min;
    float max;
};

// index at 0, 4 padding bytes, address at 8 and maxToWrite at 16, padded up to 24 bytes.
struct StringQuery {
    std::uint32_t index;
    char* address;
    std::uint32_t maxToWrite;
};

struct ThumbnailQuery {
    std::uint32_t width;
    std::uint32_t height;
    void* pixels;
};

struct Viewport {
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t width;
    std::uint32_t height;
};

struct Texture {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t hardwareWidth;
    std::uint32_t hardwareHeight;
    std::uint32_t handle;
};

// 4 + 4 padding + 8 + 4 + 4 trailing padding = 24 bytes.
struct ProcessOpenGL {
    std::uint32_t numInputTextures;
    Texture** inputTextures;
    std::uint32_t hostFbo;
};

// The index is padded to 8 ahead of the 64-bit flags, so 16 bytes. ParamEventsQuery comes to 16
// the same way.
struct ParamEvent {
    std::uint32_t index;
    std::uint64_t flags;
};

struct ParamEventsQuery {
    std::uint32_t numEvents;
    ParamEvent* events;
};

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
// Checked only when pointers are 64-bit, since these sizes differ on 32-bit builds.
static_assert(sizeof(Mixed) == 8 && sizeof(PluginInfo) == 32 && sizeof(PluginExtendedInfo) == 40);
static_assert(sizeof(SetParameter) == 16 && sizeof(RangeQuery) == 12);
static_assert(sizeof(StringQuery) == 24 && offsetof(StringQuery, address) == 8);
static_assert(sizeof(ThumbnailQuery) == 16 && sizeof(ProcessOpenGL) == 24);
static_assert(sizeof(ParamEvent) == 16 && sizeof(ParamEventsQuery) == 16);
#endif

}  // namespace ffglhost::ffabi
