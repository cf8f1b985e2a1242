// The window's tests drive its logic on the front end without a screen that
// the command line uses too.
#pragma once

#include "app/HeadlessWidgets.h"
