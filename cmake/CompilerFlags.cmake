# The compiler flags of the kit, set once as two interface targets that every
# target links:
#   kit_warnings    -Wall -Wextra; with KIT_WERROR every warning is an error.
#   kit_sanitizers  the sanitizers named in KIT_SANITIZE, at compile and link time.
# The programs that run under supervision (tests/programs, examples) link
# kit_warnings only: a sanitizer's runtime would change what they do.

# Off by default: a packager's or a user's compiler may warn where ours does
# not (a newer GCC, another optimisation level), and that must not stop the
# build. scripts/test.sh, and so CI, turns it on.
option(KIT_WERROR "Treat compiler warnings as errors" OFF)
set(KIT_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, 'address,undefined' or 'thread'")

add_library(kit_warnings INTERFACE)
target_compile_options(kit_warnings INTERFACE -Wall -Wextra)
if(KIT_WERROR)
  target_compile_options(kit_warnings INTERFACE -Werror)
endif()

add_library(kit_sanitizers INTERFACE)
if(KIT_SANITIZE)
  # Frame pointers give the sanitizers' reports whole stacks; no recovery
  # makes the first finding fail its test instead of leaving a line in a log.
  target_compile_options(kit_sanitizers INTERFACE -fsanitize=${KIT_SANITIZE}
                         -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(kit_sanitizers INTERFACE -fsanitize=${KIT_SANITIZE})
endif()
