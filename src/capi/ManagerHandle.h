// The opaque handle of the C interface (lumacord_manager): the manager
// itself, wrapped.
#pragma once

#include "lumacord/CameraManager.h"
#include "lumacord/lumacord_c.h"

struct lumacord_manager {
  CameraManager manager;
};
