// Internal access to the process-wide spare deviate of the Gaussian generator.
#pragma once

namespace zorvel {

// Forgets a pending spare deviate, as in a freshly loaded library. Tests use it
// to start from the state of a fresh process.
void reset_spare_deviate();

}  // namespace zorvel
