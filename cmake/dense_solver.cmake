# LAPACK and BLAS for the dense symmetric solve of conditioning. OpenBLAS is
# preferred: its kernels are many times faster than the reference ones on the
# factorisation of a few thousand data; any LAPACK will do.
set(BLA_VENDOR OpenBLAS)
find_package(LAPACK QUIET)
if(NOT LAPACK_FOUND)
  unset(BLA_VENDOR)
  find_package(LAPACK REQUIRED)
endif()
list(APPEND ZORVEL_LINK_LIBS LAPACK::LAPACK)
message(STATUS "Zorvel dense solver (LAPACK): ${LAPACK_LIBRARIES}")
