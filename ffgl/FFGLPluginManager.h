/*
 * Declares the parameter record and the manager that holds one plugin's list of them, together
 * with its input-count and time-support settings. Subclasses declare parameters through the
 * protected setters and the host reads them through the public queries; the record's pendingEvents
 * field links the two sides by carrying changes until the host collects them.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ffgl/FFGL.h"

namespace ffglex {

// One selectable or stored entry of a parameter; float and text parameters get a single entry with
// an empty name.
struct FFGLParamElement {
    std::string name;
    float value = 0.0f;
};

// Everything the host may ask about one declared parameter.
struct FFGLParamRecord {
    unsigned index = 0;
    std::string name;
    std::string displayName;
    // Chooses which declaration fields matter: defaultText and extensions for file, defaultText
    // for text, usage for buffer.
    unsigned type = FF_TYPE_STANDARD;
    std::vector<FFGLParamElement> elements;
    // Element positions recorded by AddElementSeparator, in the order added.
    std::vector<unsigned> separators;
    unsigned usage = FF_USAGE_STANDARD;
    bool visible = true;
    // Changed only through SetParamRange; queries for unknown indices report the same 0 to 1.
    RangeStruct range{0.0f, 1.0f};
    // Numeric default; 1 or 0 for boolean parameters, clamped to 0 to 1 for standard ones.
    float defaultFloat = 0.0f;
    std::string defaultText;
    std::vector<std::string> extensions;
    // Bit set of FF_EVENT_FLAG values waiting for GetParamEvents; zero means nothing to report.
    std::uint64_t pendingEvents = 0;
    std::string group;

    // GetParameterDisplay uses this to return text instead of formatting a float.
    bool CarriesText() const noexcept { return type == FF_TYPE_TEXT || type == FF_TYPE_FILE; }
};

// The parameter list of one plugin object: declared by its constructor, read by the host.
class CFFGLPluginManager {
  public:
    CFFGLPluginManager() = default;
    // Copying is deleted so name and text pointers handed out keep referring to this object's
    // records.
    CFFGLPluginManager(const CFFGLPluginManager&) = delete;
    CFFGLPluginManager& operator=(const CFFGLPluginManager&) = delete;
    virtual ~CFFGLPluginManager() = default;

    // Query side. Lookups find the first record declared with the index.
    unsigned GetNumParams() const noexcept { return static_cast<unsigned>(params.size()); }
    const FFGLParamRecord* FindParam(unsigned index) const noexcept;
    FFGLParamRecord* FindParam(unsigned index) noexcept;
    const char* GetParamName(unsigned index) const noexcept;
    unsigned GetParamType(unsigned index) const noexcept;
    unsigned GetParamUsage(unsigned index) const noexcept;
    RangeStruct GetParamRange(unsigned index) const noexcept;
    unsigned GetNumParamElements(unsigned index) const noexcept;
    const char* GetParamElementName(unsigned index, unsigned element) const noexcept;
    // False for unknown indices.
    bool GetParamElementValue(unsigned index, unsigned element, float& value) const noexcept;
    FFResult SetParamElementValue(unsigned index, unsigned element, float value) noexcept;
    unsigned GetNumFileParamExtensions(unsigned index) const noexcept;
    const char* GetFileParamExtension(unsigned index, unsigned extension) const noexcept;
    unsigned GetNumElementSeparators(unsigned index) const noexcept;
    unsigned GetSeparatorElementIndex(unsigned index, unsigned separator) const noexcept;
    // FF_TRUE, FF_FALSE or FF_FAIL.
    unsigned GetParamVisibility(unsigned index) const noexcept;
    const char* GetParamDisplayName(unsigned index) const noexcept;
    const char* GetParamGroup(unsigned index) const noexcept;
    // Null events: count the flagged records. Else write and clear up to numEvents of them.
    FFResult GetParamEvents(GetParamEventsStruct& query) noexcept;

    int GetMinInputs() const noexcept { return minInputs; }
    int GetMaxInputs() const noexcept { return maxInputs; }
    bool GetTimeSupported() const noexcept { return timeSupported; }

    // Virtual so SetParamInfof can read a subclass's current value; the base returns 0.
    virtual float GetFloatParameter(unsigned index);

  protected:
    void SetMinInputs(int count) { minInputs = count; }
    // With the default of 0, GetInputStatus in the plugin base reports every input as failed.
    void SetMaxInputs(int count) { maxInputs = count; }
    void SetTimeSupported(bool supported) { timeSupported = supported; }

    void SetParamInfo(unsigned index, const char* name, unsigned type, float defaultValue);
    void SetParamInfo(unsigned index, const char* name, unsigned type, bool defaultValue);
    void SetParamInfo(unsigned index, const char* name, unsigned type, const char* defaultValue);
    void SetParamInfof(unsigned index, const char* name, unsigned type);
    void SetOptionParamInfo(unsigned index, const char* name, unsigned numElements,
                            float defaultValue);
    void SetParamElementInfo(unsigned index, unsigned elementIndex, const char* elementName,
                             float value);
    void AddElementSeparator(unsigned index, unsigned beforeElement);
    void SetBufferParamInfo(unsigned index, const char* name, unsigned numElements, unsigned usage);
    void SetFileParamInfo(unsigned index, const char* name, std::vector<std::string> extensions,
                          const char* defaultValue);
    void SetParamRange(unsigned index, float min, float max);
    void SetParamGroup(unsigned index, const std::string& group);
    void SetParamVisibility(unsigned index, bool visible, bool raiseEvent);
    void SetParamDisplayName(unsigned index, const std::string& displayName, bool raiseEvent);
    void SetParamElements(unsigned index, std::vector<std::string> names, std::vector<float> values,
                          bool raiseEvent);
    void RaiseParamEvent(unsigned index, std::uint64_t flags);

  private:
    FFGLParamRecord& AddParam(unsigned index, const char* name, unsigned type);

    std::vector<FFGLParamRecord> params;
    int minInputs = 0;
    int maxInputs = 0;
    // Defaults to true until SetTimeSupported changes it.
    bool timeSupported = true;
};

}  // namespace ffglex
