/*
 * Defines the binary contract between a host and this plugin: the exported plugMain entry and
 * log-callback setter, the numeric function codes, results, plugin types, capability and
 * parameter-type numbers, and the structs whose addresses travel in an FFMixed argument. The
 * dispatcher reads a code and then treats the FFMixed either as a 32-bit number or as a pointer to
 * one of these structs, so each layout must match what the host writes. On 64-bit pointer builds
 * the static_asserts at the end pin those sizes and offsets at compile time.
 */
#pragma once

// The host binary interface: codes, constants and the structs passed through plugMain.

#include <GL/glew.h>

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// Windows builds call and export with __stdcall and dllexport so the host finds plugMain and calls
// it with a matching convention; elsewhere the platform default convention and default symbol
// visibility are used.
#define FFGL_CALL __stdcall
#define FFGL_EXPORT extern "C" __declspec(dllexport)
#else
#define FFGL_CALL
#define FFGL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using FFResult = std::uint32_t;
using FFUInt32 = std::uint32_t;

// One argument or result slot holding either a 32-bit number or a pointer in the same storage, so
// it is 8 bytes on 64-bit builds and a number fills only part of it; the dispatcher's FromUInt
// clears the pointer first so the rest is zero, and floats travel as their bit pattern in
// UIntValue.
union FFMixed {
    std::uint32_t UIntValue;
    void* PointerValue;
};

using FFInstanceID = void*;

inline constexpr FFResult FF_SUCCESS = 0;
// All 32 bits set; the dispatcher answers it in UIntValue for every call it rejects, unknown codes
// included.
inline constexpr FFResult FF_FAIL = 0xFFFFFFFFu;
inline constexpr std::uint32_t FF_TRUE = 1;
inline constexpr std::uint32_t FF_FALSE = 0;
inline constexpr std::uint32_t FF_SUPPORTED = 1;
inline constexpr std::uint32_t FF_UNSUPPORTED = 0;

// Function codes. Missing numbers are retired and answered with FF_FAIL.
inline constexpr std::uint32_t FF_GET_INFO = 0;
inline constexpr std::uint32_t FF_DEINITIALISE = 2;
inline constexpr std::uint32_t FF_GET_NUM_PARAMETERS = 4;
inline constexpr std::uint32_t FF_GET_PARAMETER_NAME = 5;
inline constexpr std::uint32_t FF_GET_PARAMETER_DEFAULT = 6;
inline constexpr std::uint32_t FF_GET_PARAMETER_DISPLAY = 7;
inline constexpr std::uint32_t FF_SET_PARAMETER = 8;
inline constexpr std::uint32_t FF_GET_PARAMETER = 9;
inline constexpr std::uint32_t FF_GET_PLUGIN_CAPS = 10;
inline constexpr std::uint32_t FF_GET_EXTENDED_INFO = 13;
inline constexpr std::uint32_t FF_GET_PARAMETER_TYPE = 15;
inline constexpr std::uint32_t FF_GET_INPUT_STATUS = 16;
inline constexpr std::uint32_t FF_PROCESS_OPENGL = 17;
// The answer to FF_INSTANTIATE_GL is the instance pointer the host passes back as the instance id
// with every per-instance code such as FF_PROCESS_OPENGL, until FF_DEINSTANTIATE_GL ends it.
inline constexpr std::uint32_t FF_INSTANTIATE_GL = 18;
inline constexpr std::uint32_t FF_DEINSTANTIATE_GL = 19;
inline constexpr std::uint32_t FF_SET_TIME = 20;
inline constexpr std::uint32_t FF_CONNECT = 21;
inline constexpr std::uint32_t FF_DISCONNECT = 22;
inline constexpr std::uint32_t FF_RESIZE = 23;
inline constexpr std::uint32_t FF_GET_NUM_PARAMETER_ELEMENTS = 31;
inline constexpr std::uint32_t FF_GET_PARAMETER_USAGE = 32;
inline constexpr std::uint32_t FF_GET_PLUGIN_SHORT_NAME = 33;
inline constexpr std::uint32_t FF_INITIALISE_V2 = 34;
inline constexpr std::uint32_t FF_GET_PARAMETER_ELEMENT_NAME = 35;
inline constexpr std::uint32_t FF_GET_PARAMETER_ELEMENT_VALUE = 36;
inline constexpr std::uint32_t FF_SET_PARAMETER_ELEMENT_VALUE = 37;
inline constexpr std::uint32_t FF_SET_BEATINFO = 38;
inline constexpr std::uint32_t FF_SET_HOSTINFO = 39;
inline constexpr std::uint32_t FF_SET_SAMPLERATE = 40;
inline constexpr std::uint32_t FF_GET_RANGE = 41;
inline constexpr std::uint32_t FF_GET_THUMBNAIL = 42;
inline constexpr std::uint32_t FF_GET_NUM_FILE_PARAMETER_EXTENSIONS = 43;
inline constexpr std::uint32_t FF_GET_FILE_PARAMETER_EXTENSION = 44;
inline constexpr std::uint32_t FF_GET_PRAMETER_VISIBILITY = 45;
inline constexpr std::uint32_t FF_GET_PARAMETER_EVENTS = 46;
inline constexpr std::uint32_t FF_GET_NUM_ELEMENT_SEPARATORS = 47;
inline constexpr std::uint32_t FF_GET_SEPARATOR_ELEMENT_INDEX = 48;
inline constexpr std::uint32_t FF_ENABLE_PLUGIN_CAP = 49;
inline constexpr std::uint32_t FF_GET_PARAM_GROUP = 50;
inline constexpr std::uint32_t FF_GET_PARAM_DISPLAY_NAME = 51;

// Plugin types.
inline constexpr std::uint32_t FF_EFFECT = 0;
inline constexpr std::uint32_t FF_SOURCE = 1;
inline constexpr std::uint32_t FF_MIXER = 2;

// Capabilities.
inline constexpr std::uint32_t FF_CAP_SET_TIME = 5;
// Capability numbers are asked through FF_GET_PLUGIN_CAPS; for the two frame-count ones the answer
// is a count rather than FF_TRUE or FF_FALSE.
inline constexpr std::uint32_t FF_CAP_MINIMUM_INPUT_FRAMES = 10;
inline constexpr std::uint32_t FF_CAP_MAXIMUM_INPUT_FRAMES = 11;
// The only capability a host can switch on through FF_ENABLE_PLUGIN_CAP; the dispatcher fails that
// code for any other value.
inline constexpr std::uint32_t FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION = 16;

// Parameter types.
inline constexpr std::uint32_t FF_TYPE_BOOLEAN = 0;
inline constexpr std::uint32_t FF_TYPE_EVENT = 1;
inline constexpr std::uint32_t FF_TYPE_RED = 2;
inline constexpr std::uint32_t FF_TYPE_GREEN = 3;
inline constexpr std::uint32_t FF_TYPE_BLUE = 4;
inline constexpr std::uint32_t FF_TYPE_XPOS = 5;
inline constexpr std::uint32_t FF_TYPE_YPOS = 6;
inline constexpr std::uint32_t FF_TYPE_STANDARD = 10;
inline constexpr std::uint32_t FF_TYPE_OPTION = 11;
inline constexpr std::uint32_t FF_TYPE_BUFFER = 12;
inline constexpr std::uint32_t FF_TYPE_INTEGER = 13;
inline constexpr std::uint32_t FF_TYPE_FILE = 14;
inline constexpr std::uint32_t FF_TYPE_TEXT = 100;
inline constexpr std::uint32_t FF_TYPE_HUE = 200;
inline constexpr std::uint32_t FF_TYPE_SATURATION = 201;
inline constexpr std::uint32_t FF_TYPE_BRIGHTNESS = 202;
inline constexpr std::uint32_t FF_TYPE_ALPHA = 203;

inline constexpr std::uint32_t FF_INPUT_NOTINUSE = 0;
inline constexpr std::uint32_t FF_INPUT_INUSE = 1;

inline constexpr std::uint32_t FF_USAGE_STANDARD = 0;
inline constexpr std::uint32_t FF_USAGE_FFT = 1;

// Each flag is a distinct single bit, so several can be OR'ed into one ParamEventStruct's 64-bit
// eventFlags.
inline constexpr std::uint64_t FF_EVENT_FLAG_VISIBILITY = 0x01;
inline constexpr std::uint64_t FF_EVENT_FLAG_DISPLAY_NAME = 0x02;
inline constexpr std::uint64_t FF_EVENT_FLAG_VALUE = 0x04;
inline constexpr std::uint64_t FF_EVENT_FLAG_ELEMENTS = 0x08;

// Record whose address FF_GET_INFO returns; its fields take 4 + 4 + 4 + 16 + 4 bytes, which gives
// the 32-byte size and the offset 28 checked below.
struct PluginInfoStruct {
    std::uint32_t APIMajorVersion;
    std::uint32_t APIMinorVersion;
    char PluginUniqueID[4];
    char PluginName[16];
    std::uint32_t PluginType;
};

// Returned by address for FF_GET_EXTENDED_INFO; on 64-bit builds each pointer sits on an 8-byte
// boundary, giving offsets 8, 16, 24 for the size field and 32, and a 40-byte total.
struct PluginExtendedInfoStruct {
    std::uint32_t PluginMajorVersion;
    std::uint32_t PluginMinorVersion;
    const char* Description;
    const char* About;
    std::uint32_t FreeFrameExtendedDataSize;
    void* FreeFrameExtendedDataBlock;
};

// Input of FF_SET_PARAMETER: the number sits at 0, four padding bytes follow, and the
// 8-byte-aligned FFMixed starts at 8, for 16 bytes in all on 64-bit builds; it holds float bits or
// a text pointer depending on the parameter.
struct SetParameterStruct {
    std::uint32_t ParameterNumber;
    FFMixed NewParameterValue;
};

struct SetParameterElementValueStruct {
    std::uint32_t ParameterNumber;
    std::uint32_t ElementNumber;
    FFMixed NewParameterValue;
};

struct GetParameterElementNameStruct {
    std::uint32_t ParameterNumber;
    std::uint32_t ElementNumber;
};

struct GetParameterElementValueStruct {
    std::uint32_t ParameterNumber;
    std::uint32_t ElementNumber;
};

struct GetSeparatorElementIndexStruct {
    std::uint32_t ParameterNumber;
    std::uint32_t SeparatorIndex;
};

struct GetFileParameterExtensionStruct {
    std::uint32_t ParameterNumber;
    std::uint32_t ExtensionNumber;
};

struct SetBeatinfoStruct {
    float bpm;
    float barPhase;
};

struct SetHostinfoStruct {
    const char* name;
    const char* version;
};

struct RangeStruct {
    float min;
    float max;
};

// With no pointers inside, the struct is 4-byte aligned, so the range pair starts right after the
// number at offset 4, for 12 bytes.
struct GetRangeStruct {
    std::uint32_t parameterNumber;
    RangeStruct range;
};

struct StringBufferStruct {
    char* address;
    std::uint32_t maxToWrite;
};

struct GetStringStruct {
    std::uint32_t parameterNumber;
    StringBufferStruct stringBuffer;
};

// For FF_GET_THUMBNAIL the plugin fills width and height and, only when rgbaPixelBuffer is set,
// copies width × height × 4 bytes into it.
struct GetThumbnailStruct {
    std::uint32_t width;
    std::uint32_t height;
    void* rgbaPixelBuffer;
};

struct FFGLViewportStruct {
    GLuint x;
    GLuint y;
    GLuint width;
    GLuint height;
};

struct FFGLTextureStruct {
    std::uint32_t Width;
    std::uint32_t Height;
    std::uint32_t HardwareWidth;
    std::uint32_t HardwareHeight;
    GLuint Handle;
};

// Per-frame input of FF_PROCESS_OPENGL: the count at 0, padding, the pointer to an array of
// texture pointers at 8, then HostFBO at 16 and tail padding up to 24.
struct ProcessOpenGLStruct {
    std::uint32_t numInputTextures;
    FFGLTextureStruct** inputTextures;
    GLuint HostFBO;
};

// The 64-bit flags force 8-byte alignment, so ParameterNumber is followed by 4 padding bytes and
// eventFlags starts at 8.
struct ParamEventStruct {
    std::uint32_t ParameterNumber;
    std::uint64_t eventFlags;
};

struct GetParamEventsStruct {
    std::uint32_t numEvents;
    ParamEventStruct* events;
};

using PFNLog = void(FFGL_CALL*)(const char* text);

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
// Checked only where pointers are 64 bits, since every size and offset below that involves a
// pointer or an FFMixed assumes 8-byte pointers.
static_assert(sizeof(FFMixed) == 8);
static_assert(sizeof(PluginInfoStruct) == 32 && offsetof(PluginInfoStruct, PluginType) == 28);
static_assert(offsetof(PluginInfoStruct, PluginUniqueID) == 8);
static_assert(offsetof(PluginInfoStruct, PluginName) == 12);
static_assert(sizeof(PluginExtendedInfoStruct) == 40);
static_assert(offsetof(PluginExtendedInfoStruct, Description) == 8);
static_assert(offsetof(PluginExtendedInfoStruct, About) == 16);
static_assert(offsetof(PluginExtendedInfoStruct, FreeFrameExtendedDataSize) == 24);
static_assert(offsetof(PluginExtendedInfoStruct, FreeFrameExtendedDataBlock) == 32);
static_assert(sizeof(SetParameterStruct) == 16 &&
              offsetof(SetParameterStruct, NewParameterValue) == 8);
static_assert(sizeof(SetParameterElementValueStruct) == 16);
static_assert(offsetof(SetParameterElementValueStruct, NewParameterValue) == 8);
static_assert(sizeof(GetParameterElementNameStruct) == 8);
static_assert(sizeof(GetSeparatorElementIndexStruct) == 8);
static_assert(sizeof(GetFileParameterExtensionStruct) == 8);
static_assert(sizeof(SetBeatinfoStruct) == 8);
static_assert(sizeof(SetHostinfoStruct) == 16 && offsetof(SetHostinfoStruct, version) == 8);
static_assert(sizeof(RangeStruct) == 8);
static_assert(sizeof(GetRangeStruct) == 12 && offsetof(GetRangeStruct, range) == 4);
static_assert(sizeof(StringBufferStruct) == 16 && offsetof(StringBufferStruct, maxToWrite) == 8);
static_assert(sizeof(GetStringStruct) == 24 && offsetof(GetStringStruct, stringBuffer) == 8);
static_assert(sizeof(GetThumbnailStruct) == 16 &&
              offsetof(GetThumbnailStruct, rgbaPixelBuffer) == 8);
static_assert(sizeof(FFGLViewportStruct) == 16);
static_assert(sizeof(FFGLTextureStruct) == 20 && offsetof(FFGLTextureStruct, Handle) == 16);
static_assert(sizeof(ProcessOpenGLStruct) == 24 && offsetof(ProcessOpenGLStruct, HostFBO) == 16);
static_assert(offsetof(ProcessOpenGLStruct, inputTextures) == 8);
static_assert(sizeof(ParamEventStruct) == 16 && offsetof(ParamEventStruct, eventFlags) == 8);
static_assert(sizeof(GetParamEventsStruct) == 16 && offsetof(GetParamEventsStruct, events) == 8);
#endif

// Single entry point for every host call: a function code, one FFMixed argument and an instance
// id, with the answer returned in an FFMixed.
FFGL_EXPORT FFMixed FFGL_CALL plugMain(std::uint32_t functionCode, FFMixed inputValue,
                                       FFInstanceID instanceID);
// Registers the function LogToHost forwards lines to; passing null stops forwarding.
FFGL_EXPORT void FFGL_CALL SetLogCallback(PFNLog logCallback);
