// The shortcut model in one include: the actions, their triggers, the mapping
// of Linux key and mouse events to triggers, and the shortcut profile.
#pragma once

#include "shortcuts/ActionID.h"
#include "shortcuts/InputMapping.h"
#include "shortcuts/InputTrigger.h"
#include "shortcuts/ShortcutProfile.h"
