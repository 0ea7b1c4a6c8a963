# One interface target with the language level, warnings and Qt defines; every target links it.
add_library(sentrel_options INTERFACE)
target_compile_features(sentrel_options INTERFACE cxx_std_20)
target_compile_options(sentrel_options INTERFACE -Wall -Wextra -Wold-style-cast -Wnon-virtual-dtor)
if(SENTREL_WERROR)
    target_compile_options(sentrel_options INTERFACE -Werror)
endif()
if(SENTREL_SANITIZE)
    target_compile_options(sentrel_options INTERFACE -fsanitize=${SENTREL_SANITIZE} -fno-omit-frame-pointer
        -fno-sanitize-recover=all)
    target_link_options(sentrel_options INTERFACE -fsanitize=${SENTREL_SANITIZE})
endif()
if(SENTREL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "SENTREL_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
    endif()
    # Coverage instrumentation everywhere; the fuzz programs link libFuzzer's main (tests/fuzz).
    target_compile_options(sentrel_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
target_compile_definitions(sentrel_options INTERFACE
    QT_DISABLE_DEPRECATED_BEFORE=0x060400
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_KEYWORDS
    SENTREL_VERSION="${PROJECT_VERSION}")
target_include_directories(sentrel_options INTERFACE ${CMAKE_SOURCE_DIR}/src)

# sentrel_add_library(NAME DIR [LIBS ...]): a static library of every source below DIR, but not its ui/ folder,
# and, when DIR/ui holds sources, a NAME_ui library of those that may link Qt Widgets.
function(sentrel_add_library name dir)
    cmake_parse_arguments(ARG "" "" "LIBS;UI_LIBS" ${ARGN})
    file(GLOB core_sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
    list(FILTER core_sources EXCLUDE REGEX "/main\\.cpp$")
    add_library(${name} STATIC ${core_sources})
    target_link_libraries(${name} PUBLIC sentrel_options ${ARG_LIBS})
    file(GLOB ui_sources CONFIGURE_DEPENDS ${dir}/ui/*.cpp ${dir}/ui/*.h ${dir}/ui/*.qrc)
    if(ui_sources)
        add_library(${name}_ui STATIC ${ui_sources})
        target_link_libraries(${name}_ui PUBLIC ${name} Qt6::Widgets ${ARG_UI_LIBS})
    else()
        add_library(${name}_ui INTERFACE)
        target_link_libraries(${name}_ui INTERFACE ${name} Qt6::Widgets ${ARG_UI_LIBS})
    endif()
endfunction()
