// The shortcut model in one include: the actions, their triggers, the mapping
// of Linux key and mouse events to triggers, and the shortcut profile.
#pragma once

#include "ActionID.h"
#include "InputMapping.h"
#include "InputTrigger.h"
#include "ShortcutProfile.h"
