# WebAssembly with WASI: clang --target=wasm32-wasi and Debian's wasi-libc
# (clang lld-14 llvm-14 wasi-libc; libc++-14-dev-wasm32 for the C++ headers):
#   cmake -S . -B build-wasm -DCMAKE_TOOLCHAIN_FILE=cmake/wasm32-wasi.cmake -DKOVRANT_PROGRAMS=OFF
# builds the static libgifout.a and the example programs as .wasm modules,
# which any WASI runtime runs (node's node:wasi, wasmtime).  There are no
# shared libraries; cmake/wasi/Platform/WASI.cmake says so to CMake.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/wasi)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_AR llvm-ar-14)
set(CMAKE_RANLIB llvm-ranlib-14)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
