#pragma once
// Moved to the format layer; this name stays while the integrity check includes it.
#include "format/row_page.h"
