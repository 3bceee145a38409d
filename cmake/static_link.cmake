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
  "crypto=crypto"
  "ssl=ssl"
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
  # The executable stays position-independent, so the loader relocates every pointer in its
  # tables (vtables, typeinfo, string tables: tens of thousands) at each start. Packed relative
  # relocations (DT_RELR) describe them in a few kilobytes instead of 24 bytes each, so the loader
  # reads far less; the loader (glibc 2.36) applies them all the same.
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" VORB_PACK_RELATIVE_RELOCS)
  if(VORB_PACK_RELATIVE_RELOCS)
    target_link_options(${target} PRIVATE "-Wl,-z,pack-relative-relocs")
  endif()
endfunction()
