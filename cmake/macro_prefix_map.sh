#!/bin/sh
# Runs a compile of the test programs (the compiler and its options follow)
# with the compiler cache's base folder mapped out of the file names that
# __FILE__ gives: "<base>/tests/app/x.cpp" becomes "tests/app/x.cpp". The
# cache runs both the preprocessor and the compiler through this (its
# prefix commands, see tests/CMakeLists.txt), so the text it keys on holds
# the mapped names. Without a base folder the compile runs as it is.
if [ -n "${CCACHE_BASEDIR:-}" ]; then
  exec "$@" "-fmacro-prefix-map=${CCACHE_BASEDIR%/}/="
fi
exec "$@"
