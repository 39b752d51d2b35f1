/*
 * Stores and answers queries about a plugin's declared parameters. Declaration calls append
 * records in order through AddParam and later setters find them again by index, while host-facing
 * getters look records up the same way and fall back to FF_FAIL, null, 0 or the default range when
 * the index is unknown. Changes to visibility, display name or elements are kept as per-record
 * event flags that GetParamEvents hands out and clears. Pointers and references into records stay
 * valid only until the next declaration, since appending can reallocate the vector.
 */
#include "ffgl/FFGLPluginManager.h"

#include <algorithm>
#include <utility>

namespace ffglex {

namespace {

std::string TextOrEmpty(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

// Linear scan in declaration order; when an index is declared twice, the later record is never
// found.
const FFGLParamRecord* CFFGLPluginManager::FindParam(unsigned index) const noexcept {
    for (const FFGLParamRecord& param : params)
        if (param.index == index) return &param;
    return nullptr;
}

FFGLParamRecord* CFFGLPluginManager::FindParam(unsigned index) noexcept {
    for (FFGLParamRecord& param : params)
        if (param.index == index) return &param;
    return nullptr;
}

const char* CFFGLPluginManager::GetParamName(unsigned index) const noexcept {
    const FFGLParamRecord* param = FindParam(index);
    return param != nullptr ? param->name.c_str() : nullptr;
}

unsigned CFFGLPluginManager::GetParamType(unsigned index) const noexcept {
    const FFGLParamRecord* param = FindParam(index);
    // An unknown index yields FF_FAIL in place of a type code.
    return param != nullptr ? param->type : FF_FAIL;
}

unsigned CFFGLPluginManager::GetParamUsage(unsigned index) const noexcept {
    const FFGLParamRecord* param = FindParam(index);
    return param != nullptr ? param->usage : FF_FAIL;
}

RangeStruct CFFGLPluginManager::GetParamRange(unsigned index) const noexcept {
    const FFGLParamRecord* param = FindParam(index);
    // An unknown index gets 0 to 1, the same range a new record starts with.
    return param != nullptr ? param->range : RangeStruct{0.0f, 1.0f};
}

unsigned CFFGLPluginManager::GetNumParamElements(unsigned index) const noexcept {
    const FFGLParamRecord* param = FindParam(index);
    // Counts follow the declaration call: one element for float and text parameters, none for
    // boolean and file ones, numElements for option and buffer ones.
    return param != nullptr ? static_cast<unsigned>(param->elements.size()) : FF_FAIL;
}

const char* CFFGLPluginManager::GetParamElementName(unsigned index,
                                                    unsigned element) const noexcept {
    const FFGLParamRecord* param = FindParam(index);
    if (param == nullptr || element >= param->elements.size()) return nullptr;
    return param->elements[element].name.c_str();
}

bool CFFGLPluginManager::GetParamElementValue(unsigned index, unsigned element,
                                              float& value) const noexcept {
    const FFGLParamRecord* param = FindParam(index);
    if (param == nullptr || element >= param->elements.size()) return false;
    value = param->elements[element].value;
    return true;
}

FFResult CFFGLPluginManager::SetParamElementValue(unsigned index, unsigned element,
                                                  float value) noexcept {
    FFGLParamRecord* param = FindParam(index);
    if (param == nullptr || element >= param->elements.size()) return FF_FAIL;
    param->elements[element].value = value;
    return FF_SUCCESS;
}

unsigned CFFGLPluginManager::GetNumFileParamExtensions(unsigned index) const noexcept {
    const FFGLParamRecord* param = FindParam(index);
    if (param == nullptr || param->type != FF_TYPE_FILE) return 0;
    return static_cast<unsigned>(param->extensions.size());
}

const char* CFFGLPluginManager::GetFileParamExtension(unsigned index,
                                                      unsigned extension) const noexcept {
    const FFGLParamRecord* param = FindParam(index);
    if (param == nullptr || param->type != FF_TYPE_FILE || extension >= param->extensions.size())
        return nullptr;
    return param->extensions[extension].c_str();
}

unsigned CFFGLPluginManager::GetNumElementSeparators(unsigned index) const noexcept {
    const FFGLParamRecord* param = FindParam(index);
    return param != nullptr ? static_cast<unsigned>(param->separators.size()) : 0;
}

unsigned CFFGLPluginManager::GetSeparatorElementIndex(unsigned index,
                                                      unsigned separator) const noexcept {
    const FFGLParamRecord* param = FindParam(index);
    if (param == nullptr || separator >= param->separators.size()) return FF_FAIL;
    // Returns the element position stored by AddElementSeparator, unchecked against the element
    // count.
    return param->separators[separator];
}

unsigned CFFGLPluginManager::GetParamVisibility(unsigned index) const noexcept {
    const FFGLParamRecord* param = FindParam(index);
    if (param == nullptr) return FF_FAIL;
    return param->visible ? FF_TRUE : FF_FALSE;
}

const char* CFFGLPluginManager::GetParamDisplayName(unsigned index) const noexcept {
    const FFGLParamRecord* param = FindParam(index);
    return param != nullptr ? param->displayName.c_str() : nullptr;
}

const char* CFFGLPluginManager::GetParamGroup(unsigned index) const noexcept {
    const FFGLParamRecord* param = FindParam(index);
    return param != nullptr ? param->group.c_str() : nullptr;
}

FFResult CFFGLPluginManager::GetParamEvents(GetParamEventsStruct& query) noexcept {
    // Counting pass: reports how many records have pending flags without clearing any, so the host
    // can size its array before the second call.
    if (query.events == nullptr) {
        query.numEvents = static_cast<std::uint32_t>(std::count_if(
            params.begin(), params.end(), [](const auto& p) { return p.pendingEvents != 0; }));
        return FF_SUCCESS;
    }
    std::uint32_t written = 0;
    for (FFGLParamRecord& param : params) {
        // Example: with three flagged records and room for two, the first two in declaration order
        // are written and cleared, the third stays pending, and numEvents comes back as 2.
        if (written >= query.numEvents) break;
        if (param.pendingEvents == 0) continue;
        query.events[written].ParameterNumber = param.index;
        query.events[written].eventFlags = param.pendingEvents;
        param.pendingEvents = 0;
        ++written;
    }
    query.numEvents = written;
    return FF_SUCCESS;
}

float CFFGLPluginManager::GetFloatParameter(unsigned) { return 0.0f; }

FFGLParamRecord& CFFGLPluginManager::AddParam(unsigned index, const char* name, unsigned type) {
    // No duplicate check is made, and the returned reference is invalidated by the next AddParam
    // because the vector may reallocate.
    FFGLParamRecord& param = params.emplace_back();
    param.index = index;
    param.name = TextOrEmpty(name);
    param.type = type;
    return param;
}

void CFFGLPluginManager::SetParamInfo(unsigned index, const char* name, unsigned type,
                                      float defaultValue) {
    // Only standard parameters are clamped: a default of 1.5 becomes 1.0, while other types keep
    // it as given.
    if (type == FF_TYPE_STANDARD) defaultValue = std::clamp(defaultValue, 0.0f, 1.0f);
    FFGLParamRecord& param = AddParam(index, name, type);
    param.defaultFloat = defaultValue;
    // The single unnamed element carries the default, so GetParamElementValue on element 0 returns
    // it until changed.
    param.elements.push_back({std::string(), defaultValue});
}

void CFFGLPluginManager::SetParamInfo(unsigned index, const char* name, unsigned type,
                                      bool defaultValue) {
    // Stores 1 or 0 as the default but adds no element, so element queries on this parameter fail.
    AddParam(index, name, type).defaultFloat = defaultValue ? 1.0f : 0.0f;
}

void CFFGLPluginManager::SetParamInfo(unsigned index, const char* name, unsigned,
                                      const char* defaultValue) {
    // The type argument is ignored; the record is always FF_TYPE_TEXT.
    FFGLParamRecord& param = AddParam(index, name, FF_TYPE_TEXT);
    param.defaultText = TextOrEmpty(defaultValue);
    param.elements.push_back({std::string(), 0.0f});
}

void CFFGLPluginManager::SetParamInfof(unsigned index, const char* name, unsigned type) {
    // Uses the current value from the virtual GetFloatParameter as the default, 0 in the base
    // version; being a float, it selects the float overload, so standard types get clamped.
    SetParamInfo(index, name, type, GetFloatParameter(index));
}

void CFFGLPluginManager::SetOptionParamInfo(unsigned index, const char* name, unsigned numElements,
                                            float defaultValue) {
    FFGLParamRecord& param = AddParam(index, name, FF_TYPE_OPTION);
    param.defaultFloat = defaultValue;
    // Elements start unnamed with value 0 until SetParamElementInfo fills each one; the default is
    // not clamped or checked against the count.
    param.elements.resize(numElements);
}

void CFFGLPluginManager::SetParamElementInfo(unsigned index, unsigned elementIndex,
                                             const char* elementName, float value) {
    FFGLParamRecord* param = FindParam(index);
    // Positions past the count set at declaration are ignored; this never grows the list.
    if (param == nullptr || elementIndex >= param->elements.size()) return;
    param->elements[elementIndex] = {TextOrEmpty(elementName), value};
}

void CFFGLPluginManager::AddElementSeparator(unsigned index, unsigned beforeElement) {
    // The position is stored as given, with no range or duplicate check.
    if (FFGLParamRecord* param = FindParam(index)) param->separators.push_back(beforeElement);
}

void CFFGLPluginManager::SetBufferParamInfo(unsigned index, const char* name, unsigned numElements,
                                            unsigned usage) {
    FFGLParamRecord& param = AddParam(index, name, FF_TYPE_BUFFER);
    param.usage = usage;
    param.elements.resize(numElements);
}

void CFFGLPluginManager::SetFileParamInfo(unsigned index, const char* name,
                                          std::vector<std::string> extensions,
                                          const char* defaultValue) {
    FFGLParamRecord& param = AddParam(index, name, FF_TYPE_FILE);
    param.extensions = std::move(extensions);
    param.defaultText = TextOrEmpty(defaultValue);
}

void CFFGLPluginManager::SetParamRange(unsigned index, float min, float max) {
    // Both bounds are stored as given; nothing checks that min is below max.
    if (FFGLParamRecord* param = FindParam(index)) param->range = {min, max};
}

void CFFGLPluginManager::SetParamGroup(unsigned index, const std::string& group) {
    if (FFGLParamRecord* param = FindParam(index)) param->group = group;
}

void CFFGLPluginManager::SetParamVisibility(unsigned index, bool visible, bool raiseEvent) {
    FFGLParamRecord* param = FindParam(index);
    if (param == nullptr) return;
    // Compared before assigning so an event is raised only on a real change: hiding an already
    // hidden parameter flags nothing.
    const bool changed = param->visible != visible;
    param->visible = visible;
    if (raiseEvent && changed) param->pendingEvents |= FF_EVENT_FLAG_VISIBILITY;
}

void CFFGLPluginManager::SetParamDisplayName(unsigned index, const std::string& displayName,
                                             bool raiseEvent) {
    FFGLParamRecord* param = FindParam(index);
    if (param == nullptr) return;
    // Same rule as visibility: setting the current name again raises no event.
    const bool changed = param->displayName != displayName;
    param->displayName = displayName;
    if (raiseEvent && changed) param->pendingEvents |= FF_EVENT_FLAG_DISPLAY_NAME;
}

void CFFGLPluginManager::SetParamElements(unsigned index, std::vector<std::string> names,
                                          std::vector<float> values, bool raiseEvent) {
    FFGLParamRecord* param = FindParam(index);
    // Only option parameters are replaced, and mismatched name and value counts leave the record
    // unchanged.
    if (param == nullptr || param->type != FF_TYPE_OPTION || names.size() != values.size()) return;
    std::vector<FFGLParamElement> elements(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) elements[i] = {std::move(names[i]), values[i]};
    param->elements = std::move(elements);
    // Unlike visibility and display name, the flag is raised whenever asked, even if the new list
    // equals the old one.
    if (raiseEvent) param->pendingEvents |= FF_EVENT_FLAG_ELEMENTS;
}

void CFFGLPluginManager::RaiseParamEvent(unsigned index, std::uint64_t flags) {
    // Flags accumulate by OR until GetParamEvents reports and clears them; unknown indices are
    // ignored.
    if (FFGLParamRecord* param = FindParam(index)) param->pendingEvents |= flags;
}

}  // namespace ffglex
