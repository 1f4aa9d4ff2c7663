// SimSystemLog is header-only; this unit keeps the one-pair-per-type layout.
#include "platform/sim/SimSystemLog.h"
