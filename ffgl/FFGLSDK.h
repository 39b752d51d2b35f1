#pragma once

// Everything a plugin needs from the kit.

#include "ffgl/FFGL.h"
#include "ffgl/FFGLLog.h"
#include "ffgl/FFGLPlugin.h"
#include "ffgl/FFGLPluginInfo.h"
#include "ffgl/FFGLPluginManager.h"
#include "ffgl/FFGLScopedBindings.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"
