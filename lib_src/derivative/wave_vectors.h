// Projected wave numbers of a grid, with an outcome the derivative can act on.
#pragma once

namespace zorvel {

// waveVectorCompute3D with its outcome: fills waveVect[1 .. nX*nY*nZ] with the
// projection of each cell's frequency-index vector on nDir. On failure the reason
// is printed on standard output and waveVect is left unchanged.
bool compute_wave_vectors(int nX, int nY, int nZ, const double nDir[3], double *waveVect);

}  // namespace zorvel
