"""Prints the site-packages folder of this interpreter for an install prefix,
relative to that prefix (python/CMakeLists.txt installs the package there).

Debian's interpreter keeps its own schemes: /usr/local (posix_local) and
/usr (deb_system) have dist-packages folders on its path; any other prefix
gets the plain posix_prefix layout."""

import os
import sys
import sysconfig

prefix = os.path.normpath(sys.argv[1])
schemes = sysconfig.get_scheme_names()
if prefix == "/usr/local" and "posix_local" in schemes:
    path = sysconfig.get_path("purelib", "posix_local")
elif prefix == "/usr" and "deb_system" in schemes:
    path = sysconfig.get_path("purelib", "deb_system")
else:
    path = sysconfig.get_path("purelib", "posix_prefix", vars={"base": prefix, "platbase": prefix})
print(os.path.relpath(path, prefix))
