# qm_embed_resources(<target> [RCDATA <id-or-name> <file>]...)
#
# Links the given files into <target> as program resources, found at run time
# with FindResourceW (platform/Resources.h). Numeric ids become integer
# resources, anything else a named resource. The table is generated as one
# source file per target; the bytes are pulled in with the assembler's .incbin,
# so large files cost nothing at configure time.
function(qm_embed_resources target)
  set(args ${ARGN})
  list(LENGTH args n)
  set(entries "")
  set(asm "")
  set(decls "")
  set(deps "")
  set(i 0)
  set(k 0)
  while(i LESS n)
    list(GET args ${i} kind)
    math(EXPR i1 "${i} + 1")
    math(EXPR i2 "${i} + 2")
    list(GET args ${i1} rid)
    list(GET args ${i2} file)
    math(EXPR i "${i} + 3")
    if(NOT kind STREQUAL "RCDATA")
      message(FATAL_ERROR "qm_embed_resources: only RCDATA is supported, got ${kind}")
    endif()
    set(sym "qm_res_${k}")
    string(APPEND asm "    \".section .rodata\\n\"\n    \".balign 16\\n\"\n    \"${sym}_begin:\\n\"\n    \".incbin \\\"${file}\\\"\\n\"\n    \"${sym}_end:\\n\"\n")
    string(APPEND decls "extern \"C\" const unsigned char ${sym}_begin[] __asm__(\"${sym}_begin\");\nextern \"C\" const unsigned char ${sym}_end[] __asm__(\"${sym}_end\");\n")
    if(rid MATCHES "^[0-9]+$")
      string(APPEND entries "    {10, ${rid}, nullptr, ${sym}_begin, static_cast<unsigned long>(${sym}_end - ${sym}_begin)},\n")
    else()
      string(APPEND entries "    {10, 0, L\"${rid}\", ${sym}_begin, static_cast<unsigned long>(${sym}_end - ${sym}_begin)},\n")
    endif()
    list(APPEND deps ${file})
    math(EXPR k "${k} + 1")
  endwhile()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  string(MAKE_C_IDENTIFIER "${target}" ident)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${ident}_resources.cpp)
  file(GENERATE OUTPUT ${out} CONTENT
"// Generated: the program resources of ${target}.
#include \"platform/Resources.h\"

__asm__(
${asm}    \".text\\n\");

${decls}
static const plat::EmbeddedResource kResources[] = {
${entries}    {0, 0, nullptr, nullptr, 0},
};

namespace plat {
const EmbeddedResource* g_EmbeddedResources = kResources;
}
")
  target_sources(${target} PRIVATE ${out})
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS "${deps}")
endfunction()
