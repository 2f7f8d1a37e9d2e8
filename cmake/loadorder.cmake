# quorvane_lookup_order(TARGET LIBRARY...): names first, among the shared
# libraries TARGET needs, those of its libraries' dependencies that most of
# the loader's symbol lookups end in.
#
# At start the loader binds the symbols every library needs (Qt and most of
# curl's libraries have all of theirs bound at once) by searching the
# program's objects in turn: the program, the libraries it names, then
# theirs, breadth first. With Qt and curl that is 48 objects, and a lookup
# went through 21 of them on average: OpenSSL's libcrypto, which answers
# 4,000 of the 13,400 lookups (most of them its own), came 27th. Named on the
# program's own list, the ones that answer most come first, a lookup goes
# through 8, and the start takes about a tenth less time.
#
# A symbol still binds where it bound before. Of all these libraries only a
# few define a symbol that another defines too, the same C++ inline function
# or type information: Qt's two, ICU's two, and the C library with libm and
# the loader, which come after it anyway. Each pair keeps the order the
# loader met it in. The load_order test compares every binding with the
# plain link's.
#
# LIBRARY: shared libraries TARGET links; their dependencies, as ldd lists
# them, give the versions. A name none of them has is left out, and without
# ldd (or in a sanitizer build, whose runtime must come first) nothing changes.
include_guard(GLOBAL)

# Each a name's part after "lib" and before ".so", as a pattern.
set(QUORVANE_LOOKUP_ORDER
    crypto "stdc\\+\\+" c Qt6Network Qt6Core icui18n icuuc gnutls nettle unistring "ldap(-[0-9.]+)?"
    hogweed)

function(quorvane_lookup_order target)
    find_program(QUORVANE_LDD ldd)
    if(NOT QUORVANE_LDD OR QUORVANE_SANITIZE)
        return()
    endif()
    set(listed "\n")
    foreach(library IN LISTS ARGN)
        execute_process(COMMAND ${QUORVANE_LDD} ${library}
                        OUTPUT_VARIABLE dependencies ERROR_QUIET RESULT_VARIABLE failed)
        if(NOT failed)
            string(APPEND listed "${dependencies}")
        endif()
        # The library itself, by the name it is known at run time.
        get_filename_component(file ${library} NAME)
        string(APPEND listed "\n${file} =>")
    endforeach()
    set(options "")
    foreach(name IN LISTS QUORVANE_LOOKUP_ORDER)
        if(listed MATCHES "[\n\t ](lib${name}\\.so\\.[0-9]+)[.0-9]* =>")
            list(APPEND options "-l:${CMAKE_MATCH_1}")
        endif()
    endforeach()
    if(options)
        # Named even where the program calls none of their functions itself.
        target_link_options(${target} PRIVATE "LINKER:--push-state,--no-as-needed" ${options}
                            "LINKER:--pop-state")
    endif()
endfunction()
