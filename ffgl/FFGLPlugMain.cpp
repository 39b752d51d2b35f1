/*
 * Answers every host call: plugMain hands it to Dispatch and turns any escaping exception into
 * FF_FAIL. Dispatch sorts codes three ways: per-instance codes need the instance id returned by
 * FF_INSTANTIATE_GL, the address of a CFFGLPlugin built by the registered factory; class queries
 * go to one shared helper object, made on first need by EnsureHelper or FF_INITIALISE_V2 and
 * dropped by FF_DEINITIALISE; info, thumbnail and lifetime codes are answered directly. The helper
 * and the GL-loaded flag are the shared state. Answers are built as FFMixed values by the From
 * functions.
 */
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "ffgl/FFGL.h"
#include "ffgl/FFGLPlugin.h"
#include "ffgl/FFGLPluginInfo.h"

namespace ffglex {

namespace {

// The class-level object: answers queries and routes parameter types for every instance.
std::unique_ptr<CFFGLPlugin> helper;
// Set once glewInit has loaded entry points; it stays false after a failed load, so the next
// instantiation tries again.
bool glLoaded = false;

// Clears the whole union through the pointer member before writing the 32-bit value, so on 64-bit
// builds the upper four bytes the host may read are zero rather than leftover stack.
FFMixed FromUInt(std::uint32_t value) noexcept {
    FFMixed result;
    result.PointerValue = nullptr;
    result.UIntValue = value;
    return result;
}

FFMixed FromPointer(const void* pointer) noexcept {
    FFMixed result;
    result.PointerValue = const_cast<void*>(pointer);
    return result;
}

// Floats travel as their bit pattern: 1.0f goes out as UIntValue 0x3F800000.
FFMixed FromFloat(float value) noexcept { return FromUInt(std::bit_cast<std::uint32_t>(value)); }

FFMixed Fail() noexcept { return FromUInt(FF_FAIL); }

// Returns null when no factory is registered or the factory does not report FF_SUCCESS; otherwise
// takes ownership of what it wrote into made.
std::unique_ptr<CFFGLPlugin> MakeObject(const CFFGLPluginInfo& info) {
    FPCREATEINSTANCEGL factory = info.GetFactoryMethod();
    if (factory == nullptr) return nullptr;
    CFFGLPlugin* made = nullptr;
    if (factory(&made) != FF_SUCCESS) return nullptr;
    return std::unique_ptr<CFFGLPlugin>(made);
}

bool RunInitialiseCallback(const CFFGLPluginInfo& info) {
    FPINITIALISELIB initialise = info.GetInitialiseCallback();
    return initialise == nullptr || initialise() == FF_SUCCESS;
}

// Makes the helper on first use, running the library's initialise callback first; if either step
// fails it returns null and leaves helper empty, so the next call repeats both.
CFFGLPlugin* EnsureHelper() {
    if (helper) return helper.get();
    CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
    if (info == nullptr || !RunInitialiseCallback(*info)) return nullptr;
    helper = MakeObject(*info);
    return helper.get();
}

bool EnsureGlEntryPoints() {
    if (glLoaded) return true;
    // Asks GLEW to look up every entry point the driver exports rather than only those of
    // extensions it reports.
    glewExperimental = GL_TRUE;
    const GLenum status = glewInit();
    // A GLEW built for GLX loads every GL entry point before it finds no GLX display (EGL).
    glLoaded = status == GLEW_OK || status == GLEW_ERROR_NO_GLX_DISPLAY;
    // Drop the errors its probing left behind (bounded: a lost context repeats its error).
    for (int i = 0; glLoaded && i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    return glLoaded;
}

// Sets each parameter of a new instance to the default the helper declares, through the text or
// float setter as the record says; indices without a record are skipped, and the first setter
// answering FF_FAIL stops the push.
bool PushDefaults(CFFGLPlugin& object, const CFFGLPlugin& types) {
    for (unsigned i = 0; i < types.GetNumParams(); ++i) {
        const FFGLParamRecord* param = types.FindParam(i);
        if (param == nullptr) continue;
        const FFResult result = param->CarriesText()
                                    ? object.SetTextParameter(i, param->defaultText.c_str())
                                    : object.SetFloatParameter(i, param->defaultFloat);
        if (result == FF_FAIL) return false;
    }
    return true;
}

// Creates an instance for FF_INSTANTIATE_GL in this order: helper, new object, defaults, GL entry
// points, then InitGL. Until release, the unique_ptr deletes the object on any failure; a throwing
// InitGL counts as failure, and then DeInitGL runs before the object is deleted. On success the
// raw address goes to the host as its instance id.
FFMixed Instantiate(const FFGLViewportStruct* viewport) {
    CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
    if (info == nullptr || viewport == nullptr) return Fail();
    CFFGLPlugin* types = EnsureHelper();
    if (types == nullptr) return Fail();
    std::unique_ptr<CFFGLPlugin> object = MakeObject(*info);
    if (!object) return Fail();
    // The object is pointed at itself through m_pPlugin before any setter or GL call reaches it.
    object->m_pPlugin = object.get();
    if (!PushDefaults(*object, *types)) return Fail();
    if (!EnsureGlEntryPoints()) return Fail();
    FFResult result = FF_FAIL;
    try {
        result = object->InitGL(viewport);
    } catch (...) {
    }
    if (result != FF_SUCCESS) {
        try {
            object->DeInitGL();
        } catch (...) {
        }
        return Fail();
    }
    return FromPointer(object.release());
}

// Tears down an instance for FF_DEINSTANTIATE_GL: disconnects it if still connected, ignoring
// exceptions from Disconnect, clears the flag and releases GL state; once this returns the host's
// instance id points at freed memory.
FFMixed Deinstantiate(CFFGLPlugin* object) {
    // Deleted whatever its tear-down does.
    const std::unique_ptr<CFFGLPlugin> owned(object);
    try {
        if (owned->IsConnected()) owned->Disconnect();
    } catch (...) {
    }
    owned->SetConnected(false);
    owned->DeInitGL();
    return FromUInt(FF_SUCCESS);
}

// Copies text into the host's buffer up to its terminator but at most maxToWrite bytes: with
// maxToWrite 8 and the text "Brightness" it writes the eight bytes "Brightne". A null query,
// buffer or text, or a zero size, answers FF_FAIL.
FFResult CopyString(const GetStringStruct* query, const char* text) {
    if (query == nullptr || query->stringBuffer.address == nullptr ||
        query->stringBuffer.maxToWrite == 0 || text == nullptr)
        return FF_FAIL;
    const std::size_t length = strnlen(text, query->stringBuffer.maxToWrite);
    std::memcpy(query->stringBuffer.address, text, length);
    return FF_SUCCESS;
}

// Answers FF_GET_THUMBNAIL from the registered ThumbnailRecord: width and height are written back
// whenever query is set, zero when there is no image, and pixels are copied only into a given
// buffer, so a null buffer asks for the size alone. A 64 × 32 image copies 64 × 32 × 4 = 8192
// bytes.
FFMixed Thumbnail(GetThumbnailStruct* query) {
    if (query == nullptr) return Fail();
    const ThumbnailRecord* record = ThumbnailRecord::Registered();
    if (record == nullptr || record->Data() == nullptr) {
        query->width = 0;
        query->height = 0;
        return Fail();
    }
    query->width = record->Width();
    query->height = record->Height();
    if (query->rgbaPixelBuffer != nullptr)
        std::memcpy(query->rgbaPixelBuffer, record->Data(),
                    static_cast<std::size_t>(record->Width()) * record->Height() * 4);
    return FromUInt(FF_SUCCESS);
}

// Unknown capability numbers answer FF_FALSE rather than FF_FAIL; the frame-count capabilities
// answer the helper's counts narrowed to 32 bits.
FFMixed Caps(const CFFGLPlugin& types, std::uint32_t cap) {
    switch (cap) {
        case FF_CAP_SET_TIME:
            return FromUInt(types.GetTimeSupported() ? FF_TRUE : FF_FALSE);
        case FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION:
            return FromUInt(types.IsTopLeftTextureOrientationSupported() ? FF_TRUE : FF_FALSE);
        case FF_CAP_MINIMUM_INPUT_FRAMES:
            return FromUInt(static_cast<std::uint32_t>(types.GetMinInputs()));
        case FF_CAP_MAXIMUM_INPUT_FRAMES:
            return FromUInt(static_cast<std::uint32_t>(types.GetMaxInputs()));
        default:
            return FromUInt(FF_FALSE);
    }
}

// Codes answered by the helper, whatever instance id comes along.
FFMixed ClassCall(std::uint32_t code, FFMixed input, CFFGLPlugin* types) {
    const std::uint32_t value = input.UIntValue;
    switch (code) {
        case FF_GET_NUM_PARAMETERS:
            return FromUInt(types->GetNumParams());
        case FF_GET_PARAMETER_NAME:
            return FromPointer(types->GetParamName(value));
        // Text parameters answer a pointer into the helper's record, so it lasts only as long as
        // the helper does; others answer the float's bits.
        case FF_GET_PARAMETER_DEFAULT: {
            const FFGLParamRecord* param = types->FindParam(value);
            if (param == nullptr) return Fail();
            if (param->CarriesText()) return FromPointer(param->defaultText.c_str());
            return FromFloat(param->defaultFloat);
        }
        case FF_GET_PLUGIN_CAPS:
            return Caps(*types, value);
        case FF_GET_PARAMETER_TYPE:
            return FromUInt(types->GetParamType(value));
        case FF_GET_PARAMETER_USAGE:
            return FromUInt(types->GetParamUsage(value));
        case FF_GET_PLUGIN_SHORT_NAME:
            return FromPointer(types->GetShortName());
        case FF_GET_RANGE: {
            auto* query = static_cast<GetRangeStruct*>(input.PointerValue);
            if (query == nullptr) return Fail();
            query->range = types->GetParamRange(query->parameterNumber);
            return FromUInt(FF_SUCCESS);
        }
        case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS:
            return FromUInt(types->GetNumFileParamExtensions(value));
        case FF_GET_FILE_PARAMETER_EXTENSION: {
            auto* query = static_cast<GetFileParameterExtensionStruct*>(input.PointerValue);
            // A null query answers a null pointer, so the host sees no string rather than the
            // FF_FAIL bit pattern where it expects a pointer.
            if (query == nullptr) return FromPointer(nullptr);
            return FromPointer(
                types->GetFileParamExtension(query->ParameterNumber, query->ExtensionNumber));
        }
        case FF_GET_NUM_ELEMENT_SEPARATORS:
            return FromUInt(types->GetNumElementSeparators(value));
        case FF_GET_SEPARATOR_ELEMENT_INDEX: {
            auto* query = static_cast<GetSeparatorElementIndexStruct*>(input.PointerValue);
            if (query == nullptr) return Fail();
            return FromUInt(
                types->GetSeparatorElementIndex(query->ParameterNumber, query->SeparatorIndex));
        }
        case FF_GET_PARAM_GROUP: {
            auto* query = static_cast<GetStringStruct*>(input.PointerValue);
            if (query == nullptr) return Fail();
            return FromUInt(CopyString(query, types->GetParamGroup(query->parameterNumber)));
        }
        default:
            return Fail();
    }
}

// Codes that read the given instance, else the helper's declared state.
FFMixed ElementCall(std::uint32_t code, FFMixed input, const CFFGLPlugin* target) {
    switch (code) {
        case FF_GET_NUM_PARAMETER_ELEMENTS:
            return FromUInt(target->GetNumParamElements(input.UIntValue));
        case FF_GET_PRAMETER_VISIBILITY:
            return FromUInt(target->GetParamVisibility(input.UIntValue));
        case FF_GET_PARAMETER_ELEMENT_NAME: {
            auto* query = static_cast<GetParameterElementNameStruct*>(input.PointerValue);
            if (query == nullptr) return FromPointer(nullptr);
            return FromPointer(
                target->GetParamElementName(query->ParameterNumber, query->ElementNumber));
        }
        // The element's float comes back as its bits; a null query or a getter that reports no
        // value answers FF_FAIL.
        case FF_GET_PARAMETER_ELEMENT_VALUE: {
            auto* query = static_cast<GetParameterElementValueStruct*>(input.PointerValue);
            float element = 0.0f;
            if (query == nullptr || !target->GetParamElementValue(query->ParameterNumber,
                                                                  query->ElementNumber, element))
                return Fail();
            return FromFloat(element);
        }
        default:
            return Fail();
    }
}

// Decides from the helper's record whether NewParameterValue holds a text pointer or float bits;
// with no helper, or no record for that number, the value is taken as a float.
FFMixed SetParameter(CFFGLPlugin& object, const SetParameterStruct* change) {
    if (change == nullptr) return Fail();
    CFFGLPlugin* types = EnsureHelper();
    const FFGLParamRecord* param =
        types != nullptr ? types->FindParam(change->ParameterNumber) : nullptr;
    if (param != nullptr && param->CarriesText())
        return FromUInt(object.SetTextParameter(
            change->ParameterNumber,
            static_cast<const char*>(change->NewParameterValue.PointerValue)));
    return FromUInt(object.SetFloatParameter(
        change->ParameterNumber, std::bit_cast<float>(change->NewParameterValue.UIntValue)));
}

FFMixed GetParameter(CFFGLPlugin& object, unsigned index) {
    CFFGLPlugin* types = EnsureHelper();
    const FFGLParamRecord* param = types != nullptr ? types->FindParam(index) : nullptr;
    if (param != nullptr && param->CarriesText())
        return FromPointer(object.GetTextParameter(index));
    return FromFloat(object.GetFloatParameter(index));
}

// Connects the instance on the first frame that finds it unconnected, so Connect runs before
// ProcessOpenGL even if the host never sent FF_CONNECT.
FFMixed ProcessOpenGL(CFFGLPlugin& object, ProcessOpenGLStruct* frame) {
    if (frame == nullptr) return Fail();
    if (!object.IsConnected()) {
        object.Connect();
        object.SetConnected(true);
    }
    return FromUInt(object.ProcessOpenGL(frame));
}

FFMixed InstanceCall(std::uint32_t code, FFMixed input, CFFGLPlugin& object) {
    const std::uint32_t value = input.UIntValue;
    void* pointer = input.PointerValue;
    switch (code) {
        case FF_GET_PARAMETER_DISPLAY:
            return FromPointer(object.GetParameterDisplay(value));
        case FF_SET_PARAMETER:
            return SetParameter(object, static_cast<const SetParameterStruct*>(pointer));
        case FF_GET_PARAMETER:
            return GetParameter(object, value);
        case FF_GET_INPUT_STATUS:
            return FromUInt(object.GetInputStatus(value));
        case FF_PROCESS_OPENGL:
            return ProcessOpenGL(object, static_cast<ProcessOpenGLStruct*>(pointer));
        case FF_DEINSTANTIATE_GL:
            return Deinstantiate(&object);
        case FF_SET_TIME:
            if (pointer == nullptr) return Fail();
            return FromUInt(object.SetTime(*static_cast<const double*>(pointer)));
        case FF_CONNECT: {
            // Here, unlike the lazy connect in ProcessOpenGL, the connected flag changes only when
            // Connect or Disconnect answers FF_SUCCESS.
            const FFResult result = object.Connect();
            if (result == FF_SUCCESS) object.SetConnected(true);
            return FromUInt(result);
        }
        case FF_DISCONNECT: {
            const FFResult result = object.Disconnect();
            if (result == FF_SUCCESS) object.SetConnected(false);
            return FromUInt(result);
        }
        case FF_RESIZE:
            if (pointer == nullptr) return Fail();
            return FromUInt(object.Resize(static_cast<const FFGLViewportStruct*>(pointer)));
        case FF_SET_PARAMETER_ELEMENT_VALUE: {
            auto* change = static_cast<const SetParameterElementValueStruct*>(pointer);
            if (change == nullptr) return Fail();
            return FromUInt(object.SetParamElementValue(
                change->ParameterNumber, change->ElementNumber,
                std::bit_cast<float>(change->NewParameterValue.UIntValue)));
        }
        case FF_SET_BEATINFO: {
            auto* beat = static_cast<const SetBeatinfoStruct*>(pointer);
            if (beat == nullptr) return Fail();
            object.SetBeatInfo(beat->bpm, beat->barPhase);
            return FromUInt(FF_SUCCESS);
        }
        case FF_SET_HOSTINFO: {
            auto* host = static_cast<const SetHostinfoStruct*>(pointer);
            if (host == nullptr) return Fail();
            object.SetHostInfo(host->name, host->version);
            return FromUInt(FF_SUCCESS);
        }
        case FF_SET_SAMPLERATE:
            object.SetSampleRate(value);
            return FromUInt(FF_SUCCESS);
        case FF_GET_PARAMETER_EVENTS: {
            auto* query = static_cast<GetParamEventsStruct*>(pointer);
            if (query == nullptr) return Fail();
            return FromUInt(object.GetParamEvents(*query));
        }
        // Only the top-left orientation capability can be enabled; any other value fails before
        // the instance is asked.
        case FF_ENABLE_PLUGIN_CAP:
            if (value != FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION) return Fail();
            return FromUInt(object.EnableTopLeftTextureOrientation() ? FF_SUCCESS : FF_FAIL);
        case FF_GET_PARAM_DISPLAY_NAME: {
            auto* query = static_cast<GetStringStruct*>(pointer);
            if (query == nullptr) return Fail();
            return FromUInt(CopyString(query, object.GetParamDisplayName(query->parameterNumber)));
        }
        default:
            return Fail();
    }
}

// Must list exactly the codes InstanceCall handles: a code missing here falls through to
// Dispatch's own switch and fails, and one listed here but not there reaches InstanceCall's
// default.
bool IsInstanceCode(std::uint32_t code) {
    switch (code) {
        case FF_GET_PARAMETER_DISPLAY:
        case FF_SET_PARAMETER:
        case FF_GET_PARAMETER:
        case FF_GET_INPUT_STATUS:
        case FF_PROCESS_OPENGL:
        case FF_DEINSTANTIATE_GL:
        case FF_SET_TIME:
        case FF_CONNECT:
        case FF_DISCONNECT:
        case FF_RESIZE:
        case FF_SET_PARAMETER_ELEMENT_VALUE:
        case FF_SET_BEATINFO:
        case FF_SET_HOSTINFO:
        case FF_SET_SAMPLERATE:
        case FF_GET_PARAMETER_EVENTS:
        case FF_ENABLE_PLUGIN_CAP:
        case FF_GET_PARAM_DISPLAY_NAME:
            return true;
        default:
            return false;
    }
}

// Per-instance codes are checked first, so they never reach the helper; the element queries use
// the instance when one is given and otherwise the helper, while class queries ignore the instance
// id entirely.
FFMixed Dispatch(std::uint32_t code, FFMixed input, FFInstanceID instanceId) {
    CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
    auto* instance = static_cast<CFFGLPlugin*>(instanceId);

    if (IsInstanceCode(code)) {
        if (instance == nullptr) return Fail();
        return InstanceCall(code, input, *instance);
    }

    switch (code) {
        case FF_GET_INFO:
            return info != nullptr ? FromPointer(info->GetPluginInfo()) : Fail();
        case FF_GET_EXTENDED_INFO:
            return info != nullptr ? FromPointer(info->GetPluginExtendedInfo()) : Fail();
        // Runs the initialise callback on every call but makes the helper only once; the answer
        // reports whether a helper now exists.
        case FF_INITIALISE_V2:
            if (info == nullptr || !RunInitialiseCallback(*info)) return Fail();
            if (!helper) helper = MakeObject(*info);
            return FromUInt(helper ? FF_SUCCESS : FF_FAIL);
        case FF_DEINITIALISE: {
            // The helper is dropped even when no plugin info is registered, so pointers it handed
            // out, such as default text, end here; a later class query makes a new one.
            helper.reset();
            if (info == nullptr) return Fail();
            if (FPDEINITIALISELIB deinitialise = info->GetDeinitialiseCallback()) deinitialise();
            return FromUInt(FF_SUCCESS);
        }
        case FF_GET_THUMBNAIL:
            return Thumbnail(static_cast<GetThumbnailStruct*>(input.PointerValue));
        case FF_INSTANTIATE_GL:
            return Instantiate(static_cast<const FFGLViewportStruct*>(input.PointerValue));
        case FF_GET_NUM_PARAMETER_ELEMENTS:
        case FF_GET_PRAMETER_VISIBILITY:
        case FF_GET_PARAMETER_ELEMENT_NAME:
        case FF_GET_PARAMETER_ELEMENT_VALUE: {
            const CFFGLPlugin* target = instance != nullptr ? instance : EnsureHelper();
            // With no instance and no helper, the element-name query answers a null pointer like
            // its other pointer answers; the rest answer FF_FAIL.
            if (target == nullptr)
                return code == FF_GET_PARAMETER_ELEMENT_NAME ? FromPointer(nullptr) : Fail();
            return ElementCall(code, input, target);
        }
        case FF_GET_NUM_PARAMETERS:
        case FF_GET_PARAMETER_NAME:
        case FF_GET_PARAMETER_DEFAULT:
        case FF_GET_PLUGIN_CAPS:
        case FF_GET_PARAMETER_TYPE:
        case FF_GET_PARAMETER_USAGE:
        case FF_GET_PLUGIN_SHORT_NAME:
        case FF_GET_RANGE:
        case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS:
        case FF_GET_FILE_PARAMETER_EXTENSION:
        case FF_GET_NUM_ELEMENT_SEPARATORS:
        case FF_GET_SEPARATOR_ELEMENT_INDEX:
        case FF_GET_PARAM_GROUP: {
            CFFGLPlugin* types = EnsureHelper();
            if (types == nullptr) return Fail();
            return ClassCall(code, input, types);
        }
        default:
            return Fail();
    }
}

}  // namespace

}  // namespace ffglex

// Catches everything so no C++ exception leaves through the exported C entry point into the host;
// any throw answers FF_FAIL.
FFGL_EXPORT FFMixed FFGL_CALL plugMain(std::uint32_t functionCode, FFMixed inputValue,
                                       FFInstanceID instanceID) {
    try {
        return ffglex::Dispatch(functionCode, inputValue, instanceID);
    } catch (...) {
        return ffglex::Fail();
    }
}
