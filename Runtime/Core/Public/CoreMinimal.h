#pragma once

// Everything a module of the host needs from Core.
#include "CoreApi.h"
#include "CoreArray.h"
#include "CoreArrayView.h"
#include "CoreCheck.h"
#include "CoreFeedback.h"
#include "CoreFile.h"
#include "CoreMemory.h"
#include "CorePlatformString.h"
#include "CoreString.h"
#include "CoreStringView.h"
#include "CoreText.h"
#include "CoreTypes.h"
#include "CoreUtf.h"
