# Run at build time: fails when a source of the core includes a header of the
# program that is not itself part of the core (a widget header compiles there
# when it names no Qt Widgets header itself, and would only fail at the link).
# ROOT: the program's source folder; SOURCES: the core's sources, ';'-separated
# with '|' in place of ';'.
cmake_policy(VERSION 3.21)
string(REPLACE "|" ";" sources "${SOURCES}")
set(faults "")
foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(h|cpp)$")
        continue()
    endif()
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
        if(EXISTS "${ROOT}/${header}" AND NOT "${ROOT}/${header}" IN_LIST sources)
            file(RELATIVE_PATH name "${ROOT}" "${source}")
            list(APPEND faults "  ${name} includes ${header}, which is not part of the core")
        endif()
    endforeach()
endforeach()
if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "The core reaches up into the gui:\n${text}")
endif()
