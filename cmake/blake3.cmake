# BLAKE3: the official C implementation that Debian ships with its Rust crate, compiled here with its
# x86-64 assembly (portable code elsewhere).
file(GLOB BLAKE3_DIR /usr/share/cargo/registry/blake3-*/c)
list(GET BLAKE3_DIR -1 BLAKE3_DIR)
if(NOT EXISTS "${BLAKE3_DIR}/blake3.h")
  message(FATAL_ERROR "BLAKE3 C sources not found; run scripts/setup (librust-blake3-dev)")
endif()
set(blake3_srcs ${BLAKE3_DIR}/blake3.c ${BLAKE3_DIR}/blake3_dispatch.c ${BLAKE3_DIR}/blake3_portable.c)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  list(APPEND blake3_srcs
    ${BLAKE3_DIR}/blake3_sse2_x86-64_unix.S ${BLAKE3_DIR}/blake3_sse41_x86-64_unix.S
    ${BLAKE3_DIR}/blake3_avx2_x86-64_unix.S ${BLAKE3_DIR}/blake3_avx512_x86-64_unix.S)
  add_library(blake3 STATIC ${blake3_srcs})
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
  list(APPEND blake3_srcs ${BLAKE3_DIR}/blake3_neon.c)
  add_library(blake3 STATIC ${blake3_srcs})
  target_compile_definitions(blake3 PRIVATE BLAKE3_USE_NEON=1)
else()
  add_library(blake3 STATIC ${blake3_srcs})
  target_compile_definitions(blake3 PRIVATE BLAKE3_NO_SSE2 BLAKE3_NO_SSE41 BLAKE3_NO_AVX2 BLAKE3_NO_AVX512)
endif()
target_include_directories(blake3 SYSTEM PUBLIC ${BLAKE3_DIR})
set_target_properties(blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON)
