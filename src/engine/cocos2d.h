#pragma once

// Umbrella header of the engine layer.
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Boxed.h"
#include "engine/base/Data.h"
#include "engine/base/Log.h"
#include "engine/base/Map.h"
#include "engine/base/Ref.h"
#include "engine/base/ScriptSupport.h"
#include "engine/base/Types.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"
#include "engine/base/ZipFile.h"
#include "engine/math/Math.h"
#include "engine/platform/FileUtils.h"
