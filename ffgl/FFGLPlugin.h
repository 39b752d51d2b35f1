/*
 * Declares the plugin base class, which layers host-facing virtuals, stored timing and host data,
 * and texture-orientation state over the parameter list it inherits. Subclasses override the
 * virtuals and read the protected fields, which the setters fill as the host calls them.
 */
#pragma once

#include <string>

#include "ffgl/FFGL.h"
#include "ffgl/FFGLPluginManager.h"

namespace ffglex {

enum class FFGLTextureOrientation { BottomLeft, TopLeft };

// Base of every plugin object; the entry point turns host calls into these virtuals.
class CFFGLPlugin : public CFFGLPluginManager {
  public:
    // Whether top-left orientation may later be enabled is fixed here and cannot change
    // afterwards.
    explicit CFFGLPlugin(bool supportTopLeftTextureOrientation = false);
    ~CFFGLPlugin() override;

    virtual FFResult InitGL(const FFGLViewportStruct* viewport);
    virtual FFResult DeInitGL();
    virtual char* GetParameterDisplay(unsigned index);
    virtual FFResult SetFloatParameter(unsigned index, float value);
    virtual FFResult SetTextParameter(unsigned index, const char* value);
    float GetFloatParameter(unsigned index) override;
    virtual char* GetTextParameter(unsigned index);
    virtual FFResult ProcessOpenGL(ProcessOpenGLStruct* pGL);
    virtual FFResult SetTime(double time);
    virtual void SetBeatInfo(float bpm, float barPhase);
    virtual void SetHostInfo(const char* hostName, const char* hostVersion);
    virtual void SetSampleRate(unsigned sampleRate);
    virtual FFResult GetInputStatus(unsigned inputIndex);
    virtual const char* GetShortName();
    virtual FFResult Connect();
    virtual FFResult Disconnect();
    virtual FFResult Resize(const FFGLViewportStruct* viewport);

    bool IsTopLeftTextureOrientationSupported() const noexcept { return topLeftSupported; }
    // Stays BottomLeft until EnableTopLeftTextureOrientation succeeds; nothing in this class
    // switches it back.
    FFGLTextureOrientation GetTextureOrientation() const noexcept { return orientation; }
    // False when the orientation is not supported.
    bool EnableTopLeftTextureOrientation() noexcept;

    bool IsConnected() const noexcept { return connected; }
    void SetConnected(bool value) noexcept { connected = value; }

    // Starts null; no method of this class reads or writes it.
    CFFGLPlugin* m_pPlugin = nullptr;

  protected:
    // Zeroed until InitGL receives a non-null viewport or Resize succeeds.
    FFGLViewportStruct currentViewport{};
    double hostTime = 0.0;
    // Holds 120 until SetBeatInfo is first called.
    float bpm = 120.0f;
    float barPhase = 0.0f;
    std::string hostName;
    std::string hostVersion;
    unsigned sampleRate = 0;

  private:
    bool topLeftSupported;
    FFGLTextureOrientation orientation = FFGLTextureOrientation::BottomLeft;
    bool connected = false;
};

}  // namespace ffglex
