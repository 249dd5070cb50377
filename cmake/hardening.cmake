# gifouthardening(): the hardening flags this target takes, as Debian builds
# its packages, each only where it works on the target, in the caller's
#   GIFOUT_HARDEN_COMPILE  compile options of every object
#   GIFOUT_HARDEN_LINK     link options of programs and shared libraries
#   GIFOUT_LINK_NODEFS     the shared library's "no symbol left to chance"
# A compiler that accepts a flag is not enough:
# - checked buffer calls (_FORTIFY_SOURCE, which needs the optimiser, so not
#   in Debug builds) and stack canaries (-fstack-protector-strong) call
#   helpers that must be in the C library itself, or a program linking the
#   static library would need more (MinGW keeps them in libssp, WASI has
#   none), so each is used only where a C program links its helper with
#   nothing added;
# - stack clash probes not on Windows, where the system probes the stack
#   itself and GCC's MinGW port stops in an internal compiler error
#   (i386_pe_seh_unwind_emit) on functions with large frames;
# - relocations made read-only at start (-z relro -z now) and -z defs only
#   where the linker takes them, and on ELF only (the PE linker refuses
#   them; wasm-ld takes them and does nothing).
# A compiler flag counts as taken only when it gives no warning either
# (clang warns of a flag its target does not use, and ignores it).
include(CheckCompilerFlag)
include(CheckFunctionExists)
include(CheckLinkerFlag)

function(gifouthardening)
  set(compile "")
  set(link "")
  set(nodefs "")
  check_function_exists(__memcpy_chk gifout_libc_has_fortify)
  if(gifout_libc_has_fortify)
    set(optimised $<NOT:$<CONFIG:Debug>>)
    list(APPEND compile $<${optimised}:-U_FORTIFY_SOURCE> $<${optimised}:-D_FORTIFY_SOURCE=2>)
  endif()
  check_function_exists(__stack_chk_fail gifout_libc_has_stackprotector)
  set(CMAKE_REQUIRED_FLAGS -Werror)
  if(gifout_libc_has_stackprotector)
    check_compiler_flag(CXX -fstack-protector-strong gifout_has_stackprotector)
    if(gifout_has_stackprotector)
      list(APPEND compile -fstack-protector-strong)
    endif()
  endif()
  if(NOT WIN32)
    check_compiler_flag(CXX -fstack-clash-protection gifout_has_stackclash)
    if(gifout_has_stackclash)
      list(APPEND compile -fstack-clash-protection)
    endif()
  endif()
  check_compiler_flag(CXX -fcf-protection gifout_has_cfprotection)
  if(gifout_has_cfprotection)
    list(APPEND compile -fcf-protection)
  endif()
  if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    check_linker_flag(CXX "LINKER:-z,relro,-z,now" gifout_links_relro)
    if(gifout_links_relro)
      list(APPEND link "LINKER:-z,relro,-z,now")
    endif()
    check_linker_flag(CXX "LINKER:-z,defs" gifout_links_nodefs)
    if(gifout_links_nodefs)
      set(nodefs "LINKER:-z,defs")
    endif()
  endif()
  set(GIFOUT_HARDEN_COMPILE ${compile} PARENT_SCOPE)
  set(GIFOUT_HARDEN_LINK ${link} PARENT_SCOPE)
  set(GIFOUT_LINK_NODEFS ${nodefs} PARENT_SCOPE)
endfunction()
