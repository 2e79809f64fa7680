// The settings page base has no code of its own beyond its header; this unit
// gives the library a source so it builds before the pages join it.
#include "dialogs/ov_settingspage.h"
