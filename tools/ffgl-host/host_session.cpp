/*
 * Turns each host request into one module.Call with a numeric code, one Mixed argument holding
 * either a 32-bit value or a pointer, and an optional instance. Results are checked against
 * kSuccess, kFail or a fail pointer. Several queries take two calls: the first learns a size and
 * the second fills a host buffer. Parameter descriptions are read lazily into a cache for name
 * lookups and dropped on Deinitialise. Instances are tracked so that the destructor can
 * deinstantiate them before deinitialising the module.
 */
#include "host_session.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

namespace ffglhost {

namespace {

ffabi::Mixed FromUInt(std::uint32_t value) {
    ffabi::Mixed mixed;
    // PointerValue is cleared first, so whatever is read beside the 32-bit value holds no leftover
    // bytes.
    mixed.PointerValue = nullptr;
    mixed.UIntValue = value;
    return mixed;
}

ffabi::Mixed FromPointer(void* pointer) {
    ffabi::Mixed mixed;
    mixed.PointerValue = pointer;
    return mixed;
}

std::string FixedText(const char* field, std::size_t size) {
    // Fixed-size fields may fill every byte with no terminator; strnlen stops at size. A 4-byte
    // uniqueId holding "ABCD" gives "ABCD".
    return std::string(field, strnlen(field, size));
}

std::optional<float> ParseNumber(std::string_view text) {
    float value = 0.0f;
    const char* end = text.data() + text.size();
    auto [stop, status] = std::from_chars(text.data(), end, value);
    // The whole text must be consumed and be non-empty: "0.5" gives 0.5, while "0.5x", "" and " 1"
    // give nullopt. Because from_chars is used, a leading '+' is also rejected.
    if (status != std::errc() || stop != end || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

HostSession::HostSession(const PluginModule& module) : module(module) {}

HostSession::~HostSession() {
    // Iterates over a copy, because Deinstantiate erases from instances and would invalidate
    // iterators into the member.
    for (InstanceId instance : std::vector<InstanceId>(instances)) Deinstantiate(instance);
    if (initialised) Deinitialise();
}

ffabi::Mixed HostSession::Call(std::uint32_t code, ffabi::Mixed input, InstanceId instance) const {
    return module.Call(code, input, instance);
}

std::uint32_t HostSession::CallValue(std::uint32_t code, std::uint32_t value,
                                     InstanceId instance) const {
    return Call(code, FromUInt(value), instance).UIntValue;
}

ffabi::Mixed HostSession::CallPointer(std::uint32_t code, void* pointer,
                                      InstanceId instance) const {
    return Call(code, FromPointer(pointer), instance);
}

bool HostSession::IsFailPointer(const void* pointer) noexcept {
    // A pointer result fails when it is null or when its bits equal the kFail code.
    return pointer == nullptr || reinterpret_cast<std::uintptr_t>(pointer) == ffabi::kFail;
}

bool HostSession::Initialise() {
    // The flag records only a successful call, so the destructor deinitialises only a module that
    // accepted initialisation.
    initialised = CallValue(ffabi::kInitialiseV2, 0) == ffabi::kSuccess;
    return initialised;
}

bool HostSession::Deinitialise() {
    initialised = false;
    // Clearing declaredRead makes the next Find read the parameter list again instead of using the
    // cached one.
    declaredRead = false;
    return CallValue(ffabi::kDeinitialise, 0) == ffabi::kSuccess;
}

std::optional<PluginDescription> HostSession::Describe() const {
    const auto* info =
        static_cast<const ffabi::PluginInfo*>(CallPointer(ffabi::kGetInfo, nullptr).PointerValue);
    // The basic info is required; without it there is no description at all.
    if (IsFailPointer(info)) return std::nullopt;
    PluginDescription description;
    description.apiMajor = info->apiMajor;
    description.apiMinor = info->apiMinor;
    description.uniqueId = FixedText(info->uniqueId, sizeof info->uniqueId);
    description.name = FixedText(info->name, sizeof info->name);
    description.type = info->type;
    const auto* extended = static_cast<const ffabi::PluginExtendedInfo*>(
        CallPointer(ffabi::kGetExtendedInfo, nullptr).PointerValue);
    // Extended info is optional. When it is missing, the plugin version stays 0 and the
    // description and about texts stay empty.
    if (!IsFailPointer(extended)) {
        description.pluginMajor = extended->pluginMajor;
        description.pluginMinor = extended->pluginMinor;
        if (extended->description != nullptr) description.description = extended->description;
        if (extended->about != nullptr) description.about = extended->about;
    }
    return description;
}

std::optional<Thumbnail> HostSession::GetThumbnail() const {
    // The first call passes null pixels so the plugin reports only its size; for example 64×64
    // then allocates 4096 pixels for the second call.
    ffabi::ThumbnailQuery query{0, 0, nullptr};
    if (CallPointer(ffabi::kGetThumbnail, &query).UIntValue != ffabi::kSuccess) return std::nullopt;
    Thumbnail thumbnail;
    thumbnail.width = query.width;
    thumbnail.height = query.height;
    thumbnail.pixels.resize(static_cast<std::size_t>(query.width) * query.height);
    query.pixels = thumbnail.pixels.data();
    // A second call that reports a different size than the first is rejected, because the buffer
    // was sized from the first.
    if (CallPointer(ffabi::kGetThumbnail, &query).UIntValue != ffabi::kSuccess ||
        query.width != thumbnail.width || query.height != thumbnail.height)
        return std::nullopt;
    return thumbnail;
}

std::uint32_t HostSession::Caps(std::uint32_t cap) const {
    return CallValue(ffabi::kGetPluginCaps, cap);
}

std::vector<ParamDescription> HostSession::Parameters() const {
    std::vector<ParamDescription> params;
    const std::uint32_t count = CallValue(ffabi::kGetNumParameters, 0);
    // kFail as a count yields an empty list rather than about four billion queries.
    if (count == ffabi::kFail) return params;
    for (std::uint32_t i = 0; i < count; ++i) {
        ParamDescription param;
        param.index = i;
        const auto* name =
            static_cast<const char*>(Call(ffabi::kGetParameterName, FromUInt(i)).PointerValue);
        if (!IsFailPointer(name)) param.name = name;
        param.type = CallValue(ffabi::kGetParameterType, i);
        // The default comes back either as a pointer to text or as a float's bits in UIntValue,
        // depending on the parameter type.
        const ffabi::Mixed fallback = Call(ffabi::kGetParameterDefault, FromUInt(i));
        if (param.CarriesText()) {
            if (!IsFailPointer(fallback.PointerValue))
                param.defaultText = static_cast<const char*>(fallback.PointerValue);
        } else {
            param.defaultValue = std::bit_cast<float>(fallback.UIntValue);
        }
        // Seeded with 0 to 1, so a refused range query leaves the same bounds as the
        // ParamDescription defaults.
        ffabi::RangeQuery range{i, 0.0f, 1.0f};
        if (CallPointer(ffabi::kGetRange, &range).UIntValue == ffabi::kSuccess) {
            param.min = range.min;
            param.max = range.max;
        }
        // Only the value 1 counts as visible; kFail or any other value makes the parameter hidden.
        param.visible = CallValue(ffabi::kGetParameterVisibility, i) == 1;
        param.usage = CallValue(ffabi::kGetParameterUsage, i);
        char group[256] = {};
        // One byte less than the buffer is offered, so the zeroed last byte always ends the
        // string.
        ffabi::StringQuery groupQuery{i, group, sizeof group - 1};
        if (CallPointer(ffabi::kGetParamGroup, &groupQuery).UIntValue == ffabi::kSuccess)
            param.group = group;
        // Asked with no instance, so these are the class-level elements.
        param.elements = Elements(nullptr, i);
        const std::uint32_t separators = CallValue(ffabi::kGetNumElementSeparators, i);
        // The kFail check ends the loop at once when the separator count query fails; the same
        // check is used for extensions below.
        for (std::uint32_t s = 0; s < separators && separators != ffabi::kFail; ++s) {
            ffabi::ElementQuery query{i, s};
            param.separators.push_back(
                CallPointer(ffabi::kGetSeparatorElementIndex, &query).UIntValue);
        }
        const std::uint32_t extensions = CallValue(ffabi::kGetNumFileParameterExtensions, i);
        for (std::uint32_t e = 0; e < extensions && extensions != ffabi::kFail; ++e) {
            ffabi::ElementQuery query{i, e};
            const auto* text = static_cast<const char*>(
                CallPointer(ffabi::kGetFileParameterExtension, &query).PointerValue);
            if (!IsFailPointer(text)) param.extensions.emplace_back(text);
        }
        params.push_back(std::move(param));
    }
    return params;
}

const ParamDescription* HostSession::Find(std::string_view name) const {
    if (!declaredRead) {
        // Filled on the first lookup and reused afterwards. The mutable fields let const lookups
        // fill the cache.
        declared = Parameters();
        declaredRead = true;
    }
    auto found = std::find_if(declared.begin(), declared.end(),
                              [&](const ParamDescription& p) { return p.name == name; });
    return found != declared.end() ? &*found : nullptr;
}

std::optional<unsigned> HostSession::FindParameter(std::string_view name) const {
    const ParamDescription* param = Find(name);
    if (param == nullptr) return std::nullopt;
    return param->index;
}

InstanceId HostSession::Instantiate(std::uint32_t width, std::uint32_t height) {
    ffabi::Viewport viewport{0, 0, width, height};
    void* id = CallPointer(ffabi::kInstantiateGL, &viewport).PointerValue;
    // A fail pointer gives a null InstanceId and nothing is tracked.
    if (IsFailPointer(id)) return nullptr;
    instances.push_back(id);
    return id;
}

bool HostSession::Deinstantiate(InstanceId instance) {
    // Removed from tracking before the call, so a refused deinstantiation is not retried by the
    // destructor.
    std::erase(instances, instance);
    return CallValue(ffabi::kDeinstantiateGL, 0, instance) == ffabi::kSuccess;
}

bool HostSession::Connect(InstanceId instance) {
    return CallValue(ffabi::kConnect, 0, instance) == ffabi::kSuccess;
}

bool HostSession::Disconnect(InstanceId instance) {
    return CallValue(ffabi::kDisconnect, 0, instance) == ffabi::kSuccess;
}

bool HostSession::SetFloat(InstanceId instance, unsigned index, float value) {
    // A float travels as its bit pattern in UIntValue; GetFloat undoes this with the reverse
    // bit_cast.
    ffabi::SetParameter change{index, FromUInt(std::bit_cast<std::uint32_t>(value))};
    return CallPointer(ffabi::kSetParameter, &change, instance).UIntValue == ffabi::kSuccess;
}

bool HostSession::SetText(InstanceId instance, unsigned index, const char* text) {
    ffabi::SetParameter change{index, FromPointer(const_cast<char*>(text))};
    return CallPointer(ffabi::kSetParameter, &change, instance).UIntValue == ffabi::kSuccess;
}

bool HostSession::SetByName(InstanceId instance, std::string_view name, std::string_view value,
                            std::string& error) {
    const ParamDescription* param = Find(name);
    if (param == nullptr) {
        error = "unknown parameter \"" + std::string(name) + "\"";
        return false;
    }
    bool accepted = false;
    if (param->CarriesText()) {
        // The temporary string lives until the end of the full expression, so the pointer stays
        // valid for the whole SetText call.
        accepted = SetText(instance, param->index, std::string(value).c_str());
    } else {
        std::optional<float> number;
        if (param->type == ffabi::kTypeOption) {
            // Elements are asked of this instance and every match is assigned, so with duplicate
            // names the last one wins. For elements "Low"=0 and "High"=1, "High" sets 1.0; "0.5"
            // matches none and is parsed as a number.
            for (const ParamElement& element : Elements(instance, param->index))
                if (element.name == value) number = element.value;
        }
        if (!number) number = ParseNumber(value);
        if (!number) {
            error = "parameter \"" + std::string(name) + "\" takes no value \"" +
                    std::string(value) + "\"";
            return false;
        }
        accepted = SetFloat(instance, param->index, *number);
    }
    if (!accepted)
        error =
            "the plugin refused \"" + std::string(value) + "\" for \"" + std::string(name) + "\"";
    return accepted;
}

std::optional<float> HostSession::GetFloat(InstanceId instance, unsigned index) const {
    const ffabi::Mixed result = Call(ffabi::kGetParameter, FromUInt(index), instance);
    // Any float whose bits equal kFail also comes back as no value.
    if (result.UIntValue == ffabi::kFail) return std::nullopt;
    return std::bit_cast<float>(result.UIntValue);
}

std::optional<std::string> HostSession::GetText(InstanceId instance, unsigned index) const {
    const auto* text = static_cast<const char*>(
        Call(ffabi::kGetParameter, FromUInt(index), instance).PointerValue);
    if (IsFailPointer(text)) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> HostSession::Display(InstanceId instance, unsigned index) const {
    const auto* text = static_cast<const char*>(
        Call(ffabi::kGetParameterDisplay, FromUInt(index), instance).PointerValue);
    if (IsFailPointer(text)) return std::nullopt;
    // The type is asked at class level. Text and file values are returned in full; all others are
    // cut to at most 16 characters.
    const std::uint32_t type = CallValue(ffabi::kGetParameterType, index);
    if (type == ffabi::kTypeText || type == ffabi::kTypeFile) return std::string(text);
    return std::string(text, strnlen(text, 16));
}

std::string HostSession::DisplayName(InstanceId instance, unsigned index) const {
    char buffer[512] = {};
    // 511 of the 512 bytes are offered, so the string stays terminated; a refused query gives an
    // empty name.
    ffabi::StringQuery query{index, buffer, sizeof buffer - 1};
    if (CallPointer(ffabi::kGetParamDisplayName, &query, instance).UIntValue != ffabi::kSuccess)
        return std::string();
    return buffer;
}

std::optional<bool> HostSession::Visible(InstanceId instance, unsigned index) const {
    const std::uint32_t result = CallValue(ffabi::kGetParameterVisibility, index, instance);
    if (result == ffabi::kFail) return std::nullopt;
    return result == 1;
}

std::vector<ParamElement> HostSession::Elements(InstanceId instance, unsigned index) const {
    std::vector<ParamElement> elements;
    const std::uint32_t count = CallValue(ffabi::kGetNumParameterElements, index, instance);
    // A failed count gives no elements. Each element's value arrives as float bits, like SetFloat
    // sends them.
    if (count == ffabi::kFail) return elements;
    for (std::uint32_t e = 0; e < count; ++e) {
        ffabi::ElementQuery query{index, e};
        ParamElement element;
        const auto* name = static_cast<const char*>(
            CallPointer(ffabi::kGetParameterElementName, &query, instance).PointerValue);
        if (!IsFailPointer(name)) element.name = name;
        element.value = std::bit_cast<float>(
            CallPointer(ffabi::kGetParameterElementValue, &query, instance).UIntValue);
        elements.push_back(std::move(element));
    }
    return elements;
}

std::vector<ffabi::ParamEvent> HostSession::CollectEvents(InstanceId instance) {
    ffabi::ParamEventsQuery query{0, nullptr};
    // The first call asks only for the count; no events, or a failure, returns an empty list
    // without a second call.
    if (CallPointer(ffabi::kGetParameterEvents, &query, instance).UIntValue != ffabi::kSuccess ||
        query.numEvents == 0)
        return {};
    std::vector<ffabi::ParamEvent> events(query.numEvents);
    query.events = events.data();
    if (CallPointer(ffabi::kGetParameterEvents, &query, instance).UIntValue != ffabi::kSuccess)
        return {};
    // Shrinks the list if the second call reports fewer events. If it reports more, the list stays
    // at the size of the buffer that was filled: 3 allocated and 2 reported gives 2, 3 allocated
    // and 5 reported gives 3.
    events.resize(std::min<std::size_t>(query.numEvents, events.size()));
    return events;
}

bool HostSession::Resize(InstanceId instance, std::uint32_t width, std::uint32_t height) {
    ffabi::Viewport viewport{0, 0, width, height};
    return CallPointer(ffabi::kResize, &viewport, instance).UIntValue == ffabi::kSuccess;
}

bool HostSession::SetTime(InstanceId instance, double seconds) {
    // The plugin receives a pointer to the local double, valid only for this call.
    return CallPointer(ffabi::kSetTime, &seconds, instance).UIntValue == ffabi::kSuccess;
}

std::uint32_t HostSession::ProcessFrame(InstanceId instance, GlContext& context) {
    context.BindHostFbo();
    ffabi::ProcessOpenGL frame{0, nullptr, context.Fbo()};
    // The frame has no input textures and names the host framebuffer, so the plugin renders into
    // the context's framebuffer that was just bound.
    return CallPointer(ffabi::kProcessOpenGL, &frame, instance).UIntValue;
}

}  // namespace ffglhost
