# Compiles an IDL file with widl into a header, the identifiers and a type library. The header and
# identifiers form the library ${target}_ids, which the target and its clients (tests) link; the
# target's .rc embeds the .tlb as resource TYPELIB 1.
set(WIDL_INCLUDE /usr/include/wine/wine/windows CACHE PATH "IDL files of the platform")
# Only imported by name, so the 64-bit copy serves both builds.
set(WIDL_TLB_DIR /usr/lib/x86_64-linux-gnu/wine/x86_64-windows CACHE PATH "stdole2.tlb")
# The header, the identifiers and the type library follow the target's pointer size.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(WIDL_BITS -m64)
else()
  set(WIDL_BITS -m32)
endif()

# The outside world's interfaces, which IDL files of ours import.
set(WIDL_IMPORTS ${CMAKE_SOURCE_DIR}/source/outside)

# With INTERFACES_ONLY, only the header and the identifiers: an IDL without a library block.
function(add_typelib target idl)
  cmake_parse_arguments(arg "INTERFACES_ONLY" "" "" ${ARGN})
  get_filename_component(name ${idl} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(outputs ${out}.h ${out}_i.c)
  set(typelib_flags)
  if(NOT arg_INTERFACES_ONLY)
    list(APPEND outputs ${out}.tlb)
    set(typelib_flags -t -T ${out}.tlb)
  endif()
  file(GLOB imports ${WIDL_IMPORTS}/*.idl)
  # A shipped library's IDL takes its version from the identity that cmake/release.cmake makes.
  if(target IN_LIST SHIPPED_LIBRARIES)
    list(APPEND imports ${IDENTITY_DIR}/${target}_identity.h)
    target_include_directories(${target} PRIVATE ${IDENTITY_DIR})
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND widl ${WIDL_BITS} -I ${WIDL_INCLUDE} -I ${WIDL_IMPORTS} -I ${IDENTITY_DIR} -L ${WIDL_TLB_DIR} -h -H ${out}.h -u -U ${out}_i.c
            ${typelib_flags} ${CMAKE_CURRENT_SOURCE_DIR}/${idl}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${idl} ${imports}
    VERBATIM)
  add_library(${target}_ids STATIC ${out}_i.c ${out}.h)
  set_source_files_properties(${out}_i.c PROPERTIES LANGUAGE C)
  target_include_directories(${target}_ids PUBLIC ${CMAKE_CURRENT_BINARY_DIR})
  add_custom_target(${target}_tlb DEPENDS ${outputs})
  add_dependencies(${target}_ids ${target}_tlb)
  target_link_libraries(${target} PRIVATE ${target}_ids)
  add_dependencies(${target} ${target}_tlb)
endfunction()
