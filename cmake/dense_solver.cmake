# The dense symmetric solve of conditioning loads LAPACK and BLAS when first
# used (lib_src/conditioning/lapack.h): OpenBLAS, whose kernels are many times
# faster than the reference ones, else the system's liblapack.so.3. Nothing is
# linked; the search here only tells a build that has none.
set(BLA_VENDOR OpenBLAS)
find_package(LAPACK QUIET)
if(NOT LAPACK_FOUND)
  unset(BLA_VENDOR)
  find_package(LAPACK QUIET)
endif()
if(LAPACK_FOUND)
  message(STATUS "Zorvel dense solver (LAPACK, loaded on first use): ${LAPACK_LIBRARIES}")
else()
  message(WARNING "No LAPACK found: conditioning will report that none can be loaded "
                  "(install libopenblas-dev)")
endif()
list(APPEND ZORVEL_LINK_LIBS ${CMAKE_DL_LIBS})
