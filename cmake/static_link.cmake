# vorb_link_statically(TARGET): links TARGET with the static archives of the libraries below instead
# of their shared objects, and with libstdc++ and libgcc linked in. Pandoc starts the program twice
# per page, and each shared object it loads costs start-up time (mapping, relocation, symbol lookup);
# the archives add only what the program uses. Libraries without an archive (or whose archive needs
# dependencies that have none) stay shared.
# Libraries that only some commands use (libcurl, libarchive, cpp-httplib, md4c) are not linked at
# all: those commands load them on first use (vorb-base/shared_library.h).
#
# The swap is made on TARGET's link command line, so it applies to whatever the program's folders
# link, however they name the library; the tests keep the shared objects.

# Shared library name -> the archives that replace it, in link order.
set(VORB_STATIC_ARCHIVES
  "icuuc=icuuc,icudata"
  "icui18n=icui18n"
  "icudata=icudata"
  "zstd=zstd"
  "yaml=yaml")

function(vorb_link_statically target)
  if(VORB_SANITIZE OR VORB_FUZZ)
    return()
  endif()
  set(map "")
  foreach(entry ${VORB_STATIC_ARCHIVES})
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 archives)
    string(REPLACE "," ";" archives "${archives}")
    set(paths "")
    set(complete TRUE)
    foreach(a ${archives})
      find_library(VORB_STATIC_${a} NAMES lib${a}.a)
      if(VORB_STATIC_${a})
        list(APPEND paths "${VORB_STATIC_${a}}")
      else()
        set(complete FALSE)
      endif()
    endforeach()
    if(complete)
      list(JOIN paths " " paths)
      string(APPEND map "lib${name}.so ${paths}\n")
    endif()
  endforeach()
  file(WRITE "${CMAKE_BINARY_DIR}/static_archives.map" "${map}")
  set_property(TARGET ${target} PROPERTY RULE_LAUNCH_LINK
    "${CMAKE_SOURCE_DIR}/cmake/static_link.sh ${CMAKE_BINARY_DIR}/static_archives.map")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
    "${CMAKE_SOURCE_DIR}/cmake/static_link.sh" "${CMAKE_BINARY_DIR}/static_archives.map")
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  # A position-dependent executable: the loader then has no pointer of the program's own to
  # relocate at start. A position-independent one has tens of thousands (vtables, typeinfo, string
  # tables), and writing them dirties every page that holds them, about a page fault each at every
  # start, which Pandoc pays twice per page. Shared libraries, the stack and the heap are still
  # placed at random.
  target_link_options(${target} PRIVATE -no-pie)
  # The code a start and the filter run is placed together (cmake/startup_order.txt, written by
  # tools/startup_order.sh), so that each filter run maps a few stretches of it rather than pages
  # all over the program. Only lld reads such a list; without it the link is as before.
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" VORB_HAVE_LLD)
  if(VORB_HAVE_LLD)
    set(order "${CMAKE_SOURCE_DIR}/cmake/startup_order.txt")
    target_link_options(${target} PRIVATE -fuse-ld=lld "-Wl,--symbol-ordering-file=${order}"
      -Wl,--no-warn-symbol-ordering)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${order}")
  endif()
endfunction()
