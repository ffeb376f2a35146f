// The window procedure is called by the window system without arguments of ours; it works
// on the one state that startup bound.
#pragma once

#include "state/spooler_state.h"

void BindWindowState(SpoolerState* state);
SpoolerState* BoundWindowState();
