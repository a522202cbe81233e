# kit_add_command(<name> <source>...): a command of the kit that runs programs
# under the engine and tells their verdict (tandem, solo). Its logic, the
# sources, is the static library <name>_core, so that the tests can reach it,
# with the engine's objects that it calls and the verdict library; the program
# <name> adds its entry, main.cpp. Both hidden, like the engine's objects. An
# outer judge starts the command once per test, and loading the C++ runtime
# as a shared library is most of a start on a small machine: it is linked in.
# (Not in sanitizer builds, whose runtimes expect the shared one.)
function(kit_add_command name)
  add_library(${name}_core STATIC ${ARGN})
  target_include_directories(${name}_core PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name}_core PUBLIC verdict command invoke_objects PRIVATE kit_warnings
                                                                                 kit_sanitizers)
  set_target_properties(${name}_core PROPERTIES CXX_VISIBILITY_PRESET hidden
                                                VISIBILITY_INLINES_HIDDEN ON)
  add_executable(${name} main.cpp)
  target_link_libraries(${name} PRIVATE ${name}_core kit_warnings kit_sanitizers)
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(NOT KIT_SANITIZE)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
