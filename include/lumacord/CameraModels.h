/// \file
/// Every exported camera model class.
#pragma once

#include "lumacord/models/P3.h"
#include "lumacord/models/P3480.h"
#include "lumacord/models/P4.h"
#include "lumacord/models/P5113.h"
#include "lumacord/models/P5313.h"
#include "lumacord/models/W8.h"
#include "lumacord/models/W9.h"
