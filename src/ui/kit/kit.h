#pragma once
// The widget kit every screen is built from.
#include "ui/kit/colors.h"
#include "ui/kit/controls.h"
#include "ui/kit/format.h"
#include "ui/kit/keyed_rows.h"
#include "ui/kit/layout.h"
#include "ui/kit/popover.h"
#include "ui/kit/refresh.h"
#include "ui/kit/shapes.h"
#include "ui/kit/symbols.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/typography.h"
