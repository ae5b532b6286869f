# Installation (GNU layout on Linux, one flat folder on Windows), the man page and the packages.
include(GNUInstallDirs)

if(WIN32)
  # The .zip is unpacked into a folder of its own: the program, the README and
  # the examples side by side.
  set(QSM_INSTALL_BINDIR .)
  set(QSM_INSTALL_DOCDIR .)
  set(QSM_INSTALL_MANDIR man/man1)
else()
  set(QSM_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(QSM_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  set(QSM_INSTALL_MANDIR ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(TARGETS qsmrefine RUNTIME DESTINATION ${QSM_INSTALL_BINDIR} COMPONENT program)
install(FILES README.md DESTINATION ${QSM_INSTALL_DOCDIR} COMPONENT program)
# The README shows the summary page of the example as a picture beside it.
install(FILES docs/summary-example.png DESTINATION ${QSM_INSTALL_DOCDIR}/docs COMPONENT program)
install(FILES examples/Labelstaff_6.txt examples/QSM_Z_benzenes.txt examples/names.txt examples/README.md
              examples/spectrum.py examples/benzenes.csv examples/qsmrefine.ipynb
        DESTINATION ${QSM_INSTALL_DOCDIR}/examples COMPONENT program)

# The Python module with its type stubs: Debian's python3 searches
# /usr/lib/python3/dist-packages for packages of the system, and
# <prefix>/lib/python3.X/dist-packages for what is installed elsewhere.
if(TARGET qsm_python)
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(qsm_python_default_dir lib/python3/dist-packages)
  else()
    set(qsm_python_default_dir lib/python${QSM_PYTHON_VERSION}/dist-packages)
  endif()
  set(QSM_PYTHON_INSTALL_DIR ${qsm_python_default_dir} CACHE STRING "Where the Python module is installed")
  install(TARGETS qsm_python LIBRARY DESTINATION ${QSM_PYTHON_INSTALL_DIR} COMPONENT python)
  install(FILES python/qsmrefine.pyi DESTINATION ${QSM_PYTHON_INSTALL_DIR} COMPONENT python)
endif()

# The man page: help2man runs the program for --help and --version and adds
# packaging/qsmrefine.h2m and the README's tables of diagnostics. A cross
# build runs the program through its emulator, and its CR LF line ends are
# taken off on the way.
find_program(QSM_HELP2MAN help2man)
find_program(QSM_GZIP gzip)
if(QSM_HELP2MAN AND QSM_GZIP AND (NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR))
  set(man_dir ${PROJECT_BINARY_DIR}/man)
  set(runner ${man_dir}/qsmrefine)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" emulator)
  if(CMAKE_CROSSCOMPILING)
    set(emulator "\"${emulator}\" ")
  else()
    set(emulator "")
  endif()
  file(GENERATE OUTPUT ${runner}
       CONTENT "#!/bin/sh\n${emulator}\"$<TARGET_FILE:qsmrefine>\" \"$@\" | tr -d '\\r'\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  add_custom_command(
    OUTPUT ${man_dir}/qsmrefine.1.gz
    COMMAND ${CMAKE_COMMAND} -DREADME=${PROJECT_SOURCE_DIR}/README.md -DOUT=${man_dir}/diagnostics.h2m
            -P ${PROJECT_SOURCE_DIR}/cmake/man-diagnostics.cmake
    COMMAND ${QSM_HELP2MAN} --no-info --section=1 --source=qsmrefine --manual="User Commands"
            --include=${PROJECT_SOURCE_DIR}/packaging/qsmrefine.h2m --include=${man_dir}/diagnostics.h2m
            --output=${man_dir}/qsmrefine.1 ${runner}
    # -n: no name or time stamp in the archive, so the page is the same bytes every build.
    COMMAND ${QSM_GZIP} -9 -n -f ${man_dir}/qsmrefine.1
    DEPENDS qsmrefine ${PROJECT_SOURCE_DIR}/packaging/qsmrefine.h2m ${PROJECT_SOURCE_DIR}/README.md
            ${PROJECT_SOURCE_DIR}/cmake/man-diagnostics.cmake
    COMMENT "Generating the man page qsmrefine(1)"
    VERBATIM)
  add_custom_target(man ALL DEPENDS ${man_dir}/qsmrefine.1.gz)
  install(FILES ${man_dir}/qsmrefine.1.gz DESTINATION ${QSM_INSTALL_MANDIR} COMPONENT program)
elseif(NOT WIN32)
  message(WARNING "help2man or gzip not found: no man page (apt-get install help2man)")
endif()

# Debian's package wants its copyright and changelog in the documentation
# folder; a package made by its own upstream (native) names it changelog.gz.
if(NOT WIN32)
  set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
  string(TIMESTAMP qsm_build_date "%a, %d %b %Y 00:00:00 +0000" UTC)
  file(WRITE ${changelog}
       "qsmrefine (${PROJECT_VERSION}) unstable; urgency=low\n\n"
       "  * Release ${PROJECT_VERSION}: the command line (--help, --version, --names,\n"
       "    --check, --csv, --npy) and the man page.\n\n"
       " -- qsmrefine maintainers <maintainers@users.noreply.c-seed-23c4bad1.example>  ${qsm_build_date}\n")
  add_custom_command(OUTPUT ${changelog}.gz
                     COMMAND ${QSM_GZIP} -9 -n -k -f ${changelog}
                     DEPENDS ${changelog} VERBATIM)
  add_custom_target(debian-changelog ALL DEPENDS ${changelog}.gz)
  install(FILES ${changelog}.gz packaging/copyright DESTINATION ${QSM_INSTALL_DOCDIR} COMPONENT program)
  if(TARGET qsm_python)
    install(FILES ${changelog}.gz packaging/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-qsmrefine
            COMPONENT python)
  endif()
endif()

set(CPACK_PACKAGE_NAME qsmrefine)
set(CPACK_PACKAGE_VENDOR "qsmrefine maintainers")
set(CPACK_PACKAGE_CONTACT "qsmrefine maintainers <maintainers@users.noreply.c-seed-23c4bad1.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "refine a quantum similarity matrix and compute its similarity indices")
set(CPACK_PACKAGE_DESCRIPTION
    "qsmrefine reads a quantum similarity matrix of a set of molecules,\n"
    "refines it by elementary Jacobi rotations, lists all eigenvalues of the\n"
    "refined matrix and writes its similarity index matrix. Options add\n"
    "molecule names, a check of the input in plain words, and exports as CSV\n"
    "and NumPy files.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # One package for the program; with the module built, a second one for it.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL program)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME qsmrefine)
  # The synopsis of each is the package summary; these are the paragraphs under it.
  set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  if(TARGET qsm_python)
    list(APPEND CPACK_COMPONENTS_ALL python)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-qsmrefine)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= ${QSM_PYTHON_VERSION}), python3 (<< ${QSM_PYTHON_NEXT_VERSION}), python3-numpy")
    set(CPACK_DEBIAN_PYTHON_DESCRIPTION
        "The Python module qsmrefine: the refinement by elementary Jacobi rotations,\n"
        "the eigenvalues and the similarity index of qsmrefine on NumPy arrays, the\n"
        "matrix file layout, and whole runs in a folder, with the same results to\n"
        "the last bit.")
    string(REPLACE ";" "" CPACK_DEBIAN_PYTHON_DESCRIPTION "${CPACK_DEBIAN_PYTHON_DESCRIPTION}")
  endif()
endif()
include(CPack)
