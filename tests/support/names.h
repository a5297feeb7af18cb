#pragma once
// Failed expectations name phases and reasons as the state vocabulary does.
#include <ostream>

#include "ui/reason.h"
#include "update/transfer/progress.h"

namespace tarro {

inline void PrintTo(Phase phase, std::ostream* out) { *out << phaseName(phase); }
inline void PrintTo(Reason reason, std::ostream* out) { *out << reasonName(reason); }

}  // namespace tarro
