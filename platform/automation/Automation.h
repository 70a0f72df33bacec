// Everything a client of the automation layer needs, in one include.
#pragma once

#include "platform/automation/Activation.h"
#include "platform/automation/Bstr.h"
#include "platform/automation/Dispatch.h"
#include "platform/automation/HResult.h"
#include "platform/automation/Variant.h"
